"""Shared fixtures: a private home folder, a comm recorder, a message helper, and no browser
left running for static image exports."""
import atexit
import gc
import logging
import os
import shutil
import sys
import tempfile
import time
import uuid
import warnings

# frameloom writes to the home folder (error log, IPython startup file): never the real one,
# and one of its own in each process (each pytest-xdist worker), as the kernels and servers
# the tests start keep their files under it. Removed when the process ends: every run
# would leave one per worker.
os.environ["HOME"] = tempfile.mkdtemp(prefix="frameloom-home-")
atexit.register(shutil.rmtree, os.environ["HOME"], ignore_errors=True)

import comm  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402


class _LoggerTable(dict):
    """logging's table of loggers, whose values are read under logging's own lock. pytest's log
    capture walks them at each phase of each test without it, while a background thread of
    frameloom's (a warm-up, a completion) may import a module that adds a logger: the test then
    failed at its setup with "dictionary changed size during iteration"."""

    def values(self):
        with logging._lock:
            return list(super().values())


logging.Logger.manager.loggerDict = _LoggerTable(logging.Logger.manager.loggerDict)


# Where pandas 3 documents another result than pandas 2 (text columns of dtype `str` that keep
# their missing values, datetimes and durations read at `us`), a test expects each version's.
PANDAS3 = int(pd.__version__.split(".")[0]) >= 3


def collect_garbage():
    """Collect every unreachable cycle now, as `gc.collect()` is meant to.

    `gc.collect()` returns at once, collecting nothing, while a collection of another thread is
    under way (a background worker's, paused where a finalizer lets the lock go): a test that
    then finds an object still alive would fail for no fault. The collector is switched off, so
    that no collection starts meanwhile, and asked again until one of this thread's has run,
    twice: the first may have ended with one of another thread's."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        deadline = time.monotonic() + 30
        for _ in range(2):
            while time.monotonic() < deadline:
                before = gc.get_stats()[2]["collections"]
                gc.collect()
                if gc.get_stats()[2]["collections"] > before:
                    break
                time.sleep(0.001)
    finally:
        if enabled:
            gc.enable()


# How `sent` lists the live code export that a grid's state takes: the page writes it into
# the cell as it would a message of that type.
LIVE_CODE_EXPORT = "flm_live_code_export"


@pytest.fixture(autouse=True)
def sent(monkeypatch):
    """Every custom message the kernel side sends, in order, and, among them, each live code
    export a grid's state takes, as {"type": LIVE_CODE_EXPORT, **export}."""
    log = []

    class RecordingComm:
        kernel = object()

        def __init__(self, **_):
            self.comm_id = uuid.uuid4().hex

        def send(self, data=None, buffers=None, **_):
            if not isinstance(data, dict):
                return
            if data.get("method") == "custom":
                log.append(data["content"])
            elif data.get("method") == "update" and "live_code_export" in data.get("state", {}):
                log.append({"type": LIVE_CODE_EXPORT, **data["state"]["live_code_export"]})

        def on_msg(self, callback):
            pass

        def close(self, *args, **kwargs):
            pass

    monkeypatch.setattr(comm, "create_comm", lambda **kw: RecordingComm(**kw))
    return log


@pytest.fixture(autouse=True)
def fresh_options():
    """Every test starts with default settings, and on the static table's side: a click on
    "Show frameloom UI" is remembered for the rest of the process."""
    from frameloom import config

    def reset():
        config.reset_options()
        config.SHOW_FRAMELOOM_UI, config.SHOW_NEW_VERSION_NOTIFICATION = False, True

    reset()
    yield
    reset()


@pytest.fixture(autouse=True)
def no_interface_of_an_earlier_test():
    """Each test is a notebook of its own: the cells of interfaces that an earlier test left
    alive bind no names that this test's interfaces must keep away from."""
    from frameloom import frame_history

    frame_history._CELL_FOLLOWING_HISTORIES.clear()


@pytest.fixture(autouse=True)
def no_image_browser_left():
    """A browser kept for static image exports is stopped after the test: a later test that
    hides the browser must see exports fail."""
    yield
    engine = sys.modules.get("frameloom._image_engine")
    if engine is not None:
        engine.stop_image_server()


def from_browser(widget, **content):
    """Deliver a custom message to `widget` as the front end would."""
    widget._handle_msg({"content": {"data": {"method": "custom", "content": content}}, "buffers": []})


def state_from_browser(widget, **state):
    """Deliver a change of synced traits to `widget` as the front end would."""
    widget._handle_msg({"content": {"data": {"method": "update", "state": state, "buffer_paths": []}},
                        "buffers": []})


@pytest.fixture(autouse=True, scope="session")
def close_widgets_at_exit():
    """Close leftover widgets before interpreter shutdown, when their __del__ would fail."""
    yield
    import ipywidgets

    ipywidgets.Widget.close_all()


@pytest.fixture
def restore_dataframe_display():
    """Put pandas' DataFrame display method back as it was after the test."""
    import pandas as pd

    missing = object()
    before = pd.DataFrame.__dict__.get("_ipython_display_", missing)
    yield
    if before is missing:
        if "_ipython_display_" in pd.DataFrame.__dict__:
            del pd.DataFrame._ipython_display_
    else:
        pd.DataFrame._ipython_display_ = before


def run_python(code, home, *, env=None, without_write_override=False):
    """Run `code` in a fresh interpreter whose home folder is `home`; the completed process.

    `without_write_override`: root writes anywhere, so for a read-only home the child gives
    up that right (CAP_DAC_OVERRIDE) and meets the folder's permissions like any user."""
    import subprocess
    import sys

    command = [sys.executable, "-c", code]
    if without_write_override and os.geteuid() == 0:
        command = ["setpriv", "--bounding-set=-dac_override", *command]
    child_env = {k: v for k, v in os.environ.items() if not k.startswith("PYTEST")}
    child_env.update(HOME=str(home), **(env or {}))
    return subprocess.run(command, env=child_env, capture_output=True, text=True, encoding="utf-8", timeout=120)


def record_calls(monkeypatch, module, *names):
    """Replace the functions `names` of `module` (usage reports, say) by recorders; the
    list of their calls as (name, *arguments), in order."""
    calls = []
    for name in names:
        monkeypatch.setattr(module, name, lambda *args, _name=name: calls.append((_name, *args)))
    return calls


@pytest.fixture(autouse=True)
def no_shell_left():
    """A test that displays rich data makes IPython's shell; it goes again, so that a later test
    on the same worker sees no kernel variables."""
    module = sys.modules.get("IPython.core.interactiveshell")
    had_shell = module is not None and module.InteractiveShell.initialized()
    yield
    module = sys.modules.get("IPython.core.interactiveshell")
    if not had_shell and module is not None and module.InteractiveShell.initialized():
        module.InteractiveShell.clear_instance()


_modules_when_frozen = 0


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item):
    """What the imports made lives as long as the process: moved out of the collector's reach
    (`gc.freeze`) whenever a module came in, so that every collection the tests ask for walks
    only what the tests made. A full collection of the worker's heap took 70 ms."""
    global _modules_when_frozen
    if len(sys.modules) != _modules_when_frozen:
        gc.collect()
        gc.freeze()
        _modules_when_frozen = len(sys.modules)


def wait_for_warm_up_threads():
    """Wait (60 s at most) until no warm-up thread runs."""
    from frameloom import _warm_up

    deadline = time.monotonic() + 60
    while _warm_up._warm_up_threads and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not _warm_up._warm_up_threads


def wait_for_background_work():
    """Wait until no warm-up and no other background work of frameloom's runs (an earlier
    test's interface may have started some)."""
    from frameloom import _background

    wait_for_warm_up_threads()
    deadline = time.monotonic() + 120
    while _background._running_workers and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not _background._running_workers


@pytest.fixture
def notebook_warnings():
    """A notebook's warnings in place of pytest's, which make every warning an error: each one
    shown once per place. A step's warnings follow the notebook's filters, as its cell would.
    Set once no background work runs: plotly builds a figure's template inside
    `warnings.catch_warnings`, which puts back, as it ends, the filters it found as it began, on
    every thread: pytest's, had a warm-up begun a figure before the test and ended it during it."""
    wait_for_background_work()
    with warnings.catch_warnings():
        warnings.simplefilter("default")
        yield
