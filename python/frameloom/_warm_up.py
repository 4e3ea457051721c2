"""Warm-ups: what a first use needs, done ahead in the background, once per process, giving way
to the kernel's main thread; and what the first chart and the first figure of a kernel need,
made ready once an interface is open (`warm_up_charts`), so that neither waits when the user
asks:

- "Create chart" imports the chart modules, and plotly express with them (0.4 s);
- plotly's first figure makes its templates and the classes of a figure's parts (0.5 s);
- the first figure widget (a chart's, or an exploration view's) imports plotly's renderers,
  which import nbformat and jsonschema, whose format checkers build dozens of grammars
  (1.5-2 s wherever JupyterLab is installed beside the kernel).

An optional module that is missing (nbformat, jsonschema) is plotly's concern: a stage that
fails logs nothing, and its first use does the work itself as before."""
import gc
import sys
import threading
import time

from frameloom import _background
from frameloom._threads import look_again_after_collections, trace_next_call

# ---------------------------------------------------------------- warm-ups

# The stages taken on, by name: warming, or warm once done; and how many first uses wait for
# each (no warm-up gives way then).
_warm_ups = {}
_WARMING, _WARM = "warming", "warm"
_waiting = {}
# The threads that run warm-ups, each with its stage and its last look at the main thread.
_warm_up_threads = {}
# Notified when a stage ends, when a first use starts to wait, and at the interpreter's exit.
# Taken as `with _lock:`, whose acquiring is compiled code: the exit's SystemExit, raised in a
# warm-up thread at any instruction (frameloom._background), could otherwise come right after
# `Condition.__enter__` took the lock, and the thread would end holding it.
_lock = threading.RLock()
_changed = threading.Condition(_lock)
# How often a warm-up that gives way looks at the main thread again (in seconds), and the
# share of that time the main thread must compute to count as working: an idle kernel, or one
# that waits or polls now and then, computes a few per cent; a busy one, also on a loaded
# machine, far more.
_LOOK_SECONDS = 0.02
_WORKING_SHARE = 0.15
# While a step runs, the share of CPU time that shows its main thread moves on: one that waits
# (for a module a warm-up imports, or a lock) computes next to nothing.
_MOVING_SHARE = 0.02
_IDLE_LOOKS = 2


def warm_up(*stages):
    """Run the stages in order, each once per process, on a thread of their own, and return at
    once. A stage is `(name, function)`: `function()` does its work.

    The warm-up gives way to the kernel's main thread (a step, a click, a cell): it waits while
    the main thread works, before each module it imports and at its first Python call after each
    collection that its memory allocations start (see `_look_again`), unless a first use waits
    for a stage (`wait_for_warm_up`). The interpreter's exit stops it as
    display work (frameloom._background) and waits for it. A stage that another warm-up took
    on is left to it; one that fails is as if never done (its first use does the work itself
    and reports what fails)
    and logs nothing."""
    stages = _take_on(stages)
    if not stages:
        return
    _GivingWay.install()
    thread = threading.Thread(target=_background.display_work(_run_stages), args=(stages,), daemon=True,
                              name="frameloom-warm-up")
    started = False
    try:
        # Once the exit has begun, nobody would use what a warm-up makes.
        if not _background._exiting.is_set():
            _background._start_worker(thread)
            started = True
    finally:
        if not started:
            # No thread to give: the stages are left to their first uses, which must not wait.
            for name, _ in stages:
                _end_stage(name, False)


def wait_for_warm_up(name):
    """Wait until the warm-up stage `name` has ended (at once when none took it on, or on a
    warm-up's own thread); meanwhile no warm-up gives way. At the interpreter's exit
    raise SystemExit instead: a worker waiting here is stopped."""
    exiting = _background._exiting
    with _lock:
        if _warm_ups.get(name) != _WARMING or threading.get_ident() in _warm_up_threads:
            return
        _waiting[name] = _waiting.get(name, 0) + 1
        _changed.notify_all()
        try:
            while _warm_ups.get(name) == _WARMING and not exiting.is_set():
                _changed.wait()
        finally:
            _waiting[name] -= 1
        # A stage that the exit stopped is not done: its work is left undone, not done here.
        if exiting.is_set() and _warm_ups.get(name) != _WARM:
            raise SystemExit(_background.STOPPED_TEXT)


def _stop():
    """At the interpreter's exit (frameloom._background sets its flag first): wake whoever waits."""
    with _lock:
        _changed.notify_all()


def _take_on(stages):
    with _lock:
        taken = [stage for stage in stages if stage[0] not in _warm_ups]
        _warm_ups.update({stage[0]: _WARMING for stage in taken})
    return taken


def _end_stage(name, warm):
    with _lock:
        if warm:
            _warm_ups[name] = _WARM
        else:
            _warm_ups.pop(name, None)
        _changed.notify_all()


class _Look:
    """A warm-up thread's stage, and what it saw of the main thread when it last looked."""

    def __init__(self):
        self.stage = None
        self.traced = False
        self.at = time.monotonic()
        self.cpu = _main_thread_cpu()
        self.own = time.thread_time()
        self.works = False
        self.idle_looks = 0
        self.step_ran = False


def _run_stages(stages):
    ident = threading.get_ident()
    look = _Look()
    exiting = _background._exiting
    _background._switch_often()
    with _lock:
        if not _warm_up_threads:
            gc.callbacks.append(_collection_callback)
        _warm_up_threads[ident] = look
    try:
        for name, function in stages:
            look.stage = name
            warm = False
            try:
                function()
                warm = True
            except Exception:  # noqa: BLE001 - the first use does the work and reports its faults
                pass
            except SystemExit:
                if not exiting.is_set():
                    raise
            finally:
                _end_stage(name, warm)
            if exiting.is_set():
                break
    finally:
        sys.settrace(None)
        with _lock:
            del _warm_up_threads[ident]
            if not _warm_up_threads:
                gc.callbacks.remove(_collection_callback)
            # Stages never reached (the exit came) are left to their first use.
            for name, _ in stages:
                if _warm_ups.get(name) == _WARMING:
                    del _warm_ups[name]
            _changed.notify_all()
        _background._switch_as_before()
        _background._running_workers.discard(threading.current_thread())


# ---------------------------------------------------------------- giving way


def _main_thread_cpu():
    """The CPU time the main thread has used (s), or None where the system does not tell it."""
    try:
        return time.clock_gettime(time.pthread_getcpuclockid(threading.main_thread().ident))
    except (AttributeError, OSError):
        return None


def _main_thread_works(look):
    """Whether the main thread works since `look` (looked again at most every
    `_LOOK_SECONDS`): it computed for `_WORKING_SHARE` of the time this thread left it, or a
    step runs and the main thread computed at all (`_MOVING_SHARE`: one that waits for a module
    this thread imports computes nothing), or it began since the last look. One look can miss
    work (on a loaded machine the main thread may wait a while for a core): work counts as over
    only once `_IDLE_LOOKS` looks in a row saw none. Where the system does not tell a thread's
    CPU time, a step counts as work at the first look only.

    The main thread's frames are not read: reading another thread's frames makes frame objects
    with the interpreter's own lock held, and has crashed CPython 3.11."""
    now = time.monotonic()
    if now - look.at < _LOOK_SECONDS:
        return look.works
    # Read where it is, not imported: this runs inside an import.
    helper = sys.modules.get("frameloom.helper")
    step_runs = helper is not None and not helper._no_step_running.is_set()
    cpu, own = _main_thread_cpu(), time.thread_time()
    # While this thread computes (a full collection of a large heap takes a good part of a
    # second), it holds the interpreter and the main thread cannot: only the rest tells.
    left = (now - look.at) - (own - look.own)
    if left < _LOOK_SECONDS / 2:
        # A step that began meanwhile counts as work until a look can tell.
        look.works = look.works or step_runs
        return look.works
    computed = 0.0 if cpu is None or look.cpu is None else (cpu - look.cpu) / left
    # A step that began since the last look may not have had its turn yet: it counts as work.
    moved = computed > _MOVING_SHARE or not look.step_ran
    works = computed > _WORKING_SHARE or (step_runs and moved)
    look.idle_looks = 0 if works else look.idle_looks + 1
    look.works = works or (look.works and look.idle_looks < _IDLE_LOOKS)
    look.at, look.cpu, look.own, look.step_ran = now, cpu, own, step_runs
    return look.works


def _first_use_waits():
    """Whether a first use waits for a stage: then no warm-up gives way, also one on an earlier
    stage than the one waited for (its thread reaches that stage only through it)."""
    return any(_waiting.values())


def _give_way(look, frame):
    """Before each module a warm-up thread imports, or at a call it traces (`frame`, the code
    that runs): wait while the main thread works, unless a first use waits for a stage;
    SystemExit at the interpreter's exit. A main thread that waits may wait for a module this
    thread is importing (or a lock taken inside a library): that is no work, and the warm-up
    goes on. Returns whether it could look (not inside a collection, nor where a lock is
    handled)."""
    exiting = _background._exiting
    if _background.in_collection(frame) or _handles_a_lock(frame):
        return False
    with _lock:
        while not exiting.is_set():
            if _first_use_waits() or not _main_thread_works(look):
                return True
            _changed.wait(_LOOK_SECONDS)
    raise SystemExit(_background.STOPPED_TEXT)


def _handles_a_lock(frame):
    """Whether `frame` is the code of a lock, a condition or an event (threading's), or this
    thread holds `_lock`: the SystemExit of the exit raised there could leave a lock held by a
    thread that ends (the exit itself waits for `_lock`, in `_stop`), or leave the warm-up's
    bookkeeping half done. Such code gives way at its next call instead."""
    return frame.f_globals is threading.__dict__ or _lock._is_owned()


def _look_again(frame):
    """A warm-up thread's first call after a collection, outside any (`frame`, the code that
    runs): it looks at the main thread as often as it allocates, also inside a module that
    imports nothing for long (a dozen grammars built at import), many times a second, and gives
    way there (`_give_way`) while the main thread works. Returns whether it is done; not where
    a lock's code runs, which gives way at its next call instead.

    The look is left to this call: nothing of it runs inside the collection, whose Python code
    could hand the interpreter to the main thread in the middle of a syntax tree this thread
    builds (see frameloom._threads). It looks as a collection ends, not as it starts: a full
    one of a large heap can take a good part of a second, long enough for a step to begin
    meanwhile."""
    look = _warm_up_threads.get(threading.get_ident())
    if look is None:
        return True
    if not _give_way(look, frame):
        return False
    look.traced = False
    return True


def _trace_next_call():
    """The calling warm-up thread looks again at its next call outside a collection."""
    trace_next_call(_background._collecting, _look_again)


# Run on warm-up threads only, and no Python code inside the collection (see frameloom._threads).
_collection_callback = look_again_after_collections(_warm_up_threads, _background._collecting, _look_again)


class _GivingWay:
    """First among `sys.meta_path` once a warm-up has started: it finds no module itself, it
    only lets a warm-up thread give way (`_give_way`) before each module it imports."""

    _installing = threading.Lock()

    @staticmethod
    def find_spec(name, path=None, target=None):
        look = _warm_up_threads.get(threading.get_ident())
        if look is not None:
            _give_way(look, sys._getframe(1))
        return None

    @classmethod
    def install(cls):
        with cls._installing:
            if cls not in sys.meta_path:
                sys.meta_path.insert(0, cls)


# ---------------------------------------------------------------- the first chart and figure


def _import_chart_modules():
    from frameloom.chart_builder import options_module

    options_module()


def _import_figure_widget():
    from frameloom.helper import _plotly_widget_sha256, plotly_graph_objects

    plotly_graph_objects().FigureWidget  # noqa: B018 - the import is the work

    # What the first figure compares with the code a page serves: plotly's 5 MB, read and hashed.
    _plotly_widget_sha256()


def _build_a_first_figure():
    import pandas as pd

    from frameloom.helper import PLOTLY_LOCK, plotly_graph_objects

    plotly_graph_objects()
    # Built holding the lock, as every figure off the main thread; a figure built meanwhile
    # makes what this one would, so none waits for the other.
    if not PLOTLY_LOCK.acquire(blocking=False):
        return
    try:
        import plotly.express as px

        px.scatter(pd.DataFrame({"x": [0, 1], "y": [0, 1]}), x="x", y="y")
    finally:
        PLOTLY_LOCK.release()


CHART_MODULES = ("chart modules", _import_chart_modules)
FIRST_FIGURE = ("plotly's first figure", _build_a_first_figure)
FIGURE_WIDGET = ("plotly's figure widget", _import_figure_widget)


def warm_up_charts():
    """Start making the first "Create chart" and the first figure quick, in the background;
    returns at once, and does nothing once started. A figure's parts are made before its
    widget, by a chart as by an exploration view: plotly's first figure comes first."""
    warm_up(CHART_MODULES, FIRST_FIGURE, FIGURE_WIDGET)
