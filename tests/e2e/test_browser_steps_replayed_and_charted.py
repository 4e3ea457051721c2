"""A short session through the interface in the servers' environment: a few steps on the sales
sample, the cell's code of them replayed in a fresh kernel gives the interface's frame, a chart
of the stepped frame draws its first figure with every point, and a number's summary in the
exploration its histogram's bars; undo and redo follow in the cell, and nothing reaches
frameloom's error log. `make wheel-check` runs it where the wheel was installed as a user
installs it (the newest pandas and plotly) and beside the oldest pandas and plotly it accepts."""
import time

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, choose, choose_x_and_y
from tests.e2e.test_browser_figure_code import open_column_summary
from tests.e2e.test_browser_shell import FIND_UI
from tests.e2e.test_browser_table_steps import pick_step, type_code

pytestmark = pytest.mark.e2e

# The code of each step, in the order they ran.
STEP_CODES = ("sales = sales.sort_values(by=['Sales'], ascending=[False])\n",
              "sales = sales[sales['Units'] > 100]\n",
              "sales = sales.drop_duplicates(keep='first')\n")


def cell_holds_the_last_step(book, holds):
    """The cell's text, once it holds the last step's code, or no longer does."""
    deadline = time.monotonic() + 20
    while (STEP_CODES[-1] in (source := book.source(0))) != holds:
        assert time.monotonic() < deadline, f"the cell holds {source!r}"
        time.sleep(0.1)
    return source


def test_steps_replay_in_a_fresh_kernel_and_their_figures_draw_every_point(notebook, lab_url):
    _, root = lab_url
    book = notebook([SALES])
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_have_text("360 rows × 5 columns")
    # What frameloom logs as an error from now on.
    book.kernel("import logging\nflm_errors = []\nflm_handler = logging.Handler()\n"
                "flm_handler.emit = flm_errors.append\n"
                "logging.getLogger('frameloom.disk_journal').addHandler(flm_handler)")

    side = pick_step(shell, "sort", "Sort rows")
    fields = side.get_by_role("combobox")
    choose(fields.nth(0), "Sales")
    choose(fields.nth(1), "descending (Z-A)")
    side.get_by_role("button", name="Execute").click()
    side = pick_step(shell, "custom", "Custom code")
    type_code("sales[sales['Units'] > 100]")(side)
    side.get_by_role("button", name="Execute").click()
    expect(summary).not_to_have_text("360 rows × 5 columns")
    side = pick_step(shell, "duplicates", "Drop duplicates")
    side.get_by_role("button", name="Execute").click()
    cell_holds_the_last_step(book, True)
    # Undo takes the last step out of the cell, Redo puts it back.
    shell.get_by_role("button", name="Undo").click()
    cell_holds_the_last_step(book, False)
    shell.get_by_role("button", name="Redo").click()
    source = cell_holds_the_last_step(book, True)
    assert source.startswith(f"{SALES}\n") and source.endswith("\nsales")
    places = [source.find(code) for code in STEP_CODES]
    assert -1 not in places and places == sorted(places), source

    # The interface's frame, and the cell's code run alone in a fresh kernel of the same
    # environment (the cell's last line only shows the frame).
    shown = root / "shown.pickle"
    rows = int(book.kernel(f"{FIND_UI}frame = ui.frame_history.get_current_df()\n"
                           f"frame.to_pickle({str(shown)!r})\nprint(len(frame), end='')"))
    assert 0 < rows < 360
    expect(summary).to_have_text(f"{rows} rows × 5 columns")

    # The chart's first figure: a scatter of the stepped frame, with a marker for each row.
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    expect(chart.get_by_text("Add xAxis or yAxis in the property search to draw the scatter figure.")).to_be_visible()
    choose_x_and_y(chart, "Date", "Sales")
    trace = chart.locator(".js-plotly-plot .scatterlayer .trace")
    expect(trace).to_have_count(1)
    expect(trace.locator(".points path.point")).to_have_count(rows)
    expect(trace.locator(".points path.point").first).to_be_visible()
    # A number's summary in the exploration: a histogram, with its bars.
    shell.get_by_role("button", name="Explore").click()
    expect(shell.locator(".frameloom-glimpse-row")).not_to_have_count(0)
    units = open_column_summary(shell, "Units")
    expect(units.locator(".js-plotly-plot .barlayer .trace .point path").first).to_be_visible()

    # Opened last: its notebook takes the place of the interface's in the page.
    fresh = notebook(["import pandas as pd"])
    fresh.kernel(source.removesuffix("\nsales"))
    assert fresh.kernel(f"import pandas as pd\npd.testing.assert_frame_equal(sales, pd.read_pickle({str(shown)!r}))\n"
                        "print(len(sales), end='')") == str(rows)
    assert book.kernel("print([record.getMessage() for record in flm_errors], end='')") == "[]"
    book.logs.assert_clean("as the steps ran and the chart drew its first figure")
    fresh.logs.assert_clean("as the steps' code ran again")
