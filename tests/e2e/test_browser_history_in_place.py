"""The History tab left open while the analyst works: each step adds its line, undo takes the
last line away, redo brings it back, "Edit last step" and a second run change the newest line,
and the code of all steps follows every move. A step chosen while the kernel still runs the one
before takes what the user types for it. A step shown again from the History looks and runs as it
did."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_row_filter import FRAME as FILTER_FRAME, SETUP as FILTER_SETUP
from tests.e2e.test_browser_shell import FRAME, SETUP, open_interface, step_module  # noqa: F401 - its fixture
from tests.e2e.test_browser_type_cast import choose, choose_step

pytestmark = pytest.mark.e2e


def run_copy(shell, name):
    """Choose the step in the catalogue, name the copy and click Execute, as a person does."""
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("copy column")
    shell.get_by_role("option").first.click()
    rename(shell, name)


def rename(shell, name):
    side = shell.locator(".frameloom-side-window")
    side.get_by_label("New name").fill(name)
    side.get_by_label("New name").blur()  # the value reaches the kernel as a person moves on
    side.get_by_role("button", name="Execute").click()


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_the_history_shown_follows_steps_undo_redo_and_edit_last_step(notebook, step_module, screenshot, ui):
    book = notebook([SETUP, FRAME], ui=ui)
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.locator(".frameloom-tab", has_text="History").click()
    history = shell.locator(".frameloom-history")
    expect(history).to_contain_text("Currently, there is nothing to show. Please add some transformations")
    lines = history.get_by_text(re.compile(r"^Copy city to "))
    code = history.locator("pre.frameloom-code")

    run_copy(shell, "first")
    run_copy(shell, "second")
    expect(lines).to_have_text(["Copy city to first", "Copy city to second"])
    expect(code).to_contain_text("df['second'] = df['city']")
    screenshot(shell, f"history-in-place-{ui}")

    shell.get_by_role("button", name="Undo").click()
    expect(lines).to_have_text(["Copy city to first"])
    expect(code).not_to_contain_text("second")
    shell.get_by_role("button", name="Redo").click()
    expect(lines).to_have_text(["Copy city to first", "Copy city to second"])
    expect(code).to_contain_text("df['second'] = df['city']")

    history.get_by_role("button", name="Edit last step").click()
    expect(shell.locator(".frameloom-side-window").get_by_label("New name")).to_have_value("second")
    rename(shell, "newest")
    expect(lines).to_have_text(["Copy city to first", "Copy city to newest"])
    expect(code).to_contain_text("df['newest'] = df['city']")
    expect(code).not_to_contain_text("second")
    expect(history.get_by_role("button", name="Edit last step")).to_have_count(1)


def test_a_step_chosen_while_the_kernel_runs_the_one_before_takes_what_is_typed_for_it(notebook, step_module, tmp_path):
    book = notebook([SETUP, FRAME])
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.locator(".frameloom-tab", has_text="History").click()
    lines = shell.locator(".frameloom-history").get_by_text(re.compile(r"^Copy city to "))
    side = shell.locator(".frameloom-side-window")
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("copy column")
    shell.get_by_role("option").first.click()
    side.get_by_label("New name").fill("first")
    side.get_by_label("New name").blur()
    # The kernel busy until the test lets it go: it handles the clicks below after, in order.
    released = tmp_path / "released"
    book.start_in_kernel(f"import os, time\nprint('busy', flush=True)\n"
                         f"while not os.path.exists({str(released)!r}):\n    time.sleep(0.05)")
    side.get_by_role("button", name="Execute").click()
    search.click()
    search.press_sequentially("copy column")
    shell.get_by_role("option").first.click()
    # The window of the step that runs gave way: the name typed next was taken for that step, run
    # again in its own place, and the step chosen never ran.
    expect(side.get_by_label("New name")).to_be_hidden()
    released.touch()
    rename(shell, "second")
    expect(lines).to_have_text(["Copy city to first", "Copy city to second"])


def test_a_filter_shown_again_from_the_history_looks_and_runs_as_before(notebook, screenshot):
    book = notebook([FILTER_SETUP, FILTER_FRAME])
    shell = open_interface(book, 1, "6 rows × 2 columns")
    side = choose_step(shell, "filter", "Filter rows")
    fields = side.get_by_role("combobox")
    choose(fields.nth(2), side, "starts with")
    text = side.get_by_placeholder("value", exact=True)
    text.click()
    book.page.keyboard.type("B")
    text.blur()
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("4 rows × 2 columns")
    expect(side).to_contain_text("Filter: removed 2 rows (33%)")
    side.locator(".frameloom-outlet-close").click()  # the notice goes, and is closed
    expect(side).to_be_hidden()

    shell.locator(".frameloom-tab", has_text="History").click()
    shell.locator(".frameloom-history").get_by_role("button", name="Edit last step").click()
    expect(side.locator(".frameloom-panel-title")).to_have_text("Filter rows")
    expect(side.get_by_text("where", exact=True)).to_have_count(1)  # drawn anew, the old label closed
    expect(side.get_by_placeholder("value", exact=True)).to_have_value("B")
    screenshot(shell, "history-edit-filter-again")
    side.get_by_role("button", name="Execute").click()
    expect(side).to_contain_text("Filter: removed 2 rows (33%)")
    expect(shell.locator(".frameloom-history").get_by_text(re.compile("^Keep rows where"))).to_have_count(1)
