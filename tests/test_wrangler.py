"""The interface shell: one history manager per frame, its grid, step catalogue, side window,
tabs, history with the code of all steps, and undo/redo."""
import logging
import weakref

import ipywidgets
import pandas as pd
import pytest

from frameloom import helper, step_catalogue
from frameloom.frame_history import DfManager
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.step_catalogue import StepEntry
from frameloom.wrangler import create_dataframe_ui
from tests.conftest import collect_garbage, from_browser, state_from_browser
from tests.step_support import CopyColumn

NOTHING_YET = "Currently, there is nothing to show. Please add some transformations"


class Double(helper.Transformation):
    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(total={DF_OLD}['a'] * 2)"

    def get_description(self):
        return "<b>Double</b> a"


class NothingToDo(helper.Transformation):
    """A step that cannot work on any frame: its outlet shows why, instead of its window."""

    def render(self):
        self.outlet.set_content(helper.notification("Nothing to do here", type="error"))


class Broken(helper.Transformation):
    def __init__(self, frame_history=None, **kwargs):
        raise KeyError("no such column")


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def history_texts(ui):
    """The texts of the History tab, shown as the user clicks its header."""
    ui.parent_tabs.select(ui.parent_tabs.history)
    view, *export = ui.parent_tabs.history.children
    steps = [view] if isinstance(view, ipywidgets.HTML) else list(view.children)
    return [getattr(w, "value", getattr(w, "description", None)) for w in steps + export]


def grid_labels(ui):
    return [column["label"] for column in ui.grid.columns]


@pytest.fixture
def sales():
    return pd.DataFrame({"a": range(25), "<b>label</b>": ["<script>x</script>"] * 25})


@pytest.fixture
def steps(monkeypatch):
    """The catalogue of these tests: the trivial step, one that fails to build, a broken line."""
    monkeypatch.setattr(step_catalogue, "STEP_DISCOVERERS", [])
    monkeypatch.setattr(step_catalogue, "STEPS", [
        StepEntry("Copy column", "Copy a column under a new name", "tests.step_support", "CopyColumn"),
        StepEntry("Broken step", "Fails when it is built", __name__, "Broken"),
        StepEntry("Missing step", "Its module is not there", "frameloom.transformations.no_such_step", "Step"),
    ])


def test_shell_registers_with_its_manager_and_shows_the_frame(sales):
    symbols = {"sales": sales}
    ui = create_dataframe_ui(sales, symbols=symbols, df_name="sales", origin="notebook_render_hook")
    history = ui.frame_history
    assert isinstance(ui, ipywidgets.Widget) and isinstance(history, DfManager)
    assert (history.wrangler, history.tab_section, history.symbols, ui.origin) == (
        ui, ui.parent_tabs, symbols, "notebook_render_hook")
    assert history.get_current_df_name() == "sales"
    ui.show_ui()
    assert ui.grid.get_changed_df() is sales and (ui.grid.row_count, grid_labels(ui)) == (25, ["a", "<b>label</b>"])
    assert ui.parent_tabs.titles() == ["Data", "History"] and ui.parent_tabs.selected() is ui.grid
    assert history_texts(ui) == [NOTHING_YET, "There is no code to export yet: the history holds no step."]
    assert (ui.undo_button.disabled, ui.redo_button.disabled) == (True, True)
    assert ui.side_window_outlet.shown() is None and ui.full_parent_modal_outlet.shown() is None
    assert "frameloom-hidden" in ui.side_window_outlet._dom_classes


def test_catalogue_offers_the_steps_that_load_and_a_chosen_step_runs_from_the_side_window(steps, sales, sent, caplog):
    symbols = {"sales": sales}
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        ui = create_dataframe_ui(sales, symbols=symbols, df_name="sales")
    assert ui.step_picker.steps == [{"label": "Broken step", "description": "Fails when it is built"},
                                    {"label": "Copy column", "description": "Copy a column under a new name"}]
    assert "Missing step" in caplog.records[0].getMessage()

    from_browser(ui.step_picker, type="choose", position=1)
    side = ui.side_window_outlet
    step = ui._chosen_step
    assert isinstance(step, CopyColumn) and step.frame_history is ui.frame_history
    assert side.shown() is step.widget and "frameloom-hidden" not in side._dom_classes
    assert step._panel.title.value == "<h3>Copy column</h3>"
    step.new_name.value = "a copy"
    click(step.execute_button)
    assert grid_labels(ui) == ["a", "<b>label</b>", "a copy"]
    assert ui.grid.get_changed_df() is ui.frame_history.get_current_df()
    code = "# Step: Copy a to a copy\nsales = sales.copy()\nsales['a copy'] = sales['a']\n\nsales"
    assert sent[-1] == {"type": "flm_live_code_export", "code_export": code, "initial_user_code": "", "number": 1}
    assert side.shown() is None  # the step that ran gives way to the grid
    texts = history_texts(ui)
    assert texts[:2] == ["Copy <b>a</b> to <b>a copy</b>", "Edit last step"] and texts[3] == "Copy code"
    assert texts[4] == f"<pre class='frameloom-code'>{helper.escape(ui.frame_history.get_transformations_code())}</pre>"

    click(ui.parent_tabs.history.children[0].children[-1])  # "Edit last step"
    assert side.shown() is step.widget and step.new_name.value == "a copy"
    click(ui.undo_button)
    assert grid_labels(ui) == ["a", "<b>label</b>"] and side.shown() is None
    click(ui.redo_button)
    assert grid_labels(ui) == ["a", "<b>label</b>", "a copy"]
    # Put away while not shown: "Edit last step" opens its widgets again, as they were.
    assert step.widget.comm is None and step.execute_button.comm is None
    click(ui.parent_tabs.history.children[0].children[-1])
    assert side.shown() is step.widget and step.new_name.value == "a copy"
    assert step.widget.comm is not None and step.execute_button.comm is not None


def test_a_chosen_step_that_never_ran_is_closed_and_freed_when_it_leaves_the_side_window(steps, sales):
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    ui.step_picker.choose(1)
    first = weakref.ref(ui._chosen_step)
    ui.step_picker.choose(1)  # another step takes the side window
    second = ui._chosen_step
    click(ui.side_window_outlet.close_button)
    assert ui.side_window_outlet.shown() is None and second.widget.comm is None
    # The shell's side window and tabs are the step's outlet, not its own: they stay open.
    assert ui.side_window_outlet.comm is not None and ui.parent_tabs.comm is not None
    del second
    collect_garbage()
    assert first() is None


def test_a_step_that_shows_only_a_notice_is_closed_when_the_notice_leaves_the_side_window(steps, sales):
    step_catalogue.STEPS.append(StepEntry("Nothing to do", "Shows only a notice", __name__, "NothingToDo"))
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    position = [item.label for item in ui.catalogue].index("Nothing to do")
    ui.step_picker.choose(position)
    step, notice = ui._chosen_step, ui.side_window_outlet.shown()
    assert notice.value == "Nothing to do here" and notice is not step.widget
    click(ui.side_window_outlet.close_button)
    assert step.widget.comm is None and step.execute_button.comm is None


def test_a_step_that_fails_to_build_says_so_in_the_side_window(steps, sales, caplog):
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    caplog.clear()
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        ui.step_picker.choose(0)
    notice = ui.side_window_outlet.shown()
    assert notice.value == "frameloom could not open Broken step: KeyError. The details are in the error log."
    assert [r.exc_info[1].args for r in caplog.records] == [("no such column",)]
    ui.step_picker.choose(7)  # no such position: nothing happens
    assert ui.side_window_outlet.shown() is notice


def test_the_full_size_outlet_shows_one_window_until_closed():
    ui = create_dataframe_ui(pd.DataFrame({"a": [1]}), symbols={"x": 1})
    modal = ui.full_parent_modal_outlet
    first, second = ipywidgets.HTML("42"), ipywidgets.HTML("43")
    modal.show(first)
    modal.show(second)
    assert modal.shown() is second and modal.content.children == (second,)
    assert "frameloom-hidden" not in modal._dom_classes
    click(modal.close_button)
    assert modal.shown() is None and "frameloom-hidden" in modal._dom_classes
    assert modal == modal and modal != ui.side_window_outlet


def test_views_open_closable_tabs_beside_the_data_and_the_history():
    ui = create_dataframe_ui(pd.DataFrame({"a": [1]}), symbols={"x": 1})
    tabs = ui.parent_tabs
    first, second = ipywidgets.HTML("summary"), ipywidgets.HTML("relation")
    tabs.open_tab("Column <a>", first)
    tabs.open_tab("Relation a, b", second)
    assert tabs.titles() == ["Data", "History", "Column <a>", "Relation a, b"] and tabs.selected() is second
    data, _, first_header, second_header = tabs.bar.children
    from_browser(first_header, type="on_click")
    assert tabs.selected() is first
    assert [("frameloom-hidden" in holder._dom_classes) for holder in tabs.pages.children] == [
        True, True, False, True]
    from_browser(first_header, type="on_close")
    assert tabs.titles() == ["Data", "History", "Relation a, b"] and tabs.selected() is tabs.history
    from_browser(data, type="on_close")  # not closable
    from_browser(second_header, type="on_close")
    assert tabs.titles() == ["Data", "History"]


def test_the_cell_source_recorded_by_the_grid_view_is_the_users_initial_code(sales, sent, monkeypatch):
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    to_views, send = [], ui.grid._send
    monkeypatch.setattr(ui.grid, "_send", lambda msg, buffers=None: (to_views.append(msg), send(msg, buffers)))
    cell = 'sales = pd.read_csv("sales.csv")\nsales'
    state_from_browser(ui.grid, cell_source=cell)
    assert ui.frame_history.get_initial_user_code() == cell
    # A later view finds the cell rewritten by the export: the first record stays, and
    # the views get it back.
    state_from_browser(ui.grid, cell_source=f"{cell}\nsales = sales.dropna()\nsales")
    assert (ui.grid.cell_source, ui.frame_history.get_initial_user_code()) == (cell, cell)
    assert to_views[-1] == {"method": "update", "state": {"cell_source": cell}, "buffer_paths": []}

    Double(frame_history=ui.frame_history).execute()
    click(ui.undo_button)
    code = "# Step: Double a\nsales = sales.assign(total=sales['a'] * 2)\n\nsales"
    assert sent == [{"type": "flm_live_code_export", "code_export": text, "initial_user_code": cell, "number": number}
                    for number, text in enumerate((code, ""), 1)]


def test_steps_taken_before_a_page_told_the_cell_s_code_are_exported_again_with_it(sales, sent):
    # Exported without the user's code, which the page keeps in front of the steps: the page
    # leaves its cell alone, and takes the export that comes once the kernel has that code.
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    Double(frame_history=ui.frame_history).execute()
    cell = 'sales = pd.read_csv("sales.csv")\nsales'
    state_from_browser(ui.grid, cell_source=cell)
    code = "# Step: Double a\nsales = sales.assign(total=sales['a'] * 2)\n\nsales"
    assert [(m["initial_user_code"], m["code_export"], m["number"]) for m in sent] == [("", code, 1), (cell, code, 2)]


def test_an_undo_whose_view_fails_is_done_shown_and_logged(sales, caplog):
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    Double(frame_history=ui.frame_history).execute()

    def broken():
        raise RuntimeError("tab section gone")

    ui.parent_tabs.df_did_change = broken
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        click(ui.undo_button)
    # The undo is done and the grid and buttons follow it; only the failing view lags behind.
    assert ui.frame_history.transformations == [] and ui.grid.get_changed_df() is sales
    assert (ui.undo_button.disabled, ui.redo_button.disabled) == (True, False)
    notice = ui.side_window_outlet.shown()
    assert notice.value == "frameloom could not show the frame after undo: RuntimeError. The details are in the error log."
    assert [r.exc_info[1].args for r in caplog.records] == [("tab section gone",)]


def test_the_display_hook_opens_into_the_shell(monkeypatch, restore_dataframe_display, sales):
    from frameloom.setup import kernel_symbols
    from frameloom.setup import notebook_render_hook as hook

    shown = []
    monkeypatch.setattr(hook, "display", lambda bundle, raw: shown.append(bundle))
    monkeypatch.setattr(helper, "execute_asynchronously", lambda task: task())
    monkeypatch.setattr(kernel_symbols, "get_kernel_symbols", lambda: {"sales": sales})
    hook.extend_pandas_notebook_render_hook()
    sales._ipython_display_()
    (bundle,) = shown
    app = ipywidgets.widgets.widget._instances[bundle["application/vnd.jupyter.widget-view+json"]["model_id"]]
    row = app.children[0]
    ui = row.frameloom_ui
    assert (type(ui).__name__, ui.frame_history.get_current_df_name(), ui.origin) == (
        "Wrangler", "sales", "notebook_render_hook")
    assert row.children[0].description == "Show frameloom UI" and ui.grid.get_changed_df() is sales
