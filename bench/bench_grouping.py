"""Group-by step: "New Table" and "New Columns" on 1M rows, through the step against its pandas code."""
import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.grouping_step import GroupbyWithMultiselect
from step_runs import manager_of, timed_execute, undo_window

RUNS = 11
ROWS = 1_000_000
GROUPS = (10, 10_000, 100_000)


def frame(groups):
    rng = np.random.default_rng(0)
    return pd.DataFrame({"key": rng.integers(0, groups, ROWS), "price": rng.random(ROWS), "tax": rng.random(ROWS),
                         "amount": rng.integers(0, 100, ROWS)})


def build_step(m, merge):
    """The step as a user sets it: group by key, sum of price and mean of tax."""
    step = GroupbyWithMultiselect(m)
    step.test_select_groupby_columns(["key"])
    step.test_select_columns_to_aggregate(["price"])
    step.test_select_aggregation_functions(["sum"])
    step.aggregation_section.add_selector()
    step.test_select_columns_to_aggregate(["tax"])
    step.test_select_aggregation_functions(["mean"])
    step.test_select_merge_result(merge)
    return step


def run():
    config.reset_options()
    for groups in GROUPS:
        df = frame(groups)
        for label, merge in (("New Table", False), ("New Columns", True)):
            m = manager_of(df)
            code = build_step(m, merge).get_code()
            kept = undo_window()

            def direct():
                namespace = {"pd": pd, "np": np, DF_OLD: df}
                exec(code, namespace)  # noqa: S102 - the step's own code, as the user would run it
                kept.append(namespace[DF_NEW])

            t_direct, t_step = [], []
            for _ in range(RUNS):
                t_direct.append(best_of(direct, repeat=1))
                # The step is built when the user opens it; the click on "Execute" runs it.
                step = build_step(m, merge)
                t_step.append(timed_execute(m, step))
                step.close()
            bare = min(t_direct)
            name = f"{label}, {groups:,} groups"
            report(f"{name}: pandas code alone (ms)", bare * 1e3)
            report(f"{name}: through the step (ms)", min(t_step) * 1e3)
            report(f"{name}: ratio step / code (goal <= 1.1)", min(t_step) / bare, "x")
