"""Chart in the browser: a click on a property's choice to its figure, on the sales sample (goal: <= 0.5 s); and a fresh kernel's first figure (goal: <= 1 s).

JupyterLab in headless Chromium as the browser tests run it: a line of sales over time, then
the colour column picked with the mouse in turn (Category, Product), each pick timed from the
click on the choice to the figure's legend showing its groups; the median of 5, after one
pick as a warm-up. Then, in 5 fresh kernels, the click that draws the kernel's first figure
(the x column of a line chart, at least 4 s after the interface was shown) timed to its line.
"""
import statistics

from common import browser_times, report


def run():
    times = browser_times("chart_property_change.py")
    median = statistics.median(times)
    report("click on a choice to the figure drawn (s, goal <= 0.5)", median)
    report("... slowest of the 5 (s)", max(times))
    report("against the goal (goal <= 0.5)", median / 0.5, "x")
    first = browser_times("chart_first_figure.py")
    median = statistics.median(first)
    report("fresh kernels: click to the first figure drawn (s, goal <= 1)", median)
    report("... slowest of the 5 (s)", max(first))
    report("against the goal (goal <= 1)", median, "x")
