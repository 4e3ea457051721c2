"""What the chart browser tests share: the sales sample in a notebook, and picking choices and
properties with the mouse as a person does, with one click each."""
from playwright.sync_api import expect

SALES = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "sales = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\n"
    "sales"
)


def open_list(field, option):
    """Click into a choice once, as a person does: its list shows `option`; the option."""
    field.click()
    found = field.page.get_by_role("option", name=option, exact=True)
    expect(found).to_be_visible()
    return found


def choose(field, option):
    """Open a single choice with the mouse and click one of its options."""
    open_list(field, option).click()
    expect(field).to_have_value(option)


def add_property(chart, label):
    """Pick a property in the property search with the mouse; its block."""
    search = chart.get_by_placeholder("Search properties")
    search.click()
    option = chart.get_by_role("option").get_by_text(label, exact=True)
    expect(option).to_be_visible()
    option.click()
    expect(search).to_have_value("")
    # The innermost row that holds the property's name label: the block's own row. The search's
    # list, open for a moment after the pick, shows the same name, but not as a label.
    name = chart.page.locator(".widget-html").get_by_text(label, exact=True)
    block = chart.locator(".widget-hbox", has=name).last
    # A property just added takes the focus when it is shown; a click before that would have
    # its list closed by the focus moving.
    expect(block.locator("input:focus")).to_have_count(1)
    return block
