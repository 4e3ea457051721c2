"""The row filter in a real browser, used as an analyst uses it: picked in the step catalogue,
a text condition and a numeric condition set with the mouse and the keyboard, run; the grid
shows fewer rows, the side window says how many were removed and the cell holds the code."""
import pytest
from playwright.sync_api import TimeoutError as PlaywrightTimeoutError
from playwright.sync_api import expect

from .test_browser_shell import FIND_UI, open_interface
from .test_browser_type_cast import cell_contains, choose_step

pytestmark = pytest.mark.e2e

SETUP = "import frameloom as flm\nflm.enable()"
FRAME = (
    "import pandas as pd\n"
    "df = pd.DataFrame({'city': ['Berlin', 'Bonn', 'Oslo', 'Bremen', 'Rome', 'Basel'],\n"
    "                   'sales': [120.0, 80.5, 300.0, 150.0, 90.0, 210.0]})\n"
    "df"
)
CODE = "df = df.loc[(df['city'].str.startswith('B', na=False)) & (df['sales'] > 100)]"


def choose(field, side, label):
    """Open the choice and click `label`; a list redrawn under the pointer (the kernel rebuilt
    the row) is opened again, as a person would."""
    for _ in range(3):
        field.click()
        try:
            side.get_by_role("option", name=label, exact=True).click(timeout=5_000)
            expect(field).to_have_value(label, timeout=5_000)
            break
        except (AssertionError, PlaywrightTimeoutError):
            continue
    side.locator(".frameloom-panel-title").click()  # moving on closes a list that stays open
    expect(field).to_have_value(label)


def test_filter_by_a_text_and_a_numeric_condition(notebook, screenshot):
    book = notebook([SETUP, FRAME])
    shell = open_interface(book, 1, "6 rows × 2 columns")
    side = choose_step(shell, "filter", "Filter rows")
    fields = side.get_by_role("combobox")
    expect(fields.nth(0)).to_have_value("Select rows")
    expect(fields.nth(1)).to_have_value("city")

    # First row: city starts with B.
    choose(fields.nth(2), side, "starts with")
    text = side.get_by_placeholder("value", exact=True)
    text.click()
    book.page.keyboard.type("B")
    text.blur()

    # Second row, joined by "and": sales > 100.
    side.get_by_role("button", name="add condition").click()
    connector = fields.nth(3)
    expect(connector).to_have_value("and")
    choose(fields.nth(4), side, "sales")
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.condition_section.get_selectors()[1].column)", "sales")
    choose(fields.nth(5), side, ">")
    formula = side.locator(".frameloom-autocomplete-input")
    formula.click()
    book.page.keyboard.type("100")
    formula.blur()
    # Another comparison keeps what is typed.
    choose(fields.nth(5), side, ">=")
    expect(formula).to_have_value("100")
    choose(fields.nth(5), side, ">")
    expect(formula).to_have_value("100")
    screenshot(shell, "row-filter-conditions")

    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("3 rows × 2 columns")
    for row, city in enumerate(["Berlin", "Bremen", "Basel"]):
        expect(shell.locator(f".frameloom-grid-row[data-row='{row}'] .frameloom-grid-cell").first).to_have_text(city)
    expect(side).to_contain_text("Filter: removed 3 rows (50%)")
    screenshot(shell, "row-filter-insight")
    cell_contains(book, 1, CODE)


def test_set_values_where_a_condition_holds_and_otherwise(notebook, screenshot):
    book = notebook([SETUP, FRAME])
    shell = open_interface(book, 1, "6 rows × 2 columns")
    side = choose_step(shell, "conditions", "Set values by conditions")
    fields = side.get_by_role("combobox")
    expect(fields.nth(0)).to_have_value("city")
    choose(fields.nth(1), side, "starts with")
    text = side.get_by_placeholder("value", exact=True)
    text.click()
    book.page.keyboard.type("B")
    text.blur()

    target = fields.nth(2)  # the column dropdown, the condition's, then the target's
    expect(target).to_have_value("city")
    choose(target, side, "sales")
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.positive_value_selector.series.name)", "sales")
    side.get_by_placeholder("Value", exact=True).fill("0")
    side.get_by_text("add 'else' value").click()
    values = side.get_by_placeholder("Value", exact=True)
    expect(values).to_have_count(2)
    other = values.last
    other.fill("1")
    other.blur()
    screenshot(shell, "set-values-conditions")

    side.get_by_role("button", name="Execute").click()
    cells = [shell.locator(f".frameloom-grid-row[data-row='{row}'] .frameloom-grid-cell").last for row in range(6)]
    for cell, sales in zip(cells, ["0", "0", "1", "0", "1", "0"]):
        expect(cell).to_have_text(sales)
    cell_contains(book, 1, "tmp_condition = df['city'].str.startswith('B', na=False)\n"
                           "df.loc[tmp_condition, 'sales'] = 0\n"
                           "df.loc[~tmp_condition, 'sales'] = 1")
