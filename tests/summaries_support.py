"""What the tests of the exploration's summaries, glimpse and overview share: the exploration
module with the views of the other families (column pairs, predictive power) replaced by
recorders, the Stylers its tables are shown from, and the interface's tabs."""
import ipywidgets as widgets
import pytest

from frameloom import helper
from frameloom.helper import return_styled_df_as_widget

# The names the summaries call of the column-pair and predictive-power views.
OTHER_FAMILIES = ("plot", "compare", "bivariate_plot", "predictors", "patterns", "correlations")


class Calls(list):
    """The calls of the replaced views: (name, args, kwargs), in order."""

    def named(self, name):
        return [(args, kwargs) for called, args, kwargs in self if called == name]


@pytest.fixture
def q(monkeypatch):
    """The exploration module, its views of other families replaced by recorders that show
    their name; `q.calls` lists their calls."""
    import frameloom.quorvis.__modules__ as module

    calls = Calls()

    def recorder(name):
        def view(*args, **kwargs):
            calls.append((name, args, kwargs))
            return widgets.HTML(f"{name} view")

        return view

    for name in OTHER_FAMILIES:
        monkeypatch.setattr(module, name, recorder(name), raising=False)

    def change_df_column_order(df, top_columns, **kwargs):
        return df[list(top_columns) + [c for c in df.columns if c not in top_columns]]

    monkeypatch.setattr(module, "change_df_column_order", change_df_column_order, raising=False)
    monkeypatch.setattr(module, "calls", calls, raising=False)
    return module


@pytest.fixture
def styled(q, monkeypatch):
    """The Stylers the module's tables are shown from, in order."""
    shown = []

    def record(styler):
        shown.append(styler)
        return return_styled_df_as_widget(styler)

    monkeypatch.setattr(q, "return_styled_df_as_widget", record)
    return shown


class Tabs:
    """The interface's tab section as views use it."""

    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


def find(widget, kind):
    """Every widget of class `kind` inside `widget` (itself included), in order."""
    found = [widget] if isinstance(widget, kind) else []
    for child in getattr(widget, "children", ()):
        found.extend(find(child, kind))
    return found


def select(tabs, index):
    """Select a tab as the user's click does: the front end sets the selected index."""
    tabs.selected_index = index


def escape(text):
    return helper.escape(text)
