"""Running calculations: the steps' code through the step base against plain pandas, 1M rows."""
import warnings

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_OLD
from frameloom.transformation_plugins.running_calc_steps import CumulativeSum, PercentageChange
from step_runs import manager_of, timed_execute

ROWS = 1_000_000
RUNS = 5


def frame(groups, rng):
    df = pd.DataFrame({"g": rng.integers(0, groups, ROWS), "v": rng.random(ROWS)})
    df.loc[rng.random(ROWS) < 0.1, "v"] = np.nan  # gaps, which the percentage change fills
    return df


def pandas_code(df, code):
    namespace = {DF_OLD: df.copy(deep=False), "pd": pd}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)  # pandas' default fill, which the step writes out
        exec(code, namespace)  # noqa: S102
    return namespace[DF_OLD]


def run():
    config.reset_options()
    rng = np.random.default_rng(0)
    cases = [
        # label, groups, step class, the plain pandas code a user would type
        ("percentage change, 10 groups", 10, PercentageChange,
         f"{DF_OLD}['v_pct_change'] = {DF_OLD}.groupby(['g'])['v'].transform('pct_change')"),
        ("percentage change, 100k groups", 100_000, PercentageChange,
         f"{DF_OLD}['v_pct_change'] = {DF_OLD}.groupby(['g'])['v'].transform('pct_change')"),
        ("cumulative sum, 100k groups", 100_000, CumulativeSum,
         f"{DF_OLD}['v_cumsum'] = {DF_OLD}.groupby(['g'])['v'].cumsum()"),
    ]
    with pd.option_context("mode.copy_on_write", True):
        for label, groups, cls, code in cases:
            df = frame(groups, rng)
            m = manager_of(df)
            t_step, results = [], []
            for _ in range(RUNS):
                step = cls(m)
                step.value_column_input.value = "v"
                step.groupby_columns_input.value = ["g"]
                t_step.append(timed_execute(m, step, results=results))
            expected = pandas_code(df, code)
            pd.testing.assert_frame_equal(results[-1], expected)
            bare = best_of(lambda: pandas_code(df, code), repeat=RUNS)
            report(f"{label}: pandas code (ms)", bare * 1e3)
            report(f"{label}: step (ms)", min(t_step) * 1e3)
            report(f"{label}: ratio step / pandas code", min(t_step) / bare, "x")
