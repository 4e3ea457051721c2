"""The glimpse of 1M rows x 50 columns and the summary of a 1M-row column of each kind, against the pandas calls they need."""
import time

import ipywidgets as widgets
import numpy as np
import pandas as pd

from common import best_of, report

ROWS = 1_000_000
COLUMNS = 50


def mixed_frame(rng):
    """50 columns of ten kinds: integers, floats with gaps, texts of few and of many values,
    datetimes, booleans, categories, time spans, nullable integers and texts with gaps."""
    few = np.array([f"city {i}" for i in range(100)], dtype=object)
    many = np.array([f"customer {i:07d}" for i in range(ROWS)], dtype=object)
    makers = [
        lambda: rng.integers(0, 1000, ROWS),
        lambda: np.where(rng.random(ROWS) < 0.1, np.nan, rng.normal(size=ROWS)),
        lambda: few[rng.integers(0, len(few), ROWS)],
        lambda: many[rng.permutation(ROWS)],
        lambda: pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 10**6, ROWS), unit="min"),
        lambda: rng.random(ROWS) < 0.3,
        lambda: pd.Categorical(few[rng.integers(0, 20, ROWS)]),
        lambda: pd.to_timedelta(rng.integers(0, 10**4, ROWS), unit="s"),
        lambda: pd.array(np.where(rng.random(ROWS) < 0.2, None, rng.integers(0, 50, ROWS)), dtype="Int64"),
        lambda: np.where(rng.random(ROWS) < 0.2, None, few[rng.integers(0, len(few), ROWS)]),
    ]
    return pd.DataFrame({f"c{i}": makers[i % len(makers)]() for i in range(COLUMNS)})


def run():
    from frameloom import helper
    import frameloom.quorvis.__modules__ as q

    # Background work runs at once: the benchmark times everything a view computes.
    helper.execute_asynchronously = lambda task: task()
    rng = np.random.default_rng(0)
    df = mixed_frame(rng)
    labels = list(df.columns)

    def bare_glimpse():
        for label in labels:
            df[label].nunique()
            df[label].isna().sum()

    first_row = []

    def glimpse():
        start = time.perf_counter()
        first_row.clear()

        def shown(change):
            # The header and the box of the first row: no longer the loading indicator alone.
            if not first_row and len(change["new"]) > 1:
                first_row.append(time.perf_counter() - start)

        view = q.GlimpseTable.__new__(q.GlimpseTable)
        view.observe(shown, names="children")
        view.__init__(df, df_column_indices=labels)

    ours = best_of(glimpse, repeat=3)
    bare = best_of(bare_glimpse, repeat=3)
    report(f"glimpse of {ROWS:,} rows x {COLUMNS} mixed columns, first row shown (s)", first_row[0])
    report("glimpse, all rows with the whole frame's figures (s)", ours)
    report("... nunique and isna().sum() of every column (s)", bare)
    report("ratio", ours / bare, "x")

    kinds = {
        "numeric": pd.Series(rng.normal(size=ROWS)),
        "text": pd.Series(np.array([f"city {i}" for i in range(500)], dtype=object)[rng.integers(0, 500, ROWS)]),
        "boolean": pd.Series(rng.random(ROWS) < 0.3),
        "datetime": pd.Series(pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 10**6, ROWS), unit="min")),
        "time span": pd.Series(pd.to_timedelta(rng.integers(0, 10**4, ROWS), unit="s")),
        "complex": pd.Series(rng.normal(size=ROWS) + 1j),
    }
    for kind, series in kinds.items():
        frame = pd.DataFrame({"x": series})
        ours = best_of(lambda: q._column_summary(frame, "x"), repeat=3)
        # pandas describes no complex numbers: counting them is what there is.
        bare = best_of(lambda: (series.value_counts(), kind == "complex" or series.describe()), repeat=3)
        # What a summary costs whatever the column's length: its widgets and styled tables.
        small = pd.DataFrame({"x": series.iloc[:3]})
        fixed = best_of(lambda: q._column_summary(small, "x"), repeat=5)
        report(f"summary of a {kind} column (s)", ours)
        report("... its value_counts" + ("" if kind == "complex" else " and describe") + " (s)", bare)
        report("ratio", ours / bare, "x")
        report("... the same summary of 3 rows: its widgets and tables (s)", fixed)
        report("ratio of what the rows cost", (ours - fixed) / bare, "x")
    widgets.Widget.close_all()
