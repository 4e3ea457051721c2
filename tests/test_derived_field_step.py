"""New column from a formula: the formula rewriting (also the row filter's), the step's code,
validation, description and runs from either input."""
import ipywidgets
import numpy as np
import pandas as pd
import pytest

from conftest import from_browser
from frameloom.helper import DF_OLD, string_to_code
from frameloom.transformations import derived_field_step as dfs
from frameloom.transformations.derived_field_step import (
    ColumnFormulaTransformation, _first_replacement_step, _replace_column_names,
    _replace_token_that_is_not_prefixed_with_quotation, _second_replacement_step)
from column_step_support import interface, run_export
from frame_history_support import shown_message


def A(name):
    """The frame access of a column."""
    return f"{DF_OLD}[{string_to_code(name)}]"


def P(i, prefix="FLM_PLACEHOLDER_"):
    return f"{prefix}{i}_"


# The column b, then literals of every quoting that hold the name a.
LITERALS = "b + ' a ' + \"a \" + 'it\\'s a' + '''\na''' + \"\"\"a\"\"\" + \"\\\"a\""


@pytest.mark.parametrize(("names", "formula", "first_pass", "result"), [
    pytest.param(["a", "ab"], "ab + a", f"{P(0)} + {P(1)}", f"{A('ab')} + {A('a')}", id="longest-first"),
    pytest.param(["Age", "Age2"], "Age + Age2 + 'Age'", f"{P(1)} + {P(0)} + 'Age'", f"{A('Age')} + {A('Age2')} + 'Age'",
                 id="quoted-name-stays"),
    pytest.param(["price", "price_eur"], "price_eur * 2", f"{P(0)} * 2", f"{A('price_eur')} * 2", id="shorter-name-gone"),
    pytest.param(["a"], "a + 'a'", f"{P(0)} + 'a'", f"{A('a')} + 'a'", id="name-and-literal"),
    pytest.param(["Weight (kg)", "h"], "Weight (kg) / h", f"{P(0)} / {P(1)}", f"{A('Weight (kg)')} / {A('h')}",
                 id="name-with-blank-and-brackets"),
    pytest.param(["A"], "a * 2", "a * 2", "a * 2", id="case-sensitive"),
    pytest.param(["a", "b"], "", "", "", id="empty-formula"),
    pytest.param(["a"], "1 + 2", "1 + 2", "1 + 2", id="no-name-occurs"),
    # Mended: a name is no part of a longer word, of an attribute or of a placeholder.
    pytest.param(["a"], "'a'", "'a'", "'a'", id="only-quoted-takes-no-number"),
    pytest.param(["x"], "max(x)", f"max({P(0)})", f"max({A('x')})", id="function-name-kept"),
    pytest.param(["a"], "aa", "aa", "aa", id="inside-a-longer-word"),
    pytest.param(["s", "str", "upper"], "s.str.upper()", f"{P(0)}.str.upper()", f"{A('s')}.str.upper()",
                 id="attributes-after-a-dot"),
    pytest.param(["long_name", "F", "L", "PLACE", "_", "0"], "long_name + F", f"{P(0)} + {P(1)}",
                 f"{A('long_name')} + {A('F')}", id="names-inside-the-placeholder"),
    pytest.param(["x FLM_PLACEHOLDER_1_", "y"], "x FLM_PLACEHOLDER_1_ + y",
                 f"{P(0, 'FLM_PLACEHOLDER_X_')} + {P(1, 'FLM_PLACEHOLDER_X_')}",
                 f"{A('x FLM_PLACEHOLDER_1_')} + {A('y')}", id="label-holding-placeholder-text"),
    pytest.param(["a"], "a + FLM_PLACEHOLDER_0_", f"{P(0, 'FLM_PLACEHOLDER_X_')} + FLM_PLACEHOLDER_0_",
                 f"{A('a')} + FLM_PLACEHOLDER_0_", id="user-text-like-a-placeholder"),
    pytest.param(["", " ", "x"], "(x) + (1)", f"({P(0)}) + (1)", f"({A('x')}) + (1)", id="empty-and-blank-names-skipped"),
    pytest.param([True, "x"], "True + x", f"{P(0)} + {P(1)}", f"{A(True)} + {A('x')}", id="non-text-label-by-its-text"),
    pytest.param(["it's", 'say "hi"'], "it's * 2 + say \"hi\"", f"{P(1)} * 2 + {P(0)}",
                 A("it's") + " * 2 + " + A('say "hi"'), id="labels-with-quotes"),
    # A name is code only where it stands as code: never inside a literal, never as a number.
    pytest.param(["city", "York"], 'city == "New York"', f'{P(0)} == "New York"', f'{A("city")} == "New York"',
                 id="name-inside-a-literal"),
    pytest.param(["a", "b"], LITERALS, f"{P(0)}{LITERALS[1:]}", f"{A('b')}{LITERALS[1:]}",
                 id="names-inside-any-quoting"),
    # Inside an f-string's field a name is a column, its literal in the quotes that can stand there.
    pytest.param(["a", "x"], "f'{x}' + rb'a' + a", f"f'{{{P(1)}}}' + rb'a' + {P(0)}",
                 f"f'{{{DF_OLD}[\"x\"]}}' + rb'a' + {A('a')}", id="prefixed-literals-and-f-string-field"),
    pytest.param(["a", "w"], 'f"{a:>{w}} {{a}}" + f\'{a}\'', f'f"{{{P(1)}:>{{{P(2)}}}}} {{{{a}}}}" + f\'{{{P(0)}}}\'',
                 f'f"{{{A("a")}:>{{{A("w")}}}}} {{{{a}}}}" + f\'{{{DF_OLD}["a"]}}\'', id="f-string-fields-in-both-quotes"),
    # Names the formula binds itself are never columns, wherever they stand in their scope.
    pytest.param(["a", "v"], "[v * 2 for v in a]", f"[v * 2 for v in {P(0)}]", f"[v * 2 for v in {A('a')}]",
                 id="comprehension-target"),
    pytest.param(["a", "x"], "a.apply(lambda x: x * 2) + x", f"{P(0)}.apply(lambda x: x * 2) + {P(1)}",
                 f"{A('a')}.apply(lambda x: x * 2) + {A('x')}", id="lambda-parameter"),
    pytest.param(["a", "decimals"], "a.round(decimals=1)", f"{P(0)}.round(decimals=1)", f"{A('a')}.round(decimals=1)",
                 id="keyword-argument-name"),
    pytest.param(["a", "t"], "(t := a * 2) + t", f"(t := {P(0)} * 2) + t", f"(t := {A('a')} * 2) + t",
                 id="walrus-target"),
    pytest.param(["price", "2"], "price * 2", f"{P(0)} * 2", f"{A('price')} * 2", id="number-named-column"),
    pytest.param(["0", "1", "2"], "0 > 2.5e2", "0 > 2.5e2", "0 > 2.5e2", id="numbers-are-no-columns"),
    pytest.param(["2 apples", "1st"], "2 apples + 1st", f"{P(0)} + {P(1)}", f"{A('2 apples')} + {A('1st')}",
                 id="names-starting-with-digits"),
])
def test_formula_rewriting(names, formula, first_pass, result):
    caller_list = list(names)
    assert _replace_column_names(formula, caller_list) == result
    assert caller_list == sorted(names, key=lambda n: -len(str(n)))  # stable, longest first
    assert _first_replacement_step(formula, caller_list)[0] == first_pass


def test_rewriting_reorders_the_callers_list_in_place_and_stably():
    names = ["b", "ab", "a", "cd"]
    same = names
    _replace_column_names("a", names)
    assert same is names and names == ["ab", "cd", "b", "a"]
    _replace_column_names("b", names)
    assert names == ["ab", "cd", "b", "a"]
    assert _replace_column_names("a", ("a",)) == A("a")  # any iterable of names is read


def test_the_two_passes():
    formula, translation = _first_replacement_step("Age + Age2 + 'Age'", ["Age2", "Age"])
    assert list(translation.items()) == [(P(0), A("Age2")), (P(1), A("Age"))]
    assert _second_replacement_step(formula, translation) == f"{A('Age')} + {A('Age2')} + 'Age'"
    # An access put in is never searched again, even when it holds a placeholder's text.
    assert _second_replacement_step(f"{P(0)} + {P(1)}", {P(0): f"d['x {P(1)}']", P(1): "e"}) == f"d['x {P(1)}'] + e"


@pytest.mark.parametrize(("string", "token", "replacement", "expected"), [
    pytest.param("a + 'a' + \"a\" + aa + x.a + (a)", "a", "Z", "Z + 'a' + \"a\" + aa + x.a + (Z)", id="rules"),
    pytest.param("a+a", "a", r"\1", r"\1+\1", id="replacement-taken-as-text"),
    pytest.param("a", "", "Z", "a", id="empty-token"),
])
def test_replace_token_that_is_not_prefixed_with_quotation(string, token, replacement, expected):
    assert _replace_token_that_is_not_prefixed_with_quotation(string, token, replacement) == expected


def test_rewriting_needs_a_text_formula():
    with pytest.raises(TypeError, match="formula must be a str"):
        _replace_column_names(None, ["a"])


# ---------------------------------------------------------------- the step


@pytest.fixture
def df():
    return pd.DataFrame({"price": [1.5, 2.0], "qty": [2, 3], "Weight (kg)": [70, 80], "it's": ["a", "b"]})


def formula_step(m, name, formula):
    step = ColumnFormulaTransformation(m)
    step.new_column_input.value = name
    step.formula_input.value = formula
    return step


@pytest.mark.parametrize(("name", "formula", "code", "values"), [
    pytest.param("total", "price * qty", f"{DF_OLD}['total'] = {A('price')} * {A('qty')}", [3.0, 6.0], id="product"),
    pytest.param("total sales", "qty + 1", f"{DF_OLD}['total sales'] = {A('qty')} + 1", [3, 4], id="name-with-blank"),
    pytest.param("bmi", "Weight (kg) / 2", f"{DF_OLD}['bmi'] = {A('Weight (kg)')} / 2", [35.0, 40.0], id="odd-label"),
    pytest.param("qty", "qty * 10", f"{DF_OLD}['qty'] = {A('qty')} * 10", [20, 30], id="overwrite-a-column"),
    pytest.param("up", "it's.str.upper()", f"{DF_OLD}['up'] = " + A("it's") + ".str.upper()",
                 ["A", "B"], id="method-on-quoted-label"),
    pytest.param("x'] = 0; __import__('os').system('exit 1'); ['", "qty",
                 f"{DF_OLD}[\"x'] = 0; __import__('os').system('exit 1'); ['\"] = {A('qty')}", [2, 3],
                 id="name-that-is-code-stays-a-literal"),
    pytest.param("one", "1", f"{DF_OLD}['one'] = 1", [1, 1], id="no-column-named"),
])
def test_step_code_and_result(df, name, formula, code, values):
    m = interface(df)
    step = formula_step(m, name, formula)
    step.add_to(ipywidgets.VBox())
    step.execute_button.click()
    assert step.result is not None, shown_message(step)
    assert step.result["code"] == code
    assert m.get_current_df()[name].tolist() == values
    run_export(m, df)


@pytest.mark.parametrize(("frame", "formula", "values"), [
    pytest.param({"city": ["New York", "York"], "York": [1, 2]}, 'city == "New York"', [True, False],
                 id="column-name-inside-a-literal"),
    pytest.param({"price": [1, 2], "2": [10, 20]}, "price * 2", [2, 4], id="number-named-column"),
    pytest.param(np.array([[5, 1, 3], [1, 2, 0]]), "0 > 2", [False, False], id="numpy-labels-against-numbers"),
    pytest.param({"a": [1, 2], "b": ["x", "y"]}, 'b + " a "', ["x a ", "y a "], id="double-quoted-blank-name"),
    pytest.param({"a": [1, 2], "b": ["x", "y"]}, "b + ' a '", ["x a ", "y a "], id="single-quoted-blank-name"),
    pytest.param({"a": [1, 2], "b": ["x", "y"]}, "b + 'it\\'s a'", ["xit's a", "yit's a"], id="escaped-quote"),
])
def test_names_inside_literals_and_numbers_stay_data(frame, formula, values):
    df = pd.DataFrame(frame)
    m = interface(df)
    step = formula_step(m, "new", formula)
    step.execute()
    assert step.result is not None, shown_message(step)
    assert m.get_current_df()["new"].tolist() == values
    run_export(m, df)


@pytest.mark.parametrize(("formula", "values"), [
    pytest.param("[v * 2 for v in a]", [2.5, 5.5], id="comprehension-target-named-like-a-column"),
    pytest.param("a.apply(lambda x: x * 2)", [2.5, 5.5], id="lambda-parameter-named-like-a-column"),
    pytest.param("a.round(decimals=0)", [1.0, 3.0], id="keyword-named-like-a-column"),
    pytest.param("(t := a * 2) + t", [5.0, 11.0], id="walrus-target-named-like-a-column"),
    pytest.param("a.apply(lambda s: s + x.sum())", [31.25, 32.75], id="column-inside-a-lambda"),
    pytest.param("[f'{v:.1f}/{w}' for v, w in zip(a, x)]", ["1.2/10", "2.8/20"], id="f-string-in-single-quotes"),
    pytest.param('f"{len(a)} rows of {x.sum()}"', ["2 rows of 30", "2 rows of 30"], id="f-string-in-double-quotes"),
    # A field's "=" writes its code as the cell has it: the columns as accesses on the frame.
    pytest.param('f"{a.max()=}"', ["df['a'].max()=np.float64(2.75)"] * 2, id="f-string-equals"),
    pytest.param("f'{a.max() = }'", ['df["a"].max() = np.float64(2.75)'] * 2, id="f-string-equals-with-blanks"),
    pytest.param('f"{a.max()=:.1f} {x.sum()=!s}"', ["df['a'].max()=2.8 df['x'].sum()=30"] * 2,
                 id="f-string-equals-with-format-and-conversion"),
    pytest.param('[f"row {v=} of {len(x)}, {a.min()=}" for v in x]',
                 ["row v=10 of 2, df['a'].min()=np.float64(1.25)", "row v=20 of 2, df['a'].min()=np.float64(1.25)"],
                 id="f-string-equals-in-a-longer-f-string"),
])
def test_formula_names_of_its_own_and_f_strings_run(formula, values):
    df = pd.DataFrame({"a": [1.25, 2.75], "v": [3.0, 3.0], "x": [10, 20], "decimals": [5, 5], "t": [0, 0]})
    m = interface(df)
    step = formula_step(m, "new", formula)
    step.execute()
    assert step.result is not None, shown_message(step)
    result = m.get_current_df()
    assert result["new"].tolist() == values
    pd.testing.assert_frame_equal(result[list(df.columns)], df)  # no column was written to
    run_export(m, df)


def test_a_column_that_no_f_string_field_can_hold_is_refused():
    # Inside f"..." a field holds no double quote, inside f'...' no single quote: a column
    # there inside both needs a quote that ends a string.
    df = pd.DataFrame({"a": [1, 2]})
    m = interface(df)
    step = formula_step(m, "new", "f\"{f'{a}'}\"")
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert step.result is None and m.transformations == []
    assert "The column a cannot be written inside the braces of this f-string" in shown_message(step)


def test_step_window_and_description(df):
    m = interface(df)
    step = formula_step(m, "<b>new</b>", "price < 2 & qty")
    step.add_to(ipywidgets.VBox())
    children = step._panel.content.children
    assert "Create new column from formula" in step._panel.title.value
    assert (children[0], children[2].value, children[3]) == (step.new_column_input, "Column formula", step.formula_input)
    assert "<li><code>str_col_1 + \"_\" + str_col_2</code></li>" in children[5].value
    assert step.formula_input.column_names is step.column_names
    assert step.get_description() == ("<b>Create new column</b> &lt;b&gt;new&lt;/b&gt; "
                                      "from formula 'price &lt; 2 &amp; qty'")
    step.execute()
    # The history shows the escaped text as HTML; the exported comment shows it plain.
    assert "# Step: Create new column <b>new</b> from formula 'price < 2 & qty'\n" in m.get_transformations_code()


@pytest.mark.parametrize(("name", "formula", "message"), [
    pytest.param("", "", "The name for the new column is empty.<br>Please enter a 'New column name'", id="both-empty"),
    pytest.param("x", "", "The formula is empty.<br>Please enter a 'Column formula'", id="formula-empty"),
    pytest.param(" ", " ", "SyntaxError", id="blanks-pass-then-fail-when-run"),
    pytest.param("x", "price +* qty", "SyntaxError", id="invalid-formula"),
    pytest.param("x", "nothing + 1", "NameError", id="unknown-name"),
    pytest.param("x", "(" * 100_000 + "qty" + ")" * 100_000, "SyntaxError", id="nested-deeper-than-python-takes"),
    pytest.param("x", "lambda: " * 100_000 + "qty", "Error", id="lambdas-nested-deeper-than-python-takes"),
])
def test_refused_or_failing_formulas_change_nothing(df, name, formula, message):
    m = interface(df)
    step = formula_step(m, name, formula)
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert step.result is None and m.transformations == []
    assert message in shown_message(step)


@pytest.mark.parametrize("enter_in", ["name", "formula"])
def test_enter_in_either_input_rewrites_and_runs(df, enter_in):
    m = interface(df)
    step = formula_step(m, "double", "qty * 2")
    step.add_to(ipywidgets.VBox())
    if enter_in == "name":
        step.new_column_input.submit()
    else:
        from_browser(step.formula_input, type="on_press_enter")
    assert step.parsed_formula == f"{A('qty')} * 2"
    assert m.get_current_df()["double"].tolist() == [4, 6]
    # The completing input now suggests the names longest first.
    assert step.formula_input.column_names == ["Weight (kg)", "price", "it's", "qty"]


def test_module_globals_are_read_at_each_call(df, monkeypatch):
    step = formula_step(interface(df), "x", "qty")
    monkeypatch.setattr(dfs, "_replace_column_names", lambda formula, names: "42")
    step._parse_formula()
    assert step.get_code() == f"{DF_OLD}['x'] = 42"
