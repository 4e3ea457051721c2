"""The time-series view and a category plot in a real browser: a frequency picked with the
mouse, an amount typed and a click on "Calculate result anyway" redraw the chart (in the
figure the view first drew, with no comm error), and labels show in plotly's figures as the
text they are."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

VIEWS = (
    "import pandas as pd\n"
    "from frameloom.quorvis.time_trend_view import UnivariateTimeseriesPlot\n"
    # 90 rows 13 hours apart: 49 days, counted per day at first.
    "view = UnivariateTimeseriesPlot(pd.DataFrame({'when': pd.date_range('2024-01-01', periods=90, freq='13h')}), 'when')\n"
    # 6,000 hours: per hour, 5,000 bars or more are held back.
    "long_view = UnivariateTimeseriesPlot(pd.DataFrame({'when': pd.to_datetime(['2024-01-01', '2024-09-07'])}), 'when')\n"
)
PAIRS = (
    "import pandas as pd\n"
    "from frameloom.quorvis.plots import cat10_to_cat2_ppplot\n"
    "pairs = pd.DataFrame({'<b>kind</b>': ['a', 'b', 'a'], 'answer': ['<i>no</i>', 'yes', 'yes']})"
)
# A figure widget made where no page told the kernel where plotly's widget code is served (no
# interface was shown) carries that code, 5 MB, which the page compiles anew for each figure,
# one after the other, before it draws the cell's figure: each view above makes one. On a
# loaded machine the first drawing takes longer than the usual wait.
FIRST_DRAWING_MS = 60_000


def bars_in_kernel(book, view):
    return int(book.kernel(f"print(len({view}.figure_outlet.children[0].data[0].x))"))


def clear(book):
    """Clear the outputs while the kernel runs, as a person would: a plotly figure view that
    outlives its kernel logs that it can no longer sync its size."""
    book.clear_outputs()
    expect(book.node.locator(".js-plotly-plot")).to_have_count(0)


def test_the_frequency_picked_with_the_mouse_and_the_amount_typed_redraw_the_chart(notebook, screenshot):
    book = notebook([VIEWS, "view"])
    book.run_all()
    out = book.output(1)
    title = out.locator(".js-plotly-plot .gtitle")
    expect(title).to_have_text("Count per Day(s) of when", timeout=FIRST_DRAWING_MS)
    expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(bars_in_kernel(book, "view"))

    out.get_by_role("combobox").click()
    out.get_by_role("option").get_by_text("Week(s)", exact=True).click()
    expect(title).to_have_text("Count per Week(s) of when")
    expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(7)  # Sundays Jan 7 to Feb 18

    amount = out.get_by_role("textbox")
    amount.click()
    amount.fill("2")
    amount.press("Enter")
    expect(title).to_have_text("Count per 2 Week(s) of when")
    expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(bars_in_kernel(book, "view"))
    screenshot(out, "time-trend-view")
    clear(book)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_each_change_redraws_the_chart_in_the_figure_first_drawn_without_comm_errors(
        notebook, ui):
    book = notebook([VIEWS, "view"], ui=ui)
    book.run_all()
    out = book.output(1)
    title = out.locator(".js-plotly-plot .gtitle")
    expect(title).to_have_text("Count per Day(s) of when", timeout=FIRST_DRAWING_MS)
    figure_id = "print(view.figure_outlet.children[0].model_id)"
    first = book.kernel(figure_id).strip()

    amount = out.get_by_role("textbox")
    for frequency, typed, expected in [("Week(s)", None, "Count per Week(s) of when"),
                                       (None, "2", "Count per 2 Week(s) of when"),
                                       ("Month(s) (start)", None, "Count per 2 Month(s) (start) of when"),
                                       (None, "1", "Count per Month(s) (start) of when"),
                                       ("Day(s)", None, "Count per Day(s) of when")]:
        if frequency:
            out.get_by_role("combobox").click()
            out.get_by_role("option").get_by_text(frequency, exact=True).click()
        else:
            amount.click()
            amount.fill(typed)
            amount.press("Enter")
        expect(title).to_have_text(expected)
        expect(out.locator(".js-plotly-plot")).to_have_count(1)
        assert book.kernel(figure_id).strip() == first
    expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(bars_in_kernel(book, "view"))
    clear(book)
    # A comm closed in the kernel while the browser still shows its view is reported when
    # the browser next writes to it: the page is cleared, and its last messages are answered.
    book.kernel("print(1)")
    book.logs.assert_clean("while the chart was redrawn")


# The page as on a busy machine: plotly's widget code, carried by a figure, takes 3 s to run.
SLOW_CODE = """(on) => {
    if (on) {
        window.flmCreateObjectURL = URL.createObjectURL;
        URL.createObjectURL = function (blob) {
            const code = blob instanceof Blob && blob.size > 1000000
                ? new Blob(['await new Promise((resolve) => setTimeout(resolve, 3000));\\n', blob], {type: blob.type})
                : blob;
            return window.flmCreateObjectURL.call(URL, code);
        };
    } else {
        URL.createObjectURL = window.flmCreateObjectURL;
    }
}"""


def test_figures_carrying_plotly_s_code_draw_their_charts_in_a_page_slow_to_run_the_code(notebook):
    """anywidget drops each message to a figure whose code the page has not run within 2 s of
    its opening; plotly sent a new figure's traces and layout that way, and the chart stayed
    empty; and a figure drawn first kept that drawing when the user picked another frequency.
    Each view of the cells makes one such figure."""
    book = notebook([VIEWS, "view"])
    book.page.evaluate(SLOW_CODE, True)
    try:
        book.run_all()
        out = book.output(1)
        title = out.locator(".js-plotly-plot .gtitle")
        expect(title).to_have_text("Count per Day(s) of when", timeout=FIRST_DRAWING_MS)
        expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(bars_in_kernel(book, "view"))
        out.get_by_role("combobox").click()
        out.get_by_role("option").get_by_text("Week(s)", exact=True).click()
        expect(title).to_have_text("Count per Week(s) of when")
        expect(out.locator(".js-plotly-plot .bars .point")).to_have_count(7)
    finally:
        book.page.evaluate(SLOW_CODE, False)
    clear(book)


def test_a_held_back_chart_is_drawn_after_a_click_on_calculate_anyway(notebook):
    book = notebook([VIEWS, "long_view"])
    book.run_all()
    out = book.output(1)
    expect(out.locator(".js-plotly-plot .gtitle")).to_have_text("Count per Day(s) of when", timeout=FIRST_DRAWING_MS)
    out.get_by_role("combobox").click()
    out.get_by_role("option").get_by_text("Hour(s)", exact=True).click()
    expect(out.get_by_text("The frequency is very high.")).to_be_visible()
    expect(out.locator(".js-plotly-plot")).to_have_count(0)
    out.get_by_role("button", name="Calculate result anyway - let's see what my browser can handle").click()
    expect(out.locator(".js-plotly-plot .gtitle")).to_have_text("Count per Hour(s) of when")
    expect(out.get_by_text("The bars are hardly visible")).to_be_visible()
    book.wait_for_kernel("print(len(long_view.figure_outlet.children[0].data[0].x))", "6001")
    clear(book)


def test_a_category_plot_shows_labels_and_classes_as_text(notebook, screenshot):
    book = notebook([PAIRS, "cat10_to_cat2_ppplot(pairs, '<b>kind</b>', 'answer')"])
    book.run_all()
    out = book.output(1)
    # A stack lists its top first.
    expect(out.locator(".js-plotly-plot .legendtext")).to_have_text(["<i>no</i>", "yes"], timeout=FIRST_DRAWING_MS)
    expect(out.locator(".js-plotly-plot .xtitle")).to_have_text("<b>kind</b>")
    expect(out.locator(".js-plotly-plot .ytitle").first).to_have_text("answer (share in %)")
    screenshot(out, "category-plot-labels")
    clear(book)
