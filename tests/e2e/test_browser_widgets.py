"""frameloom's widgets in JupyterLab in a real browser: they render with their own views,
report clicks to the kernel and write the live code export into the notebook cell."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_chart_builder import clipboard_once

pytestmark = pytest.mark.e2e


def test_buttons_render_with_frameloom_classes_and_report_clicks(notebook):
    book = notebook([
        "from frameloom.widgets import Button\n"
        "clicks = []\n"
        "def record(button):\n"
        "    clicks.append(button.description)\n"
        "    button.description = f'Clicked {len(clicks)}'",
        "Button('Run', style='primary', on_click=record)",
        "Button(icon='pencil', css_classes=['extra'], on_click=record)",
    ])
    book.run_all()
    run = book.output(1).get_by_role("button", name="Run")
    expect(run).to_have_class(re.compile(r"\bframeloom-button-primary\b"))
    icon = book.output(2).locator("button.frameloom-icon-button")
    expect(icon).to_have_class(re.compile(r"\bextra frameloom-icon-button frameloom-button-secondary\b"))
    expect(icon.locator("i.fa-pencil")).to_be_visible()

    run.click()
    # The kernel's callback rewrites the description: the view follows the kernel's state.
    expect(book.output(1).get_by_role("button", name="Clicked 1")).to_be_visible()
    icon.click()
    book.wait_for_kernel("print(clicks)", "['Run', '']")


def test_live_code_export_writes_the_cell_that_shows_the_interface(notebook):
    book = notebook([
        "import pandas as pd\n"
        "from frameloom.widgets.grid import Grid\n"
        "def export(code, initial='df'):\n"
        "    grid.export_code(code, initial)",
        "grid = Grid(pd.DataFrame({'inside the interface': [1]}), record_cell_source=True)\n"
        "grid",
        "other = 1",
    ])
    book.run_all()
    expect(book.output(1).get_by_text("inside the interface")).to_be_visible()
    count = book.execution_count(1)

    # The view recorded the cell's source when it was first shown.
    book.wait_for_kernel("print(repr(grid.cell_source))",
                         repr("grid = Grid(pd.DataFrame({'inside the interface': [1]}), record_cell_source=True)\ngrid"))

    steps = [
        # The user's code stays in front of the exported code, which starts on its own line.
        ("df_new = df.dropna()\ndf_new", "df", "df\ndf_new = df.dropna()\ndf_new"),
        ("df = df.dropna()\ndf", "import pandas as pd\n", "import pandas as pd\ndf = df.dropna()\ndf"),
        ("", "df", "df"),  # no code (all steps undone): the user's own code comes back
        ("", "", "df"),  # nothing to write: the cell is never emptied
        ("x = 'quotes \" and \\\\n stay'\nx", "", "x = 'quotes \" and \\\\n stay'\nx"),
    ]
    grid = book.output(1).locator(".frameloom-grid")
    for number, (code, initial, expected) in enumerate(steps):
        # The class arrives after the export on the same widget: once it shows, the
        # export has been handled.
        book.kernel(f"export({code!r}, {initial!r}); grid.add_class('sent-{number}')")
        expect(grid).to_have_class(re.compile(rf"\bsent-{number}\b"))
        assert book.source(1) == expected
    # Written, never run; the other cells are left alone.
    assert (book.execution_count(1), book.source(0).startswith("import pandas"), book.source(2)) == (
        count, True, "other = 1")
    expect(book.output(1).get_by_text("inside the interface")).to_be_visible()


CLOSE_PATH = ("M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 37.2 7.1 7 "
              "37.1-37.2 37.2 37.2")


def test_copy_button_copies_and_confirms_and_icon_button_draws_its_path(notebook):
    book = notebook([
        "from frameloom.widgets import CopyButton, CloseButton\n"
        "clicks = []",
        "CopyButton(copy_string='df = df.dropna()\\ndf', style='primary', on_click=lambda b: clicks.append('copy'))",
        "close = CloseButton(on_click=lambda b: clicks.append('close'))\n"
        "close",
    ])
    book.run_all()
    copy = book.output(1).get_by_role("button", name="Copy code")
    expect(copy).to_have_class(re.compile(r"\bframeloom-button-primary frameloom-copy-button\b"))
    copy.click()
    expect(book.output(1).get_by_role("button", name="Copied!")).to_be_visible()
    # Written once the kernel's answer came, which is before "Copied!".
    assert clipboard_once(book, "df = df.dropna()\ndf") == "df = df.dropna()\ndf"
    expect(book.output(1).get_by_role("button", name="Copy code")).to_be_visible()

    close = book.output(2).locator("button.frameloom-svg-button")
    expect(close.locator("svg")).to_have_attribute("viewBox", "-255 340 100 100")
    expect(close.locator("svg")).to_have_attribute("width", "12")
    expect(close.locator("svg path")).to_have_attribute("d", CLOSE_PATH)
    close.click()
    book.wait_for_kernel("print(clicks)", "['copy', 'close']")
    # A path assigned later is drawn anew.
    book.kernel("close.path = 'M0 0h10v10z'")
    expect(close.locator("svg path")).to_have_attribute("d", "M0 0h10v10z")


def test_clickable_box_tab_and_glimpse_row_report_clicks(notebook, screenshot):
    book = notebook([
        "import ipywidgets\n"
        "from frameloom.widgets import GlimpseHeader, GlimpseRow\n"
        "from frameloom.widgets.clickable import ClickableWidget\n"
        "from frameloom.widgets.tabs import Tab\n"
        "events = []\n"
        "box = ClickableWidget([ipywidgets.HTML('<b>inside the box</b>'), ipywidgets.Label('label')])\n"
        "box.on_click(lambda w: events.append('box'))\n"
        "tab = Tab('Summary')\n"
        "tab.on_click(lambda w: events.append('tab'))\n"
        "tab.on_close(lambda w: events.append('close'))\n"
        "row = GlimpseRow(name='Age <b>', dtype='int64', unique_count=1234567, unique_percent=65.25,\n"
        "                 missings_count=12, missings_percent=0.05, sample_size=10000, loading=True)\n"
        "row.on_click(lambda w: events.append('row'))",
        "box",
        "ipywidgets.HBox([tab, Tab('Fixed', False)])",
        "ipywidgets.VBox([GlimpseHeader(), row])",
    ])
    book.run_all()
    book.output(1).get_by_text("inside the box").click()
    book.output(1).get_by_text("label").click()

    tabs = book.output(2).locator(".frameloom-tab")
    expect(tabs.nth(0).locator(".frameloom-tab-title")).to_have_text("Summary")
    expect(tabs.nth(1).locator(".frameloom-tab-close")).to_be_hidden()
    tabs.nth(0).locator(".frameloom-tab-title").click()
    tabs.nth(0).get_by_role("button", name="Close tab").click()

    header = book.output(3).locator(".frameloom-glimpse-header")
    expect(header).to_have_text(re.compile("Column.*Data type.*Unique values.*Missing values"))
    row = book.output(3).locator(".frameloom-glimpse-row")
    # Texts as the kernel formatted them, markup shown as text.
    expect(row).to_contain_text("Age <b>int641,234,567 (65.2%)12 (0.1%)")
    expect(row.locator(".frameloom-glimpse-loader")).to_be_visible()
    screenshot(book.node.locator(".jp-Notebook"), "widgets-box-tab-glimpse")
    book.kernel("row.set_unique_and_missings(unique_count=3, unique_percent=100, missings_count=0, "
                "missings_percent=0); row.loading = False")
    expect(row).to_contain_text("3 (100.0%)0 (0.0%)")
    expect(row.locator(".frameloom-glimpse-loader")).to_be_hidden()
    row.click()
    book.wait_for_kernel("print(events)", "['box', 'box', 'tab', 'close', 'row']")


def test_focus_point_takes_focus_and_focus_box_keeps_keys_from_the_notebook(notebook):
    book = notebook([
        "from frameloom.widgets import Button\n"
        "from frameloom.widgets.attention_frame import FocusBox\n"
        "from frameloom.widgets.attention_marker import FocusPoint",
        "FocusBox([Button('inside the box'), Button('after')])",
        "Button('outside')",
        "point = FocusPoint()\n"
        "point",
    ])
    book.run_all()
    page = book.page
    # Found by class: the new cell below moves the later cells' indices.
    point = book.node.locator(".frameloom-focuspoint")
    expect(point).to_be_focused()

    def cell_count():
        return book.node.locator(".jp-Notebook .jp-Cell").count()

    count = cell_count()
    # "b" is the notebook's shortcut for a new cell below: it works outside the box ...
    book.output(2).get_by_role("button", name="outside").focus()
    page.keyboard.press("b")
    expect(book.node.locator(".jp-Notebook .jp-Cell")).to_have_count(count + 1)
    # ... and never from inside it; TAB still moves the focus on.
    inside = book.output(1).get_by_role("button", name="inside the box")
    inside.focus()
    page.keyboard.press("b")
    page.keyboard.press("Tab")
    expect(book.output(1).get_by_role("button", name="after")).to_be_focused()
    assert cell_count() == count + 1

    book.kernel("point.focus()")
    expect(point).to_be_focused()


def test_main_thread_trigger_answers_when_shown_and_for_each_trigger(notebook):
    book = notebook([
        "import threading\n"
        "from frameloom.widgets.kernel_wakeup import MainThreadTrigger\n"
        "runs = []\n"
        "trigger = MainThreadTrigger()\n"
        "trigger.on_trigger(lambda t: runs.append(t is trigger and threading.current_thread() is threading.main_thread()))",
        "trigger",
    ])
    book.run_all()
    book.wait_for_kernel("print(runs)", "[True]")
    # From a background task, as its callers use it: each call runs the callbacks once more.
    book.kernel("worker = threading.Thread(target=lambda: [trigger.trigger() for _ in range(3)])\n"
                "worker.start(); worker.join()")
    book.wait_for_kernel("print(runs)", "[True, True, True, True]")


def test_completion_list_appears_while_typing_and_enter_submits_the_typed_text(notebook, screenshot):
    book = notebook([
        "from frameloom.widgets import FlmAutocompleteTextV1\n"
        "submitted = []\n"
        "formula = FlmAutocompleteTextV1(column_names=['Age', 'Agency', 'Name'], placeholder='Value')\n"
        "formula.on_submit(lambda w: submitted.append(w.value))",
        "formula",
    ])
    book.run_all()
    page = book.page
    area = book.output(1).get_by_placeholder("Value")
    area.click()
    page.keyboard.type("Name + Ag")
    items = book.output(1).locator(".frameloom-autocomplete-item")
    expect(items).to_have_text(["Age", "Agency"])
    screenshot(book.output(1), "widgets-completion-list")
    page.keyboard.press("ArrowDown")
    page.keyboard.press("ArrowDown")
    page.keyboard.press("Enter")  # picks the highlighted item, inserting the rest of its name
    expect(area).to_have_value("Name + Agency")
    page.keyboard.type(" * 2")
    page.keyboard.press("Enter")
    book.wait_for_kernel("print(submitted, repr(formula.value))", "['Name + Agency * 2'] 'Name + Agency * 2'")
    expect(area).to_have_value("Name + Agency * 2")


def test_notebook_7_shows_the_widgets_and_takes_the_live_code_export(notebook):
    book = notebook([
        "import ipywidgets\n"
        "import pandas as pd\n"
        "from frameloom.widgets import Button\n"
        "from frameloom.widgets.grid import Grid\n"
        "clicks = []\n"
        "grid = Grid(pd.DataFrame({'a': [1]}))\n"
        "ipywidgets.VBox([Button('Run', on_click=lambda b: clicks.append('run')), grid])",
    ], ui="notebook")
    book.run_all()
    book.output(0).get_by_role("button", name="Run").click()
    book.wait_for_kernel("print(clicks)", "['run']")
    book.kernel("grid.export_code('df.head()', '')")
    book.page.wait_for_function(
        "(id) => window.flmPanels[id].content.widgets[0].model.sharedModel.getSource() === 'df.head()'", arg=book.id)


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_completion_picked_with_the_mouse_and_list_closed_when_focus_leaves(notebook, ui):
    book = notebook([
        "from frameloom.widgets import FlmAutocompleteTextV1\n"
        "formula = FlmAutocompleteTextV1(column_names=['Age', 'Agency', 'Name'], placeholder='Value')",
        "formula",
        "other = 1",
    ], ui=ui)
    book.run_all()
    page = book.page
    area = book.output(1).get_by_placeholder("Value")
    completions = book.output(1).locator(".frameloom-autocomplete-list")
    area.click()
    page.keyboard.type("Name + Ag")
    expect(completions.locator("li")).to_have_text(["Age", "Agency"])
    requests = book.kernel("print(formula._completion_id)")
    completions.get_by_text("Agency").click()
    expect(area).to_have_value("Name + Agency")
    expect(completions).to_be_hidden()
    expect(area).to_be_focused()  # typing goes on where it was
    book.wait_for_kernel("print(repr(formula.value))", "'Name + Agency'")
    # The name is complete: no request follows that would reopen the list on it.
    assert book.kernel("print(formula._completion_id)") == requests
    expect(completions).to_be_hidden()

    page.keyboard.type(" + A")
    expect(completions.locator("li")).to_have_text(["Age", "Agency"])
    book.cell(2).locator(".cm-content").click()  # into another cell
    expect(completions).to_be_hidden()
    expect(area).to_have_value("Name + Agency + A")


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_main_thread_trigger_answers_only_through_views_on_the_page(notebook, ui):
    book = notebook([
        "import ipywidgets\n"
        "from frameloom.widgets.kernel_wakeup import MainThreadTrigger\n"
        "runs, probe_runs = [], []\n"
        "trigger, probe = MainThreadTrigger(), MainThreadTrigger()\n"
        "trigger.on_trigger(lambda t: runs.append(1))\n"
        "probe.on_trigger(lambda t: probe_runs.append(1))\n"
        "box = ipywidgets.VBox([trigger, ipywidgets.Label('beside the trigger')])\n"
        "def settled(name):\n"
        "    # Messages reach the page in order: once the box shows the class, the change before it is drawn.\n"
        "    box.add_class(name)",
        "box",
        "probe",
    ], ui=ui)
    book.run_all()
    box = book.output(1).locator(".widget-vbox").first
    book.wait_for_kernel("print(len(runs), len(probe_runs))", "1 1")

    def trigger_then_probe(probe_runs):
        # The probe's answer comes after any answer to the trigger: then every answer is in.
        book.kernel("trigger.trigger(); probe.trigger()")
        book.wait_for_kernel("print(len(probe_runs))", str(probe_runs))
        return book.kernel("print(len(runs))").strip()

    book.kernel("box.children = box.children[1:]; settled('taken-out')")
    expect(box).to_have_class(re.compile(r"\btaken-out\b"))
    assert trigger_then_probe(2) == "1"  # no view on the page: the trigger is lost

    book.kernel("box.children = (trigger,) + box.children; settled('put-back')")
    expect(box).to_have_class(re.compile(r"\bput-back\b"))
    book.wait_for_kernel("print(len(runs))", "2")  # shown again: one run
    assert trigger_then_probe(3) == "3"  # one view on the page: one run per trigger
    assert trigger_then_probe(4) == "4"
