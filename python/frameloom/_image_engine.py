"""The browser that static image exports render in. Without a running server, kaleido starts
Chromium anew for every image, seconds each; with it, one browser serves every export from the
first one to the interpreter's exit."""
import atexit
import os
import pathlib
import signal
import threading
import warnings

from frameloom._background import _exiting, _wait_for_workers

# Held while the server starts: charts that export at once start one browser.
_starting = threading.Lock()
# "running" once the server answered; "failed" once it did not come up: exports then start a
# browser each, as without the server, and show their own error.
_state = {"running": False, "failed": False, "processes": []}
# What the first request through the server renders: its answer says the browser is up.
_PROBE_FIGURE = {"data": [], "layout": {}}
# How often the start looks whether the server's thread has ended while it waits.
_POLL_SECONDS = 0.05
# How long the stop waits for kaleido to close its browser before it ends the browser itself,
# and then for kaleido's stop to see it ended.
_STOP_SECONDS = 10
_ENDED_SECONDS = 30


def _plotly_browser_options():
    """The browser's options that plotly passes kaleido with each image (its `defaults`): the
    server must start with them, as it takes no others afterwards."""
    import plotly.io as pio

    defaults = pio.defaults
    options = {name: getattr(defaults, name, None) for name in ("plotlyjs", "mathjax", "headers")}
    return {name: value for name, value in options.items() if value}


def _browser_found():
    # Looked up as kaleido looks it up: without a browser, its server would end at once.
    from choreographer.browsers import Chromium

    path = Chromium.find_browser(skip_local=False)
    return bool(path) and pathlib.Path(path).is_file()


def start_image_server():
    """Keep one browser running for `write_image`, from the first call on; a no-op once it
    runs. Where no browser is found or it does not start, nothing keeps running: each export
    then starts its own browser and raises kaleido's error, as it does without this."""
    with _starting:
        # An export that runs while the interpreter exits starts a browser of its own, which
        # it also ends.
        if _state["running"] or _state["failed"] or _exiting.is_set() or not _browser_found():
            return
        import kaleido

        options = _plotly_browser_options()
        before = set(_children(os.getpid()))
        kaleido.start_sync_server(silence_warnings=True, **options)
        # kaleido registers a stop of its own at each start, which waits for its browser
        # without limit: a browser that never answers held the exit for ever. Exit handlers
        # run last registered first: ours, which ends such a browser, goes after it.
        atexit.unregister(_stop_at_exit)
        atexit.register(_stop_at_exit)
        if options:
            # plotly 7 passes its options (headers) with every image, and kaleido warns at each
            # that a server ignores them: this one was started with them.
            warnings.filterwarnings("ignore", message="The kopts argument is ignored if using a server",
                                    category=UserWarning)
        # A request to a server whose browser failed to start is never answered: the start
        # waits for the first answer only while the server's thread lives.
        server_thread = kaleido._global_server._thread
        answer = {}

        def probe():
            try:
                kaleido.calc_fig_sync(_PROBE_FIGURE, opts={"format": "svg"})
                answer["ok"] = True
            except Exception:  # noqa: BLE001 - any failure leaves exports as without a server
                answer["ok"] = False

        # A daemon: after a failed start it waits forever for its answer, holding nothing.
        prober = threading.Thread(target=probe, daemon=True, name="frameloom-image-probe")
        prober.start()
        while prober.is_alive() and server_thread.is_alive():
            prober.join(_POLL_SECONDS)
        # What kaleido started for its browser: the stop ends it if it never answers.
        _state["processes"] = [pid for pid in _children(os.getpid()) if pid not in before]
        if not answer.get("ok"):
            _close_server(kaleido)
            _state["failed"] = True
            return
        _state["running"] = True


def _children(pid):
    """The ids of the processes that `pid` started (read from /proc; none where the system
    has no /proc)."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as children:
                found += [int(child) for child in children.read().split()]
        except OSError:
            continue  # ended meanwhile
    return found


def _below(pid):
    """`pid` and the processes below it, children after their parent."""
    found, index = [pid], 0
    while index < len(found):
        found += _children(found[index])
        index += 1
    return found


def _is_browser(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return "chrom" in comm.read()
    except OSError:
        return False


def _close_server(kaleido):
    """kaleido's stop, which waits until its browser has closed. A browser that never answers
    (seen on a loaded machine) would hold the stop, and with it the interpreter's exit, for
    ever: after `_STOP_SECONDS` its processes are ended, and kaleido's stop ends with them."""
    closing = threading.Thread(target=kaleido.stop_sync_server, kwargs={"silence_warnings": True},
                               daemon=True, name="frameloom-image-stop")
    closing.start()
    closing.join(_STOP_SECONDS)
    if closing.is_alive():
        # The browser lies below what kaleido started (a process of its own that starts
        # Chromium, or Chromium itself).
        for started in _state["processes"]:
            below = _below(started)
            if any(_is_browser(pid) for pid in below):
                for pid in below:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass  # ended meanwhile
        closing.join(_ENDED_SECONDS)
    if closing.is_alive():
        # Never ended: the next export starts a server of its own instead of asking this one.
        kaleido._global_server._initialized = False


def stop_image_server():
    """Stop the browser that `start_image_server` keeps running; the next export starts it
    again."""
    with _starting:
        if _state["running"]:
            import kaleido

            _close_server(kaleido)
        _state["running"] = _state["failed"] = False
        _state["processes"] = []


def _stop_at_exit():
    # Exports that workers still run use the browser: it is stopped once they are done, also
    # where one started it while the interpreter began to exit.
    _wait_for_workers()
    stop_image_server()


# Registered at import, before any exit begins: a handler registered while the exit handlers
# run is never called.
atexit.register(_stop_at_exit)
