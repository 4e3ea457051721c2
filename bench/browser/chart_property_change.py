"""The browser run of bench_browser_chart_change: run with pytest and the browser tests'
fixtures (tests/e2e/conftest.py as a plugin); it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts no time."""
import json
import os
import time

from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, add_property, open_list
from tests.e2e.test_browser_chart_builder import draw_a_line_of_sales_over_time

ROUNDS = 5
# The colour column picked in turn, and the legend each draws.
COLOURS = [("Category", 3), ("Product", 6)]


def test_click_on_a_property_choice_to_the_figure(notebook):
    book = notebook([SALES])
    _, chart = draw_a_line_of_sales_over_time(book)
    add_property(chart, "Color")
    field = chart.get_by_role("combobox").nth(4)
    legend = chart.locator(".js-plotly-plot .legendtext")
    times = []
    for round_ in range(ROUNDS + 1):
        column, groups = COLOURS[round_ % 2]
        option = open_list(field, column)
        clicked = time.perf_counter()
        option.click()
        expect(legend).to_have_count(groups, timeout=60_000)
        if round_:  # the first figure with colours is a warm-up
            times.append(time.perf_counter() - clicked)
        chart.get_by_text("Figure type").click()  # leaving the field closes its list
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out:
        json.dump({"times": times}, out)
