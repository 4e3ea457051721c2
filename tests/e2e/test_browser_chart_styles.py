"""The chart style editors in a real browser: a bar chart of the sales sample whose categories
are put in an order and one of them given its own colour, typed into the key/value editors
with the mouse and the keyboard, as an analyst does."""
import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import SALES, add_property, choose, open_a_chart, open_list

pytestmark = pytest.mark.e2e

ORDER = ["Home office", "Outdoor", "Kitchen"]


def type_into(book, field, text):
    """Click into a text field, type as fast as a person does and press Enter once the text
    reached the kernel: the Text view sends Enter at once, but holds typed text back while
    the kernel is busy, so an Enter right after the last key could act on a shorter text."""
    field.click()
    field.press_sequentially(text)
    reached_the_kernel(book, field, text)
    field.press("Enter")


def reached_the_kernel(book, field, text):
    """Wait until a text input of the field's placeholder holds `text` in the kernel."""
    book.wait_for_kernel(
        "from ipywidgets.widgets.widget import _instances\n"
        "print(any(getattr(x, 'value', None) == %r and getattr(x, 'placeholder', None) == %r\n"
        "          for x in list(_instances.values())))" % (text, field.get_attribute("placeholder")), "True")


def bar_chart_of_sales_by_category(book):
    _, chart = open_a_chart(book)
    choose(chart.locator(".frameloom-chart-figure-type").get_by_role("combobox"), "bar")
    choose(add_property(chart, "xAxis").get_by_role("combobox"), "Category")
    y_axis = add_property(chart, "yAxis").get_by_role("combobox")
    open_list(y_axis, "Sales").click()
    chart.get_by_text("Figure type").click()  # leaving the field closes its list
    choose(add_property(chart, "Color").get_by_role("combobox"), "Category")
    expect(chart.locator(".js-plotly-plot .barlayer .trace")).to_have_count(3)
    return chart


@pytest.mark.parametrize("ui", ["lab", "notebook"], ids=["jupyterlab-4", "notebook-7"])
def test_category_order_and_a_colour_typed_into_the_editors(notebook, screenshot, ui):
    book = notebook([SALES], ui=ui)
    chart = bar_chart_of_sales_by_category(book)
    ticks = chart.locator(".js-plotly-plot .xaxislayer-above .xtick text")
    expect(ticks).to_have_text(["Kitchen", "Home office", "Outdoor"])
    chart.get_by_role("button", name="Show code").click()
    # The code above the figure; a failed run would show its code in an error output too.
    code = chart.locator(".frameloom-output-wrap-text").first

    # Each Enter draws the chart anew; the analyst reads its code before typing on.
    orders = add_property(chart, "Figure: category orders")
    type_into(book, orders.get_by_placeholder("Column name"), "Category")
    expect(code).to_contain_text("category_orders={'Category': []}")
    for i, value in enumerate(ORDER):
        if i:
            orders.get_by_role("button", name="add column value").click()
        type_into(book, orders.get_by_placeholder("Column value").nth(i), value)
        expect(code).to_contain_text(f"category_orders={{'Category': {ORDER[:i + 1]!r}}}")
    expect(ticks).to_have_text(ORDER)

    colours = add_property(chart, "Color: style for *discrete* value")
    expect(colours.get_by_text("This requires that you added the")).to_be_visible()
    key = colours.get_by_placeholder("Column value")
    key.click()
    key.press_sequentially("Kitchen")
    reached_the_kernel(book, key, "Kitchen")
    # Straight on to the colour, without Enter: the next Enter takes both.
    type_into(book, colours.get_by_placeholder("Color e.g. #228b22 or green"), "#ff0000")
    expect(code).to_contain_text("color_discrete_map={'Kitchen': '#ff0000'}")
    kitchen = chart.locator(".js-plotly-plot .barlayer .trace", has=chart.page.locator("path[style*='rgb(255, 0, 0)']"))
    expect(kitchen).to_have_count(1)
    expect(ticks).to_have_text(ORDER)
    expect(code).to_contain_text("category_orders={'Category': ['Home office', 'Outdoor', 'Kitchen']}")
    screenshot(chart, f"chart-styles-order-and-colour-{ui}")
    figure = chart.locator(".js-plotly-plot")
    figure.scroll_into_view_if_needed()
    screenshot(figure, f"chart-styles-order-and-colour-figure-{ui}")

    # Deleting a value changes the figure at the next update, which Enter asks for.
    orders.locator(".frameloom-delete-selector-button").first.click()
    first_value = orders.get_by_placeholder("Column value").first
    first_value.click()
    first_value.press("Enter")
    expect(code).to_contain_text("category_orders={'Category': ['Home office', 'Kitchen']}")
    expect(ticks).to_have_text(["Home office", "Kitchen", "Outdoor"])
    book.clear_outputs()
    expect(book.output(0).locator(".js-plotly-plot")).to_have_count(0)
