"""Loading and export in a real browser: the sales sample's CSV file picked in the file
chooser of "Load CSV" with the mouse, the new frame in the grid and its read code in the cell,
a step on it, and the code of the steps exported with "Export"."""
import pathlib
import re
import shutil

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_shell import FIND_UI, header_labels, open_interface

pytestmark = pytest.mark.e2e

SALES = pathlib.Path(__file__).resolve().parents[2] / "python" / "frameloom" / "datasets" / "sales.csv"
SETUP = "import frameloom as flm\nflm.enable()"
FRAME = "import pandas as pd\ndf = pd.DataFrame({'a': [1, 2, 3]})\ndf"


@pytest.fixture
def sales_file(lab_url):
    """The sales sample in the notebooks' folder: the kernel's working directory, where the
    chooser opens."""
    _, root = lab_url
    shutil.copy(SALES, root / "sales.csv")
    (root / "notes.txt").write_text("not offered: no csv ending")


@pytest.mark.parametrize("ui", ["lab"])
def test_load_the_sales_csv_see_it_in_the_grid_and_export_its_code(notebook, screenshot, sales_file, ui):
    book = notebook([SETUP, FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 1 column")

    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name=re.compile("^Load CSV")).click()
    modal = shell.locator(".frameloom-modal")
    expect(modal.locator(".frameloom-panel-title")).to_have_text("Load CSV")
    expect(modal.get_by_text("Please click on a file to select it.")).to_be_visible()
    entries = modal.get_by_role("listbox")
    expect(entries.get_by_role("option", name="notes.txt")).to_have_count(0)
    # A folder shows our own icon before its name, not the pictograph a font may lack.
    expect(entries.get_by_role("option", name="..", exact=True)).to_have_class(re.compile(r"\bframeloom-folder-entry\b"))
    assert "\U0001F4C1" not in entries.inner_text()
    entries.get_by_role("option", name="sales.csv", exact=True).click()

    name = modal.get_by_role("textbox", name="Dataframe name")
    expect(name).to_have_value("df_1")  # "df" is the user's: the name proposed holds nothing
    name.fill("sales")
    name.blur()  # the value reaches the kernel as a person moves on
    expect(modal.get_by_role("textbox", name="CSV value separator")).to_have_value(",")
    screenshot(shell, f"file-loading-chooser-{ui}")
    modal.get_by_role("button", name="Open CSV file").click()

    expect(modal).to_be_hidden()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("360 rows × 5 columns")
    expect(header_labels(shell)).to_have_text(["Date", "Product", "Category", "Units", "Sales"])
    read_code = "import pandas as pd\nsales = pd.read_csv(r'" + str(book.kernel("import os; print(os.getcwd())").strip())
    book.wait_for_kernel("print(sales.shape)", "(360, 5)")
    source = book.source(1)
    assert source.startswith(f"{FRAME}\n{read_code}/sales.csv', sep=',', decimal='.')")

    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    shell.get_by_role("option", name=re.compile("^Clean column names")).click()
    side = shell.locator(".frameloom-side-window")
    side.get_by_role("button", name="Execute").click()
    expect(header_labels(shell)).to_have_text(["date", "product", "category", "units", "sales"])

    shell.get_by_role("button", name="Export").click()
    expect(side.locator(".frameloom-panel-title")).to_have_text("Export options")
    side.get_by_role("button", name="Export code").click()
    expect(side.locator(".frameloom-panel-title")).to_have_text("Export code")
    code = side.locator(".frameloom-code-export textarea")
    expect(code).to_have_value(re.compile(r"sales\.columns = "))
    expect(side.get_by_role("button", name="Copy code")).to_be_visible()
    screenshot(shell, f"file-loading-export-code-{ui}")
    exported = book.kernel(f"{FIND_UI}print(ui.frame_history.get_transformations_code(), end='')")
    assert code.input_value() == exported
