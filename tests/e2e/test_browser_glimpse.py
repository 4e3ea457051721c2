"""The glimpse in a real browser: `flm.glimpse(df)` in a notebook cell, a click on a column's
row, and that column's summary in a new tab."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

GLIMPSE = "import frameloom as flm\nimport pandas as pd\ndf = pd.read_csv(flm.titanic_csv)\nflm.glimpse(df)"


def test_a_click_on_a_glimpse_row_opens_the_columns_summary_in_a_new_tab(notebook, screenshot):
    book = notebook([GLIMPSE])
    book.run_all()
    out = book.output(0).first
    tabs = out.locator(".frameloom-tab-bar .frameloom-tab-title")
    expect(tabs).to_have_text(["Glimpse"])
    expect(out.get_by_text("1,309 rows and 14 columns")).to_be_visible()
    rows = out.locator(".frameloom-glimpse-row")
    expect(rows).to_have_count(14)
    age = rows.filter(has=book.page.locator(".frameloom-glimpse-name").get_by_text("Age", exact=True))
    expect(age).to_contain_text("float64")
    screenshot(out, "glimpse-titanic")

    age.click()
    expect(tabs).to_have_text(["Glimpse", "Age"])
    summary = out.locator(".frameloom-tab-holder").nth(1)
    expect(summary.get_by_role("heading", name='"Age"')).to_be_visible()
    expect(summary.get_by_role("tab", name="Overview", exact=True)).to_be_visible()
    expect(summary.get_by_text("StdDev")).to_be_visible()
    # Every tab of the summary shows its whole title.
    titles = summary.locator(".lm-TabBar-tabLabel")
    expect(titles.first).to_be_visible()
    cut = titles.evaluate_all("labels => labels.filter(l => l.scrollWidth > l.clientWidth).map(l => l.textContent)")
    assert cut == []
    expect(rows.first).to_be_hidden()  # the new tab is the selected one
    screenshot(out, "glimpse-titanic-age-summary")

    out.locator(".frameloom-tab", has_text="Glimpse").click()
    expect(rows.first).to_be_visible()
    # Cleared while the kernel runs, as a person would: the summary's histogram, a plotly
    # figure view, would otherwise outlive its kernel and log that it cannot sync its size.
    book.clear_outputs()
    expect(rows).to_have_count(0)
