"""Column summary: kernel time from the click on a column to the summary's content, against the pandas work it needs (goals: <= 500 ms up to 100,000 rows; <= 1.5x value_counts + describe on 1M rows).

Measured in a real IPython kernel, as the click on a column of the glimpse reaches it: the
column's summary opens in a new tab and is built in the background until it replaces the
loading indicator. The bare pandas work is the column's value_counts() and describe();
medians of interleaved runs.
"""
from common import report, run_in_kernel

CELL = """
import json, statistics, time
import numpy as np
import pandas as pd
import frameloom as flm
from frameloom import helper
import frameloom.quorvis.__modules__ as q
from frameloom.wrangler import create_dataframe_ui

# The background build of each summary, kept to wait for it.
threads = []
start_in_background = helper.execute_asynchronously
def tracked(task):
    thread = start_in_background(task)
    threads.append(thread)
    return thread
helper.execute_asynchronously = tracked

rng = np.random.default_rng(7)
def kinds(rows):
    return {
        "floats": rng.normal(size=rows),
        "integers": rng.integers(0, 1000, rows),
        "texts": np.array([f"city {i}" for i in range(500)], dtype=object)[rng.integers(0, 500, rows)],
        "booleans": rng.random(rows) < 0.3,
    }
sales = pd.read_csv(flm.sales_csv)
cases = [("sales sample (360 rows)", sales, ["Units", "Sales", "Product"])]
for rows in (100_000, 1_000_000):
    df = pd.DataFrame(kinds(rows))
    cases.append((f"{rows:,} rows", df, list(df.columns)))

results = []
for name, df, columns in cases:
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    tabs = ui.parent_tabs
    ours = {column: [] for column in columns}
    bare = {column: [] for column in columns}
    for _ in range(7):
        for column in columns:
            click = q.open_univariate_summary_callback(column, ui.frame_history, tabs)
            start = time.perf_counter()
            click(None)
            threads[-1].join()
            ours[column].append(time.perf_counter() - start)
            content = tabs.selected().children[1].children
            assert content and not any("frameloom-loading" in w._dom_classes for w in content), "still loading"
            assert not any("could not be shown" in getattr(w, "value", "") for w in content), "the summary failed"
            tabs.close_view_tabs()
            series = df[column]
            start = time.perf_counter()
            series.value_counts()
            series.describe()
            bare[column].append(time.perf_counter() - start)
    for column in columns:
        results.append([name, column, statistics.median(ours[column]), statistics.median(bare[column])])
print("RESULT " + json.dumps(results))
"""


def run():
    results = run_in_kernel(CELL)
    worst_small, worst_ratio = 0.0, 0.0
    for name, column, ours, bare in results:
        report(f"{name}, {column}: click to content (ms)", ours * 1000)
        report("... value_counts + describe (ms)", bare * 1000)
        report("... ratio", ours / bare, "x")
        if name.startswith("1,000,000"):
            worst_ratio = max(worst_ratio, ours / bare)
        else:
            worst_small = max(worst_small, ours)
    report("slowest up to 100,000 rows against 500 ms (goal <= 1)", worst_small / 0.5, "x")
    report("largest ratio on 1M rows (goal <= 1.5)", worst_ratio, "x")
