"""frameloom's widgets in JupyterLab in a real browser: they render with their own views,
report clicks to the kernel and write the live code export into the notebook cell."""
import re

import pytest
from playwright.sync_api import expect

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
        "from frameloom.widgets.grid import Grid\n"
        "from frameloom.widgets import Button\n"
        "def export(code, initial='df'):\n"
        "    grid.send({'type': 'flm_live_code_export', 'code_export': code, 'initial_user_code': initial})",
        "grid = Grid([Button('inside the interface')])\n"
        "grid",
        "other = 1",
    ])
    book.run_all()
    expect(book.output(1).get_by_role("button", name="inside the interface")).to_be_visible()
    count = book.execution_count(1)

    steps = [
        ("df_new = df.dropna()\ndf_new", "df", "df_new = df.dropna()\ndf_new"),
        ("", "df", "df"),  # no code (all steps undone): the user's own code comes back
        ("", "", "df"),  # nothing to write: the cell is never emptied
        ("x = 'quotes \" and \\\\n stay'\nx", "", "x = 'quotes \" and \\\\n stay'\nx"),
    ]
    grid = book.output(1).locator(".frameloom-grid")
    for number, (code, initial, expected) in enumerate(steps):
        # The class arrives after the message on the same widget: once it shows, the
        # message has been handled.
        book.kernel(f"export({code!r}, {initial!r}); grid.add_class('sent-{number}')")
        expect(grid).to_have_class(re.compile(rf"\bsent-{number}\b"))
        assert book.source(1) == expected
    # Written, never run; the other cells are left alone.
    assert (book.execution_count(1), book.source(0).startswith("from frameloom"), book.source(2)) == (
        count, True, "other = 1")
    expect(book.output(1).get_by_role("button", name="inside the interface")).to_be_visible()
