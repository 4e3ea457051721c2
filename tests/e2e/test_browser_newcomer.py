"""A newcomer's first minutes, in JupyterLab 4 and in Notebook 7 started with `jupyter
notebook`, with the mouse: the sample data shown, the interface opened from the toggle row
and closed again, two steps, Explore; text typed at full speed and Execute clicked at once
while the kernel is busy; cut cell texts whole on hover; the side window and the grid laid out
whole."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_row_filter import choose
from tests.e2e.test_browser_shell import FIND_UI
from tests.e2e.test_browser_side_window import open_step
from tests.e2e.test_browser_type_cast import cell_contains

pytestmark = pytest.mark.e2e

UI = ["lab", "notebook"]
SETUP = "import frameloom as flm\nflm.enable()"
TITANIC = "import pandas as pd\ndf = pd.read_csv(flm.titanic_csv)\ndf"


def open_titanic(notebook, ui):
    book = notebook([SETUP, TITANIC], ui=ui)
    book.run_all()
    out = book.output(1).first  # the cell's, not an Output widget's inside it
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,309 rows × 14 columns")
    return book, out, shell


def whole_in_view(locator):
    """Whether a person sees the whole element where it is now: nothing covers or cuts any of
    its four corners (the page and every box that scrolls around it included)."""
    return locator.evaluate("""(node) => {
        const box = node.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) return false;
        const corners = [[box.left + 2, box.top + 2], [box.right - 2, box.top + 2],
                         [box.left + 2, box.bottom - 2], [box.right - 2, box.bottom - 2]];
        return corners.every(([x, y]) => node.contains(document.elementFromPoint(x, y)));
    }""")


@pytest.mark.parametrize("ui", UI)
def test_first_minutes_with_the_sample_data(notebook, screenshot, ui):
    book, out, shell = open_titanic(notebook, ui)
    screenshot(out, f"newcomer-interface-{ui}")
    # The toggle row takes the static table back and the interface again.
    out.get_by_role("button", name="Show static HTML").click()
    expect(out.locator("table.dataframe:visible")).to_have_count(1)
    out.get_by_role("button", name="Show frameloom UI").click()
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_have_text("1,309 rows × 14 columns")

    # A step taller than the side window: its Execute shows whole as the window opens.
    side = open_step(shell, "formula", "New column from formula", "Create new column from formula")
    execute = side.get_by_role("button", name="Execute")
    side.locator(".frameloom-panel-content").evaluate("(node) => node.scrollIntoView()")  # as far as the page lets
    assert side.evaluate("(node) => node.scrollHeight > node.clientHeight"), "the step fits: nothing to show"
    assert whole_in_view(execute)
    screenshot(shell, f"newcomer-tall-step-{ui}")

    # First step: a filter. Its one-line notice lies above the grid, which keeps the width.
    side = open_step(shell, "filter", "Filter rows", "Filter rows")
    side.locator(".frameloom-autocomplete-input").click()
    book.page.keyboard.type("2")
    side.get_by_role("button", name="Execute").click()
    expect(summary).to_have_text("323 rows × 14 columns")
    notice = side.get_by_text("Filter: removed 986 rows (75%)")
    expect(notice).to_be_visible()
    grid, body = shell.locator(".frameloom-grid"), shell.locator(".frameloom-body")
    assert grid.bounding_box()["width"] > 0.9 * body.bounding_box()["width"]
    screenshot(shell, f"newcomer-after-filter-{ui}")

    # Second step, typed at full speed and run at once while the kernel is busy.
    side = open_step(shell, "rename one", "Rename one column", "Rename column")
    choose(side.get_by_role("combobox").first, side, "Home.Dest")
    side.locator("input[type=text]").last.click()
    book.start_in_kernel("import time\nprint('busy', flush=True)\ntime.sleep(0.2)\nsum(range(2 * 10**8))")
    book.page.keyboard.type("home dest")
    side.get_by_role("button", name="Execute").click()
    book.wait_for_kernel(f"{FIND_UI}print(list(ui.frame_history.get_current_df().columns)[-1])", "home dest")
    cell_contains(book, 1, "df = df.rename(columns={'Home.Dest': 'home dest'})")

    shell.get_by_role("button", name="Explore").click()
    expect(shell.locator(".frameloom-tab-bar .frameloom-tab-title")).to_have_text(["Data", "History", "Exploration"])
    expect(shell.get_by_role("tab", name="Predictor patterns", exact=True)).to_be_visible()
    screenshot(shell, f"newcomer-explore-{ui}")


@pytest.mark.parametrize("ui", UI)
def test_a_text_cut_by_its_cell_shows_whole_on_hover(notebook, ui):
    _, _, shell = open_titanic(notebook, ui)
    rows = shell.locator(".frameloom-grid-row")
    cut = rows.nth(4).locator(".frameloom-grid-cell").nth(2)  # a name wider than its column
    short = rows.nth(5).locator(".frameloom-grid-cell").nth(2)
    expect(cut).to_have_text("Allison, Mrs. Hudson J C (Bessie Waldo Daniels)")  # the kernel sent it whole
    expect(shell.locator(".frameloom-grid-pending")).to_have_count(0)
    # The columns take their widths once the grid has laid itself out: wait for the cut. The
    # cell is found anew at each look: the grid may paint its rows again meanwhile, and a node
    # held from before is then out of the page.
    for _ in range(300):
        if cut.evaluate("(node) => node.scrollWidth > node.clientWidth"):
            break
        cut.page.wait_for_timeout(200)
    else:
        pytest.fail("the long name never came to be cut by its column")
    # A row painted again under a still mouse gets no hover, so the mouse moves off and back,
    # as a person would.
    for _ in range(5):
        short.hover()
        cut.hover()
        if cut.get_attribute("title"):
            break
        cut.page.wait_for_timeout(200)
    expect(cut).to_have_attribute("title", "Allison, Mrs. Hudson J C (Bessie Waldo Daniels)")
    short.hover()
    expect(short).not_to_have_attribute("title", re.compile("."))  # a whole text needs no title


@pytest.mark.parametrize("ui", UI)
def test_a_click_at_once_after_typing_acts_on_the_whole_text_while_the_kernel_is_busy(notebook, ui):
    book = notebook([
        "from frameloom.widgets import Button, Text\n"
        "import ipywidgets\n"
        "name, seen = Text(placeholder='name'), []\n"
        "ipywidgets.HBox([name, Button(description='Run', on_click=lambda _: seen.append(name.value))])",
    ], ui=ui)
    book.run_all()
    out = book.output(0)
    out.get_by_placeholder("name").click()
    # The click's handler reads the text at once: it must see all that was typed, though the
    # widget library held the last letters back while the kernel was busy.
    book.start_in_kernel("import time\nprint('busy', flush=True)\ntime.sleep(0.2)\nsum(range(2 * 10**8))")
    book.page.keyboard.type("home dest")
    out.get_by_role("button", name="Run").click()
    book.wait_for_kernel("print(seen)", "['home dest']")
