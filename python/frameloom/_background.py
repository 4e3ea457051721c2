"""Background work: a daemon thread per task, and the interpreter's exit waits for them."""
import atexit
import sys
import threading
import time

from frameloom._notices import log_error

# ---------------------------------------------------------------- background work


# Workers still running when the interpreter exits are waited for, this long at most in all.
# The interpreter would end them at the next moment they ask for its lock, by unwinding them
# without it: through the views' C++ code that releases Python objects, a crash at exit.
WORKER_EXIT_WAIT_SECONDS = 10
_running_workers = set()
# Held while a worker is registered and started, so the exit never sees one in between.
_workers_lock = threading.Lock()
# Set at the interpreter's exit: a worker that ends with SystemExit then was stopped, which is
# no fault to log.
_exiting = threading.Event()


def _stop_workers():
    # The workers' long work is the predictive power scores: their C++ loops give up at once,
    # or a Jupyter shutdown would wait for them until the kernel is ended by a signal.
    _exiting.set()
    engine = sys.modules.get("predora._engine")
    if engine is not None:
        engine.stop()


def _wait_for_workers():
    _stop_workers()
    deadline = time.monotonic() + WORKER_EXIT_WAIT_SECONDS
    # Again until none is left: a worker may start another while it is waited for.
    while time.monotonic() < deadline:
        with _workers_lock:
            workers = [thread for thread in _running_workers if thread.is_alive()]
        if not workers:
            return
        for thread in workers:
            thread.join(max(0.0, deadline - time.monotonic()))


atexit.register(_wait_for_workers)


def execute_asynchronously(function, *args):
    """Run `function(*args)` once on a worker thread and return the thread at once. Its
    exceptions go to frameloom's error log (see
    `frameloom.setup.disk_journal.print_log_contents()`), never lost silently. At the
    interpreter's exit, the predictive power scores that workers compute stop at once (they
    raise SystemExit there) and running workers are waited for (see
    `WORKER_EXIT_WAIT_SECONDS`)."""

    def run():
        try:
            function(*args)
        except BaseException as error:  # noqa: BLE001 - a worker must not die silently
            if isinstance(error, SystemExit) and _exiting.is_set():
                return  # stopped for the exit
            # The error log's file hangs on "frameloom.disk_journal"; its parent "frameloom"
            # would reach no file.
            log_error("background task", getattr(function, "__qualname__", repr(function)),
                      "Error in background task", error)
        finally:
            _running_workers.discard(threading.current_thread())

    thread = threading.Thread(target=run, daemon=True, name="frameloom-worker")
    with _workers_lock:
        _running_workers.add(thread)
        try:
            thread.start()
        except BaseException:
            _running_workers.discard(thread)
            raise
    return thread
