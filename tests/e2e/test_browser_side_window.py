"""The side window in a real browser, as a person uses it: a click on Execute while a choice
or completion list is still open runs the step, also while the kernel's answer to the last
key comes in, and no label or input of a step is cut by the narrow window, also after the
browser window was made smaller."""
import re

import pytest
from playwright.sync_api import expect

from tests.e2e.test_browser_row_filter import choose
from tests.e2e.test_browser_shell import header_labels, open_interface

pytestmark = pytest.mark.e2e

SETUP = "import frameloom as flm\nflm.enable()"
SALES = "import pandas as pd\ndf = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\ndf"


def open_step(shell, search_text, label, title):
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.fill("")
    search.press_sequentially(search_text)
    shell.get_by_role("option").get_by_text(label, exact=True).click()
    return shown(shell, title)


def open_loader(shell, label):
    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name=label).click()
    return shown(shell, label)


def shown(shell, title):
    """The side window, once it shows the step or loader of `title`."""
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text(title)
    expect(side.get_by_role("button", name="Execute")).to_be_visible()
    return side


def test_a_click_on_execute_while_the_choice_list_is_open_runs_the_step(notebook):
    book = notebook([SETUP, SALES])
    shell = open_interface(book, 1, "360 rows × 5 columns")
    side = open_step(shell, "one-hot", "One-hot encoding", "One Hot Encode column(s)")
    side.get_by_placeholder("Choose column(s)").click()
    side.get_by_role("option", name="Category", exact=True).click()
    expect(side.get_by_role("option").first).to_be_visible()  # the list stays open for more
    side.get_by_role("button", name="Execute").click()

    expect(header_labels(shell)).to_have_text(["Date", "Product", "Units", "Sales", "Category_Home office",
                                               "Category_Kitchen", "Category_Outdoor"])
    expect(side).to_be_hidden()




# Weekly sales: many columns that share a prefix, so that a formula's last name opens a long list.
WEEKLY = ("import pandas as pd\n"
          "df = pd.DataFrame({'price': [2.0, 3.5], 'units': [4, 1], **{f'units_week{n}': [n, n] for n in range(1, 13)}})\n"
          "df")


def type_with_the_list_open(book, side, text):
    """Types `text` into the side window's formula, ending on a name that opens a long
    completion list, which is left open."""
    side.locator(".frameloom-autocomplete-input").click()
    book.page.keyboard.type(text)
    expect(side.locator(".frameloom-autocomplete-list li")).to_have_count(10)  # as many as it shows


def price_above(book):
    """The interface on the weekly sales with the filter "price >" in its side window; the
    filter fits the window, so an open list pushes Execute down by its height."""
    shell = open_interface(book, 1, "2 rows × 14 columns")
    side = open_step(shell, "filter", "Filter rows", "Filter rows")
    fields = side.get_by_role("combobox")
    expect(fields.nth(1)).to_have_value("price")
    choose(fields.nth(2), side, ">")
    return shell, side


def expect_price_above_units(shell, side):
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1 row × 14 columns")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").first).to_have_text("3.5")
    expect(side).to_contain_text("Filter: removed 1 rows (50%)")


def test_a_click_on_execute_while_the_completion_list_is_open_runs_the_filter(notebook):
    book = notebook([SETUP, WEEKLY])
    shell, side = price_above(book)
    type_with_the_list_open(book, side, "units")
    side.get_by_role("button", name="Execute").click()

    expect_price_above_units(shell, side)


# A busy kernel: its answers to keystrokes are sent once the test lets them go.
HOLD_ANSWERS = (
    "import threading\n"
    "from frameloom.widgets.suggest_input import FlmAutocompleteTextV0\n"
    "answers_go, answer_sent = threading.Event(), threading.Event()\n"
    "def answer_when_let_go(self, completions, send=FlmAutocompleteTextV0.send_completions):\n"
    "    answers_go.wait()\n"
    "    send(self, completions)\n"
    "    answer_sent.set()\n"
    "FlmAutocompleteTextV0.send_completions = answer_when_let_go\n"
)


def test_execute_held_down_while_the_kernel_answers_the_last_key_runs_the_filter(notebook):
    # A press lasts a moment: the answer to the last key, late from a busy kernel, comes while
    # the mouse is still down on Execute, with the focus gone from the formula.
    book = notebook([SETUP, WEEKLY])
    shell, side = price_above(book)
    type_with_the_list_open(book, side, "unit")
    book.kernel(HOLD_ANSWERS)
    try:
        book.page.keyboard.type("s")
        box = side.get_by_role("button", name="Execute").bounding_box()
        book.page.mouse.move(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
        book.page.mouse.down()
        # Returns once the kernel sent the answer: the page took it before the kernel's reply.
        book.kernel("answers_go.set()\nassert answer_sent.wait(60)")
        book.page.mouse.up()
    finally:
        book.kernel("answers_go.set()")

    expect_price_above_units(shell, side)


def test_a_click_on_execute_while_the_completion_list_is_open_adds_the_formula_column(notebook):
    # The formula's help makes the side window scroll to its Execute button, at its end.
    book = notebook([SETUP, WEEKLY])
    shell = open_interface(book, 1, "2 rows × 14 columns")
    side = open_step(shell, "formula", "New column from formula", "Create new column from formula")
    side.get_by_label("New column name").fill("revenue")
    type_with_the_list_open(book, side, "price * units")
    side.get_by_role("button", name="Execute").click()

    expect(shell.locator(".frameloom-grid-summary")).to_have_text("2 rows × 15 columns")
    expect(side).to_be_hidden()
    # The new column is the last: the wheel takes the grid sideways to its end.
    box = shell.locator(".frameloom-grid-scroll").bounding_box()
    book.page.mouse.move(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
    book.page.mouse.wheel(20_000, 0)
    expect(header_labels(shell).last).to_have_text("revenue")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").last).to_have_text("8")

# What in the side window is cut: a label or box that hides part of its content sideways (an
# ellipsis, a clipped input), a label cut at its foot, or anything reaching beyond the window's
# edges. Typed text may scroll inside its input.
CUT = """(side) => {
    const box = side.getBoundingClientRect();
    const left = box.left + side.clientLeft, right = left + side.clientWidth;
    const cut = [];
    for (const element of side.querySelectorAll('*')) {
        const rect = element.getBoundingClientRect();
        if (rect.width === 0) continue;
        const style = getComputedStyle(element);
        const text = element.matches('input, textarea') ? element.placeholder || element.value : element.innerText ?? element.textContent;
        const name = `${element.tagName.toLowerCase()} "${text.trim().slice(0, 60)}"`;
        if (!element.matches('input, textarea') && style.overflowX !== 'visible' && element.scrollWidth > element.clientWidth)
            cut.push(`${name} shows ${element.clientWidth} of ${element.scrollWidth}px`);
        if (element.matches('label') && style.overflowY !== 'visible' && element.scrollHeight > element.clientHeight)
            cut.push(`${name} shows ${element.clientHeight} of ${element.scrollHeight}px in height`);
        if (rect.left < left - 0.5 || rect.right > right + 0.5)
            cut.push(`${name} spans ${Math.round(rect.left - left)} to ${Math.round(rect.right - left)}px of ${right - left}px`);
    }
    return cut;
}"""


def choose_values(side):
    """The group-by's calculations, chosen with the mouse: long labels in its narrow field."""
    side.get_by_placeholder("Value(s)", exact=True).click()
    for label in ["Mean/Average", "Sum", "Number of unique values"]:
        side.get_by_role("option").get_by_text(label, exact=True).click()
    side.locator(".frameloom-panel-title").click()
    expect(side.get_by_role("option")).to_have_count(0)


# A column label as databases export them: one word, longer than the side window is wide.
LONG_LABEL = "customer_lifetime_value_estimate_in_euros_after_all_discounts_and_returns"
LONG_FRAME = f"{SALES}.rename(columns={{'Sales': {LONG_LABEL!r}}})"


def choose_long_label(side):
    side.get_by_placeholder("Choose column(s)").click()
    side.get_by_role("option", name=LONG_LABEL, exact=True).click()
    side.locator(".frameloom-panel-title").click()
    expect(side.locator(".frameloom-select-chip")).to_have_text([f"{LONG_LABEL}×"])


# Steps with long labels and inputs sized for a page wider than the side window.
STEPS = [
    ("bulk", "Bulk change data types", "Bulk change data types", None),  # a long description of a text input
    ("group", "Aggregate/Group by", "Aggregate/Group by", choose_values),  # a row of inputs wider than the window
    # Long checkbox labels; a chosen column whose label is wider than the window.
    ("one-hot", "One-hot encoding", "One Hot Encode column(s)", choose_long_label),
    ("label enc", "Label encoding", "LabelEncoder", None),
    ("frequency", "Change datetime frequency", "Change datetime frequency", None),  # choices wider than the window
    ("copy a col", "Copy a column", "Copy Column", None),
    (None, "Load dummy data", "Load dummy data", None),  # a loader
]


def test_no_label_or_input_in_the_side_window_is_cut_after_the_window_is_made_smaller(notebook, screenshot):
    book = notebook([SETUP, LONG_FRAME])
    shell = open_interface(book, 1, "360 rows × 5 columns")
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1000, "height": 800})  # the person makes the browser window smaller
    try:
        cut = {}
        for search_text, label, title, act in STEPS:
            side = open_loader(shell, label) if search_text is None else open_step(shell, search_text, label, title)
            if act is not None:
                act(side)
            screenshot(side, "side-window-" + re.sub(r"\W+", "-", label.lower()))
            cut[label] = side.evaluate(CUT)
        assert cut == {label: [] for _, label, _, _ in STEPS}
    finally:
        page.set_viewport_size(size)

