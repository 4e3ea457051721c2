"""Group-by step: "New Table" and "New Columns" on 1M rows, through the step against its pandas code.

Integer keys on 1M x 4, and a text key on 1M x 20: pandas' default text, which pandas 2 stores
as objects (as it reads text from a CSV file) and pandas 3 as str. Each time is the median of
runs that alternate between the bare code and the click on "Execute"."""
import statistics

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.grouping_step import GroupbyWithMultiselect
from step_runs import manager_of, table_columns, timed_execute, undo_window

RUNS = 11
ROWS = 1_000_000
GROUPS = (10, 10_000, 100_000)


def frame(groups):
    rng = np.random.default_rng(0)
    return pd.DataFrame({"key": rng.integers(0, groups, ROWS), "price": rng.random(ROWS), "tax": rng.random(ROWS),
                         "amount": rng.integers(0, 100, ROWS)})


def text_key_frame():
    """1M x 20: 18 float columns c0 ... c17, integer keys "k" and the text key "s" (100 names)."""
    return pd.DataFrame(table_columns(ROWS, 18, np.random.default_rng(0)))


def build_step(m, merge, key="key", columns=("price", "tax")):
    """The step as a user sets it: group by the key, sum of the first column and mean of the second."""
    step = GroupbyWithMultiselect(m)
    step.test_select_groupby_columns([key])
    step.test_select_columns_to_aggregate([columns[0]])
    step.test_select_aggregation_functions(["sum"])
    step.aggregation_section.add_selector()
    step.test_select_columns_to_aggregate([columns[1]])
    step.test_select_aggregation_functions(["mean"])
    step.test_select_merge_result(merge)
    return step


def compare(name, df, goal, **choice):
    for label, merge in (("New Table", False), ("New Columns", True)):
        m = manager_of(df)
        code = build_step(m, merge, **choice).get_code()
        kept = undo_window()

        def direct():
            namespace = {"pd": pd, "np": np, DF_OLD: df}
            exec(code, namespace)  # noqa: S102 - the step's own code, as the user would run it
            kept.append(namespace[DF_NEW])

        t_direct, t_step = [], []
        for _ in range(RUNS):
            t_direct.append(best_of(direct, repeat=1))
            # The step is built when the user opens it; the click on "Execute" runs it.
            step = build_step(m, merge, **choice)
            t_step.append(timed_execute(m, step))
            step.close()
        bare, through = statistics.median(t_direct), statistics.median(t_step)
        report(f"{label}, {name}: pandas code alone (ms)", bare * 1e3)
        report(f"{label}, {name}: through the step (ms)", through * 1e3)
        report(f"{label}, {name}: ratio step / code (goal <= {goal})", through / bare, "x")


def run():
    config.reset_options()
    for groups in GROUPS:
        compare(f"{groups:,} groups", frame(groups), 1.1)
    df = text_key_frame()
    compare(f"text key ({df['s'].dtype})", df, 1.2, key="s", columns=("c0", "c1"))
