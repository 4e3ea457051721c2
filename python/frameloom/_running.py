"""Running a step's code: its namespace, copy-on-write protection, interrupts, the kernel's
main thread, and the notices of a failed run."""
import builtins
import contextlib
import keyword
import signal
import threading
import warnings

import numpy as np
import pandas as pd

from frameloom._notices import FrameloomError, escape, log_error, notification
from frameloom._quoting import DF_NEW, DF_OLD, free_variable_name

# ---------------------------------------------------------------- running code


def _frameloom_package():
    import frameloom

    return frameloom


def _run_namespace(symbols=None):
    """The one dictionary generated code runs in, as its globals: lambdas, comprehensions
    and functions defined by the code see the frame and each other."""
    namespace = dict(symbols or {})
    # A frame the user named after a builtin (`str = pd.read_csv(...)`) must not hide the
    # builtin from the code frameloom writes, which calls `str`, `len`, `list` ...: the
    # interface knows such a frame by another name (see `is_reserved_name`).
    for name in [name for name, value in namespace.items()
                 if isinstance(value, (pd.DataFrame, pd.Series)) and isinstance(name, str) and hasattr(builtins, name)]:
        del namespace[name]
    namespace.update(pd=pd, np=np, flm=_frameloom_package())
    return _step_globals(namespace)


def _protected(df):
    """A frame that code may change in place without touching `df`: a shallow copy whose
    columns pandas copies on their first write (see `_copy_on_write`)."""
    return df.copy(deep=False)


# From pandas 3 on, copy-on-write is how pandas always works, and its option is going away.
_COPY_ON_WRITE_ALWAYS = int(pd.__version__.split(".")[0]) >= 3


# Clears what warnings remembers having shown (warnings.simplefilter does the same).
_filters_mutated = getattr(warnings, "_filters_mutated", lambda: None)


class _WhileRunning:
    """The message pattern of the filters a step's run sets: every message of the thread that
    runs the step while the run lasts; none of another thread, none after the run. Before Python
    3.14 the filters are one for all threads: a filter that matched every thread's warnings made
    a figure's deprecation, built on another thread meanwhile, fail the step. And what
    `warnings.catch_warnings` puts back when it ends is the list it found: one that a pandas or
    plotly call on another thread began during the run puts the run's filters back after the
    run, where they then do nothing (an "error" of the user's own chained assignment, say). The
    run sets no catch_warnings of its own, so it puts back nothing that another thread set."""

    def __init__(self):
        self.running = True
        self.thread = threading.get_ident()

    def match(self, text):
        return self.running and threading.get_ident() == self.thread


@contextlib.contextmanager
def _run_filters(*filters):
    """The warning filters `(action, category)` first for the duration of a step's run, for the
    thread that runs it."""
    while_running = _WhileRunning()
    added = [(action, while_running, category, None, 0) for action, category in filters]
    # Those of ended runs that another thread put back go; they did nothing.
    warnings.filters[:] = [*added, *(item for item in warnings.filters
                                     if not (isinstance(item[1], _WhileRunning) and not item[1].running))]
    # What was shown once is shown again or raised while they last.
    _filters_mutated()
    try:
        yield
    finally:
        while_running.running = False
        for item in added:
            with contextlib.suppress(ValueError):  # gone with a list another thread put back
                warnings.filters.remove(item)
        _filters_mutated()


@contextlib.contextmanager
def _copy_on_write():
    """pandas' copy-on-write for the duration of a step's run: the input frame is shared,
    not deep-copied, and a write copies only the column it changes.

    A chained in-place call (`df['a'].fillna(0, inplace=True)`) changes nothing under
    copy-on-write but does change the frame where the exported code runs without it: such
    code is refused with pandas' own advice instead of giving two different results."""
    with contextlib.ExitStack() as stack:
        if not _COPY_ON_WRITE_ALWAYS:
            stack.enter_context(pd.option_context("mode.copy_on_write", True))
        stack.enter_context(_run_filters(("error", pd.errors.ChainedAssignmentError)))
        yield


# The file names a step's code runs under (the step base's and the code the user typed):
# a warning pandas gives there is about the step's own text.
STEP_CODE_FILES = frozenset({"<frameloom step>", "<frameloom code>"})
_DEPRECATIONS = (DeprecationWarning, PendingDeprecationWarning, FutureWarning)


def _step_globals(namespace):
    """`namespace`, the globals a step's code runs in, with a record of the warnings shown of
    its own: the notebook's (`__warningregistry__`, in the copy of the notebook's variables)
    would keep a step's warning from its next run and a cell's line of the same text from
    the notebook."""
    namespace.pop("__warningregistry__", None)
    return namespace


class _WarningCollector:
    """`warnings.showwarning` while a step's code runs: takes the deprecation warnings that the
    step's own code gives on the thread that runs it, and passes every other warning on as it
    came, on the thread that gave it, as shown before. Before Python 3.14 what
    `warnings.catch_warnings` puts back is one for all threads: one that a pandas or plotly call
    on another thread began during the run may put this collector back after the run; then it
    passes everything on."""

    def __init__(self, found):
        self.found = found
        self.running = True
        self.thread = threading.get_ident()
        shown_before = warnings.showwarning
        # A collector of an ended run that another thread put back passes everything on: the
        # warnings go past it to what it passes to.
        while isinstance(shown_before, _WarningCollector) and not shown_before.running:
            shown_before = shown_before.shown_before
        self.shown_before = shown_before

    def __call__(self, message, category, filename, lineno, file=None, line=None):
        if (self.running and threading.get_ident() == self.thread and issubclass(category, _DEPRECATIONS)
                and filename in STEP_CODE_FILES):
            self.found.append(warnings.WarningMessage(message, category, filename, lineno, file, line))
        else:
            self.shown_before(message, category, filename, lineno, file, line)


@contextlib.contextmanager
def _code_deprecations(found):
    """Collect into `found` the deprecation warnings that a step's code itself gives (pandas
    3.1's `inplace=True` in `drop`, say): the code still works, and the exported code gives
    the same warning in the notebook, so the step says so once it is applied rather than
    let the warning escape from a click. The notebook's filters decide, as for its cell: a
    warning they make an error fails the step, one they ignore is not said. Every other
    warning is shown as it came: one that frameloom's own code gives is frameloom's fault and
    stays visible."""
    collector = _WarningCollector(found)
    warnings.showwarning = collector
    try:
        yield
    finally:
        collector.running = False
        if warnings.showwarning is collector:
            warnings.showwarning = collector.shown_before


def _deprecation_notice(found):
    """The notice of the deprecations a step's code gave (see `_code_deprecations`); None
    for none. Each text once: a loop gives the same warning many times."""
    texts = list(dict.fromkeys(f"<b>{escape(type(w.message).__name__)}:</b> {escape(w.message)}" for w in found))
    if not texts:
        return None
    return notification("The step was applied, but its code uses what is deprecated; the exported code gives "
                        "the same warning in your notebook:<br>" + "<br>".join(texts), type="warning")


def exec_code(code=None, symbols=None, result_name=None, manipulate_symbols=False):
    """Run `code` with `symbols` as its variables and return what it bound to `result_name`.

    The code runs in a copy of `symbols` unless `manipulate_symbols` is true, so the
    caller's variables change only when asked for."""
    namespace = symbols if manipulate_symbols else dict(symbols or {})
    exec(code, namespace)  # noqa: S102 - generated code, the purpose of this function
    return namespace[result_name]


def _load_frame(name, symbols, code, expression, source):
    """Run a loader's read `code` among `symbols`, check that it gave a frame and bind the
    frame to `name` there. `code` is an expression that gives the frame, or (`expression`
    false) statements that bind it to `name`; `source` names what read it in the message."""
    _check_new_frame_name(name, symbols)
    namespace = _run_namespace(symbols)
    if expression:
        df = eval(compile(code, "<frameloom loader>", "eval"), namespace)  # noqa: S307 - the read code
    else:
        exec(compile(code, "<frameloom loader>", "exec"), namespace)  # noqa: S102 - the loader's code
        df = namespace.get(name)
    if not isinstance(df, pd.DataFrame):
        raise FrameloomError(f"The {source} gave a {escape(type(df).__name__)}, not a dataframe")
    symbols[name] = df
    return df


def is_valid_variable_name(name):
    """True for a text that can be a Python variable name."""
    return isinstance(name, str) and name.isidentifier() and not keyword.iskeyword(name)


# The names that generated code binds or reads besides the frames: a frame of that name would
# be overwritten by the code, or would hide the module every later line calls. The chart code
# imports plotly as `px`, `go` and `pio`.
GENERATED_CODE_NAMES = frozenset({
    "pd", "np", "flm", "tmp_condition", "column_name", "new_column_name", "repeat_number", "cleaned_column_names",
    "taken_column_names", "used_column_names", "unique_column_names", "px", "go", "pio"})


def is_reserved_name(name):
    """True for a name no frame may take: a keyword, a builtin (generated code calls `str`,
    `len`, `list` ...), a name the generated code binds or reads, or a frame placeholder."""
    return isinstance(name, str) and (keyword.iskeyword(name) or hasattr(builtins, name)
                                       or name in GENERATED_CODE_NAMES or name in (DF_OLD, DF_NEW))


def _check_new_frame_name(name, symbols, allowed=()):
    """Raise FrameloomError unless `name` can hold a new frame among `symbols` without
    replacing an unrelated value (a module, a function, a number) of the user's."""
    if not (isinstance(name, str) and name.isidentifier()):
        raise FrameloomError(
            f"'{escape(name)}' is not a valid name for a dataframe variable.<br>"
            "Please use letters, digits and underscores, and do not start with a digit")
    if name in (DF_OLD, DF_NEW):
        raise FrameloomError(f"'{escape(name)}' is reserved by frameloom.<br>Please choose another name")
    if is_reserved_name(name):
        raise FrameloomError(f"'{escape(name)}' is a name that the code frameloom writes uses.<br>"
                             "Please choose another name for the dataframe")
    if name in allowed or name not in symbols:
        return
    if not isinstance(symbols[name], (pd.DataFrame, pd.Series)):
        raise FrameloomError(
            f"The name '{escape(name)}' already holds a {escape(type(symbols[name]).__name__)} in your notebook."
            "<br>Please choose another name, so that it is not overwritten")


def _default_name_still_free(name, proposed, symbols, outcome):
    """`name` and None; or, where `name` is the default `proposed` and has been bound among
    `symbols` since it was proposed, a name that holds nothing and the notice that says so
    (HTML: `outcome`, such as "The new dataframe is named", leads to the name). A default
    name never replaces a variable of the user's; a typed one may."""
    if not proposed or name != proposed or name not in symbols:
        return name, None
    fresh = free_variable_name(symbols, name)
    return fresh, (f"Your variable <b>{escape(name)}</b> was left as it is: it was bound after this window "
                   f"proposed the name. {outcome} <b>{escape(fresh)}</b>.")


INTERRUPTED_TEXT = "The run was interrupted: nothing was changed."


def _frame_size_text(df):
    try:
        size = int(df.memory_usage(index=True, deep=False).sum())
    except Exception:  # noqa: BLE001 - the notice still says what happened
        return ""
    return f" (the frame takes {size / 2**20:,.1f} MiB)"


def _error_notice(error, df=None):
    """The error notice of a failed run: the exception's type and its text. Running out of
    memory says so, with the frame's size: MemoryError has no text of its own."""
    if isinstance(error, MemoryError):
        size = "" if df is None else _frame_size_text(df)
        return notification(f"<b>MemoryError:</b> this needs more memory than is free{escape(size)}.<br>"
                            "Please free memory (delete frames you no longer need) or work on a sample", type="error")
    return notification(f"<b>{escape(type(error).__name__)}:</b> {escape(error)}", type="error")


def _kernel_loop():
    """The event loop of the kernel's main thread; None outside a kernel."""
    try:
        from IPython import get_ipython
    except ImportError:
        return None
    kernel = getattr(get_ipython(), "kernel", None)
    return getattr(kernel, "io_loop", None)


def _run_on_main_thread(function):
    """Run `function()` on the kernel's main thread: at once where we are on it or outside a
    kernel, else on its loop. Widget messages may arrive on a thread of their own (comms over
    subshells), where the notebook's Interrupt never reaches a run. That thread waits for the
    run: the kernel reports busy meanwhile, as the interface's working indicator expects."""
    loop = None if threading.current_thread() is threading.main_thread() else _kernel_loop()
    if loop is None:
        function()
        return
    done = threading.Event()

    def run():
        try:
            function()
        finally:
            done.set()

    loop.add_callback(run)
    done.wait()


@contextlib.contextmanager
def _interruptible():
    """Let the notebook's Interrupt stop what runs inside: the kernel ignores SIGINT between
    its own requests, and a step started by a click runs between them."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def _run_with_busy_button(owner, run):
    """Run `run()` interruptibly on the main thread while `owner.execute_button` says it is
    running; a second press while it runs starts nothing."""
    if getattr(owner, "_running", False):
        return
    owner._running = True
    button = owner.execute_button
    description, button.description, button.disabled = button.description, "Running ...", True

    def body():
        try:
            with _interruptible():
                run()
        finally:
            owner._running = False
            button.description, button.disabled = description, False

    _run_on_main_thread(body)


def _log_failure(category, origin, error):
    from frameloom.config import get_option

    if get_option("global.log_errors"):
        log_error(category, origin, f"{type(error).__name__}: {error}", error)
