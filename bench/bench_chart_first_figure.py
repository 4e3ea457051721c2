"""First chart of a kernel: "Create chart" and the first figure, in the kernel, in a fresh interpreter whose interface has been open 4 s (goals: <= 100 ms and <= 0.6 s).

Each run starts a fresh IPython kernel, opens the interface on the sales sample, waits, then
clicks "Create chart" (its handler, timed) and draws a line of sales over time (timed from
the figure type's choice to the figure shown). Interleaved cases: the interface's warm-up
as it is, with the click 4 s after the interface opened or at once, and without the warm-up
(turned off in the kernel) 4 s after; medians of 5 runs each. And what the warm-up costs a
click meanwhile: "Create chart" clicked (its modules imported) while the warm-up imports the
figure widget's modules, against the same clicks without a warm-up.
"""
import statistics

from common import report, run_in_kernel

CELL = """
import json, time
import pandas as pd
import frameloom as flm
from frameloom import _warm_up
from frameloom.wrangler import Wrangler

if not WARM_UP:
    _warm_up.warm_up_charts = lambda: None
sales = pd.read_csv(flm.sales_csv, parse_dates=["Date"])
shell = Wrangler(sales, symbols={"sales": sales}, df_name="sales")
time.sleep(OPEN_SECONDS)

start = time.perf_counter()
shell.open_chart()
create = time.perf_counter() - start
chart = shell.charts[-1]
import frameloom.views.chart_builder_options as options

def add(name, value):
    chart.config_got_selected(getattr(options, name))
    for input_name in ("singleselect", "columns"):
        if hasattr(chart.configs[-1], input_name):
            getattr(chart.configs[-1], input_name).value = value
            return

start = time.perf_counter()
chart.set_figure_type("line")
add("XAxisWithMaybeSortColumn", "Date")
add("YAxisWithMultipleColumns", ["Sales"])
deadline = time.monotonic() + 120
while not hasattr(chart.result_renderer.result_outlet.children[0], "data"):  # the loading text until then
    if time.monotonic() > deadline:
        raise SystemExit("no figure was drawn")
    time.sleep(0.002)
first = time.perf_counter() - start
print("RESULT " + json.dumps([create, first]))
"""

# Clicks on "Create chart" (its modules imported ahead) while the warm-up imports the figure
# widget's modules, against the same clicks without a warm-up: what the warm-up costs a click.
CLICKS = """
import json, statistics, time
import pandas as pd
import frameloom as flm
from frameloom import _warm_up
from frameloom.wrangler import Wrangler

if not WARM_UP:
    _warm_up.warm_up_charts = lambda: None
    _warm_up.CHART_MODULES[1]()
sales = pd.read_csv(flm.sales_csv, parse_dates=["Date"])
shell = Wrangler(sales, symbols={"sales": sales}, df_name="sales")
# The clicks come once plotly's first figure is made, while the figure widget's modules are
# imported; looked at, not waited for (a first use that waits makes the stage go on).
while WARM_UP and _warm_up._warm_ups.get("plotly's first figure") != "warm":
    time.sleep(0.01)
times = []
for _ in range(12):
    start = time.perf_counter()
    shell.open_chart()
    times.append(time.perf_counter() - start)
    time.sleep(0.1)
print("RESULT " + json.dumps(statistics.median(times)))
"""

CASES = {
    "warm-up, clicked 4 s after the interface opened": (True, 4),
    "warm-up, clicked at once": (True, 0),
    "no warm-up, clicked 4 s after": (False, 4),
}
RUNS = 5


def run():
    times = {name: ([], []) for name in CASES}
    clicks = {True: [], False: []}
    for _ in range(RUNS):
        for name, (warm_up, open_seconds) in CASES.items():
            cell = CELL.replace("WARM_UP", str(warm_up)).replace("OPEN_SECONDS", str(open_seconds))
            create, first = run_in_kernel(cell)
            times[name][0].append(create)
            times[name][1].append(first)
        for warm_up in clicks:
            clicks[warm_up].append(run_in_kernel(CLICKS.replace("WARM_UP", str(warm_up))))
    medians = {name: (statistics.median(creates), statistics.median(firsts))
               for name, (creates, firsts) in times.items()}
    for name, (create, first) in medians.items():
        report(f"{name}: Create chart (ms)", create * 1000)
        report("... first figure (s)", first)
    create, first = medians["warm-up, clicked 4 s after the interface opened"]
    before_create, before_first = medians["no warm-up, clicked 4 s after"]
    report("Create chart against the goal (goal <= 100 ms)", create / 0.1, "x")
    report("first figure against the goal (goal <= 0.6 s)", first / 0.6, "x")
    report("Create chart x without the warm-up", create / before_create, "x")
    report("first figure x without the warm-up", first / before_first, "x")
    at_once = medians["warm-up, clicked at once"][1]
    report("first figure clicked at once x without the warm-up", at_once / before_first, "x")
    during, alone = statistics.median(clicks[True]), statistics.median(clicks[False])
    report("Create chart while the figure widget is warmed up (ms)", during * 1000)
    report("... without a warm-up (ms)", alone * 1000)
    report("... ratio", during / alone, "x")
