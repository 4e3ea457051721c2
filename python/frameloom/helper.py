"""Services shared by every part of frameloom: code placeholders and quoting, variable
names, the background runner, usage and error reports, small widgets and the step base."""
import datetime
import html
import keyword
import logging
import math
import re
import threading

import ipywidgets as widgets

# Placeholders for the input and output frame in generated step code. They are valid
# identifiers, so a step's code can be run as it stands before the names are put in.
DF_OLD = "frameloom_df_old_placeholder"
DF_NEW = "frameloom_df_new_placeholder"

_logger = logging.getLogger("frameloom")
_usage_logger = logging.getLogger("frameloom.usage")


class FrameloomError(Exception):
    """An error for the user; its message is an HTML text."""


# ---------------------------------------------------------------- code text


def replace_code_placeholder(code, old_df_name=None, new_df_name=None):
    """Put the frame names in place of `DF_OLD` and `DF_NEW` in `code`."""
    if old_df_name is not None:
        code = code.replace(DF_OLD, old_df_name)
    if new_df_name is not None:
        code = code.replace(DF_NEW, new_df_name)
    return code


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
    line breaks included, comes out as one harmless literal."""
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


def is_valid_variable_name(name):
    """True for a text that can be a Python variable name."""
    return isinstance(name, str) and name.isidentifier() and not keyword.iskeyword(name)


# ---------------------------------------------------------------- background work


def execute_asynchronously(function):
    """Run `function()` once on a worker thread and return at once. Its exceptions are
    logged to the "frameloom" logger, never lost silently."""

    def run():
        try:
            function()
        except BaseException:  # noqa: BLE001 - a worker must not die silently
            _logger.exception("Error in background task %r", getattr(function, "__name__", function))

    thread = threading.Thread(target=run, daemon=True, name="frameloom-worker")
    thread.start()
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


def notification(text, type="info"):
    """A widget that shows the HTML `text` styled as `type` ("info", "success", "warning"
    or "error")."""
    if type not in _NOTIFICATION_TYPES:
        raise ValueError(f"notification type must be one of {list(_NOTIFICATION_TYPES)}, not {type!r}")
    widget = widgets.HTML(value=text)
    widget.add_class("frameloom-notification")
    widget.add_class(f"frameloom-notification-{type}")
    return widget


_SPACE_SIZES = {"xxs": 2, "xs": 4, "sm": 8, "md": 12, "lg": 16, "xl": 24, "xxl": 32}


def VSpace(size="md"):
    """A vertical spacer of the size word `size` ("xxs" ... "xxl")."""
    if size not in _SPACE_SIZES:
        raise ValueError(f"VSpace size must be one of {list(_SPACE_SIZES)}, not {size!r}")
    return widgets.Box(layout=widgets.Layout(height=f"{_SPACE_SIZES[size]}px"))


def escape(text):
    """HTML-escape a user or data text before it is shown in an HTML widget."""
    return html.escape(str(text))


# ---------------------------------------------------------------- step base


class Transformation:
    """Base of every transformation step.

    A step writes pandas code against `DF_OLD`/`DF_NEW`; `execute()` runs it on a copy of
    the current frame, stores the result record in `result` and hands the step to the frame
    history with `update_transformation(step)`. A step that fails leaves the history as it
    was."""

    def __init__(self, frame_history=None, **kwargs):
        self.frame_history = frame_history
        self.result = None
        self.outlet = None
        self._new_df_name = kwargs.pop("new_df_name", None)

    # Hooks that steps override.
    def render(self):
        pass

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
        return self.frame_history.get_current_df()

    def get_new_df_name(self, old_df_name):
        return self._new_df_name or old_df_name

    def _run_code(self, code, df):
        namespace = {"pd": __import__("pandas"), "np": __import__("numpy"), DF_OLD: df.copy()}
        exec(code, namespace)  # noqa: S102 - the step's own generated code
        return namespace[DF_NEW] if DF_NEW in namespace else namespace[DF_OLD]

    def get_result_record(self):
        history = self.frame_history
        is_rerun = not history.is_new_transformation(self)
        # Running the last step again starts from the frame before it.
        df = history.get_penultimate_df() if is_rerun else history.get_current_df()
        old_name = history.get_penultimate_df_name() if is_rerun else history.get_current_df_name()
        code = self.get_code()
        result_df = self.get_result_df() if hasattr(self, "get_result_df") else self._run_code(code, df)
        return {
            "result_df": result_df,
            "code": code,
            "description": self.get_description(),
            "old_df_name": old_name,
            "new_df_name": self.get_new_df_name(old_name),
        }

    def execute(self):
        """Run the step and record it in the frame history."""
        self.is_valid_transformation()
        self.result = self.get_result_record()
        self.frame_history.update_transformation(self)

    def add_to(self, outlet):
        """Show the step in `outlet`."""
        self.outlet = outlet
        self.render()
