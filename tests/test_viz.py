"""Exploration tabs (`frameloom.viz`), the live histogram and styled tables as widgets: what
the exploration views open, show and hand on."""
import subprocess
import sys
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from frameloom import helper, viz
from frameloom.helper import return_styled_df_as_widget
from frameloom.quorvis.live_histogram import InteractiveHistogram
from conftest import from_browser
from frame_history_support import manager
from exploration_support import loading_shown, plotly_builds, runner, texts  # noqa: F401 - fixtures


class Tabs:
    """The interface's tab section as views use it."""

    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


@pytest.fixture
def frame():
    return pd.DataFrame({"n": [1.0, 2.0, 2.0], "price": [10, 20, 30], "city": ["a", "b", "a"]})


@pytest.fixture
def exploration(monkeypatch):
    """An exploration module that records the calls of its views."""
    module = types.ModuleType(viz.EXPLORATION_MODULE)
    module.calls = []

    def view(name):
        def call(df, *args, **kwargs):
            module.calls.append((name, df, args, kwargs))
            if args and args[0] == "fail":
                raise ValueError("the view failed")
            return widgets.HTML(f"{name} {args}")

        return call

    for name in ("_column_summary", "compare", "plot"):
        setattr(module, name, view(name))
    monkeypatch.setitem(sys.modules, viz.EXPLORATION_MODULE, module)
    return module


@pytest.mark.parametrize("view, title, call", [
    pytest.param(lambda h, t: viz.ColumnSummary(column="n", frame_history=h, parent_tabs=t), "n",
                 ("_column_summary", ("n",)), id="column summary"),
    pytest.param(lambda h, t: viz.RelateColumns(x="price", y="n", frame_history=h, parent_tabs=t), "price vs n",
                 ("compare", ("price", "n")), id="relation of two columns"),
])
def test_views_open_a_new_tab_loading_then_showing_the_view(view, title, call, frame, exploration, runner):
    history, tabs = manager(frame), Tabs()
    view(history, tabs).render_in(tabs)
    view(history, tabs).render_in(tabs)
    assert [t for t, _ in tabs.opened] == [title, title]  # every click its own tab
    widget = tabs.opened[0][1]
    assert loading_shown(widget) and exploration.calls == []
    runner.run()
    assert not loading_shown(widget)
    name, df, args, kwargs = exploration.calls[0]
    assert (name, args) == call and df is history.get_current_df()
    assert kwargs == {"frame_history": history, "parent_tabs": tabs}
    assert f"{call[0]} {call[1]}" in texts(widget)


@pytest.mark.parametrize("column, shown", [
    pytest.param("nope", "The column 'nope' does not exist", id="missing column"),
    pytest.param("fail", "the view failed", id="failing view"),
])
def test_a_view_that_cannot_be_shown_says_why_in_its_tab(column, shown, frame, exploration, runner):
    frame["fail"] = 0
    tabs = Tabs()
    viz.ColumnSummary(column=column, frame_history=manager(frame), parent_tabs=tabs).render_in(tabs)
    runner.run()
    widget = tabs.opened[0][1]
    assert not loading_shown(widget) and any(shown in text for text in texts(widget))


def test_columns_are_found_by_label_or_by_the_label_s_text():
    df = pd.DataFrame(columns=[3, "price", ("a", "b")])
    assert [viz.column_label(df, name) for name in (3, "3", "price", "('a', 'b')")] == [3, 3, "price", ("a", "b")]
    with pytest.raises(helper.FrameloomError, match="The column '&lt;x&gt;' does not exist"):
        viz.column_label(df, "<x>")


def test_without_the_exploration_views_the_tab_says_so(frame, monkeypatch, runner):
    monkeypatch.setitem(sys.modules, viz.EXPLORATION_MODULE, None)
    tabs = Tabs()
    viz.DataframeExploration(frame_history=manager(frame), parent_tabs=tabs).render_in(tabs)
    assert runner == [] and any("not part of this installation" in text for text in texts(tabs.opened[0][1]))


def test_outside_the_interface_a_view_of_a_given_frame_is_displayed_in_place(frame, exploration, runner,
                                                                             monkeypatch):
    shown = []
    monkeypatch.setattr("IPython.display.display", shown.append)
    viz.RelateColumns(x="price", y="city", df=frame).render_in()
    runner.run()
    assert texts(shown[0])[-1] == "compare ('price', 'city')" and exploration.calls[0][1] is frame


def test_exploration_tab_shows_the_frame_at_opening_with_the_selection_when_built(frame, exploration, runner):
    history, tabs = manager(frame), Tabs()
    viz.DataframeExploration(frame_history=history, parent_tabs=tabs).render_in(tabs)
    history.get_preview_columns_selection = lambda: ["price"]  # a step changed it meanwhile
    runner.run()
    (name, df, args, kwargs), = exploration.calls
    assert (name, args, tabs.opened[0][0]) == ("plot", (), "Exploration") and df is history.get_current_df()
    assert kwargs == {"frame_history": history, "parent_tabs": tabs, "preview_columns_selection": ["price"]}


def test_live_histogram_counts_its_bins_and_rebins_the_shown_figure_with_its_slider():
    df = pd.DataFrame({"age": [1.0, 2.0, np.nan, 4.0, np.inf, 10.0, 1.9]})
    histogram = InteractiveHistogram(df, "age", frame_history=None)
    figure, slider = histogram.children
    trace = figure.data[0]
    # Ten bins of 0.9 from 1: the column's values stay in the kernel, only the counts are drawn.
    assert list(trace.y) == [1, 2, 0, 1, 0, 0, 0, 0, 0, 1]
    assert list(trace.x) == pytest.approx([1.45 + 0.9 * i for i in range(10)], rel=1e-6)
    assert trace.customdata[0] == pytest.approx([1.0, 1.9], rel=1e-6)
    slider.value = 3
    # Bins of 3: [1, 4) holds 1, 1.9 and 2; the value on the edge, 4, opens the next bin.
    assert figure.data[0] is trace and list(trace.y) == [3, 1, 1]
    assert trace.width == pytest.approx(3.0 * 0.95, rel=1e-6) and sum(trace.y) == 5


def test_live_histogram_shows_its_label_as_typed_and_builds_its_plotly_objects_holding_the_lock(plotly_builds):
    label = 'say "hi" <b>x</b>'
    histogram = InteractiveHistogram(pd.DataFrame({label: [1.0, 2.0, 4.0]}), label)
    figure, slider = histogram.children
    assert figure.layout.xaxis.title.text == 'say "hi" &lt;b&gt;x&lt;/b&gt;' == figure.data[0].name
    # Views build in the background: the figure, its bars and layout were built holding the lock.
    assert {"FigureWidget", "Bar"} <= {kind for kind, _ in plotly_builds} and all(held for _, held in plotly_builds)
    slider.value = 5
    assert list(figure.data[0].y) == [1, 1, 0, 0, 1]


def test_styled_tables_keep_their_styles_and_escape_the_data():
    df = pd.DataFrame({"<i>label</i>": ["Mean", "<img src=x onerror=alert(1)>"], "Count": [3, 1],
                       "list": [["<b>"], None]})
    styled = (df.style.bar(subset=["Count"], color="#9cc3e6", align="mid")
              .format({"<i>label</i>": "<b>{}</b>"}).set_properties(**{"background-color": "white"})
              .hide(axis="index"))
    widget = return_styled_df_as_widget(styled)
    assert isinstance(widget, widgets.HTML) and "frameloom-styled-table" in widget._dom_classes
    html = widget.value
    assert "<b>Mean</b>" in html  # the table's own format stays HTML
    assert "<img" not in html and "&lt;img src=x onerror=alert(1)&gt;" in html
    assert "&lt;i&gt;label&lt;/i&gt;" in html and "[&#x27;&lt;b&gt;&#x27;]" in html
    assert "linear-gradient" in html and "background-color: white" in html
    assert styled.to_html().count("<img") == 1  # the caller's Styler is left as it was


def test_exploration_calls_under_flm_are_the_exploration_module_s_own(exploration, monkeypatch):
    import frameloom as flm

    for name in flm.EXPLORATION_CALLS:
        setattr(exploration, name, object())
    assert all(getattr(flm, name) is getattr(exploration, name) for name in flm.EXPLORATION_CALLS)
    exploration.glimpse = object()  # rebound in its module: flm follows
    assert flm.glimpse is exploration.glimpse
    monkeypatch.setitem(sys.modules, viz.EXPLORATION_MODULE, None)
    with pytest.raises(AttributeError, match=r"flm\.glimpse is not available: the exploration views"):
        flm.glimpse  # noqa: B018 - the attribute access is the call under test
    with pytest.raises(AttributeError, match="no attribute 'glimpes'"):
        flm.glimpes  # noqa: B018


def test_importing_frameloom_leaves_the_exploration_and_plotly_unloaded():
    code = ("import sys, frameloom\n"
            "print(sorted(m for m in sys.modules if 'quorvis' in m or m.split('.')[0] in ('plotly', 'anywidget')))")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert result.stdout.strip() == "[]"


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def test_without_its_own_tab_view_the_shell_s_explore_button_opens_the_overview_in_a_closable_tab(
        frame, exploration, runner, monkeypatch):
    from frameloom.wrangler import create_dataframe_ui

    monkeypatch.setitem(sys.modules, "frameloom.views.frame_chart_view", None)
    ui = create_dataframe_ui(frame, symbols={"frame": frame}, df_name="frame")
    click(ui.explore_button)
    click(ui.explore_button)
    tabs = ui.parent_tabs
    assert tabs.titles() == ["Data", "History", "Exploration", "Exploration"]
    runner.run()
    (name, df, args, kwargs), _ = exploration.calls
    assert (name, args) == ("plot", ()) and df is ui.frame_history.get_current_df()
    assert kwargs["frame_history"] is ui.frame_history and kwargs["parent_tabs"] is tabs
    page = tabs.selected()
    assert texts(page)[-1] == "plot ()"
    tabs.close_tab(page)
    assert tabs.titles() == ["Data", "History", "Exploration"]


def test_the_shell_s_explore_button_says_when_there_are_no_exploration_views(frame, monkeypatch, runner):
    from frameloom.wrangler import create_dataframe_ui

    monkeypatch.setitem(sys.modules, viz.EXPLORATION_MODULE, None)
    ui = create_dataframe_ui(frame, symbols={"frame": frame}, df_name="frame")
    click(ui.explore_button)
    assert ui.parent_tabs.titles()[-1] == "Exploration"
    assert any("not part of this installation" in text for text in texts(ui.parent_tabs.selected()))


def test_notebook_tabs_open_select_and_close_views():
    tabs = viz.NotebookTabs()
    first, second, third = widgets.HTML("first"), widgets.HTML("second"), widgets.HTML("third")
    tabs.open_tab("Glimpse", first, closable=False)
    tabs.open_tab("a", second)
    tabs.open_tab("b", third)
    assert tabs.titles() == ["Glimpse", "a", "b"] and tabs.selected() is third
    headers = list(tabs.bar.children)
    from_browser(headers[1], type="on_click")
    assert tabs.selected() is second
    from_browser(headers[1], type="on_close")
    from_browser(headers[0], type="on_close")  # the view itself stays
    assert tabs.titles() == ["Glimpse", "b"] and tabs.selected() is first
    # A closed tab's place stays, empty and hidden, while a page follows it: the browser then
    # keeps the views of the pages after it.
    holders = tabs.pages.children
    assert [holder.children for holder in holders] == [(first,), (), (third,)]
    assert ["frameloom-hidden" in holder._dom_classes for holder in holders] == [False, True, True]
    from_browser(tabs.bar.children[1], type="on_close")
    assert tabs.pages.children == holders[:1] and tabs.titles() == ["Glimpse"]
    assert holders[1].comm is None and holders[2].comm is None
