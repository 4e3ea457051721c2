"""The chart builder in a real browser, used as an analyst uses it: "Create chart" on the
sales sample, a line of two columns picked with the mouse through the property search, the
figure and its code; a step run in the Data tab, and the chart's note that the frame changed."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

SALES = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "sales = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\n"
    "sales"
)


def choose(field, option):
    """Open a single choice with the mouse and click one of its options."""
    field.click()
    field.page.get_by_role("option", name=option, exact=True).click()
    expect(field).to_have_value(option)


def add_property(chart, label):
    """Pick a property in the property search with the mouse: the search stays empty."""
    search = chart.get_by_placeholder("Search properties")
    search.click()
    chart.get_by_role("option").get_by_text(label, exact=True).click()
    expect(search).to_have_value("")


def clear_while_the_kernel_runs(book):
    # As a person would: a plotly figure view that outlives its kernel logs that it can no
    # longer sync its size.
    book.clear_outputs()
    expect(book.output(0).locator(".js-plotly-plot")).to_have_count(0)


def draw_a_line_of_sales_over_time(book):
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    shell.get_by_role("button", name="Create chart").click()
    expect(shell.locator(".frameloom-tab-bar .frameloom-tab-title")).to_have_text(["Data", "History", "Chart"])
    chart = shell.locator(".frameloom-chart-builder")
    expect(chart.get_by_text("Add xAxis or yAxis in the property search to draw the scatter figure.")).to_be_visible()
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")

    # The fields: the figure type, the property search, then each property's own.
    fields = chart.get_by_role("combobox")
    add_property(chart, "xAxis")
    expect(fields.nth(2)).to_have_attribute("placeholder", "Choose column")
    choose(fields.nth(2), "Date")
    add_property(chart, "yAxis")
    expect(fields.nth(3)).to_have_attribute("placeholder", "Choose columns")
    fields.nth(3).click()
    chart.get_by_role("option", name="Sales", exact=True).click()
    chart.get_by_text("Figure type").click()  # leaving the field closes its list
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    return shell, chart


def test_a_line_chart_of_two_columns_then_a_step_outdates_it(notebook, screenshot):
    book = notebook([SALES])
    shell, chart = draw_a_line_of_sales_over_time(book)
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("Date")
    expect(chart.locator(".js-plotly-plot .ytitle")).to_have_text("Sales")

    chart.get_by_role("button", name="Show code").click()
    code = chart.locator(".frameloom-output-wrap-text")
    expect(code).to_contain_text("fig = px.line(")
    expect(code).to_contain_text("sales.sort_values(by=['Date'], ascending=[True])")
    expect(code).to_contain_text("x='Date'")
    expect(code).to_contain_text("y='Sales'")
    screenshot(chart, "chart-builder-line")

    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Data").click()
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("duplicates")
    shell.get_by_role("option", name="Drop duplicates").click()
    shell.locator(".frameloom-side-window").get_by_role("button", name="Execute").click()
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Chart").click()
    note = chart.get_by_text("The DataFrame did change which influences the figure and configurations.")
    expect(note).to_be_visible()
    screenshot(shell, "chart-builder-outdated")
    chart.get_by_role("button", name="Refresh UI").click()
    expect(note).to_have_count(0)
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    clear_while_the_kernel_runs(book)


def test_a_line_chart_in_notebook_7(notebook, screenshot):
    book = notebook([SALES], ui="notebook")
    _, chart = draw_a_line_of_sales_over_time(book)
    screenshot(chart, "chart-builder-line-notebook7")
    clear_while_the_kernel_runs(book)
