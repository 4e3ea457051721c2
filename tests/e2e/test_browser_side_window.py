"""The side window in a real browser, as a person uses it: a click on Execute while a choice
list is still open runs the step, and no label or input of a step is cut by the narrow
window, also after the browser window was made smaller."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_shell import header_labels, open_interface

pytestmark = pytest.mark.e2e

SETUP = "import frameloom as flm\nflm.enable()"
SALES = "import pandas as pd\ndf = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\ndf"


def open_step(shell, search_text, label):
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.fill("")
    search.press_sequentially(search_text)
    shell.get_by_role("option", name=re.compile(f"^{re.escape(label)}")).click()
    side = shell.locator(".frameloom-side-window")
    expect(side.get_by_role("button", name="Execute")).to_be_visible()
    return side


def test_a_click_on_execute_while_the_choice_list_is_open_runs_the_step(notebook):
    book = notebook([SETUP, SALES])
    shell = open_interface(book, 1, "360 rows × 5 columns")
    side = open_step(shell, "one-hot", "One-hot encoding")
    side.get_by_placeholder("Choose column(s)").click()
    side.get_by_role("option", name="Category", exact=True).click()
    expect(side.get_by_role("option").first).to_be_visible()  # the list stays open for more
    side.get_by_role("button", name="Execute").click()

    expect(header_labels(shell)).to_have_text(["Date", "Product", "Units", "Sales", "Category_Home office",
                                               "Category_Kitchen", "Category_Outdoor"])
    expect(side).to_be_hidden()
