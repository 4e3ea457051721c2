"""The pair view in a real browser: flm.plot of two Titanic columns, its tabs opened with the
mouse, and a bin slider dragged, which re-bins the figure in the kernel and on the page."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

PLOT = (
    "import frameloom as flm\n"
    "import pandas as pd\n"
    "import ipywidgets as widgets\n"
    "df = pd.read_csv(flm.titanic_csv)\n"
    "view = flm.plot(df, 'Age', 'Survived')\n"
    "view"
)
# What the kernel holds: the horizontal bin slider of the first density grid, and the number
# of x bins its heatmap shows.
DENSITY = (
    "def walk(w):\n"
    "    yield w\n"
    "    for c in getattr(w, 'children', ()):\n"
    "        yield from walk(c)\n"
    "grid = next(w for w in walk(view) if type(w).__name__ == 'FigureWidget' and w.data[0].type == 'heatmap')\n"
    "slider = next(w for w in walk(view) if isinstance(w, widgets.IntSlider) and w.orientation == 'horizontal')\n"
    "print(slider.value, len(grid.data[0].x))"
)



def drag_slider(page, slider, pixels):
    """Drag the handle of the horizontal `slider` `pixels` to the right, as a person does."""
    slider.scroll_into_view_if_needed()
    start = slider.locator(".noUi-handle").bounding_box()
    middle = start["y"] + start["height"] / 2
    page.mouse.move(start["x"] + start["width"] / 2, middle)
    page.mouse.down()
    page.mouse.move(start["x"] + pixels, middle, steps=10)
    page.mouse.up()


def test_plot_of_two_columns_shows_its_tabs_and_a_dragged_bin_slider_rebins(notebook, screenshot):
    book = notebook([PLOT])
    book.run_all()
    out = book.output(0).first  # the outputs inside the views are output areas too
    for title in ("A predicts B", "B predicts A", "Age", "Survived"):
        expect(out.get_by_role("tab", name=title, exact=True)).to_be_visible()
    # The first relation: the density grid drawn, with its two sliders.
    expect(out.get_by_role("tab", name="Density plot").first).to_be_visible()
    expect(out.locator(".js-plotly-plot .heatmaplayer image").first).to_be_visible()
    book.wait_for_kernel(DENSITY, "10 10")

    # The reverse relation and a column summary load when their tabs are clicked.
    out.get_by_role("tab", name="B predicts A", exact=True).click()
    expect(out.get_by_role("tab", name="Scatter")).to_be_visible()  # the hidden first relation's tabs do not count
    out.get_by_role("tab", name="Age", exact=True).click()
    out.get_by_role("tab", name="A predicts B", exact=True).click()

    # Drag the horizontal bin slider of the first grid to the right, as a person does: the
    # figure in the kernel follows the value the slider shows.
    slider = out.locator(".widget-hslider:visible").first
    drag_slider(book.page, slider, 60)
    expect(slider.locator(".widget-readout")).not_to_have_text("10")
    bins = slider.locator(".widget-readout").inner_text()
    book.wait_for_kernel(DENSITY, f"{bins} {bins}")
    expect(out.get_by_text("Message serialization failed")).to_have_count(0)
    screenshot(out, "relations-plot-age-survived")
    # Cleared while the kernel runs, as a person would: a figure view that outlives its
    # kernel logs that it can no longer sync.
    book.clear_outputs()
    expect(out.locator(".js-plotly-plot")).to_have_count(0)
