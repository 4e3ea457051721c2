"""The History tab left open while the analyst works: each step adds its line, undo takes the
last line away, redo brings it back, "Edit last step" and a second run change the newest line,
and the code of all steps follows every move."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_shell import FRAME, SETUP, open_interface, step_module  # noqa: F401 - its fixture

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
