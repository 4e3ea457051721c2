"""A Chart tab closed the moment after a change, as a person clicks on: a title typed and sent
with Enter, a colour column picked, another figure type chosen, and at once the tab's close
button. The kernel closes the figure while the page may still be answering its last update;
neither the server's log nor JupyterLab's Log console shows an error ("No such comm" included),
whatever the order."""
import time

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, add_property, choose, choose_x_and_y

pytestmark = pytest.mark.e2e


def type_a_title(chart):
    add_property(chart, "Figure: title")
    field = chart.get_by_placeholder("Figure title")
    field.press_sequentially("Sales by month")
    field.press("Enter")


def pick_a_colour(chart):
    add_property(chart, "Color")
    choose(chart.get_by_role("combobox").nth(4), "Category")


def choose_bars(chart):
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "bar")


# Each change is made several times: the page's answer to the figure's update and the kernel's
# close race, and one try alone often lands on the safe side.
CHANGES = [type_a_title, pick_a_colour, choose_bars] * 2


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_chart_tab_closed_right_after_a_change_logs_no_error(notebook, ui):
    book = notebook([SALES], ui=ui)
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    for change in CHANGES:
        shell.get_by_role("button", name="Create chart").click()
        chart = shell.locator(".frameloom-chart-builder")
        choose_x_and_y(chart, "Date", "Sales")
        expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)

        change(chart)
        shell.locator(".frameloom-tab", has_text="Chart").get_by_role("button", name="Close tab").click()
        expect(shell.locator(".frameloom-chart-builder")).to_have_count(0)
    # The kernel has handled what the page sent before it answers a request made after it;
    # its log lines reach the server's log a moment later.
    assert book.kernel("print('after closing')").strip() == "after closing"
    time.sleep(2)
    book.logs.assert_clean("after Chart tabs closed right after a change")
