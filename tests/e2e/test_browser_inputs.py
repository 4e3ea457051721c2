"""The input widgets that every step builds (single and multiple choice, text) in a real
browser: placeholders, option descriptions, choosing with the mouse and the keyboard, and
the focus they take when shown."""
import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

OPTIONS = (
    "options = [{'label': 'Sum', 'value': 'sum', 'description': 'Adds the values up'},\n"
    "           {'label': 'Mean', 'value': 'mean', 'description': 'The average <b>value</b>'},\n"
    "           'median']\n"
)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_single_choice_shows_placeholder_and_descriptions(notebook, screenshot, ui):
    book = notebook([
        "from frameloom.widgets import Singleselect\n" + OPTIONS +
        "single = Singleselect(options=options, placeholder='Choose a function')",
        "single",
    ], ui=ui)
    book.run_all()
    page = book.page
    field = book.output(1).get_by_role("combobox")
    expect(field).to_have_attribute("placeholder", "Choose a function")
    expect(field).to_have_value("")
    field.click()
    options = book.output(1).get_by_role("option")
    # Descriptions are shown as text, markup included.
    expect(options).to_have_text(["SumAdds the values up", "MeanThe average <b>value</b>", "median"])
    screenshot(book.output(1), f"single-choice-open-{ui}")
    options.get_by_text("The average").click()  # a press on the description chooses the option too
    book.wait_for_kernel("print(single.value, single.label)", "mean Mean")
    expect(field).to_have_value("Mean")
    expect(field).to_have_attribute("placeholder", "")
    expect(options).to_have_count(0)

    # Typing narrows the list by label and description; Enter takes the first match.
    field.click()
    page.keyboard.type("adds")
    expect(options).to_have_text(["SumAdds the values up"])
    page.keyboard.press("Enter")
    book.wait_for_kernel("print(single.value)", "sum")
    expect(field).to_have_value("Sum")

    # The kernel's changes reach the field: nothing chosen shows the placeholder again.
    book.kernel("single.options = [{'label': 'Count', 'value': 'count', 'description': 'Rows that hold a value'}]\n"
                "single.value = None")
    expect(field).to_have_attribute("placeholder", "Choose a function")
    expect(field).to_have_value("")
    field.click()
    expect(options).to_have_text(["CountRows that hold a value"])


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_multiple_choice_adds_and_removes_options_with_the_mouse(notebook, ui):
    book = notebook([
        "from frameloom.widgets import Multiselect\n" + OPTIONS +
        "multi = Multiselect(options=options, placeholder='Choose functions')",
        "multi",
        "other = 1",
    ], ui=ui)
    book.run_all()
    out = book.output(1)
    field = out.get_by_role("combobox")
    expect(field).to_have_attribute("placeholder", "Choose functions")
    field.click()
    options = out.get_by_role("option")
    expect(options).to_have_text(["SumAdds the values up", "MeanThe average <b>value</b>", "median"])
    options.get_by_text("median").click()
    options.get_by_text("Sum", exact=True).click()
    book.wait_for_kernel("print(multi.value)", "['median', 'sum']")
    expect(options).to_have_text(["MeanThe average <b>value</b>"])  # the chosen ones leave the list
    expect(out.locator(".frameloom-select-chip")).to_have_text(["median×", "Sum×"])
    expect(field).to_have_attribute("placeholder", "")  # something is chosen

    out.get_by_role("button", name="Remove median").click()
    book.wait_for_kernel("print(multi.value)", "['sum']")
    book.cell(2).locator(".cm-content").click()  # leaving the field closes the list
    expect(options).to_have_count(0)
    expect(out.locator(".frameloom-select-chip")).to_have_text(["Sum×"])


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_inputs_built_to_take_the_focus_take_it_when_shown(notebook, ui):
    book = notebook([
        "import ipywidgets\n"
        "from frameloom.widgets import Multiselect, Singleselect, Text\n"
        "side_window = ipywidgets.VBox()\n"
        "side_window",
    ], ui=ui)
    book.run_all()
    out = book.output(0)
    # As a step opens in the interface's side window: built, then shown.
    for build, placeholder in [
        ("Singleselect(options=['a', 'b'], placeholder='Column', focus_after_init=True)", "Column"),
        ("Multiselect(options=['a', 'b'], placeholder='Columns', focus_after_init=True)", "Columns"),
        ("Text(placeholder='New name', focus_after_init=True)", "New name"),
    ]:
        book.kernel(f"side_window.children = [ipywidgets.Label('unfocused'), {build}]")
        expect(out.get_by_placeholder(placeholder)).to_be_focused()
        book.cell(0).locator(".cm-content").click()  # the focus goes elsewhere before the next one
    # Shown without asking for it, an input leaves the focus where it is.
    book.kernel("side_window.children = [Text(placeholder='Plain')]")
    expect(out.get_by_placeholder("Plain")).to_be_visible()
    expect(out.get_by_placeholder("Plain")).not_to_be_focused()


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_choice_redrawn_right_after_the_click_keeps_its_list_open(notebook, ui):
    # The kernel draws the box around a choice anew just after a click opened its list, as the
    # chart builder redraws its blocks after each change: the choice's new view carries on with
    # the focus, the open list and the typed text, so the click is not lost.
    book = notebook([
        "import ipywidgets\n"
        "from frameloom.widgets import Singleselect\n" + OPTIONS +
        "single = Singleselect(options=options, placeholder='Choose a function')\n"
        "outer = ipywidgets.VBox([ipywidgets.VBox([single])])\n"
        "outer",
        "other = 1",
    ], ui=ui)
    book.run_all()
    out = book.output(0)
    field = out.get_by_role("combobox")
    field.click()
    book.page.keyboard.type("me")
    options = out.get_by_role("option")
    expect(options).to_have_text(["MeanThe average <b>value</b>", "median"])
    book.kernel("outer.children = [ipywidgets.VBox([single])]")
    expect(field).to_be_focused()
    expect(field).to_have_value("me")
    expect(options).to_have_text(["MeanThe average <b>value</b>", "median"])
    book.page.keyboard.press("Enter")  # the first match
    book.wait_for_kernel("print(single.value)", "mean")

    # Redrawn once the user has moved on, it leaves the focus where the user put it.
    book.cell(1).locator(".cm-content").click()
    book.kernel("outer.children = [ipywidgets.VBox([single])]")
    expect(field).to_have_value("Mean")
    expect(field).not_to_be_focused()
    expect(options).to_have_count(0)
