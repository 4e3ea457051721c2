"""The user code steps: expressions and statements run in one namespace on a protected copy,
their code and description, syntax errors, values that are not frames shown in the output
view, and the frames of the history and the user left untouched."""
import re
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import frameloom as flm
from frameloom import config
from frameloom.helper import DF_NEW
from frameloom.transformations.user_snippet_step import ColumnFormula, CustomCode
from frameloom.views.result_panel_view import DisplayOutput
from conftest import collect_garbage, from_browser
from frame_history_support import inplace_notice, inplace_warning, interface, marker_step, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})


def run(step, text):
    step.input_.value = text
    step.execute()
    return step


def exported_frame(m, user_df):
    """The frame the exported code gives when the user runs it on their own frame."""
    namespace = {"pd": pd, "np": np, "flm": flm, "df": user_df.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the export, as the user runs it
    return namespace[m.get_current_df_name()]


@pytest.mark.parametrize(("preset", "text", "code", "expected"), [
    pytest.param(CustomCode, "df", f"{DF_NEW} = df", lambda d: d, id="unchanged-input-is-the-frame"),
    pytest.param(CustomCode, 'df[df["a"] < 3]', f'{DF_NEW} = df[df["a"] < 3]', lambda d: d[d["a"] < 3],
                 id="expression"),
    pytest.param(CustomCode, "df['a']", f"{DF_NEW} = df['a']", lambda d: d[["a"]], id="series-becomes-a-frame"),
    pytest.param(CustomCode, "# the first rows\ndf.head(2)  # two\n", f"{DF_NEW} = (\n# the first rows\ndf.head(2)  # two\n)",
                 lambda d: d.head(2), id="expression-with-comments-stays-one"),
    pytest.param(CustomCode, 'df["c"] = df["a"] * 2', None, lambda d: d.assign(c=d["a"] * 2), id="statements"),
    pytest.param(CustomCode, 'top = df["a"].max()\ndf["c"] = df["a"].apply(lambda v: top - v + len(df))', None,
                 lambda d: d.assign(c=d["a"].max() - d["a"] + len(d)), id="lambda-sees-frame-and-names"),
    pytest.param(CustomCode, 'df["c"] = [v * 2 for v in df["a"] if len(df)]', None, lambda d: d.assign(c=d["a"] * 2),
                 id="comprehension-sees-frame"),
    pytest.param(CustomCode, "x = 5", None, lambda d: d, id="statements-leaving-frame-alone"),
    # An expression that gives None changed its frame in place: it runs as the statement it is.
    pytest.param(CustomCode, "df.drop(columns=['b'], inplace=True)", None, lambda d: d[["a"]], id="inplace-true"),
    pytest.param(CustomCode, "df.insert(0, 'z', 1)", None, lambda d: d.assign(z=1)[["z", "a", "b"]],
                 id="in-place-call-as-expression"),
    pytest.param(ColumnFormula, 'df["new_column"] = df["a"] + 1', None, lambda d: d.assign(new_column=d["a"] + 1),
                 id="column-formula"),
])
def test_code_runs_as_expression_or_statements(df, notebook_warnings, preset, text, code, expected):
    user_df = df.copy()
    m = interface(df)
    step = run(preset(m), text)
    deprecated = "DataFrame.drop" if "inplace=True" in text else None
    assert re.fullmatch(inplace_notice(deprecated), shown_message(step))
    assert step.get_code() == (text if code is None else code)
    pd.testing.assert_frame_equal(m.get_current_df(), expected(user_df))
    with inplace_warning(deprecated):
        exported = exported_frame(m, user_df)
    pd.testing.assert_frame_equal(exported, m.get_current_df())
    assert "x" not in m.symbols and "top" not in m.symbols
    pd.testing.assert_frame_equal(df, user_df)


def test_presets_start_with_the_frame_name_and_describe_the_code_escaped(df):
    m = interface(df)
    assert CustomCode(m).input_.value == "df"
    step = ColumnFormula(m)
    assert step.input_.value == 'df["new_column"] = '
    run(step, 'df["new_column"] = df["a"] < 3')
    assert step.get_description() == "<b>Create column</b> via formula <code>df[&quot;new_column&quot;] = df[&quot;a&quot;] &lt; 3</code>"
    assert '# Step: Create column via formula df["new_column"] = df["a"] < 3\n' in m.get_transformations_code()


@pytest.mark.parametrize(("text", "shown"), [
    pytest.param("   \n", "The input is empty.<br>Please insert Python code", id="empty"),
    pytest.param('df["new_column"] = ', "syntax error in line 1: invalid syntax<br><code>df[&quot;new_column&quot;] =</code>",
                 id="column-formula-unchanged"),
    pytest.param("x = 1\ny = (<b>", "syntax error in line 2:", id="second-line"),
])
def test_text_that_is_no_code_is_refused_before_anything_runs(df, text, shown):
    m = interface(df)
    step = run(CustomCode(m), text)
    assert shown in shown_message(step)
    assert "<b>" not in shown_message(step).split("line")[-1]
    assert m.transformations == []


@pytest.mark.parametrize(("text", "message", "output"), [
    pytest.param("df.shape", "did not return a pd.DataFrame or a pd.Series", "(3, 3)", id="tuple"),
    pytest.param("df = '<b>5</b>'", "did not leave a pd.DataFrame or a pd.Series in <b>df</b>", "'<b>5</b>'",
                 id="statements-leave-text"),
])
def test_other_values_are_shown_in_the_output_view_and_not_applied(df, text, message, output):
    user_df = df.copy()
    m = interface(df)
    marker_step(m, "first").execute()
    before = m.get_current_df().copy()
    step = run(CustomCode(m), text)
    assert len(m.transformations) == 1 and shown_message(step) == ""
    pd.testing.assert_frame_equal(m.get_current_df(), before)
    pd.testing.assert_frame_equal(df, user_df)
    (view,) = m.wrangler.full_parent_modal_outlet.children
    notice, shown = view.children[1].children
    assert message in notice.value
    assert [o["data"]["text/plain"] for o in shown.outputs] == [output]


def test_in_place_changes_never_reach_the_history_or_the_users_frames(df, notebook_warnings):
    user_df = df.copy()
    m = interface(df, symbols={"df": df, "data": df})
    step = run(CustomCode(m), "df.drop(columns=['b'], inplace=True)\ndata.insert(0, 'z', 0)\ndf['a'] = df['a'] * 10")
    assert re.fullmatch(inplace_notice("DataFrame.drop"), shown_message(step))
    # `data` names the same frame, as in the notebook: both names change the step's copy.
    assert list(m.get_current_df().columns) == ["z", "a"] and list(m.get_current_df()["a"]) == [10, 20, 30]
    pd.testing.assert_frame_equal(df, user_df)
    pd.testing.assert_frame_equal(m.symbols["data"], user_df)
    pd.testing.assert_frame_equal(m.get_penultimate_df(), user_df)


@pytest.mark.parametrize(("text", "export"), [
    pytest.param("ns = __import__('types').SimpleNamespace(df=3)\ndata['c'] = df['a'] * ns.df\n"
                 "df.drop(columns=['b'], inplace=True)\nlabel = f'{len(df)} rows'\nn = [len(df) for _ in df.index]",
                 "out = df.copy()\nns = __import__('types').SimpleNamespace(df=3)\nout['c'] = out['a'] * ns.df\n"
                 "out.drop(columns=['b'], inplace=True)\nlabel = f'{len(out)} rows'\n"
                 "n = [len(out) for _ in out.index]\n",
                 id="statements-on-every-name-of-the-frame"),
    # An expression makes a new frame: it needs no copy before it.
    pytest.param("df.head(2)", "out = df.head(2)\n", id="expression"),
    pytest.param("x = 5", "out = df.copy()\nx = 5\n", id="frame-left-as-it-was"),
])
def test_code_stored_under_a_new_name_changes_a_copy_under_that_name(df, notebook_warnings, text, export):
    """The frame's names in the code (attributes and keyword arguments are none) stand for
    the copy that the new name holds, as they did in the run."""
    config.set_option("global.export_transformation_descriptions", False)
    user_df = df.copy()
    # The notebook's output history `_` holds the frame too: the code's own `_` is no frame.
    m = interface(df, symbols={"df": df, "data": df, "_": df})
    step = CustomCode(m)
    step.new_df_name_input.value = "out"
    run(step, text)
    deprecated = "DataFrame.drop" if "inplace=True" in text else None
    assert re.fullmatch(inplace_notice(deprecated), shown_message(step))
    assert m.get_transformations_code() == export
    namespace = {"pd": pd, "df": user_df.copy()}
    with inplace_warning(deprecated):
        exec(export, namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace["out"], m.get_current_df())
    pd.testing.assert_frame_equal(namespace["df"], user_df)
    pd.testing.assert_frame_equal(df, user_df)


def test_running_the_last_step_again_starts_from_the_frame_before_it(df):
    m = interface(df)
    step = run(CustomCode(m), "df['a'] = df['a'] + 1")
    run(step, "df['a'] = df['a'] + 100")
    assert len(m.transformations) == 1
    assert list(m.get_current_df()["a"]) == [101, 102, 103]
    run(step, "df.head(1)")  # now an expression
    assert m.get_transformations_code().count("df = df.head(1)") == 1 and len(m.get_current_df()) == 1


def test_enter_in_the_input_runs_the_step(df):
    m = interface(df)
    step = CustomCode(m)
    step.input_.value = "df.tail(1)"
    from_browser(step.input_, type="on_press_enter")
    assert list(m.get_current_df()["a"]) == [3]


def test_the_step_keeps_no_result_frame_beyond_the_undo_window(df):
    m = interface(df, undo_levels=1)
    step = run(CustomCode(m), "df.assign(c=1)")
    result = weakref.ref(m.get_current_df())
    for label in ("second", "third"):
        marker_step(m, label).execute()
    collect_garbage()
    assert step.result["result_df"] is None and result() is None


def test_the_output_view_shows_the_objects_display_once():
    value = [1, 2]
    plain = DisplayOutput(value)
    note = ipywidgets.HTML("note")
    view = DisplayOutput(value, note, frame_history=None)
    value.append(3)
    outlet = ipywidgets.VBox()
    view.render_in(outlet)
    (shown,) = outlet.children
    assert "Display output" in shown.children[0].value
    assert shown.children[1].children == (note, view.output)
    assert [o["data"]["text/plain"] for o in view.output.outputs] == ["[1, 2]"]
    assert plain.notification is DisplayOutput(3).notification and plain.notification.value == ""


@pytest.mark.parametrize("undone", [False, True], ids=["binding-above", "undo-binding-above-redo"])
def test_the_code_shown_again_names_the_frame_as_the_cell_does_now(tmp_path, sent, undone):
    """The cell's frame takes a name beside one the user bound above it (also while the step is
    undone): "Edit last step" shows the typed code under that name, and a run again reads the
    interface's frame, not the user's."""
    path = tmp_path / "rows.csv"
    path.write_text("a\n1\n2\n3\n")
    frame, read = pd.read_csv(path), "pd.read_csv(path)"
    symbols = {"In": ["", read], "_i1": read, "Out": {1: frame}}
    m = interface(frame, symbols=symbols, df_name=None, initial_user_code=read)
    step = run(CustomCode(m), "df.head(2)")
    if undone:
        m.undo()
    symbols["df"] = pd.DataFrame({"mine": [1]})
    m._follow_the_users_names("cell-above")
    (question,) = [message for message in sent if message.get("type") == "flm_cell_position"]
    m._cell_position(question["request"], "above")
    if undone:
        m.redo()
    step.add_to(ipywidgets.VBox())
    assert step.input_.value == "df_1.head(2)"
    run(step, "df_1.head(1).assign(note='df')")
    assert m.get_current_df().to_dict("list") == {"a": [1], "note": ["df"]}
    assert m.get_transformations_code().endswith("\ndf_1 = df_1.head(1).assign(note='df')\n\n")
