"""The chart builder in a real browser, used as an analyst uses it: "Create chart" on the
sales sample, a line of two columns picked with the mouse through the property search, the
figure and its code; a step run in the Data tab, and the chart's note that the frame changed.
On the Titanic sample, a scatter with colour, facet columns and a title submitted with Enter,
then bars of a column with missing values, which log nothing.
"Create chart" shows the chart the kernel prepared before the kernel answers, and the kernel
keeps what the page showed, or takes it back when it fails to open it."""
import time

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import (SALES, add_property, choose, choose_x_and_y, drawn_figure,
                                     drop_duplicates_from_the_data_tab, open_a_chart, open_list)
from tests.e2e.test_browser_shell import FIND_UI

pytestmark = pytest.mark.e2e

TITANIC = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "titanic = pd.read_csv(flm.titanic_csv)\n"
    "titanic"
)


def clear_while_the_kernel_runs(book):
    # As a person would: a plotly figure view that outlives its kernel logs that it can no
    # longer sync its size.
    book.clear_outputs()
    expect(book.output(0).locator(".js-plotly-plot")).to_have_count(0)


def draw_a_line_of_sales_over_time(book):
    shell, chart = open_a_chart(book)
    expect(shell.locator(".frameloom-tab-bar .frameloom-tab-title")).to_have_text(["Data", "History", "Chart"])
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")
    choose_x_and_y(chart, "Date", "Sales")
    # The line of Date alone, drawn first, has one trace too: the y pick's figure, which replaces
    # it, shows "Loading ..." until it is drawn (a notebook saved then kept that).
    drawn_traces(chart, 1, [["Date", "Sales", None]])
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

    drop_duplicates_from_the_data_tab(shell)
    note = chart.get_by_text("The DataFrame did change which influences the figure and configurations.")
    expect(note).to_be_visible()
    screenshot(shell, "chart-builder-outdated")
    chart.get_by_role("button", name="Refresh UI").click()
    expect(note).to_have_count(0)
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    clear_while_the_kernel_runs(book)


def clipboard_once(book, text, seconds=5):
    """The clipboard's text once it is `text`, or after `seconds`: a copy may wait for the kernel."""
    deadline = time.monotonic() + seconds
    while (copied := book.page.evaluate("navigator.clipboard.readText()")) != text and time.monotonic() < deadline:
        time.sleep(0.05)
    return copied


def test_copy_code_right_after_a_column_is_chosen_copies_the_chart_as_last_set(notebook):
    book = notebook([SALES])
    _, chart = draw_a_line_of_sales_over_time(book)
    x_field = chart.get_by_role("combobox").nth(2)
    copy = chart.locator(".frameloom-copy-button")
    # The eight clicks, each at once after another x column was chosen with the mouse.
    for column in ["Units", "Date"] * 4:
        open_list(x_field, column).click()
        copy.click()
        code = ("import plotly.express as px\nimport plotly.graph_objs as go\n\n"
                f"fig = px.line(sales.sort_values(by=['{column}'], ascending=[True]), x='{column}', y='Sales')\n"
                "fig")
        assert clipboard_once(book, code) == code
        expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text(column)


def test_a_line_chart_in_notebook_7(notebook, screenshot):
    book = notebook([SALES], ui="notebook")
    _, chart = draw_a_line_of_sales_over_time(book)
    screenshot(chart, "chart-builder-line-notebook7")
    clear_while_the_kernel_runs(book)


def drawn_traces(chart, count, expected=None):
    """Waits until the chart's figure is drawn with `count` traces (and, if given, reads as
    `expected`); each trace's x and y axis titles and its name. Plotly draws a scatter of over
    1,000 points with WebGL, in a canvas and not as SVG traces, so the figure's own data is read."""
    return drawn_figure(chart, f"""(el) => el.data.length !== {count} ? null : el.data.map((trace) => {{
        const axis = (name, id) => el._fullLayout[name + (id.length > 1 ? id.slice(1) : '')]?.title?.text || null;
        return [axis('xaxis', trace.xaxis || 'x'), axis('yaxis', trace.yaxis || 'y'), trace.name || null];
    }})""", expected)


def scatter_of_age_and_fare(chart):
    """The default scatter with x and y chosen with the mouse; its fields."""
    fields = choose_x_and_y(chart, "Age", "Fare")
    drawn_traces(chart, 1, [["Age", "Fare", None]])
    return fields


def submit_title(book, chart, title):
    """Add the title property; its field takes the focus, the title is typed fast and sent
    with Enter while the kernel is still busy: the widget library holds the last keystrokes
    back until the kernel answers, but not the Enter."""
    add_property(chart, "Figure: title")
    field = chart.get_by_placeholder("Figure title")
    expect(field).to_be_focused()
    book.start_in_kernel("import time\nprint('busy', flush=True)\ntime.sleep(2)")
    field.press_sequentially(title)
    field.press("Enter")
    expect(chart.locator(".js-plotly-plot .gtitle")).to_have_text(title)


def test_a_scatter_of_the_titanic_with_colour_facets_and_a_title(notebook, screenshot):
    book = notebook([TITANIC])
    _, chart = open_a_chart(book)
    fields = scatter_of_age_and_fare(chart)
    add_property(chart, "Color")
    expect(fields.nth(4)).to_have_attribute("placeholder", "Choose column")
    choose(fields.nth(4), "Sex")
    add_property(chart, "Facet column")
    choose(fields.nth(5), "Pclass")
    submit_title(book, chart, "Fares by age, class & sex")

    # One trace per sex in each of the three classes' subplots, whose x axes all show Age.
    traces = drawn_traces(chart, 6)
    assert sorted(trace[2] for trace in traces) == ["female"] * 3 + ["male"] * 3
    assert {trace[0] for trace in traces} == {"Age"} and traces[0][:2] == ["Age", "Fare"]
    plot = chart.locator(".js-plotly-plot")
    expect(plot.locator(".annotation-text")).to_have_text(["Pclass=1", "Pclass=2", "Pclass=3"])
    expect(plot.locator(".legendtext")).to_have_text(["female", "male"])

    chart.get_by_role("button", name="Show code").click()
    code = chart.locator(".frameloom-output-wrap-text")
    expect(code).to_contain_text("fig = px.scatter(")
    for keyword in ("x='Age'", "y='Fare'", "color='Sex'", "facet_col='Pclass'", "title='Fares by age, class & sex'"):
        expect(code).to_contain_text(keyword)
    screenshot(chart, "chart-builder-titanic-scatter")

    # The same as bars of Embarked, which two passengers lack: their x values reach the page as
    # JSON's null, never as NaN, which JSON has no word for (the kernel warned of it on its
    # stderr, and the Log console showed the warning).
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "bar")
    # The bars of Age drawn: the kernel has taken the figure type, and the page shows its fields anew.
    expect(plot.locator(".barlayer .trace")).not_to_have_count(0)
    choose(fields.nth(2), "Embarked")
    expect(plot.locator(".barlayer .trace")).to_have_count(6)
    expect(plot.locator(".xtitle").first).to_have_text("Embarked")
    book.logs.assert_clean("after the bars of Embarked")
    clear_while_the_kernel_runs(book)


def test_a_titled_scatter_of_the_titanic_in_notebook_7(notebook, screenshot):
    book = notebook([TITANIC], ui="notebook")
    _, chart = open_a_chart(book)
    scatter_of_age_and_fare(chart)
    submit_title(book, chart, "Fares by age")
    screenshot(chart, "chart-builder-titanic-scatter-notebook7")
    clear_while_the_kernel_runs(book)


def show_the_interface_with_a_chart_prepared(book, open_tab):
    """Show the sales frame's interface and wait until the kernel has prepared the next chart,
    which it does once the page is quiet; the kernel's tabs then open through `open_tab`, Python
    code of `open_tab(*args)` that calls `opened(*args)`, the tabs' own. The interface's shell."""
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    # Seconds apart: the page tells the kernel it is quiet after a second without its work.
    book.wait_for_kernel(f"{FIND_UI}print(len(ui._next_chart))", "5", timeout=60, pause=2)
    book.kernel(f"{FIND_UI}import time\nopened = ui.parent_tabs.open_tab\n{open_tab}\n"
                "ui.parent_tabs.open_tab = open_tab")
    return out.locator(".frameloom-shell")


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_create_chart_shows_the_prepared_chart_before_the_kernel_answers(notebook, ui):
    book = notebook([SALES], ui=ui)
    # The kernel takes 10 s to answer the click.
    shell = show_the_interface_with_a_chart_prepared(
        book, "def open_tab(*args):\n    time.sleep(10)\n    opened(*args)")
    titles = shell.locator(".frameloom-tab-bar .frameloom-tab-title")
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    expect(chart).to_be_visible(timeout=5_000)
    expect(titles).to_have_text(["Data", "History", "Chart"])
    expect(shell.locator(".frameloom-tab-selected .frameloom-tab-title")).to_have_text("Chart")
    expect(shell.locator(".frameloom-grid")).to_be_hidden()
    chart.evaluate("(el) => { el.flmShownEarly = true; }")

    # The kernel added the same tab: the page kept what it showed, and drew nothing twice.
    book.wait_for_kernel(f"{FIND_UI}print(len(ui.charts), len(ui._next_chart))", "1 0", timeout=30)
    book.answer_pending()
    expect(titles).to_have_text(["Data", "History", "Chart"])
    assert chart.evaluate("(el) => el.flmShownEarly") is True
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")
    choose_x_and_y(chart, "Date", "Sales")
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    shell.locator(".frameloom-tab-selected").get_by_role("button", name="Close tab").click()
    expect(chart).to_have_count(0)
    expect(titles).to_have_text(["Data", "History"])
    expect(shell.locator(".frameloom-tab-selected .frameloom-tab-title")).to_have_text("History")  # its left neighbour
    expect(shell.locator(".frameloom-history")).to_be_visible()


def test_a_chart_the_kernel_fails_to_open_leaves_the_tabs_as_they_were(notebook):
    book = notebook([SALES])
    shell = show_the_interface_with_a_chart_prepared(
        book, "def open_tab(*args):\n    raise RuntimeError('no tab')")
    shell.get_by_role("button", name="Create chart").click()
    expect(shell.get_by_text("frameloom could not open the chart builder: RuntimeError.")).to_be_visible()
    book.answer_pending()
    expect(shell.locator(".frameloom-chart-builder")).to_have_count(0)
    expect(shell.locator(".frameloom-tab-bar .frameloom-tab-title")).to_have_text(["Data", "History"])
    expect(shell.locator(".frameloom-tab-selected .frameloom-tab-title")).to_have_text("Data")
    expect(shell.locator(".frameloom-grid")).to_be_visible()
