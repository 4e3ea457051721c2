"""End-to-end fixtures: one JupyterLab server and one headless Chromium for all browser
tests, a fresh notebook per test, and a check that neither the browser, nor the server's
log, nor JupyterLab's Log console of the test's notebooks shows an error, and that the kernel
wrote nothing to its stderr while it handled the page's widget messages.

The server and the browser live as long as this package's tests: Playwright's event loop
and objects must be gone before the kernel-side tests run.

The servers, and so their kernels, run on the Python of this environment, or on the one that
FRAMELOOM_SERVER_PYTHON names: that of an environment where the wheel was installed as a
user installs it (`make wheel-check`)."""
import itertools
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

import pytest
from playwright.sync_api import expect

SERVER_PYTHON = os.environ.get("FRAMELOOM_SERVER_PYTHON", sys.executable)
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]
ARTIFACTS = pathlib.Path(__file__).resolve().parents[2] / "test-artifacts"
TIMEOUT_MS = 60_000
# Kernels and the interface build in the background: on a slow two-core machine a few
# seconds are not enough for what a person would simply wait for.
expect.set_options(timeout=20_000)


def pytest_collection_modifyitems(items):
    # Playwright's calls wait in its own event loop, where pytest's alarm cannot stop them
    # cleanly: a browser test that hung there failed, and then left its worker hung for good in
    # the teardown. The thread method ends that worker instead, and the test is reported as
    # failed with the worker's crash.
    here = pathlib.Path(__file__).parent
    for item in items:
        if here in item.path.parents:
            item.add_marker(pytest.mark.timeout(method="thread"))


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def server_options(base, port, app="LabApp"):
    """The environment and options of a JupyterLab (`app` "LabApp") or Notebook 7
    ("JupyterNotebookApp") server on 127.0.0.1:`port` with fresh settings, workspaces and
    configuration folders under `base`, and a fresh runtime folder of its own."""
    settings, workspaces, config = (base / name for name in ("settings", "workspaces", "config"))
    for folder in (settings, workspaces, config):
        folder.mkdir()
    # Kernels talk over Unix sockets, not TCP: Jupyter picks a kernel's TCP ports free and the
    # kernel binds them a second later, when a connection opened meanwhile on this busy machine may
    # hold one; that kernel then hangs for good without ever answering. The sockets live in the
    # runtime folder, whose path must stay short enough for a socket's.
    runtime = pathlib.Path(tempfile.mkdtemp(prefix="flm-run-"))
    # No news or update checks: the machine has no network, and their toasts cover the page.
    notifications = settings / "@jupyterlab" / "apputils-extension"
    notifications.mkdir(parents=True)
    (notifications / "notification.jupyterlab-settings").write_text(
        json.dumps({"fetchNews": "false", "checkForUpdates": False}))
    env = dict(os.environ, JUPYTER_CONFIG_DIR=str(config), JUPYTER_RUNTIME_DIR=str(runtime))
    return env, ["--no-browser", "--ServerApp.ip=127.0.0.1", f"--ServerApp.port={port}", "--ServerApp.port_retries=0",
                 f"--{app}.user_settings_dir={settings}", f"--{app}.workspaces_dir={workspaces}",
                 "--KernelManager.transport=ipc",
                 # Lets the tests open notebooks and run code through the application's own commands.
                 f"--{app}.expose_app_in_browser=True"]


# The log file of each server the tests started, by its address.
SERVER_LOGS = {}


def jupyter_server(base, root, notebook7=False, config=None):
    """Starts a server on localhost that serves `root`, with fresh settings, workspaces and no
    token, under `base`: JupyterLab as `jupyter lab` starts it, or with `notebook7` Notebook 7
    as `jupyter notebook` does, with the user's server `config` (a dictionary); its process and
    address."""
    app, module = ("JupyterNotebookApp", "notebook") if notebook7 else ("LabApp", "jupyterlab")
    port = free_port()
    env, options = server_options(base, port, app)
    if config is not None:
        (pathlib.Path(env["JUPYTER_CONFIG_DIR"]) / "jupyter_server_config.json").write_text(json.dumps(config))
    # The port was free when picked; another connection may hold it by the time the server binds
    # it, and then the server ends at once, saying so: it is started again on another.
    for attempt in range(3):
        server = start_server(base, root, module, env, options, port)
        if server is not None:
            return server, f"http://127.0.0.1:{port}"
        text = (base / "server.log").read_text()
        if f"port {port} is already in use" not in text or attempt == 2:
            shutil.rmtree(env["JUPYTER_RUNTIME_DIR"], ignore_errors=True)
            pytest.fail(f"{module} did not start:\n{text}")
        taken, port = port, free_port()
        options = [f"--ServerApp.port={port}" if option == f"--ServerApp.port={taken}" else option
                   for option in options]


def start_server(base, root, module, env, options, port):
    """The server's process once it answers on `port`, or None if it ended or did not answer
    within a minute."""
    log = open(base / "server.log", "w")  # noqa: SIM115 - open for the server's whole life
    server = subprocess.Popen(
        [SERVER_PYTHON, "-m", module, *options, "--allow-root", "--IdentityProvider.token=",
         "--ServerApp.password=", f"--ServerApp.root_dir={root}"],
        cwd=root, env=env, stdout=log, stderr=subprocess.STDOUT)
    server.log = log
    server.runtime = env["JUPYTER_RUNTIME_DIR"]
    url = f"http://127.0.0.1:{port}"
    SERVER_LOGS[url] = base / "server.log"
    deadline = time.monotonic() + 60
    while True:
        try:
            with urllib.request.urlopen(f"{url}/api/status", timeout=2):
                return server
        except OSError:
            if server.poll() is not None or time.monotonic() > deadline:
                server.kill()
                server.wait()
                log.close()
                return None
            time.sleep(0.2)


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    server.log.close()
    shutil.rmtree(server.runtime, ignore_errors=True)


@pytest.fixture(scope="package")
def server_python():
    """The Python the servers and their kernels run on."""
    return SERVER_PYTHON


@pytest.fixture(scope="package")
def lab_url(tmp_path_factory):
    """A JupyterLab server on localhost with fresh settings, workspaces and no token."""
    base = tmp_path_factory.mktemp("lab")
    root = base / "root"
    root.mkdir()
    server, url = jupyter_server(base, root)
    yield url, root
    stop_server(server)


@pytest.fixture(scope="package")
def notebook7_url(lab_url, tmp_path_factory):
    """Notebook 7's own server (`jupyter notebook`) on the same folder: its pages are what a
    person who starts Notebook 7 gets, not Notebook pages that a JupyterLab server also serves."""
    server, url = jupyter_server(tmp_path_factory.mktemp("notebook7"), lab_url[1], notebook7=True)
    yield url
    stop_server(server)


@pytest.fixture(scope="package")
def server_without_the_extension(lab_url, tmp_path_factory):
    """Notebook 7 on the same folder, with frameloom's server extension disabled by the user."""
    server, url = jupyter_server(tmp_path_factory.mktemp("without-extension"), lab_url[1], notebook7=True,
                                 config={"ServerApp": {"jpserver_extensions": {"frameloom_server": False}}})
    yield url
    stop_server(server)


@pytest.fixture(scope="package")
def browser_page(lab_url):
    """One Chromium page on JupyterLab for all browser tests, and the errors it logs."""
    from playwright.sync_api import sync_playwright

    assert shutil.which(CHROMIUM), "Debian's chromium is missing: run tools/system_deps.sh"
    url, _ = lab_url
    errors = []
    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=CHROMIUM, headless=True, args=CHROMIUM_FLAGS)
        context = browser.new_context(viewport={"width": 1400, "height": 1000},
                                      permissions=["clipboard-read", "clipboard-write"])
        context.set_default_timeout(TIMEOUT_MS)
        page = open_page(context, f"{url}/lab", errors)
        yield page, errors
        context.close()
        browser.close()


# The module federation's warnings that a shared package's version does not fit: the page
# then runs a second copy of it, or a copy older than an extension was built for.
VERSION_WARNINGS = ("Unsatisfied version", "No satisfying version")


def is_fault(message):
    """Whether a console message tells of a fault: every error, and a shared package's version
    warning."""
    return message.type == "error" or (message.type == "warning" and
                                       any(text in message.text for text in VERSION_WARNINGS))


# Notebook 7.6's own fault, thrown in its core bundle as a notebook's first cell editor loads the
# settings of the keyboard shortcuts: it comes with every extension removed too, so it tells
# nothing of frameloom's (Notebook 7.5, which the checkout pins, has none). By its message and
# where it was thrown.
NOTEBOOK_OWN_FAULTS = (("Cannot read properties of undefined (reading 'schema')", "/static/notebook/notebook_core."),)


def is_uncaught_fault(error):
    """Whether an error thrown in the page and not caught is a fault the tests must report."""
    frames = (error.stack or "").splitlines()[1:2]
    return not any(error.message == message and bundle in "".join(frames) for message, bundle in NOTEBOOK_OWN_FAULTS)


def open_page(context, url, errors):
    """A new page on `url` once the Jupyter application has started; its errors go to `errors`."""
    page = context.new_page()
    page.on("console", lambda message: errors.append(message.text) if is_fault(message) else None)
    page.on("pageerror", lambda error: errors.append(f"uncaught: {error}") if is_uncaught_fault(error) else None)
    page.goto(url)
    page.wait_for_function("window.jupyterapp && window.jupyterapp.started", timeout=TIMEOUT_MS)
    page.evaluate("window.jupyterapp.started")
    return page


# A line of a Jupyter server's log that tells of a fault: an error or critical record, a
# traceback, or the kernel's "No such comm" (a message to a widget it closed).
SERVER_FAULT = re.compile(r"^\[(E|C) |Traceback|No such comm", re.MULTILINE)

# The entries of JupyterLab's Log console for one notebook (its logger registry keeps one
# logger per notebook path, for as long as the page lives); null where the application has
# no Log console.
LOG_CONSOLE = """async (path) => {
    const app = window.jupyterapp;
    const token = [...app.pluginRegistry._services.keys()]
        .find((t) => t.name === '@jupyterlab/logconsole:ILoggerRegistry');
    if (!token) return null;
    const registry = await app.resolveRequiredService(token);
    const entries = [];
    for (const logger of registry.getLoggers()) {
        if (logger.source !== path) continue;
        const model = logger.outputAreaModel;
        for (let i = 0; i < model.length; i++) {
            const entry = model.get(i);
            entries.push(`${entry.level}: ${JSON.stringify(entry.toJSON())}`);
        }
    }
    return entries;
}"""


# What the notebook's kernel wrote to its stderr while it handled a message the page sent a
# widget, kept for each notebook path for as long as the page lives. The Log console shows such
# a text (a warning, say) only when it comes after the page stopped waiting for the message's
# replies, a matter of timing: the same warning was there in two runs out of three. "No such
# comm" is left to the server's log and the Log console, which read it as before.
KERNEL_STDERR_FOR_WIDGETS = """(panel) => {
    const texts = (window.flmKernelStderr = window.flmKernelStderr || {});
    const path = panel.context.path;
    texts[path] = texts[path] || [];
    panel.sessionContext.iopubMessage.connect((_, msg) => {
        if (msg.header.msg_type === 'stream' && msg.content.name === 'stderr'
                && msg.parent_header?.msg_type === 'comm_msg' && !msg.content.text.startsWith('No such comm')) {
            texts[path].push(`kernel stderr: ${msg.content.text}`);
        }
    });
}"""


class Logs:
    """What a notebook's server logs from now on, what JupyterLab's Log console shows for the
    notebook from now on, and what the kernel writes to its stderr from now on as it handles
    widget messages."""

    def __init__(self, book):
        self.book, self.server_log = book, SERVER_LOGS[book.server_url]
        self.start = self.server_log.stat().st_size
        self.console_start = len(self._console() or [])
        self.stderr_start = len(self._kernel_stderr())
        # Whether the page was drawn anew: the server may then log a write to the websocket of
        # the page that went away (tornado's WebSocketClosedError, raised where nothing awaits
        # it), which tells of no fault of the notebook's.
        self.page_went_away = False

    def _console(self):
        return self.book.page.evaluate(LOG_CONSOLE, self.book.path)

    def _kernel_stderr(self):
        return self.book.page.evaluate("(path) => window.flmKernelStderr?.[path] ?? []", self.book.path)

    def server_faults(self):
        with open(self.server_log, encoding="utf-8", errors="replace") as log:
            log.seek(self.start)
            text = log.read()
        # Each fault with the lines that go on its record (a traceback's frames), so that a
        # failure tells what went wrong; a new record starts with "[".
        lines = text.splitlines()
        faults = []
        for index, line in enumerate(lines):
            if SERVER_FAULT.search(line):
                rest = itertools.takewhile(lambda more: not more.startswith("["), lines[index + 1:index + 41])
                faults.append("\n".join([line, *rest]))
        if self.page_went_away:
            faults = [fault for fault in faults if not fault.rstrip().endswith("tornado.websocket.WebSocketClosedError")]
        return faults

    def console_faults(self):
        """The Log console's new faults; None where the page has no Log console."""
        entries = self._console()
        return None if entries is None else [
            entry for entry in entries[self.console_start:]
            if entry.startswith(("error", "critical", "warning")) or "No such comm" in entry]

    def faults(self):
        """Every new fault: the server's, the Log console's and the kernel's stderr for widgets."""
        return [*self.server_faults(), *(self.console_faults() or []), *self._kernel_stderr()[self.stderr_start:]]

    def assert_clean(self, when):
        if not self.book.own_page:
            assert self.console_faults() is not None, "JupyterLab has no Log console to read"
        faults = self.faults()
        assert faults == [], f"errors logged {when}:\n" + "\n".join(faults)


# Waits (10 s at most) until JupyterLab's debugger has its answers from the notebook's kernel:
# it asks as the kernel connects and as the notebook becomes the current one, a request after a
# request, with its toolbar button disabled until its state came back; one request still open
# as the kernel restarts or shuts down is cancelled, which the debugger leaves uncaught in the
# page.
DEBUGGER_ANSWERED = """async (panel) => {
    const kernel = panel.sessionContext.session?.kernel;
    const asking = () => {
        const button = panel.node.querySelector('.jp-DebuggerBugButton');
        return button === null || button.getAttribute('aria-disabled') === 'true'
            || [...(kernel?._futures?.values() ?? [])].some((future) => future.msg?.header?.msg_type === 'debug_request');
    };
    const deadline = Date.now() + 10000;
    while (kernel && asking() && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 50));
}"""


# Waits (10 s at most) until the page has sent the notebook's kernel nothing for half a second.
# A figure resized as a test gives the page back its size tells its widget of its new layout a
# moment later (plotly waits for the page to be still, then the figure is measured and may
# widen): sent once the kernel is shut down, the page logs that it could not send it.
PAGE_QUIET = """(panel) => new Promise((resolve) => {
    const kernel = panel.sessionContext.session?.kernel;
    if (!kernel) {
        resolve();
        return;
    }
    let last = Date.now();
    const sent = (_, args) => {
        if (args.direction === 'send') last = Date.now();
    };
    kernel.anyMessage.connect(sent);
    const deadline = Date.now() + 10000;
    const check = () => {
        if (Date.now() - last < 500 && Date.now() < deadline) {
            setTimeout(check, 50);
            return;
        }
        kernel.anyMessage.disconnect(sent);
        resolve();
    };
    check();
})"""


class Notebook:
    """A notebook open in the browser, with its own kernel."""

    def __init__(self, page, root, cells, errors, url=None, path=None):
        """Opens a new notebook of the code `cells`, or the file `path` of `root`, in JupyterLab's
        `page`, or, given `url`, in a new page of Notebook 7 on it."""
        self.root = root
        self.path = path or f"nb-{uuid.uuid4().hex[:8]}.ipynb"
        if path is None:
            (root / self.path).write_text(json.dumps({
                "cells": [{"cell_type": "code", "metadata": {}, "source": source, "outputs": [],
                           "execution_count": None} for source in cells],
                "metadata": {"kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"}},
                "nbformat": 4, "nbformat_minor": 5}))
        self.own_page = url is not None
        self.server_url = url or page.url.split("/lab")[0]
        if self.own_page:
            # Notebook 7 shows one notebook per page; opening it again returns that one.
            page = open_page(page.context, f"{url}/notebooks/{self.path}", errors)
        self.page = page
        self._open()
        self.logs = Logs(self)

    def _open(self, until_idle=True):
        """Finds the notebook's panel in the page, opening it in JupyterLab, and waits for its kernel:
        until it is idle, or, without `until_idle`, until the page is connected to it (a kernel busy
        with a step the page did not start)."""
        # Each wait has a deadline: a page that never answers fails its test, where Playwright
        # would wait for ever and pytest's timeout cannot stop it.
        self.id = self.page.evaluate("""async ([path, ownPage]) => {
            const within = (promise, what) => Promise.race([promise, new Promise((_, reject) =>
                setTimeout(() => reject(new Error(`${what} took more than 120 s`)), 120000))]);
            const app = window.jupyterapp;
            let panel;
            if (ownPage) {
                // Notebook 7 opened it with the page (its docmanager:open would open another tab).
                const deadline = Date.now() + 60000;
                while (app.shell.currentWidget?.context?.path !== path) {
                    if (Date.now() > deadline) throw new Error(`Notebook 7 did not open ${path}`);
                    await new Promise((resolve) => setTimeout(resolve, 50));
                }
                panel = app.shell.currentWidget;
            } else {
                panel = await within(app.commands.execute('docmanager:open', {path, factory: 'Notebook'}),
                                     'opening the notebook');
            }
            await within(panel.context.ready, 'reading the notebook');
            await within(panel.sessionContext.ready, 'starting its kernel');
            window.flmPanels = window.flmPanels || {};
            window.flmPanels[panel.id] = panel;
            return panel.id;
        }""", [self.path, self.own_page])
        self._panel_call(KERNEL_STDERR_FOR_WIDGETS)
        self.node = self.page.locator(f"[id='{self.id}']")
        self._panel_call("""(panel, untilIdle) => new Promise((resolve, reject) => {
            const context = panel.sessionContext;
            const changed = untilIdle ? context.statusChanged : context.connectionStatusChanged;
            const check = () => {
                const kernel = context.session?.kernel;
                if ((untilIdle ? kernel?.status : kernel?.connectionStatus) !== (untilIdle ? 'idle' : 'connected')) return;
                changed.disconnect(check);
                resolve();
            };
            changed.connect(check);
            setTimeout(() => reject(new Error(untilIdle ? 'the kernel was not idle within 120 s'
                                                        : 'the page did not connect to the kernel within 120 s')), 120000);
            check();
        })""", until_idle)

    def reload(self):
        """Save the notebook and reload its page, as a user would: the kernel and its widgets
        stay, the page draws them anew."""
        self._panel_call("(panel) => panel.context.save()")
        # A reply the server writes as the page goes away fails in the server, which logs it
        # as an error: what the page asked of the kernel, and the debugger, is answered first.
        self.answer_pending()
        self._panel_call(DEBUGGER_ANSWERED)
        self.logs.page_went_away = True
        # JupyterLab's address now names the notebook (/lab/tree/...); reloading that one
        # leaves a path in the shared workspace that a later Notebook 7 page cannot open.
        self.page.goto(self.page.url.split("/tree/")[0])
        self.page.wait_for_function("window.jupyterapp && window.jupyterapp.started", timeout=TIMEOUT_MS)
        self._open()

    def restart(self, button="Restart the kernel"):
        """Restart the kernel with the notebook's toolbar `button` and its dialog's "Restart",
        as a user does, once JupyterLab's debugger has its answers (see DEBUGGER_ANSWERED)."""
        self._panel_call(DEBUGGER_ANSWERED)
        self.node.locator(f".jp-Toolbar [title='{button}']").first.click()
        self.page.locator(".jp-Dialog-button.jp-mod-accept", has_text="Restart").click()

    def _panel_call(self, function, *args):
        return self.page.evaluate(
            f"async ([id, args]) => ({function})(window.flmPanels[id], ...args)", [self.id, list(args)])

    def run_all(self):
        """Run every cell, as the user would with Run > Run All Cells."""
        self._panel_call("""async (panel) => {
            window.jupyterapp.shell.activateById(panel.id);
            await window.jupyterapp.commands.execute('notebook:run-all-cells');
        }""")

    def clear_outputs(self):
        """Clear every cell's output, as the user would with Edit > Clear Outputs of All Cells."""
        self._panel_call("""async (panel) => {
            window.jupyterapp.shell.activateById(panel.id);
            await window.jupyterapp.commands.execute('notebook:clear-all-cell-outputs');
        }""")

    def cell(self, index):
        return self.node.locator(".jp-Notebook .jp-Cell").nth(index)

    def output(self, index):
        return self.cell(index).locator(".jp-OutputArea")

    def source(self, index):
        return self._panel_call("(panel, i) => panel.content.widgets[i].model.sharedModel.getSource()", index)

    def execution_count(self, index):
        return self._panel_call("(panel, i) => panel.content.widgets[i].model.executionCount", index)

    def kernel(self, code):
        """Run `code` in the notebook's kernel, outside any cell, and return what it printed."""
        return self._panel_call("""async (panel, code) => {
            const future = panel.sessionContext.session.kernel.requestExecute({code, store_history: false});
            let text = '';
            future.onIOPub = (msg) => {
                if (msg.header.msg_type === 'stream') text += msg.content.text;
                if (msg.header.msg_type === 'error') text += msg.content.traceback.join('\\n');
            };
            const reply = await future.done;
            if (reply.content.status !== 'ok') throw new Error(text);
            return text;
        }""", code)

    def start_in_kernel(self, code):
        """Start `code` in the notebook's kernel, outside any cell, without waiting for it to
        end; returns once the code printed something."""
        self._panel_call("""(panel, code) => new Promise((resolve) => {
            const future = panel.sessionContext.session.kernel.requestExecute({code, store_history: false});
            future.onIOPub = (msg) => {
                if (msg.header.msg_type === 'stream') resolve();
            };
        })""", code)

    def wait_for_kernel(self, code, expected, timeout=20, pause=0.1):
        """Run `code` until it prints `expected` (the kernel handles browser messages in its own
        time), `pause` seconds apart: long enough for what waits for a quiet kernel."""
        deadline = time.monotonic() + timeout
        while (printed := self.kernel(code).strip()) != expected:
            assert time.monotonic() < deadline, f"{code!r} printed {printed!r}, not {expected!r}"
            time.sleep(pause)

    def answer_pending(self):
        """Waits (5 s at most) until the kernel has answered what the page sent it so far: a
        message to a widget the kernel closed is reported as the kernel handles it."""
        self._panel_call("""(panel) => Promise.race([
            panel.sessionContext.session?.kernel?.requestExecute({code: '', store_history: false}).done,
            new Promise((resolve) => setTimeout(resolve, 5000))])""")

    def reopen(self):
        """Save the notebook, shut its kernel down and close it, then open it again in
        JupyterLab, as a user does the next day: a new kernel starts, and the page draws what
        the file kept."""
        assert not self.own_page, "Notebook 7 opens a notebook in a page of its own"
        self._panel_call("(panel) => panel.context.save()")
        self._shut_down()
        self._open()

    def _shut_down(self):
        # The kernel is shut down once its debugger's requests are answered: a request still
        # open then is cancelled, and JupyterLab's debugger leaves that uncaught in the page.
        self._panel_call(DEBUGGER_ANSWERED)
        self._panel_call(PAGE_QUIET)
        self._panel_call("""async (panel) => {
            await panel.sessionContext.shutdown();
            panel.dispose();
            delete window.flmPanels[panel.id];
        }""")

    def close(self):
        self._shut_down()
        if self.own_page:
            self.page.close()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    report = yield
    if report.when == "call":
        item.call_report = report
    return report


def show_what_the_pages_showed(opened, name):
    """After a failed test: what the interface showed in each page (text in the failure's
    report, a picture in test-artifacts), where an assertion on one part does not tell it."""
    ARTIFACTS.mkdir(exist_ok=True)
    # A figure or value that never came shows as its cell's output ("Loading widget...", an
    # error, nothing) and as the kernel still busy or not.
    for book in opened:
        try:
            status = book._panel_call("(panel) => panel.sessionContext.session?.kernel?.status ?? 'none'")
            # Each cell's own output area: an Output widget inside an interface is an output
            # area too, and would pass for a cell of its own.
            outputs = book.node.locator(".jp-Notebook .jp-Cell .jp-Cell-outputArea").all_inner_texts()
            print(f"The notebook {book.path} (kernel {status}) showed the outputs:")
            for index, text in enumerate(outputs):
                print(f"  [{index}] {text[:2000]!r}")
        except Exception as error:  # noqa: BLE001 - a closed page tells nothing more
            print(f"The notebook {book.path} could not be read: {error}")
    for number, page in enumerate(dict.fromkeys(book.page for book in opened)):
        try:
            for text in page.locator(".frameloom-shell").all_inner_texts():
                print(f"The interface in page {number} showed:\n{text}")
            page.screenshot(path=str(ARTIFACTS / f"failed-{name}-{number}.png"), full_page=True)
        except Exception as error:  # noqa: BLE001 - a closed page tells nothing more
            print(f"Page {number} could not be read: {error}")


@pytest.fixture
def notebook(browser_page, lab_url, request):
    """`notebook(cells)` opens a new notebook holding the code cells in JupyterLab,
    `notebook(cells, ui="notebook")` in Notebook 7, `notebook(cells, server=url)` in a Notebook
    page of another server on the same folder, `notebook(path=...)` the notebook file of that
    folder; all close after the test, which fails if the browser logged an error meanwhile."""
    page, errors = browser_page
    _, root = lab_url
    opened = []
    errors.clear()

    def open_notebook(cells=(), ui="lab", server=None, path=None):
        url = server or (None if ui == "lab" else request.getfixturevalue("notebook7_url"))
        opened.append(Notebook(page, root, cells, errors, url=url, path=path))
        return opened[-1]

    yield open_notebook
    call = getattr(request.node, "call_report", None)
    if call is not None and call.failed:
        show_what_the_pages_showed(opened, request.node.name)
    faults = []
    try:
        for book in opened:
            book.answer_pending()
            faults += book.logs.faults()
    finally:
        for book in opened:
            book.close()
    assert errors == [], "the browser logged errors"
    assert faults == [], ("the server's log or JupyterLab's Log console shows errors, or the kernel wrote to its "
                          "stderr for widgets:\n" + "\n".join(faults))


@pytest.fixture
def screenshot():
    """`screenshot(locator, name)` saves a picture to test-artifacts/NAME.png."""
    ARTIFACTS.mkdir(exist_ok=True)

    def take(locator, name):
        path = ARTIFACTS / f"{name}.png"
        locator.screenshot(path=str(path))
        return path

    return take
