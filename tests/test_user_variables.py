"""The kernel's variables are the user's: the interface replaces a variable only where it bound
it itself and it still holds what it bound (or the frame the interface was opened on), or where
the user typed the name for the result. Default names hold nothing; a name the user bound
since is left alone, with a notice; Undo puts back a frame of the user's that a step replaced.

The sequences run in a real kernel, as the notebook runs its cells, with the interface driven
by its widgets' message handlers; the user's object is checked by identity."""
import gc
import weakref

import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frame_history_support import CodeStep, interface, manager, shown_message
from tests.kernel_support import fresh_kernel, run

# What every sequence starts from, after the kernel's variables were cleared.
SETUP = """
import os, tempfile
import ipywidgets
import pandas as pd
from frameloom.transformations.frame_clone_step import CopyDataframe
from frameloom.transformations.tidy_headers_step import CleanColumnNames
from frameloom.views.variable_export_view import ExportToVariableView
from frameloom.wrangler import create_dataframe_ui
from frameloom import frame_history

# A notebook of its own: the interfaces of the sequences before bind no names here.
frame_history._CELL_FOLLOWING_HISTORIES.clear()

def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])

def frame():
    return pd.DataFrame({"First Name": ["Ada", "Alan"], "Year": [1815, 1912]})

def mine():
    return pd.DataFrame({"mine": [1, 2, 3]})

def step(ui, name=None, kind=CleanColumnNames):
    s = kind(frame_history=ui.frame_history)
    s.add_to(ui.side_window_outlet)
    if name is not None:
        s.new_df_name_input.value = name
    click(s.execute_button)
    assert s.result is not None, s._panel.messages.children
    return s

def texts(widget):
    if widget is None:
        return ""
    return " ".join([getattr(widget, "value", "") or ""] + [texts(w) for w in getattr(widget, "children", ())])

def notice(ui):
    return texts(ui.side_window_outlet.shown())

def open_loader(ui, label):
    ui.open_loader([item.label for item in ui.loaders].index(label))

def current(ui):
    return ui.frame_history.get_current_df_name(), ui.frame_history.get_current_df()
"""

LEFT_ALONE = "Your variable <b>{}</b> was left as it is"

SEQUENCES = [
    pytest.param([
        "sales = frame()\nui = create_dataframe_ui(sales.head())",
        "df = mine()\nkept, copy = df, df.copy()",
        "step(ui)",
    ], f"""
assert df is kept and df.equals(copy)
name, result = current(ui)
assert name == "df_1" and df_1 is result and list(result.columns) == ["first_name", "year"]
assert "{LEFT_ALONE.format('df')}" in notice(ui) and "The result is stored in <b>df_1</b>" in notice(ui)
# No code of a cell made the frame: the export's first line says so and stops there, rather
# than letting the step compute on the user's unrelated df.
first, steps = ui.frame_history.get_transformations_code().split("\\n", 1)
assert first.startswith("raise NameError('frameloom could not find the code that made the frame")
# No cell id tells where the user's df was bound: the cell's name stays, and the steps read it.
assert first.endswith("Put code that binds it to df in place of this line.')")
namespace = {{"df": sales.head()}}
exec(steps, namespace)
assert namespace["df_1"].equals(result)
""", id="unnamed-frame-then-the-user-binds-df-then-a-step"),
    pytest.param([
        "df = frame()\nui = create_dataframe_ui(df)",
        "step(ui)\nassert df is ui.frame_history.get_current_df()",
        "df = mine()\nkept, copy = df, df.copy()",
        "click(ui.undo_button)",
    ], f"""
assert df is kept and df.equals(copy)
assert "{LEFT_ALONE.format('df')}" in notice(ui) and "is not stored in your notebook" in notice(ui)
""", id="a-step-then-the-user-binds-df-then-undo"),
    pytest.param([
        "df = mine()\nkept, copy = df, df.copy()\nui = create_dataframe_ui(df)",
        "open_loader(ui, 'Load dummy data')\nassert ui._chosen_loader.new_df_name_input.value == 'df_1'",
        "click(ui._chosen_loader.execute_button)",
    ], """
assert df is kept and df.equals(copy)
name, loaded = current(ui)
assert name == "df_1" and df_1 is loaded and len(loaded) > 0
assert "df_1 = pd.read_csv(flm.titanic_csv)" in ui.frame_history.get_transformations_code()
""", id="load-dummy-data-with-the-default-name"),
    pytest.param([
        "df = mine()\nkept, copy = df, df.copy()\nui = create_dataframe_ui(df)",
        "path = os.path.join(tempfile.mkdtemp(), 'sales.csv')\n"
        "with open(path, 'w') as f:\n    f.write('month,amount\\nJan,1.5\\n')\n"
        "open_loader(ui, 'Load CSV')\n"
        "_, loader = ui.full_parent_modal_outlet.shown().children\n"
        "loader.options_section.path_changed(path=path)\n"
        "options = loader.options_section.children[0]\n"
        "assert options.df_name_input.value == 'df_1'",
        "click(options.open_csv_button)",
    ], """
assert df is kept and df.equals(copy)
name, loaded = current(ui)
assert name == "df_1" and df_1 is loaded and list(loaded.columns) == ["month", "amount"]
""", id="load-csv-with-the-default-name"),
    pytest.param([
        "df = frame()\nui = create_dataframe_ui(df)",
        "open_loader(ui, 'Load dummy data')",
        "df_1 = mine()\nkept, copy = df_1, df_1.copy()",
        "click(ui._chosen_loader.execute_button)",
    ], f"""
assert df_1 is kept and df_1.equals(copy)
name, loaded = current(ui)
assert name == "df_2" and df_2 is loaded
assert "{LEFT_ALONE.format('df_1')}" in notice(ui) and "The new dataframe is named <b>df_2</b>" in notice(ui)
""", id="the-loaders-default-name-bound-while-it-is-open"),
    pytest.param([
        "df = frame()\nui = create_dataframe_ui(df)\nsales = mine()\nkept, copy = sales, sales.copy()",
        "step(ui, 'sales')\nassert sales is ui.frame_history.get_current_df()",
        "click(ui.undo_button)\nassert sales is kept",
        "click(ui.redo_button)\nassert sales is ui.frame_history.get_current_df()",
        "click(ui.undo_button)",
    ], """
assert sales is kept and sales.equals(copy)
assert df is ui.frame_history.get_current_df() and notice(ui) == ""
""", id="a-step-stored-under-another-frame-of-the-users-then-undo-redo-undo"),
    pytest.param([
        "df = frame()\nui = create_dataframe_ui(df)\nsales = mine()\nkept, copy = sales, sales.copy()",
        "s = step(ui, 'sales')",
        # "Edit last step", then Execute again.
        "ui.frame_history._open_edit_last_transformation()\nclick(s.execute_button)\n"
        "assert sales is ui.frame_history.get_current_df() and len(ui.frame_history.transformations) == 1",
        "click(ui.undo_button)",
    ], """
assert sales is kept and sales.equals(copy)
""", id="a-step-stored-under-another-frame-of-the-users-run-again-then-undo"),
    pytest.param([
        "df = frame()\nfirst = create_dataframe_ui(df)\nsecond = create_dataframe_ui(df)",
        "step(first)\nkept = df",
        "step(second)",
    ], f"""
assert df is kept and df is first.frame_history.get_current_df()
name, result = current(second)
assert name == "df_1" and df_1 is result
assert "{LEFT_ALONE.format('df')}" in notice(second) and notice(first) == ""
""", id="two-interfaces-on-one-frame"),
    pytest.param([
        "df = frame()\nui = create_dataframe_ui(df)\n"
        "df_copy, df_export = mine(), mine()\nkept, copy = (df_copy, df_export), mine()",
        "step(ui, kind=CopyDataframe)",
        "view = ExportToVariableView(frame_history=ui.frame_history)\nview.add_to(ipywidgets.VBox())\n"
        "click(view.execute_button)",
    ], """
assert df_copy is kept[0] and df_export is kept[1] and df_copy.equals(copy) and df_export.equals(copy)
name, result = current(ui)
assert name == "df_copy_1" and df_copy_1 is result and df is not result
assert df_export_1.equals(result) and df_export_1 is not result
""", id="copy-dataframe-and-export-to-a-variable-propose-free-names"),
    # The common case: the interface's own name follows its steps, and the cell says so.
    pytest.param([
        "df = frame()\nopened = df\nui = create_dataframe_ui(df)",
        "first = step(ui)\nassert df is ui.frame_history.get_current_df()\n"
        "assert 'df.columns = unique_column_names' in ui.frame_history.get_transformations_code()",
        "step(ui)\nassert df is ui.frame_history.get_current_df()",
        "click(ui.undo_button)\nassert df is first.result['result_df']",
        "click(ui.undo_button)\nassert df is opened",
        "click(ui.redo_button)",
    ], """
assert df is first.result["result_df"] and opened.equals(frame()) and notice(ui) == ""
""", id="common-case-the-interfaces-own-name-follows-its-steps"),
]


@pytest.fixture(scope="module")
def kernel():
    with fresh_kernel() as client:
        yield client


@pytest.mark.e2e
@pytest.mark.parametrize(("cells", "check"), SEQUENCES)
def test_the_users_variables_keep_what_the_user_bound(kernel, cells, check):
    run(kernel, "%reset -f")
    run(kernel, SETUP)
    for cell in cells:
        run(kernel, cell)
    run(kernel, check)


def test_a_step_renamed_away_from_a_users_variable_exports_code_that_changes_a_copy():
    """Code that changes its frame in place, stored under another name than proposed, changes
    a copy under that name: run in the notebook, it leaves the frame it starts from alone. The
    name it gets holds nothing: not even another name of the frame the interface shows."""
    opened, users = pd.DataFrame({"a": [1, 2]}), pd.DataFrame({"mine": [0]})
    m = interface(opened, symbols={"df": users, "df_1": opened})
    step = CodeStep(m, f"{DF_OLD}['a'] = {DF_OLD}['a'] * 10")
    step.execute()
    assert m.symbols["df"] is users and m.symbols["df_1"] is opened
    assert m.get_current_df_name() == "df_2" and m.symbols["df_2"] is m.get_current_df()
    assert "The result is stored in <b>df_2</b>" in shown_message(step)
    namespace = {"df": opened.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace["df"], opened)
    pd.testing.assert_frame_equal(namespace["df_2"], m.get_current_df())


def test_a_replaced_frame_of_the_users_is_kept_only_while_undo_can_put_it_back():
    undo_levels = 2
    opened = pd.DataFrame({"a": [1, 2]})
    m = interface(opened, undo_levels=undo_levels, symbols={"df": opened, "sales": pd.DataFrame({"mine": [0]})})
    users = weakref.ref(m.symbols["sales"])
    CodeStep(m, f"{DF_OLD}['a'] = 1", new_df_name="sales").execute()
    for _ in range(undo_levels - 1):
        CodeStep(m, f"{DF_OLD}['a'] = 2").execute()
    gc.collect()
    # Undo can still reach the step that replaced it.
    assert users() is not None and users() is not m.symbols["sales"]
    for _ in range(2):
        CodeStep(m, f"{DF_OLD}['a'] = 3").execute()
    gc.collect()
    assert users() is None


def test_without_live_code_export_no_step_touches_the_users_variables():
    opened = pd.DataFrame({"a": [1, 2]})
    m = manager(opened, live=False)
    users = pd.DataFrame({"mine": [0]})
    CodeStep(m, f"{DF_OLD}['a'] = 1").execute()
    m.symbols["df"] = users
    step = CodeStep(m, f"{DF_OLD}['a'] = 2")
    step.execute()
    m.undo()
    m.undo()
    assert list(m.symbols) == ["df"] and m.symbols["df"] is users
    assert shown_message(step) == "" and m.take_binding_notice() is None
