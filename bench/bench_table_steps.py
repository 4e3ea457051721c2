"""Row and table steps: each step run through the interface against its pandas code, on 1M rows.

The own-code step also prints its peak memory on 1M x 20: it runs the user's code on a
copy-on-write copy of the frame, where a deep copy per run would cost the frame's size."""
import gc
import tracemalloc

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer
from frameloom.transformations.discard_blank_rows_step import DropNaTransformation
from frameloom.transformations.frame_clone_step import CopyDataframe
from frameloom.transformations.order_rows_step import SortTransformer
from frameloom.transformations.resample_step import ChangeDatetimeFrequency
from frameloom.transformations.unpivot_step import MeltTransformation
from frameloom.transformations.user_snippet_step import CustomCode
from step_runs import manager_of, table_columns, timed_execute, undo_window

RUNS = 7
ROWS = 1_000_000


def wide_frame():
    """1M x 20: floats, integer keys, a text column, a column with gaps and a time column."""
    rng = np.random.default_rng(0)
    data = table_columns(ROWS, 16, rng)
    data["n"] = np.where(rng.random(ROWS) < 0.1, np.nan, rng.random(ROWS))
    data["t"] = pd.date_range("2020-01-01", periods=ROWS, freq="min")
    return pd.DataFrame(data)


def narrow_frame():
    """1M x 4 for the melt, whose result has a row per row and melted column."""
    rng = np.random.default_rng(1)
    return pd.DataFrame({"id": np.arange(ROWS), "a": rng.random(ROWS), "b": rng.random(ROWS), "c": rng.random(ROWS)})


def sort_two_keys(m):
    step = SortTransformer(m, column="k")
    step.sort_section.add_selector_button.click()
    step.test_select_column("c0")
    step.test_select_sort_direction("descending")
    return step


def sort_text(m):
    return SortTransformer(m, column="s")


def dedupe_subset(m):
    step = DropDuplicatesTransformer(m)
    step.column_selectize.value = ["k", "s"]
    return step


def dropna_subset(m):
    step = DropNaTransformation(m)
    step.column_selectize.value = ["n"]
    return step


def resample(amount, unit, calculation):
    def build(m):
        step = ChangeDatetimeFrequency(m, column="t")
        step.frequency_amount.value = amount
        step.frequency_type.value = unit
        step.calculation_dropdown.value = calculation
        return step

    return build


def own_code(text):
    def build(m):
        step = CustomCode(m)
        step.input_.value = text
        return step

    return build


# label: (frame, build(frame_history) -> step, the pandas code a user would type)
CASES = {
    "sort by two keys": ("wide", sort_two_keys, lambda df: df.sort_values(by=["k", "c0"], ascending=[True, False])),
    "sort by a text column": ("wide", sort_text, lambda df: df.sort_values(by=["s"], ascending=[True])),
    "drop duplicates (2 columns)": ("wide", dedupe_subset, lambda df: df.drop_duplicates(subset=["k", "s"])),
    "drop duplicates (all columns)": ("wide", DropDuplicatesTransformer, lambda df: df.drop_duplicates()),
    "drop missing (any column)": ("wide", DropNaTransformation, lambda df: df.dropna()),
    "drop missing (1 column)": ("wide", dropna_subset, lambda df: df.dropna(subset=["n"])),
    "melt (1M x 4)": ("narrow", lambda m: MeltTransformation(m, column="id"), lambda df: df.melt(id_vars=["id"])),
    "copy": ("wide", CopyDataframe, lambda df: df.copy()),
    "frequency: hourly mean": ("wide", resample("1", "h", "mean(numeric_only=True)"),
                               lambda df: df.set_index("t").resample("1h").mean(numeric_only=True).reset_index()),
    "frequency: 30s forward fill": ("wide", resample("30", "s", "ffill()"),
                                    lambda df: df.set_index("t").resample("30s").ffill().reset_index()),
    "own code: expression": ("wide", own_code("df[df['c0'] > 0.5]"), lambda df: df[df["c0"] > 0.5]),
    # What the user types runs in place on their frame: each run gets a frame of its own,
    # made beforehand (see time_cases).
    "own code: statements": ("wide", own_code("df['c20'] = df['c1'] * 2"), "df['c20'] = df['c1'] * 2"),
}


def time_cases(frames):
    for label, (frame, build, direct_code) in CASES.items():
        df = frames[frame]
        # Results stay alive as in a notebook, within the undo window, on both sides; the
        # oldest is let go between runs, so that no run pays for freeing another's frame.
        kept, alive = undo_window(), undo_window()
        m = manager_of(df)
        t_direct, t_step = [], []
        for _ in range(RUNS):
            if isinstance(direct_code, str):
                namespace = {"df": df.copy()}
                t_direct.append(best_of(lambda: exec(direct_code, namespace), repeat=1))  # noqa: S102
                kept.append(namespace)
            else:
                result = []
                t_direct.append(best_of(lambda: result.append(direct_code(df)), repeat=1))
                kept.append(result)
            # The step is built when the user opens it; the click on "Execute" runs it.
            step = build(m)
            t_step.append(timed_execute(m, step, label))
            alive.append(step)
        kept.clear()
        alive.clear()
        report(f"{label}: ratio step / pandas code (goal <= 1.1)", min(t_step) / min(t_direct), "x")


def peak_megabytes(function):
    gc.collect()
    tracemalloc.start()
    try:
        function()
        return tracemalloc.get_traced_memory()[1] / 1e6
    finally:
        tracemalloc.stop()


def own_code_memory(df):
    """Time and peak memory of validating and running own code; the history's frame and the
    user's stay as they were, so nothing but what the code itself makes may be allocated."""
    report("the 1M x 20 frame itself (MB)", df.memory_usage(deep=True).sum() / 1e6)
    report("one deep copy of it, as a copy per validation costs (MB)", peak_megabytes(lambda: df.copy()))
    for text in ("df.head()", "df.insert(0, 'z', 1)", "df['c20'] = df['c1'] * 2", "df.drop(columns=['c0'], inplace=True)"):
        m = manager_of(df)
        build = own_code(text)
        times = []
        for _ in range(RUNS):
            step = build(m)
            times.append(best_of(step.execute, repeat=1))
            if m.transformations:
                m.undo()
        step = build(m)
        report(f"own code `{text}`: time (ms)", min(times) * 1e3)
        report(f"own code `{text}`: peak memory (MB)", peak_megabytes(step.execute))
        assert m.get_current_df() is df or m.get_penultimate_df() is df, "the user's frame was replaced"


def run():
    config.reset_options()
    frames = {"wide": wide_frame(), "narrow": narrow_frame()}
    before = frames["wide"].copy()
    time_cases(frames)
    own_code_memory(frames["wide"])
    pd.testing.assert_frame_equal(frames["wide"], before)
