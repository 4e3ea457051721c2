"""Displaying a 1M x 20 DataFrame through frameloom's hook vs pandas' own notebook display (goal: <= 1.2x).

Both are measured in one real IPython kernel, as a notebook cell runs them: `display(df)`
with pandas' text and HTML representations, then the same after `flm.enable()`, which adds
the toggle row. The interface itself is built in the background; its time is printed apart.
"""
from common import MIXED_FRAME_CODE, report, run_in_kernel

REPEAT = 25

CELL = """
import json, statistics, threading, time
from IPython.display import display
""" + MIXED_FRAME_CODE + """assert df.shape == (1_000_000, 20)


def background_done():
    for thread in threading.enumerate():
        if thread.name == "frameloom-worker":
            thread.join()


def timed(repeat):
    times, background = [], []
    for _ in range(repeat):
        start = time.perf_counter()
        display(df)
        shown = time.perf_counter()
        background_done()  # never let one run's interface build overlap the next display
        times.append(shown - start)
        background.append(time.perf_counter() - shown)
        time.sleep(0.05)  # nor its messages, still leaving the kernel
    return statistics.median(times), statistics.median(background)


timed(2)  # warm pandas' formatters
pandas_time, _ = timed(REPEAT_COUNT)
import frameloom as flm
flm.enable(print_messages=False)
timed(2)
hook_time, background_time = timed(REPEAT_COUNT)
print("RESULT " + json.dumps([pandas_time, hook_time, background_time]))
"""


def run():
    pandas_time, hook_time, background_time = run_in_kernel(CELL.replace("REPEAT_COUNT", str(REPEAT)))
    report("pandas display(df): text + HTML (ms)", pandas_time * 1000)
    report("frameloom display(df): toggle row, text + HTML (ms)", hook_time * 1000)
    report("ratio (goal <= 1.2)", hook_time / pandas_time, "x")
    report("interface built in the background afterwards (ms)", background_time * 1000)
