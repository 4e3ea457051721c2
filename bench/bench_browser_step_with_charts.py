"""A step with charts open: Execute to its code in the notebook cell, 5 charts open (one shown) against none, on 200k rows x 8 columns (goal: <= 1.2x).

JupyterLab in headless Chromium as the browser tests run it, two notebooks on the same frame:
one whose interface has no chart, one with 5 charts of two columns drawn, the last one's tab
shown. In each, a Custom code step is executed in turn, at a quiet moment, timed in the page
from the click on Execute to the step's code in the cell; interleaved, after one round as a
warm-up. A chart in a hidden tab draws the new frame once its tab is shown, and the chart
shown after the cell: the charts cost the record nothing.
"""
import statistics

from common import browser_times, report


def run():
    times = browser_times("step_with_charts.py")
    none, charts = (statistics.median(times[name]) for name in ("none", "charts"))
    report("Execute to the code in the cell, no chart (s)", none)
    report("Execute to the code in the cell, 5 charts, one shown (s)", charts)
    report("ratio 5 charts / none (goal <= 1.2)", charts / none, "x")
