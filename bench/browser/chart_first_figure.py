"""The browser run of bench_browser_chart_change's first figures: run with pytest and the browser
tests' fixtures (tests/e2e/conftest.py as a plugin); it writes what it measured to the file
named by FRAMELOOM_BENCH_OUT and asserts no time.

Each round opens a new notebook (a fresh kernel), shows the interface on the sales sample and
starts a line chart with the mouse; the click on the x column's choice (Date), at least 4 s
after the interface was shown, is timed to the figure's line drawn: the kernel's first
figure."""
import json
import os
import time

from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, add_property, choose, open_list

ROUNDS = 5
OPEN_SECONDS = 4


def test_click_to_the_first_figure_of_fresh_kernels(notebook):
    times, waited = [], []
    for _ in range(ROUNDS):
        book = notebook([SALES])
        book.run_all()
        out = book.output(0).first
        out.get_by_role("button", name="Show frameloom UI").click()
        shown = time.perf_counter()
        shell = out.locator(".frameloom-shell")
        shell.get_by_role("button", name="Create chart").click()
        chart = shell.locator(".frameloom-chart-builder")
        choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "line")
        add_property(chart, "xAxis")
        option = open_list(chart.get_by_role("combobox").nth(2), "Date")
        waited.append(time.perf_counter() - shown)
        time.sleep(max(0.0, OPEN_SECONDS - waited[-1]))
        clicked = time.perf_counter()
        option.click()
        expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1, timeout=60_000)
        times.append(time.perf_counter() - clicked)
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out_file:
        json.dump({"times": times, "waited": waited}, out_file)
