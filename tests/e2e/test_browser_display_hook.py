"""The demo notebook in JupyterLab: `make demo` opens it, its DataFrame shows the toggle row,
whose button swaps the static table for frameloom's interface and back, and the interface
writes its steps into the cell that shows it."""
import functools
import json
import os
import pathlib
import re
import shlex
import signal
import shutil
import subprocess
import time

import pytest
from playwright.sync_api import expect

from tests.e2e.conftest import free_port, open_page, server_options
from tests.kernel_support import error_of, fresh_kernel, run

pytestmark = pytest.mark.e2e

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
DEMO = CHECKOUT / "demo" / "demo.ipynb"


def demo_cells():
    cells = json.loads(DEMO.read_text(encoding="utf-8"))["cells"]
    return ["".join(cell["source"]) for cell in cells if cell["cell_type"] == "code"]


def test_demo_frame_opens_into_the_interface_and_back(notebook, screenshot):
    cells = demo_cells()
    book = notebook(cells)
    book.run_all()
    out = book.output(len(cells) - 1).first  # the cell's, not the Output widget's inside it
    tables = out.locator("table.dataframe:visible")
    interface = out.locator(".frameloom-grid")

    # Static first; the button replaces the loading text once the interface is built.
    show_ui = out.get_by_role("button", name="Show frameloom UI")
    expect(show_ui).to_be_visible()
    expect(tables).to_have_count(1)
    expect(interface).to_be_hidden()
    screenshot(out, "display-hook-static")

    show_ui.click()
    expect(interface.get_by_text("200 rows × 4 columns")).to_be_visible()
    expect(tables).to_have_count(0)  # the static table is hidden; the interface has its grid
    expect(out.get_by_role("tab", name="History")).to_be_visible()
    screenshot(out, "display-hook-interface")
    book.wait_for_kernel("import frameloom.config as c; print(c.SHOW_FRAMELOOM_UI)", "True")

    out.get_by_role("button", name="Show static HTML").click()
    expect(show_ui).to_be_visible()
    expect(interface).to_be_hidden()
    expect(tables).to_have_count(1)


# The interface of the notebook, found in its kernel.
FIND_UI = (
    "import ipywidgets\n"
    "from frameloom.wrangler import Wrangler\n"
    "ui = next(w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, Wrangler))\n"
)
# Two steps run as the interface runs them, through the frame history of the shown interface.
STEPS = (
    "from frameloom.helper import DF_NEW, DF_OLD, Transformation\n"
    "class Step(Transformation):\n"
    "    def __init__(self, code, description, **kwargs):\n"
    "        self.code, self.description = code, description\n"
    "        super().__init__(**kwargs)\n"
    "    def get_code(self):\n"
    "        return self.code\n"
    "    def get_description(self):\n"
    "        return self.description\n"
    "Step(f\"{DF_NEW} = {DF_OLD}.sort_values('sales')\", 'Sort by <b>sales</b>', frame_history=ui.frame_history).execute()\n"
    "Step(f\"{DF_NEW} = {DF_OLD}[{DF_OLD}['units'] > 5]\", 'Keep units above 5', frame_history=ui.frame_history).execute()\n"
)
SORT = "# Step: Sort by sales\ndf = df.sort_values('sales')\n\n"
KEEP = "# Step: Keep units above 5\ndf = df[df['units'] > 5]\n\n"


def wait_for_source(book, index, text):
    book.page.wait_for_function(
        "([id, i, text]) => window.flmPanels[id].content.widgets[i].model.sharedModel.getSource() === text",
        arg=[book.id, index, text])


def open_the_interface(book, index):
    out = book.output(index).first  # the cell's, not the Output widget's inside it
    out.get_by_role("button", name="Show frameloom UI").click()
    expect(out.locator(".frameloom-grid").get_by_text("200 rows × 4 columns")).to_be_visible()
    return out


def run_two_steps(book, initial):
    # The grid's view recorded the cell's source: the kernel knows the user's own code.
    book.wait_for_kernel(f"{FIND_UI}print(ui.frame_history.get_initial_user_code() == {initial!r})", "True")
    book.kernel(FIND_UI + STEPS)


def test_steps_undo_and_redo_write_the_users_code_and_the_steps_into_the_cell(notebook):
    cells = demo_cells()
    book = notebook(cells)
    book.run_all()
    last = len(cells) - 1
    initial = cells[last]  # the frame's code and the code around it, ending with `df`
    out = open_the_interface(book, last)
    count = book.execution_count(last)
    run_two_steps(book, initial)
    cell_becomes = functools.partial(wait_for_source, book, last)
    cell_becomes(f"{initial}\n{SORT}{KEEP}df")
    # Run again on its own, the cell's code gives the interface's frame.
    rows = book.kernel(
        f"{FIND_UI}import pandas as pd\n"
        f"namespace = {{}}\n"
        f"exec({book.source(last)!r}, namespace)\n"
        "pd.testing.assert_frame_equal(namespace['df'], ui.frame_history.get_current_df())\n"
        "print(len(namespace['df']))")
    assert 0 < int(rows) < 200  # the steps ran, not only the user's code

    undo = out.get_by_role("button", name="Undo")
    undo.click()
    cell_becomes(f"{initial}\n{SORT}df")
    undo.click()
    cell_becomes(initial)  # no steps left: exactly the user's own code
    out.get_by_role("button", name="Redo").click()
    cell_becomes(f"{initial}\n{SORT}df")
    assert book.execution_count(last) == count  # written, never run


def test_after_a_page_reload_the_views_keep_the_users_code_recorded_before(notebook):
    cells = demo_cells()
    book = notebook(cells)
    book.run_all()
    last = len(cells) - 1
    initial = cells[last]
    open_the_interface(book, last)
    run_two_steps(book, initial)
    wait_for_source(book, last, f"{initial}\n{SORT}{KEEP}df")
    # Every state the grid's views send from now on.
    book.kernel(FIND_UI + "from_views = []\nset_state = ui.grid.set_state\n"
                "ui.grid.set_state = lambda state: (from_views.append(state), set_state(state))")

    book.reload()  # the grid is drawn anew in a cell that holds exported code
    undo = book.output(last).first.get_by_role("button", name="Undo")
    undo.click()
    undo.click()
    wait_for_source(book, last, initial)
    assert book.kernel("print(from_views)").strip() == "[]"  # nothing recorded again


IMPORTS = "import frameloom as flm\nflm.enable(print_messages=False)\nimport pandas as pd"
USERS_DF = "df = pd.DataFrame({'mine': [1]})"
READ = "pd.read_csv(flm.titanic_csv)"
LOOP = f"for rows in (3, 5):\n    display({READ}.head(rows))"
DROPPED = "# Step: Drop missing values in [All columns]\n"
NOTICE = ("frameloom could not find the code that made the frame these steps start from: no variable held it "
          "when it was shown (display() inside a loop, say). Put code that binds it to df in place of this line.")
# The interface that ran a step, and the name of its frame.
STEPPED = (
    "import ipywidgets\n"
    "from frameloom.wrangler import Wrangler\n"
    "ui = next(w for w in list(ipywidgets.widgets.widget._instances.values())\n"
    "          if isinstance(w, Wrangler) and w.frame_history.transformations)\n"
    "name = ui.frame_history.get_current_df_name()\n"
)


def drop_missing_values(shell):
    """Find "Drop missing values" in the step search as the user types, and run it."""
    search = shell.get_by_role("combobox", name="Search steps")
    search.click()
    search.press_sequentially("missing")
    shell.get_by_role("option", name="Drop missing values").click()
    shell.locator(".frameloom-side-window").get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("0 rows × 14 columns")


# The notebook's cells, the last showing the frame; the user's code that the cell keeps in front
# of the exported code; the exported code.
@pytest.mark.parametrize(("cells", "kept", "exported", "ui"), [
    pytest.param([IMPORTS, READ], "", f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf", "lab", id="no-variable-lab"),
    pytest.param([IMPORTS, READ], "", f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf", "notebook",
                 id="no-variable-notebook7"),
    pytest.param([IMPORTS, USERS_DF, READ], "", f"df_1 = {READ}\n{DROPPED}df_1 = df_1.dropna()\n\ndf_1", "lab",
                 id="no-variable-the-users-df-defined-before"),
    pytest.param([IMPORTS, LOOP], f"{LOOP}\n", f"raise NameError({NOTICE!r})\n{DROPPED}df = df.dropna()\n\ndf",
                 "lab", id="display-in-a-loop"),
])
def test_the_cell_of_a_frame_that_no_variable_held_runs_alone_after_the_earlier_cells(notebook, screenshot, request,
                                                                                     tmp_path, cells, kept, exported,
                                                                                     ui):
    book = notebook(cells, ui=ui)
    book.run_all()
    last = len(cells) - 1
    out = book.output(last)
    # Of a loop's frames, the first. Each frame's button shows once its interface is built in
    # the background, the second's at times before the first's: both are waited for.
    buttons = out.get_by_role("button", name="Show frameloom UI")
    expect(buttons).to_have_count(2 if cells[last] == LOOP else 1)
    buttons.first.click()
    shell = out.locator(".frameloom-shell").first
    drop_missing_values(shell)
    becomes = kept + exported
    cell_becomes = functools.partial(wait_for_source, book, last)
    cell_becomes(becomes)
    screenshot(book.cell(last).locator(".jp-InputArea"), f"display-hook-unnamed-{request.node.callspec.id}")
    undo = shell.get_by_role("button", name="Undo")
    undo.click()
    # With no step left, the cell keeps the binding of the name that the cells below may read by
    # now; where no code of the cell makes the frame, it holds the user's own code as it was.
    first, name = exported.split("\n", 1)[0], exported.rsplit("\n", 1)[1]
    cell_becomes(cells[last] if cells[last] == LOOP else f"{first}\n{name}")
    shell.get_by_role("button", name="Redo").click()
    cell_becomes(becomes)

    # The History's code of all steps begins the same way.
    shell.locator(".frameloom-tab", has_text="History").click()
    code = shell.locator(".frameloom-history pre.frameloom-code")
    expect(code).to_be_visible()
    assert code.text_content() == exported[:exported.rindex("\n") + 1]

    shown = tmp_path / "shown.pickle"
    name = book.kernel(f"{STEPPED}ui.frame_history.get_current_df().to_pickle({str(shown)!r})\nprint(name, end='')")
    with fresh_kernel() as fresh:
        for earlier in cells[:last]:
            run(fresh, earlier)
        if cells[last] == LOOP:
            assert error_of(fresh, book.source(last)) == ("NameError", NOTICE)
        else:
            run(fresh, book.source(last))
            run(fresh, f"pd.testing.assert_frame_equal({name}, pd.read_pickle({str(shown)!r}))")
        if USERS_DF in cells:
            assert run(fresh, "print(df.shape)") == "(1, 1)\n"


def test_a_name_the_user_binds_above_the_cell_after_it_was_shown_stays_the_users_after_restart_and_run_all(
        notebook, screenshot, tmp_path):
    # The cell's comment ends in U+0085, which Python's rstrip() strips and JavaScript's trimEnd()
    # does not: the cell must still read the file once, in the binding.
    cell = f"{READ}  # the passengers\x85"
    book = notebook([IMPORTS, cell])
    book.run_all()
    out = book.output(1)
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell").first
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("1,309 rows × 14 columns")

    # A new cell below the imports, above the frame's, that binds the name the interface gave it.
    book.cell(0).locator(".jp-InputArea-editor").click()
    book.page.keyboard.press("Escape")
    book.page.keyboard.press("b")
    expect(book.node.locator(".jp-Notebook .jp-Cell")).to_have_count(3)
    book.page.keyboard.press("Enter")
    book.page.keyboard.type(USERS_DF)
    book.page.keyboard.press("Shift+Enter")
    book.wait_for_kernel("print(df.shape)", "(1, 1)")

    shell = book.output(2).locator(".frameloom-shell").first  # the frame's cell is the third now
    drop_missing_values(shell)
    wait_for_source(book, 2, f"df_1 = {cell}\n{DROPPED}df_1 = df_1.dropna()\n\ndf_1")
    screenshot(book.cell(2).locator(".jp-InputArea"), "display-hook-name-taken-above")
    shown = tmp_path / "shown.pickle"
    book.kernel(f"{STEPPED}assert name == 'df_1'\nui.frame_history.get_current_df().to_pickle({str(shown)!r})")

    book.restart("Restart the kernel and run all cells")
    # The notebook from the top, in a fresh kernel: the user's df is the user's frame, and the
    # interface's name holds the interface's frame.
    book.wait_for_kernel("print(globals().get('df_1') is not None and len(In))", "4", timeout=120)
    assert book.kernel("print(df.shape, list(df.columns))") == "(1, 1) ['mine']\n"
    book.kernel(f"pd.testing.assert_frame_equal(df_1, pd.read_pickle({str(shown)!r}))")


def test_make_demo_prints_the_url_of_the_demo_notebook(browser_page, tmp_path):
    port = free_port()
    env, options = server_options(tmp_path, port)
    # A make of its own, not a part of the make that may run these tests.
    env = {name: value for name, value in env.items() if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    log_path = tmp_path / "demo.log"
    with open(log_path, "w") as log:  # a file: the server's late lines never meet a closed pipe
        make = subprocess.Popen(["make", "-s", "demo", f"DEMO_FLAGS={shlex.join(options)}"], cwd=CHECKOUT, env=env,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + 120
        while not (url := re.search(rf"http://127\.0\.0\.1:{port}/\S+", log_path.read_text())):
            assert make.poll() is None and time.monotonic() < deadline, f"no URL:\n{log_path.read_text()}"
            time.sleep(0.2)
        assert re.fullmatch(rf"http://127\.0\.0\.1:{port}/lab/tree/demo\.ipynb\?token=\w+", url.group())

        errors = []
        page = open_page(browser_page[0].context, url.group(), errors)
        page.wait_for_function("() => window.jupyterapp.shell.currentWidget?.context?.path === 'demo.ipynb'")
        expect(page.locator(".jp-Notebook .jp-CodeCell").first).to_contain_text("flm.enable()")
        page.close()
        assert errors == []
    finally:
        stop_demo(make, pathlib.Path(env["JUPYTER_RUNTIME_DIR"]))


def stop_demo(make, runtime):
    """Stops make and the server it started, which outlives make unless waited for."""
    servers = [int(path.stem.split("-")[1]) for path in runtime.glob("jpserver-*.json")]
    os.killpg(make.pid, signal.SIGTERM)  # make and the server share this process group
    make.wait(timeout=30)
    for pid in servers:
        deadline = time.monotonic() + 30
        while pid_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.2)
        if pid_alive(pid):
            os.kill(pid, signal.SIGKILL)
    shutil.rmtree(runtime, ignore_errors=True)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


# Every button and tab label under `root` that is shown, with whether its text is cut.
LABELS = """(root) => Array.from(root.querySelectorAll('button, .lm-TabBar-tabLabel, .frameloom-tab-title'))
    .filter((label) => label.getClientRects().length > 0)
    .map((label) => [label.textContent.trim(), label.scrollWidth > label.clientWidth])"""


def cut_labels(locator, expected):
    """The labels under `locator` whose text is cut, once the `expected` labels are shown."""
    labels = dict(locator.evaluate(LABELS))
    assert set(expected) <= set(labels), f"not all shown: {sorted(labels)}"
    return [text for text, cut in labels.items() if cut]


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_no_button_or_tab_label_is_cut(notebook, screenshot, ui):
    book = notebook([
        "import frameloom as flm\n"
        "import ipywidgets\n"
        "import pandas as pd\n"
        "from frameloom.widgets import Button, CopyButton\n"
        "from frameloom.widgets.tabs import Tab\n"
        "flm.enable(print_messages=False)",
        "df = pd.DataFrame({'sales': [1, 2], 'units': [3, 4]})\n"
        "df",
        "ipywidgets.HBox([Button('Edit last step', icon='pencil', style='primary'), CopyButton(copy_string='x'),\n"
        "                 Tab(\"Not found what you're looking for?\"), Tab('Summary', False)])",
    ], ui=ui)
    book.run_all()
    row = book.output(1).first
    show_ui = row.get_by_role("button", name="Show frameloom UI")
    expect(show_ui).to_be_visible()
    screenshot(show_ui, f"toggle-row-button-{ui}")
    assert cut_labels(row, ["Show frameloom UI"]) == []

    show_ui.click()
    expect(row.get_by_role("tab", name="History")).to_be_visible()
    assert cut_labels(row, ["Show static HTML", "Undo", "Redo", "Data", "History"]) == []
    assert cut_labels(book.output(2), ["Edit last step", "Copy code", "Not found what you're looking for?",
                                       "Summary"]) == []
