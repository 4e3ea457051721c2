"""What the chart browser tests share: the sales sample in a notebook, and picking choices and
properties with the mouse as a person does, clicking again where a list did not open."""
from playwright.sync_api import expect

SALES = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "sales = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\n"
    "sales"
)


def open_list(field, option):
    """Click into a choice until its list shows `option`, as a person clicks again when a
    list did not open; the option."""
    found = field.page.get_by_role("option", name=option, exact=True)
    for _ in range(3):
        field.click()
        try:
            expect(found).to_be_visible(timeout=5_000)
            break
        except AssertionError:
            field.page.keyboard.press("Escape")
    return found


def choose(field, option):
    """Open a single choice with the mouse and click one of its options."""
    open_list(field, option).click()
    expect(field).to_have_value(option)


def add_property(chart, label):
    """Pick a property in the property search with the mouse; its block."""
    search = chart.get_by_placeholder("Search properties")
    # Clicked again where the list did not open, as a person does.
    option = chart.get_by_role("option").get_by_text(label, exact=True)
    for _ in range(3):
        search.click()
        try:
            expect(option).to_be_visible(timeout=5_000)
            break
        except AssertionError:
            search.page.keyboard.press("Escape")
    option.click()
    expect(search).to_have_value("")
    # The innermost row that holds the property's name label: the block's own row.
    block = chart.locator(".widget-hbox", has=chart.page.get_by_text(label, exact=True)).last
    # A property just added takes the focus when it is shown; a click before that would have
    # its list closed by the focus moving.
    expect(block.locator("input:focus")).to_have_count(1)
    return block
