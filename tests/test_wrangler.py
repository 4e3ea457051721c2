"""The interface shell: one history manager per frame, its grid, history view and undo/redo."""
import logging

import ipywidgets
import pandas as pd
import pytest

from frameloom import helper
from frameloom.frame_history import DfManager
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.wrangler import create_dataframe_ui
from tests.conftest import state_from_browser

NOTHING_YET = "Currently, there is nothing to show. Please add some transformations"


class Double(helper.Transformation):
    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(total={DF_OLD}['a'] * 2)"

    def get_description(self):
        return "<b>Double</b> a"


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def history_values(ui):
    (view,) = ui.parent_tabs.history.children
    if isinstance(view, ipywidgets.HTML):
        return [view.value]
    return [getattr(child, "value", getattr(child, "description", None)) for child in view.children]


@pytest.fixture
def sales():
    return pd.DataFrame({"a": range(25), "<b>label</b>": ["<script>x</script>"] * 25})


def test_shell_registers_with_its_manager_and_shows_the_first_rows(sales):
    symbols = {"sales": sales}
    ui = create_dataframe_ui(sales, symbols=symbols, df_name="sales", origin="notebook_render_hook")
    history = ui.frame_history
    assert isinstance(ui, ipywidgets.Widget) and isinstance(history, DfManager)
    assert (history.wrangler, history.tab_section, history.symbols, ui.origin) == (
        ui, ui.parent_tabs, symbols, "notebook_render_hook")
    assert history.get_current_df_name() == "sales"
    assert all(isinstance(o, ipywidgets.Box) for o in (ui.side_window_outlet, ui.full_parent_modal_outlet))
    assert type(ui.grid).__name__ == "Grid" and ui.grid.children == (ui.preview,)

    ui.show_ui()
    grid = ui.preview.value
    assert grid.startswith("<p>25 rows &times; 2 columns</p>")
    assert "&lt;script&gt;x&lt;/script&gt;" in grid and "<script>" not in grid  # data is escaped
    assert "&lt;b&gt;label&lt;/b&gt;" in grid
    assert ("<th>9</th>" in grid, "<th>10</th>" in grid) == (True, False)  # first rows only
    assert history_values(ui) == [NOTHING_YET]
    assert (ui.undo_button.disabled, ui.redo_button.disabled) == (True, True)


def test_steps_undo_and_redo_update_grid_history_and_the_live_code_export(sales, sent):
    symbols = {"sales": sales}
    ui = create_dataframe_ui(sales, symbols=symbols, df_name="sales")
    ui.show_ui()
    Double(frame_history=ui.frame_history).execute()
    assert "<th>total</th>" in ui.preview.value
    assert history_values(ui) == ["<b>Double</b> a", "Edit last step"]
    assert (ui.undo_button.disabled, ui.redo_button.disabled) == (False, True)
    code = "# Step: Double a\nsales = sales.assign(total=sales['a'] * 2)\n\nsales"
    export = {"type": "flm_live_code_export", "code_export": code, "initial_user_code": ""}
    assert sent[-1] == export  # through the shell's grid, to the notebook cell

    click(ui.undo_button)
    assert "<th>total</th>" not in ui.preview.value
    assert (history_values(ui), ui.undo_button.disabled, ui.redo_button.disabled) == ([NOTHING_YET], True, False)
    assert sent[-1] == {**export, "code_export": ""}
    assert symbols["sales"] is sales

    click(ui.redo_button)
    assert "<th>total</th>" in ui.preview.value and sent[-1] == export
    click(ui.redo_button)  # nothing left to redo: no move, no message
    assert sent[-1] == export and len(ui.frame_history.transformations) == 1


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
    assert sent == [{"type": "flm_live_code_export", "code_export": text, "initial_user_code": cell}
                    for text in (code, "")]


def test_a_failing_undo_is_shown_and_logged(sales, caplog):
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    Double(frame_history=ui.frame_history).execute()

    def broken():
        raise RuntimeError("tab section gone")

    ui.parent_tabs.df_did_change = broken
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        click(ui.undo_button)
    (notice,) = ui.side_window_outlet.children
    assert notice.value == "frameloom could not undo: RuntimeError. The details are in the error log."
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
    assert row.children[0].description == "Show frameloom UI" and ui.preview.value.startswith("<p>25 rows")
