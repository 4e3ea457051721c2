"""Background work: a daemon thread per task, which the interpreter's exit stops and waits for;
and work done ahead of its first use (a warm-up), which gives way to the kernel's main thread."""
import atexit
import contextlib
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
# What background work that the exit stops raises.
STOPPED_TEXT = "the interpreter is exiting: background work is no longer done"


def _stop_workers():
    # The exit must not wait for long work that it can stop: the predictive power scores'
    # C++ loops give up at once, warm-ups and display work stop at their next import, and
    # workers that wait for a warm-up stop waiting.
    with _warm_ups_changed:
        _exiting.set()
        _warm_ups_changed.notify_all()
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
    raise SystemExit there), as does a worker's wait for a warm-up (`wait_for_warm_up`), and
    running workers are waited for (see `WORKER_EXIT_WAIT_SECONDS`)."""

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


# ---------------------------------------------------------------- display work

# Threads that run display work (see `display_work`), by their ident.
_display_threads = set()


def display_work(function):
    """`function` as background work that only builds what the page shows (an exploration
    view): at the interpreter's exit it stops at its next import, with SystemExit, since
    nobody would see what it builds, and its first run imports for seconds (the exploration's
    modules, plotly's classes) where nothing else could stop it. Work whose effects outlast
    the page (a chart's export to a file) is not display work: the exit waits for it."""

    def run(*args, **kwargs):
        _ImportHook.install()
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


# ---------------------------------------------------------------- warm-ups

# What makes a first use quick (imports, plotly's first figure) is done ahead, once per
# process, in named stages: the state of each stage taken on, and how many first uses wait
# for it.
_warm_ups = {}
_WARMING, _WARM = "warming", "warm"
_waiting = {}
# The threads that run warm-ups, each with its stage and its last look at the main thread.
_warm_up_threads = {}
# Notified when a stage ends and at the interpreter's exit.
_warm_ups_changed = threading.Condition()
# How often a warm-up that gives way looks at the main thread again (in seconds), and the
# share of that time the main thread must compute to count as working: an idle kernel, or one
# that waits, computes next to nothing; a busy one on a loaded machine still gets a share.
_LOOK_SECONDS = 0.02
_WORKING_SHARE = 0.05


def warm_up(*stages):
    """Run the stages in order, each once per process, on a thread of their own, and return at
    once. A stage is `(name, function, compiled)`: `function()` does its work, `compiled` says
    that it runs frameloom's compiled code (imports a C++ module).

    The warm-up gives way to the kernel's main thread (a step, a click, a cell): before each
    module it imports, it waits while the main thread works, unless a first use waits for the
    stage (`wait_for_warm_up`). At the interpreter's exit it stops at its next import; the
    exit waits for it while it runs a `compiled` stage (the interpreter must not end a thread
    inside that code) and leaves it otherwise (Python code and libraries, which the
    interpreter ends safely). A stage that another warm-up took on is left to it; one that
    fails is as if never done (its first use does the work itself and reports what fails)
    and logs nothing."""
    stages = _take_on(stages)
    if not stages:
        return
    _ImportHook.install()
    try:
        threading.Thread(target=_run_stages, args=(stages,), daemon=True, name="frameloom-warm-up").start()
    except BaseException:
        # No thread to give: the stages are left to their first uses, which must not wait.
        for name, _, _ in stages:
            _end_stage(name, False)
        raise


def wait_for_warm_up(name):
    """Wait until the warm-up stage `name` has ended (at once when none took it on, or on a
    warm-up's own thread); meanwhile the stage no longer gives way. At the interpreter's exit
    raise SystemExit instead: a worker waiting here is stopped."""
    with _warm_ups_changed:
        if _warm_ups.get(name) != _WARMING or threading.get_ident() in _warm_up_threads:
            return
        _waiting[name] = _waiting.get(name, 0) + 1
        _warm_ups_changed.notify_all()
        try:
            while _warm_ups.get(name) == _WARMING and not _exiting.is_set():
                _warm_ups_changed.wait()
        finally:
            _waiting[name] -= 1
        # A stage that the exit stopped is not done: its work is left undone, not done here.
        if _exiting.is_set() and _warm_ups.get(name) != _WARM:
            raise SystemExit(STOPPED_TEXT)


def _take_on(stages):
    with _warm_ups_changed:
        taken = [stage for stage in stages if stage[0] not in _warm_ups]
        _warm_ups.update({stage[0]: _WARMING for stage in taken})
    return taken


class _Look:
    """A warm-up thread's stage, and what it saw of the main thread when it last looked."""

    def __init__(self):
        self.stage = None
        self.at = time.monotonic()
        self.cpu = _main_thread_cpu()
        self.position = None
        self.works = False


def _run_stages(stages):
    ident = threading.get_ident()
    look = _Look()
    with _warm_ups_changed:
        if not _warm_up_threads:
            _switch_often()
        _warm_up_threads[ident] = look
    try:
        for name, function, compiled in stages:
            look.stage = name
            warm = False
            try:
                with _waited_at_exit() if compiled else contextlib.nullcontext():
                    function()
                warm = True
            except Exception:  # noqa: BLE001 - the first use does the work and reports its faults
                pass
            except SystemExit:
                if not _exiting.is_set():
                    raise
            finally:
                _end_stage(name, warm)
            if _exiting.is_set():
                break
    finally:
        with _warm_ups_changed:
            del _warm_up_threads[ident]
            if not _warm_up_threads:
                _switch_as_before()
            # Stages never reached (the exit came) are left to their first use.
            for name, _, _ in stages:
                if _warm_ups.get(name) == _WARMING:
                    del _warm_ups[name]
            _warm_ups_changed.notify_all()


@contextlib.contextmanager
def _waited_at_exit():
    """While inside, the interpreter's exit waits for the calling thread as for a worker;
    SystemExit at once when the exit has begun."""
    thread = threading.current_thread()
    with _workers_lock:
        if _exiting.is_set():
            raise SystemExit(STOPPED_TEXT)
        _running_workers.add(thread)
    try:
        yield
    finally:
        _running_workers.discard(thread)


def _end_stage(name, warm):
    with _warm_ups_changed:
        if warm:
            _warm_ups[name] = _WARM
        else:
            _warm_ups.pop(name, None)
        _warm_ups_changed.notify_all()


def _main_thread_cpu():
    """The CPU time the main thread has used (s), or None where the system does not tell it."""
    try:
        return time.clock_gettime(time.pthread_getcpuclockid(threading.main_thread().ident))
    except (AttributeError, OSError):
        return None


def _main_thread_position():
    """Where the main thread's Python code stands: the same twice while it waits (or runs one
    long call of compiled code)."""
    frame = sys._current_frames().get(threading.main_thread().ident)
    return None if frame is None else (id(frame), frame.f_lasti)


def _main_thread_works(look):
    """Whether the main thread worked since `look` (looked again at most every
    `_LOOK_SECONDS`): a step runs and its code moved on, or the main thread computed for
    `_WORKING_SHARE` of the time (where the system tells a thread's CPU time)."""
    now = time.monotonic()
    if now - look.at < _LOOK_SECONDS:
        return look.works
    # Read where it is, not imported: this runs inside an import.
    helper = sys.modules.get("frameloom.helper")
    step_runs = helper is not None and not helper._no_step_running.is_set()
    cpu, position = _main_thread_cpu(), _main_thread_position()
    look.works = ((step_runs and position != look.position)
                  or (cpu is not None and look.cpu is not None and cpu - look.cpu > _WORKING_SHARE * (now - look.at)))
    look.at, look.cpu, look.position = now, cpu, position
    return look.works


def _give_way(look):
    """Before each module a warm-up thread imports: wait while the main thread works, unless a
    first use waits for the stage; SystemExit at the interpreter's exit. A main thread that
    waits may wait for a module this thread is importing (or a lock taken inside a library):
    that is no work, and the warm-up goes on."""
    with _warm_ups_changed:
        while not _exiting.is_set():
            if _waiting.get(look.stage) or not _main_thread_works(look):
                return
            _warm_ups_changed.wait(_LOOK_SECONDS)
    raise SystemExit(STOPPED_TEXT)


# ---------------------------------------------------------------- at each import


class _ImportHook:
    """First among `sys.meta_path` once a warm-up or display work has started: it finds no
    module itself. Before each module that a warm-up imports, it lets the warm-up give way
    (`_give_way`); at the interpreter's exit, it stops display work there (SystemExit)."""

    @staticmethod
    def find_spec(name, path=None, target=None):
        ident = threading.get_ident()
        look = _warm_up_threads.get(ident)
        if look is not None:
            _give_way(look)
        elif _exiting.is_set() and ident in _display_threads:
            raise SystemExit(STOPPED_TEXT)
        return None

    _installing = threading.Lock()

    @classmethod
    def install(cls):
        with cls._installing:
            if cls not in sys.meta_path:
                sys.meta_path.insert(0, cls)
