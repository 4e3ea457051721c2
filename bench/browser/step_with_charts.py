"""The browser run of bench_browser_step_with_charts: run with pytest and the browser tests'
fixtures (tests/e2e/conftest.py as a plugin); it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts no time."""
import json
import os
import time

from playwright.sync_api import expect

from tests.e2e.chart_support import choose_x_and_y
from tests.e2e.conftest import PAGE_QUIET
from tests.e2e.test_browser_shell import open_interface
from tests.e2e.test_browser_table_steps import pick_step, type_code

# The frame: 200k rows x 8 columns.
FRAME = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import numpy as np\n"
    "import pandas as pd\n"
    "rng = np.random.default_rng(7)\n"
    "rows = 200_000\n"
    "df = pd.DataFrame({**{f'x{i}': rng.normal(size=rows) for i in range(5)},\n"
    "                   'city': rng.choice(['Berlin', 'Lisbon', 'Oslo', 'Quito'], rows),\n"
    "                   'units': rng.integers(0, 100, rows),\n"
    "                   'day': pd.Timestamp('2024-01-01') + pd.to_timedelta(rng.integers(0, 900, rows), unit='D')})"
)
SUMMARY = "200,000 rows × 8 columns"
CHARTS = 5
ROUNDS = 7
# After each step the chart shown draws its figure anew in the background: the next step is
# taken at a quiet moment, once it has.
SETTLE_SECONDS = 3

# From the click on Execute (noted as the page sees it) to the cell's source holding `marker`,
# in the page's own clock.
WATCH = """([id, marker]) => {
    const source = window.flmPanels[id].content.widgets[1].model.sharedModel;
    const watch = (window.flmWatch = {clicked: null, written: null});
    document.addEventListener('click', () => { watch.clicked = performance.now(); }, {capture: true, once: true});
    const written = () => {
        if (watch.written === null && source.getSource().includes(marker)) {
            watch.written = performance.now();
            source.changed.disconnect(written);
        }
    };
    source.changed.connect(written);
}"""


def activate(book):
    book._panel_call("(panel) => window.jupyterapp.shell.activateById(panel.id)")


def open_charts(shell, count):
    """`count` charts of x0 against x1, each drawn; the last one's tab stays shown."""
    for opened in range(1, count + 1):
        shell.get_by_role("button", name="Create chart").click()
        expect(shell.locator(".frameloom-tab", has_text="Chart")).to_have_count(opened)
        chart = shell.locator(".frameloom-tab-holder:visible .frameloom-chart-builder")
        expect(chart).to_have_count(1)
        expect(chart.get_by_text("Add xAxis or yAxis in the property search")).to_be_visible()
        choose_x_and_y(chart, "x0", "x1")
        # 10,000 sampled rows, drawn with WebGL: the axes' titles tell that it is drawn.
        expect(chart.locator(".js-plotly-plot .xtitle")).to_have_text("x0", timeout=60_000)


def execute_to_cell(book, shell, step):
    """Seconds from the click on Execute of a Custom code step to its code in the cell."""
    activate(book)
    time.sleep(SETTLE_SECONDS)
    side = pick_step(shell, "custom", "Custom code")
    type_code(f"df = df.assign(step_{step}={step})")(side)
    book._panel_call(PAGE_QUIET)
    book.answer_pending()
    book.page.evaluate(WATCH, [book.id, f"step_{step}={step}"])
    side.get_by_role("button", name="Execute").click()
    book.page.wait_for_function("window.flmWatch.written !== null", timeout=120_000)
    expect(side.locator(".frameloom-panel-title")).to_be_hidden()
    return book.page.evaluate("(window.flmWatch.written - window.flmWatch.clicked) / 1000")


def test_execute_to_the_cell_with_charts_open_and_without(notebook):
    books = {}
    for name, charts in (("none", 0), ("charts", CHARTS)):
        book = notebook([FRAME, "df"])
        shell = open_interface(book, 1, SUMMARY)
        open_charts(shell, charts)
        books[name] = (book, shell)
    times = {"none": [], "charts": []}
    for step in range(ROUNDS + 1):
        # Interleaved, each going first in turn; the first round warms up.
        for name in (("none", "charts") if step % 2 else ("charts", "none")):
            took = execute_to_cell(*books[name], step)
            if step:
                times[name].append(took)
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out:
        json.dump({"times": times}, out)
