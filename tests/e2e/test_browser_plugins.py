"""Plugins in a real browser: the sample data loader, picked from the interface's loaders with
the mouse, loads the sales data into the grid and writes its code into the cell."""
import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_shell import header_labels, open_interface, wait_for_source

pytestmark = pytest.mark.e2e

FRAME = "import pandas as pd\ndf = pd.DataFrame({'a': [1, 2, 3], 'b': ['x', 'y', 'z']})\ndf"
LOAD_CODE = "import pandas as pd\nimport frameloom as flm\nsales = pd.read_csv(flm.sales_csv)\nsales"


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_load_the_sales_sample_and_see_it_in_the_grid(notebook, screenshot, ui):
    book = notebook(["import frameloom as flm\nflm.enable()", FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 2 columns")

    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name="Load dummy data").click()
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text("Load dummy data")
    dataset = side.get_by_role("combobox")
    expect(dataset).to_have_value("Titanic dataset")
    dataset.click()
    side.get_by_role("option", name="Sales dataset").click()
    expect(dataset).to_have_value("Sales dataset")
    name = side.get_by_placeholder("Name of the new frame")
    name.fill("sales")
    name.blur()  # the value reaches the kernel as a person moves on
    screenshot(shell, f"plugins-sample-loader-{ui}")
    side.get_by_role("button", name="Execute").click()

    expect(shell.locator(".frameloom-grid-summary")).to_have_text("360 rows × 5 columns")
    expect(header_labels(shell)).to_have_text(["Date", "Product", "Category", "Units", "Sales"])
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").nth(1)).to_have_text(
        "Espresso machine")
    expect(side).to_be_hidden()
    wait_for_source(book, 1, f"{FRAME}\n{LOAD_CODE}")
    book.wait_for_kernel("print(sales.shape)", "(360, 5)")
    screenshot(shell, f"plugins-sales-loaded-{ui}")


STEPS_FRAME = ("import pandas as pd\n"
               "df = pd.DataFrame({'city': ['Oslo', 'Lima', 'Oslo'], 'units': [1, 2, 3], 'gone': [None, None, None]})\n"
               "df")
STEPS_CODE = ("# Step: Drop columns with missing values\ndf = df.dropna(how='all', axis=1)\n\n"
              "# Step: Cumulative sum\ndf['units_cumsum'] = df.groupby(['city'], observed=True, sort=False)['units']"
              ".cumsum()\n\ndf")


def choose_step(shell, query, label):
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially(query)
    shell.get_by_role("option", name=label).click()


@pytest.mark.parametrize("ui", ["lab"])
def test_transformation_plugins_run_from_the_catalogue(notebook, screenshot, ui):
    book = notebook(["import frameloom as flm\nflm.enable()", STEPS_FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 3 columns")
    side = shell.locator(".frameloom-side-window")

    choose_step(shell, "missing", "Drop columns with missing values")
    expect(side.get_by_role("combobox")).to_have_value("only missing values")
    side.get_by_role("button", name="Execute").click()
    expect(header_labels(shell)).to_have_text(["city", "units"])

    choose_step(shell, "cumulative", "Cumulative sum")
    expect(side.locator(".frameloom-panel-title")).to_have_text("Calculate cumulative sum")
    column, groups = side.get_by_role("combobox").nth(0), side.get_by_role("combobox").nth(1)
    column.click()
    side.get_by_role("option", name="units").click()
    groups.click()
    side.get_by_role("option", name="city").click()
    side.locator(".frameloom-panel-title").click()  # done choosing: the list closes
    expect(side.get_by_role("option")).to_have_count(0)
    expect(side.get_by_placeholder("Column name")).to_have_value("units_cumsum")
    screenshot(shell, f"plugins-cumulative-sum-{ui}")
    side.get_by_role("button", name="Execute").click()
    expect(header_labels(shell)).to_have_text(["city", "units", "units_cumsum"])
    expect(shell.locator(".frameloom-grid-row[data-row='2'] .frameloom-grid-cell").last).to_have_text("4")
    wait_for_source(book, 1, f"{STEPS_FRAME}\n{STEPS_CODE}")
