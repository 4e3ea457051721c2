"""What the tests of the column-pair views share: the exploration module, recorders of
views, and readers of tab sets and figures."""
import importlib

import ipywidgets as widgets
import pytest

MODULE = "frameloom.quorvis.__modules__"


@pytest.fixture
def rel():
    """The exploration module."""
    return importlib.import_module(MODULE)


# ---------------------------------------------------------------- recorders


class Recorder:
    """Stands for a view of the module: records each call and shows its name."""

    def __init__(self, name):
        self.name = name
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return widgets.HTML(f"view {self.name}")


def record(module, monkeypatch, *names):
    """Replace the module's functions `names` with recorders; one recorder, or a tuple."""
    recorders = tuple(Recorder(name) for name in names)
    for recorder in recorders:
        monkeypatch.setattr(module, recorder.name, recorder, raising=False)
    return recorders[0] if len(recorders) == 1 else recorders


# ---------------------------------------------------------------- readers


def find(widget, cls):
    """Every widget of class `cls` inside `widget` (itself included), in order."""
    found = [widget] if isinstance(widget, cls) else []
    for child in getattr(widget, "children", ()):
        found.extend(find(child, cls))
    return found


def titles(tab):
    return [tab.get_title(position) for position in range(len(tab.children))]


def open_tab(tab, title):
    """Select the tab titled `title`, as a click on it does; its content."""
    tab.selected_index = titles(tab).index(title)
    return tab.children[tab.selected_index]


def open_relation_tabs(pair_view):
    """Open the relation tabs of a pair view (all but the two column summaries) and every tab
    of the tab sets they show."""
    outer = find(pair_view, widgets.Tab)[0]
    for title in titles(outer)[:-2]:
        for inner in find(open_tab(outer, title), widgets.Tab):
            for position in range(len(inner.children)):
                inner.selected_index = position


def figure(widget):
    """The one figure shown inside `widget`."""
    import plotly.graph_objs as go

    (fig,) = find(widget, go.FigureWidget)
    return fig

