"""The interface in a real browser, used as an analyst uses it: open it on a frame, search
the step catalogue, run a step from the side window, see the grid change, undo and redo,
find the step's code in the notebook cell; scroll a million rows; hostile texts stay text."""
import pathlib
import re

import pytest
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

STEP_SOURCE = (pathlib.Path(__file__).resolve().parents[1] / "step_support.py").read_text(encoding="utf-8")

# The trivial step, as a module of the notebook's folder, registered in the step catalogue.
SETUP = (
    "import frameloom as flm\n"
    "flm.enable()\n"
    "from frameloom import step_catalogue\n"
    "step_catalogue.STEPS.append(step_catalogue.StepEntry(\n"
    "    'Copy column', 'Copy a column under a new name', 'shell_step', 'CopyColumn'))"
)
FRAME = (
    "import numpy as np\n"
    "import pandas as pd\n"
    "rng = np.random.default_rng(7)\n"
    "df = pd.DataFrame({\n"
    "    'city': rng.choice(['Berlin', 'Lisbon', 'Oslo'], 200),\n"
    "    'sales': rng.gamma(2.0, 50.0, 200).round(2),\n"
    "    'units': rng.integers(1, 20, 200),\n"
    "    'date': pd.date_range('2024-01-01', periods=200, freq='D'),\n"
    "})\n"
    "df"
)
FIND_UI = (
    "import ipywidgets\n"
    "from frameloom.wrangler import Wrangler\n"
    "ui = next(w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, Wrangler))\n"
)
STEP_CODE = "# Step: Copy city to city copy\ndf = df.copy()\ndf['city copy'] = df['city']\n\ndf"


@pytest.fixture
def step_module(lab_url):
    """The trivial step as a module beside the notebooks, where their kernels import it."""
    _, root = lab_url
    (root / "shell_step.py").write_text(STEP_SOURCE, encoding="utf-8")


def open_interface(book, index, summary, run=True):
    if run:
        book.run_all()
    out = book.output(index).first  # the cell's, not an Output widget's inside it
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text(summary)
    # Built before it is shown: the kernel swaps it in for the static table once it handles the
    # click, and a person acts on it only then.
    expect(shell).to_be_visible()
    return shell


def header_labels(shell):
    return shell.locator(".frameloom-grid-label")


def wait_for_source(book, index, text):
    book.page.wait_for_function(
        "([id, i, text]) => window.flmPanels[id].content.widgets[i].model.sharedModel.getSource() === text",
        arg=[book.id, index, text])


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_search_a_step_run_it_see_the_grid_change_undo_and_redo(notebook, step_module, screenshot, ui):
    book = notebook([SETUP, FRAME], ui=ui)
    shell = open_interface(book, 1, "200 rows × 4 columns")
    expect(header_labels(shell)).to_have_text(["city", "sales", "units", "date"])
    expect(shell.locator(".frameloom-grid-dtype")).to_have_text(["object", "float64", "int64", "datetime64[ns]"])
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-index")).to_have_text("0")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").last).to_have_text("2024-01-01")
    book.wait_for_kernel(f"{FIND_UI}print(ui.frame_history.get_initial_user_code() == {FRAME!r})", "True")

    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    options = shell.get_by_role("option")
    expect(options.filter(has_text="Copy column")).to_have_count(1)  # among the catalogue's steps
    search.press_sequentially("train a model")  # no step of the catalogue does that
    expect(shell.locator(".frameloom-step-picker-none")).to_have_text("No step matches your search.")
    search.fill("")
    search.press_sequentially("copy column")
    # Every step whose text has both words, the one whose label starts with them first.
    expect(options.first).to_have_text("Copy columnCopy a column under a new name")
    screenshot(shell, f"shell-catalogue-{ui}")
    options.first.click()

    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-panel-title")).to_have_text("Copy column")
    screenshot(shell, f"shell-side-window-{ui}")
    side.get_by_label("New name").fill("city copy")
    side.get_by_label("New name").blur()  # the value reaches the kernel as a person moves on
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("200 rows × 5 columns")
    expect(header_labels(shell).last).to_have_text("city copy")
    expect(side).to_be_hidden()  # the step that ran gives way to the grid
    wait_for_source(book, 1, f"{FRAME}\n{STEP_CODE}")
    screenshot(shell, f"shell-step-run-{ui}")

    shell.get_by_role("button", name="Undo").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("200 rows × 4 columns")
    wait_for_source(book, 1, FRAME)
    shell.get_by_role("button", name="Redo").click()
    expect(header_labels(shell).last).to_have_text("city copy")
    wait_for_source(book, 1, f"{FRAME}\n{STEP_CODE}")

    shell.locator(".frameloom-tab", has_text="History").click()
    history = shell.locator(".frameloom-history")
    expect(history.locator("pre.frameloom-code")).to_contain_text("df['city copy'] = df['city']")
    expect(shell.locator(".frameloom-grid")).to_be_hidden()
    screenshot(shell, f"shell-history-{ui}")
    history.get_by_role("button", name="Edit last step").click()
    expect(side.get_by_label("New name")).to_have_value("city copy")


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_million_rows_scroll_to_the_last_rows(notebook, screenshot, ui):
    book = notebook([
        "import frameloom as flm\nflm.enable()",
        "import numpy as np\nimport pandas as pd\n"
        "big = pd.DataFrame({'n': np.arange(1_000_000), 'text': 'row ' + pd.Series(np.arange(1_000_000)).astype(str),\n"
        "                    **{f'wide_{k}': np.arange(1_000_000) * k for k in range(40)}})\n"
        "big",
    ], ui=ui)
    shell = open_interface(book, 1, "1,000,000 rows × 42 columns")
    scroller = shell.locator(".frameloom-grid-scroll")
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").first).to_have_text("0")

    # Flick the wheel over the grid down to the end (headless Chromium draws no scrollbars
    # to drag).
    box = scroller.bounding_box()
    book.page.mouse.move(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
    for _ in range(3):
        book.page.mouse.wheel(0, 3_000_000)
    last = shell.locator(".frameloom-grid-row[data-row='999999']")
    expect(last.locator(".frameloom-grid-index")).to_have_text("999999")
    expect(last.locator(".frameloom-grid-cell").nth(1)).to_have_text("row 999999")
    expect(last).to_be_in_viewport()

    # Wide frames scroll sideways under a header and an index that stay in place. Columns
    # widen to the values that arrive, so the far end may take another flick.
    for _ in range(8):
        book.page.mouse.wheel(20_000, 0)
        book.page.wait_for_timeout(300)  # the wheel's smooth scrolling
        expect(shell.locator(".frameloom-grid-pending")).to_have_count(0)
        if header_labels(shell).last.text_content() == "wide_39":
            break
    expect(header_labels(shell).last).to_have_text("wide_39")
    expect(last.locator(".frameloom-grid-cell").last).to_have_text(f"{999_999 * 39}")
    expect(last.locator(".frameloom-grid-index")).to_be_visible()
    screenshot(shell, f"grid-last-rows-{ui}")


HOSTILE = (
    "import frameloom as flm\nflm.enable()\n"
    "import pandas as pd\n"
    "long = 'long ' * 2000\n"
    "hostile = pd.DataFrame({\n"
    "    '<script>window.flmHacked = 1</script>': ['<img src=x onerror=\"window.flmHacked = 2\">'],\n"
    "    '<img src=x onerror=\"window.flmHacked = 3\">': ['<b>bold</b>'],\n"
    "    'long': [long],\n"
    "})\n"
    "hostile"
)


def test_labels_and_values_with_markup_and_very_long_texts_show_as_text(notebook, screenshot):
    book = notebook([HOSTILE])
    shell = open_interface(book, 0, "1 row × 3 columns")
    expect(header_labels(shell)).to_have_text(
        ["<script>window.flmHacked = 1</script>", '<img src=x onerror="window.flmHacked = 3">', "long"])
    cells = shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell")
    expect(cells.nth(0)).to_have_text('<img src=x onerror="window.flmHacked = 2">')
    expect(cells.nth(1)).to_have_text("<b>bold</b>")
    expect(cells.nth(2)).to_have_text(re.compile(r"^(long ){40}\u2026$"))
    cells.nth(2).hover()  # the whole text, fetched when first hovered
    expect(cells.nth(2)).to_have_attribute("title", "long " * 2000)
    assert shell.locator("img, script, b").count() == 0
    assert book.page.evaluate("window.flmHacked") is None
    screenshot(shell, "grid-hostile-texts")


def test_column_labels_show_whole_above_short_values(notebook, screenshot):
    # Labels of wide letters over one-letter values: the column is as wide as its label.
    book = notebook(["import frameloom as flm\nflm.enable()\nimport pandas as pd\n"
                     "pd.DataFrame({'Home.Dest': ['a'], 'WMWMWMWM': [1], 'Mass (kg)': [None], 'ok': [2]})"])
    shell = open_interface(book, 0, "1 row × 4 columns")
    expect(header_labels(shell)).to_have_text(["Home.Dest", "WMWMWMWM", "Mass (kg)", "ok"])
    expect(shell.locator(".frameloom-grid-row[data-row='0'] .frameloom-grid-cell").first).to_have_text("a")
    screenshot(shell, "grid-short-values")
    cut = header_labels(shell).evaluate_all(
        "(labels) => labels.filter((label) => label.scrollWidth > label.clientWidth).map((label) => label.textContent)")
    assert cut == []


def test_frames_without_rows_or_columns(notebook):
    book = notebook(["import frameloom as flm\nflm.enable()\nimport pandas as pd\npd.DataFrame()",
                     "pd.DataFrame(index=range(2))"])
    empty = open_interface(book, 0, "0 rows × 0 columns")
    expect(empty.locator(".frameloom-grid-empty")).to_have_text("No rows")
    no_columns = open_interface(book, 1, "2 rows × 0 columns", run=False)
    expect(no_columns.locator(".frameloom-grid-index")).to_have_text(["0", "1"])


def test_a_slow_step_shows_that_the_interface_is_working(notebook, step_module):
    book = notebook([SETUP + "\nimport shell_step\nshell_step.CopyColumn.seconds = 2.0", FRAME])
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.get_by_role("combobox", name="Search steps").click()
    shell.get_by_role("option", name=re.compile("Copy column")).click()
    busy = shell.locator(".frameloom-shell-busy")
    expect(busy).to_be_hidden()
    shell.locator(".frameloom-side-window").get_by_role("button", name="Execute").click()
    expect(busy).to_be_visible()
    expect(busy).to_be_hidden()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("200 rows × 5 columns")


def test_grid_reports_row_selections_made_with_the_mouse(notebook):
    book = notebook([
        "import cellweave\nimport pandas as pd\n"
        "df = pd.DataFrame({'city': ['Oslo', 'Lima', 'Pune', 'Kiel', 'Baku', 'Doha']})\n"
        "picked = []\n"
        "grid = cellweave.show_grid(df, show_toolbar=False, grid_options={'minVisibleRows': 8, 'maxVisibleRows': 8})\n"
        "grid.on('selection_changed', lambda event, grid: picked.append(event['new']))\n"
        "grid",
    ])
    book.run_all()
    rows = book.output(0).locator(".frameloom-grid-row")
    expect(rows).to_have_count(6)
    rows.nth(3).click()
    rows.nth(5).click(modifiers=["Control"])
    rows.nth(1).click(modifiers=["Shift"])
    book.wait_for_kernel("print(picked)", "[[3], [3, 5], [5, 4, 3, 2, 1]]")
    expect(book.output(0).locator(".frameloom-grid-selected")).to_have_count(5)


def test_the_interface_takes_jupyterlabs_dark_theme(notebook, step_module, screenshot):
    book = notebook([SETUP, FRAME])
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.get_by_role("combobox", name="Search steps").click()
    shell.get_by_role("option", name=re.compile("Copy column")).click()
    expect(shell.locator(".frameloom-side-window .frameloom-panel-title")).to_have_text("Copy column")
    page = book.page
    change = "(theme) => window.jupyterapp.commands.execute('apputils:change-theme', {theme})"
    try:
        page.evaluate(change, "JupyterLab Dark")
        page.wait_for_function("document.body.dataset.jpThemeLight === 'false'")
        page.wait_for_selector("#jupyterlab-splash", state="detached")
        # Each part against the theme's own colour, read from a probe styled with the variable.
        colours = shell.evaluate("""(shell) => {
            const probe = (variable) => {
                const element = document.createElement('div');
                element.style.color = `var(${variable})`;
                shell.append(element);
                const colour = getComputedStyle(element).color;
                element.remove();
                return colour;
            };
            const pick = (selector, property) => getComputedStyle(shell.querySelector(selector))[property];
            return [
                [pick('.frameloom-grid-scroll', 'backgroundColor'), probe('--jp-layout-color0')],
                [pick('.frameloom-grid-cell', 'color'), probe('--jp-content-font-color1')],
                [pick('.frameloom-side-window', 'backgroundColor'), probe('--jp-layout-color1')],
                [pick('.frameloom-grid-header', 'backgroundColor'), probe('--jp-layout-color2')],
            ];
        }""")
        assert all(shown == theme for shown, theme in colours), colours
        red, green, blue = map(int, re.findall(r"\d+", colours[0][0])[:3])
        assert red + green + blue < 200  # a dark background indeed
        screenshot(shell, "shell-dark-theme")
    finally:
        page.evaluate(change, "JupyterLab Light")
        page.wait_for_function("document.body.dataset.jpThemeLight === 'true'")


def test_the_own_code_step_shows_a_value_in_the_full_size_outlet(notebook, screenshot):
    book = notebook([
        "import frameloom as flm\nflm.enable()\n"
        "from frameloom import step_catalogue\n"
        "step_catalogue.STEPS.append(step_catalogue.StepEntry(\n"
        "    'Python code', 'Run your own pandas code', 'frameloom.transformations.user_snippet_step', 'CustomCode'))",
        FRAME,
    ])
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.get_by_role("combobox", name="Search steps").click()
    shell.get_by_role("option", name=re.compile("Python code")).click()
    side = shell.locator(".frameloom-side-window")
    code = side.locator("textarea")
    code.fill("df.shape")
    code.blur()
    side.get_by_role("button", name="Execute").click()
    modal = shell.locator(".frameloom-modal")
    expect(modal).to_contain_text("Your Python code did not return a pd.DataFrame or a pd.Series")
    expect(modal).to_contain_text("(200, 4)")
    screenshot(shell, "shell-full-size-outlet")
    modal.locator(".frameloom-outlet-close").click()
    expect(modal).to_be_hidden()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("200 rows × 4 columns")  # not applied
