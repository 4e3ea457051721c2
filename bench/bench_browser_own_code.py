"""Own code in the browser: Execute right after typing, with the completion list open, on the Titanic sample (goal: <= 1 s).

A fresh kernel per round, so the completion's first use, the one that used to hold the
kernel, is measured each time: JupyterLab in headless Chromium as the browser tests run it,
the "Custom code" step chosen, the code typed, and Execute clicked once the list shows.
Each figure is the median of the rounds: from the click to the new frame in the grid, and
from the end of the typing to the list.
"""
import statistics

from common import browser_times, report


def run():
    times = browser_times("own_code_after_typing.py")
    execute = statistics.median(t["execute"] for t in times)
    report("end of typing to the completion list (s)", statistics.median(t["list"] for t in times))
    report("click on Execute to the new frame in the grid (s, goal <= 1)", execute)
    report("against the goal (goal <= 1)", execute / 1.0, "x")
