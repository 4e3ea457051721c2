"""The cell is the record even while no page listens: a step that ends while the notebook's page
is away (reloaded, its tab closed) reaches the cell as soon as a page shows the interface again,
in JupyterLab and in Notebook 7; so does one that ends after the page came back while it ran,
and that page logs nothing as it ends. The saved file holds the step and "Restart and run all"
gives the interface's frame. A cell that took the export keeps what its user changed since."""
import json
import time
import urllib.request
import uuid

import pytest
from playwright.sync_api import expect

from tests.e2e.conftest import DEBUGGER_ANSWERED, TIMEOUT_MS
from tests.e2e.test_browser_cell_names import (keep_the_interfaces_frame, restart_and_run_all,
                                               shown_by_the_cell_after_restart)
from tests.e2e.test_browser_display_hook import wait_for_source
from tests.e2e.test_browser_shell import open_interface
from tests.e2e.test_browser_table_steps import pick_step, type_code

pytestmark = pytest.mark.e2e

SETUP = ("import frameloom as flm\nflm.enable()\nimport pandas as pd\n"
         "big = pd.read_csv(flm.titanic_csv)[['Name', 'Age', 'Fare']]")
# The step, which runs until the test lets it end: once no page listens.
WAITING_STEP = ("import os, time\nwhile not os.path.exists({flag!r}):\n    time.sleep(0.05)\n"
                "big = big.assign(late=len(big))")
GRID_CODE = ("import ipywidgets\nfrom frameloom.wrangler import Wrangler\n"
             "(ui,) = [w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, Wrangler)]\n"
             "print(ui.grid.live_code_export['code_export'], end='')")


def kernel_state(book, kernel_id):
    """The kernel's execution state as its server knows it, which needs no page."""
    with urllib.request.urlopen(f"{book.server_url}/api/kernels/{kernel_id}", timeout=10) as answer:
        return json.load(answer)["execution_state"]


def leave(book, away):
    """The page stops showing the notebook while its kernel runs a step: it goes to another
    address, or the notebook's tab closes, or it is reloaded and is back at once, connected to
    the kernel that still runs the step; what brings it back once the step has ended."""
    book._panel_call(DEBUGGER_ANSWERED)
    book.logs.page_went_away = True
    if away == "tab-closed":
        book._panel_call("(panel) => { panel.dispose(); delete window.flmPanels[panel.id]; }")
        return book._open
    url = book.page.url.split("/tree/")[0]  # JupyterLab's own address, or Notebook 7's notebook

    def come_back(until_idle=True):
        book.page.goto(url)
        book.page.wait_for_function("window.jupyterapp && window.jupyterapp.started", timeout=TIMEOUT_MS)
        book._open(until_idle)

    if away == "reloaded-during-the-step":
        come_back(until_idle=False)
        return lambda: None
    book.page.goto("about:blank")
    return come_back


def saved_source(book, index):
    book._panel_call("(panel) => panel.context.save()")
    cells = json.loads((book.root / book.path).read_text(encoding="utf-8"))["cells"]
    source = cells[index]["source"]
    return source if isinstance(source, str) else "".join(source)


@pytest.mark.parametrize(("ui", "away"), [("lab", "reload"), ("lab", "tab-closed"), ("notebook", "reload"),
                                          ("lab", "reloaded-during-the-step"), ("notebook", "reloaded-during-the-step")])
def test_a_step_that_runs_while_the_page_goes_away_reaches_the_cell(notebook, lab_url, tmp_path, screenshot, ui, away):
    _, root = lab_url
    flag = f"go-{uuid.uuid4().hex[:8]}"
    book = notebook([SETUP, "big"], ui=ui)
    shell = open_interface(book, 1, "1,309 rows × 3 columns")
    # The interface is in the file: a page that opens it shows the interface again.
    book._panel_call("(panel) => panel.context.save()")
    side = pick_step(shell, "custom", "Custom code")
    type_code(WAITING_STEP.format(flag=flag))(side)
    side.get_by_role("button", name="Execute").click()
    expect(side.get_by_role("button", name="Running ...")).to_be_disabled()
    kernel_id = book._panel_call("(panel) => panel.sessionContext.session.kernel.id")
    come_back = leave(book, away)
    try:
        assert kernel_state(book, kernel_id) == "busy"  # the step still runs
        (root / flag).touch()
        deadline = time.monotonic() + 60
        while kernel_state(book, kernel_id) != "idle":
            assert time.monotonic() < deadline, "the step did not end"
            time.sleep(0.1)
        come_back()
        shell = book.output(1).first.locator(".frameloom-shell")
        expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,309 rows × 4 columns")
        cell = f"big\n{book.kernel(GRID_CODE)}"
        assert "big = big.assign(late=len(big))" in cell
        wait_for_source(book, 1, cell)
        screenshot(book.node, f"cell-record-{away}-{ui}")
        assert saved_source(book, 1) == cell
        keep_the_interfaces_frame(book, 1, tmp_path)
        restart_and_run_all(book, 2)
        shown_by_the_cell_after_restart(book, 1, tmp_path)
        assert book.kernel("print(list(big.columns))").strip() == "['Name', 'Age', 'Fare', 'late']"
    finally:
        (root / flag).unlink(missing_ok=True)


def test_a_cell_changed_after_its_export_keeps_the_change_when_the_page_is_drawn_anew(notebook):
    book = notebook([SETUP, "big"])
    shell = open_interface(book, 1, "1,309 rows × 3 columns")
    pick_step(shell, "missing", "Drop missing values").get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,045 rows × 3 columns")
    exported = f"big\n{book.kernel(GRID_CODE)}"
    assert exported.endswith("big = big.dropna()\n\nbig")
    wait_for_source(book, 1, exported)
    # The user adds a line below the export, which the page saves before it is drawn anew.
    book.cell(1).locator(".jp-InputArea-editor").click()
    book.page.keyboard.press("Control+End")
    book.page.keyboard.type("\nbig.shape")
    book.page.keyboard.press("Escape")
    wait_for_source(book, 1, f"{exported}\nbig.shape")
    book.reload()
    shell = book.output(1).first.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,045 rows × 3 columns")
    book.answer_pending()
    assert book.source(1) == f"{exported}\nbig.shape"
