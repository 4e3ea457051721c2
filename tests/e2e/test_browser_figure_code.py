"""plotly's widget code reaches a page once: in JupyterLab and in Notebook 7, a chart's first
figure and the figures of the exploration's pages (a date's summary, a number's, and the
number's pair view with two other columns picked) each bring the page less than 1 MB over the
kernel's websocket (the code itself, 5 MB, is served by frameloom's server extension and
imported by the page once, as the interface shows); the chart opens one figure widget, every
figure draws, and nothing logs an error. Where the page cannot have the code served, the
figures carry it. A notebook saved with its widgets' state draws its figure on another server,
or says in words that that server cannot. A figure widget of the user's own, which carries
the code and so starts a second plotly.js in the page, leaves the interface's figures answering
clicks after the page's width changed."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, choose
from tests.e2e.test_browser_chart_builder import draw_a_line_of_sales_over_time
from tests.e2e.test_browser_exploration_widths import TITANIC, TITANIC_NUMBERS, open_pair
from tests.e2e.test_browser_faults import SAVE_WIDGET_STATE

pytestmark = pytest.mark.e2e

GOAL_BYTES = 1_000_000
COMM_ID = re.compile(rb'"comm_id":\s*"([^"]+)"')


class KernelFrames:
    """What the kernels' websockets bring the pages from now on: each frame of a new figure
    widget's opening message, and of every later message to it, counted for that figure."""

    def __init__(self, page):
        self.page, self.context = page, page.context
        self.bytes = {}  # by the figure's comm id, in the order the figures opened
        self.taken = 0
        self.page.on("websocket", self._watch)
        # Notebook 7 opens a page of its own.
        self.context.on("page", self._new_page)

    def _new_page(self, page):
        page.on("websocket", self._watch)

    def _watch(self, socket):
        if "/api/kernels/" in socket.url:
            socket.on("framereceived", self._received)

    def _received(self, payload):
        data = payload if isinstance(payload, bytes) else payload.encode()
        if b'"comm_open"' in data and b'"frameloom.helper.FigureWidget"' in data:
            self.bytes[COMM_ID.search(data).group(1)] = 0
        for comm_id in self.bytes:
            if comm_id in data:
                self.bytes[comm_id] += len(data)

    def new_figures(self):
        """The bytes of each figure opened since the last call (with what reached it since)."""
        sizes = list(self.bytes.values())[self.taken:]
        self.taken = len(self.bytes)
        return sizes

    def stop(self):
        self.page.remove_listener("websocket", self._watch)
        self.context.remove_listener("page", self._new_page)


def open_column_summary(shell, column):
    """Click the column's row in the exploration's overview: its summary opens in a new tab; the
    summary's page."""
    shell.locator(".frameloom-tab-bar .frameloom-tab-title", has_text="Exploration").click()
    row = shell.locator(".frameloom-glimpse-row").filter(
        has=shell.page.locator(".frameloom-glimpse-name").get_by_text(column, exact=True))
    row.click()
    tab = shell.locator(".frameloom-tab", has_text=column)
    expect(tab).to_have_count(1)
    return shell.locator(".frameloom-tab-holder:visible")


def assert_new_figures_are_small(frames, what):
    sizes = frames.new_figures()
    assert sizes and max(sizes) <= GOAL_BYTES, f"{what}: the new figures brought {sizes} bytes"


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_new_figures_bring_less_than_a_megabyte_each_and_draw(notebook, browser_page, screenshot, ui):
    page, _ = browser_page
    frames = KernelFrames(page)
    try:
        book = notebook([SALES], ui=ui)
        # The issue's path: the properties picked in their lists, then a click on the "Figure
        # type" label, which leaves the list as a second request comes.
        shell, chart = draw_a_line_of_sales_over_time(book)
        (first,) = frames.new_figures()  # the chart opened one figure widget
        assert first <= GOAL_BYTES
        book.logs.assert_clean("as the chart drew its first figure")

        shell.get_by_role("button", name="Explore").click()
        expect(shell.locator(".frameloom-glimpse-row")).not_to_have_count(0)
        # A date's summary, a number's, and the number's pair view, in which each column
        # picked builds the view of the new pair anew: figures of every kind.
        for column in ("Date", "Sales"):
            summary = open_column_summary(shell, column)
            expect(summary.locator(".js-plotly-plot .trace").first).to_be_visible()
            assert_new_figures_are_small(frames, column)
            screenshot(summary, f"figure-code-{column.lower()}-{ui}")
        summary.get_by_role("tab", name="Bivariate plots", exact=True).click()
        # The field of the second column, behind its label "and".
        second = summary.locator(".widget-hbox", has=book.page.get_by_text("and", exact=True)).get_by_role("combobox")
        for column in ("Date", "Units", "Category"):
            if column != "Date":  # the first other column, shown at first
                choose(second, column)
            expect(summary.get_by_role("tab", name=column, exact=True).last).to_be_visible()
            expect(summary.locator(".js-plotly-plot:visible .trace").first).to_be_visible()
            assert_new_figures_are_small(frames, f"Sales and {column}")
            screenshot(summary, f"figure-code-sales-{column.lower()}-{ui}")
        book.logs.assert_clean("as the exploration drew its figures")
    finally:
        frames.stop()


# Notes, as plotly.js sets itself up (its last step), whether the interface showed rows by then.
# frameloom's own accessor, which follows each plotly.js that sets itself up, goes on doing so.
PLOTLY_SET_UP = """() => {
    const {get, set} = Object.getOwnPropertyDescriptor(window, 'Plotly');
    Object.defineProperty(window, 'Plotly', {configurable: true, get, set: (value) => {
        window.flmRowsBeforePlotly = [...document.querySelectorAll('.frameloom-grid-cell')]
            .some((cell) => !cell.classList.contains('frameloom-grid-pending') && cell.textContent !== '');
        set(value);
    }});
}"""


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_the_page_runs_the_served_code_once_the_interface_shows(notebook, ui):
    # plotly.js sets itself up as its code first runs, for up to a second of the page's main
    # thread: at the first figure, the figure and every kernel message behind it would wait;
    # while the interface is built, its first rows would.
    book = notebook([SALES], ui=ui)
    if ui == "lab":
        # A page of its own: the shared one may hold figures of earlier tests.
        book.reload()
    page = book.page
    assert page.evaluate("() => window.Plotly === undefined")
    page.evaluate(PLOTLY_SET_UP)
    book.run_all()
    book.output(0).first.get_by_role("button", name="Show frameloom UI").click()
    expect(book.output(0).first.locator(".frameloom-shell").get_by_role("button", name="Create chart")).to_be_visible()
    page.wait_for_function("() => window.Plotly !== undefined")
    assert page.evaluate("() => window.flmRowsBeforePlotly") is True
    assert page.locator(".js-plotly-plot").count() == 0


PLOT_WITHOUT_THE_INTERFACE = (
    "import frameloom as flm\n"
    "import pandas as pd\n"
    "flm.enable()\n"
    "sales = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\n"
    "flm.plot(sales, 'Units')"
)


def test_a_figure_made_before_the_interface_carries_the_code_and_all_draw_again_after_a_reload(
        notebook, browser_page):
    page, _ = browser_page
    frames = KernelFrames(page)
    try:
        book = notebook([PLOT_WITHOUT_THE_INTERFACE, "sales"])
        book.run_all()
        # No page has told the kernel where it serves plotly's code yet: the figure carries it.
        plain = book.output(0).first
        expect(plain.locator(".js-plotly-plot .trace").first).to_be_visible()
        (carrying,) = frames.new_figures()
        assert carrying > 4_000_000
        book.output(1).first.get_by_role("button", name="Show frameloom UI").click()
        shell = book.output(1).first.locator(".frameloom-shell")
        shell.get_by_role("button", name="Explore").click()
        summary = open_column_summary(shell, "Sales")
        expect(summary.locator(".js-plotly-plot .trace").first).to_be_visible()
        assert_new_figures_are_small(frames, "Sales")
        # The page drawn anew gets every widget's state from the kernel, the figure made
        # first now with the module that imports the served code: a page compiling the carried
        # code anew took a busy machine's figure past anywidget's 2 s, which then drops every
        # later message to it.
        before = dict(frames.bytes)
        book.reload()
        expect(book.output(0).first.locator(".js-plotly-plot .trace").first).to_be_visible()
        expect(book.output(1).first.locator(".frameloom-shell .js-plotly-plot .trace").first).to_be_visible()
        brought = {comm_id: frames.bytes[comm_id] - sent for comm_id, sent in before.items()}
        assert all(0 < size <= GOAL_BYTES for size in brought.values()), brought
    finally:
        frames.stop()
    book.logs.assert_clean("after the page was drawn anew")


@pytest.mark.parametrize("server", ["file-refused", "server-without-the-extension"])
def test_a_page_whose_server_does_not_serve_the_code_gets_figures_that_carry_it(request, notebook, browser_page,
                                                                                server):
    page, errors = browser_page
    frames = KernelFrames(page)
    # Notebook 7 loads a page of its own, which finds the code anew. Its server answers that it
    # has no such file (a proxy that blocks it), or runs without frameloom's extension.
    served = "**/frameloom/plotly-widget/*.js"
    if server == "file-refused":
        page.context.route(served, lambda route: route.fulfill(status=404, body=""))
        url = None
    else:
        url = request.getfixturevalue("server_without_the_extension")
    try:
        book = notebook([SALES], ui="notebook", server=url)
        book.run_all()
        book.output(0).first.get_by_role("button", name="Show frameloom UI").click()
        shell = book.output(0).first.locator(".frameloom-shell")
        shell.get_by_role("button", name="Explore").click()
        summary = open_column_summary(shell, "Sales")
        expect(summary.locator(".js-plotly-plot .trace").first).to_be_visible()
        (carrying,) = frames.new_figures()
        assert carrying > 4_000_000
        # The browser reports the refused file itself; nothing else may be logged.
        if server == "file-refused":
            errors[:] = [error for error in errors if "status of 404" not in error]
        book.logs.assert_clean("with the code carried by the figure")
    finally:
        page.context.unroute(served)
        frames.stop()


def served_slowly(route):
    """plotly's widget code as a server answers that takes 3 s: longer than the 2 s anywidget
    gives a widget's module and its initialize together, as a busy machine's first import of the
    5 MB may."""
    whole = route.request.url + "?whole"
    route.fulfill(status=200, content_type="text/javascript", body=(
        "await new Promise((done) => setTimeout(done, 3000));\n"
        f"export * from {whole!r};\nexport {{ default }} from {whole!r};\n"))


@pytest.mark.parametrize("server", ["another-port", "another-port-slow", "server-without-the-extension"])
def test_a_notebook_saved_with_widget_state_draws_its_figure_on_another_server(request, notebook, browser_page,
                                                                                screenshot, server):
    # The next day's server on another port (Notebook 7's own, with frameloom installed), also
    # one slow to serve plotly's code, or a colleague's that serves no plotly widget code: the
    # saved figure names neither server.
    page, _ = browser_page
    slow = lambda url: "/frameloom/plotly-widget/" in url and url.endswith(".js")  # noqa: E731
    if server == "another-port-slow":
        page.context.route(slow, served_slowly)
        request.addfinalizer(lambda: page.context.unroute(slow, served_slowly))
    book = notebook([SALES])
    draw_a_line_of_sales_over_time(book)
    book.page.evaluate(SAVE_WIDGET_STATE, True)
    try:
        book.reopen()  # saved with the widgets' state, its kernel shut down
    finally:
        book.page.evaluate(SAVE_WIDGET_STATE, False)
    url = request.getfixturevalue("server_without_the_extension" if server == "server-without-the-extension" else
                                  "notebook7_url")
    assert url.split(":")[-1] != book.server_url.split(":")[-1]
    other = notebook(path=book.path, server=url)
    # Drawn from the file, with no kernel behind it: the new kernel has none of its widgets.
    shell = other.output(0).first.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-disconnected-notice")).to_be_visible()
    if server != "server-without-the-extension":
        expect(shell.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    else:
        expect(shell.locator(".frameloom-figure-missing")).to_have_text(re.compile(
            r"^This figure cannot be drawn here: the Jupyter server of this page does not serve the widget code "
            r"of the plotly that made it"))
    screenshot(shell, f"figure-code-saved-state-{server}")
    other.logs.assert_clean("as the saved figure was drawn")


USERS_OWN_FIGURE = "import plotly.graph_objects as go\ngo.FigureWidget(go.Bar(x=['a', 'b', 'c'], y=[3, 1, 2]))"


def run_cell(book, index):
    """Run the cell `index` alone, as a person does: click into it, then Shift+Enter."""
    book.cell(index).locator(".jp-InputArea-editor").click()
    book.page.keyboard.press("Shift+Enter")


def test_a_figure_of_the_users_own_shown_after_the_interface_leaves_its_heatmap_answering_clicks(notebook):
    # The user's own figure carries plotly's code: its plotly.js starts after the one that drew
    # the interface's figures, and is the page's `Plotly` from then on. Fitted with that copy to
    # the narrower view beside the side window, the correlation matrix lost its events, and a
    # click on a cell opened nothing.
    book = notebook([TITANIC, USERS_OWN_FIGURE])
    page = book.page
    run_cell(book, 0)
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    shell.get_by_role("button", name="Explore").click()
    shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
    matrix = shell.locator(".js-plotly-plot:visible")
    expect(matrix.locator(".heatmaplayer image")).to_have_count(1, timeout=60_000)
    run_cell(book, 1)
    expect(book.output(1).first.locator(".js-plotly-plot .bars .point")).to_have_count(3)
    width = matrix.first.bounding_box()["width"]
    shell.get_by_role("button", name="Export").click()
    expect(shell.locator(".frameloom-side-window .frameloom-panel-title")).to_have_text("Export options")
    page.wait_for_function("([figure, width]) => figure.getBoundingClientRect().width < width - 100",
                           arg=[matrix.first.element_handle(), width])
    open_pair(page, shell, TITANIC_NUMBERS, "Age", "Fare")
    # Cleared while the kernel runs, as a person would: a plotly figure view that outlives its
    # kernel logs that it can no longer tell the kernel it is gone.
    book.clear_outputs()
    expect(page.locator(".js-plotly-plot")).to_have_count(0)
