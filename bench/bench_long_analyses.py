"""Long analyses: 50 steps of each kind on 1M x 5 keep only the undo window's frames (goal: frames alive <= undo_levels + 1, memory growth <= (undo_levels + 2) x the frame + 100 MiB).

Each kind runs in a fresh interpreter, in the interface shell, as the user runs it: the step
is shown in the side window and Execute is clicked. Every run of the step starts from a
fresh copy of the user's frame (a step of its own, `DF_NEW = start.copy()`), so that any
step can run 50 times; the copies are frames of the history like any other, counted and
measured with the step's results. Memory is the process's resident size after the 100 steps
over its size before the frame was made, as it stands and once glibc gave back the free
memory it keeps in its heap (freed frames that the allocator holds for reuse: a conversion
that makes and drops many column-sized arrays leaves a lot of it).
"""
import json
import pathlib
import subprocess
import sys

from common import report

ROOT = pathlib.Path(__file__).resolve().parents[1]
STEPS = 50

# The kinds of the step catalogue, as the hostile-frame bench sets them up (its ids), that
# make sense on a frame of a million rows (one-hot encoding every column would not).
KINDS = [
    "formula-column", "rename-column", "date-parts", "fill-gaps-value", "fill-gaps-mean", "copy-column",
    "clean-column-names", "label-codes-by-frequency", "filter-keep-number-and-datetime-or-bool",
    "filter-drop-values", "set-values", "sort-first-column", "sort-two-columns-descending",
    "dedupe-first-column-keep-last", "drop-missing-any-column", "copy-dataframe", "resample-mean-of-two-weeks",
    "own-code-statements", "column-formula", "cumulative-sum-in-groups", "percentage-change",
    "drop-columns-any-missing", "to-text-preset", "to-float", "to-category", "bulk-numbers-to-float",
    "grouping-new-table", "grouping-rename-new-table",
]

CHILD = r"""
import ctypes, gc, json, os, sys, weakref
sys.path.insert(0, TESTS)
import numpy as np
import pandas as pd
from frameloom import config
from frameloom.helper import DF_NEW, Transformation
from frameloom.wrangler import create_dataframe_ui
from test_hostile_frames import STEPS


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class Reset(Transformation):
    def get_code(self):
        return f"{DF_NEW} = start.copy()"

    def get_description(self):
        return "Start again"


def run_shown(ui, step):
    step.add_to(ui.side_window_outlet)
    ui._chosen_step = step
    step.execute()
    assert step.result is not None, [w.value for w in step._panel.messages.children]


gc.collect()
before = rss()
rows = 1_000_000
rng = np.random.default_rng(3)
start = pd.DataFrame({
    "city": pd.Categorical(rng.choice(["Oslo", "Lima", "Kyiv", "Pune"], rows)),
    "x": rng.random(rows),
    "k": rng.integers(0, 1000, rows),
    "when": pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 10**6, rows), unit="min"),
    "y": np.where(rng.random(rows) < .1, np.nan, rng.random(rows)),
})
frame = int(start.memory_usage(deep=True).sum())
case = next(c for c in STEPS if c.id == KIND)
ui = create_dataframe_ui(start, symbols={"df": start, "start": start}, df_name="df")
m = ui.frame_history
refs, largest = [], frame
for _ in range(RUNS):
    run_shown(ui, Reset(m, new_df_name="df"))
    refs.append(weakref.ref(m.get_current_df()))
    run_shown(ui, case.build(m))
    result = m.get_current_df()
    refs.append(weakref.ref(result))
    largest = max(largest, int(result.memory_usage(deep=True).sum()))
    del result
gc.collect()
growth = rss() - before
# glibc keeps freed blocks of its heap for reuse: what it gives back is not held by anyone.
ctypes.CDLL("libc.so.6").malloc_trim(0)
print("RESULT " + json.dumps({"alive": sum(r() is not None for r in refs), "undo_levels": m.undo_levels,
                              "growth": growth, "trimmed": rss() - before, "frame": frame, "largest": largest}))
"""


def measure(kind):
    code = (CHILD.replace("TESTS", repr(str(ROOT / "tests"))).replace("KIND", repr(kind))
            .replace("RUNS", str(STEPS)))
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", code], check=True, capture_output=True, text=True,
                         cwd=ROOT).stdout
    return json.loads(next(line for line in out.splitlines() if line.startswith("RESULT "))[len("RESULT "):])


def run():
    mib = 2 ** 20
    worst_alive = worst_memory = worst_trimmed = 0.0
    for kind in KINDS:
        r = measure(kind)
        # The bound of the goal, with the largest frame the step made standing for "the frame"
        # where a step makes its frame bigger (date parts, text columns).
        bound = (r["undo_levels"] + 2) * r["largest"] + 100 * mib
        report(f"{kind}: frames alive of {2 * STEPS} (goal <= {r['undo_levels'] + 1})", r["alive"])
        report(f"{kind}: memory growth (MiB; frame {r['frame'] / mib:.0f}, largest {r['largest'] / mib:.0f})",
               r["growth"] / mib)
        report(f"{kind}: memory growth / bound (goal <= 1)", r["growth"] / bound, "x")
        report(f"{kind}: the same once the allocator gave back its free memory", r["trimmed"] / bound, "x")
        worst_alive = max(worst_alive, r["alive"] / (r["undo_levels"] + 1))
        worst_memory = max(worst_memory, r["growth"] / bound)
        worst_trimmed = max(worst_trimmed, r["trimmed"] / bound)
    report("worst frames alive / (undo_levels + 1) (goal <= 1)", worst_alive, "x")
    report("worst memory growth / bound (goal <= 1)", worst_memory, "x")
    report("worst memory growth / bound, allocator's free memory given back (goal <= 1)", worst_trimmed, "x")
