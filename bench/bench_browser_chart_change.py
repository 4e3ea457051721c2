"""Chart in the browser: a click on a property's choice to its figure, on the sales sample (goal: <= 0.5 s).

JupyterLab in headless Chromium as the browser tests run it: a line of sales over time, then
the colour column picked with the mouse in turn (Category, Product), each pick timed from the
click on the choice to the figure's legend showing its groups; the median of 5, after one
pick as a warm-up. A fresh kernel's first chart is bench_browser_first_chart's.
"""
import statistics

from common import browser_times, report


def run():
    times = browser_times("chart_property_change.py")
    median = statistics.median(times)
    report("click on a choice to the figure drawn (s, goal <= 0.5)", median)
    report("... slowest of the 5 (s)", max(times))
    report("against the goal (goal <= 0.5)", median / 0.5, "x")
