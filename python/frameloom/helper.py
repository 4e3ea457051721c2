"""Services shared by every part of frameloom: code placeholders and quoting, variable
names, the background runner, usage and error reports, small widgets, and the bases of
steps, loaders and views."""
import atexit
import contextlib
import datetime
import functools
import html
import keyword
import logging
import math
import re
import signal
import textwrap
import threading
import time
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd

# Placeholders for the input and output frame in generated step code. They are valid
# identifiers, so a step's code can be run as it stands before the names are put in.
DF_OLD = "frameloom_df_old_placeholder"
DF_NEW = "frameloom_df_new_placeholder"

_usage_logger = logging.getLogger("frameloom.usage")

# plotly's figures share its templates, whose parts plotly creates when they are first read:
# two threads that build figures at once can meet a half-made part and fail ("Invalid
# value"). Figures built off the main thread, and those that may be built meanwhile, are
# built holding this lock.
PLOTLY_LOCK = threading.RLock()

# How many steps have started to run: background work (code completion) for a request made
# before a step's run is stale and gives way to the step.
_steps_run = 0
# Set while no step runs. Background work that would share the interpreter with a step
# (jedi warming up or completing) waits on it, so that a click on Execute never waits for it.
_no_step_running = threading.Event()
_no_step_running.set()


# Trace properties that hold a column's values: where a date axis takes its values from.
_TRACE_DATA_KEYS = ("x", "y", "z", "base")


def figure_widget(figure):
    """The interactive `FigureWidget` of a plotly figure. Its nanosecond timestamps become
    microseconds first: a FigureWidget sends nanosecond arrays to the browser as plain numbers
    (Python's datetime holds no nanoseconds), and a date axis would show numbers."""
    import plotly.graph_objs as go
    from plotly.basedatatypes import BaseFigure

    if isinstance(figure, BaseFigure) and any(
            isinstance(trace[key], np.ndarray) and trace[key].dtype.kind == "M"
            for trace in figure.data for key in _TRACE_DATA_KEYS if key in trace):
        # Given as the figure's description: plotly keeps an array set on a trace when it
        # equals the old one, whatever its unit.
        figure = figure.to_dict()
        for trace in figure["data"]:
            for key in _TRACE_DATA_KEYS:
                value = trace.get(key)
                if isinstance(value, np.ndarray) and value.dtype.kind == "M":
                    trace[key] = value.astype("datetime64[us]")
    return go.FigureWidget(figure)


class FrameloomError(Exception):
    """An error for the user; its message is an HTML text."""


class DisplayFailure(Exception):
    """The history took a change, the cell and the kernel's variables follow it, but a view
    could not show it; `error` is what that view raised."""

    def __init__(self, error):
        super().__init__(f"{type(error).__name__}: {error}")
        self.error = error


# ---------------------------------------------------------------- code text


def replace_code_placeholder(code, old_df_name=None, new_df_name=None):
    """Put the frame names in place of `DF_OLD` and `DF_NEW` in `code`, only where they
    stand as code: a label or value that reads like a placeholder is the user's data."""
    from frameloom._code_tokens import replace_names

    replacements = {}
    if old_df_name is not None:
        replacements[DF_OLD] = old_df_name
    if new_df_name is not None:
        replacements[DF_NEW] = new_df_name
    return replace_names(code, replacements) if replacements else code


def _to_python_scalar(value):
    # numpy 2 writes np.int64(3) as its repr: generated code must hold plain literals.
    item = getattr(value, "item", None)
    if item is not None and type(value).__module__ == "numpy":
        try:
            return item()
        except (TypeError, ValueError):
            return value
    return value


def string_to_code(value):
    """A valid Python literal for `value` (a column label or a user value).

    User text reaches generated code only through this function, so any text, quotes and
    line breaks included, comes out as one harmless literal. Times, durations, periods and
    intervals are written as the pandas calls that make them again."""
    # numpy's times first: their item() is a plain number of nanoseconds.
    if isinstance(value, np.datetime64):
        value = pd.Timestamp(value)
    elif isinstance(value, np.timedelta64):
        value = pd.Timedelta(value)
    value = _to_python_scalar(value)
    if value is None or isinstance(value, (bool, int, str)):
        return repr(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "float('nan')"
        if math.isinf(value):
            return "float('inf')" if value > 0 else "float('-inf')"
        return repr(value)
    if isinstance(value, tuple):
        items = [string_to_code(v) for v in value]
        return "(" + ", ".join(items) + ("," if len(items) == 1 else "") + ")"
    if isinstance(value, list):
        return "[" + ", ".join(string_to_code(v) for v in value) + "]"
    # pandas' Timestamp is a datetime subclass; check it before plain datetimes.
    if type(value).__name__ == "Timestamp":
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.datetime):
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.date):
        return f"pd.Timestamp({string_to_code(value.isoformat())})"
    if isinstance(value, datetime.timedelta):
        return f"pd.Timedelta({string_to_code(str(pd.Timedelta(value)))})"
    if isinstance(value, pd.Period):
        return f"pd.Period({string_to_code(str(value))}, freq={string_to_code(value.freqstr)})"
    if isinstance(value, pd.Interval):
        return (f"pd.Interval({string_to_code(value.left)}, {string_to_code(value.right)}, "
                f"closed={string_to_code(value.closed)})")
    # Anything else goes in as its text, quoted: never as raw source.
    return repr(str(value))


def list_to_string(values, quoted=True):
    """The display text of a list of values: "'a', 'b'" quoted, "a, b" otherwise."""
    if quoted:
        return ", ".join(string_to_code(v) for v in values)
    return ", ".join(str(_to_python_scalar(v)) for v in values)


# ---------------------------------------------------------------- variable names

_IPYTHON_OUTPUT_NAME = re.compile(r"^_+\d*$|^_[io]h$|^_i+\d*$")


def _is_ipython_history_name(name):
    return name in ("Out", "In", "exit", "quit") or bool(_IPYTHON_OUTPUT_NAME.match(name))


def get_dataframe_variable_names(df, symbols):
    """The names of the kernel's variables that hold `df` itself (not a copy), in the
    namespace's order, leaving out IPython's output history (`_`, `_N`, `Out`)."""
    return [
        name
        for name, value in list(symbols.items())
        if value is df and isinstance(name, str) and not _is_ipython_history_name(name)
    ]


def guess_dataframe_name(df, symbols):
    """A variable name for `df`: a name that already holds it, else "df" or "df_N", a name
    that no kernel variable holds, so binding results never clobbers an unrelated one."""
    names = get_dataframe_variable_names(df, symbols)
    if names:
        return names[0]
    candidate, counter = "df", 1
    while candidate in symbols and symbols[candidate] is not df:
        candidate = f"df_{counter}"
        counter += 1
    return candidate


# ---------------------------------------------------------------- background work


# Workers still running when the interpreter exits are waited for, this long at most in all.
# The interpreter would end them at the next moment they ask for its lock, by unwinding them
# without it: through the views' C++ code that releases Python objects, a crash at exit.
WORKER_EXIT_WAIT_SECONDS = 10
_running_workers = set()


def _wait_for_workers():
    deadline = time.monotonic() + WORKER_EXIT_WAIT_SECONDS
    for thread in list(_running_workers):
        thread.join(max(0.0, deadline - time.monotonic()))


atexit.register(_wait_for_workers)


def execute_asynchronously(function, *args):
    """Run `function(*args)` once on a worker thread and return the thread at once. Its
    exceptions go to frameloom's error log (see
    `frameloom.setup.disk_journal.print_log_contents()`), never lost silently. At the
    interpreter's exit, running workers are waited for (see `WORKER_EXIT_WAIT_SECONDS`)."""

    def run():
        try:
            function(*args)
        except BaseException as error:  # noqa: BLE001 - a worker must not die silently
            # The error log's file hangs on "frameloom.disk_journal"; its parent "frameloom"
            # would reach no file.
            log_error("background task", getattr(function, "__qualname__", repr(function)),
                      "Error in background task", error)
        finally:
            _running_workers.discard(threading.current_thread())

    thread = threading.Thread(target=run, daemon=True, name="frameloom-worker")
    _running_workers.add(thread)
    try:
        thread.start()
    except BaseException:
        _running_workers.discard(thread)
        raise
    return thread


# ---------------------------------------------------------------- reports (local only)


def log_action(category, location, action):
    """Record a usage event. It stays on this machine: it is only logged locally."""
    _usage_logger.debug("action %s | %s | %s", category, location, action)


def log_jupyter_action(category, location, action):
    """Record a usage event that happened in a notebook cell (local only)."""
    _usage_logger.debug("jupyter %s | %s | %s", category, location, action)


def log_setup(category, location, action):
    """Record a set-up event such as enable() or disable() (local only)."""
    _usage_logger.debug("setup %s | %s | %s", category, location, action)


def log_error(category, origin, message, error=None):
    """Record an error in frameloom's error log (local only)."""
    logging.getLogger("frameloom.disk_journal").error(
        "%s | %s | %s", category, origin, message, exc_info=error
    )


# ---------------------------------------------------------------- small widgets

_NOTIFICATION_TYPES = ("info", "success", "warning", "error")


def notification(text=None, type="info", message=None):
    """A widget that shows the HTML `text` (or `message`) styled as `type` ("info",
    "success", "warning" or "error"). Callers escape the user and data texts in it."""
    if text is None:
        text = "" if message is None else message
    if type not in _NOTIFICATION_TYPES:
        raise ValueError(f"notification type must be one of {list(_NOTIFICATION_TYPES)}, not {type!r}")
    widget = widgets.HTML(value=str(text))
    widget.add_class("frameloom-notification")
    widget.add_class(f"frameloom-notification-{type}")
    return widget


def collapsible_notification(title, html, type="info"):
    """A notification that shows `title` and, once the user opens it, the HTML `html`."""
    return notification(f"<details><summary>{title}</summary>{html}</details>", type=type)


_SPACE_SIZES = {"xxxs": 1, "xxs": 2, "xs": 4, "sm": 8, "md": 12, "lg": 16, "xl": 24, "xxl": 32, "xxxl": 48}


def VSpace(size="md"):
    """A vertical spacer of the size word `size` ("xxxs" ... "xxxl")."""
    if size not in _SPACE_SIZES:
        raise ValueError(f"VSpace size must be one of {list(_SPACE_SIZES)}, not {size!r}")
    return widgets.Box(layout=widgets.Layout(height=f"{_SPACE_SIZES[size]}px"))


def escape(text):
    """HTML-escape a user or data text before it is shown in an HTML widget."""
    return html.escape(str(text))


# ---------------------------------------------------------------- styled tables


def _escaped_cell(value):
    """A table value as a Styler's format may take it, with its text escaped for HTML."""
    if isinstance(value, str):
        return html.escape(value)
    if value is None or isinstance(value, (bool, int, float, complex, np.generic, datetime.date,
                                           datetime.time, datetime.timedelta)):
        return value
    if pd.api.types.is_scalar(value) and pd.isna(value):
        return value
    return html.escape(str(value))


def _escaping(formatter):
    def format_escaped(value):
        return formatter(_escaped_cell(value))

    return format_escaped


def _escaping_formats(formats):
    """`formats` (a Styler's formats by cell, with a default) with each value escaped before
    it is formatted: data texts stay text, while a format's own HTML stays HTML."""
    escaped = type(formats)(lambda: _escaping(formats.default_factory()))
    escaped.update({key: _escaping(formatter) for key, formatter in formats.items()})
    return escaped


def return_styled_df_as_widget(styled_df):
    """A widget that shows the pandas Styler `styled_df` (a table made with `df.style`).

    Values and labels of the frame are escaped, so a text in the data shows as text; the
    Styler's own formats and styles (data bars, colours, a format such as "<b>{}</b>") stay
    as the caller set them. The caller's Styler is left unchanged."""
    names = ("_display_funcs", "_display_funcs_index", "_display_funcs_columns")
    saved = {name: getattr(styled_df, name) for name in names}
    try:
        for name, formats in saved.items():
            setattr(styled_df, name, _escaping_formats(formats))
        table = styled_df.to_html()
    finally:
        for name, formats in saved.items():
            setattr(styled_df, name, formats)
    widget = widgets.HTML(table)
    # The table's cells are painted white by their styles: the table keeps dark text on a
    # white ground in dark themes too.
    widget.add_class("frameloom-styled-table")
    return widget


# ---------------------------------------------------------------- values pandas cannot hash

_UNHASHABLE = (list, dict, set)


def unhashable_columns(df, columns=None):
    """The labels among `columns` (all of `df` by default) whose values include lists, dicts
    or sets: pandas cannot count, group, encode or compare such values."""
    from pandas.api.types import infer_dtype

    found = []
    for label in df.columns if columns is None else columns:
        values = df[label]
        # A repeated label selects a frame: each of its columns counts.
        parts = [values.iloc[:, i] for i in range(values.shape[1])] if isinstance(values, pd.DataFrame) else [values]
        for part in parts:
            if part.dtype != object or infer_dtype(part, skipna=True) != "mixed":
                continue  # texts, numbers and the like: no container among them
            if any(isinstance(v, _UNHASHABLE) for v in part):
                found.append(label)
                break
    return found


def refuse_unhashable_columns(df, columns, action):
    """Raise FrameloomError naming the first of `columns` of `df` that holds lists, dicts or
    sets, which `action` (e.g. "cannot be encoded") describes."""
    labels = unhashable_columns(df, columns)
    if labels:
        raise FrameloomError(
            f"The column <b>{escape(labels[0])}</b> holds lists, dicts or sets, which {action}.<br>"
            "Please turn its values into text first (Change data type to String/Text), or leave the column out")


# ---------------------------------------------------------------- running code


def _frameloom_package():
    import frameloom

    return frameloom


def _run_namespace(symbols=None):
    """The one dictionary generated code runs in, as its globals: lambdas, comprehensions
    and functions defined by the code see the frame and each other."""
    namespace = dict(symbols or {})
    namespace.update(pd=pd, np=np, flm=_frameloom_package())
    return namespace


def _protected(df):
    """A frame that code may change in place without touching `df`: a shallow copy whose
    columns pandas copies on their first write (see `_copy_on_write`)."""
    return df.copy(deep=False)


@contextlib.contextmanager
def _copy_on_write():
    """pandas' copy-on-write for the duration of a step's run: the input frame is shared,
    not deep-copied, and a write copies only the column it changes.

    A chained in-place call (`df['a'].fillna(0, inplace=True)`) changes nothing under
    copy-on-write but does change the frame where the exported code runs without it: such
    code is refused with pandas' own advice instead of giving two different results."""
    with pd.option_context("mode.copy_on_write", True), warnings.catch_warnings():
        warnings.simplefilter("error", pd.errors.ChainedAssignmentError)
        yield


def exec_code(code=None, symbols=None, result_name=None, manipulate_symbols=False):
    """Run `code` with `symbols` as its variables and return what it bound to `result_name`.

    The code runs in a copy of `symbols` unless `manipulate_symbols` is true, so the
    caller's variables change only when asked for."""
    namespace = symbols if manipulate_symbols else dict(symbols or {})
    exec(code, namespace)  # noqa: S102 - generated code, the purpose of this function
    return namespace[result_name]


def is_valid_variable_name(name):
    """True for a text that can be a Python variable name."""
    return isinstance(name, str) and name.isidentifier() and not keyword.iskeyword(name)


# The names that generated code binds or reads besides the frames: a frame of that name would
# be overwritten by the code, or would hide the module every later line calls.
GENERATED_CODE_NAMES = frozenset({
    "pd", "np", "flm", "tmp_condition", "column_name", "new_column_name", "repeat_number", "cleaned_column_names",
    "taken_column_names", "used_column_names", "unique_column_names"})


def _check_new_frame_name(name, symbols, allowed=()):
    """Raise FrameloomError unless `name` can hold a new frame among `symbols` without
    replacing an unrelated value (a module, a function, a number) of the user's."""
    if not is_valid_variable_name(name):
        raise FrameloomError(
            f"'{escape(name)}' is not a valid name for a dataframe variable.<br>"
            "Please use letters, digits and underscores, and do not start with a digit")
    if name in (DF_OLD, DF_NEW):
        raise FrameloomError(f"'{escape(name)}' is reserved by frameloom.<br>Please choose another name")
    if name in GENERATED_CODE_NAMES:
        raise FrameloomError(f"'{escape(name)}' is a name that the code frameloom writes uses.<br>"
                             "Please choose another name for the dataframe")
    if name in allowed or name not in symbols:
        return
    if not isinstance(symbols[name], (pd.DataFrame, pd.Series)):
        raise FrameloomError(
            f"The name '{escape(name)}' already holds a {escape(type(symbols[name]).__name__)} in your notebook."
            "<br>Please choose another name, so that it is not overwritten")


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


# ---------------------------------------------------------------- views


# The widgets every widget owns as traits: closing a widget leaves them open, and ipywidgets
# keeps each open one for the rest of the session.
_OWNED_TRAIT_WIDGETS = ("layout", "style")


def close_widget_tree(widget):
    """Close `widget` and every widget inside it, with their layouts and styles. ipywidgets
    keeps each open widget alive, and with it whatever its callbacks reach (a step and its
    frame)."""
    stack, seen = [widget], set()
    while stack:
        current = stack.pop()
        if not isinstance(current, widgets.Widget) or id(current) in seen:
            continue
        seen.add(id(current))
        # Its layout and style are widgets of their own, open until closed.
        stack.extend(_widget_references(current))
        current.close()
        _release_file_watch(current)


def close_widget(widget):
    """Close `widget` with its layout and style, but not the widgets it shows: for a
    container whose children live on elsewhere."""
    for name in _OWNED_TRAIT_WIDGETS:
        owned = widget._trait_values.get(name) if widget.has_trait(name) else None
        if isinstance(owned, widgets.Widget):
            owned.close()
    widget.close()
    _release_file_watch(widget)


def _release_file_watch(widget):
    # anywidget ties each widget whose front-end code is a file (plotly's FigureWidget) to
    # that file's change signal, through a function that holds the widget: closed, a figure
    # would stay in memory with its data for the rest of the session. The file stands in the
    # class that named it, behind the subclass of trait descriptors anywidget puts in front.
    signals = {id(changed): changed for cls in type(widget).__mro__ for key in ("_esm", "_css")
               if (changed := getattr(cls.__dict__.get(key), "changed", None)) is not None}
    for changed in signals.values():
        for slot in list(getattr(changed, "_slots", ())):
            function = slot.dereference()
            if any(_holds(cell, widget) for cell in getattr(function, "__closure__", None) or ()):
                changed.disconnect(function)


def _holds(cell, value):
    try:
        return cell.cell_contents is value
    except ValueError:  # an empty cell
        return False


# What a step or loader is given, not what it owns: the shell's side window and tabs, which
# must stay open for the next one.
_BORROWED_WIDGETS = ("outlet", "parent_tabs")


def _close_window_and_widgets(owner):
    """Close the window of a step or loader and every widget it holds, also those it keeps
    out of the window. A borrowed container that shows the window lets go of it: it stays
    open, and would otherwise keep the closed window and the owner alive."""
    window = owner.widget
    for name in _BORROWED_WIDGETS:
        borrowed = getattr(owner, name, None)
        children = getattr(borrowed, "children", None)
        if children is not None and any(child is window for child in children):
            borrowed.children = tuple(child for child in children if child is not window)
    close_widget_tree(window)
    for name, value in list(vars(owner).items()):
        if name not in _BORROWED_WIDGETS and isinstance(value, widgets.Widget):
            close_widget_tree(value)


# ---------------------------------------------------------------- frames a step holds

# What a step must not walk into when it lets go of its frames: what it is given, not what
# it owns (the frame history keeps the frames, the shell its own widgets).
_NOT_OWNED = ("frame_history", "outlet", "parent_tabs", "result", "wrangler", "tab_section")
# A widget's link to the kernel: reaching through it would reach every object of the kernel.
_WIDGET_INTERNALS = ("comm", "keys")


class _HeldFrames:
    """The places where a step's own objects held the frame it works on, or one of that
    frame's columns, emptied while the step is not shown: the frame history gives them back.
    Other frames a step holds (a result it made itself) stay: nothing could give them back."""

    def __init__(self):
        self.places = []  # (container, key, column label or None for the frame itself)

    def add(self, container, key, value, input_df):
        if value is input_df:
            self.places.append((container, key, None))
        elif (isinstance(value, pd.Series) and value.index is input_df.index
              and _is_unique_label(input_df, value.name)):
            self.places.append((container, key, (value.name,)))
        else:
            return
        container[key] = None

    def restore(self, input_df):
        for container, key, column in self.places:
            if column is None:
                container[key] = input_df
            else:
                container[key] = input_df[column[0]] if _is_unique_label(input_df, column[0]) else None


def _is_unique_label(df, label):
    try:
        return label in df.columns and isinstance(df[label], pd.Series)
    except TypeError:  # an unhashable name
        return False


def _owned(owner, skip):
    """What `owner` holds in its attributes and in those of the widgets and lists it owns:
    the places of its pandas frames and series, as (container, key, value), and its widgets.
    Frames: a section's `df`, a value input's `series`, a completion input's copy of the
    kernel's variables. Objects in a dict (the kernel's variables) are not the owner's: only
    the dict's frames count, never what its other values hold."""
    found, held, seen, stack = [], [], {id(obj) for obj in skip}, [owner]
    while stack:
        obj = stack.pop()
        if id(obj) in seen:
            continue
        seen.add(id(obj))
        if isinstance(obj, dict):
            found.extend((obj, key, value) for key, value in obj.items()
                         if isinstance(value, (pd.DataFrame, pd.Series)))
            continue
        if isinstance(obj, (list, tuple)):
            container, items = obj, list(enumerate(obj))
        else:
            container = getattr(obj, "__dict__", None)
            if not isinstance(container, dict):
                continue
            is_widget = isinstance(obj, widgets.Widget)
            items = [(key, value) for key, value in container.items()
                     if key not in _NOT_OWNED and not (is_widget and (key in _WIDGET_INTERNALS or key.startswith("_trait")))]
            if is_widget:
                held.append(obj)
                stack.append(obj.children if hasattr(obj, "children") else ())
        for key, value in items:
            if isinstance(value, (pd.DataFrame, pd.Series)):
                if not isinstance(container, tuple):
                    found.append((container, key, value))
            elif isinstance(value, (list, tuple, dict, widgets.Widget, _Panel)):
                stack.append(value)
    return found, held


def _widget_references(widget):
    """The widgets that `widget` shows or styles through its synced traits (children,
    layout, style ...)."""
    values = widget._trait_values
    for name in _widget_trait_names(type(widget)):
        value = values.get(name)
        if isinstance(value, widgets.Widget):
            yield value
        elif isinstance(value, (list, tuple)):
            yield from (item for item in value if isinstance(item, widgets.Widget))


@functools.lru_cache(maxsize=None)
def _widget_trait_names(widget_class):
    """The names of the traits of `widget_class` that may hold widgets: a step is put away at
    every run, and reading every trait of every widget would cost more than the rest."""
    import traitlets

    # Traits of any value (a choice's options, a comm) are left out: widgets are held in
    # traits typed as widgets, and a list of a million options must not be read at a click.
    def may_hold_widgets(trait):
        if isinstance(trait, traitlets.Container):
            return trait._trait is not None and may_hold_widgets(trait._trait)
        if isinstance(trait, traitlets.Instance):
            return isinstance(trait.klass, type) and issubclass(trait.klass, widgets.Widget)
        if isinstance(trait, traitlets.Union):
            return any(may_hold_widgets(t) for t in trait.trait_types)
        return False

    return tuple(name for name, trait in widget_class.class_traits().items() if may_hold_widgets(trait))


def _opening_order(held, skip):
    """The widgets `held` and those they refer to in their synced traits, each after the
    widgets it refers to: a widget's state names the widgets it shows, so those must be open
    first."""
    order, done = [], {id(obj) for obj in skip}
    for root in held:
        pending = [(root, False)]
        while pending:
            widget, expanded = pending.pop()
            if expanded:
                order.append(widget)
            elif id(widget) not in done:
                done.add(id(widget))
                pending.append((widget, True))
                pending.extend((child, False) for child in _widget_references(widget) if id(child) not in done)
    return order


class _Panel:
    """The title, content, message area and action of a step, loader or view: what
    `set_title`, `set_content` and the run's messages fill."""

    def __init__(self):
        self.title = widgets.HTML(layout=widgets.Layout(flex="1 1 auto"))
        self.title.add_class("frameloom-panel-title")
        self.content = widgets.VBox()
        self.content.add_class("frameloom-panel-content")
        self.messages = widgets.VBox()
        self.footer = widgets.HBox()
        self.footer.add_class("frameloom-panel-footer")
        self.box = widgets.VBox([self.title, self.content, self.messages, self.footer])
        self.box.add_class("frameloom-panel")


def _show_in(outlet, widget):
    """Make `widget` the one thing `outlet` shows. Outlets are boxes, or objects with a
    `show(widget)` method (the interface shell's)."""
    show = getattr(outlet, "show", None)
    if callable(show):
        show(widget)
    else:
        outlet.children = [] if widget is None else [widget]


def _as_outlet(container):
    """`container` as the outlet of a step, loader or view: an outlet's `set_content(widget)`
    makes `widget` all it shows (the interface shell's outlets have it; a plain box given
    instead gets it)."""
    if container is not None and not callable(getattr(container, "set_content", None)):
        container.set_content = functools.partial(_show_in, container)
    return container


def _outlet_content(outlet):
    shown = getattr(outlet, "shown", None)
    return (shown(),) if callable(shown) else tuple(getattr(outlet, "children", ()))


def _render_into(owner, outlet):
    """Render `owner` and show its window in `outlet`, unless `render()` filled the outlet
    itself with `outlet.set_content` (a notice that the owner cannot be used): then that
    stays, and nothing else is shown."""
    owner.outlet = _as_outlet(outlet)
    before = _outlet_content(outlet)
    owner.render()
    after = _outlet_content(outlet)
    if len(after) != len(before) or any(a is not b for a, b in zip(after, before)):
        return False
    _show_in(outlet, owner.widget)
    return True


class Viewable:
    """Base of the views shown in an outlet of the interface: `render()` calls `set_title`
    once and `set_content(...)` with the widgets in display order."""

    def __init__(self, frame_history=None, parent_tabs=None, outlet=None, **kwargs):
        self.frame_history = frame_history
        self.parent_tabs = parent_tabs
        self.outlet = outlet
        self._title_text = ""
        self._panel = _Panel()

    def render(self):
        """Fill the view: subclasses call `set_title` and `set_content`."""

    def set_title(self, title):
        self._title_text = "" if title is None else str(title)
        self._panel.title.value = f"<h3>{escape(self._title_text)}</h3>"

    def set_content(self, *content):
        self._panel.content.children = list(content)

    def show_message(self, widget):
        """Show `widget` (a notification) below the content; None clears the messages."""
        self._panel.messages.children = [] if widget is None else [widget]

    @property
    def widget(self):
        """The view's widget: title, content and messages."""
        return self._panel.box

    def add_to(self, outlet):
        """Render the view and show it in `outlet`."""
        _render_into(self, outlet)

    def render_in(self, outlet):
        """Render the view into `outlet` (the same as `add_to` for a plain view)."""
        self.add_to(outlet)


def show_loader_and_maybe_error_modal(method):
    """Decorate a view's action `method(self, ...)`: the view's window shows that it is busy
    while the action runs, and an error of the action is shown in the window (and logged)
    instead of being lost in a widget callback; the call then returns None."""

    @functools.wraps(method)
    def run_and_show_errors(self, *args, **kwargs):
        box = self.widget
        self.show_message(None)
        box.add_class("frameloom-busy")
        try:
            return method(self, *args, **kwargs)
        except FrameloomError as error:
            self.show_message(notification(str(error), type="error"))
        except Exception as error:  # noqa: BLE001 - shown to the user, never lost
            _log_failure("view", type(self).__name__, error)
            self.show_message(_error_notice(error))
        finally:
            box.remove_class("frameloom-busy")
        return None

    return run_and_show_errors


class TabViewable(Viewable):
    """A view shown as a closable tab of the interface's tab section."""

    def render_in(self, tabs=None):
        """Render the view as a new, selected tab of `tabs`; without a tab section (a call
        outside the interface) the view is displayed in place."""
        if tabs is not None:
            self.parent_tabs = tabs
        self.render()
        if self.parent_tabs is None:
            from IPython.display import display

            display(self.widget)
        else:
            self.parent_tabs.open_tab(self._title_text, self.widget)


# ---------------------------------------------------------------- steps


class Transformation:
    """Base of every transformation step.

    A step builds its widgets from `get_df()`, fills its window in `render()` with
    `set_title` and `set_content`, and writes pandas code against `DF_OLD` (the input frame)
    and `DF_NEW` (the result). `execute()` validates the step, runs its code on a protected
    copy of the input frame, stores the result record in `result` and hands the step to the
    frame history. A step that fails leaves the history as it was and says why in its
    window (or in `outlet` when it was never shown)."""

    def __init__(self, frame_history=None, *args, parent_tabs=None, column=None, new_df_name=None, **kwargs):
        self.frame_history = frame_history
        self.parent_tabs = parent_tabs
        self.column = column
        self.result = None
        self.outlet = None
        self._rendered = False
        self._put_away = None
        self._panel = _Panel()
        from frameloom.widgets import Button, Text

        if new_df_name is None and frame_history is not None:
            new_df_name = frame_history.get_current_df_name()
        self.new_df_name_input = Text(value=new_df_name or "", placeholder="Name of the result", width="md",
                                      execute=self)
        self.rename_df_group = widgets.HBox([widgets.HTML("Store result as"), self.new_df_name_input])
        self.rename_df_group.add_class("frameloom-rename-df-group")
        self.new_column_name_input = Text(value="", placeholder="Column name", width="md", execute=self)
        self.relabel_step_group = widgets.HBox([widgets.HTML("New column name"), self.new_column_name_input])
        self.relabel_step_group.add_class("frameloom-relabel-step-group")
        self.execute_button = Button(description="Execute", style="primary", on_click=self._on_execute_click)
        self._panel.footer.children = [self.execute_button]

    # Hooks a step overrides.
    def render(self):
        """Fill the step's window with `set_title` and `set_content`."""

    def is_valid_transformation(self):
        return True

    def get_code(self):
        raise NotImplementedError

    def get_description(self):
        raise NotImplementedError

    def get_metainfos(self):
        return {}

    # Services of the base.
    def get_df(self):
        """The frame the step works on: the interface's current frame, or, for the newest
        step run again ("Edit last step"), the frame before it."""
        history = self.frame_history
        if history.is_new_transformation(self):
            return history.get_current_df()
        return history.get_penultimate_df()

    def set_title(self, title):
        self._panel.title.value = f"<h3>{escape('' if title is None else title)}</h3>"

    def set_content(self, *content):
        self._panel.content.children = list(content)

    def set_column(self, name):
        """Make `name` the step's column and propose it as the new column's name."""
        self.column = name
        self.new_column_name_input.value = "" if name is None else str(name)

    @property
    def widget(self):
        """The step's window: title, content, messages and the run button."""
        return self._panel.box

    def add_to(self, outlet):
        """Render the step and show it in `outlet`, with the settings of its last run."""
        self.take_back()
        self._panel.messages.children = []
        _render_into(self, outlet)
        self._rendered = True

    def show_message(self, widget):
        """Show `widget` (a notification) where the user looks: below the step's content,
        or in `outlet` for a step that was never shown."""
        if self._rendered or self.outlet is None:
            self._panel.messages.children = [] if widget is None else [widget]
        else:
            _show_in(self.outlet, widget)

    def close(self):
        """Close the step's widgets: the browser forgets them and the step can be freed."""
        _close_window_and_widgets(self)

    def let_go(self):
        """Put the step away once its window has left the side window: its widgets are
        closed (the browser forgets them) and let go of the frame the step works on and of
        its columns. The frame history alone keeps frames, so that a long analysis holds
        only those within its undo levels; `take_back` makes the step whole again."""
        if self._put_away is not None:
            return
        history = self.frame_history
        skip = [obj for obj in (history, getattr(history, "wrangler", None), getattr(history, "tab_section", None),
                                self.outlet, self.parent_tabs, self.result) if obj is not None]
        places, owned_widgets = _owned(self, skip)
        held = _HeldFrames()
        input_df = self.get_df() if history is not None else None
        if input_df is not None:
            for container, key, value in places:
                held.add(container, key, value, input_df)
        closed = [widget for widget in _opening_order(owned_widgets, skip) if widget.comm is not None]
        for widget in closed:
            widget.close()
        self._put_away = (held, closed)

    def take_back(self):
        """Make a step put away by `let_go` whole again: its frame and columns taken from
        the frame history (the frame it works on now), its widgets open again."""
        if self._put_away is None:
            return
        held, closed = self._put_away
        input_df = self.get_df()
        if input_df is None and held.places:
            raise FrameloomError("The frame before this step is no longer kept (see the undo levels).<br>"
                                 "Please add the step anew")
        held.restore(input_df)
        for widget in closed:
            widget.open()
        self._put_away = None

    def get_new_df_name(self, old_df_name):
        """The name of the result frame: what the user typed, else the input frame's."""
        name = self.new_df_name_input.value.strip()
        return name or old_df_name

    def _on_execute_click(self, button=None):
        self.execute()

    def execute(self, *args, **kwargs):
        """Validate and run the step and record it in the frame history. Failures are shown
        to the user and leave the history, the kernel's variables and the step's last
        record as they were."""
        def run():
            global _steps_run
            # Background work of requests made before this run (code completion) is stale
            # now, and waits while the step runs: a click on Execute never waits for it.
            _steps_run += 1
            _no_step_running.clear()
            try:
                self._execute()
            finally:
                _no_step_running.set()

        _run_with_busy_button(self, run)

    def _execute(self):
        self.show_message(None)
        try:
            self.take_back()
            if self.is_valid_transformation() is False:
                return
            record = self._get_result_record()
        except FrameloomError as error:
            self.show_message(notification(str(error), type="error"))
            return
        except KeyboardInterrupt:
            self.show_message(notification(INTERRUPTED_TEXT, type="warning"))
            return
        except Exception as error:  # noqa: BLE001 - every failure is shown, none escapes
            self._show_failure(error)
            return
        history = self.frame_history
        previous, was_newest = self.result, not history.is_new_transformation(self)
        self.result = record
        try:
            history.update_transformation(self)
        except DisplayFailure as failure:
            # The step is in the history, its code in the cell and its frame in the kernel:
            # only a view lags behind, which the next change brings up to date.
            _log_failure("transformation", type(self).__name__, failure.error)
            self.show_message(self._display_failure_notice(failure.error))
            return
        except (Exception, KeyboardInterrupt) as error:
            # The history refused the step: its last good record stays the step's own. Only
            # a new step that the history took before failing keeps the record it now reads.
            if was_newest or history.is_new_transformation(self):
                self.result = previous
            if isinstance(error, KeyboardInterrupt):
                self.show_message(notification(INTERRUPTED_TEXT, type="warning"))
            else:
                self._show_failure(error)
            return
        log_action("transformation", type(self).__name__, "execute")
        self._after_run()
        # The window has given way (or was never shown): the frame history keeps the frames.
        self.let_go()

    def _display_failure_notice(self, error):
        if isinstance(error, KeyboardInterrupt):
            what = "showing its result was interrupted"
        elif isinstance(error, MemoryError):
            what = "there is not enough free memory to show its result" + escape(
                _frame_size_text(self.result["result_df"]))
        else:
            what = f"its result could not be shown ({escape(type(error).__name__)}: {escape(error)})"
        return notification(f"The step was applied and its code exported, but {what}.<br>"
                            "The data view shows the result after the next change", type="warning")

    def _get_result_record(self):
        history = self.frame_history
        is_rerun = not history.is_new_transformation(self)
        # Running the newest step again ("Edit last step") starts from the frame before it.
        df = history.get_penultimate_df() if is_rerun else history.get_current_df()
        if df is None:
            raise FrameloomError("The frame before this step is no longer kept (see the undo levels).<br>"
                                 "Please add the step anew")
        old_name = history.get_penultimate_df_name() if is_rerun else history.get_current_df_name()
        new_name = self.get_new_df_name(old_name)
        _check_new_frame_name(new_name, history.symbols, allowed=(old_name, history.get_current_df_name()))
        code = self.get_code()
        if not isinstance(code, str):
            raise TypeError(f"The step's code must be a text, not {type(code).__name__}")
        with _copy_on_write():
            if hasattr(self, "get_result_df"):
                result_df = self.get_result_df()
            else:
                result_df = self._run_code(code, df, history)
        if not isinstance(result_df, (pd.DataFrame, pd.Series)):
            raise FrameloomError(
                f"The step's result is a {escape(type(result_df).__name__)}, not a dataframe.<br>"
                "Only steps that give a dataframe or a series can be added")
        self.get_metainfos()
        return {
            "result_df": result_df,
            "code": code,
            "description": self.get_description(),
            "old_df_name": old_name,
            "new_df_name": new_name,
            "preview_columns_selection": self._preview_columns_selection(is_rerun),
        }

    def _run_code(self, code, df, history):
        namespace = _run_namespace(history.symbols)
        namespace[DF_OLD] = _protected(df)
        namespace.pop(DF_NEW, None)
        exec(compile(code, "<frameloom step>", "exec"), namespace)  # noqa: S102 - the step's own code
        return namespace[DF_NEW] if DF_NEW in namespace else namespace[DF_OLD]

    def _preview_columns_selection(self, is_rerun):
        reset = getattr(self, "reset_preview_columns_selection", None)
        if reset is not None and reset():
            return None
        if is_rerun:
            return (self.result or {}).get("preview_columns_selection")
        try:
            return self.frame_history.get_preview_columns_selection()
        except KeyError:
            return None

    def _show_failure(self, error):
        _log_failure("transformation", type(self).__name__, error)
        widget = None
        hook = getattr(self, "get_exception_message", None)
        if hook is not None:
            try:
                widget = hook(error)
            except Exception:  # noqa: BLE001 - the generic notice still tells what failed
                widget = None
        if widget is None:
            history = self.frame_history
            widget = _error_notice(error, None if history is None else history.get_current_df())
        self.show_message(widget)

    def _after_run(self):
        insight = None
        hook = getattr(self, "get_transformation_insight", None)
        if hook is not None:
            try:
                insight = hook()
            except Exception as error:  # noqa: BLE001 - the step ran; only its insight failed
                _log_failure("transformation", type(self).__name__, error)
        if isinstance(insight, str):
            insight = notification(insight, type="info")
        # The step is done: its window gives way to what it found (the history keeps the
        # step, and "Edit last step" shows it again).
        if self.outlet is not None and (self._rendered or insight is not None):
            _show_in(self.outlet, insight)
        self._rendered = False


class Loader:
    """Base of the loaders that create a new frame: `get_code()` assigns the frame to
    `DF_NEW`; the user names it in `new_df_name_group` and runs it with `execute_button`.

    The code is dedented, run with `pd`, `np` and `flm` among the kernel's variables, and
    the frame bound to its name there. `on_loaded(df_name=, df=, code=)`, when given (the
    interface shell passes it), then shows the new frame."""

    new_df_name_placeholder = "df"

    def __init__(self, frame_history=None, symbols=None, on_loaded=None, parent_tabs=None, **kwargs):
        from frameloom.widgets import Button, Text

        self.frame_history = frame_history
        self.parent_tabs = parent_tabs
        self.on_loaded = on_loaded
        if symbols is None:
            symbols = frame_history.symbols if frame_history is not None else None
        if symbols is None:
            from frameloom.setup.kernel_symbols import get_kernel_symbols

            symbols = get_kernel_symbols()
        self.symbols = symbols
        self.outlet = None
        self._rendered = False
        self._panel = _Panel()
        self.new_df_name_input = Text(value=type(self).new_df_name_placeholder or "", placeholder="Name of the new frame",
                                      width="md", execute=self)
        self.new_df_name_group = widgets.HBox([widgets.HTML("Dataframe name"), self.new_df_name_input])
        self.spacer = VSpace("md")
        self.execute_button = Button(description="Execute", style="primary", on_click=self._on_execute_click)

    render = Viewable.render
    set_title = Viewable.set_title
    set_content = Viewable.set_content
    widget = Viewable.widget

    def get_code(self):
        raise NotImplementedError

    def add_to(self, outlet):
        """Render the loader and show it in `outlet`."""
        _render_into(self, outlet)
        self._rendered = True

    def show_message(self, widget):
        self._panel.messages.children = [] if widget is None else [widget]

    def close(self):
        """Close the loader's widgets: the browser forgets them and the loader can be freed."""
        _close_window_and_widgets(self)

    def _on_execute_click(self, button=None):
        self.execute()

    def get_exported_code(self, df_name):
        """The loader's code as it is run: dedented, with the new frame's name."""
        code = textwrap.dedent(self.get_code()).strip("\n")
        return replace_code_placeholder(code, new_df_name=df_name)

    def execute(self, *args, **kwargs):
        """Run the loader's code, bind the new frame to its name and hand it on. The button
        is disabled while the load runs, and the notebook's Interrupt stops it."""
        _run_with_busy_button(self, self._execute)

    def _execute(self):
        self.show_message(None)
        try:
            name = self.new_df_name_input.value.strip()
            _check_new_frame_name(name, self.symbols)
            code = self.get_exported_code(name)
            namespace = _run_namespace(self.symbols)
            exec(compile(code, "<frameloom loader>", "exec"), namespace)  # noqa: S102 - the loader's code
            df = namespace.get(name)
            if not isinstance(df, pd.DataFrame):
                raise FrameloomError(f"The loader gave a {escape(type(df).__name__)}, not a dataframe")
        except FrameloomError as error:
            self.show_message(notification(str(error), type="error"))
            return
        except KeyboardInterrupt:
            self.show_message(notification(INTERRUPTED_TEXT, type="warning"))
            return
        except Exception as error:  # noqa: BLE001 - shown, never lost in a widget callback
            _log_failure("loader", type(self).__name__, error)
            self.show_message(_error_notice(error))
            return
        self.symbols[name] = df
        log_action("loader", type(self).__name__, "execute")
        if self.on_loaded is not None:
            self.on_loaded(df_name=name, df=df, code=code)
        else:
            self.show_message(notification(f"The dataframe <b>{escape(name)}</b> was created", type="success"))
