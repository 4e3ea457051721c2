"""Running steps in the benchmarks: a frame history in a shell that shows nothing, and the
click on "Execute" timed as the user makes it."""
import collections

import numpy as np

from common import best_of
from frameloom import config
from frameloom.frame_history import DfManager


class _Grid:
    def send(self, message):
        pass


class Shell:
    """The interface around a frame history, as far as running steps needs it: nothing shows."""

    grid = _Grid()
    side_window_outlet = None
    full_parent_modal_outlet = None
    parent_tabs = None

    def df_did_change(self):
        pass


def manager_of(df, name="df"):
    """The frame history of `df`, the user's variable `name`, in a shell that shows nothing."""
    m = DfManager(df, {name: df}, df_name=name)
    m.register_wrangler(Shell())
    return m


def undo_window():
    """A holder that keeps as many results as the history does (its undo levels and the
    current frame): results stay alive as in a notebook, the same number on both sides."""
    return collections.deque(maxlen=config.get_option("global.undo_levels") + 1)


def timed_execute(m, step, label=None, results=None):
    """The time of the click on "Execute" of `step`, built on the history `m`. The step must
    run; it is undone afterwards, so that every run starts from the user's frame. `results`,
    when given, gets the frame the step made."""
    seconds = best_of(step.execute, repeat=1)
    assert len(m.transformations) == 1, f"{label}: the step failed" if label else "the step failed"
    if results is not None:
        results.append(m.get_current_df())
    m.undo()
    return seconds


def table_columns(rows, floats, rng):
    """The columns of a table to filter, sort and group: `floats` float columns c0, c1, ...,
    integer keys "k" (1,000 values) and "s", a text column of 100 names; drawn from `rng`."""
    data = {f"c{i}": rng.random(rows) for i in range(floats)}
    data["k"] = rng.integers(0, 1000, rows)
    data["s"] = np.array([f"name {i}" for i in range(100)], dtype=object)[rng.integers(0, 100, rows)]
    return data
