"""Row filter: filters of 1, 5 and 20 condition rows run through the step against their pandas
code on 1M rows, and the value list of a column with 99,999 distinct values.

The value list is timed from the user's pick of the column to the finished input, and the
messages that carry its options to the browser are counted: the list must travel once."""
import uuid

import comm
import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_OLD
from frameloom.transformations.row_filter_step import FilterTransformer
from step_runs import manager_of, table_columns, timed_execute, undo_window

RUNS = 15
ROWS = 1_000_000


def frame():
    """1M rows: ten float columns, integer keys and a text column of 100 names."""
    return pd.DataFrame(table_columns(ROWS, 10, np.random.default_rng(0)))


def condition(row, i):
    """The i-th condition row: numeric comparisons over the columns, every fifth a text test."""
    if i % 5 == 4:
        row.test_select_column("s")
        row.condition_dropdown.value = "starts with"
        row.condition.textfield.value = f"name {i}"
    else:
        row.test_select_column(f"c{i % 10}")
        row.condition_dropdown.value = ">" if i % 2 else "<"
        row.condition.formula_input.value = f"{0.5 + i / 100:.2f}" if i % 3 else f"c{(i + 1) % 10} * 0.9"


def filter_of(count, filter_type):
    def build(m):
        step = FilterTransformer(m)
        step.filter_type.value = filter_type
        section = step.condition_section
        for i in range(count):
            if i:
                section.add_selector_button.click()
                section.get_selectors()[-1].connector.value = "|" if i % 2 else "&"
            condition(section.get_selectors()[-1], i)
        return step

    return build


def time_filters(df):
    for count in (1, 5, 20):
        for filter_type in ("keep", "drop"):
            label = f"{count} condition row{'s' if count > 1 else ''}, {filter_type}"
            kept, alive = undo_window(), undo_window()
            m = manager_of(df)
            build = filter_of(count, filter_type)
            # The bare pandas expression: the step's own code, as the user would run it, in
            # pandas' copy-on-write mode, as the step base runs it. Without it, pandas' own time
            # for the same expression jumps about once results pile up, which says nothing of
            # the step.
            direct_code = compile(build(m).get_code().replace(DF_OLD, "df"), "<filter>", "exec")
            t_direct, t_step = [], []
            for _ in range(RUNS):
                namespace = {"df": df}
                with pd.option_context("mode.copy_on_write", True):
                    t_direct.append(best_of(lambda: exec(direct_code, namespace), repeat=1))  # noqa: S102
                kept.append(namespace)
                step = build(m)  # built when the user opens it; the click on "Execute" runs it
                t_step.append(timed_execute(m, step, label))
                alive.append(step)
            kept.clear()
            alive.clear()
            report(f"{label}: pandas expression alone (ms)", min(t_direct) * 1e3)
            report(f"{label}: ratio step / pandas (goal <= 1.1)", min(t_step) / min(t_direct), "x")


class RecordingComm:
    """A front end that only counts: every message the kernel side sends, with its data."""

    sent = []
    kernel = object()

    def __init__(self, **_):
        self.comm_id = uuid.uuid4().hex

    def send(self, data=None, buffers=None, **_):
        RecordingComm.sent.append(data)

    def on_msg(self, callback):
        pass

    def close(self, *args, **kwargs):
        pass


def value_list(df):
    """The column "v" holds 99,999 distinct texts in 1M rows: the multiselect's largest list."""
    rng = np.random.default_rng(2)
    names = np.array([f"customer {i:05d}" for i in range(99_999)], dtype=object)
    df = pd.DataFrame({"k": df["k"], "v": names[np.concatenate([np.arange(99_999), rng.integers(0, 99_999, ROWS - 99_999)])]})
    m = manager_of(df)
    create_comm = comm.create_comm
    comm.create_comm = lambda **kw: RecordingComm(**kw)
    try:
        times, sends = [], []
        for _ in range(RUNS):
            step = FilterTransformer(m)  # starts on "k", a numeric column
            row = step.condition_section.get_selectors()[0]
            RecordingComm.sent.clear()
            times.append(best_of(lambda: setattr(row.column_dropdown, "value", "v"), repeat=1))
            options = row.condition.selector_group.options
            assert len(options) == 99_999, "the multiselect lacks values"
            sends.append(sum(1 for data in RecordingComm.sent
                             if len((data or {}).get("state", {}).get("_options_labels", ())) == 99_999))
            step.close()
    finally:
        comm.create_comm = create_comm
    report("value list of 99,999 texts in 1M rows: time (s, goal < 0.5)", min(times))
    report("value list: messages carrying the labels (goal 1)", max(sends))


def run():
    config.reset_options()
    df = frame()
    before = df.copy()
    time_filters(df)
    value_list(df)
    pd.testing.assert_frame_equal(df, before)
