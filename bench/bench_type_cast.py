"""Change data type: the step on 1M-row text columns against its pandas code; choosing a type on 1,000 columns."""
import time

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_OLD
from frameloom.transformations.type_cast_step import DtypeTransformer
from step_runs import manager_of, timed_execute

ROWS = 1_000_000
RUNS = 5


def text_frame():
    rng = np.random.default_rng(0)
    days = pd.Timestamp("2000-01-01") + pd.to_timedelta(rng.integers(0, 9000, ROWS), unit="D")
    return pd.DataFrame({
        "numbers": rng.integers(0, 1_000_000, ROWS).astype(str).astype(object),
        "dates": days.strftime("%Y-%m-%d").astype(object),
        "kinds": rng.choice(["red", "green", "blue", "amber"], ROWS).astype(object),
    })


CASES = [("numbers-as-text to Integer", "numbers", "int64"), ("numbers-as-text to Float", "numbers", "float64"),
         ("dates-as-text to Datetime", "dates", "datetime64[ns]"), ("categories to Categorical", "kinds", "category")]


def run():
    config.reset_options()
    df = text_frame()
    for label, column, target in CASES:
        m = manager_of(df)
        code = None
        t_direct, t_step, t_open = [], [], []
        for _ in range(RUNS):
            start = time.perf_counter()
            step = DtypeTransformer(m, column=column)  # the user opens the step on the column
            step.test_set_target_dtype(target)
            t_open.append(time.perf_counter() - start)
            code = step.get_code()
            t_step.append(timed_execute(m, step))
            frame = df.copy()  # what the user's code changes in place, made beforehand

            def direct():
                exec(code, {"pd": pd, DF_OLD: frame})  # noqa: S102

            t_direct.append(best_of(direct, repeat=1))
        bare = min(t_direct)
        report(f"{label}: pandas code alone (ms)", bare * 1e3)
        report(f"{label}: step run (ms)", min(t_step) * 1e3)
        report(f"{label}: ratio step / code (goal <= 1.1)", min(t_step) / bare, "x")
        report(f"{label}: opening the step, type chosen (ms)", min(t_open) * 1e3)

    wide = pd.DataFrame(np.zeros((100, 1000)), columns=[f"c{i}" for i in range(1000)])
    m = manager_of(wide, "wide")
    report("1,000 columns: opening the step without a column (s)", best_of(lambda: DtypeTransformer(m), repeat=3), "s")
    step = DtypeTransformer(m)
    targets = iter(["datetime64[ns]", "int64", "string", "float32"] * 10)
    report("1,000 columns: choosing a target type (s, goal < 0.2)",
           best_of(lambda: step.test_set_target_dtype(next(targets)), repeat=5), "s")
    report("1,000 columns: choosing another column (s)",
           best_of(lambda: step.test_set_column_name("c999"), repeat=1), "s")
