"""The interface under faults in a real browser: the notebook's Interrupt stops a running step,
a slow load shows that the kernel works, and a restarted kernel leaves a visibly disconnected
interface, as does a notebook reopened from its saved widget state after its kernel stopped,
under its notice alone."""
import re
import shutil

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import choose_x_and_y
from tests.e2e.conftest import DEBUGGER_ANSWERED
from tests.e2e.test_browser_file_loading import SALES
from tests.e2e.test_browser_shell import FIND_UI, FRAME, SETUP, open_interface

pytestmark = pytest.mark.e2e


@pytest.fixture
def step_module(lab_url):
    from tests.e2e.test_browser_shell import STEP_SOURCE

    _, root = lab_url
    (root / "shell_step.py").write_text(STEP_SOURCE, encoding="utf-8")


def toolbar_button(book, title):
    return book.node.locator(f".jp-Toolbar [title='{title}']").first


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_interrupt_stops_a_running_step_and_the_interface_goes_on(notebook, step_module, screenshot, ui):
    book = notebook([SETUP + "\nimport shell_step\nshell_step.CopyColumn.seconds = 30", FRAME], ui=ui)
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.get_by_role("combobox", name="Search steps").click()
    shell.get_by_role("option", name=re.compile("^Copy column")).click()
    side = shell.locator(".frameloom-side-window")
    side.get_by_role("button", name="Execute").click()
    expect(side.get_by_role("button", name="Running ...")).to_be_disabled()
    toolbar_button(book, "Interrupt the kernel").click()

    expect(side.get_by_text("The run was interrupted: nothing was changed.")).to_be_visible()
    expect(side.get_by_role("button", name="Execute")).to_be_enabled()
    screenshot(shell, f"faults-interrupted-{ui}")
    assert book.kernel(f"{FIND_UI}print(len(ui.frame_history.transformations))").strip() == "0"
    # Usable at once: the same step runs when it takes no time.
    book.kernel("import shell_step\nshell_step.CopyColumn.seconds = 0")
    side.get_by_role("button", name="Execute").click()
    expect(shell.locator(".frameloom-grid-label")).to_have_text(["city", "sales", "units", "date", "copy"])


@pytest.mark.parametrize("ui", ["lab"])
def test_a_slow_load_shows_the_working_indicator_above_its_window(notebook, lab_url, screenshot, ui):
    _, root = lab_url
    shutil.copy(SALES, root / "sales.csv")
    # A big file, as far as the kernel's time goes.
    slow_read = ("import pandas as pd, time\n"
                 "_read_csv = pd.read_csv\n"
                 "def slow_read(*args, **kwargs):\n"
                 "    time.sleep(4)\n"
                 "    return _read_csv(*args, **kwargs)\n"
                 "pd.read_csv = slow_read")
    book = notebook(["import frameloom as flm\nflm.enable()\n" + slow_read, FRAME], ui=ui)
    shell = open_interface(book, 1, "200 rows × 4 columns")
    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name=re.compile("^Load CSV")).click()
    modal = shell.locator(".frameloom-modal")
    modal.get_by_role("listbox").get_by_role("option", name="sales.csv", exact=True).click()
    open_button = modal.get_by_role("button", name="Open CSV file")
    open_button.click()

    busy = shell.locator(".frameloom-shell-busy")
    expect(busy).to_be_visible()
    expect(open_button).to_be_disabled()
    # Drawn above the loader's window: the topmost element at the indicator's middle is it.
    assert busy.evaluate("""(el) => {
        const box = el.getBoundingClientRect();
        const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        return el.contains(top);
    }""")
    screenshot(shell, f"faults-slow-load-{ui}")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("360 rows × 5 columns", timeout=30000)
    expect(busy).to_be_hidden()


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_restarted_kernel_leaves_a_visibly_disconnected_interface(notebook, screenshot, ui):
    book = notebook([SETUP, FRAME], ui=ui)
    shell = open_interface(book, 1, "200 rows × 4 columns")
    book.restart()

    notice = shell.locator(".frameloom-disconnected-notice")
    expect(notice).to_have_text(re.compile("^This interface lost its kernel .* Run the cell again"))
    screenshot(shell, f"faults-disconnected-{ui}")
    # Running the cell again brings a working interface back, once the kernel shows it has
    # restarted: cells run while JupyterLab still restarts it may be dropped, and the old
    # output, whose button reaches no kernel, stays.
    book.page.wait_for_function("""(id) => {
        const context = window.flmPanels[id].sessionContext;
        return !context.isRestarting && context.session?.kernel?.status === 'idle';
    }""", arg=book.id, timeout=60000)
    book.run_all()
    book.output(1).first.get_by_role("button", name="Show frameloom UI").click()
    fresh = book.output(1).first.locator(".frameloom-shell")
    expect(fresh.locator(".frameloom-grid-summary")).to_have_text("200 rows × 4 columns")
    expect(fresh.locator(".frameloom-disconnected-notice")).to_have_count(0)


# The page as on a busy machine: it handles each close of a widget that the kernel sends a
# moment later than it comes, so that the closes of many widgets wait in turn behind each other.
SLOW_CLOSES = """(panel) => {
    const kernel = panel.sessionContext.session.kernel;
    const handle = kernel._handleCommClose;
    kernel._handleCommClose = async function (msg) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        return handle.call(this, msg);
    };
}"""

# Has the kernel close the widgets `shown`, and returns once the page has received their 30
# closes, which it handles in turn after what it received before them: the page's handling of
# all it has received is kept as window.flmReceivedHandled.
CLOSE_THE_WIDGETS = """(panel) => new Promise((resolve) => {
    const kernel = panel.sessionContext.session.kernel;
    let closes = 0;
    const received = (_, args) => {
        if (args.direction === 'recv' && args.msg.header.msg_type === 'comm_close' && ++closes === 30) {
            kernel.anyMessage.disconnect(received);
            window.flmReceivedHandled = kernel._msgChain;
            resolve();
        }
    };
    kernel.anyMessage.connect(received);
    kernel.requestExecute({code: 'for widget in shown:\\n    widget.close()', store_history: false});
})"""


def test_a_restart_while_the_page_still_handles_closed_widgets_logs_no_error(notebook):
    # An interface rebuilt right before the restart closes dozens of widgets, which a slow page
    # handles for seconds; JupyterLab forgets the old kernel's comms as the user restarts it,
    # and each close it handled after the old kernel's last answer was an error in the page.
    book = notebook(["import ipywidgets\nshown = [ipywidgets.HTML(str(i)) for i in range(30)]\nipywidgets.VBox(shown)"])
    book.run_all()
    expect(book.output(0).locator(".widget-html")).to_have_count(30)
    # The debugger's answers are in before the page is slowed: they would wait behind the closes.
    book._panel_call(DEBUGGER_ANSWERED)
    book._panel_call(SLOW_CLOSES)
    book._panel_call(CLOSE_THE_WIDGETS)
    book.restart()
    book.page.wait_for_function("""(id) => {
        const context = window.flmPanels[id].sessionContext;
        return !context.isRestarting && context.session?.kernel?.status === 'idle';
    }""", arg=book.id, timeout=60000)
    book.page.evaluate("() => window.flmReceivedHandled")
    book.run_all()
    expect(book.output(0).locator(".widget-html")).to_have_count(30)


# Shuts the notebook's kernel down, as its Kernel menu does, and returns what the page sent the
# kernel once the kernel had answered the shutdown.
SHUT_DOWN = """async (panel) => {
    const kernel = panel.sessionContext.session.kernel;
    const told = [];
    let answered = false;
    kernel.anyMessage.connect((_, args) => {
        if (args.direction === 'recv' && args.msg.header.msg_type === 'shutdown_reply') {
            answered = true;
        } else if (args.direction === 'send' && answered) {
            told.push(`${args.msg.header.msg_type} ${JSON.stringify(args.msg.content)}`);
        }
    });
    await panel.sessionContext.shutdown();
    return told;
}"""


def test_a_kernel_shutting_down_is_told_nothing_more(notebook):
    # The interface tells the kernel once the page has been quiet for a while after each
    # change of the kernel's status, a shutdown's too: the message reached a kernel that was
    # exiting, which left it unhandled and printed "Task was destroyed but it is pending!".
    # The kernel here takes a while to exit, as a busy machine's does.
    book = notebook([SETUP + "\nimport atexit, time\natexit.register(time.sleep, 3)", FRAME])
    open_interface(book, 1, "200 rows × 4 columns")
    book._panel_call(DEBUGGER_ANSWERED)
    assert book._panel_call(SHUT_DOWN) == []


# Turns JupyterLab's "Save Widget State Automatically" (Settings menu) on or off: while on, the
# notebook's file keeps its widgets' state as it is saved. Off unless the user turns it on.
SAVE_WIDGET_STATE = """async (on) => {
    const commands = window.jupyterapp.commands;
    const id = '@jupyter-widgets/jupyterlab-manager:saveWidgetState';
    if (commands.isToggled(id) !== on) await commands.execute(id);
    const deadline = Date.now() + 10000;
    while (commands.isToggled(id) !== on) {
        if (Date.now() > deadline) throw new Error('the setting stayed as it was');
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}"""

# The output's controls, each with its label and whether it would take a click: neither
# disabled nor out of the pointer's reach (pointer-events, which the children inherit).
CONTROLS = """(root) => [...root.querySelectorAll(
        'button, input, textarea, select, [role="combobox"], .frameloom-tab-title')]
    .filter((el) => el.getClientRects().length > 0)
    .map((el) => [el.getAttribute('aria-label') || el.textContent.trim(),
                  !el.disabled && getComputedStyle(el).pointerEvents !== 'none'])"""


# ipywidgets marks each view whose model has no live comm with a broken link, drawn before the
# view's own content (its ::before): the output's views so marked, and those that show it.
BROKEN_LINKS = """(output) => {
    const views = [...output.querySelectorAll('.jupyter-widgets-disconnected')];
    const shown = views.filter((el) => !['none', 'normal'].includes(getComputedStyle(el, '::before').content));
    return [views.length, shown.length];
}"""


def layout(output):
    """Where the output's controls stand: "Show static HTML" and the step search from the
    output's top left corner, the toolbar's buttons from the step search's."""
    corner = output.bounding_box()
    toggle = output.get_by_role("button", name="Show static HTML").bounding_box()
    toolbar = output.locator(".frameloom-toolbar")
    search = toolbar.get_by_role("combobox", name="Search steps").bounding_box()
    places = {"Show static HTML": (toggle, corner), "Search steps": (search, {"x": corner["x"], "y": search["y"]})}
    places.update((name, (toolbar.get_by_role("button", name=name).bounding_box(), search))
                  for name in ("Explore", "Create chart", "Export", "Undo", "Redo"))
    return {name: (round(box["x"] - origin["x"]), round(box["y"] - origin["y"]), round(box["width"]))
            for name, (box, origin) in places.items()}


def test_an_interface_restored_from_saved_widget_state_without_its_kernel_says_so(notebook, screenshot):
    book = notebook([SETUP, FRAME])
    shell = open_interface(book, 1, "200 rows × 4 columns")
    # With a chart, whose figure the page draws from the file too.
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    choose_x_and_y(chart, "date", "sales")
    expect(chart.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    placed = layout(book.output(1).first)
    book.page.evaluate(SAVE_WIDGET_STATE, True)
    try:
        book.reopen()
    finally:
        book.page.evaluate(SAVE_WIDGET_STATE, False)

    # The whole interface as it was saved, drawn from the file: the new kernel has none of it.
    output = book.output(1).first
    shell = output.locator(".frameloom-shell")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text("200 rows × 4 columns")
    notice = shell.locator(".frameloom-disconnected-notice")
    expect(notice).to_have_text(re.compile(
        r"^This interface lost its kernel \(it was restarted or stopped\), so its buttons do nothing\. "
        "Run the cell again"))
    expect(shell.locator(".js-plotly-plot .scatterlayer .trace")).to_have_count(1)
    # Above the interface, which the page put in before it.
    assert notice.bounding_box()["y"] < shell.get_by_role("combobox", name="Search steps").bounding_box()["y"]
    screenshot(output, "faults-restored-without-kernel")
    controls = dict(output.evaluate(CONTROLS))
    assert {"Show static HTML", "Search steps", "Data", "History", "Chart"} <= controls.keys(), controls
    assert not any(controls.values()), controls
    # The notice alone says so: no view of the output shows ipywidgets' broken link too, and the
    # controls stand where they stood.
    views, marked = output.evaluate(BROKEN_LINKS)
    assert views > 50 and marked == 0, f"{marked} of the {views} views without a kernel show a broken link"
    assert layout(output) == placed
