"""The exploration's figures and tabs in a real browser: plotly figure widgets draw and report
clicks to the kernel in JupyterLab and Notebook 7."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

HEATMAP = (
    "import plotly.graph_objs as go\n"
    "from frameloom.quorvis.constants import PLOTLY_BACKGROUND\n"
    "clicks = []\n"
    "def handle_click(trace, points, state):\n"
    "    clicks.append((points.xs, points.ys))\n"
    "figure = go.FigureWidget(\n"
    "    data=[go.Heatmap(z=[[1, 2], [3, 4]], x=['left', 'right'], y=['low', 'high'], colorscale='Reds')],\n"
    "    layout=go.Layout(width=420, height=320, margin={'t': 20, 'b': 40, 'l': 60, 'r': 20},\n"
    "                     **PLOTLY_BACKGROUND))\n"
    "figure.data[0].on_click(handle_click)\n"
    "figure"
)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_figure_widget_heatmap_draws_and_its_cell_clicks_reach_python(notebook, screenshot, ui):
    book = notebook([HEATMAP], ui=ui)
    book.run_all()
    plot = book.output(0).locator(".js-plotly-plot")
    expect(plot.locator(".heatmaplayer image")).to_have_count(1)
    area = plot.locator(".nsewdrag").first
    box = area.bounding_box()
    # The cell at the left of the top row: x "left", y "high" (the y axis runs upwards).
    book.page.mouse.click(box["x"] + box["width"] * 0.25, box["y"] + box["height"] * 0.25)
    book.wait_for_kernel("print(clicks)", "[(['left'], ['high'])]")
    # Two clicks within plotly's double-click delay are one double click: a person pauses.
    book.page.wait_for_timeout(500)
    book.page.mouse.click(box["x"] + box["width"] * 0.75, box["y"] + box["height"] * 0.75)
    book.wait_for_kernel("print(clicks[-1])", "(['right'], ['low'])")
    screenshot(book.output(0), f"exploration-heatmap-{ui}")
    # Cleared while the kernel runs, as a person would: a plotly figure view that outlives
    # its kernel (or its model) logs that it can no longer sync its size.
    book.clear_outputs()
    expect(plot).to_have_count(0)
