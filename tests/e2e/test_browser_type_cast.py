"""Changing data types in a real browser, as an analyst does: pick the step in the catalogue,
choose the column and the target type with the mouse, run it, see the grid's dtypes change
and the code in the notebook cell."""
import re

import pytest
from playwright.sync_api import TimeoutError as PlaywrightTimeoutError
from playwright.sync_api import expect

from .test_browser_shell import FIND_UI, header_labels, open_interface

pytestmark = pytest.mark.e2e

FRAME = (
    "import pandas as pd\n"
    "df = pd.DataFrame({\n"
    "    'city': ['Berlin', 'Lisbon', 'Oslo', 'Rome'],\n"
    "    'price': ['12', '7', 'n/a', '30'],\n"
    "    'units': [1, 2, 3, 4],\n"
    "    'weight': [0.5, 1.25, 2.0, 3.5],\n"
    "})\n"
    "df"
)


def cell_contains(book, index, text):
    book.page.wait_for_function(
        "([id, i, text]) => window.flmPanels[id].content.widgets[i].model.sharedModel.getSource().includes(text)",
        arg=[book.id, index, text])


def choose_step(shell, search_text, label):
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially(search_text)
    shell.get_by_role("option", name=re.compile(f"^{re.escape(label)}")).click()
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text(label)
    return side


def choose(field, side, label):
    """Open the choice and click `label`; a list redrawn under the pointer (the kernel rebuilt
    the input) is opened again, as a person would."""
    for _ in range(3):
        field.click()
        try:
            side.get_by_role("option", name=label, exact=True).click(timeout=5_000)
            expect(field).to_have_value(label, timeout=5_000)
            return
        except (AssertionError, PlaywrightTimeoutError):
            continue
    expect(field).to_have_value(label)


def test_change_the_data_type_of_a_column_picked_with_the_mouse(notebook, screenshot):
    book = notebook(["import frameloom as flm\nflm.enable()", FRAME])
    shell = open_interface(book, 1, "4 rows × 4 columns")
    dtypes = shell.locator(".frameloom-grid-dtype")
    expect(dtypes).to_have_text(["object", "object", "int64", "float64"])

    side = choose_step(shell, "data type", "Change data type")
    column, target = side.get_by_role("combobox").nth(0), side.get_by_role("combobox").nth(1)
    expect(column).to_have_value("city")
    # City names to numbers would leave nothing of the column: the step says so and changes nothing.
    choose(target, side, "Integer")
    side.get_by_role("button", name="Execute").click()
    expect(side.locator(".frameloom-notification-error")).to_contain_text(
        "None of the 4 values of the column city could be converted to Integer")
    screenshot(shell, "change-data-type-refused")
    expect(dtypes).to_have_text(["object", "object", "int64", "float64"])
    choose(column, side, "price")
    # The pick rebuilds the type selector below: a person waits for it to settle.
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.dtype_selector.column)", "price")
    choose(target, side, "Integer")
    screenshot(shell, "change-data-type")
    side.get_by_role("button", name="Execute").click()
    expect(dtypes).to_have_text(["object", "Int64", "int64", "float64"])
    expect(shell.locator(".frameloom-grid-row[data-row='2'] .frameloom-grid-cell").nth(1)).to_have_text("<NA>")
    # "n/a" is no number: the side window, where the step was, says that it is missing now.
    expect(side.locator(".frameloom-notification-warning")).to_have_text(
        "1 of 4 values of 'price' could not be converted and are now missing")
    screenshot(shell, "change-data-type-lost-values")
    cell_contains(book, 1, "df['price'] = pd.to_numeric(df['price'], errors='coerce').astype('Int64')")


def test_bulk_change_converts_picked_columns_into_suffixed_ones(notebook, screenshot):
    book = notebook(["import frameloom as flm\nflm.enable()", FRAME])
    shell = open_interface(book, 1, "4 rows × 4 columns")

    side = choose_step(shell, "bulk", "Bulk change data types")
    columns, target = side.get_by_role("combobox").nth(0), side.get_by_role("combobox").nth(1)
    columns.click()
    side.get_by_role("option", name="units", exact=True).click()
    side.get_by_role("option", name="weight", exact=True).click()
    expect(side.locator(".frameloom-select-chip")).to_have_text(["units×", "weight×"])
    # Each pick rebuilds the type selector below, as above.
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.dtype_selector.columns)", "['units', 'weight']")
    choose(target, side, "Float")
    suffix = side.get_by_placeholder("Suffix of new column name(s)")
    suffix.fill("_f")
    suffix.blur()  # the value reaches the kernel as a person moves on
    screenshot(shell, "bulk-change-data-types")
    side.get_by_role("button", name="Execute").click()
    expect(header_labels(shell)).to_have_text(["city", "price", "units", "weight", "units_f", "weight_f"])
    expect(shell.locator(".frameloom-grid-dtype").nth(4)).to_have_text("float64")
    cell_contains(book, 1, "for column_name in ['units', 'weight']:\n"
                           "    df[column_name + '_f'] = df[column_name].astype('float64')")
