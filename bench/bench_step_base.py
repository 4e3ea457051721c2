"""Step base: a step run through the base against its pandas code run directly, on 1M x 20."""
import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_NEW, DF_OLD, Transformation
from step_runs import manager_of, timed_execute, undo_window

RUNS = 9
CASES = {
    "column assignment (in place)": f"{DF_OLD}['c20'] = {DF_OLD}['c1'] * 2",
    "filter rows": f"{DF_NEW} = {DF_OLD}[{DF_OLD}['c0'] > 0.5]",
    "sort": f"{DF_NEW} = {DF_OLD}.sort_values('c0')",
    "sort (in place)": f"{DF_OLD}.sort_values('c0', inplace=True)",
}


class Step(Transformation):
    def __init__(self, frame_history, code):
        super().__init__(frame_history)
        self.code = code

    def get_code(self):
        return self.code

    def get_description(self):
        return "A step"


def run():
    config.reset_options()
    rng = np.random.default_rng(0)
    # copy(): columns contiguous in memory, as pandas lays out a frame it builds or reads;
    # the frame made straight from a 2-D array would hold each column strided.
    df = pd.DataFrame(rng.random((1_000_000, 20)), columns=[f"c{i}" for i in range(20)]).copy()
    for label, code in CASES.items():
        # Results stay alive as in a notebook; the frames of in-place runs all stay, so that no
        # run pays for freeing an earlier one.
        in_place = f"{DF_NEW} =" not in code
        kept = [] if in_place else undo_window()

        frames = [df.copy() for _ in range(RUNS)] if in_place else []

        def direct():
            # What the user would type: the code on the frame itself (for in-place code a
            # frame of its own per run, made beforehand, so the run does not change `df`).
            frame = frames.pop() if in_place else df
            namespace = {DF_OLD: frame}
            exec(code, namespace)  # noqa: S102
            kept.append(namespace.get(DF_NEW, frame))

        m = manager_of(df)

        t_direct, t_base = [], []
        for _ in range(RUNS):
            t_direct.append(best_of(direct, repeat=1))
            # The step is built when the user opens it; the click on "Execute" runs it.
            t_base.append(timed_execute(m, Step(m, code)))
        bare = min(t_direct)
        report(f"{label}: pandas code alone (ms)", bare * 1e3)
        report(f"{label}: through the step base (ms)", min(t_base) * 1e3)
        report(f"{label}: ratio base / code (goal <= 1.1)", min(t_base) / bare, "x")
