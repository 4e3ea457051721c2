"""The exploration views' framework: view bases, view decorators, code hints, the column
reducer, the row sampler and lazily loaded widgets.

A view is a function that returns widgets, or a class whose instances are widgets. The
decorators turn every view call into one widget, build `_async` views off the widget event
(on `frameloom.helper.execute_asynchronously`) and show a view's failure in its place. The
boxes they fill close what they stop showing (a loading indicator, replaced content): nothing
shows it again. The outer decorators of the user entry points check the frame, answer an
empty frame with a notice and record usage and failures."""
import functools
import threading
import traceback

import ipywidgets as widgets
import numpy as np
import pandas as pd

from frameloom._views import close_for_good, close_widget_tree, widgets_shown_by

__all__ = [
    "Embeddable",
    "AsyncEmbeddable",
    "embeddable_plain_blocking",
    "embeddable_plain_async",
    "embeddable_with_outlet_blocking",
    "embeddable_with_outlet_async",
    "high_level_function",
    "user_exposed_function",
    "catch_empty_df",
    "log_function",
    "maybe_show_notifications",
    "get_function_hint",
    "ColumnsReducer",
    "RowsSampler",
    "new_lazy_widget_decorator",
    "lazy_widget_old",
    "get_loading_widget",
]

# The frame's name in a code hint when the view does not know it (a user's own call).
DEFAULT_FRAME_NAME = "df"


# ---------------------------------------------------------------- small services


def _helper():
    # Looked up at each use: tests and users replace its functions (execute_asynchronously).
    from frameloom import helper

    return helper


def _in_background(task):
    """Run `task()` off the widget event, on the package's background runner, as display work
    that the interpreter's exit stops (see `frameloom.helper.display_work`)."""
    helper = _helper()
    helper.execute_asynchronously(helper.display_work(task))


def get_loading_widget():
    """A new widget that shows that something is loading."""
    widget = widgets.HTML("<div class='frameloom-loading-bar'></div><span>Loading ...</span>")
    widget.add_class("frameloom-loading")
    return widget


def _closing_what_it_replaces(box):
    """`box`, which from now on closes the widgets it stops showing: nothing shows a view's
    loading indicator, or the content a view replaced, again, and ipywidgets would keep them
    open for the session."""
    box.observe(_close_replaced_children, names="children")
    return box


def _close_replaced_children(change):
    # By identity, once per widget: the glimpse shows its rows anew for every ten it adds.
    new = {id(widget) for widget in change["new"] or ()}
    gone = [widget for widget in change["old"] or () if id(widget) not in new]
    if gone:
        # What the box shows now stays open, also when it shows it deeper inside.
        shown = widgets_shown_by(change["owner"])
        for widget in gone:
            close_for_good(widget, keep=shown)


def _close_unless_shown(widget, box):
    """Close `widget` (a view's loading indicator) unless `box` shows it."""
    if not any(shown is widget for shown in widgets_shown_by(box)):
        close_widget_tree(widget)


def _failure_notice(error, what="The view"):
    """The notice shown in place of a view that failed: a `FrameloomError` as its own HTML
    text, any other error by its type and message (with the traceback for developers who
    asked for raw exceptions)."""
    helper = _helper()
    if isinstance(error, helper.FrameloomError):
        return helper.notification(str(error), type="error")
    text = (f"<b>{helper.escape(what)} could not be shown.</b><br>"
            f"{helper.escape(type(error).__name__)}: {helper.escape(error)}")
    from frameloom import _environment

    if _environment.SHOW_RAW_EXCEPTIONS:
        trace = "".join(traceback.format_exception(type(error), error, error.__traceback__))
        text += f"<pre>{helper.escape(trace)}</pre>"
    return helper.notification(text, type="error")


def _log_failure(origin, error):
    """Put a view's failure in the error log; a `FrameloomError` is the user's matter, not
    a fault, and stays out of it."""
    from frameloom.config import get_option

    if isinstance(error, _helper().FrameloomError):
        return
    if get_option("global.log_errors"):
        _helper().log_error("exploration", origin, f"{type(error).__name__}: {error}", error)


def _name_of(function):
    return getattr(function, "__name__", None) or type(function).__name__


def _as_widget(result):
    """One widget for what a view returned: a widget as it is, several in a `VBox` in their
    order, a text as HTML, a plotly figure as its `FigureWidget`, None as an empty box and
    anything else (a Styler, a frame) as its rich display in an `Output`."""
    if isinstance(result, widgets.Widget):
        return result
    if result is None:
        return widgets.VBox()
    if isinstance(result, (tuple, list)):
        return widgets.VBox([_as_widget(item) for item in result])
    if isinstance(result, str):
        return widgets.HTML(result)
    figure_class = _plotly_figure_class()
    if figure_class is not None and isinstance(result, figure_class):
        from frameloom.helper import PLOTLY_LOCK, figure_widget

        # Views build in the background, and plotly's objects are not safe to build on two
        # threads at once.
        with PLOTLY_LOCK:
            return figure_widget(result)
    output = widgets.Output()
    output.append_display_data(result)
    return output


def _as_children(result):
    """The children that show `result` in a box of their own."""
    if isinstance(result, (tuple, list)):
        return [_as_widget(item) for item in result]
    return [_as_widget(result)]


def _plotly_figure_class():
    try:
        from plotly.basedatatypes import BaseFigure
    except ImportError:  # plotly is a dependency; a broken install must not break the views
        return None
    return BaseFigure


# ---------------------------------------------------------------- view bases


class Embeddable(widgets.VBox):
    """Base of an exploration view that is itself a widget.

    The constructor hands all of its arguments to the subclass's `init_embeddable`, which
    fills the view with `set_content(*widgets)` (each call replaces the content, and closes
    what the view no longer shows) and may show
    `loading`, the view's loading indicator, meanwhile. `Embeddable` builds the view in the
    constructor; a failure there reaches the caller."""

    def __init__(self, *args, **kwargs):
        super().__init__()
        self.add_class("frameloom-embeddable")
        _closing_what_it_replaces(self)
        self._loading = None
        self._has_content = False
        self._build(args, kwargs)

    @property
    def loading(self):
        """The view's loading indicator, made when first asked for: a view built at once
        never shows one, and each widget costs a message to the browser."""
        # Made anew once the indicator shown before was replaced, and closed with it.
        if self._loading is None or self._loading.comm is None:
            self._loading = get_loading_widget()
        return self._loading

    def _build(self, args, kwargs):
        self.init_embeddable(*args, **kwargs)

    def init_embeddable(self, *args, **kwargs):
        """Build the view: subclasses call `set_content` with the widgets to show."""
        raise NotImplementedError(f"{type(self).__name__} must define init_embeddable")

    def set_content(self, *content):
        """Show `content` (widgets, in order) in place of what the view showed before, which
        is closed unless it is shown again."""
        self._has_content = True
        self.children = [_as_widget(item) for item in content]


class AsyncEmbeddable(Embeddable):
    """An `Embeddable` built off the widget event: the constructor returns at once with the
    loading indicator shown, and `init_embeddable` runs on the background runner.

    A failure replaces the content with a notice of what failed (and goes to the error log);
    a view that ends without content, or still showing `loading`, drops the loading
    indicator: nothing loads any more."""

    def _build(self, args, kwargs):
        self.children = [self.loading]
        _in_background(functools.partial(self._build_in_background, args, kwargs))

    def _build_in_background(self, args, kwargs):
        try:
            self.init_embeddable(*args, **kwargs)
        except Exception as error:  # noqa: BLE001 - shown in place of the view, and logged
            _log_failure(type(self).__name__, error)
            self.set_content(_failure_notice(error))
            return
        loading = self._loading
        if not self._has_content or any(child is loading for child in self.children):
            self.set_content(*[child for child in self.children if child is not loading])


# ---------------------------------------------------------------- view decorators


def embeddable_plain_blocking(function):
    """Decorate a view that returns a widget or a tuple of widgets: the call gives one
    widget (the tuple's widgets in a `VBox`, in order). Failures reach the caller."""

    @functools.wraps(function)
    def embeddable_plain_blocking_view(*args, **kwargs):
        return _as_widget(function(*args, **kwargs))

    return embeddable_plain_blocking_view


def embeddable_plain_async(function):
    """Decorate a view that returns a widget or a tuple of widgets: the call gives a box at
    once, with the loading indicator, and the view is built on the background runner. Its
    widgets then replace the indicator; a failure shows its notice instead."""

    @functools.wraps(function)
    def embeddable_plain_async_view(*args, **kwargs):
        box = _closing_what_it_replaces(widgets.VBox([get_loading_widget()]))
        box.add_class("frameloom-embeddable")

        def build():
            try:
                result = function(*args, **kwargs)
            except Exception as error:  # noqa: BLE001 - shown in place of the view, and logged
                _log_failure(_name_of(function), error)
                box.children = [_failure_notice(error)]
                return
            box.children = _as_children(result)

        _in_background(build)
        return box

    return embeddable_plain_async_view


def _outlet_and_loading():
    outlet = _closing_what_it_replaces(widgets.VBox())
    outlet.add_class("frameloom-embeddable")
    return outlet, get_loading_widget()


def _outlet_result(outlet, loading, result):
    # The view fills `outlet` and returns it; a view that returns other widgets shows them.
    if result is not None and result is not outlet:
        outlet.children = _as_children(result)
    # A view that never showed its loading indicator leaves it to the decorator.
    _close_unless_shown(loading, outlet)
    return outlet


def embeddable_with_outlet_blocking(function):
    """Decorate a view that fills a box: it is called with the caller's arguments plus
    `outlet` (the box, whose `children` it sets) and `loading` (a loading indicator), and the
    call gives `outlet`. Failures reach the caller."""

    @functools.wraps(function)
    def embeddable_with_outlet_blocking_view(*args, **kwargs):
        outlet, loading = _outlet_and_loading()
        try:
            result = function(*args, outlet=outlet, loading=loading, **kwargs)
        except BaseException:
            close_widget_tree(loading)
            raise
        return _outlet_result(outlet, loading, result)

    return embeddable_with_outlet_blocking_view


def embeddable_with_outlet_async(function):
    """Like `embeddable_with_outlet_blocking`, but the call gives `outlet` at once, showing
    `loading`, and the view fills it on the background runner; a failure shows its notice
    in the outlet."""

    @functools.wraps(function)
    def embeddable_with_outlet_async_view(*args, **kwargs):
        outlet, loading = _outlet_and_loading()
        outlet.children = [loading]

        def build():
            try:
                result = function(*args, outlet=outlet, loading=loading, **kwargs)
            except Exception as error:  # noqa: BLE001 - shown in place of the view, and logged
                _log_failure(_name_of(function), error)
                outlet.children = [_failure_notice(error)]
                return
            _outlet_result(outlet, loading, result)

        _in_background(build)
        return outlet

    return embeddable_with_outlet_async_view


# ---------------------------------------------------------------- outer decorators


def high_level_function(function):
    """Decorate a view that a user sees as a whole (an overview, a column summary): each
    call is recorded as a usage event; arguments and result pass through unchanged."""

    @functools.wraps(function)
    def high_level_view(*args, **kwargs):
        _helper().log_action("exploration", _name_of(function), "show view")
        return function(*args, **kwargs)

    return high_level_view


def user_exposed_function(function):
    """Decorate an entry point that users call as `flm.<name>(df, ...)`: a first argument
    that is not a DataFrame is refused with a clear `TypeError`, and a call from a notebook
    (without the interface's `frame_history`) is recorded as a usage event."""
    name = _name_of(function)

    @functools.wraps(function)
    def user_exposed_view(*args, **kwargs):
        df = args[0] if args else kwargs.get("df")
        if not isinstance(df, pd.DataFrame):
            raise TypeError(f"flm.{name}() takes a pandas DataFrame as its first argument, "
                            f"not {type(df).__name__}")
        if kwargs.get("frame_history") is None:
            _helper().log_jupyter_action("exploration", name, "call")
        return function(*args, **kwargs)

    return user_exposed_view


def catch_empty_df(function):
    """Decorate a view of a whole frame: a frame without rows gets a notice instead of the
    view, which would have nothing to show."""

    @functools.wraps(function)
    def catch_empty_df_view(*args, **kwargs):
        df = args[0] if args else kwargs.get("df")
        shape = getattr(df, "shape", None)
        if shape and shape[0] == 0:
            return _helper().notification(
                "The dataframe is empty: it has no rows, so there is nothing to explore.<br>"
                "Please use a dataframe with at least one row", type="info")
        return function(*args, **kwargs)

    return catch_empty_df_view


def log_function(function):
    """Decorate a view whose failures belong in the error log: a failure is logged (when the
    option "global.log_errors" is on) and then reaches the caller unchanged."""

    @functools.wraps(function)
    def logged_view(*args, **kwargs):
        try:
            return function(*args, **kwargs)
        except Exception as error:
            _log_failure(_name_of(function), error)
            raise

    return logged_view


def maybe_show_notifications(function):
    """Decorate a view that may refuse its input with a `FrameloomError`: the error's HTML
    text is shown as an error notice in place of the view. Other failures pass."""

    @functools.wraps(function)
    def notifying_view(*args, **kwargs):
        helper = _helper()
        try:
            return function(*args, **kwargs)
        except helper.FrameloomError as error:
            return helper.notification(str(error), type="error")

    return notifying_view


# ---------------------------------------------------------------- code hints


def _frame_name(frame_history):
    """The variable name of the frame a view shows, when the interface knows it."""
    if frame_history is not None:
        try:
            name = frame_history.get_current_df_name()
        except Exception:  # noqa: BLE001 - a hint never fails a view; the default name serves
            name = None
        if isinstance(name, str) and name:
            return name
    return DEFAULT_FRAME_NAME


def get_function_hint(code, frame_history=None, **kwargs):
    """A widget that shows `code`, the call a user could type for this view, with a button
    that copies it. The frame placeholder `DF_OLD` in `code` is shown as the frame's
    variable name where the interface knows it (`frame_history`), else as "df"."""
    from frameloom.widgets import CopyButton

    helper = _helper()
    text = helper.replace_code_placeholder(str(code), old_df_name=_frame_name(frame_history))
    label = widgets.HTML(f"<code>{helper.escape(text)}</code>")
    label.add_class("frameloom-function-hint-code")
    copy = CopyButton(copy_string=text, description="Copy code", style="secondary")
    hint = widgets.HBox([label, copy])
    hint.add_class("frameloom-function-hint")
    return hint


# ---------------------------------------------------------------- column reducer


class ColumnsReducer(widgets.VBox):
    """Let the user keep at most `max_columns` of the frame's columns and show what
    `on_render(df_column_indices)` returns for the kept column labels.

    A frame with more columns than that starts with the first `max_columns`; the user picks
    others and clicks "Update". With `render_content_after_init` False nothing is rendered
    until the user clicks "Show". `columns_name` names the columns in the texts ("numeric
    columns"); further keywords (the views' `frame_history`, `parent_tabs`, ...) are accepted
    for the views that `on_render` builds, which receive them from their caller."""

    def __init__(self, df, max_columns=100, on_render=None, columns_name="columns",
                 render_content_after_init=True, **kwargs):
        super().__init__()
        self.add_class("frameloom-columns-reducer")
        if on_render is None or not callable(on_render):
            raise TypeError("ColumnsReducer needs on_render, a function of the kept column labels")
        if isinstance(max_columns, bool) or not isinstance(max_columns, (int, np.integer)) or max_columns < 1:
            raise ValueError(f"max_columns must be a whole number of at least 1, not {max_columns!r}")
        helper = _helper()
        self.on_render = on_render
        self.max_columns = int(max_columns)
        self.columns_name = str(columns_name)
        self._labels = list(df.columns)
        self.df_column_indices = self._labels[: self.max_columns]
        self.outlet = _closing_what_it_replaces(widgets.VBox())
        self.outlet.add_class("frameloom-columns-reducer-content")
        if not self._labels:
            self.selector = None
            self.children = [helper.notification(
                f"The dataframe has no {helper.escape(self.columns_name)}, so there is nothing to show.",
                type="info")]
            return
        too_many = len(self._labels) > self.max_columns
        rows = []
        if too_many or not render_content_after_init:
            rows = self._selector_rows(too_many, render_content_after_init)
        else:
            self.selector = None
        self.children = [*rows, self.outlet]
        if render_content_after_init:
            self.render_content()
        else:
            self.outlet.children = [helper.notification(
                f"Choose the {helper.escape(self.columns_name)} and click <b>Show</b>.", type="info")]

    def _selector_rows(self, too_many, rendered):
        from frameloom.widgets import Button, Multiselect

        helper = _helper()
        # Positions as values: labels may repeat, or be numbers, tuples or odd texts.
        self.selector = Multiselect(
            options=[(str(label), position) for position, label in enumerate(self._labels)],
            value=list(range(len(self.df_column_indices))),
            placeholder=f"Choose {self.columns_name}", width="xxl")
        self.update_button = Button(description="Update" if rendered else "Show", style="primary",
                                    on_click=self._on_update_click)
        rows = []
        if too_many:
            rows.append(helper.notification(
                f"The dataframe has {len(self._labels):,} {helper.escape(self.columns_name)}. "
                f"At most {self.max_columns:,} are shown at once: the first {self.max_columns:,} are "
                "chosen below, and you can choose others.", type="info"))
        row = widgets.HBox([self.selector, self.update_button])
        row.add_class("frameloom-overflow-visible")
        rows.append(row)
        return rows

    def _on_update_click(self, button=None):
        # A click is a widget event: its failure is shown here, not lost in the event loop.
        try:
            self.render_content()
        except Exception as error:  # noqa: BLE001 - shown in place of the content, and logged
            _log_failure("ColumnsReducer", error)
            self.outlet.children = [_failure_notice(error)]

    def render_content(self):
        """Show what `on_render` returns for the chosen columns."""
        helper = _helper()
        if self.selector is not None:
            chosen = [self._labels[position] for position in self.selector.value]
            if not chosen:
                self.outlet.children = [helper.notification(
                    f"No {helper.escape(self.columns_name)} are chosen.<br>"
                    f"Please choose at least one", type="warning")]
                return
            if len(chosen) > self.max_columns:
                self.outlet.children = [helper.notification(
                    f"{len(chosen):,} {helper.escape(self.columns_name)} are chosen.<br>"
                    f"Please choose at most {self.max_columns:,}", type="warning")]
                return
            self.df_column_indices = chosen
        self.outlet.children = [get_loading_widget()]
        self.outlet.children = _as_children(self.on_render(list(self.df_column_indices)))


# ---------------------------------------------------------------- row sampler


class RowsSampler(widgets.VBox):
    """Show what `on_render(frame)` returns for `df`, or for a random sample of `max_rows`
    rows when `df` has more, with a notice that says so (`notification_text`, or a notice of
    its own). The sample is drawn with the seed of the option "global.random_seed", so the
    same frame gives the same sample, and keeps the rows in the frame's order."""

    def __init__(self, df, max_rows, on_render, notification_text=None):
        super().__init__()
        self.add_class("frameloom-rows-sampler")
        if isinstance(max_rows, bool) or not isinstance(max_rows, (int, np.integer)) or max_rows < 1:
            raise ValueError(f"max_rows must be a whole number of at least 1, not {max_rows!r}")
        helper = _helper()
        rows = len(df)
        notice = None
        if rows > max_rows:
            from frameloom.config import get_option

            generator = np.random.RandomState(get_option("global.random_seed"))
            positions = np.sort(generator.choice(rows, size=int(max_rows), replace=False))
            df = df.take(positions)
            if notification_text is None:
                notification_text = (f"The dataframe has {rows:,} rows: this view shows a random sample "
                                     f"of {int(max_rows):,} of them, so that it stays quick.")
            notice = helper.notification(notification_text, type="info")
        self.df = df
        content = _as_children(on_render(df))
        self.children = content if notice is None else [notice, *content]


# ---------------------------------------------------------------- lazy widgets


class _LazyLoader:
    """Fills a placeholder box with a view the first time it is called.

    A load that fails shows its notice in the box and raises, so that the caller can call
    again; a later call then builds the view anew. After a load succeeded, calls do nothing."""

    def __init__(self, widget, function, args, kwargs):
        self.widget = widget
        self.function = function
        self.args = args
        self.kwargs = kwargs
        self.loaded = False
        self._lock = threading.Lock()
        self._running = False

    def __call__(self):
        with self._lock:
            # A second call while the view is being built (a tab selected twice) waits for
            # nothing and builds nothing.
            if self.loaded or self._running:
                return
            self._running = True
        try:
            self.widget.children = [get_loading_widget()]
            try:
                result = self.function(*self.args, **self.kwargs)
            except Exception as error:
                _log_failure(_name_of(self.function), error)
                self.widget.children = [_failure_notice(error)]
                raise
            self.widget.children = _as_children(result)
            self.loaded = True
        finally:
            self._running = False


def _lazy_pair(function, args, kwargs):
    widget = _closing_what_it_replaces(widgets.VBox())
    widget.add_class("frameloom-lazy-widget")
    return widget, _LazyLoader(widget, function, args, kwargs)


def new_lazy_widget_decorator(function, *args, **kwargs):
    """A pair (widget, loader): the widget can be shown at once, and calling the loader with
    no arguments shows in it what `function(*args, **kwargs)` returns."""
    return _lazy_pair(function, args, kwargs)


def lazy_widget_old(function, args=(), kwargs=None):
    """Like `new_lazy_widget_decorator`, with the arguments as one tuple and the keywords as
    one mapping."""
    return _lazy_pair(function, tuple(args), dict(kwargs or {}))
