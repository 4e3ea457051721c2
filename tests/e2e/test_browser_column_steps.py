"""The column steps in a real browser, used as an analyst uses them: picked in the step
catalogue with the mouse, set and run; the new-column step's formula typed with a column
name completed from the list. The grid shows each result and the cell holds the code."""
import re

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

SETUP = "import frameloom as flm\nflm.enable()"
FRAME = (
    "import pandas as pd\n"
    "df = pd.DataFrame({'price': [1.5, 2.0, 4.0], 'price_eur': [1.4, 1.8, 3.7], 'qty': [2, 3, 1]})\n"
    "df"
)
STEP_CODE = "# Step: Create new column total from formula 'price * qty'\ndf['total'] = df['price'] * df['qty']\n"


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_new_column_from_a_formula_typed_with_completion(notebook, screenshot, ui):
    book = notebook([SETUP, FRAME], ui=ui)
    book.run_all()
    out = book.output(1).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("3 rows × 3 columns")

    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("formula")
    options = shell.get_by_role("option")
    expect(options).to_have_count(1)
    options.first.click()

    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text("Create new column from formula")
    side.get_by_label("New column name").fill("total")
    formula = side.locator(".frameloom-autocomplete-input")
    formula.click()  # moving on from the name sends it to the kernel
    book.page.keyboard.type("pri")
    completions = side.locator(".frameloom-autocomplete-list li")
    expect(completions).to_have_text(["price", "price_eur"])
    screenshot(shell, f"column-steps-formula-completion-{ui}")
    completions.get_by_text("price", exact=True).click()
    expect(formula).to_have_value("price")
    book.page.keyboard.type(" * qty")
    formula.blur()
    side.get_by_role("button", name="Execute").click()

    expect(shell.locator(".frameloom-grid-summary")).to_have_text("3 rows × 4 columns")
    expect(shell.locator(".frameloom-grid-label").last).to_have_text("total")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").last).to_have_text("3")
    book.page.wait_for_function(
        "([id, text]) => window.flmPanels[id].content.widgets[1].model.sharedModel.getSource().includes(text)",
        arg=[book.id, STEP_CODE])
    screenshot(shell, f"column-steps-formula-run-{ui}")


WORK_FRAME = (
    "import pandas as pd\n"
    "df = pd.DataFrame({'City Name': ['Berlin', 'Oslo', None, 'Oslo'], 'price': [1.5, None, 4.0, 1.5],\n"
    "                   'qty': [2, 3, 1, 5], 'when': pd.date_range('2024-01-01', periods=4)})\n"
    "df"
)


def test_every_column_step_picked_set_and_run_with_the_mouse(notebook, screenshot):
    book = notebook([SETUP, WORK_FRAME])
    book.run_all()
    out = book.output(1).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    labels = shell.locator(".frameloom-grid-label")
    expect(labels).to_have_text(["City Name", "price", "qty", "when"])
    side = shell.locator(".frameloom-side-window")
    page = book.page

    def open_step(label, title):
        search = shell.get_by_role("combobox", name="Search steps")
        search.click()
        search.fill("")
        shell.get_by_role("option", name=re.compile("^" + re.escape(label))).click()
        expect(side.locator(".frameloom-panel-title")).to_have_text(title)

    def choose(field, option):
        field.click()
        side.get_by_role("option", name=option, exact=True).click()
        side.locator(".frameloom-panel-title").click()  # moving on closes a list that stays open
        expect(side.get_by_role("option")).to_have_count(0)

    def execute():
        side.get_by_role("button", name="Execute").click()
        expect(side).to_be_hidden()  # the step ran and gave way to the grid

    open_step("Fill missing values", "Replace missing values")
    choose(side.get_by_role("combobox").nth(1), "Mode (most frequent value) of column")
    execute()
    expect(shell.locator(".frameloom-grid-row[data-row='2'] .frameloom-grid-cell").first).to_have_text("Oslo")

    open_step("Date and time parts", "Datetime attributes")
    choose(side.get_by_placeholder("Choose attribute(s)"), "Year, e.g. 2012")
    execute()
    expect(labels.last).to_have_text("when_year")

    open_step("Label encoding", "LabelEncoder")
    choose(side.get_by_placeholder("Choose column(s)"), "City Name")
    execute()
    expect(labels.last).to_have_text("City Name_label")

    open_step("One-hot encoding", "One Hot Encode column(s)")
    choose(side.get_by_placeholder("Choose column(s)"), "City Name")
    execute()
    expect(labels).to_have_text(["price", "qty", "when", "when_year", "City Name_label",
                                 "City Name_Berlin", "City Name_Oslo"])

    open_step("Rename columns", "Rename column(s)")
    choose(side.get_by_role("combobox").first, "qty")
    side.get_by_role("textbox").first.fill("units")
    side.get_by_role("button", name="add column").click()
    choose(side.get_by_role("combobox").nth(1), "price")
    side.get_by_role("textbox").nth(1).fill("Unit Price")
    side.get_by_role("textbox").nth(1).blur()
    execute()
    expect(labels.first).to_have_text("Unit Price")

    open_step("Rename one column", "Rename column")
    choose(side.get_by_role("combobox"), "units")
    side.get_by_role("textbox").fill("items")
    side.get_by_role("textbox").blur()
    execute()
    expect(labels.nth(1)).to_have_text("items")

    open_step("Copy a column", "Copy Column")
    choose(side.get_by_role("combobox"), "Unit Price")
    side.get_by_placeholder("Column name").fill("Price Copy")
    side.get_by_placeholder("Column name").blur()
    execute()
    expect(labels.last).to_have_text("Price Copy")

    open_step("Clean column names", "Clean column names")
    execute()
    expect(labels).to_have_text(["unit_price", "items", "when", "when_year", "city_name_label",
                                 "city_name_berlin", "city_name_oslo", "price_copy"])
    screenshot(shell, "column-steps-all-run")
    page.wait_for_function(
        "([id, text]) => window.flmPanels[id].content.widgets[1].model.sharedModel.getSource().includes(text)",
        arg=[book.id, "df.columns = unique_column_names"])
