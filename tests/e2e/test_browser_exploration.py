"""The exploration's figures and tabs in a real browser: plotly figure widgets draw and report
clicks to the kernel in JupyterLab and Notebook 7, and a bin slider re-bins its figure in
place after a tab before it closed."""
import time

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

HEATMAP = (
    "import plotly.graph_objs as go\n"
    "from frameloom.quorvis.constants import PLOTLY_BACKGROUND\n"
    "clicks = []\n"
    "def handle_click(trace, points, state):\n"
    "    clicks.append((points.xs, points.ys))\n"
    "figure = go.FigureWidget(\n"
    "    data=[go.Heatmap(z=[[1, 2], [3, 4]], x=['left', 'right'], y=['low', 'high'], colorscale='Reds')],\n"
    "    layout=go.Layout(width=420, height=320, margin={'t': 20, 'b': 40, 'l': 60, 'r': 20},\n"
    "                     **PLOTLY_BACKGROUND))\n"
    "figure.data[0].on_click(handle_click)\n"
    "figure"
)


def load_sales(shell):
    """Load the sales sample through "Load dummy data", with the mouse."""
    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name="Load dummy data").click()
    side = shell.locator(".frameloom-side-window")
    dataset = side.get_by_role("combobox")
    dataset.click()
    side.get_by_role("option", name="Sales dataset").click()
    expect(dataset).to_have_value("Sales dataset")
    side.get_by_role("button", name="Execute").click()


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_figure_widget_heatmap_draws_and_its_cell_clicks_reach_python(notebook, screenshot, ui):
    book = notebook([HEATMAP], ui=ui)
    book.run_all()
    plot = book.output(0).locator(".js-plotly-plot")
    expect(plot.locator(".heatmaplayer image")).to_have_count(1)
    area = plot.locator(".nsewdrag").first
    box = area.bounding_box()
    # The cell at the left of the top row: x "left", y "high" (the y axis runs upwards).
    book.page.mouse.click(box["x"] + box["width"] * 0.25, box["y"] + box["height"] * 0.25)
    book.wait_for_kernel("print(clicks)", "[(['left'], ['high'])]")
    # Two clicks within plotly's double-click delay are one double click: a person pauses.
    book.page.wait_for_timeout(500)
    book.page.mouse.click(box["x"] + box["width"] * 0.75, box["y"] + box["height"] * 0.75)
    book.wait_for_kernel("print(clicks[-1])", "(['right'], ['low'])")
    screenshot(book.output(0), f"exploration-heatmap-{ui}")
    # Cleared while the kernel runs, as a person would: a plotly figure view that outlives
    # its kernel (or its model) logs that it can no longer sync its size.
    book.clear_outputs()
    expect(plot).to_have_count(0)


# The platform's exploration tabs, in an installation without the exploration's own tab view:
# a stand-in for the exploration module whose overview lists one button per column that opens
# the column's summary, as the glimpse's rows do.
STANDIN = (
    "import sys, types\n"
    "import ipywidgets as widgets\n"
    "import frameloom as flm\n"
    "from frameloom import viz\n"
    "from frameloom.widgets import Button\n"
    "flm.enable()\n"
    "standin = types.ModuleType(viz.EXPLORATION_MODULE)\n"
    "def plot(df, x=None, y=None, frame_history=None, parent_tabs=None, **kwargs):\n"
    "    def opener(column):\n"
    "        return lambda button: viz.ColumnSummary(column=column, frame_history=frame_history,\n"
    "                                                parent_tabs=parent_tabs).render_in(parent_tabs)\n"
    "    return widgets.VBox([widgets.HTML(f'<b>Overview of {len(df)} rows</b>'),\n"
    "                         *[Button(description=f'show {c}', on_click=opener(c)) for c in df.columns]])\n"
    "def _column_summary(df, column, **kwargs):\n"
    "    return widgets.HTML(f'<b>Summary of {column}</b>: {df[column].nunique()} distinct values')\n"
    "standin.plot, standin._column_summary = plot, _column_summary\n"
    "sys.modules[viz.EXPLORATION_MODULE] = standin\n"
    "sys.modules['frameloom.views.frame_chart_view'] = None  # the shell falls back to the platform's tab"
)
FRAME = "import pandas as pd\ndf = pd.DataFrame({'city': ['Oslo', 'Lima', 'Oslo'], 'sales': [1.5, 2.0, 3.25]})\ndf"


def test_explore_opens_the_overview_and_a_column_summary_in_new_closable_tabs(notebook, screenshot):
    book = notebook([STANDIN, FRAME])
    book.run_all()
    out = book.output(1).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    tabs = shell.locator(".frameloom-tab-bar .frameloom-tab-title")
    expect(tabs).to_have_text(["Data", "History"])

    shell.get_by_role("button", name="Explore").click()
    expect(tabs).to_have_text(["Data", "History", "Exploration"])
    expect(shell.get_by_text("Overview of 3 rows")).to_be_visible()
    shell.get_by_role("button", name="show city").click()
    expect(tabs).to_have_text(["Data", "History", "Exploration", "city"])
    expect(shell.get_by_text("Summary of city")).to_be_visible()
    expect(shell.get_by_text("Overview of 3 rows")).to_be_hidden()  # the new tab is the selected one
    screenshot(shell, "exploration-column-summary-tab")

    shell.locator(".frameloom-tab", has_text="city").get_by_role("button", name="Close tab").click()
    expect(tabs).to_have_text(["Data", "History", "Exploration"])
    expect(shell.get_by_text("Overview of 3 rows")).to_be_visible()


TITANIC = "import frameloom as flm\nimport pandas as pd\nflm.enable()\ndf = pd.read_csv(flm.titanic_csv)\ndf"


def test_the_overview_s_predictor_patterns_draw_their_heatmap_and_a_cell_click_opens_the_pair(notebook, screenshot):
    book = notebook([TITANIC])
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    shell.get_by_role("button", name="Explore").click()
    tabs = shell.locator(".frameloom-tab-bar .frameloom-tab-title")
    expect(tabs).to_have_text(["Data", "History", "Exploration"])

    shell.get_by_role("tab", name="Predictor patterns", exact=True).click()
    # The view asks which columns to score first: all of them, as offered.
    shell.get_by_role("button", name="Show", exact=True).click()
    heatmap = shell.locator(".js-plotly-plot", has=book.page.locator(".heatmaplayer image"))
    expect(heatmap).to_have_count(1, timeout=60_000)
    heatmap.scroll_into_view_if_needed()
    screenshot(shell, "exploration-predictor-patterns")

    # A cell off the diagonal of the score matrix opens the view of that pair of columns below it.
    area = heatmap.locator(".nsewdrag").first
    box = area.bounding_box()
    book.page.mouse.click(box["x"] + box["width"] * 0.3, box["y"] + box["height"] * 0.7)
    expect(shell.get_by_role("tab", name="A predicts B", exact=True)).to_be_visible(timeout=60_000)
    expect(shell.get_by_text("not found in the dataframe")).to_have_count(0)
    screenshot(shell, "exploration-predictor-patterns-pair")
    book.clear_outputs()
    expect(heatmap).to_have_count(0)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_loading_a_frame_closes_the_old_frame_s_exploration_and_shows_the_data(notebook, screenshot, ui):
    from tests.e2e.test_browser_shell import header_labels, open_interface

    book = notebook(["import frameloom as flm\nflm.enable()", FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 2 columns")
    tabs = shell.locator(".frameloom-tab-bar .frameloom-tab-title")
    shell.get_by_role("button", name="Explore").click()
    expect(tabs).to_have_text(["Data", "History", "Exploration"])
    expect(shell.locator(".frameloom-grid-summary")).to_be_hidden()

    load_sales(shell)

    expect(tabs).to_have_text(["Data", "History"])
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("360 rows × 5 columns")
    expect(header_labels(shell)).to_have_text(["Date", "Product", "Category", "Units", "Sales"])
    screenshot(shell, f"exploration-closed-after-loading-{ui}")


TABS = (
    "import numpy as np, pandas as pd, ipywidgets\n"
    "from frameloom.viz import NotebookTabs\n"
    "from frameloom.quorvis.live_histogram import InteractiveHistogram\n"
    "tabs = NotebookTabs()\n"
    "tabs.open_tab('first', ipywidgets.HTML('the first page'))\n"
    "histogram = InteractiveHistogram(pd.DataFrame({'x': np.arange(200.0)}), 'x')\n"
    "tabs.open_tab('x', histogram)\n"
    "tabs"
)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_bin_slider_rebins_its_figure_after_a_tab_before_it_closed(notebook, ui):
    from tests.e2e.test_browser_relations import drag_slider

    # Closing a tab must not draw the pages after it anew: plotly's dropped figure views still
    # answer the figure's edits, fail on them, and keep the new view from being redrawn.
    book = notebook([TABS], ui=ui)
    book.run_all()
    out = book.output(0)
    bars = out.locator(".js-plotly-plot .bars .point")
    expect(bars).to_have_count(10)
    out.locator(".frameloom-tab", has_text="first").get_by_role("button", name="Close tab").click()
    expect(out.locator(".frameloom-tab-bar .frameloom-tab-title")).to_have_text(["x"])

    slider = out.locator(".widget-hslider")
    drag_slider(book.page, slider, 60)
    expect(slider.locator(".widget-readout")).not_to_have_text("10")
    bins = int(slider.locator(".widget-readout").inner_text())
    book.wait_for_kernel("print(len(histogram.figure.data[0].y))", str(bins))
    expect(bars).to_have_count(bins)
    book.clear_outputs()
    expect(out.locator(".js-plotly-plot")).to_have_count(0)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_column_summary_s_figure_closes_with_its_tab_without_comm_errors(notebook, ui):
    # Loading a frame closes the exploration's tabs and their widgets at once: a figure whose
    # views the browser counted would send the count to a comm the kernel has closed.
    from tests.e2e.test_browser_relations import drag_slider
    from tests.e2e.test_browser_shell import open_interface

    book = notebook(["import frameloom as flm\nflm.enable()", FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 2 columns")
    tabs = shell.locator(".frameloom-tab-bar .frameloom-tab-title")
    shell.get_by_role("button", name="Explore").click()
    expect(tabs).to_have_text(["Data", "History", "Exploration"])
    sales = shell.locator(".frameloom-glimpse-row").filter(
        has=book.page.locator(".frameloom-glimpse-name").get_by_text("sales", exact=True))
    sales.click()
    expect(tabs).to_have_text(["Data", "History", "Exploration", "sales"])
    summary = shell.locator(".frameloom-tab-holder").nth(3)
    expect(summary.locator(".js-plotly-plot .bars .point")).to_have_count(10)
    slider = summary.locator(".widget-hslider")
    drag_slider(book.page, slider, 60)
    expect(slider.locator(".widget-readout")).not_to_have_text("10")

    load_sales(shell)
    expect(tabs).to_have_text(["Data", "History"])
    expect(shell.locator(".js-plotly-plot")).to_have_count(0)
    book.kernel("print(1)")
    book.logs.assert_clean("as the exploration's tabs closed")


# The number of widget models the page's widget manager holds for the notebook `panel`: its
# widget renderer waits for the manager, which drops a model when the kernel closes its comm.
MODEL_COUNT = """async (panel) => {
    const renderer = panel.content.rendermime.createRenderer('application/vnd.jupyter.widget-view+json');
    const manager = await renderer._manager.promise;
    renderer.dispose();
    return Object.keys(manager._models).length;
}"""


def models_settled(book, at_most=None):
    """The page's widget models once the kernel's closing messages have arrived: the count
    after the kernel answered, or, given `at_most`, once it is no higher (10 s at most)."""
    book.answer_pending()
    deadline = time.monotonic() + 10
    count = book._panel_call(MODEL_COUNT)
    while at_most is not None and count > at_most and time.monotonic() < deadline:
        book.page.wait_for_timeout(100)
        count = book._panel_call(MODEL_COUNT)
    return count


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_an_exploration_opened_and_closed_five_times_leaves_no_more_models_in_the_page(notebook, ui):
    from tests.e2e.test_browser_shell import open_interface

    book = notebook(["import frameloom as flm\nflm.enable()", FRAME], ui=ui)
    shell = open_interface(book, 1, "3 rows × 2 columns")
    tabs = shell.locator(".frameloom-tab-bar .frameloom-tab-title")

    def open_and_close():
        shell.get_by_role("button", name="Explore").click()
        expect(tabs).to_have_text(["Data", "History", "Exploration"])
        shell.locator(".frameloom-glimpse-row").filter(
            has=book.page.locator(".frameloom-glimpse-name").get_by_text("sales", exact=True)).click()
        expect(tabs).to_have_text(["Data", "History", "Exploration", "sales"])
        # The summary's histogram drawn: its figure's model, with plotly's widget code, is in the page.
        expect(shell.locator(".frameloom-tab-holder").nth(3).locator(".js-plotly-plot .bars .point")).to_have_count(10)
        # Each closed once it is seen gone, as a person does: a click aimed at a tab that the
        # closing of the one before moves lands where the tab was.
        for title, left in (("sales", ["Data", "History", "Exploration"]), ("Exploration", ["Data", "History"])):
            shell.locator(".frameloom-tab", has_text=title).get_by_role("button", name="Close tab").click()
            expect(tabs).to_have_text(left)
        expect(shell.locator(".js-plotly-plot")).to_have_count(0)

    open_and_close()
    after_first = models_settled(book)
    for _ in range(4):
        open_and_close()
    assert models_settled(book, at_most=after_first) <= after_first
    book.logs.assert_clean("as the exploration's tabs closed")
