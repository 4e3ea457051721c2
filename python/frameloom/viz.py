"""Exploration views of the interface's frame that open in a tab of their own: the summary of
one column (`ColumnSummary`), the relation of two columns (`RelateColumns`) and the overview
of the whole frame (`DataframeExploration`).

Each is a `TabViewable`: ``view.render_in(parent_tabs)`` opens it as a new, closable tab of the
interface's tab section, or displays it in place when there is none (a call in a notebook,
with the frame given as `df`). The tab shows a loading indicator at once and the view once
it is built in the background; a view that fails shows what failed instead.

A view called in a notebook (`flm.glimpse(df)`) has no interface whose tabs it could open
such views in: it brings `NotebookTabs` of its own."""
import functools
import importlib

import ipywidgets as widgets

from frameloom import helper
from frameloom.helper import FrameloomError, TabViewable, escape, notification
from frameloom.tab_strip import TabStrip

# The module of the exploration views (glimpse, column summaries, pair views, overview).
EXPLORATION_MODULE = "frameloom.quorvis.__modules__"

NO_EXPLORATION_NOTICE = ("The exploration views (overview, column summaries and column pairs) are not part "
                         "of this installation of frameloom yet.")


def exploration_module():
    """The module of the exploration views, or None while this installation has none."""
    try:
        return importlib.import_module(EXPLORATION_MODULE)
    except ModuleNotFoundError as error:
        # Only the module itself may be missing: a module it needs that is missing is a fault.
        if error.name != EXPLORATION_MODULE:
            raise
        return None


def column_label(df, column):
    """The label of `df`'s column that `column` names: the label itself, or its text (views
    hand on a column's label as text, also for labels that are numbers)."""
    try:
        if column in df.columns:
            return column
    except TypeError:  # an unhashable name is no label; its text may still be one
        pass
    for label in df.columns:
        if str(label) == str(column):
            return label
    raise FrameloomError(f"The column '{escape(column)}' does not exist in the dataframe (anymore).<br>"
                         "Please choose one of its columns")


class NotebookTabs(TabStrip):
    """Tabs for an exploration view called in a notebook: the view is the first tab, and each
    view it opens (``open_tab(title, widget)``, as in the interface's tab section) is a new,
    selected tab with a close button."""

    def __init__(self):
        from frameloom.widgets.tabs import Tab

        self._tab_class = Tab
        super().__init__()

    def open_tab(self, title, widget, closable=True):
        """Show `widget` in a new tab titled `title` (shown as it stands) and select it."""
        self._add(self._tab_class("" if title is None else str(title), closable), widget)
        self.select(widget)


class _ExplorationTab(TabViewable):
    """A tab that shows one view of the exploration module, built in the background."""

    def __init__(self, frame_history=None, parent_tabs=None, df=None, **kwargs):
        super().__init__(frame_history=frame_history, parent_tabs=parent_tabs, **kwargs)
        self.df = df

    def get_title(self):
        raise NotImplementedError

    def build_view(self, module, df):
        """The view's widget, made with the exploration module `module` for the frame `df`."""
        raise NotImplementedError

    def get_df(self):
        """The frame the view shows: the interface's current frame, else the one given."""
        if self.frame_history is not None:
            return self.frame_history.get_current_df()
        if self.df is None:
            raise FrameloomError("There is no dataframe to explore.<br>Please give one as df=")
        return self.df

    def render(self):
        from frameloom.quorvis.base import get_loading_widget

        self.set_title(self.get_title())
        module = exploration_module()
        if module is None:
            self.set_content(notification(NO_EXPLORATION_NOTICE, type="info"))
            return
        # The frame current when the tab opens: later steps do not change what it shows.
        df = self.get_df()
        self.set_content(get_loading_widget())
        helper.execute_asynchronously(helper.display_work(functools.partial(self._show_view, module, df)))

    def _show_view(self, module, df):
        from frameloom.quorvis.base import _failure_notice, _log_failure

        try:
            view = self.build_view(module, df)
        except Exception as error:  # noqa: BLE001 - shown in the tab, and logged
            _log_failure(type(self).__name__, error)
            self.set_content(_failure_notice(error))
            return
        self.set_content(view)


class ColumnSummary(_ExplorationTab):
    """The summary of one column (`column`: its label, or the label's text) in a new tab."""

    def __init__(self, column=None, frame_history=None, parent_tabs=None, df=None, **kwargs):
        super().__init__(frame_history=frame_history, parent_tabs=parent_tabs, df=df, **kwargs)
        self.column = column

    def get_title(self):
        return str(self.column)

    def build_view(self, module, df):
        return module._column_summary(df, column_label(df, self.column), frame_history=self.frame_history,
                                      parent_tabs=self.parent_tabs)


class RelateColumns(_ExplorationTab):
    """How the column `x` relates to the column `y` (the pair view) in a new tab."""

    def __init__(self, x=None, y=None, frame_history=None, parent_tabs=None, df=None, **kwargs):
        super().__init__(frame_history=frame_history, parent_tabs=parent_tabs, df=df, **kwargs)
        self.x = x
        self.y = y

    def get_title(self):
        return f"{self.x} vs {self.y}"

    def build_view(self, module, df):
        return module.compare(df, column_label(df, self.x), column_label(df, self.y),
                              frame_history=self.frame_history, parent_tabs=self.parent_tabs)


class DataframeExploration(_ExplorationTab):
    """The "Exploration" tab of the interface: the overview of the current frame."""

    def get_title(self):
        return "Exploration"

    def build_view(self, module, df):
        history = self.frame_history
        # Read when the view is built: the preview's columns as the interface shows them now.
        selection = history.get_preview_columns_selection() if history is not None else None
        return module.plot(df, frame_history=history, parent_tabs=self.parent_tabs,
                           preview_columns_selection=selection)
