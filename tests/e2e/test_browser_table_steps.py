"""The row and table steps in a real browser, used as an analyst uses them: sort by two
columns, drop the duplicate rows, undo that, and find the sort's code in the cell; each
other step picked in the catalogue, set with the mouse and the keyboard, and run."""

import time

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

FRAME = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "df = pd.DataFrame({\n"
    "    'city': ['Oslo', 'Lima', 'Oslo', 'Lima', 'Oslo'],\n"
    "    'units': [3, 5, 3, 1, 7],\n"
    "})\n"
    "df"
)
SORT_CODE = ("# Step: Sort column(s) city ascending (A-Z), units descending (Z-A)\n"
             "df = df.sort_values(by=['city', 'units'], ascending=[True, False])\n")
DEDUPE_CODE = "# Step: Drop duplicates based on ['city', 'units']\ndf = df.drop_duplicates(keep='first')\n"


def wait_for_source(book, index, text):
    book.page.wait_for_function(
        "([id, i, text]) => window.flmPanels[id].content.widgets[i].model.sharedModel.getSource() === text",
        arg=[book.id, index, text])


def pick_step(shell, search_text, label):
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially(search_text)
    shell.get_by_role("option", name=label).click()
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_be_visible()
    return side


def choose(field, option):
    """Open a single choice with the mouse and click one of its options."""
    field.click()
    field.page.get_by_role("option", name=option, exact=True).click()
    expect(field).to_have_value(option)


def open_interface(book):
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    return out.locator(".frameloom-shell")


def test_sort_by_two_columns_drop_duplicates_and_undo(notebook, screenshot):
    book = notebook([FRAME])
    shell = open_interface(book)
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_have_text("5 rows × 2 columns")

    side = pick_step(shell, "sort", "Sort rows")
    side.get_by_role("button", name="add column").click()
    fields = side.get_by_role("combobox")
    expect(fields).to_have_count(4)  # column and direction of each key
    expect(fields.nth(0)).to_have_value("city")
    choose(fields.nth(2), "units")
    choose(fields.nth(3), "descending (Z-A)")
    screenshot(shell, "table-steps-sort")
    side.get_by_role("button", name="Execute").click()
    wait_for_source(book, 0, f"{FRAME}\n{SORT_CODE}\ndf")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell")).to_have_text(["Lima", "5"])

    side = pick_step(shell, "duplicates", "Drop duplicates")
    side.get_by_role("button", name="Execute").click()
    expect(summary).to_have_text("4 rows × 2 columns")
    wait_for_source(book, 0, f"{FRAME}\n{SORT_CODE}\n{DEDUPE_CODE}\ndf")

    shell.get_by_role("button", name="Undo").click()
    expect(summary).to_have_text("5 rows × 2 columns")
    wait_for_source(book, 0, f"{FRAME}\n{SORT_CODE}\ndf")
    expect(shell.locator(".frameloom-grid-index")).to_have_text(["1", "3", "4", "0", "2"])
    screenshot(shell, "table-steps-after-undo")


DATED = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "import pandas as pd\n"
    "df = pd.DataFrame({\n"
    "    'city': ['Oslo', 'Lima', 'Oslo', None],\n"
    "    'units': [3.0, 5.0, None, 1.0],\n"
    "    'date': pd.to_datetime(['2024-01-01', '2024-01-02', '2024-01-04', '2024-01-05']),\n"
    "})\n"
    "df"
)


def melt_around_date(side):
    expect(side.locator("img.frameloom-hint-img")).to_be_visible()
    side.get_by_role("combobox").click()
    side.get_by_role("option", name="date", exact=True).click()
    side.get_by_text("Select id column(s):").click()  # leaving the field closes its list


def name_the_copy(side):
    side.get_by_role("textbox").fill("df_copy")
    side.get_by_role("textbox").blur()  # the value reaches the kernel as a person moves on


def sum_per_day(side):
    choose(side.get_by_role("combobox").nth(2), "Sum (AGG)")


def type_code(text):
    def act(side):
        code = side.locator("textarea")
        code.fill(text)
        code.blur()  # the value reaches the kernel as a person moves on
    return act


@pytest.mark.parametrize(("search", "label", "act", "summary", "code"), [
    pytest.param("missing", "Drop missing values", None, "2 rows × 3 columns", "df = df.dropna()", id="drop-missing"),
    pytest.param("melt", "Unpivot / Melt", melt_around_date, "8 rows × 3 columns", "df = df.melt(id_vars=['date'])",
                 id="melt"),
    pytest.param("copy", "Copy dataframe", name_the_copy, "4 rows × 3 columns", "df_copy = df.copy()", id="copy"),
    pytest.param("frequency", "Change datetime frequency", sum_per_day, "5 rows × 2 columns",
                 "df = df.set_index('date').resample('1D').sum(numeric_only=True).reset_index()", id="frequency"),
    pytest.param("custom", "Custom code", type_code("df[df['units'] > 2]"), "2 rows × 3 columns",
                 "df = df[df['units'] > 2]", id="own-code"),
    pytest.param("own code", "Column from own code", type_code("df[\"new_column\"] = df['units'] * 2"),
                 "4 rows × 4 columns", "df[\"new_column\"] = df['units'] * 2", id="column-from-own-code"),
])
def test_each_step_is_picked_set_and_run(notebook, search, label, act, summary, code):
    book = notebook([DATED])
    shell = open_interface(book)
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("4 rows × 3 columns")
    side = pick_step(shell, search, label)
    if act is not None:
        act(side)
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text(summary)
    deadline = time.monotonic() + 20
    while f"\n{code}\n" not in (source := book.source(0)):
        assert time.monotonic() < deadline, f"the cell holds {source!r}"
        time.sleep(0.1)


def test_code_typed_while_the_kernel_is_busy_is_run_whole(notebook, screenshot):
    book = notebook([DATED])
    shell = open_interface(book)
    summary = shell.locator(".frameloom-grid-summary")
    expect(summary).to_have_text("4 rows × 3 columns")
    side = pick_step(shell, "own code", "Column from own code")
    code = side.locator(".frameloom-autocomplete-input")
    expect(code).to_have_value('df["new_column"] = ')
    code.click()
    page = book.page
    page.keyboard.press("End")
    page.keyboard.type("df['u", delay=60)
    expect(side.locator(".frameloom-autocomplete-list li")).to_have_text(["units"])
    screenshot(shell, "own-code-completion-open")
    # The kernel is busy while the person types on, moves on and runs the step, as when a
    # completion holds the interpreter (one long call into C lets no other thread run, and
    # the kernel handles no message meanwhile): the step must run all that was typed.
    book.start_in_kernel("import time\nprint('busy', flush=True)\ntime.sleep(0.2)\nsum(range(2 * 10**8))")
    page.keyboard.type("nits'] * 2", delay=60)
    side.locator(".frameloom-panel-title").click()
    side.get_by_role("button", name="Execute").click()
    # The busy code runs as long as the machine makes it (seconds on a slow one): the run is
    # awaited as the kernel answers once it has handled the click, then the step's result.
    book.kernel("")
    expect(summary).to_have_text("4 rows × 4 columns")
    expect(shell.locator(".frameloom-grid-label").last).to_have_text("new_column")
    deadline = time.monotonic() + 20
    while "\ndf[\"new_column\"] = df['units'] * 2\n" not in (source := book.source(0)):
        assert time.monotonic() < deadline, f"the cell holds {source!r}"
        time.sleep(0.1)


def test_own_code_of_several_lines_shows_line_by_line_in_the_history(notebook):
    book = notebook([DATED])
    shell = open_interface(book)
    side = pick_step(shell, "custom", "Custom code")
    type_code("df = df[df['units'] > 2]\ndf = df.reset_index(drop=True)")(side)
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("2 rows × 3 columns")
    shell.get_by_role("tab", name="History").click()
    step = shell.locator(".frameloom-history code").last
    expect(step).to_be_visible()
    # As the browser shows it: the lines stay lines.
    assert step.inner_text() == "df = df[df['units'] > 2]\ndf = df.reset_index(drop=True)"
