"""Long analyses: the click on Execute at the 50th step against the 1st, 10k rows, in a real kernel (goal: <= 1.2x, with the Data or the History tab shown).

The step is chosen in the catalogue as the browser's message chooses it ("Copy a column"),
given its name and run with a click on Execute, 50 times on one interface; it writes the same
column each time, so the frame keeps its size and only the history grows. A mark n stands
for the clicks n-4 ... n (1 for 1 ... 5). Rounds with the Data tab
shown and rounds with the History tab shown alternate; each figure is the median over the
rounds. The History on screen follows the steps in place: a click adds one row and changes
the code's text, whatever the number of steps.
"""
from common import report, run_in_kernel

ROUNDS = 5
STEPS = 50
MARKS = (1, 10, 20, 40, 50)
WINDOW = 5

CELL = """
import gc, json, statistics, time
import ipywidgets
import numpy as np
import pandas as pd
from frameloom.wrangler import create_dataframe_ui

rng = np.random.default_rng(7)
df = pd.DataFrame({"city": rng.choice(["Oslo", "Lima", "Kyiv"], 10_000), "x": rng.random(10_000),
                   "k": rng.integers(0, 100, 10_000)})
click = {"event": "click"}
times = {"Data": {m: [] for m in MARKS}, "History": {m: [] for m in MARKS}}
widgets_open = {}
for _ in range(ROUNDS):
    for tab in ("Data", "History"):
        ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
        ui.show_ui()
        tabs = ui.parent_tabs
        tabs.select(tabs.history if tab == "History" else ui.grid)
        picker = ui.step_picker
        message = {"type": "choose", "position": [s["label"] for s in picker.steps].index("Copy a column")}
        gc.collect()
        before = len(ipywidgets.widgets.widget._instances)
        for n in range(1, STEPS + 1):
            picker._handle_message_from_js(picker, message)
            step = ui._chosen_step
            step.new_column_name_input.value = "copy"
            start = time.perf_counter()
            step.execute_button._handle_button_msg(None, click, [])
            seconds = time.perf_counter() - start
            assert len(ui.frame_history.transformations) == n
            for mark in MARKS:
                if max(1, mark - WINDOW + 1) <= n <= max(mark, WINDOW):
                    times[tab][mark].append(seconds)
        widgets_open[tab] = len(ipywidgets.widgets.widget._instances) - before
print("RESULT " + json.dumps({"times": {tab: {n: statistics.median(v) for n, v in t.items()} for tab, t in times.items()},
                              "widgets": widgets_open}))
"""


def run():
    cell = (CELL.replace("ROUNDS", str(ROUNDS)).replace("STEPS", str(STEPS)).replace("MARKS", repr(MARKS))
            .replace("WINDOW", str(WINDOW)))
    results = run_in_kernel(cell)
    for tab, times in results["times"].items():
        for n in MARKS:
            report(f"{tab} tab shown: click on Execute at step {n} (ms)", times[str(n)] * 1e3)
        report(f"{tab} tab shown: step {STEPS} / step 1 (goal <= 1.2)", times[str(STEPS)] / times["1"], "x")
        report(f"{tab} tab shown: widgets left open by {STEPS} steps", results["widgets"][tab])
