"""The demo notebook in JupyterLab: its DataFrame shows the toggle row, whose button swaps
the static table for frameloom's interface, and back."""
import json
import pathlib

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

DEMO = pathlib.Path(__file__).resolve().parents[2] / "demo" / "demo.ipynb"


def demo_cells():
    cells = json.loads(DEMO.read_text(encoding="utf-8"))["cells"]
    return ["".join(cell["source"]) for cell in cells if cell["cell_type"] == "code"]


def test_demo_frame_opens_into_the_interface_and_back(notebook, screenshot):
    cells = demo_cells()
    book = notebook(cells)
    book.run_all()
    out = book.output(len(cells) - 1).first  # the cell's, not the Output widget's inside it
    tables = out.locator("table.dataframe:visible")
    interface = out.locator(".frameloom-grid")

    # Static first; the button replaces the loading text once the interface is built.
    show_ui = out.get_by_role("button", name="Show frameloom UI")
    expect(show_ui).to_be_visible()
    expect(tables).to_have_count(1)
    expect(interface).to_be_hidden()
    screenshot(out, "display-hook-static")

    show_ui.click()
    expect(interface.get_by_text("200 rows × 4 columns")).to_be_visible()
    expect(tables).to_have_count(1)  # the interface's preview; the static table is hidden
    expect(out.get_by_role("tab", name="History")).to_be_visible()
    screenshot(out, "display-hook-interface")
    book.wait_for_kernel("import frameloom.config as c; print(c.SHOW_FRAMELOOM_UI)", "True")

    out.get_by_role("button", name="Show static HTML").click()
    expect(show_ui).to_be_visible()
    expect(interface).to_be_hidden()
    expect(tables).to_have_count(1)


def test_steps_undo_and_redo_write_the_cell_that_shows_the_interface(notebook):
    cells = demo_cells()
    book = notebook(cells)
    book.run_all()
    last = len(cells) - 1
    out = book.output(last).first
    out.get_by_role("button", name="Show frameloom UI").click()
    expect(out.locator(".frameloom-grid").get_by_text("200 rows × 4 columns")).to_be_visible()
    count = book.execution_count(last)

    # A step run as the interface runs them, through the frame history of the shown interface.
    book.kernel(
        "import ipywidgets\n"
        "from frameloom.helper import DF_NEW, DF_OLD, Transformation\n"
        "from frameloom.wrangler import Wrangler\n"
        "ui = next(w for w in list(ipywidgets.Widget.widgets.values()) if isinstance(w, Wrangler))\n"
        "ui.frame_history.set_initial_user_code('df')\n"
        "class Sort(Transformation):\n"
        "    def get_code(self):\n"
        "        return f\"{DF_NEW} = {DF_OLD}.sort_values('sales')\"\n"
        "    def get_description(self):\n"
        "        return 'Sort by <b>sales</b>'\n"
        "Sort(frame_history=ui.frame_history).execute()")
    exported = "# Step: Sort by sales\ndf = df.sort_values('sales')\n\ndf"

    def cell_becomes(text):
        book.page.wait_for_function(
            "([id, i, text]) => window.flmPanels[id].content.widgets[i].model.sharedModel.getSource() === text",
            arg=[book.id, last, text])

    cell_becomes(exported)
    out.get_by_role("button", name="Undo").click()
    cell_becomes("df")  # no steps left: the user's own code
    out.get_by_role("button", name="Redo").click()
    cell_becomes(exported)
    assert book.execution_count(last) == count  # written, never run
