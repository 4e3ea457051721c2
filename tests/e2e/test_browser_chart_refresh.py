"""A chart whose x column a later step drops, in a real browser: after "Refresh UI" the x
property shows its "!" mark and no column, and the figure is drawn from the columns the user
chose that are left, never from another column that the emptied choice fell to."""
import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import add_property, choose, open_a_chart

pytestmark = pytest.mark.e2e

FRAME = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "df = pd.DataFrame({\n"
    "    'Pclass': [3, 1, 2, 3],\n"
    "    'Fare': [7.25, 71.3, 13.0, 8.05],\n"
    "    'Age': [22.0, 38.0, 26.0, 35.0],\n"
    "})\n"
    "df"
)


def drawn_xy(chart):
    """The x and y values of the figure's one trace, as plotly holds them in the page."""
    chart.page.wait_for_function(
        "(root) => (root.querySelector('.js-plotly-plot')?.data || []).length === 1", arg=chart.element_handle())
    return chart.locator(".js-plotly-plot").evaluate(
        "(el) => [Array.from(el.data[0].x || []), Array.from(el.data[0].y || [])]")


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_refresh_ui_leaves_a_dropped_x_column_unchosen_and_marked(notebook, screenshot, ui):
    book = notebook([FRAME], ui=ui)
    shell, chart = open_a_chart(book)

    fields = chart.get_by_role("combobox")
    x_block = add_property(chart, "xAxis")
    choose(fields.nth(2), "Fare")
    add_property(chart, "yAxis")
    fields.nth(3).click()
    chart.get_by_role("option", name="Age", exact=True).click()
    chart.get_by_text("Figure type").click()  # leaving the field closes its list
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("Fare")
    assert drawn_xy(chart) == [[7.25, 71.3, 13.0, 8.05], [22.0, 38.0, 26.0, 35.0]]

    # A step that drops the x column, typed as own code in the Data tab.
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Data").click()
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("custom")
    shell.get_by_role("option", name="Custom code").click()
    side = shell.locator(".frameloom-side-window")
    code = side.locator("textarea")
    code.fill("df = df.drop(columns=['Fare'])")
    code.blur()  # the value reaches the kernel as a person moves on
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("4 rows × 2 columns")

    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Chart").click()
    chart.get_by_role("button", name="Refresh UI").click()
    expect(chart.get_by_role("button", name="Refresh UI")).to_have_count(0)
    x_field = x_block.get_by_role("combobox")
    expect(x_field).to_have_value("")
    expect(x_field).to_have_attribute("placeholder", "Choose column")
    expect(x_block.locator(".frameloom-notification-warning")).to_have_text("!")
    # Drawn from y alone: plotly puts the rows' positions on x, not the Pclass column.
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("index")
    assert drawn_xy(chart) == [[0, 1, 2, 3], [22.0, 38.0, 26.0, 35.0]]
    chart.get_by_role("button", name="Show code").click()
    expect(chart.locator(".frameloom-output-wrap-text")).to_contain_text("fig = px.scatter(df, y='Age')")
    screenshot(chart, f"chart-refresh-dropped-x-{ui}")

    # Choosing a column again ends the mark.
    choose(x_field, "Pclass")
    expect(x_block.locator(".frameloom-notification-warning")).to_have_count(0)
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("Pclass")  # drawn anew after the mark went
    assert drawn_xy(chart) == [[3, 1, 2, 3], [22.0, 38.0, 26.0, 35.0]]
    book.clear_outputs()
    expect(book.output(0).locator(".js-plotly-plot")).to_have_count(0)
