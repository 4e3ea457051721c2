"""The browser run of bench_browser_first_chart: run with pytest and the browser tests' fixtures
(tests/e2e/conftest.py as a plugin); it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts no time.

Each round opens a new notebook (a fresh kernel) in a page of its own, loaded anew, of
JupyterLab or of Notebook 7, in one of two headless Chromiums: one that composites the page on a
GPU as a person's browser does (SwiftShader's GPU, in software, where the machine has none), and
the browser tests' own, run with --disable-gpu, which reads each WebGL canvas back to the
page's main thread to composite it in software, a few hundred ms for a chart of many points; shows the interface on a frame of 100,000 rows and clicks "Create
chart" OPEN_SECONDS after the interface showed, or as soon as it shows: timed to the chart's
panel drawn. Then a line chart with the mouse, and the pick of the x column (Date) timed to the
page taking in the figure's traces from the kernel and to the figure drawn: the kernel's first
figure. Each time is the page's own, from the event the
clicked element acts on to the frame painted after what it waited for came into the page. The
front ends and cases take turns round by round."""
import json
import os

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import add_property, choose, open_list
from tests.e2e.conftest import CHROMIUM, CHROMIUM_FLAGS, TIMEOUT_MS, Notebook, open_page

ROUNDS = int(os.environ.get("FRAMELOOM_BENCH_ROUNDS", "5"))
OPEN_SECONDS = 4
# (front end, seconds between the interface shown and "Create chart", browser): the browser
# tests' one is timed in the case the goals are for.
CASES = [(ui, wait, browser) for ui in ("lab", "notebook")
         for wait, browser in ((OPEN_SECONDS, "gpu"), (0, "gpu"), (OPEN_SECONDS, "no gpu"))]
GPU_FLAGS = [flag for flag in CHROMIUM_FLAGS if flag != "--disable-gpu"] + [
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]

FRAME = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import numpy as np\n"
    "import pandas as pd\n"
    "rng = np.random.default_rng(3)\n"
    "rows = 100_000\n"
    "sales = pd.DataFrame({\n"
    "    'Date': pd.Timestamp('2015-01-01') + pd.to_timedelta(np.arange(rows), unit='h'),\n"
    "    'Sales': rng.gamma(2.0, 150.0, rows).round(2),\n"
    "    'Category': rng.choice(['Home office', 'Kitchen', 'Outdoor'], rows),\n"
    "    'Product': rng.choice([f'Product {i}' for i in range(40)], rows),\n"
    "})\n"
    "sales"
)

# Armed before a click: the time of the next `start` event in the page (the event the clicked
# element acts on), and for each of the functions `ready` the first frame painted once it held
# of `scope` at a frame before (looked at in each frame: a figure of many points is drawn on a
# canvas, which no change of the document tells).
ARM = """([scope, ready, start]) => {
    const mark = window.flmMark = {started: null, shown: ready.map(() => null)};
    const holds = ready.map((text) => new Function('scope', `return (${text})(scope);`));
    document.addEventListener(start, () => { mark.started = mark.started ?? performance.now(); },
                              {capture: true, once: true});
    const look = () => {
        const root = document.querySelector(scope);
        holds.forEach((test, i) => {
            if (mark.started !== null && mark.shown[i] === null && root && test(root)) {
                mark.shown[i] = -1;
                requestAnimationFrame(() => { mark.shown[i] = performance.now(); });
            }
        });
        if (mark.shown.includes(null)) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
}"""
# Armed with ARM: the time the page's kernel connection has taken in the first message that
# gives a figure widget its traces (the page has the figure, plotly is yet to draw it).
HEAR = """(id) => {
    const mark = window.flmMark;
    const kernel = window.flmPanels[id].sessionContext.session.kernel;
    const heard = (_, message) => {
        const state = message.content?.data?.state;
        if (mark.started !== null && Array.isArray(state?._widget_data) && state._widget_data.length > 0) {
            mark.heard = performance.now();
            kernel.iopubMessage.disconnect(heard);
        }
    };
    kernel.iopubMessage.connect(heard);
}"""
HEARD = "() => (window.flmMark.heard - window.flmMark.started) / 1000"
# The chart's panel: its figure type choice is shown.
PANEL = "(chart) => chart.querySelector('.frameloom-chart-figure-type input') !== null"
# The figure: plotly has drawn one trace and its axes' ticks.
FIGURE = """(chart) => {
    const graph = chart.querySelector('.js-plotly-plot');
    return Boolean(graph && graph._fullData && graph._fullData.length === 1 && graph.querySelector('.xtick'));
}"""
TAKEN = "() => !window.flmMark.shown.some((at) => at === null || at < 0)"
ELAPSED = "() => window.flmMark.shown.map((at) => (at - window.flmMark.started) / 1000)"


def timed_click(page, locator, scope, ready, start, panel_id=None):
    """Click `locator` with the mouse; for each of `ready` (JavaScript functions of the element
    `scope`, a CSS selector), the seconds from the click's `start` event ("click" for a button,
    "mousedown" for an option of a list, which takes it as pressed) until the page painted a
    frame after it held. With `panel_id` (a notebook's), first the seconds until the page took
    in the figure's traces from that notebook's kernel."""
    page.evaluate(ARM, [scope, ready, start])
    if panel_id is not None:
        page.evaluate(HEAR, panel_id)
    locator.click()
    page.wait_for_function(TAKEN, timeout=60_000)
    heard = [page.evaluate(HEARD)] if panel_id is not None else []
    return heard + page.evaluate(ELAPSED)


def first_chart(book, wait):
    """One round in the fresh kernel of `book`: the times of "Create chart", of the first
    figure's traces taken in by the page and of the figure drawn."""
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    create = shell.get_by_role("button", name="Create chart")
    expect(create).to_be_visible()
    book.page.wait_for_timeout(wait * 1000)
    scope = f"[id='{book.id}'] .frameloom-chart-builder"
    (created,) = timed_click(book.page, create, scope, [PANEL], "click")
    chart = shell.locator(".frameloom-chart-builder")
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")
    add_property(chart, "xAxis")
    option = open_list(chart.get_by_role("combobox").nth(2), "Date")
    came, first = timed_click(book.page, option, scope, [FIGURE], "mousedown", panel_id=book.id)
    return created, came, first


@pytest.fixture(scope="module")
def gpu_page(browser_page, lab_url):
    """A JupyterLab page in a Chromium that composites on a GPU, and the errors it logs (the same
    list as the browser tests' page's)."""
    page, errors = browser_page
    browser = page.context.browser.browser_type.launch(executable_path=CHROMIUM, headless=True, args=GPU_FLAGS)
    context = browser.new_context(viewport=page.viewport_size)
    context.set_default_timeout(TIMEOUT_MS)
    yield open_page(context, f"{lab_url[0]}/lab", errors), errors
    context.close()
    browser.close()


def fresh_notebook(browser_page, lab_url, notebook7_url, ui):
    """A notebook with the frame's cell in a page of its own, loaded anew (JupyterLab's with a
    workspace of its own), as a person opens one, in the browser of `browser_page`: a page that
    drew a figure before has plotly's widget code running already."""
    page, errors = browser_page
    errors.clear()
    if ui == "lab":
        own = open_page(page.context, f"{lab_url[0]}/lab?reset", errors)
        book = Notebook(own, lab_url[1], [FRAME], errors)
    else:
        book = Notebook(page, lab_url[1], [FRAME], errors, url=notebook7_url)
    return book, errors


# What the rounds measured so far, by case: each round is a test of its own (a browser test's
# time limit holds for each), written out after each.
TIMES = {f"{ui} {wait} {browser}": {"create": [], "came": [], "first": []} for ui, wait, browser in CASES}


@pytest.mark.parametrize("ui, wait, browser", [
    pytest.param(ui, wait, browser, id=f"{number}-{ui}-{wait}s-{browser.replace(' ', '-')}")
    for number in range(1, ROUNDS + 1) for ui, wait, browser in CASES])
def test_first_chart_of_a_fresh_kernel(request, lab_url, notebook7_url, ui, wait, browser):
    pages = request.getfixturevalue("gpu_page" if browser == "gpu" else "browser_page")
    book, errors = fresh_notebook(pages, lab_url, notebook7_url, ui)
    try:
        created, came, first = first_chart(book, wait)
        book.answer_pending()
        book.logs.assert_clean("in the round")
        assert errors == [], "the browser logged errors"
    finally:
        page = book.page
        book.close()
        page.close()
    for name, value in (("create", created), ("came", came), ("first", first)):
        TIMES[f"{ui} {wait} {browser}"][name].append(value)
    print(f"{ui} {wait} {browser}: Create chart {created * 1000:.0f} ms, first figure in the page {came:.3f} s, "
          f"drawn {first:.3f} s", flush=True)
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out_file:
        json.dump({"times": TIMES}, out_file)
