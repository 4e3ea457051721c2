"""A chart's code names the frame as the interface's cell does, at every moment: copied and run in
a cell below the interface's, now or after a run of the notebook from the top, it draws the
interface's frame, with or without steps, after a name bound above the cell, Undo and Redo, and for
a chart of a frame that "Load data" replaced. Where no variable held the frame, the cell binds its
name once a chart is opened, as it does for a step. The code that "Export code" shows while it is
open follows the cell too, and so do the texts typed into the step shown in the side window."""
import pandas as pd
import pytest

import frameloom.views.chart_builder_options as options
from frameloom import config
from frameloom.views.script_export_view import ExportCodeView
from frameloom.wrangler import create_dataframe_ui
from chart_support import click, synchronous  # noqa: F401 - a fixture
from conftest import from_browser

READ = "pd.read_csv(path)"
MINE = pd.DataFrame({"Age": [1, 2, 3], "Fare": [10, 20, 30]})


@pytest.fixture(autouse=True)
def live_export():
    config.set_option("global.show_live_code_export", True)
    config.set_option("global.undo_levels", 5)


def shown_from_a_cell(tmp_path, symbols, read=READ, text="Age,Fare\n22,7.25\n38,71.3\n61,8.05\n70,53.1\n"):
    """The interface on the frame that the cell `read` made, as IPython keeps it (no variable
    holds it), in a notebook whose page answers where a cell stands; the interface."""
    path = tmp_path / "rows.csv"
    path.write_text(text)
    symbols.update({"pd": pd, "path": str(path), "In": ["", read], "_i1": read})
    symbols["Out"] = {1: eval(read, dict(symbols))}  # noqa: S307 - the cell's code
    ui = create_dataframe_ui(symbols["Out"][1], symbols=symbols)
    ui.frame_history.set_initial_user_code(read)
    ui.grid.cell_id = "shown"
    return ui


def bind_above(ui, sent, value=MINE, name="df"):
    """The user binds `name` in a cell above the interface's, and the page says where it stands."""
    history = ui.frame_history
    history.symbols[name] = value
    asked = len(sent)
    history._follow_the_users_names("above")
    (question,) = [m for m in sent[asked:] if m.get("type") == "flm_cell_position"]
    ui._cell_position_message(None, {"type": "flm_cell_position", "request": question["request"],
                                     "position": "above"})


def chart_of(ui, x, y):
    click(ui.chart_button)
    chart = ui.charts[-1]
    for cls, value in [(options.XAxis, x), (options.YAxisWithMultipleColumns, [y])]:
        chart.config_selector.config_type.value = [cls]
        config_ = chart.configs[-1]
        if hasattr(config_, "columns"):
            config_.columns.value = value
        else:
            config_.singleselect.value = value
    return chart


def run_own_code(ui, code):
    from_browser(ui.step_picker, type="choose", position=[item.label for item in ui.catalogue].index("Custom code"))
    step = ui._chosen_step
    step.input_.value = code
    click(step.execute_button)
    assert ui.side_window_outlet.shown() is None  # the step ran


def load_dummy_data(ui):
    ui.open_loader([item.label for item in ui.loaders].index("Load dummy data"))
    click(ui._chosen_loader.execute_button)


def copied(chart):
    """What "Copy code" copies."""
    (buttons, *_) = chart.result_renderer.code_outlet.children
    return buttons.children[0].copy_string


def points(code, namespace):
    """The number of points the chart code draws, run in `namespace`."""
    namespace = dict(namespace)
    exec(code, namespace)  # noqa: S102 - the chart's code, as the user runs it below the cell
    return len(namespace["fig"].data[0].x)


def cell_text(ui, sent):
    """The interface's cell as the live code export last wrote it."""
    return [m for m in sent if m.get("type") == "flm_live_code_export"][-1]["code_export"]


def from_the_top(ui, sent, above):
    """The notebook's variables after a run from the top: `above` (the user's cell above the
    interface's, if any), then the interface's cell."""
    symbols = ui.frame_history.symbols
    namespace = {"pd": pd, "path": symbols["path"], **above}
    exec(cell_text(ui, sent), namespace)  # noqa: S102 - the cell, as the user runs it
    return namespace


UNDO, REDO, ABOVE, STEP = "undo", "redo", "above", "step"


# What happens before the chart's code is copied: steps (a Custom code step keeping the rows of
# Age above 60), Undo, Redo, a binding of df above the cell. The name the chart's code gives the
# frame, which the cell's last line gives it too, and the rows the chart draws.
@pytest.mark.parametrize(("actions", "name", "rows"), [
    pytest.param([], "df", 4, id="no-step"),
    pytest.param([ABOVE], "df_1", 4, id="no-step-binding-above"),
    pytest.param([STEP], "df", 2, id="a-step"),
    pytest.param([STEP, ABOVE], "df_1", 2, id="a-step-binding-above"),
    pytest.param([STEP, ABOVE, UNDO], "df_1", 4, id="a-step-binding-above-undo"),
    pytest.param([STEP, UNDO, ABOVE, REDO], "df_1", 2, id="a-step-undo-binding-above-redo"),
    pytest.param([STEP, STEP, UNDO, UNDO, REDO], "df", 2, id="two-steps-two-undos-redo"),
])
def test_the_charts_code_draws_the_interfaces_frame_below_its_cell(synchronous, monkeypatch, tmp_path, sent, actions,
                                                                  name, rows):
    monkeypatch.setattr(options, "SHOW_CODE", False)
    symbols = {}
    ui = shown_from_a_cell(tmp_path, symbols)
    chart = chart_of(ui, "Age", "Fare")
    # Code shown: the toggle shows the code it copies, also after a change of names.
    click(next(w for w in chart.result_renderer.code_outlet.children[0].children if w.description == "Show code"))
    ui.parent_tabs.select(ui.parent_tabs.history)
    for action in actions:
        if action == STEP:
            run_own_code(ui, "df[df['Age'] > 60]")
        elif action == ABOVE:
            bind_above(ui, sent)
        else:
            click(getattr(ui, f"{action}_button"))
    history = ui.frame_history
    code = copied(chart)
    assert f"fig = px.scatter({name}, x='Age', y='Fare')" in code.splitlines()
    assert history.get_current_df_name() == name and cell_text(ui, sent).endswith(f"\n{name}")
    (shown,) = chart.result_renderer.code_outlet.children[1].outputs
    assert code in shown["data"]["text/markdown"]
    # Every text that names the frame: the History's code too.
    assert ui.parent_tabs.history.children[-1].value == ui.parent_tabs._code_html(history.get_transformations_code())
    # Below the cell, now: the kernel holds the name.
    assert symbols[name] is history.get_current_df() and len(history.get_current_df()) == rows
    assert points(code, symbols) == rows
    # Below the cell, in a run from the top: the user's df (3 rows) bound above stays the user's.
    above = {"df": MINE} if ABOVE in actions else {}
    namespace = from_the_top(ui, sent, above)
    assert points(code, namespace) == rows
    if above:
        assert namespace["df"] is MINE
    # Redrawn under that name, from the copy of the notebook's variables, once its tab is shown.
    ui.parent_tabs.select(chart.widget)
    assert len(chart.result_renderer.result_outlet.children[0].data[0].x) == rows


def test_a_frame_with_labels_of_numbers_is_held_as_the_interface_shows_it(synchronous, tmp_path, sent):
    """The cell turns the labels into texts after its binding: the kernel holds that frame."""
    symbols = {}
    ui = shown_from_a_cell(tmp_path, symbols, read="pd.read_csv(path, header=None)", text="22,7.25\n38,71.3\n61,8.05\n")
    chart = chart_of(ui, "0", "1")
    assert list(symbols["df"].columns) == ["0", "1"]
    assert points(copied(chart), symbols) == 3
    assert points(copied(chart), from_the_top(ui, sent, {})) == 3


def test_the_cell_binds_the_name_once_a_chart_is_opened_and_keeps_the_users(synchronous, tmp_path, sent):
    """Opening a chart writes the binding into the cell (and never twice); a second interface's
    chart takes a name beside the first's; a frame a variable holds is left as it is."""
    symbols = {}
    first = shown_from_a_cell(tmp_path, symbols)
    second = create_dataframe_ui(first.frame_history.df.head(2), symbols=symbols)
    second.grid.cell_id = "second"
    assert not [m for m in sent if m.get("type") == "flm_live_code_export"]
    click(first.chart_button)
    assert cell_text(first, sent) == f"df = {READ}\ndf"
    exported = len(sent)
    click(first.chart_button)
    assert len(sent) == exported  # named once
    chart = chart_of(second, "Age", "Fare")
    assert "fig = px.scatter(df_1, x='Age', y='Fare')" in copied(chart).splitlines()
    assert symbols["df"] is first.frame_history.df and symbols["df_1"] is second.frame_history.df
    assert points(copied(chart), symbols) == 2

    held = create_dataframe_ui(MINE, symbols={"mine": MINE})
    click(held.chart_button)
    assert held.frame_history.get_transformations_code() == "" and held.frame_history.get_current_df_name() == "mine"


def test_a_chart_of_a_frame_load_data_replaced_follows_the_cells_names(synchronous, tmp_path, sent):
    """The code before the loaded frame's holds the replaced frame's: the chart of that frame
    names it as that code does, after a binding above too."""
    ui = shown_from_a_cell(tmp_path, {})
    run_own_code(ui, "df[df['Age'] > 60]")
    chart = chart_of(ui, "Age", "Fare")
    load_dummy_data(ui)
    assert "fig = px.scatter(df, x='Age', y='Fare')" in copied(chart).splitlines()
    bind_above(ui, sent)
    code = copied(chart)
    assert "fig = px.scatter(df_2, x='Age', y='Fare')" in code.splitlines()
    assert ui.frame_history.get_current_df_name() == "df_1"
    namespace = from_the_top(ui, sent, {"df": MINE})
    assert points(code, namespace) == 2 and namespace["df"] is MINE
    assert len(chart.result_renderer.result_outlet.children[0].data[0].x) == 2


def test_export_code_open_in_the_side_window_shows_the_cells_code_as_it_reads_now(synchronous, tmp_path, sent):
    """From no code to the binding a chart has the cell make, and to a name beside one bound above;
    the view shows and copies the cell's code, comments included. A view closed since is left alone."""
    ui = shown_from_a_cell(tmp_path, {})

    def export_code():
        view = ExportCodeView(frame_history=ui.frame_history)
        view.add_to(ui.side_window_outlet)
        return view

    view = export_code()
    assert view.code == ""
    click(ui.chart_button)
    assert view.textarea.value == view.clipboard_control.copy_string == f"df = {READ}\n"
    run_own_code(ui, "df[df['Age'] > 60]")  # the step's window took the view's place
    closed, view = view, export_code()
    bind_above(ui, sent)
    code = ui.frame_history.get_transformations_code()
    assert "# Step: Python code: df_1[df_1['Age'] > 60]\ndf_1 = df_1[df_1['Age'] > 60]" in code
    assert view.textarea.value == view.clipboard_control.copy_string == code and cell_text(ui, sent) == f"{code}df_1"
    assert closed.textarea.value == f"df = {READ}\n"


def test_the_step_shown_while_the_cell_renames_its_frame_runs_on_the_interfaces_frame(synchronous, tmp_path, sent):
    """A new step with code typed, then "Edit last step": each shown while a df is bound above (the
    same columns, so that code reading it would run), its text and its result's name follow the
    cell, and Execute as it is computes on the interface's frame and leaves the user's alone."""
    symbols = {}
    ui = shown_from_a_cell(tmp_path, symbols)
    from_browser(ui.step_picker, type="choose", position=[item.label for item in ui.catalogue].index("Custom code"))
    step = ui._chosen_step
    step.input_.value = "df[df['Age'] > 60]"
    bind_above(ui, sent)
    assert (step.input_.value, step.new_df_name_input.value) == ("df_1[df_1['Age'] > 60]", "df_1")
    click(step.execute_button)
    cell = cell_text(ui, sent)
    assert cell.endswith("# Step: Python code: df_1[df_1['Age'] > 60]\ndf_1 = df_1[df_1['Age'] > 60]\n\ndf_1")
    assert len(ui.frame_history.get_current_df()) == 2 and symbols["df"] is MINE

    ui.frame_history._open_edit_last_transformation()
    bind_above(ui, sent, name="df_1")
    assert step.input_.value == "df_2[df_2['Age'] > 60]"
    click(step.execute_button)
    assert cell_text(ui, sent) == cell.replace("df_1", "df_2")
    assert len(ui.frame_history.get_current_df()) == 2


def test_the_comments_of_the_code_before_a_loaded_frame_quote_typed_code_as_that_code_reads(synchronous, tmp_path,
                                                                                           sent):
    """Load data twice: the cell's code before the frame loaded last holds the steps of the frames
    it replaced, each typed code quoted by its comment. A binding above renames their names in the
    code, and in the quotes alike."""
    ui = shown_from_a_cell(tmp_path, {})
    run_own_code(ui, "df[df['Age'] > 60]")
    load_dummy_data(ui)
    run_own_code(ui, "df_1.head(3)")
    load_dummy_data(ui)
    bind_above(ui, sent)
    lines = cell_text(ui, sent).splitlines()
    typed = [(line.removeprefix("# Step: Python code: "), code.split(" = ", 1)[1])
             for line, code in zip(lines, lines[1:]) if line.startswith("# Step:")]
    assert len(typed) == 2 and typed[0][0] != "df[df['Age'] > 60]"
    assert [quoted for quoted, _ in typed] == [code for _, code in typed]
