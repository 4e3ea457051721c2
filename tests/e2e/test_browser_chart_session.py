"""A chart session on the sales sample in a real browser, used as an analyst uses it: a line
of sales over time, its title typed and changed ten times and then deleted, facet rows, a step
in the Data tab and "Refresh UI", another figure type, and the Chart tab closed. The figure
fills the width of its tab and grows with its rows; neither the server's log nor JupyterLab's
Log console shows an error ("No such comm" included) at any point. Once the page runs plotly's
widget code (as it does when the kernel is quiet), the first figure is drawn once, at its area's
width: a figure drawn at 700 px and again at the area's width held the page twice as long."""
import json
import time

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import (SALES, add_property, choose, choose_x_and_y, drawn_figure, drop_duplicates_from_the_data_tab,
                                     open_a_chart)

pytestmark = pytest.mark.e2e

def wait_for_size(chart, rows, y_title=None):
    """Waits until the figure fills its area's width and has the height of `rows` rows (and, if
    given, the y title `y_title`, so that a figure of an earlier pick does not count); the
    figure's width and height as plotly drew it and its area's width."""
    return drawn_figure(chart, f"""(el) => {{
        if ({json.dumps(y_title)} !== null && el.querySelector('.ytitle')?.textContent !== {json.dumps(y_title)}) return null;
        const area = el.parentElement.getBoundingClientRect().width;
        const fits = Math.abs(el._fullLayout.width - area) <= 2 && el._fullLayout.height === {360 + 240 * (rows - 1)};
        return fits ? [el._fullLayout.width, el._fullLayout.height, area] : null;
    }}""")


# Waits (60 s at most) until the page has run plotly's widget code, which it starts once the
# kernel is quiet, and made its figures wait to be in the page before they draw; then notes, for
# each figure plotly's widget draws, whether the figure was in the page and the width it was
# drawn at. The code's address is the page configuration's: the page's list of the resources it
# loaded keeps only the first 250, which a long-lived JupyterLab page has used up.
RAN_PLOTLY_WIDGET_CODE = """async () => {
    const config = JSON.parse(document.getElementById('jupyter-config-data').textContent);
    const url = new URL(config.frameloomPlotlyWidgetUrl, document.baseURI).href;
    const view = (await import(url)).FigureView.prototype;
    const deadline = Date.now() + 60000;
    while (!String(view.perform_render).includes('isConnected')) {
        if (Date.now() > deadline) throw new Error('the page did not run plotly widget code within 60 s');
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    window.flmDrawn = [];
    document.addEventListener('plotlywidget-after-render', (event) => {
        const el = event.detail.element;
        window.flmDrawn.push([el.isConnected, el._fullLayout.width]);
    });
}"""


def retitle(book, chart, field, title):
    """Select the title's text and type another, sent with Enter, as a person does."""
    field.click()
    book.page.keyboard.press("Control+A")
    field.press_sequentially(title)
    field.press("Enter")
    expect(chart.locator(".js-plotly-plot .gtitle")).to_have_text(title)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_chart_session_fits_its_tab_and_logs_no_error(notebook, screenshot, ui):
    book = notebook([SALES], ui=ui)
    shell, chart = open_a_chart(book)
    book.page.evaluate(RAN_PLOTLY_WIDGET_CODE)
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")
    choose_x_and_y(chart, "Date", "Sales")
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    _, _, area = wait_for_size(chart, rows=1, y_title="Sales")
    assert area > 900  # wider than plotly's default of 700 px, which the figure kept
    # Each figure the picks drew was drawn in the page, at the area's width.
    drawn = book.page.evaluate("window.flmDrawn")
    assert drawn and all(shown and abs(width - area) <= 2 for shown, width in drawn), drawn

    title_block = add_property(chart, "Figure: title")
    field = chart.get_by_placeholder("Figure title")
    for number in range(1, 11):
        retitle(book, chart, field, f"Sales, take {number}")
    wait_for_size(chart, rows=1)
    # Deleting the title takes it out of the figure the browser shows.
    title_block.locator("button.frameloom-svg-button").click()
    expect(chart.locator(".js-plotly-plot .gtitle")).to_have_count(0)
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)

    # Three rows of facets: the figure grows so that their labels stand apart.
    add_property(chart, "Facet row")
    choose(chart.get_by_role("combobox").nth(4), "Category")
    plot = chart.locator(".js-plotly-plot")
    expect(plot.locator(".annotation-text")).to_have_count(3)
    assert sorted(plot.locator(".annotation-text").all_text_contents()) == [
        "Category=Home office", "Category=Kitchen", "Category=Outdoor"]
    wait_for_size(chart, rows=3)
    screenshot(chart, f"chart-session-facet-rows-{ui}")
    book.logs.assert_clean("while the chart changed")

    drop_duplicates_from_the_data_tab(shell)
    chart.get_by_role("button", name="Refresh UI").click()
    expect(chart.get_by_role("button", name="Refresh UI")).to_have_count(0)
    expect(plot.locator(".annotation-text")).to_have_count(3)

    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "bar")
    expect(plot.locator(".barlayer .trace")).not_to_have_count(0)
    expect(plot.locator(".scatterlayer .trace")).to_have_count(0)
    wait_for_size(chart, rows=3)
    book.logs.assert_clean("after Refresh UI and another figure type")

    shell.locator(".frameloom-tab", has_text="Chart").get_by_role("button", name="Close tab").click()
    expect(shell.locator(".frameloom-chart-builder")).to_have_count(0)
    # The kernel has handled what the page sent as the tab closed once it answers a request
    # made after it; its log lines reach the server's log a moment later.
    assert book.kernel("print('after closing')").strip() == "after closing"
    time.sleep(1)
    book.logs.assert_clean("after the Chart tab closed")
