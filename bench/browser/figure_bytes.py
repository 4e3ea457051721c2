"""The browser run of bench_browser_figure_bytes: run with pytest and the browser tests'
fixtures (tests/e2e/conftest.py as a plugin), against servers of the environment that
FRAMELOOM_SERVER_PYTHON names; it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts nothing.

In JupyterLab and in Notebook 7, a notebook on the sales sample draws a chart's first figure
(a line of Sales over Date, picked with the mouse), then a column summary (Sales) and a column
pair (Sales and Units); the bytes the kernel's websocket brought each new figure are kept."""
import json
import os

from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, choose
from tests.e2e.test_browser_chart_builder import draw_a_line_of_sales_over_time
from tests.e2e.test_browser_figure_code import KernelFrames, open_column_summary


def test_bytes_of_each_new_figure(notebook, browser_page):
    page, _ = browser_page
    sizes = {}
    for ui in ("lab", "notebook"):
        frames = KernelFrames(page)
        try:
            book = notebook([SALES], ui=ui)
            shell, _ = draw_a_line_of_sales_over_time(book)
            sizes[f"{ui}: chart's first figure"] = frames.new_figures()
            shell.get_by_role("button", name="Explore").click()
            expect(shell.locator(".frameloom-glimpse-row")).not_to_have_count(0)
            summary = open_column_summary(shell, "Sales")
            expect(summary.locator(".js-plotly-plot .trace").first).to_be_visible()
            sizes[f"{ui}: column summary"] = frames.new_figures()
            summary.get_by_role("tab", name="Bivariate plots", exact=True).click()
            expect(summary.get_by_role("tab", name="Date", exact=True).last).to_be_visible()
            expect(summary.locator(".js-plotly-plot:visible .trace").first).to_be_visible()
            book.answer_pending()
            frames.new_figures()  # the pair shown first, with Date
            second = summary.locator(".widget-hbox", has=book.page.get_by_text("and", exact=True)).get_by_role("combobox")
            choose(second, "Units")
            expect(summary.get_by_role("tab", name="Units", exact=True).last).to_be_visible()
            expect(summary.locator(".js-plotly-plot:visible .trace").first).to_be_visible()
            book.answer_pending()
            sizes[f"{ui}: column pair"] = frames.new_figures()
        finally:
            frames.stop()
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out:
        json.dump({"times": sizes}, out)
