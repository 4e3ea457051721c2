"""Code export, the live code export message, the decorator and the history view."""
import ipywidgets
import pandas as pd
import pytest

import frameloom.frame_history as fh
from frameloom import config
from frameloom.frame_history import DfManager, remove_html_tags, updates_live_code_export
from frameloom.helper import DF_NEW, DF_OLD
from frame_history_support import CodeStep, Shell, inplace_warning, manager, marker_step, shown_message

STEP_A = "# Step: a\ndf = df.assign(step='a')\n\n"
STEP_B = "# Step: b\nout = df.assign(step='b')\n\n"


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2]})


@pytest.mark.parametrize(("raw", "plain"), [
    pytest.param("<b>Sort</b> by <code>a</code>", "Sort by a", id="tags"),
    pytest.param("x < 5 and y > 2", "x < 5 and y > 2", id="comparisons-stay"),
    pytest.param("<3 and 1<2", "<3 and 1<2", id="lone-less-than"),
    pytest.param('<a href="p>q" title=\'>\'>link</a>', "link", id="quoted-attribute-with-gt"),
    pytest.param("one<br/>two<br />three<BR>", "onetwothree", id="self-closing-and-upper-case"),
    pytest.param("<!-- a <b> note -->text", "text", id="comment"),
    pytest.param("<span\nclass='x'>multi-line tag</span>", "multi-line tag", id="tag-over-two-lines"),
    pytest.param("&lt;b&gt; &amp; more", "&lt;b&gt; &amp; more", id="character-references-stay"),
    pytest.param("", "", id="empty"),
])
def test_remove_html_tags(raw, plain):
    assert remove_html_tags(raw) == plain


def test_remove_html_tags_needs_text():
    with pytest.raises(TypeError):
        remove_html_tags(5)


def test_export_of_an_empty_history(df):
    assert manager(df).get_transformations_code() == ""


@pytest.mark.parametrize(("descriptions", "code"), [
    pytest.param(True, STEP_A + STEP_B, id="with-descriptions"),
    pytest.param(False, "df = df.assign(step='a')\nout = df.assign(step='b')\n", id="without"),
])
def test_export_of_steps(df, descriptions, code):
    config.set_option("global.export_transformation_descriptions", descriptions)
    m = manager(df)
    marker_step(m, "a").execute()
    marker_step(m, "b", new_df_name="out").execute()
    assert m.get_transformations_code() == code


def test_the_export_follows_whatever_a_steps_code_is_made_from_between_two_exports(df, monkeypatch):
    config.set_option("global.export_transformation_descriptions", True)
    m = manager(df)
    marker_step(m, "a").execute()
    step = marker_step(m, "b", new_df_name="out")
    step.execute()
    assert m.get_transformations_code() == STEP_A + STEP_B
    config.set_option("global.export_transformation_descriptions", False)
    assert m.get_transformations_code() == "df = df.assign(step='a')\nout = df.assign(step='b')\n"
    config.set_option("global.export_transformation_descriptions", True)
    # The newest step run again with other code, description and name.
    step.code, step.description = f"{DF_NEW} = {DF_OLD}.assign(step='c')", "<b>c</b>"
    step.new_df_name_input.value = "result"
    step.execute()
    assert m.get_transformations_code() == STEP_A + "# Step: c\nresult = df.assign(step='c')\n\n"
    m.undo()
    assert m.get_transformations_code() == STEP_A
    m.redo()
    assert m.get_transformations_code().endswith("result = df.assign(step='c')\n\n")
    # The module's functions are looked up at every export.
    monkeypatch.setattr(fh, "replace_code_placeholder", lambda code, old_df_name=None, new_df_name=None: "pass\n")
    assert m.get_transformations_code() == "pass\n# Step: a\npass\n\n# Step: c\npass\n\n"


@pytest.mark.parametrize(("description", "comment"), [
    pytest.param("Fill <b>a</b>\nthen\r\nb\rc", "# Step: Fill a\n# then\n# b\n# c", id="line-breaks"),
    pytest.param("x\nimport os; os.remove('f')", "# Step: x\n# import os; os.remove('f')", id="code-in-description"),
    pytest.param("Keep rows where <code>a &lt; 5</code>", "# Step: Keep rows where a < 5", id="escaped-text"),
    pytest.param("", "# Step: ", id="empty"),
    pytest.param("nul\x00 esc\x1b del\x7f\tc1\x90", "# Step: nul\\x00 esc\\x1b del\\x7f\tc1\\x90",
                 id="control-characters-escaped"),
])
def test_every_line_of_a_description_is_a_comment(df, description, comment):
    m = manager(df)
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.head(1)", description=description).execute()
    code = m.get_transformations_code()
    assert code == comment + "\ndf = df.head(1)\n\n"
    namespace = {"df": df}
    exec(code, namespace)
    assert len(namespace["df"]) == 1


LITERALS_OF_PLACEHOLDERS = [repr(DF_OLD), f"'''\n{DF_NEW}'''", f"f'{DF_OLD}'", f'"x {DF_NEW}_2"']


@pytest.mark.parametrize(("code", "values"), [
    pytest.param(f"{DF_NEW} = {DF_OLD}.assign(v=[{', '.join(LITERALS_OF_PLACEHOLDERS)}])  # {DF_OLD}",
                 [DF_OLD, f"\n{DF_NEW}", DF_OLD, f"x {DF_NEW}_2"], id="in-literals-and-a-comment"),
    pytest.param(f"{DF_NEW} = {DF_OLD}.assign(v={DF_OLD}['a'] * 10)", [10, 20, 30, 40], id="as-code"),
    # An f-string's "=" writes the code of its field: the step runs as exported, with the names.
    pytest.param(f"{DF_NEW} = {DF_OLD}.assign(v=f'{{len({DF_OLD}) = }}')", ["len(df) = 4"] * 4,
                 id="in-an-f-string-equals"),
    pytest.param(f"{DF_OLD}['v'] = f'{{len({DF_OLD})=}}'", ["len(out)=4"] * 4,
                 id="in-an-f-string-equals-on-the-copy-under-the-new-name"),
])
def test_placeholders_are_replaced_only_where_they_are_code(code, values):
    df = pd.DataFrame({"a": [1, 2, 3, 4]})
    m = manager(df)
    CodeStep(m, code, new_df_name="out").execute()
    assert m.get_current_df()["v"].tolist() == values
    namespace = {"df": df.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the export is code to run
    pd.testing.assert_frame_equal(namespace["out"], m.get_current_df())


IN_PLACE = f"{DF_OLD}['b'] = {DF_OLD}['a'] * 2"


@pytest.mark.parametrize(("code", "new_df_name", "export"), [
    pytest.param(IN_PLACE, None, "df['b'] = df['a'] * 2\n", id="in-place-under-its-own-name-as-written"),
    pytest.param(IN_PLACE, "out", "out = df.copy()\nout['b'] = out['a'] * 2\n", id="in-place-under-a-new-name"),
    pytest.param(f"{DF_OLD}.drop(columns=['a'], inplace=True)", "out",
                 "out = df.copy()\nout.drop(columns=['a'], inplace=True)\n", id="inplace-true"),
    pytest.param(f"{DF_OLD} = {DF_OLD}.head(1)", "out", "out = df.copy()\nout = out.head(1)\n",
                 id="input-name-bound-anew"),
    pytest.param(f"x = f'{{len({DF_OLD})}}'", "out", "out = df.copy()\nx = f'{len(out)}'\n",
                 id="frame-left-as-it-was"),
    pytest.param(f"{DF_NEW} = {DF_OLD}.head(1)", "out", "out = df.head(1)\n", id="result-bound-as-written"),
])
def test_code_that_changes_its_input_frame_changes_a_copy_under_a_new_name(df, notebook_warnings, code, new_df_name, export):
    """A result stored under a new name never changes the frame it came from: the exported
    code binds the new name to a copy and changes that."""
    config.set_option("global.export_transformation_descriptions", False)
    user_df = df.copy()
    m = manager(df)
    CodeStep(m, code, new_df_name=new_df_name).execute()
    assert m.get_transformations_code() == export
    namespace = {"pd": pd, "df": user_df.copy()}
    with inplace_warning("DataFrame.drop" if "inplace=True" in code else None):
        exec(export, namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace[m.get_current_df_name()], m.get_current_df())
    if new_df_name is not None:
        pd.testing.assert_frame_equal(namespace["df"], user_df)


def test_clean_column_names_under_a_new_name_leaves_the_users_frame(sent):
    from frameloom.transformations.tidy_headers_step import CleanColumnNames

    people = pd.DataFrame({"First Name": ["Ann"], "lastName": ["Lee"]})
    m = manager(people, symbols={"people": people}, df_name="people")
    m.register_wrangler(Shell())
    step = CleanColumnNames(frame_history=m)
    step.new_df_name_input.value = "x2"
    step.execute()
    assert list(m.get_current_df().columns) == ["first_name", "last_name"]
    code = m.get_transformations_code()
    assert code.startswith("# Step: Clean column names\nx2 = people.copy()\ncleaned_column_names = (x2.columns\n")
    assert sent[-1]["code_export"] == code + "x2"
    namespace = {"pd": pd, "people": people.copy()}
    exec(code, namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace["x2"], m.get_current_df())
    assert list(namespace["people"].columns) == ["First Name", "lastName"]
    assert list(people.columns) == ["First Name", "lastName"] and m.symbols["people"] is people


# ---------------------------------------------------------------- a frame that no variable held

UNNAMED = ("raise NameError('frameloom could not find the code that made the frame these steps start from: no "
           "variable held it when it was shown (display() inside a loop, say). Put code that binds it to {} in "
           "place of this line.')")
READ = "pd.read_csv(path)"
CELL_MAGIC = "get_ipython().run_cell_magic('time', '', 'pd.read_csv(path)\\n')"
LOOP = "for n in (2, 3):\n    display(pd.read_csv(path).head(n))"


# What IPython kept of the cell that ran (as number 1): its source (`_i1`), the code it ran for
# that source (`In[1]`, its %magics turned into calls) and whether the frame was the value of its
# last expression (`Out[1]`); and what the cell holds now.
@pytest.mark.parametrize(("ran", "parsed", "kept", "cell", "users_df", "first_line"), [
    pytest.param(READ, None, True, READ, False, f"df = {READ}", id="the-cells-last-expression"),
    pytest.param(READ, None, True, READ, True, f"df_1 = {READ}", id="the-users-df-taken"),
    pytest.param(f"é = 'ü'; {READ}  # sales", None, True, f"é = 'ü'; {READ}  # sales\n", False,
                 f"df = {READ}  # sales", id="after-a-semicolon-behind-non-ascii-text"),
    pytest.param("(pd\n .read_csv(path))\n# read", None, True, "(pd\n .read_csv(path))\n# read\n\n", False,
                 "df = (pd\n .read_csv(path))\n# read", id="over-lines-in-parentheses-comments-after"),
    pytest.param(f"%time x = 1\n{READ}", f"get_ipython().run_line_magic('time', 'x = 1')\n{READ}", True,
                 f"%time x = 1\n{READ}", False, f"df = {READ}", id="a-line-magic-before"),
    pytest.param(f"%%time\n{READ}", CELL_MAGIC, True, f"%%time\n{READ}", False, UNNAMED.format("df"),
                 id="a-cell-magic"),
    pytest.param(LOOP, None, False, LOOP, True, UNNAMED.format("df_1"), id="display-in-a-loop"),
    pytest.param(READ, None, True, f"{READ}.head(2)", False, UNNAMED.format("df"), id="edited-since-it-ran"),
    pytest.param(READ, None, True, "", False, UNNAMED.format("df"), id="no-cell-recorded"),
])
def test_a_frame_that_no_variable_held_is_bound_first_to_the_code_that_made_it(tmp_path, sent, ran, parsed, kept,
                                                                               cell, users_df, first_line):
    path = tmp_path / "sales.csv"
    path.write_text("city,units\nOslo,3\nLima,\n")
    frame = pd.read_csv(path)
    mine = pd.DataFrame({"mine": [1]})
    symbols = {"In": ["", parsed or ran], "_i1": ran, "Out": {1: frame} if kept else {},
               **({"df": mine} if users_df else {})}
    m = manager(frame, symbols=symbols, df_name=None, initial_user_code=cell)
    m.register_wrangler(Shell())
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.dropna()", description="Drop missing values").execute()
    name = m.get_current_df_name()
    code = m.get_transformations_code()
    assert code == f"{first_line}\n# Step: Drop missing values\n{name} = {name}.dropna()\n\n"
    assert sent[-1]["code_export"] == code + name and sent[-1]["initial_user_code"] == cell
    # Run alone after the earlier cells, the code gives the interface's frame or stops at its first
    # line, never reading the user's frame of that name.
    namespace = {"pd": pd, "path": str(path), "df": mine}
    if first_line.startswith("raise"):
        with pytest.raises(NameError, match=f"Put code that binds it to {name} in place"):
            exec(code, namespace)  # noqa: S102 - the export, as the user runs it
        assert namespace.get(name, mine) is mine
    else:
        exec(code, namespace)  # noqa: S102 - the export, as the user runs it
        pd.testing.assert_frame_equal(namespace[name], m.get_current_df())
        assert namespace["df"] is mine or name == "df"


# A frame that no variable held: once a step gave it a name in the cell, Undo of every step keeps
# the binding, which the cells below may read; where no code of the cell makes the frame, the cell
# goes back to the user's code. No step taken: nothing written.
@pytest.mark.parametrize(("kept", "cell"), [
    pytest.param(True, f"df = {READ}\n", id="made-by-the-cells-last-expression"),
    pytest.param(False, "", id="no-code-of-the-cell-makes-it"),
])
def test_undo_of_every_step_keeps_the_binding_that_makes_the_frame(tmp_path, sent, kept, cell):
    path = tmp_path / "sales.csv"
    path.write_text("city,units\nOslo,3\nLima,\n")
    frame = pd.read_csv(path)
    symbols = {"In": ["", READ], "_i1": READ, "Out": {1: frame} if kept else {}}
    m = manager(frame, symbols=symbols, df_name=None, initial_user_code=READ)
    m.register_wrangler(Shell())
    assert m.get_transformations_code() == ""
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.dropna()", description="Drop missing values").execute()
    m.undo()
    assert m.get_transformations_code() == cell
    assert sent[-1]["code_export"] == (f"{cell}df" if cell else "")
    assert symbols["df"] is frame
    m.redo()
    assert sent[-1]["code_export"].endswith("df = df.dropna()\n\ndf")


# The user binds the name the interface gave the frame, after it was shown: at some step of the
# steps run (`taken_at`, 0 for before the first), in a cell that the page finds above or below
# the interface's (None: the kernel was told no cell id), then more steps, and undo (`undone`).
# A binding above runs before the cell from the top: the cell takes a name beside it. One below
# runs after it, and reads the cell's name: the cell keeps it.
@pytest.mark.parametrize(("frame_of", "taken_at", "undone", "position", "first_line", "lines"), [
    pytest.param("cell", 0, 0, "above", f"df_1 = {READ}", ["df_1 = df_1.dropna()", "df_1 = df_1.head(1)"],
                 id="above-before-the-first-step"),
    pytest.param("cell", 1, 0, "above", f"df_1 = {READ}", ["df_1 = df_1.dropna()", "df_1 = df_1.head(1)"],
                 id="above-between-steps-that-followed-its-name"),
    pytest.param("cell", 1, 1, "above", f"df_1 = {READ}", ["df_1 = df_1.dropna()"], id="above-between-steps-one-undone"),
    pytest.param("variable", 0, 0, "above", "df_1 = sales\ndf_1 = df_1.to_frame()",
                 ["df_1 = df_1.dropna()", "df_1 = df_1.head(1)"], id="above-a-normalized-frame-of-a-variable"),
    pytest.param("cell", 0, 0, "below", f"df = {READ}", ["df_1 = df.dropna()", "df_1 = df_1.head(1)"],
                 id="below-before-the-first-step"),
    pytest.param("cell", 1, 0, "below", f"df = {READ}", ["df = df.dropna()", "df_1 = df.head(1)"],
                 id="below-between-steps"),
    pytest.param("cell", 1, 0, None, f"df = {READ}", ["df = df.dropna()", "df_1 = df.head(1)"],
                 id="no-cell-id-between-steps"),
])
def test_a_name_the_user_binds_since_the_frame_was_shown_follows_the_notebooks_order(
        tmp_path, sent, frame_of, taken_at, undone, position, first_line, lines):
    path = tmp_path / "sales.csv"
    path.write_text("city,units\nOslo,3\nLima,\nKyiv,4\n")
    if frame_of == "cell":
        frame = pd.read_csv(path)
        symbols = {"In": ["", READ], "_i1": READ, "Out": {1: frame}}
    else:
        frame = pd.read_csv(path)["units"]
        symbols = {"sales": frame}
    m = manager(frame, symbols=symbols, df_name=None, initial_user_code=READ)
    m.register_wrangler(Shell())
    mine = pd.DataFrame({"mine": [1]})
    for at, code in enumerate([f"{DF_NEW} = {DF_OLD}.dropna()", f"{DF_NEW} = {DF_OLD}.head(1)"]):
        if at == taken_at:
            symbols["df"] = mine
            m._follow_the_users_names(None if position is None else "cell-9")
            questions = [message for message in sent if message.get("type") == "flm_cell_position"]
            assert [question["cell_id"] for question in questions] == ([] if position is None else ["cell-9"])
            if questions:
                m._cell_position(questions[0]["request"], position)
            # Asked once for each binding: the next cell that binds nothing asks nothing.
            m._follow_the_users_names("cell-10")
            assert [message for message in sent if message.get("type") == "flm_cell_position"] == questions
        CodeStep(m, code, description="Step").execute()
    for _ in range(undone):
        m.undo()
    code = m.get_transformations_code()
    name = m.get_current_df_name()
    assert code == f"{first_line}\n" + "".join(f"# Step: Step\n{line}\n\n" for line in lines)
    assert sent[-1]["code_export"] == code + name
    assert symbols["df"] is mine and symbols[name] is m.get_current_df()
    # From the top: the user's cell before the interface's, or after it.
    namespace = {"pd": pd, "path": str(path), "sales": symbols.get("sales")}
    if position == "above":
        namespace["df"] = mine
    exec(code, namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace[name], m.get_current_df())
    if position == "above":
        assert namespace["df"] is mine


def test_the_names_of_a_history_a_loader_replaced_follow_the_notebooks_order(tmp_path, sent):
    """The code before a loaded frame's steps holds the replaced history's code: a name of its own
    that the user binds above takes a name beside it there, where it stands as a variable, and
    only there (not a column, a keyword, a text or a comment)."""
    path = tmp_path / "sales.csv"
    path.write_text("df,units\n1,3\n2,\n")
    frame = pd.read_csv(path)
    symbols = {"In": ["", READ], "_i1": READ, "Out": {1: frame}}
    old = manager(frame, symbols=symbols, df_name=None, initial_user_code=READ)
    # A line separator of Unicode's inside a text ends no line of the code.
    CodeStep(old, f"{DF_NEW} = {DF_OLD}.assign(note='df\u2028')\n{DF_NEW} = {DF_NEW}.assign(df={DF_NEW}.df * 2)  # doubles df",
             description="Step").execute()
    loaded = pd.DataFrame({"other": [1]})
    symbols["df_1"] = loaded
    new = manager(loaded, symbols=symbols, df_name="df_1", initial_user_code=READ,
                  setup_code=f"{old.get_transformations_code()}df_1 = pd.DataFrame({{'other': [1]}})\n")
    new._take_over_names(old)
    new.register_wrangler(Shell())
    mine = symbols["df"] = pd.DataFrame({"mine": [1]})
    new._follow_the_users_names("cell-1")
    (question,) = [message for message in sent if message.get("type") == "flm_cell_position"]
    new._cell_position(question["request"], "above")
    code = new.get_transformations_code()
    assert code == (f"df_2 = {READ}\n# Step: Step\ndf_2 = df_2.assign(note='df\u2028')\ndf_2 = df_2.assign(df=df_2.df * 2)  # doubles df\n\n"
                    "df_1 = pd.DataFrame({'other': [1]})\n")
    assert sent[-1]["code_export"] == code + "df_1"
    namespace = {"pd": pd, "path": str(path), "df": mine}
    exec(code, namespace)  # noqa: S102 - the export, as the user runs it
    assert namespace["df"] is mine
    pd.testing.assert_frame_equal(namespace["df_2"], old.get_current_df())


def test_a_normalized_frame_is_bound_first_to_the_variable_that_holds_it(sent):
    """A frame that needs normalization takes a name guessed from its copy: the export binds
    that name to the variable that holds the frame."""
    sales = pd.Series([1.0, None], name="units")
    m = manager(sales, symbols={"sales": sales}, df_name=None)
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.dropna()", description="Drop missing values").execute()
    code = m.get_transformations_code()
    assert code.startswith("df = sales\ndf = df.to_frame()\n")
    namespace = {"sales": sales.copy()}
    exec(code, namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace["df"], m.get_current_df())


def test_live_code_export_messages(df, sent):
    m = manager(df, setup_code=" import pandas as pd\n", initial_user_code="df")
    shell = Shell()
    m.register_wrangler(shell)
    assert sent == []
    marker_step(m, "a").execute()
    marker_step(m, "b", new_df_name="out").execute()
    m.undo()
    m.redo()
    m.undo()
    m.undo()
    # A blank line between the loading code and the first step; none when no step follows.
    load = "import pandas as pd\n\n"
    codes = [f"{load}{STEP_A}df", f"{load}{STEP_A}{STEP_B}out", f"{load}{STEP_A}df", f"{load}{STEP_A}{STEP_B}out",
             f"{load}{STEP_A}df", "import pandas as pd\ndf"]
    assert sent == [{"type": "flm_live_code_export", "code_export": code, "initial_user_code": "df", "number": number}
                    for number, code in enumerate(codes, 1)]
    # The last one stays the grid's state, for a page that shows the interface later.
    assert shell.grid.live_code_export == {"code_export": codes[-1], "initial_user_code": "df", "number": 6}


def test_live_code_export_off_sends_empty_code(df, sent):
    m = manager(df, live=False)
    m.register_wrangler(Shell())
    marker_step(m, "a").execute()
    m.undo()
    m.redo()
    assert sent == [{"type": "flm_live_code_export", "code_export": "", "initial_user_code": "", "number": number}
                    for number in (1, 2, 3)]


def test_empty_history_without_setup_code_sends_empty_code(df, sent):
    m = manager(df)
    m.register_wrangler(Shell())
    m.undo()
    assert sent == [{"type": "flm_live_code_export", "code_export": "", "initial_user_code": "", "number": 1}]


def test_no_message_and_no_error_without_a_shell(df, sent):
    m = manager(df)
    marker_step(m, "a").execute()
    m.undo()
    assert sent == [] and m.symbols["df"] is df
    m.set_initial_user_code("x")
    m.register_wrangler(Shell())
    assert sent == []  # neither registration nor the setter export by themselves


def test_export_and_binding_run_in_order_through_overridable_methods(df):
    events = []

    class Traced(DfManager):
        def _update_jupyter_cell(self):
            events.append("cell")

        def _maybe_update_kernel_symbols(self):
            events.append("symbols")

    m = Traced(df, {"df": df}, df_name="df")
    marker_step(m, "a").execute()
    m.undo()
    assert events == ["cell", "symbols"] * 2


def test_updates_live_code_export_decorator():
    class Owner:
        def __init__(self):
            self.updates = 0

        def update_live_code_export(self):
            self.updates += 1

        @updates_live_code_export
        def change(self, value, *, twice=False):
            """Change something."""
            if value is None:
                raise ValueError("bad")
            return value * (2 if twice else 1)

    owner = Owner()
    assert (owner.change(2, twice=True), owner.updates) == (4, 1)
    with pytest.raises(ValueError, match="bad"):
        owner.change(None)
    assert owner.updates == 1
    assert (Owner.change.__name__, Owner.change.__doc__) == ("function_that_updates_live_code_export", "Change something.")


def test_a_failing_export_after_the_change_is_shown_and_the_step_kept(df):
    log = []
    m = manager(df)
    m.register_wrangler(Shell(log))
    m.wrangler.grid = None  # no export_code()
    step = marker_step(m, "a")
    step.execute()
    assert "AttributeError" in shown_message(step)
    # The views follow the history all the same: the interface is not left half-changed.
    assert m.transformations == [step] and step.result["new_df_name"] == "df" and log == ["shell"]


# ---------------------------------------------------------------- history view

def values(view):
    return [w.description if isinstance(w, ipywidgets.Button) else w.value for w in view.children]


NORMALIZED = ["<b>Automatic dataframe normalization:</b>", "Normalize column names via converting them into strings"]


@pytest.mark.parametrize(("frame", "levels", "steps", "shown"), [
    pytest.param(pd.DataFrame([[1]]), 5, 0, NORMALIZED, id="normalized-no-steps"),
    pytest.param(pd.DataFrame({"a": [1]}), 5, 2, ["<b>s0</b>", "<b>s1</b>", "Edit last step"], id="steps"),
    pytest.param(pd.DataFrame([[1]]), 5, 1, NORMALIZED + ["<b>Manual user transformations:</b>", "<b>s0</b>",
                                                          "Edit last step"], id="normalized-and-steps"),
    pytest.param(pd.DataFrame({"a": [1]}), 0, 2, ["<b>s0</b>", "<b>s1</b>"], id="undo-not-possible"),
])
def test_history_view(frame, levels, steps, shown):
    m = manager(frame, undo_levels=levels)
    for i in range(steps):
        marker_step(m, f"s{i}").execute()
    view = m.render_steps()
    assert isinstance(view, ipywidgets.VBox)
    assert values(view) == shown
    if shown[-1] == "Edit last step":
        button = view.children[-1]
        assert (button.icon, list(button._dom_classes)) == ("pencil", ["frameloom-button-primary"])


def test_nothing_to_show(df):
    view = manager(df).render_steps()
    assert type(view) is ipywidgets.HTML
    assert view.value == "Currently, there is nothing to show. Please add some transformations"


def test_edit_last_step_reports_then_opens_the_newest_step(df, monkeypatch):
    events = []
    monkeypatch.setattr(fh, "log_action", lambda *event: events.append(event))
    m = manager(df)
    shell = Shell()
    m.register_wrangler(shell)
    for label in "ab":
        step = marker_step(m, label)
        step.add_to = lambda outlet, label=label: events.append((label, outlet))
        step.execute()
    button = m.render_steps().children[-1]
    marker_step(m, "c").execute()  # the newest step at the time of the click is opened
    m.transformations[-1].add_to = lambda outlet: events.append(("c", outlet))
    button.click()
    assert events == [("general", "HistoryView", "click edit last transformation button"),
                      ("c", shell.side_window_outlet)]


@pytest.mark.parametrize(("situation", "moves"), [
    pytest.param("history-emptied", "a b", id="history-emptied"),
    pytest.param("no-shell", "a b", id="no-shell"),
    pytest.param("frame-before-released", "a b c d e f u u u g", id="frame-before-released"),
])
def test_stale_edit_last_step_opens_nothing(df, situation, moves):
    m = manager(df, undo_levels=3)
    m.register_wrangler(Shell())
    steps = []
    for move in moves.split():
        if move == "u":
            m.undo()
        else:
            steps.append(marker_step(m, move))
            steps[-1].execute()
    button = m.render_steps().children[-1]
    assert isinstance(button, ipywidgets.Button)
    if situation == "history-emptied":
        m.undo()
        m.undo()
    elif situation == "no-shell":
        m.wrangler = None
    else:
        m.undo()  # c is the newest step again, and the frame before it (b's) was released
        assert [s.description for s in m.transformations] == ["<b>a</b>", "<b>b</b>", "<b>c</b>"]
    button.click()
    assert m._open_edit_last_transformation("any", key=1) is None
    assert all(step.shown_in == [] for step in steps)
