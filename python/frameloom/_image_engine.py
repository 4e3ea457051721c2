"""The browser that static image exports render in. Without a running server, kaleido starts
Chromium anew for every image, seconds each; with it, one browser serves every export from the
first one to the interpreter's exit."""
import atexit
import pathlib
import threading
import warnings

from frameloom._background import _exiting, _wait_for_workers

# Held while the server starts: charts that export at once start one browser.
_starting = threading.Lock()
# "running" once the server answered; "failed" once it did not come up: exports then start a
# browser each, as without the server, and show their own error.
_state = {"running": False, "failed": False}
# What the first request through the server renders: its answer says the browser is up.
_PROBE_FIGURE = {"data": [], "layout": {}}
# How often the start looks whether the server's thread has ended while it waits.
_POLL_SECONDS = 0.05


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
        kaleido.start_sync_server(silence_warnings=True, **options)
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
        if not answer.get("ok"):
            kaleido.stop_sync_server(silence_warnings=True)
            _state["failed"] = True
            return
        _state["running"] = True


def stop_image_server():
    """Stop the browser that `start_image_server` keeps running; the next export starts it
    again."""
    with _starting:
        if _state["running"]:
            import kaleido

            kaleido.stop_sync_server(silence_warnings=True)
        _state["running"] = _state["failed"] = False


def _stop_at_exit():
    # Exports that workers still run use the browser: it is stopped once they are done, also
    # where one started it while the interpreter began to exit.
    _wait_for_workers()
    stop_image_server()


# Registered at import, before any exit begins: a handler registered while the exit handlers
# run is never called.
atexit.register(_stop_at_exit)
