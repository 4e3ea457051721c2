"""The frame's names in code the user typed are renamed where they name the notebook's variable,
as Python's own scoping reads the code and as pandas reads names in strings: the code's own names
(parameters, keyword arguments, comprehension variables, class bodies once they bound the name,
function locals) stay, and the text stays as it was around each renamed place. The table runs on
every CPython the package supports."""
import sys
import warnings

import pytest

from frameloom._code_tokens import names_in_code, replace_variable_names, syntax_tree

RENAME = {"df": "df_1"}

CASES = [
    # Python's scopes: what the code binds itself stays.
    pytest.param("def clean(df):\n    return df.head(4)\ndf = clean(df=df)",
                 "def clean(df):\n    return df.head(4)\ndf_1 = clean(df=df_1)", id="parameter-and-keyword"),
    pytest.param("top(n=3, df=df)", "top(n=3, df=df_1)", id="keyword-argument"),
    pytest.param("df.pipe(lambda t, df: t.head(df), df=3)", "df_1.pipe(lambda t, df: t.head(df), df=3)",
                 id="lambda-parameter"),
    pytest.param("df.pipe(lambda t, n=df.shape[0]: t.head(n))", "df_1.pipe(lambda t, n=df_1.shape[0]: t.head(n))",
                 id="lambda-default-read-around-it"),
    pytest.param("class A:\n    df = 3\n    def f(self, n=df):\n        return df\ndf = df.head(A.df)",
                 "class A:\n    df = 3\n    def f(self, n=df):\n        return df_1\ndf_1 = df_1.head(A.df)",
                 id="class-body-seen-by-its-defaults-not-by-its-methods"),
    pytest.param("class A:\n    df = 3\n    rows = [df for _ in range(2)]\n    first = [r for r in df]",
                 "class A:\n    df = 3\n    rows = [df_1 for _ in range(2)]\n    first = [r for r in df]",
                 id="class-body-unseen-by-a-comprehension-but-its-first-iterable"),
    pytest.param("def f():\n    df = 2\n    return df\ndf = df.head(f())", "def f():\n    df = 2\n    return df\ndf_1 = df_1.head(f())",
                 id="function-local"),
    pytest.param("def f():\n    df = 1\n    def g():\n        return df\n    return g\nh = lambda: df",
                 "def f():\n    df = 1\n    def g():\n        return df\n    return g\nh = lambda: df_1", id="closure"),
    pytest.param("def setdf():\n    global df\n    df = df.head(1)\nsetdf()",
                 "def setdf():\n    global df_1\n    df_1 = df_1.head(1)\nsetdf()", id="global-in-a-function"),
    pytest.param("def f():\n    global x, df\n    def g():\n        return df\n    return g",
                 "def f():\n    global x, df_1\n    def g():\n        return df_1\n    return g", id="global-seen-inside"),
    pytest.param("[df for df in range(2)] and df", "[df for df in range(2)] and df_1", id="comprehension-variable"),
    pytest.param("{df: v for df, v in df.items() if df}", "{df: v for df, v in df_1.items() if df}",
                 id="comprehension-first-iterable"),
    pytest.param("[df := r for r in [df]]", "[df_1 := r for r in [df_1]]", id="walrus-in-a-comprehension"),
    pytest.param("def f(rows):\n    [df := r for r in rows]\n    return df\nx = df",
                 "def f(rows):\n    [df := r for r in rows]\n    return df\nx = df_1", id="walrus-in-a-functions-comprehension"),
    # 3.12 folds a comprehension's variables into the function around it: the other comprehension
    # still reads the notebook's frame.
    pytest.param("def g(x, y):\n    return [df for df in x], [df for _ in y]",
                 "def g(x, y):\n    return [df for df in x], [df_1 for _ in y]", id="two-comprehensions-in-a-function"),
    pytest.param("[lambda: df for df in r] + [(lambda: df) for q in r]",
                 "[lambda: df for df in r] + [(lambda: df_1) for q in r]", id="lambda-in-a-comprehension"),
    # Text, attributes and comments stay; f-strings' fields are code.
    pytest.param("x.df + 'df'  # df", "x.df + 'df'  # df", id="attribute-string-comment"),
    pytest.param("s = f\"{df!r:>{len(df)}} df {{df}} {'df'}\" f'''\n{df.shape}'''",
                 "s = f\"{df_1!r:>{len(df_1)}} df {{df}} {'df'}\" f'''\n{df_1.shape}'''", id="f-string-fields"),
    pytest.param("é = 1; s = f'é {df}'", "é = 1; s = f'é {df_1}'", id="after-wide-characters"),
    pytest.param("x = 1\r\ny = df", "x = 1\r\ny = df_1", id="windows-line-ends"),
    # Other bindings of the notebook's name.
    pytest.param("import numpy as df\nfrom m import df\nfrom m import (x as df)",
                 "import numpy as df_1\nfrom m import df as df_1\nfrom m import (x as df_1)", id="imports"),
    pytest.param("def df(): pass\nasync def df(): pass\nclass df: pass", "def df_1(): pass\nasync def df_1(): pass\nclass df_1: pass",
                 id="definitions"),
    pytest.param("try:\n    pass\nexcept ValueError as df:\n    pass", "try:\n    pass\nexcept ValueError as df_1:\n    pass",
                 id="except"),
    # `@name` in pandas' expression strings reads the variable of the scope that reads it: in any
    # string literal (one held in a variable, joined, an f-string's text), as a read where it
    # stands; text quoted inside the expression, an e-mail address and bytes stay.
    pytest.param("df.query('Fare > @df.Fare.mean()')", "df_1.query('Fare > @df_1.Fare.mean()')", id="query-at-name"),
    pytest.param("df.query(\"Sex == '@df' and `@df` > 1 and Age > @ df.Age.min()\")",
                 "df_1.query(\"Sex == '@df' and `@df` > 1 and Age > @ df_1.Age.min()\")", id="query-quoted-text-stays"),
    pytest.param("df.eval(expr='@df.Age')", "df_1.eval(expr='@df_1.Age')", id="eval-keyword"),
    pytest.param("df.query(f'Fare > @df.Fare.mean() and Age > {df.Age.min()} and Sex != \"@df\"')",
                 "df_1.query(f'Fare > @df_1.Fare.mean() and Age > {df_1.Age.min()} and Sex != \"@df\"')",
                 id="query-f-string"),
    pytest.param("def f(t, df):\n    return t.query('x > @df.x')\nf(df, 1).query('x > @df')",
                 "def f(t, df):\n    return t.query('x > @df.x')\nf(df_1, 1).query('x > @df_1')", id="query-in-a-function"),
    pytest.param("cond = 'Fare > @df.Fare.mean()'\ndf = df.query(cond)",
                 "cond = 'Fare > @df_1.Fare.mean()'\ndf_1 = df_1.query(cond)", id="query-string-held-in-a-variable"),
    pytest.param("df.query('Fare > @df.Fare.mean() ' + 'and Age > 3')",
                 "df_1.query('Fare > @df_1.Fare.mean() ' + 'and Age > 3')", id="query-strings-joined"),
    pytest.param("s = f'@df {n!r:>{w}} @df' + \"it's @df\" + 'me@df.com' + b'@df'.decode() + f\"{t.query('@df')}\"",
                 "s = f'@df_1 {n!r:>{w}} @df_1' + \"it's @df\" + 'me@df.com' + b'@df'.decode() + f\"{t.query('@df_1')}\"",
                 id="at-name-in-any-string"),
    # pd.eval reads the plain names of its expression as the caller's variables (DataFrame.eval and
    # query read them as columns): not an attribute, a number, a quoted text or an assignment's
    # target. Where the call says where to read them, they stay as the user wrote them.
    pytest.param("df.assign(twice=pd.eval('df.Fare * 2'))", "df_1.assign(twice=pd.eval('df_1.Fare * 2'))",
                 id="pd-eval-plain-names"),
    pytest.param("pandas.eval(expr='df.Fare * 1e2 + ' + \"df.Age.df + x + 'df' \" + str(df))",
                 "pandas.eval(expr='df_1.Fare * 1e2 + ' + \"df_1.Age.df + x + 'df' \" + str(df_1))",
                 id="pandas-eval-expression-joined"),
    pytest.param("pd.eval('df = df.Fare * 2', target=t)", "pd.eval('df = df_1.Fare * 2', target=t)", id="pd-eval-target"),
    pytest.param("pd.eval('df.Fare', local_dict={'df': df}) + pd.eval('df', global_dict=g) + pd.eval('df', resolvers=[r])"
                 " + pd.eval('df', level=1) + pd.eval('df', **options) + pd.eval('df', 'pandas', None, {})",
                 "pd.eval('df.Fare', local_dict={'df': df_1}) + pd.eval('df', global_dict=g) + pd.eval('df', resolvers=[r])"
                 " + pd.eval('df', level=1) + pd.eval('df', **options) + pd.eval('df', 'pandas', None, {})",
                 id="pd-eval-told-where-to-read"),
    pytest.param("def f(df):\n    return pd.eval('df.x')\ndf.eval('df + 1') + x.query('df > 1')",
                 "def f(df):\n    return pd.eval('df.x')\ndf_1.eval('df + 1') + x.query('df > 1')",
                 id="pd-eval-in-a-function-and-columns-of-frames"),
    # pandas' eval by whatever name the code's imports give it, and a literal that reaches it
    # through a conditional; a string's names in a function are that function's locals or the
    # notebook's (pandas reads the frame that calls it: not a variable of a function around it
    # that the function's code does not read).
    pytest.param("from pandas import eval as pe\nimport pandas as pnd\ndf.assign(a=pe('df.x'), b=pnd.eval('df.x'))",
                 "from pandas import eval as pe\nimport pandas as pnd\ndf_1.assign(a=pe('df_1.x'), b=pnd.eval('df_1.x'))",
                 id="pandas-eval-by-the-names-of-the-imports"),
    pytest.param("pd.eval('df.Fare * 2' if len(df) else 'df.Age' or x)",
                 "pd.eval('df_1.Fare * 2' if len(df_1) else 'df_1.Age' or x)", id="pd-eval-through-a-conditional"),
    pytest.param("def outer(t):\n    df = 0\n    def inner():\n        return pd.eval('df.x') + t.query('x > @df.x')\n"
                 "    def reads(): return df + pd.eval('df')\n    return inner()",
                 "def outer(t):\n    df = 0\n    def inner():\n        return pd.eval('df_1.x') + t.query('x > @df_1.x')\n"
                 "    def reads(): return df + pd.eval('df')\n    return inner()",
                 id="string-in-a-function-reads-its-frames-locals-then-the-notebooks"),
    pytest.param("class A:\n    s = pd.eval('df.x')\n    df = 1\n    t = pd.eval('df + 1')",
                 "class A:\n    s = pd.eval('df_1.x')\n    df = 1\n    t = pd.eval('df + 1')", id="string-in-a-class-body"),
    pytest.param("df.query('Fare > @df', local_dict={'df': 30}) + df.query('@df', resolvers=[r]) + df.eval('@df', **kw)",
                 "df_1.query('Fare > @df', local_dict={'df': 30}) + df_1.query('@df', resolvers=[r]) + df_1.eval('@df', **kw)",
                 id="query-told-where-to-read"),
    # Literals, their joins and escapes as Python reads them; the expression's text as pandas reads
    # it, by Python's tokenizer: each line stripped, quoted text and backticks holding no names.
    pytest.param("df.query(r\"Name != 'O\\'Brien' and Fare > @df.Fare.mean()\")",
                 "df_1.query(r\"Name != 'O\\'Brien' and Fare > @df_1.Fare.mean()\")", id="escaped-quote-in-a-raw-string"),
    pytest.param("df.query('Name != \"it\\'s\" and Fare > @df.x')", "df_1.query('Name != \"it\\'s\" and Fare > @df_1.x')",
                 id="escaped-quote"),
    pytest.param("df.query('Fare > @' 'df.Fare.mean()') + df.query(('Age > @d'  # d\n    'f.Age.min()'))",
                 "df_1.query('Fare > @' 'df_1.Fare.mean()') + df_1.query(('Age > @d'  # d\n    'f.Age.min()'))",
                 id="literals-written-one-after-another"),
    pytest.param("s = 'x > @df\\n  and y > @df' + '\\t@df' + \"it's @df\" + '\\\\@df' + '@\\x64f'",
                 "s = 'x > @df_1\\n  and y > @df_1' + '\\t@df_1' + \"it's @df\" + '\\\\@df' + '@\\x64f'",
                 id="escapes-lines-and-text-pandas-cannot-read"),
    # An augmented assignment reads its target first: in a class body, the notebook's name.
    pytest.param("class A:\n    df *= 1\n    x = df\ndf = A.df.head(3)\ndf += 1",
                 "class A:\n    df = df_1; df *= 1\n    x = df\ndf_1 = A.df.head(3)\ndf_1 += 1",
                 id="class-body-augmented-assignment"),
    # A class body reads the notebook's name until a binding of its own takes effect, in the order
    # the interpreter runs it: a value before its target, a loop's iterable before its variable, a
    # decorator before its function; `del` and the end of `except ... as` unbind it.
    pytest.param("class Cfg:\n    df = df.head(2)\ndf = Cfg.df", "class Cfg:\n    df = df_1.head(2)\ndf_1 = Cfg.df",
                 id="class-body-reads-the-notebooks-name-before-binding-its-own"),
    pytest.param("class A:\n    x = df\n    df: int\n    y = '@df'\n    for df in df:\n        pass\n    z = df\n    del df\n    w = df",
                 "class A:\n    x = df_1\n    df: int\n    y = '@df_1'\n    for df in df_1:\n        pass\n    z = df\n    del df\n    w = df_1",
                 id="class-body-bindings-in-order"),
    pytest.param("class A:\n    @df.register\n    def df(self): pass\n    y = df\n    try:\n        pass\n"
                 "    except E as df:\n        pass\n    z = df",
                 "class A:\n    @df_1.register\n    def df(self): pass\n    y = df\n    try:\n        pass\n"
                 "    except E as df:\n        pass\n    z = df_1",
                 id="class-body-definition-and-except"),
    pytest.param("def f():\n    class A:\n        df = df\n    df = 2\n    return A",
                 "def f():\n    class A:\n        df = df_1\n    df = 2\n    return A", id="class-body-in-a-function"),
    # Every binding form binds the notebook's name.
    pytest.param("match x:\n    case {'a': 1, **df}:\n        pass\n    case {**df , }:\n        pass",
                 "match x:\n    case {'a': 1, **df_1}:\n        pass\n    case {**df_1 , }:\n        pass", id="match-mapping-rest"),
    pytest.param("import df.sub\nimport os, df . sub  # df\ndef f():\n    import df.sub\n    return df",
                 "import df.sub as df_1, df as df_1\nimport os, df . sub as df_1, df as df_1  # df\ndef f():\n    import df.sub\n"
                 "    return df", id="dotted-import"),
    pytest.param("def f[df: int](x: df, y=df) -> df:\n    return x\nclass C[df](list[df]):\n    def g(self): return df\n"
                 "type A[df] = list[df]\ntype B = df\ndef h[T: df](x: T): pass",
                 "def f[df: int](x: df, y=df_1) -> df:\n    return x\nclass C[df](list[df]):\n    def g(self): return df\n"
                 "type A[df] = list[df]\ntype B = df_1\ndef h[T: df_1](x: T): pass",
                 marks=pytest.mark.skipif(sys.version_info < (3, 12), reason="type parameters are new in 3.12"),
                 id="type-parameters"),
    # 3.12 lets an f-string's fields hold its own quotes and line breaks.
    pytest.param("s = f'{df.query(\n    'x > @df')} @df {'@df'}'", "s = f'{df_1.query(\n    'x > @df_1')} @df_1 {'@df_1'}'",
                 marks=pytest.mark.skipif(sys.version_info < (3, 12), reason="such f-strings are new in 3.12"),
                 id="f-string-reusing-its-quotes"),
    # Python reads a name in its NFKC form: `ｄｆ` (fullwidth) and `𝐝𝐟` are `df`, wherever it reads
    # one, pandas in its expressions too; a name the code binds itself stays in any spelling.
    pytest.param("x = ｄｆ.head(3) + 𝐝𝐟 + dｆ", "x = df_1.head(3) + df_1 + df_1", id="other-spellings"),
    pytest.param("ｄｆ.query('Fare > @ｄｆ.Fare.mean()') + pd.eval('ｄｆ.Fare')",
                 "df_1.query('Fare > @df_1.Fare.mean()') + pd.eval('df_1.Fare')", id="other-spellings-in-expressions"),
    pytest.param("import numpy as ｄｆ\nfrom m import ｄｆ\nimport ｄｆ.sub\ndef f():\n    global x, ｄｆ\n    ｄｆ = 1\n"
                 "try:\n    pass\nexcept E as ｄｆ:\n    pass\nmatch x:\n    case {**ｄｆ}:\n        pass\n"
                 "    case [1, *ｄｆ] | (ｄｆ):\n        pass",
                 "import numpy as df_1\nfrom m import ｄｆ as df_1\nimport ｄｆ.sub as df_1, df as df_1\ndef f():\n"
                 "    global x, df_1\n    df_1 = 1\ntry:\n    pass\nexcept E as df_1:\n    pass\nmatch x:\n"
                 "    case {**df_1}:\n        pass\n    case [1, *df_1] | (df_1):\n        pass",
                 id="other-spellings-bound"),
    pytest.param("def f(ｄｆ):\n    return df\n[ｄｆ for df in r]\nclass A:\n    ｄｆ = 1\n    y = df",
                 "def f(ｄｆ):\n    return df\n[ｄｆ for df in r]\nclass A:\n    ｄｆ = 1\n    y = df",
                 id="other-spellings-of-the-codes-own-names"),
    # Code Python cannot read names nothing it can tell.
    pytest.param("df = (", "df = (", id="no-code"),
]


@pytest.mark.parametrize(("code", "expected"), CASES)
def test_the_notebooks_name_is_renamed_where_python_reads_it(code, expected):
    assert replace_variable_names(code, RENAME) == expected


def test_several_names_at_once_are_renamed_in_one_reading():
    code = "df_1 = df.head(3)\ndf = pd.concat([df, df_1])"
    assert replace_variable_names(code, {"df": "df_2", "df_1": "df"}) == "df = df_2.head(3)\ndf_2 = pd.concat([df_2, df])"


def test_the_names_that_code_uses_anywhere():
    code = "def f(x):\n    local = x.query('a > @limit')\n    return f'{local}'\ny = 'text' + pd.eval('total.x * 2') # note"
    assert set(names_in_code(code)) == {"def", "f", "x", "local", "limit", "return", "y", "query", "pd", "eval", "total"}
    # As Python reads them: code that uses `ｄｆ_1` uses the name df_1, which no frame may be given then.
    assert names_in_code("ｄｆ_1 = ｔ.query('@ｌｉｍｉｔ') + pd.eval('ｔｏｔａｌ')") == [
        "df_1", "t", "query", "pd", "eval", "limit", "total"]


# A formula names columns by their bare names: a column stays a column, also one of several words
# that Python could not read, or one named like the frame.
@pytest.mark.parametrize(("formula", "columns", "expected"), [
    pytest.param("New York - df['New York'].mean()", ["New York"], "New York - df_1['New York'].mean()",
                 id="column-of-several-words"),
    pytest.param("df * 2 + x.apply(lambda df: df)", ["df", "x"], "df * 2 + x.apply(lambda df: df)", id="a-column-df"),
])
def test_a_formulas_columns_stay(formula, columns, expected):
    from frameloom.transformations.derived_field_step import _rename_variables_in_formula

    assert _rename_variables_in_formula(formula, RENAME, columns) == expected


# Reading the user's code shows nothing that compiling it warns of (Python told the user when the
# code ran), also where the notebook put "always" first, and changes no filter of the notebook's
# but its own: it sets none for the reading and puts none back after it, which would undo what
# another thread set meanwhile (before Python 3.14 the filters are one for all threads).
@pytest.mark.parametrize("read", [
    pytest.param(lambda code: replace_variable_names(code, RENAME), id="renaming"),
    pytest.param(syntax_tree, id="syntax-tree"),
])
def test_reading_code_shows_nothing_that_compiling_it_warns_of(read):
    code = "df = pd.read_csv('C:\\data\\sales.csv')\n"  # \d and \s: escapes Python warns of
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        compile(code, "<cell>", "exec")
        assert len(seen) == 1  # as the cell ran
        before = list(warnings.filters)
        read(code)
        after = list(warnings.filters)
    assert len(seen) == 1, [str(w.message) for w in seen]
    own = [f for f in after if "frameloom" in str(getattr(f[3], "pattern", f[3]))]
    assert len(own) == 1 and [f for f in after if f not in own] == [f for f in before if f not in own]
