"""A chart whose columns a later step drops, in a real browser: exactly the properties whose
column is gone show the "!" mark, before and after "Refresh UI" and a change of figure type;
until the refresh every choice stays and one sentence names each gone column, and after it the
figure is drawn from the columns the user chose that are left, never from another column that
an emptied choice fell to."""
import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import (add_property, back_to_the_chart_once_the_step_ran, choose, choose_x_and_y,
                                     drawn_figure, open_a_chart)
from tests.e2e.test_browser_table_steps import pick_step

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


def expect_drawn_xy(chart, expected):
    """Waits until the figure's one trace holds the x and y values `expected`, as plotly holds them."""
    drawn_figure(chart, "(el) => el.data.length === 1 ? [Array.from(el.data[0].x || []), Array.from(el.data[0].y || [])] : null",
                 expected)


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
    expect_drawn_xy(chart, [[7.25, 71.3, 13.0, 8.05], [22.0, 38.0, 26.0, 35.0]])

    # A step that drops the x column, typed as own code in the Data tab.
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Data").click()
    side = pick_step(shell, "custom", "Custom code")
    code = side.locator("textarea")
    code.fill("df = df.drop(columns=['Fare'])")
    code.blur()  # the value reaches the kernel as a person moves on
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("4 rows × 2 columns")

    back_to_the_chart_once_the_step_ran(shell)
    chart.get_by_role("button", name="Refresh UI").click()
    expect(chart.get_by_role("button", name="Refresh UI")).to_have_count(0)
    x_field = x_block.get_by_role("combobox")
    expect(x_field).to_have_value("")
    expect(x_field).to_have_attribute("placeholder", "Choose column")
    expect(x_block.locator(".frameloom-notification-warning")).to_have_text("!")
    # Drawn from y alone: plotly puts the rows' positions on x, not the Pclass column.
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("index")
    expect_drawn_xy(chart, [[0, 1, 2, 3], [22.0, 38.0, 26.0, 35.0]])
    chart.get_by_role("button", name="Show code").click()
    expect(chart.locator(".frameloom-output-wrap-text")).to_contain_text("fig = px.scatter(df, y='Age')")
    screenshot(chart, f"chart-refresh-dropped-x-{ui}")

    # Choosing a column again ends the mark.
    choose(x_field, "Pclass")
    expect(x_block.locator(".frameloom-notification-warning")).to_have_count(0)
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("Pclass")  # drawn anew after the mark went
    expect_drawn_xy(chart, [[3, 1, 2, 3], [22.0, 38.0, 26.0, 35.0]])
    book.clear_outputs()
    expect(book.output(0).locator(".js-plotly-plot")).to_have_count(0)


TITANIC = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "df = pd.read_csv(flm.titanic_csv)\n"
    "df"
)


def gone(*parts):
    return f"The DataFrame no longer has {' and '.join(parts)}: press \"Refresh UI\" to adjust the properties to it."


AGE = "the column 'Age' of yAxis"
FARE = "the column 'Fare' of xAxis"


def choose_both(figure_type):
    return f"Choose the column of xAxis and the columns of yAxis above to draw the {figure_type} figure."


# The sample's Age, Fare, Cabin, Embarked, Boat, Body and Home.Dest each lack a value: "at least
# 1 missing value" drops them. Each stage: what the user does ("step", "refresh" or a figure type
# chosen), then the x and y properties as (choice, marked) and what the chart shows: a sentence,
# or the kind of the figure's trace drawn with Pclass on x.
STAGES = [
    pytest.param("Pclass", [
        ("step", ("Pclass", False), (["Age"], True), gone(AGE)),
        ("refresh", ("Pclass", False), ([], True), "scatter"),
        ("histogram", ("Pclass", False), ("", True), "histogram"),
    ], id="x-kept"),
    pytest.param("Fare", [
        ("step", ("Fare", True), (["Age"], True), gone(FARE, AGE)),
        ("line", ("Fare", True), (["Age"], True), gone(FARE, AGE)),
        ("refresh", ("", True), ([], True), choose_both("line")),
        ("scatter", ("", True), ([], True), choose_both("scatter")),
    ], id="x-gone"),
]


def property_block(chart, label):
    """The row of the property named `label`."""
    name = chart.page.locator(".widget-html").get_by_text(label, exact=True)
    return chart.locator(".widget-hbox", has=name).last


def expect_property(block, chosen, marked):
    """The property shows `chosen` (a single choice's text, or a list of chosen columns) and the
    "!" mark exactly when `marked`."""
    if isinstance(chosen, list):
        expect(block.locator(".frameloom-select-chip")).to_have_text([f"{column}\u00d7" for column in chosen])
    else:
        expect(block.get_by_role("combobox")).to_have_value(chosen)
    mark = block.locator(".frameloom-notification-warning")
    if marked:
        expect(mark).to_have_text("!")
    else:
        expect(mark).to_have_count(0)


def drop_columns_with_missing_values(shell):
    """Run "Drop columns with missing values" for "at least 1 missing value" from the Data tab
    with the mouse, then go back to the Chart tab."""
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Data").click()
    side = pick_step(shell, "missing", "Drop columns with missing values")
    choose(side.get_by_role("combobox"), "at least 1 missing value")
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,309 rows × 7 columns")
    back_to_the_chart_once_the_step_ran(shell)


@pytest.mark.parametrize(("x", "stages"), STAGES)
@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_exactly_the_properties_whose_columns_a_step_dropped_are_marked_and_named(notebook, screenshot, ui, x,
                                                                               stages):
    book = notebook([TITANIC], ui=ui)
    shell, chart = open_a_chart(book)
    fields = choose_x_and_y(chart, x, "Age")
    expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text(x)

    figure_type = "scatter"
    for action, x_state, y_state, shown in stages:
        if action == "step":
            drop_columns_with_missing_values(shell)
        elif action == "refresh":
            chart.get_by_role("button", name="Refresh UI").click()
            expect(chart.get_by_role("button", name="Refresh UI")).to_have_count(0)
        else:
            choose(fields.nth(0), action)
            figure_type = action
        # What the kernel shows once it took the action in, before the marks are read: line
        # takes x as a sibling with a sort box, and each stage shows a new sentence or figure.
        x_block = property_block(chart, "xAxis")
        expect(x_block.get_by_text("Sort column")).to_have_count(1 if figure_type == "line" else 0)
        if shown in ("scatter", "histogram"):
            # A frame of 1309 rows may be drawn with WebGL: "scattergl".
            chart.page.wait_for_function(
                "([root, kind]) => (root.querySelector('.js-plotly-plot')?.data?.[0]?.type || '').startsWith(kind)",
                arg=[chart.element_handle(), shown])
            expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("Pclass")
            expect(chart.locator(".frameloom-notification", has_text="no longer has")).to_have_count(0)
        else:
            expect(chart.locator(".frameloom-notification", has_text=shown[:30])).to_have_text(shown)
            expect(chart.locator(".js-plotly-plot")).to_have_count(0)
        expect_property(x_block, *x_state)
        expect_property(property_block(chart, "yAxis"), *y_state)
        screenshot(chart, f"chart-marks-{x}-{action}-{ui}")
