"""The browser run of bench_browser_figure_code: run with pytest and the browser tests'
fixtures (tests/e2e/conftest.py as a plugin); it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts no time."""
import json
import os
import time

from playwright.sync_api import expect

from tests.e2e.chart_support import SALES
from tests.e2e.test_browser_figure_code import open_column_summary
from tests.e2e.test_browser_shell import open_interface

# The columns whose summaries are opened in turn, each drawing a figure of its own.
COLUMNS = ["Sales", "Units", "Date"] * 3
# A kernel whose interface never learns that the page serves plotly's widget code: its
# figures carry the code, as in a notebook without the interface.
CODE_IN_FIGURES = ("import frameloom.wrangler\n"
                   "frameloom.wrangler.page_serves_plotly_widget = lambda sha256: None\n")
# What the kernel imports for its first figure, imported before: the page's own work is timed.
WARM = "import plotly.graph_objs, frameloom.quorvis.__modules__\n"


def summaries_drawn(book):
    """From each click on a column's row in the overview to its summary's figure drawn, in s."""
    shell = open_interface(book, 0, "360 rows × 5 columns")
    shell.get_by_role("button", name="Explore").click()
    expect(shell.locator(".frameloom-glimpse-row")).not_to_have_count(0)
    times = []
    for column in COLUMNS:
        clicked = time.perf_counter()
        summary = open_column_summary(shell, column)
        expect(summary.locator(".js-plotly-plot .trace").first).to_be_visible(timeout=60_000)
        times.append(time.perf_counter() - clicked)
        shell.locator(".frameloom-tab", has_text=column).get_by_role("button", name="Close tab").click()
    return times


def test_column_summaries_drawn_with_the_code_in_each_figure_and_served(notebook):
    # Each in a Notebook 7 page of its own: the first figure of each is its page's first.
    times = {}
    for mode, setup in (("code", CODE_IN_FIGURES), ("served", "")):
        times[mode] = summaries_drawn(notebook([WARM + setup + SALES], ui="notebook"))
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out:
        json.dump({"times": times}, out)
