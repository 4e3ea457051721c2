"""Background work: a daemon thread per task, which the interpreter's exit stops where nobody
would see its result and otherwise waits for; and the switch interval of background work that
gives way to the main thread, and where it must not wait (`in_collection`)."""
import atexit
import ctypes
import functools
import gc
import sys
import threading
import time

from frameloom import _comms
from frameloom._notices import log_error
from frameloom._threads import collection_marks

# Background work makes and closes widgets while the kernel may list them for a page.
_comms.list_safely()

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
# Threads that run display work (see `display_work`), by their ident.
_display_threads = set()
# What background work that the exit stops raises where it stops itself.
STOPPED_TEXT = "the interpreter is exiting: background work is no longer done"


def _stop_workers():
    # The predictive power scores' C++ loops give up at once, or a Jupyter shutdown would wait
    # for them until the kernel is ended by a signal; workers that wait for a warm-up stop
    # waiting (frameloom._warm_up).
    _exiting.set()
    for name, stop in (("predora._engine", "stop"), ("frameloom._warm_up", "_stop")):
        module = sys.modules.get(name)
        if module is not None:
            getattr(module, stop)()


def _raise_exit_in(ident):
    """Make the thread `ident` raise SystemExit at its next Python instruction: display work
    past the scores may be importing a module that runs for seconds (plotly's figure widget
    builds dozens of grammars at import) or building a figure, where no flag reaches it, and a
    Jupyter shutdown would wait for it until the kernel is ended by a signal."""
    ctypes.pythonapi.PyThreadState_SetAsyncExc(ctypes.c_ulong(ident), ctypes.py_object(SystemExit))


# The hook that `_quiet_stops` hands every other unraisable exception on to.
_previous_unraisablehook = [sys.unraisablehook]


def _quiet_stops(unraisable, _previous=_previous_unraisablehook, _display=_display_threads,
                 _ident=threading.get_ident):
    """`sys.unraisablehook` from the exit on: the SystemExit that stops display work may come
    while it runs a finalizer (a `__del__`, a weak reference's callback), where Python prints
    it as an error ("Exception ignored in"); that is the stop, no fault. It holds what it uses
    itself: late in the exit Python empties the modules' globals, and a finalizer that fails
    then must still be reported as itself."""
    if not (issubclass(unraisable.exc_type, SystemExit) and _ident() in _display):
        _previous[0](unraisable)


def _wait_for_workers():
    _stop_workers()
    if sys.unraisablehook is not _quiet_stops:
        _previous_unraisablehook[0], sys.unraisablehook = sys.unraisablehook, _quiet_stops
    deadline = time.monotonic() + WORKER_EXIT_WAIT_SECONDS
    # Again until none is left: a worker may start another while it is waited for, and display
    # work may catch one SystemExit (a library's own `except BaseException`).
    while time.monotonic() < deadline:
        with _workers_lock:
            workers = [thread for thread in _running_workers if thread.is_alive()]
        if not workers:
            return
        for thread in workers:
            if thread.ident in _display_threads:
                _raise_exit_in(thread.ident)
        for thread in workers:
            thread.join(min(0.1, max(0.0, deadline - time.monotonic())))


# How long the exit waits, at most, for the kernel to finish answering its shutdown request: the
# answer takes milliseconds, and a restart waits for the exit.
KERNEL_ANSWER_WAIT_SECONDS = 0.5


def _let_the_kernel_answer():
    """At the exit that a Jupyter shutdown request began, wait until ipykernel's control thread
    has answered it. ipykernel lets the main thread exit while that thread still sends its
    last output and status, and stops its output thread right after our exit handlers: the
    collection that IPython's own exit handler runs holds the interpreter for a tenth of a
    second, after which the two race, and a control thread that loses fails on a closed
    socket, with a traceback in the Jupyter server's log."""
    kernelapp = sys.modules.get("ipykernel.kernelapp")
    if kernelapp is None or not kernelapp.IPKernelApp.initialized():
        return
    app = kernelapp.IPKernelApp.instance()
    control = getattr(app, "control_thread", None)
    # Set by the shutdown request before the main thread may exit; a kernel that ends otherwise
    # (`exit()` in a cell) keeps its control thread until its own exit handler stops it.
    answering = getattr(getattr(app, "kernel", None), "_shutdown_message", None) is not None
    if answering and isinstance(control, threading.Thread) and control is not threading.current_thread():
        control.join(KERNEL_ANSWER_WAIT_SECONDS)


# Exit handlers run last registered first: the kernel's answer is waited for after the workers.
atexit.register(_let_the_kernel_answer)
atexit.register(_wait_for_workers)


def execute_asynchronously(function, *args):
    """Run `function(*args)` once on a worker thread and return the thread at once. Its
    exceptions go to frameloom's error log (see
    `frameloom.setup.disk_journal.print_log_contents()`), never lost silently. At the
    interpreter's exit, the predictive power scores that workers compute stop at once (they
    raise SystemExit there), so does display work (`display_work`), and running workers are
    waited for (see `WORKER_EXIT_WAIT_SECONDS`)."""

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
    _start_worker(thread)
    return thread


def _start_worker(thread):
    """Start `thread` as a worker that the exit waits for; its target ends by discarding it from
    `_running_workers`."""
    with _workers_lock:
        _running_workers.add(thread)
        try:
            thread.start()
        except BaseException:
            _running_workers.discard(thread)
            raise


def display_work(function):
    """`function` as background work that only builds what the page shows (an exploration
    view): the interpreter's exit stops it at once with SystemExit, since nobody would see what
    it builds. Work whose effects outlast the page (a chart's export to a file) is not display
    work: the exit waits for it."""

    def run(*args, **kwargs):
        ident = threading.get_ident()
        nested = ident in _display_threads
        _display_threads.add(ident)
        try:
            return function(*args, **kwargs)
        finally:
            if not nested:
                _display_threads.discard(ident)

    run.__qualname__ = getattr(function, "__qualname__", run.__qualname__)
    return run


# ---------------------------------------------------------------- giving way

# While background work gives way, the interpreter switches threads this often (in seconds):
# with the default 5 ms, each message the main thread handles (a keystroke, the click on
# Execute) waits up to that long for every release of the interpreter it makes.
SWITCH_INTERVAL = 0.0002
_giving_way = 0
_switch_interval = sys.getswitchinterval()
_giving_way_lock = threading.Lock()


def _switch_often():
    """Make the interpreter switch threads every `SWITCH_INTERVAL` while background work gives
    way; each call is ended by one of `_switch_as_before` (code completion's work calls them
    too)."""
    global _giving_way, _switch_interval
    with _giving_way_lock:
        if _giving_way == 0:
            _switch_interval = sys.getswitchinterval()
        _giving_way += 1
        sys.setswitchinterval(SWITCH_INTERVAL)


def _switch_as_before():
    global _giving_way
    with _giving_way_lock:
        _giving_way -= 1
        if _giving_way == 0:
            sys.setswitchinterval(_switch_interval)


# The threads that run a garbage collection now, from its callbacks' start to their stop: the
# finalizers and weak references' callbacks it runs are Python code on that thread, which may
# hand the interpreter to another thread in the middle of a syntax tree (frameloom's own trees
# wait meanwhile: see frameloom._threads). Marked by compiled code, which runs no Python code
# inside the collection, first of the collector's callbacks.
_collecting = set()
_collection_callback = collection_marks(_collecting)
gc.callbacks.insert(0, _collection_callback)


def _callback_code(callback):
    """The code that runs when the collector calls `callback`: a function's, a method's, a
    partial's function's, the function that compiled code calls (`__wrapped__`, as
    frameloom._threads makes), or an object's `__call__`."""
    while True:
        callback = getattr(callback, "__func__", callback)
        code = getattr(callback, "__code__", None)
        if code is not None:
            return code
        if isinstance(callback, functools.partial):
            callback = callback.func
        elif getattr(callback, "__wrapped__", None) is not None:
            callback = callback.__wrapped__
        else:
            return getattr(getattr(type(callback), "__call__", None), "__code__", None)


def in_collection(frame):
    """Whether the calling thread runs Python code of a garbage collection at `frame` (the code
    that runs): a finalizer or a weak reference's callback that the collection runs, or a
    callback of the collector's, ours or another library's (one may run before ours as a
    collection starts, or after ours as it stops). Background work that gives way never waits
    there: CPython runs one collection at a time and skips every other while one is under way,
    so the garbage of every step that ran meanwhile would stay."""
    if threading.get_ident() in _collecting:
        return True
    callbacks = {_callback_code(callback) for callback in list(gc.callbacks)}
    while frame is not None:
        if frame.f_code in callbacks:
            return True
        frame = frame.f_back
    return False


def in_import(frame):
    """Whether the calling thread runs code of an import at `frame` (the code that runs): the
    thread holds that module's import lock, which a step on the main thread may wait for, so
    background work that gives way to steps never waits there."""
    while frame is not None:
        if frame.f_code.co_filename.startswith("<frozen importlib._bootstrap"):
            return True
        frame = frame.f_back
    return False
