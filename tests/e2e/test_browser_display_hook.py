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
