"""What the tests of the column-pair views share: the exploration module with the column
summaries' functions it calls (where that family is not part of the module yet, small
stand-ins that do what the pair views rely on), recorders of views, and readers of tab sets
and figures."""
import html
import importlib

import ipywidgets as widgets
import pytest

from frameloom.helper import notification

MODULE = "frameloom.quorvis.__modules__"


# ---------------------------------------------------------------- stand-ins


def _lazy_tabs(contents, render_first_content=True, **kwargs):
    tab = widgets.Tab()
    tab.children = [content["content"][0] for content in contents]
    for position, content in enumerate(contents):
        tab.set_title(position, content["title"])
    tab.selected_index = None
    loaded = set()

    def load(change):
        position = change["new"]
        if position is not None and position not in loaded:
            contents[position]["content"][1]()
            loaded.add(position)

    tab.observe(load, names="selected_index")
    if render_first_content:
        tab.selected_index = 0
    return tab


def _column_summary(*args, **kwargs):
    return widgets.HTML(f"summary of {html.escape(str(args[1]))}")


def _overview(df, with_preview=False, target=None, **kwargs):
    return widgets.HTML("overview")


def _preview(df, **kwargs):
    box = widgets.VBox()
    box.df = df
    return box


def _qgrid_widget(df, show_rows=None, **kwargs):
    import cellweave

    return cellweave.show_grid(df, show_toolbar=False)


def _generic_summary(column_distribution_function, **kwargs):
    def summary(df, series_name, target=None, **kwargs):
        return widgets.HTML(f"summary of {html.escape(str(series_name))} in {len(df)} rows")

    return summary


def _column_object_distribution(df, series_name, target=None, **kwargs):
    return widgets.HTML("value counts")


def _columns_do_not_exist(df, columns_list):
    try:
        df[columns_list]
    except KeyError:
        return True
    return False


def _columns_missing_error(df, columns_list, context="Error:"):
    for name in columns_list:
        if name not in df.columns:
            return notification(f"<b>{context}</b><br>The column '{html.escape(str(name))}' does not exist in the "
                                "dataframe (anymore).", type="error")
    raise Exception("Could not create the columns_missing_error")


def _category_count(series, **kwargs):
    return int(series.value_counts().count())


STANDINS = {
    "lazy_tabs": _lazy_tabs,
    "_column_summary": _column_summary,
    "overview": _overview,
    "preview": _preview,
    "qgrid_widget": _qgrid_widget,
    "generic_summary": _generic_summary,
    "column_object_distribution": _column_object_distribution,
    "columns_do_not_exist": _columns_do_not_exist,
    "columns_missing_error": _columns_missing_error,
    "category_count": _category_count,
}


@pytest.fixture
def rel(monkeypatch):
    """The exploration module, its column summaries' functions supplied where it lacks them."""
    module = importlib.import_module(MODULE)
    for name, standin in STANDINS.items():
        if not hasattr(module, name):
            monkeypatch.setattr(module, name, standin, raising=False)
    return module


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

