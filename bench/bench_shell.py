"""Step catalogue: kernel time from choosing a step to its widgets in the side window (goal: < 200 ms, also with 1,000 columns).

Measured in a real IPython kernel, as the browser's message reaches it: the shell builds the
step on the current frame and shows it in the side window. The step is the tests' trivial
one (a column dropdown, a name and a button) until the real steps are in the catalogue.
"""
import pathlib

from common import report, run_in_kernel

STEP = (pathlib.Path(__file__).resolve().parents[1] / "tests" / "step_support.py").read_text(encoding="utf-8")

CELL = """
import json, statistics, time
import numpy as np
import pandas as pd
from frameloom import step_catalogue
from frameloom.wrangler import create_dataframe_ui

exec(STEP_SOURCE)  # the step class, in the kernel's main module
step_catalogue.STEPS.append(step_catalogue.StepEntry("Copy column", "Copy a column", "__main__", "CopyColumn"))

rng = np.random.default_rng(7)
frames = {
    "200 rows x 4 columns": pd.DataFrame({"a": range(200), "b": 1.5, "c": "x", "d": True}),
    "1M rows x 20 columns": pd.DataFrame(rng.random((1_000_000, 20)), columns=[f"c{i}" for i in range(20)]),
    "10,000 rows x 1,000 columns": pd.DataFrame(rng.random((10_000, 1_000)), columns=[f"c{i}" for i in range(1_000)]),
}
results = {}
for name, df in frames.items():
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    picker = ui.step_picker
    position = [step["label"] for step in picker.steps].index("Copy column")
    message = {"type": "choose", "position": position}
    times = []
    for _ in range(15):
        start = time.perf_counter()
        picker._handle_message_from_js(picker, message)
        times.append(time.perf_counter() - start)
        assert ui.side_window_outlet.shown() is ui._chosen_step.widget
    results[name] = statistics.median(times)
print("RESULT " + json.dumps(results))
"""


def run():
    results = run_in_kernel(CELL.replace("STEP_SOURCE", repr(STEP)))
    for name, seconds in results.items():
        report(f"choose a step, {name} (ms, goal < 200)", seconds * 1000)
    report("slowest against the goal (goal <= 1)", max(results.values()) / 0.2, "x")


