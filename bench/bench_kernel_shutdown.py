"""Kernel shutdown through jupyter_client while the exploration scores predictive power (goal:
within 1 s, exit code 0, no signal), against an idle kernel that imported the same modules;
and in a fresh kernel whose first exploration works, shut down at moments spread over it,
against the same kernel once that exploration is done.

Interleaved runs; each starts a fresh kernel, runs the cell, then times `shutdown_kernel()`,
the call the Jupyter server makes. jupyter_client sends SIGTERM after half its wait (2.5 s).
The first exploration is the user's: the interface opened, Explore, Predictor patterns, Show
on a 100,000 x 40 frame; the kernel is shut down 0 to 3.6 s after the scores started, while
they are computed and while their heatmap's figure is made."""
import pathlib
import statistics
import sys
import time

from jupyter_client import KernelManager

from common import report

# The test module imports its helpers both as `tests.kernel_support` and as top-level modules.
ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT), str(ROOT / "tests")]
from test_kernel_shutdown_e2e import START  # noqa: E402
from test_kernel_shutdown_e2e import run as run_cell  # noqa: E402

# The same cell without the view: the same modules and frame, nothing running.
IDLE = START.replace("view = m.PredoraHeatmap(df, df_column_indices=list(df.columns))", "view = None").replace(
    "while not scoring()", "while False")
assert IDLE.count("None") == 1 and "while False" in IDLE
RUNS = 5

# The first exploration, clicked through in a fresh kernel; the cell returns DELAY seconds
# after the scores started (their progress bar shows).
FIRST_EXPLORATION = """
import time
import numpy as np, pandas as pd
import ipywidgets as widgets
from frameloom.wrangler import Wrangler
rng = np.random.default_rng(0)
df = pd.DataFrame({f"c{i}": rng.normal(size=100_000) for i in range(40)})
df["c1"] = df["c0"] * 2 + rng.normal(size=len(df))
shell = Wrangler(df, symbols={"df": df}, df_name="df")
def widgets_in(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from widgets_in(child)
def shown(test):
    # Looked for now and then: the kernel is as idle meanwhile as while the user looks.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        found = [w for w in widgets_in(shell) if test(w)]
        if found:
            return found[0]
        time.sleep(0.05)
    raise TimeoutError("not shown")
shell.open_exploration()
shown(lambda w: isinstance(w, widgets.Tab) and "Predictor patterns" in w.titles).selected_index = 1
shown(lambda w: isinstance(w, widgets.Button) and w.description == "Show").click()
shown(lambda w: isinstance(w, widgets.FloatProgress))
time.sleep(DELAY)
print("scoring")
"""
FIRST_EXPLORATION_TRIES = 10
DELAY_STEP = 0.4
# The same kernel once its first exploration is done (the heatmap shown): how long the kernel
# takes to end with what the exploration loaded, nothing running.
EXPLORATION_DONE = FIRST_EXPLORATION.replace(
    "time.sleep(DELAY)",
    'shown(lambda w: type(w).__name__ == "FigureWidget")\ntime.sleep(0.5)')
assert EXPLORATION_DONE != FIRST_EXPLORATION


def shutdown_time(code):
    manager = KernelManager(kernel_name="python3")
    manager.start_kernel()
    client = manager.client()
    client.start_channels()
    client.wait_for_ready(timeout=120)
    run_cell(client, code)
    client.stop_channels()
    process = manager.provisioner.process
    start = time.perf_counter()
    manager.shutdown_kernel()
    elapsed = time.perf_counter() - start
    return elapsed, process.returncode, manager._shutdown_status.name


def run():
    cases = {"idle kernel": IDLE, "during the predictive-power heatmap": START,
             "fresh kernel, first exploration done": EXPLORATION_DONE}
    times = {name: [] for name in cases}
    signalled = {name: 0 for name in cases}
    first = []
    for attempt in range(max(RUNS, FIRST_EXPLORATION_TRIES)):
        if attempt < RUNS:
            for name, code in cases.items():
                elapsed, code_, status = shutdown_time(code)
                times[name].append(elapsed)
                signalled[name] += code_ != 0 or status != "ShutdownRequest"
        if attempt < FIRST_EXPLORATION_TRIES:
            first.append(shutdown_time(FIRST_EXPLORATION.replace("DELAY", str(attempt * DELAY_STEP))))
    idle = statistics.median(times["idle kernel"])
    for name in cases:
        median = statistics.median(times[name])
        report(f"{name}: shutdown, median of {RUNS} (s)", median, " s")
        report(f"{name}: x idle", median / idle, "x")
        report(f"{name}: ended by a signal or exit code != 0 (runs)", signalled[name])
    name = "fresh kernel, first exploration scoring"
    elapsed = [e for e, _, _ in first]
    report(f"{name}: shutdown, median of {len(first)} (s)", statistics.median(elapsed), " s")
    report(f"{name}: slowest (s, goal <= 1)", max(elapsed), " s")
    report(f"{name}: tries over 1 s", sum(e > 1 for e in elapsed))
    report(f"{name}: ended by a signal or exit code != 0 (tries)",
           sum(code != 0 or status != "ShutdownRequest" for _, code, status in first))
    report(f"{name}: slowest x idle", max(elapsed) / idle, "x")
    done = statistics.median(times["fresh kernel, first exploration done"])
    report(f"{name}: median x first exploration done", statistics.median(elapsed) / done, "x")
    report(f"{name}: slowest x first exploration done", max(elapsed) / done, "x")
