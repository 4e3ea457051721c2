"""The browser run of bench_browser_own_code: run with pytest and the browser tests' fixtures
(tests/e2e/conftest.py as a plugin); it writes what it measured to the file named by
FRAMELOOM_BENCH_OUT and asserts no time."""
import json
import os
import pathlib
import time

from playwright.sync_api import expect

from tests.e2e.test_browser_shell import open_interface

SETUP = "import frameloom as flm\nflm.enable()"
TITANIC = "import pandas as pd\ndf = pd.read_csv(flm.titanic_csv)\ndf"
# Typed as a person types; it ends on a name that opens the completion list.
CODE = "df[df['Age'] > 30].assign(Fare_2=df['Fare'] * 2) if len(df) > 0 else df"
ROUNDS = 3
ARTIFACTS = pathlib.Path(__file__).resolve().parents[2] / "test-artifacts"


def test_execute_right_after_typing_with_the_completion_list_open(notebook):
    times = []
    for _ in range(ROUNDS):
        # A fresh kernel each round: the completion's first use is the one that used to block.
        book = notebook([SETUP, TITANIC])
        shell = open_interface(book, 1, "1,309 rows × 14 columns")
        search = shell.get_by_role("combobox", name="Search steps")
        search.click()
        search.press_sequentially("custom code")
        shell.get_by_role("option").get_by_text("Custom code", exact=True).click()
        side = shell.locator(".frameloom-side-window")
        code = side.locator(".frameloom-autocomplete-input")
        code.click()
        book.page.keyboard.press("Control+A")  # the step starts with the frame's name typed in
        book.page.keyboard.type(CODE)
        typed = time.perf_counter()
        expect(side.locator(".frameloom-autocomplete-list li").first).to_be_visible(timeout=60_000)
        listed = time.perf_counter()
        side.get_by_role("button", name="Execute").click()
        try:
            expect(shell.locator(".frameloom-grid-summary")).to_have_text("437 rows × 15 columns", timeout=120_000)
        finally:
            shell.screenshot(path=str(ARTIFACTS / "bench-own-code-after-typing.png"))
        times.append({"list": listed - typed, "execute": time.perf_counter() - listed})
    with open(os.environ["FRAMELOOM_BENCH_OUT"], "w", encoding="utf-8") as out:
        json.dump({"times": times}, out)
