"""Services shared by every part of frameloom, and the module that steps, loaders and views
import them from: the bases of steps and loaders, the plotly lock, styled tables and values
pandas cannot hash are here; quoting, background work, the browser of static image exports,
running a step's code, outlets and views and the notices live in private modules by concern
and are offered here as well."""
import collections
import contextvars
import datetime
import html
import re
import secrets
import string
import sys
import textwrap
import threading
import time
import warnings
import weakref

import ipywidgets as widgets
import numpy as np
import pandas as pd

from frameloom._notices import (  # noqa: F401 - the names steps import from here
    DisplayFailure,
    FrameloomError,
    VSpace,
    _NOTIFICATION_TYPES,
    _SPACE_SIZES,
    _usage_logger,
    collapsible_notification,
    escape,
    log_action,
    log_error,
    log_jupyter_action,
    log_setup,
    notification,
)
from frameloom._quoting import (  # noqa: F401 - the names steps import from here
    DF_NEW,
    DF_OLD,
    _IPYTHON_OUTPUT_NAME,
    _is_ipython_history_name,
    _to_python_scalar,
    binds_new_frame,
    code_on_a_copy,
    free_variable_name,
    get_dataframe_variable_names,
    guess_dataframe_name,
    list_to_string,
    replace_code_placeholder,
    string_to_code,
)
from frameloom._background import (  # noqa: F401 - the names steps import from here
    WORKER_EXIT_WAIT_SECONDS,
    _running_workers,
    _wait_for_workers,
    display_work,
    execute_asynchronously,
)
from frameloom._json_floats import json_floats
from frameloom._image_engine import start_image_server  # noqa: F401 - the chart renderer calls it
from frameloom._running import (  # noqa: F401 - the names steps import from here
    GENERATED_CODE_NAMES,
    INTERRUPTED_TEXT,
    _check_new_frame_name,
    _code_deprecations,
    _copy_on_write,
    _default_name_still_free,
    _deprecation_notice,
    _error_notice,
    _frame_size_text,
    _frameloom_package,
    _interruptible,
    _kernel_loop,
    _load_frame,
    _log_failure,
    _protected,
    _run_namespace,
    _run_on_main_thread,
    _run_with_busy_button,
    _step_globals,
    exec_code,
    is_reserved_name,
    is_valid_variable_name,
)
from frameloom._views import (  # noqa: F401 - the names steps import from here
    TabViewable,
    Viewable,
    _BORROWED_WIDGETS,
    _HeldFrames,
    _NOT_OWNED,
    _Panel,
    _PanelBase,
    _WIDGET_INTERNALS,
    _as_outlet,
    _close_replaced,
    _close_window_and_widgets,
    _holds,
    _is_unique_label,
    _opening_order,
    _outlet_content,
    _owned,
    _put_away,
    _release_file_watch,
    _render_into,
    _show_in,
    _widget_references,
    _widget_trait_names,
    close_widget,
    close_widget_tree,
    show_loader_and_maybe_error_modal,
)
# plotly's figures share its templates, whose parts plotly creates when they are first read:
# two threads that build figures at once can meet a half-made part and fail ("Invalid
# value"). Figures built off the main thread, and those that may be built meanwhile, are
# built holding this lock.
PLOTLY_LOCK = threading.RLock()

# Every figure makes its template's parts anew, the deprecated *mapbox traces among them, and
# plotly hides their deprecation with warnings.catch_warnings. Before Python 3.14 that hiding is
# one for all threads: another thread's catch_warnings that ends meanwhile puts the filters back
# as it found them, and a figure built off the main thread then showed "*scattermapbox* is
# deprecated!" in the user's cell. A filter of those warnings that plotly's own code gives
# stays instead; the user's own mapbox traces still warn.
def quiet_plotly_template_deprecations():
    warnings.filterwarnings("ignore", r"\*\w+mapbox\* is deprecated!", DeprecationWarning, r"_plotly_utils\.basevalidators\Z")


quiet_plotly_template_deprecations()


def plotly_graph_objects():
    """`plotly.graph_objs`, for frameloom's figures. plotly's first figure imports plotly.tools,
    which sets `warnings.formatwarning` to plotly's one-line form for the whole kernel: every
    warning of the notebook then lost its source line. Imported here first, it leaves the
    notebook's form as it found it; one that the user's own plotly import set stays."""
    if "plotly.offline.offline" not in sys.modules:
        shown_as = warnings.formatwarning
        import plotly.offline.offline  # noqa: F401 - what plotly's first figure imports

        if warnings.formatwarning is not shown_as and getattr(warnings.formatwarning, "__module__", "") == "plotly.tools":
            warnings.formatwarning = shown_as
    import plotly.graph_objs as go

    return go

# How many steps have started to run: background work (code completion) for a request made
# before a step's run is stale and gives way to the step.
_steps_run = 0
# Set while no step runs. Background work that would share the interpreter with a step
# (jedi warming up or completing, the warm-ups of frameloom._background) waits on it, so that a
# click on Execute never waits for it.
_no_step_running = threading.Event()
_no_step_running.set()


# Trace properties that hold a column's values: where a date axis takes its values from.
_TRACE_DATA_KEYS = ("x", "y", "z", "base")


def _microsecond_dates(trace):
    """`trace` (a trace's description) with its date arrays in microseconds: a FigureWidget
    sends nanosecond arrays to the browser as plain numbers (Python's datetime holds no
    nanoseconds), and a date axis would show numbers."""
    for key in _TRACE_DATA_KEYS:
        value = trace.get(key)
        if isinstance(value, np.ndarray) and value.dtype.kind == "M":
            trace[key] = value.astype("datetime64[us]")
    return trace


def _dates_as_texts(value):
    """`value` (a figure's traces as a FigureWidget sends them) with every date array as ISO
    texts, missing dates as None: plotly.js reads them as the dates they are, and JSON writes a
    list of texts at once, where it writes a list of datetimes one date at a time (a tenth of a
    second for a figure of 10,000 dates)."""
    if isinstance(value, dict):
        return {key: _dates_as_texts(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_dates_as_texts(item) for item in value]
    if isinstance(value, np.ndarray) and value.dtype.kind == "M":
        texts = np.datetime_as_string(value, unit="us").astype(object)
        texts[np.isnat(value)] = None
        return texts
    return value


def _figure_data_to_json(value, widget):
    from plotly.serializers import _py_to_js

    return _py_to_js(_dates_as_texts(value), widget)


# ---------------------------------------------------------------- plotly's widget code

# plotly 6 draws FigureWidget through anywidget, and each new widget sends plotly's widget code
# (its `_esm`, about 5 MB) with its state, which the page compiles anew for each. A page that
# holds the interface tells the kernel that it serves that code (frameloom's server extension
# serves the code of the plotly installed beside the Jupyter server): a new figure widget then
# carries, in its place, a few lines that import the code from the server of the page that
# draws the figure, once for all figures. They name no server: a notebook saved with its widget
# state draws its figures on any server that serves the same code, the next day's on another
# port or a colleague's; where none does, the figure says so.

# The sha256 of the codes the pages told that they serve. Replaced, never changed, so that figure
# widgets made on other threads meanwhile read a whole one.
_SERVED_PLOTLY_WIDGETS = frozenset()
# The sha256 of the code this kernel's plotly sends ("" for a plotly that sends none): the pages'
# code is named only where it is the same.
_PLOTLY_WIDGET_SHA256 = None

# A figure widget's `_esm` where the pages serve plotly's widget code: a module that finds the
# code as the page's configuration names it (frameloom_server.PAGE_CONFIG_*), resolved against
# the page's own address, and hands on its default export; where the page's server serves other
# code or none, a view that says so in words, and no error.
_PLOTLY_WIDGET_LOADER = string.Template("""\
// frameloom: plotly's widget code, from the server of the page that draws this figure.
const missing = () => ({
  render({ el }) {
    const note = document.createElement("div");
    note.className = "frameloom-figure-missing";
    note.textContent = $missing;
    el.replaceChildren(note);
  },
});
const loading = (async () => {
  try {
    const data = document.getElementById("jupyter-config-data");
    const config = data === null ? {} : JSON.parse(data.textContent);
    const path = config[$sha256_option] === $sha256 ? config[$url_option] : undefined;
    if (typeof path === "string" && path !== "") {
      return (await import(new URL(path, document.baseURI).href)).default ?? missing;
    }
  } catch (error) {
    // drawn as missing
  }
  return missing;
})();
// anywidget gives this module and a widget's initialize 2 s together, and drops the model after
// them. A page that imports plotly's 5 MB for the first time on a busy machine can take longer:
// then each widget's initialize and render wait for the code instead.
const quick = await Promise.race([loading, new Promise((done) => setTimeout(() => done(null), 1000))]);
export default quick ?? (() => {
  const widget = loading.then((served) => (typeof served === "function" ? served() : served));
  let initialized = widget;
  return {
    initialize(context) {
      let ended = false;
      let cleanup = null;
      initialized = widget.then(async (made) => {
        if (!ended && made.initialize) cleanup = await made.initialize(context);
      });
      return () => {
        ended = true;
        if (typeof cleanup === "function") cleanup();
      };
    },
    async render(context) {
      const made = await widget;
      await initialized;
      return made.render(context);
    },
  };
});
""")
_PLOTLY_WIDGET_MISSING = ("This figure cannot be drawn here: the Jupyter server of this page does not serve the "
                         "widget code of the plotly that made it (frameloom's server extension serves it). Run "
                         "its cell again to draw it.")

# How long the kernel takes the messages that the page sent a figure widget before it heard that
# the kernel closed it. The page answers a figure's update when it has drawn it: moments later,
# seconds on a busy machine.
_LATE_FIGURE_MESSAGES_SECONDS = 60
# The closed figures' comm ids still taking late messages, oldest first, with when they closed;
# figures close on the kernel's thread and on the chart renderer's.
_closed_figure_comms = collections.deque()
_closed_figure_lock = threading.Lock()


class _ClosedFigureComm:
    """Stands in for the comm of a figure widget the kernel closed, and takes the messages the
    page sent the figure before it heard of the close: each would be "No such comm" in the
    kernel's log and the Log console. They are answers to the figure's last update (its traces
    as the page drew them) and resizes, which a closed figure has no use for."""

    _closed = True
    # Listed among the kernel's comms, but under no target: a page that loads anew restores
    # the widgets of the "jupyter.widget" comms only.
    target_name = ""

    def __init__(self, comm_id):
        self.comm_id = comm_id

    def handle_msg(self, msg):
        pass

    def handle_close(self, msg):
        pass


def _take_late_figure_messages(comm_id):
    import comm

    manager = comm.get_comm_manager()
    comms = getattr(manager, "comms", None)
    if not isinstance(comms, dict) or comm_id in comms:
        return
    with _closed_figure_lock:
        now = time.monotonic()
        # Those closed long enough ago go; a message for them now would be a fault worth seeing.
        while _closed_figure_comms and now - _closed_figure_comms[0][0] > _LATE_FIGURE_MESSAGES_SECONDS:
            _, old = _closed_figure_comms.popleft()
            if isinstance(comms.get(old), _ClosedFigureComm):
                comms.pop(old, None)
        comms[comm_id] = _ClosedFigureComm(comm_id)
        _closed_figure_comms.append((now, comm_id))


def page_serves_plotly_widget(sha256):
    """Note that a page serves plotly's widget code whose sha256 (64 lowercase hex digits) is
    `sha256`, as each page that shows the interface tells its shell. Anything else is ignored."""
    global _SERVED_PLOTLY_WIDGETS
    if isinstance(sha256, str) and len(sha256) == 64 and all(c in "0123456789abcdef" for c in sha256):
        _SERVED_PLOTLY_WIDGETS = _SERVED_PLOTLY_WIDGETS | {sha256}


def _plotly_widget_sha256():
    global _PLOTLY_WIDGET_SHA256
    if _PLOTLY_WIDGET_SHA256 is None:
        import hashlib

        from plotly.basewidget import BaseFigureWidget

        # The text anywidget sends (it reads plotly's file as text), as the served file's bytes.
        code = getattr(BaseFigureWidget, "_esm", None)
        _PLOTLY_WIDGET_SHA256 = "" if code is None else hashlib.sha256(str(code).encode("utf-8")).hexdigest()
    return _PLOTLY_WIDGET_SHA256


def _plotly_widget_loader():
    """The module a new figure widget carries in place of plotly's widget code, or None, and the
    widget carries the code as plotly makes it: where no page told that it serves it (a notebook
    without the interface, a page that is not JupyterLab or Notebook 7), and where the pages
    serve another plotly's code."""
    sha256 = _plotly_widget_sha256()
    if not sha256 or sha256 not in _SERVED_PLOTLY_WIDGETS:
        return None
    import json

    from frameloom_server import PAGE_CONFIG_SHA256, PAGE_CONFIG_URL

    return _PLOTLY_WIDGET_LOADER.substitute(sha256=json.dumps(sha256), sha256_option=json.dumps(PAGE_CONFIG_SHA256),
                                            url_option=json.dumps(PAGE_CONFIG_URL),
                                            missing=json.dumps(_PLOTLY_WIDGET_MISSING))


# plotly's FigureWidget as frameloom makes it, by the module its widgets carry in place of
# plotly's widget code (None: they carry the code).
_FIGURE_WIDGET_CLASSES = {}


def _figure_widget_class(loader=None):
    """plotly's FigureWidget, made for a figure that one view shows at a time; with `loader`
    (see `_plotly_widget_loader`), one whose widgets carry that module in place of plotly's
    widget code.

    Each view plotly's widget code draws stays subscribed to the figure's edit messages after
    the page has dropped it, and fails on each ("Cannot read properties of undefined"): a
    figure shown anew, as a chart does after its loading text, is one such view more. So the
    kernel sends no edit messages to the browser for changes that came from the browser (a
    zoom, a legend click, a resize): the view that made them shows them already, and others
    there are none."""
    cls = _FIGURE_WIDGET_CLASSES.get(loader)
    if cls is not None:
        return cls
    if loader is not None:
        base = _figure_widget_class()
        # anywidget reads `_esm` from the class as each widget is made.
        cls = type(base.__name__, (base,), {"__module__": __name__, "__doc__": base.__doc__, "_esm": loader})
    else:
        # Its imports take seconds the first time (see frameloom._warm_up): made on a warm-up's
        # thread, which the interpreter's exit stops, as it stops a worker waiting here.
        from frameloom._warm_up import FIGURE_WIDGET, wait_for_warm_up, warm_up

        warm_up(FIGURE_WIDGET)
        wait_for_warm_up(FIGURE_WIDGET[0])
        from plotly.serializers import _js_to_py
        from traitlets import List

        go = plotly_graph_objects()

        class FigureWidget(go.FigureWidget):
            __doc__ = go.FigureWidget.__doc__

            # The figure the page draws, its dates sent as texts (see `_dates_as_texts`).
            _widget_data = List().tag(sync=True, to_json=_figure_data_to_json, from_json=_js_to_py)

            def __init__(self, *args, **kwargs):
                # Held while the browser's edits (a resize, a zoom) change the figure on the
                # main thread, and while a chart's worker fills it anew (`figure_into_widget`)
                # or reads its layout: plotly's figures are not safe to change on two threads
                # at once, and copying a layout that the other thread changes fails.
                self._edits = threading.RLock()
                # Opened whole: plotly opens the comm before it puts in the traces and layout,
                # and sends them as changes, which anywidget drops for a figure whose code the
                # page has not run within 2 s of its opening (5 MB of it where the figure
                # carries plotly's code, on a busy machine): the chart was drawn empty. A page
                # listing the kernel's widgets meanwhile (a reload) got it half-made too.
                self._whole = False
                super().__init__(*args, **kwargs)
                # Plotly has the browser count a figure's views, and nothing reads the count:
                # each view the browser drops would send it, and one sent as the figure closes
                # in the kernel is an error in the server's log ("No such comm").
                self._view_count = None
                # Shown no wider than its area (see the front end's figure_fit): a figure as
                # wide as its layout sets stood under what stands beside it, or beyond the
                # tab's edge, in a narrow notebook. Plotly draws it anew at the element's size
                # where its config is responsive.
                self._dom_classes = ("frameloom-figure-fit",)
                self._config = {"responsive": True}
                self._whole = True
                self.open()
                # The page hands a figure each message once the figure's code has run, and
                # no later message of the kernel's until then: one sent at once has the page
                # run one figure's code at a time, each within anywidget's 2 s. Two figures
                # that carry the code, opened back to back, ran theirs at once, and the later
                # one was not ready in time.
                self.send_state("_view_count")

            def open(self):
                if self._whole:
                    super().open()

            def set_state(self, sync_data):
                with self._edits:
                    super().set_state(sync_data)

            def get_state(self, key=None, drop_defaults=False):
                # What every message of the figure carries (its traces, layout and edits) as
                # JSON can write it: a frame's missing values reach a figure's lists as NaN.
                state = json_floats(super().get_state(key, drop_defaults))
                if "_esm" in state:
                    # A figure made before a page told where it serves the code carries the
                    # code; a page drawn anew asks for its state and gets the module that
                    # imports it, once a page has told. A page compiles carried code anew
                    # for each figure, and anywidget drops every later message to a figure
                    # still compiling 2 s after it was made (a reload on a busy machine).
                    # The page that drew it keeps the code it has: no change is sent.
                    served = _plotly_widget_loader()
                    if served is not None:
                        state["_esm"] = served
                return state

            def _send_relayout_msg(self, layout_data, source_view_id=None):
                if source_view_id is None:
                    super()._send_relayout_msg(layout_data)

            def _send_restyle_msg(self, restyle_data, trace_indexes=None, source_view_id=None):
                if source_view_id is None:
                    super()._send_restyle_msg(restyle_data, trace_indexes)

            def _send_update_msg(self, restyle_data, relayout_data, trace_indexes=None, source_view_id=None):
                if source_view_id is None:
                    super()._send_update_msg(restyle_data, relayout_data, trace_indexes)

            def close(self):
                # The page answers every figure it draws, also one it draws as the kernel
                # closes it (a chart tab closed right after a change).
                comm = self.comm
                super().close()
                if comm is not None:
                    _take_late_figure_messages(comm.comm_id)

        FigureWidget.__module__ = __name__
        cls = FigureWidget
    return _FIGURE_WIDGET_CLASSES.setdefault(loader, cls)


def figure_widget(data, layout=None):
    """The interactive `FigureWidget` of a plotly figure `data`, its nanosecond timestamps
    made microseconds first (see `_microsecond_dates`); or, as `go.FigureWidget(data, layout)`
    takes them, of the traces `data` with `layout`. Every figure widget of frameloom is made
    here; it finds plotly's widget code on the server of the page that draws it, where the pages
    told that they serve it (see `page_serves_plotly_widget`), and else carries it. The page
    shows it no wider than its area: as wide as its layout sets, or the area's width where that
    is narrower or the layout sets none."""
    from plotly.basedatatypes import BaseFigure

    if isinstance(data, BaseFigure) and any(
            key in trace and isinstance(trace[key], np.ndarray) and trace[key].dtype.kind == "M"
            for trace in data.data for key in _TRACE_DATA_KEYS):
        # Given as the figure's description: plotly keeps an array set on a trace when it
        # equals the old one, whatever its unit.
        data = data.to_dict()
        data["data"] = [_microsecond_dates(trace) for trace in data["data"]]
    # The class first: the first time, it waits for plotly's imports (seconds in a fresh
    # kernel), while the page that shows the interface may yet tell where it serves the code.
    _figure_widget_class()
    return _figure_widget_class(_plotly_widget_loader())(data, layout)


def figure_into_widget(widget, figure):
    """Put the plotly figure `figure` into the `FigureWidget` `widget` (one `figure_widget`
    made) in place of the one it holds, and return the widget; raises as `figure_widget`
    does for what is not a figure, and then leaves the widget as it was.

    A new FigureWidget sends plotly's whole widget code (megabytes) to the browser as it
    opens; one kept and filled anew sends the figure alone, in one message. Its traces and
    layout are replaced whole (traces of other types or number, layout keys the figure no
    longer has), and dates are sent as `figure_widget` sends them. What the widget holds is
    what the page draws each time it shows the widget; a view the page shows meanwhile keeps
    its drawing until the widget is shown anew (put in its place again, as a chart does after
    its loading text). Edit messages to the views would reach every view the page ever
    dropped too (see `_figure_widget_class`)."""
    import copy

    from plotly.basedatatypes import BaseFigure

    go = plotly_graph_objects()

    if not isinstance(figure, BaseFigure):
        figure = go.Figure(figure)
    if figure.frames:
        # What go.FigureWidget raises for them: its browser side cannot animate.
        type(widget)._display_frames_error()
    # Descriptions that keep numpy's arrays (`to_dict` would make them base64 texts).
    traces = [_microsecond_dates(trace.to_plotly_json()) for trace in figure.data]
    layout = figure.layout.to_plotly_json()
    # Held, each edit message leaves only its closing "none" to send, which the page ignores;
    # the figure goes as the state the page draws new views from, as plotly's own display
    # sends it.
    with widget._edits, widget.hold_sync():
        with widget.batch_update():
            widget.data = ()
            widget.layout = layout
            if traces:
                widget.add_traces(traces)
        widget._widget_layout = copy.deepcopy(widget._layout_obj._props)
        widget._widget_data = copy.deepcopy(widget._data)
    return widget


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


# ---------------------------------------------------------------- steps

# While a step's record is made: the mark its description gives each quote of typed code, and the
# quotes so far, [(text, column_names)].
_typed_code_quotes = contextvars.ContextVar("_typed_code_quotes", default=None)
_QUOTE_END = "\ue001"


def escape_typed_code(text, column_names=None):
    """`text`, code the user typed into a step, escaped for the step's description.

    The description of a step's record keeps where it quotes such code: the cell gives its frames
    other names (a binding above), and the quote then names them as the cell does, as the code
    does. `column_names`: those of a formula, whose bare names are columns, not frames."""
    quoting = _typed_code_quotes.get()
    if quoting is None:
        return escape(text)
    mark, quotes = quoting
    quotes.append((str(text), column_names))
    return f"{mark}{len(quotes) - 1}{_QUOTE_END}"


def _description_with_quotes(step):
    """The step's description, and where it quotes typed code: [(start, end, text, column_names)],
    with escape(text) at description[start:end]; None where it quotes none. The quotes are marked
    while the description is made, so a column or a value that reads like the code is never taken
    for it; a description that changed a mark (a subclass's own text) is taken without quotes."""
    mark = f"\ue000{secrets.token_hex(8)}:"
    quotes = []
    token = _typed_code_quotes.set((mark, quotes))
    try:
        marked = step.get_description()
    finally:
        _typed_code_quotes.reset(token)
    if not quotes:
        return marked, None
    pieces = re.split(f"{re.escape(mark)}(\\d+){_QUOTE_END}", marked) if isinstance(marked, str) else []
    numbers = [int(number) for number in pieces[1::2]]
    if not pieces or any(number >= len(quotes) for number in numbers) or any(mark in piece for piece in pieces[::2]):
        return step.get_description(), None
    description, found = [pieces[0]], []
    at = len(pieces[0])
    for number, after in zip(numbers, pieces[2::2]):
        text, columns = quotes[number]
        shown = escape(text)
        found.append((at, at + len(shown), text, columns))
        description += [shown, after]
        at += len(shown) + len(after)
    return "".join(description), found or None


class Transformation(_PanelBase):
    """Base of every transformation step.

    A step builds its widgets from `get_df()`, fills its window in `render()` with
    `set_title` and `set_content`, and writes pandas code against `DF_OLD` (the input frame)
    and `DF_NEW` (the result). `execute()` validates the step, runs its code as it is exported
    (with the frames' names) on a protected copy of the input frame, stores the result record
    in `result` and hands the step to the frame history. Code that binds no `DF_NEW` changes
    `DF_OLD` in place; stored under a new name, it is recorded as changing a copy under that
    name, so that the exported code, too, leaves the user's frame as it was. A step that fails
    leaves the history as it was and says why in its window (or in `outlet` when it was never
    shown). A step with `get_result_notice(df, result_df)` is shown its input and result before
    the history takes them: it returns an HTML notice of what the user should know of the
    result (None: nothing), shown once the step is applied, or raises FrameloomError to refuse it."""

    def __init__(self, frame_history=None, *args, parent_tabs=None, column=None, new_df_name=None, **kwargs):
        super().__init__(frame_history, parent_tabs)
        self.column = column
        self.result = None
        self._rendered = False
        self._put_away = None
        self._ran_on = None  # a weak reference to the frame of the last run
        from frameloom.widgets import Button, Text

        # The name the interface proposed, as opposed to one the user (or a caller) chose.
        self._proposed_new_df_name = None
        if new_df_name is None and frame_history is not None:
            new_df_name = self._proposed_new_df_name = self.default_new_df_name()
        self.new_df_name_input = Text(value=new_df_name or "", placeholder="Name of the result", width="md",
                                      execute=self)
        self.rename_df_group = widgets.HBox([widgets.HTML("Store result as"), self.new_df_name_input])
        self.rename_df_group.add_class("frameloom-rename-df-group")
        self.new_column_name_input = Text(value="", placeholder="Column name", width="md", execute=self)
        self.relabel_step_group = widgets.HBox([widgets.HTML("New column name"), self.new_column_name_input])
        self.relabel_step_group.add_class("frameloom-relabel-step-group")
        self.execute_button = Button(description="Execute", style="primary", on_click=self._on_execute_click)
        self._panel.footer.children = [self.execute_button]

    # Hooks a step overrides, besides `render()`.
    def is_valid_transformation(self):
        return True

    def get_code(self):
        raise NotImplementedError

    def get_description(self):
        raise NotImplementedError

    def get_metainfos(self):
        return {}

    def default_new_df_name(self):
        """The name proposed for the result: the current frame's, which the result then
        follows (`df = df.sort_values(...)`). A step whose result stands beside the current
        frame proposes a name that holds nothing."""
        return self.frame_history.get_current_df_name()

    # Services of the base.
    def get_df(self):
        """The frame the step works on: the interface's current frame, or, for the newest
        step run again ("Edit last step"), the frame before it."""
        history = self.frame_history
        if history.is_new_transformation(self):
            return history.get_current_df()
        return history.get_penultimate_df()

    def set_column(self, name):
        """Make `name` the step's column and propose it as the new column's name."""
        self.column = name
        self.new_column_name_input.value = "" if name is None else str(name)

    def add_to(self, outlet):
        """Render the step and show it in `outlet`, with the settings of its last run; shown
        again as the newest step, its typed texts name the frames as the cell does now (and
        follow the cell's names while it is shown: see `Wrangler.names_did_change`)."""
        self.take_back()
        follow = getattr(self.frame_history, "_show_typed_texts_under_todays_names", None)
        if follow is not None:
            follow(self)
        replaced, self._panel.messages.children = self._panel.messages.children, []
        _close_replaced(self, replaced)
        super().add_to(outlet)
        self._rendered = True

    def show_message(self, widget):
        """Show `widget` (a notification) where the user looks: below the step's content,
        or in `outlet` for a step that was never shown."""
        if self._rendered or self.outlet is None:
            replaced = self._panel.messages.children
            self._panel.messages.children = [] if widget is None else [widget]
            _close_replaced(self, replaced)
        else:
            _show_in(self.outlet, widget)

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
        ran_on = getattr(self, "_ran_on", None)
        if input_df is None and ran_on is not None:
            # The history let go of the frame the step ran on as it took the step (undo level
            # 0): the step's objects may hold it all the same.
            input_df = ran_on()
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
        deprecations, notices = [], []
        try:
            self.take_back()
            # Known by a weak reference: see `let_go`.
            input_df = self.get_df()
            self._ran_on = None if input_df is None else weakref.ref(input_df)
            with _code_deprecations(deprecations):
                if self.is_valid_transformation() is False:
                    return
                record = self._get_result_record(notices)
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
            self.show_message(self._display_failure_notice(failure.error, history.take_binding_notice()))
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
        self._after_run(*notices, _deprecation_notice(deprecations))
        # The window has given way (or was never shown): the frame history keeps the frames.
        _put_away(self)

    def _display_failure_notice(self, error, binding_notice=None):
        if isinstance(error, KeyboardInterrupt):
            what = "showing its result was interrupted"
        elif isinstance(error, MemoryError):
            what = "there is not enough free memory to show its result" + escape(
                _frame_size_text(self.result["result_df"]))
        else:
            what = f"its result could not be shown ({escape(type(error).__name__)}: {escape(error)})"
        binding = "" if binding_notice is None else f"<br>{binding_notice}"
        return notification(f"The step was applied and its code exported, but {what}.<br>"
                            f"The data view shows the result after the next change{binding}", type="warning")

    def _get_result_record(self, notices=None):
        """The record of a run of the step; what the step says of its result (see
        `get_result_notice`) goes to `notices`, as a warning to show once the step is applied."""
        history = self.frame_history
        is_rerun = not history.is_new_transformation(self)
        # Running the newest step again ("Edit last step") starts from the frame before it.
        df = history.get_penultimate_df() if is_rerun else history.get_current_df()
        if df is None:
            raise FrameloomError("The frame before this step is no longer kept (see the undo levels).<br>"
                                 "Please add the step anew")
        old_name = history.get_penultimate_df_name() if is_rerun else history.get_current_df_name()
        new_name = self.get_new_df_name(old_name)
        proposed = self._proposed_new_df_name
        _check_new_frame_name(new_name, history.symbols, allowed=(old_name, history.get_current_df_name(), proposed))
        code = self.get_code()
        if not isinstance(code, str):
            raise TypeError(f"The step's code must be a text, not {type(code).__name__}")
        # Code that changes its input frame in place, stored under a new name: what is exported
        # must change a copy under the new name, or it would change the user's frame and never
        # make this one.
        on_a_copy = new_name != old_name and not binds_new_frame(code)
        with _copy_on_write():
            if hasattr(self, "get_result_df"):
                result_df = self.get_result_df()
            else:
                result_df = self._run_code(code, df, history, new_name if on_a_copy else old_name, new_name)
        if not isinstance(result_df, (pd.DataFrame, pd.Series)):
            raise FrameloomError(
                f"The step's result is a {escape(type(result_df).__name__)}, not a dataframe.<br>"
                "Only steps that give a dataframe or a series can be added")
        review = getattr(self, "get_result_notice", None)
        # The step may refuse its result (FrameloomError) before the history sees it.
        notice = None if review is None else review(df, result_df)
        if notice is not None and notices is not None:
            notices.append(notification(notice, type="warning"))
        self.get_metainfos()
        if on_a_copy:
            code = code_on_a_copy(code)
        description, quotes = _description_with_quotes(self)
        record = {
            "result_df": result_df,
            "code": code,
            "description": description,
            "old_df_name": old_name,
            "new_df_name": new_name,
            # A name the user typed may replace a frame of theirs; the frame history gives the
            # result another name where the proposed one holds data it did not put there.
            "new_df_name_typed": new_name not in (old_name, proposed),
            "preview_columns_selection": self._preview_columns_selection(is_rerun),
        }
        if quotes is not None:
            # Where the description quotes code the user typed (see escape_typed_code).
            record["description_quotes"] = quotes
        return record

    def _run_code(self, code, df, history, input_name, new_name):
        """The frame `code` makes of a protected copy of `df`, run as it is exported: the input
        frame goes by `input_name` and the result by `new_name` in place of the placeholders,
        so that a text the code makes of its own source (an f-string's `{expression=}`) reads
        as in the cell."""
        namespace = _run_namespace(history.symbols)
        namespace[input_name] = _protected(df)
        code = replace_code_placeholder(code, old_df_name=input_name, new_df_name=new_name)
        exec(compile(code, "<frameloom step>", "exec"), namespace)  # noqa: S102 - the step's own code
        return namespace[new_name]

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

    def _after_run(self, *notices):
        """Show what the run found (`notices`: widgets, or None for nothing), the binding notice
        first, and the step's insight after them."""
        insight = None
        hook = getattr(self, "get_transformation_insight", None)
        if hook is not None:
            try:
                insight = hook()
            except Exception as error:  # noqa: BLE001 - the step ran; only its insight failed
                _log_failure("transformation", type(self).__name__, error)
        if isinstance(insight, str):
            insight = notification(insight, type="info")
        # A variable of the user's that the result did not replace is said first, then what
        # the run found: what the step says of its result, what the code uses that pandas
        # deprecates.
        binding = self.frame_history.take_binding_notice()
        if binding is not None:
            binding = notification(binding, type="warning")
        warned = [notice for notice in (binding, *notices) if notice is not None]
        said = warned + ([] if insight is None else [insight])
        insight = None if not said else said[0] if len(said) == 1 else widgets.VBox(said)
        # The step is done: its window gives way to what it found (the history keeps the
        # step, and "Edit last step" shows it again).
        if self.outlet is not None and (self._rendered or insight is not None):
            _show_in(self.outlet, insight)
        elif self.outlet is None and warned:
            self.show_message(warned[0] if len(warned) == 1 else widgets.VBox(warned))
        self._rendered = False


class Loader(_PanelBase):
    """Base of the loaders that create a new frame: `get_code()` assigns the frame to
    `DF_NEW`; the user names it in `new_df_name_group` and runs it with `execute_button`.

    The code is dedented, run with `pd`, `np` and `flm` among the kernel's variables, and
    the frame bound to its name there. `on_loaded(df_name=, df=, code=)`, when given (the
    interface shell passes it), then shows the new frame; with `notice=` (HTML) too when the
    frame got another name than the one shown.

    The name proposed is `new_df_name_placeholder`, or `_1`, `_2` ... after it where that
    holds something: the default never replaces a variable of the user's, not even one
    bound while the window is open. A name the user typed does (when it holds a frame)."""

    new_df_name_placeholder = "df"

    def __init__(self, frame_history=None, symbols=None, on_loaded=None, parent_tabs=None, **kwargs):
        from frameloom.widgets import Button, Text

        if symbols is None:
            symbols = frame_history.symbols if frame_history is not None else None
        if symbols is None:
            from frameloom.setup.kernel_symbols import get_kernel_symbols

            symbols = get_kernel_symbols()
        super().__init__(frame_history, parent_tabs)
        self.on_loaded = on_loaded
        self.symbols = symbols
        stem = type(self).new_df_name_placeholder
        self._proposed_name = free_variable_name(symbols, stem) if stem else ""
        self.new_df_name_input = Text(value=self._proposed_name, placeholder="Name of the new frame",
                                      width="md", execute=self)
        self.new_df_name_group = widgets.HBox([widgets.HTML("Dataframe name"), self.new_df_name_input])
        self.spacer = VSpace("md")
        self.execute_button = Button(description="Execute", style="primary", on_click=self._on_execute_click)

    def get_code(self):
        raise NotImplementedError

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
            name, notice = _default_name_still_free(self.new_df_name_input.value.strip(), self._proposed_name,
                                                    self.symbols, "The new dataframe is named")
            code = self.get_exported_code(name)
            df = _load_frame(name, self.symbols, code, expression=False, source="loader")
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
        log_action("loader", type(self).__name__, "execute")
        if self.on_loaded is not None:
            self.on_loaded(df_name=name, df=df, code=code, **({} if notice is None else {"notice": notice}))
        else:
            text = f"The dataframe <b>{escape(name)}</b> was created"
            self.show_message(notification(text if notice is None else f"{text}.<br>{notice}", type="success"))
