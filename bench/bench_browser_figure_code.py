"""Exploration in the browser: a click on a column in the overview to its summary's figure drawn, on the sales sample.

Notebook 7 in headless Chromium as the browser tests run it, one page for each way: the
figures carrying plotly's widget code (5 MB each, as in a notebook without the interface),
and the figures finding that code on the page's server, which the page imports once.
Three columns' summaries are opened and closed in turn, three times; the first of a page is
reported apart, the others as their median. The kernel has imported what its first figure needs
before: the page's work is what differs.
"""
import statistics

from common import browser_times, report


def run():
    times = browser_times("figure_code.py")
    for mode, label in (("code", "plotly's widget code in each figure"), ("served", "the code served, imported once")):
        first, *later = times[mode]
        print(f"  {label}:")
        report("... the page's first summary drawn (s)", first)
        report("... later summaries drawn, median (s)", statistics.median(later))
    report("ratio of first summaries, served / code in each", times["served"][0] / times["code"][0], "x")
    report("ratio of later summaries, served / code in each",
           statistics.median(times["served"][1:]) / statistics.median(times["code"][1:]), "x")
