"""Frame history: update_transformation overhead, live result frames, code export of many steps."""
import collections
import gc
import time
import tracemalloc
import weakref

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.frame_history import DfManager
from frameloom.helper import DF_NEW, DF_OLD, Transformation


class Grid:
    """The shell's grid: takes the live code export message and drops it."""

    def send(self, message):
        pass


class Shell:
    def __init__(self):
        self.grid = Grid()
        self.side_window_outlet = None

    def df_did_change(self):
        pass


class Step(Transformation):
    def __init__(self, frame_history, code):
        super().__init__(frame_history=frame_history)
        self.code = code

    def get_code(self):
        return self.code

    def get_description(self):
        return "Step with <b>code</b>"


def frame(rows, columns):
    rng = np.random.default_rng(0)
    return pd.DataFrame(rng.random((rows, columns)), columns=[f"c{i}" for i in range(columns)])


def new_manager(df):
    m = DfManager(df, {"df": df}, df_name="df")
    m.register_wrangler(Shell())
    return m


def update_overhead():
    """The step's pandas code run directly, against the same run followed by update_transformation.

    Both keep their newest undo_levels + 1 results alive, as a notebook keeps its variables, so
    both pay the same for memory; runs alternate so that drift hits both alike."""
    df = frame(1_000_000, 20)
    cases = {
        "filter rows": f"{DF_NEW} = {DF_OLD}[{DF_OLD}['c0'] > 0.5]",
        "new column": f"{DF_NEW} = {DF_OLD}.assign(c20={DF_OLD}['c1'] * 2)",
        "group and aggregate (index reset)": f"{DF_NEW} = {DF_OLD}.groupby(({DF_OLD}['c0'] * 10).round()).sum()",
    }
    for label, code in cases.items():
        m = new_manager(df)
        kept = collections.deque(maxlen=m.undo_levels + 1)

        def run_code():
            namespace = {DF_OLD: df}
            exec(code, namespace)
            return namespace[DF_NEW]

        def direct():
            kept.append(run_code())

        update_times = []

        def recorded():
            step = Step(m, code)
            step.result = {"result_df": run_code(), "code": code, "description": step.get_description(),
                           "old_df_name": "df", "new_df_name": "df"}
            start = time.perf_counter()
            m.update_transformation(step)
            update_times.append(time.perf_counter() - start)

        t_direct, t_recorded = [], []
        for _ in range(9):
            t_direct.append(best_of(direct, repeat=1))
            t_recorded.append(best_of(recorded, repeat=1))
        kept.clear()
        report(f"{label}: pandas code alone (ms)", min(t_direct) * 1e3)
        report(f"{label}: update_transformation alone (ms)", min(update_times) * 1e3)
        report(f"{label}: ratio code + update / code (goal <= 1.05)", min(t_recorded) / min(t_direct), "x")


def live_frames():
    """50 steps through the step base on a 1M-row frame; frames still alive at the end."""
    config.set_option("global.undo_levels", 5)
    df = frame(1_000_000, 5)
    frame_mb = df.memory_usage(index=True, deep=True).sum() / 2**20
    tracemalloc.start()
    m = new_manager(df)
    refs = []
    start = time.perf_counter()
    for i in range(50):
        step = Step(m, f"{DF_NEW} = {DF_OLD}.assign(c0={DF_OLD}['c0'] + {i})")
        step.execute()
        refs.append(weakref.ref(step.result["result_df"]))
    elapsed = time.perf_counter() - start
    del step
    gc.collect()
    current, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    alive = sum(ref() is not None for ref in refs)
    report("size of one frame (MB)", frame_mb)
    report("time per step through the step base (ms)", elapsed / 50 * 1e3)
    report(f"result frames alive after 50 steps (goal <= undo_levels + 1 = {m.undo_levels + 1})", alive)
    report("memory held by the history at the end (MB)", current / 2**20)
    report("... per live result frame (MB)", current / 2**20 / max(alive, 1))
    report("peak memory while stepping (MB)", peak / 2**20)
    config.reset_options()


def export_of_many_steps():
    """get_transformations_code() and one more update with 1,000 steps in the history."""
    df = frame(10, 3)
    m = new_manager(df)
    code = f"{DF_NEW} = {DF_OLD}.assign(c0={DF_OLD}['c0'] + 1)"
    for i in range(1000):
        step = Step(m, code)
        step.result = {"result_df": df, "code": code, "description": f"Add <b>1</b> to c0 ({i})",
                       "old_df_name": "df", "new_df_name": "df"}
        m.transformations.append(step)
    t_export = best_of(m.get_transformations_code, repeat=5)
    report("get_transformations_code, 1,000 steps (ms)", t_export * 1e3)
    report("... per step (us)", t_export / 1000 * 1e6)

    def one_more():
        step = Step(m, code)
        step.result = {"result_df": df, "code": code, "description": "one more", "old_df_name": "df",
                       "new_df_name": "df"}
        m.update_transformation(step)
        m.undo()

    report("update_transformation + undo with 1,000 steps (ms)", best_of(one_more, repeat=5) * 1e3)


def run():
    config.reset_options()
    update_overhead()
    live_frames()
    export_of_many_steps()
