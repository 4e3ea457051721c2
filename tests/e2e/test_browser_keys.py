"""Keys typed in the interface are the user's, never the notebook's: the notebook's command
keys and Shift+Enter typed into each kind of input leave the notebook's cells, their count,
types and runs as they were, in JupyterLab 4 and Notebook 7. In the code box Shift+Enter is a
line break, also while a completion is highlighted, and Enter runs the step. Ctrl+S, which
edits no text, saves the notebook from each kind of input, as from any text field, and the
browser does not save the page itself. Typing in a list field after Escape searches its list."""
import json
import uuid

import pytest
from playwright.sync_api import TimeoutError, expect

from tests.e2e.chart_support import SALES, add_property

pytestmark = pytest.mark.e2e

UIS = pytest.mark.parametrize("ui", ["lab", "notebook"], ids=["jupyterlab-4", "notebook-7"])
# The notebook's shortcuts in command mode: a new cell above and below, a raw and a markdown
# cell, delete the cell.
COMMAND_KEYS = ["a", "b", "r", "m", "d", "d"]


def cells(book):
    """Each cell's type and run count, in order."""
    return book.page.evaluate(
        "(id) => window.flmPanels[id].content.widgets.map("
        "    (cell) => [cell.model.type, cell.model.executionCount ?? null])", book.id)


def keys_stay_in(book, field):
    """Type the command keys and Shift+Enter into `field`, which has the focus, as fast as a
    person does: the notebook stays as it was."""
    before = cells(book)
    expect(field).to_be_focused()
    for key in COMMAND_KEYS:
        field.page.keyboard.press(key)
    expect(field).to_be_focused()  # the keys went to the field, not elsewhere
    field.page.keyboard.press("Shift+Enter")
    # A run of the cell that Shift+Enter started would end before this one.
    book.kernel("pass")
    assert cells(book) == before


# Notes, for each Ctrl+S typed in the page, whether the browser saves the page itself: it does
# unless a handler prevented the key's default. Captured on the window, the key is seen even
# where a handler stops it; its default is read once the page handled it.
WATCH_BROWSER_SAVES = """() => {
    if (window.flmBrowserSaves) return;
    window.flmBrowserSaves = [];
    window.addEventListener('keydown', (event) => {
        if (event.ctrlKey && event.key === 's') {
            setTimeout(() => window.flmBrowserSaves.push(!event.defaultPrevented), 0);
        }
    }, true);
}"""


def ctrl_s_saves(book, root, field):
    """Ctrl+S typed into `field`, which has the focus, saves the notebook's unsaved change to
    its file, and neither reaches the field nor makes the browser save the page."""
    page, mark = book.page, uuid.uuid4().hex
    page.evaluate(WATCH_BROWSER_SAVES)
    page.evaluate("window.flmBrowserSaves.length = 0")
    # An unsaved change of the notebook, which its file does not have yet.
    assert page.evaluate("""([id, mark]) => {
        const panel = window.flmPanels[id];
        panel.content.model.setMetadata('unsaved', mark);
        return panel.context.model.dirty;
    }""", [book.id, mark])
    value = field.input_value()
    expect(field).to_be_focused()
    page.keyboard.press("Control+s")
    try:
        page.wait_for_function("(id) => !window.flmPanels[id].context.model.dirty", arg=book.id, timeout=20_000)
    except TimeoutError:
        pytest.fail("Ctrl+S did not save the notebook")
    assert json.loads((root / book.path).read_text())["metadata"]["unsaved"] == mark
    page.wait_for_function("window.flmBrowserSaves.length === 1")
    assert page.evaluate("window.flmBrowserSaves") == [False], "the browser saved the page itself"
    expect(field).to_be_focused()
    expect(field).to_have_value(value)


def completion_state(book, box):
    """What decides whether a completion request is answered, as the kernel holds it now, and
    what the page shows of the answer in the code box `box`'s list."""
    page = box.evaluate("(area) => { const list = area.parentElement.querySelector('ul');"
                        " return {items: list ? [...list.children].map((li) => li.textContent) : null,"
                        " hidden: list ? list.hidden : null, focused: document.activeElement === area,"
                        " active: document.activeElement && document.activeElement.tagName}; }")
    kernel = book.kernel(
        "import threading\n"
        "from ipywidgets.widgets.widget import _instances\n"
        "from frameloom import helper\n"
        "from frameloom.widgets import suggest_input as s\n"
        "boxes = [(w.value, w._completion_id) for w in list(_instances.values())\n"
        "         if type(w).__name__ == 'FlmAutocompleteTextV0']\n"
        "print(dict(ready=s._completions_ready.is_set(), jedi_locked=s._jedi_lock.locked(),\n"
        "           pending=s._pending_request, steps_run=helper._steps_run,\n"
        "           no_step_running=helper._no_step_running.is_set(), boxes=boxes,\n"
        "           threads=[t.name for t in threading.enumerate()]))\n"
        "import pathlib\n"
        "log = pathlib.Path.home() / '.frameloom' / 'ERROR_LOGS'\n"
        "print(log.read_text()[-3000:] if log.exists() else 'no error log')")
    return f"{kernel}; the page: {page}"


def open_interface(book):
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    return out.locator(".frameloom-shell")


def pick_step(book, shell, search_text, label):
    side = shell.locator(".frameloom-side-window")
    title = side.locator(".frameloom-panel-title")
    # The window of the step shown before stays until the kernel draws this one. Read at once:
    # the window of a step that just ran may go between a count and a read, which would wait.
    before = title.evaluate_all("(found) => (found.length ? found[0].textContent : null)")
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially(search_text)
    shell.get_by_role("option", name=label).click()
    expect(title).to_be_visible()
    if before is not None:
        expect(title).not_to_have_text(before)
    # The kernel draws the step's window once more right after it appears: on a busy machine
    # (the tests run in parallel) a click or typing could land before that, in a field the
    # drawing then replaces, and the focus would go to the page.
    book.kernel("pass")
    return side


@UIS
def test_keys_typed_in_each_kind_of_input_never_act_on_the_notebook(notebook, lab_url, screenshot, ui):
    _, root = lab_url
    book = notebook([SALES, "x = 1"], ui=ui)
    shell = open_interface(book)
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_contain_text("rows ×")

    # The step search.
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    ctrl_s_saves(book, root, search)
    keys_stay_in(book, search)
    search.fill("")

    # The code box: Shift+Enter is a line break, with or without a highlighted completion.
    side = pick_step(book, shell, "custom", "Custom code")
    code = side.locator("textarea")
    code.click()
    code.evaluate("(area) => area.setSelectionRange(area.value.length, area.value.length)")
    ctrl_s_saves(book, root, code)
    keys_stay_in(book, code)
    expect(code).to_have_value("salesabrmdd\n")
    # jedi reads pandas once per kernel before it completes a frame's names: seconds, and
    # more on a busy machine.
    book.wait_for_kernel("from frameloom.widgets import suggest_input\n"
                         "print(suggest_input._completions_ready.is_set())", "True", timeout=120)
    code.fill("sales.hea")
    # jedi answers in a second or so; with four browsers and their kernels on the machine,
    # in much more.
    try:
        expect(side.locator(".frameloom-autocomplete-item", has_text="head")).to_be_visible(timeout=60_000)
    except AssertionError:
        pytest.fail(f"no completion list for 'sales.hea'; the kernel's completion state: {completion_state(book, code)}")
    code.press("ArrowDown")
    code.press("Shift+Enter")
    expect(code).to_have_value("sales.hea\n")
    # Enter runs the step (Escape first: Enter in an open list takes the highlighted name).
    code.fill("sales.head(3)")
    code.press("Escape")
    code.press("Enter")
    expect(summary).to_contain_text("3 rows ×")

    # A step's select and its search, and a step's text field.
    side = pick_step(book, shell, "sort", "Sort rows")
    column = side.get_by_role("combobox").first
    column.click()
    ctrl_s_saves(book, root, column)
    keys_stay_in(book, column)
    side = pick_step(book, shell, "copy", "Copy dataframe")
    name = side.get_by_role("textbox")
    name.click()
    ctrl_s_saves(book, root, name)
    keys_stay_in(book, name)

    # The chart's property search, a choice of columns, a text and a number field.
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    properties = chart.get_by_placeholder("Search properties")
    properties.click()
    ctrl_s_saves(book, root, properties)
    keys_stay_in(book, properties)
    properties.press("Escape")
    y_axis = add_property(chart, "yAxis").get_by_role("combobox")
    ctrl_s_saves(book, root, y_axis)
    keys_stay_in(book, y_axis)
    add_property(chart, "Figure: title")
    title = chart.get_by_placeholder("Figure title")
    ctrl_s_saves(book, root, title)
    keys_stay_in(book, title)
    add_property(chart, "Figure: height")
    height = chart.get_by_placeholder("Height in pixel e.g. 600")
    height.click()
    ctrl_s_saves(book, root, height)
    keys_stay_in(book, height)

    # After Escape closed its list, letters typed in a list field search the list, as before
    # Escape, instead of joining the chosen option's label.
    figure_type = chart.locator(".frameloom-chart-figure-type").get_by_role("combobox")
    figure_type.click()
    expect(figure_type).to_have_value("")
    figure_type.press("Escape")
    expect(figure_type).to_have_value("scatter")
    figure_type.press_sequentially("ba")
    expect(figure_type).to_have_value("ba")
    expect(chart.locator(".frameloom-chart-figure-type").get_by_role("option")).to_have_text(["bar"])
    figure_type.press("Enter")
    expect(figure_type).to_have_value("bar")
    screenshot(shell, f"keys-stay-in-the-interface-{ui}")
    book.clear_outputs()


@UIS
def test_the_code_box_alone_keeps_its_keys(notebook, lab_url, ui):
    _, root = lab_url
    book = notebook([
        "from frameloom.widgets import FlmAutocompleteTextV0\n"
        "box = FlmAutocompleteTextV0(placeholder='Enter Python code')\n"
        "box",
        "x = 1",
    ], ui=ui)
    book.run_all()
    code = book.output(0).get_by_placeholder("Enter Python code")
    code.click()
    ctrl_s_saves(book, root, code)
    keys_stay_in(book, code)
    expect(code).to_have_value("abrmdd\n")
