"""The group-by step in a real browser: an analyst picks it in the step catalogue, groups the
sales sample by product with the sum and the mean of the sales, and sees the new table in
the grid."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

FRAME = "import frameloom as flm\nimport pandas as pd\nflm.enable()\ndf = pd.read_csv(flm.sales_csv)\ndf"


def choose(side, field, *labels):
    """Open the choice field and click each option, as a person does."""
    field.click()
    for label in labels:
        side.get_by_role("option").get_by_text(label, exact=True).click()


def test_group_the_sales_by_product_as_a_new_table(notebook, screenshot):
    book = notebook([FRAME])
    book.run_all()
    out = book.output(0).first  # the cell's, not an Output widget's inside it
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_have_text("360 rows × 5 columns")

    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("group")
    shell.get_by_role("option").filter(has_text="Aggregate/Group by").click()
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text("Aggregate/Group by")

    columns = side.get_by_placeholder("Choose column(s)", exact=True)
    choose(side, columns.first, "Product")  # group by
    choose(side, side.get_by_placeholder("Value(s)", exact=True), "Sum", "Mean/Average")  # the calculation ...
    choose(side, columns.last, "Sales")  # ... of the column
    side.locator(".frameloom-panel-title").click()  # leaving the fields closes their lists
    expect(side.get_by_role("combobox").last).to_have_value("New Table")  # the result style, as it starts
    screenshot(shell, "grouping-side-window")
    side.get_by_role("button", name="Execute").click()

    expect(summary).to_have_text("6 rows × 3 columns")
    expect(shell.locator(".frameloom-grid-label")).to_have_text(["Product", "Sales_sum", "Sales_mean"])
    first_row = shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell")
    expect(first_row.first).to_have_text("Desk lamp")
    screenshot(shell, "grouping-new-table")
    book.wait_for_kernel(
        "import ipywidgets\nfrom frameloom.wrangler import Wrangler\n"
        "ui = next(w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, Wrangler))\n"
        "t = ui.frame_history.get_current_df()\n"
        "print(round(t.loc[t['Product'] == 'Espresso machine', 'Sales_mean'].item(), 2))", "36702.23")
