"""A tab that closes closes every widget its page made: opened and closed ten times through the
interface, each kind of page leaves no more widgets open, and no more plotly figure widgets
(each carries plotly's widget code to the browser), than one round left. Work that finishes
after its tab closed closes what it made; the interface's own widgets stay open."""
import ipywidgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from conftest import from_browser, state_from_browser
from exploration_support import Runner
from frameloom import _background, helper
from frameloom._views import widgets_shown_by
from frameloom.quorvis import time_trend_view
from frameloom.views import frame_chart_view
from frameloom.viz import NotebookTabs
from frameloom.widgets import Button, GlimpseRow, Singleselect
from frameloom.wrangler import create_dataframe_ui

RUNS = 10


def frame(rows=60):
    rng = np.random.default_rng(4)
    return pd.DataFrame({
        # More than ten cities: the summary offers all value counts behind a toggle.
        "city": rng.choice([f"city {i}" for i in range(12)], rows).astype(object),
        "x": rng.random(rows),
        "k": rng.integers(0, 10, rows),
        "when": pd.Timestamp("2024-01-01") + pd.to_timedelta(np.arange(rows), unit="D"),
        "flag": rng.random(rows) < .5,
    })


@pytest.fixture
def ui():
    df = frame()
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    ui.show_ui()
    return ui


def open_widgets():
    """The widgets open in the kernel, and how many of them are plotly figure widgets."""
    shown = list(ipywidgets.widgets.widget._instances.values())
    return len(shown), sum(isinstance(widget, go.FigureWidget) for widget in shown)


def finish_background_work():
    """Wait until no background worker runs: a worker may start another one."""
    while True:
        with _background._workers_lock:
            running = [thread for thread in _background._running_workers if thread.is_alive()]
        if not running:
            return
        for thread in running:
            thread.join()


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])
    finish_background_work()


def inside(widget, kind, test=lambda found: True):
    """The widgets of class `kind` that `widget` shows and pass `test`."""
    return [found for found in widgets_shown_by(widget) if isinstance(found, kind) and test(found)]


def page(ui, title):
    (shown,) = [page for header, _, page in ui.parent_tabs._tabs if header.title == title]
    return shown


def close_tab(ui, title):
    (header,) = [header for header, _, _ in ui.parent_tabs._tabs if header.title == title]
    from_browser(header, type="on_close")


def close(ui, *titles):
    """Close the tabs `titles`, in order, which leaves the interface's own tabs."""
    for title in titles:
        close_tab(ui, title)
    assert ui.parent_tabs.titles() == ["Data", "History"]


def select(widget, title):
    """Select the tab `title` of the tab set inside `widget`, as a click on it does."""
    (tabs,) = inside(widget, ipywidgets.Tab, lambda tabs: title in tabs.titles)
    state_from_browser(tabs, selected_index=tabs.titles.index(title))
    finish_background_work()


def click_button(widget, description):
    click(inside(widget, Button, lambda button: button.description == description)[0])


def choose(select, value):
    """Choose `value` in the dropdown `select`, as the browser reports a choice: by its position."""
    state_from_browser(select, index=select._options_values.index(value))
    finish_background_work()
    assert select.value == value


def explore(ui):
    click(ui.explore_button)
    return page(ui, "Exploration")


def summary(ui, column):
    """The summary of `column`, opened with a click on its row of the glimpse."""
    (row,) = inside(explore(ui), GlimpseRow, lambda row: row.name == column)
    from_browser(row, type="on_click")
    finish_background_work()
    return page(ui, column)


# ---------------------------------------------------------------- one round of each kind of page

def overview(ui, tmp_path):
    explore(ui)
    close(ui, "Exploration")


def column_summary(ui, tmp_path):
    shown = summary(ui, "city")
    # Details shown, then hidden again: they close with the page all the same.
    click_button(shown, "show all value counts")
    click_button(shown, "hide all value counts")
    # The overview that opened the summary closes first: the summary stays whole.
    close_tab(ui, "Exploration")
    assert [widget for widget in widgets_shown_by(shown) if widget.comm is None] == []
    close(ui, "city")


def summary_with_predictors(ui, tmp_path):
    select(summary(ui, "x"), "Predictors")
    close(ui, "x", "Exploration")


def summary_with_bivariate_plots(ui, tmp_path):
    shown = summary(ui, "x")
    select(shown, "Bivariate plots")
    # Another column chosen: the pair view shown before gives way to a new one.
    (chosen,) = inside(shown, Singleselect, lambda select: select.value == "city")
    choose(chosen, "k")
    close(ui, "x", "Exploration")


def pair_of_columns(ui, tmp_path):
    shown = summary(ui, "x")
    select(shown, "Predictors")
    click_button(shown, "show details")
    pair = ui.parent_tabs.titles()[-1]
    assert " vs " in pair
    close(ui, pair, "x", "Exploration")


def predictor_patterns(ui, tmp_path):
    shown = explore(ui)
    select(shown, "Predictor patterns")
    click_button(shown, "Show")
    close(ui, "Exploration")


def correlation_matrix(ui, tmp_path):
    select(explore(ui), "Correlation Matrix")
    close(ui, "Exploration")


def dates_over_time(ui, tmp_path):
    (view,) = inside(summary(ui, "when"), time_trend_view.UnivariateTimeseriesPlot)
    choose(view.frequency_type, "W")
    close(ui, "when", "Exploration")


def number_over_time(ui, tmp_path):
    shown = summary(ui, "x")
    select(shown, "Over time")
    (view,) = inside(shown, time_trend_view.BivariateTimeseriesPlot)
    choose(view.frequency_type, "W")
    close(ui, "x", "Exploration")


def load_csv_after_explore(ui, tmp_path):
    explore(ui)
    path = tmp_path / "sales.csv"
    path.write_text("month,amount\nJan,1.5\nFeb,2.25\n", encoding="utf-8")
    from_browser(ui.loader_picker, type="choose", position=[item.label for item in ui.loaders].index("Load CSV"))
    _, loader = ui.full_parent_modal_outlet.shown().children
    loader.options_section.path_changed(path=str(path))
    options = loader.options_section.children[0]
    options.df_name_input.value = "df"
    click(options.open_csv_button)
    # The loaded frame's interface shows no tab of the frame it replaced.
    assert ui.parent_tabs.titles() == ["Data", "History"] and "amount" in ui.frame_history.get_current_df()


def chart(ui, tmp_path):
    click(ui.chart_button)
    choose(ui.charts[-1].figure_type_input, "bar")
    assert ui.charts[-1].get_figure_type_name() == "bar"
    close(ui, "Chart")


@pytest.mark.parametrize("open_and_close", [
    overview, column_summary, summary_with_predictors, summary_with_bivariate_plots, pair_of_columns,
    predictor_patterns, correlation_matrix, dates_over_time, number_over_time, load_csv_after_explore, chart,
], ids=lambda round_: round_.__name__)
def test_a_page_opened_and_closed_ten_times_leaves_no_widget_open(ui, tmp_path, open_and_close):
    # The first round also draws what the interface draws once: the History, shown when the
    # tab left of it is chosen.
    open_and_close(ui, tmp_path)
    before = open_widgets()
    for _ in range(RUNS):
        open_and_close(ui, tmp_path)
    assert open_widgets() == before
    # What the interface itself shows stays open: the grid, the History, the outlets, the buttons.
    assert [widget for widget in widgets_shown_by(ui) if widget.comm is None] == []


# ---------------------------------------------------------------- work that ends after its tab closed


@pytest.fixture
def held_work(monkeypatch):
    """The background work of the views, held until the test runs it."""
    tasks = Runner()
    for module in (helper, frame_chart_view, time_trend_view):
        monkeypatch.setattr(module, "execute_asynchronously", tasks.append)
    return tasks


def open_exploration(ui):
    ui.explore_button._handle_button_msg(None, {"event": "click"}, [])
    return page(ui, "Exploration")


def closed_before_built(ui, work):
    return open_exploration(ui), ["Exploration"]


def summary_closed_before_built(ui, work):
    open_exploration(ui)
    work.run()
    (row,) = inside(page(ui, "Exploration"), GlimpseRow, lambda row: row.name == "when")
    from_browser(row, type="on_click")
    return page(ui, "when"), ["when", "Exploration"]


def predictors_closed_before_scored(ui, work):
    open_exploration(ui)
    work.run()
    (row,) = inside(page(ui, "Exploration"), GlimpseRow, lambda row: row.name == "x")
    from_browser(row, type="on_click")
    work.run()
    shown = page(ui, "x")
    (tabs,) = inside(shown, ipywidgets.Tab, lambda tabs: "Predictors" in tabs.titles)
    state_from_browser(tabs, selected_index=tabs.titles.index("Predictors"))
    return shown, ["x", "Exploration"]


@pytest.mark.parametrize("open_page", [closed_before_built, summary_closed_before_built,
                                       predictors_closed_before_scored], ids=lambda case: case.__name__)
def test_what_background_work_makes_after_its_tab_closed_is_closed(ui, held_work, open_page):
    # The first round also draws the History.
    close(ui, *open_page(ui, held_work)[1])
    held_work.run()
    before = open_widgets()
    shown, titles = open_page(ui, held_work)
    close(ui, *titles)
    made = len(widgets_shown_by(shown))
    held_work.run()
    # The work did build its view into the closed page, which closed it at once.
    assert len(widgets_shown_by(shown)) > made
    assert [widget for widget in widgets_shown_by(shown) if widget.comm is not None] == []
    assert open_widgets() == before


# ---------------------------------------------------------------- what a page shares


def test_a_closed_tab_leaves_open_what_another_tab_shows_and_closes_what_comes_later():
    tabs = NotebookTabs()
    shared = ipywidgets.HTML("shown by both")
    own = ipywidgets.HTML("the page's own")
    later = ipywidgets.VBox()
    tabs.open_tab("Overview", ipywidgets.VBox([shared]), closable=False)
    tabs.open_tab("x", ipywidgets.VBox([own, shared, later]))
    from_browser(tabs.bar.children[1], type="on_close")
    assert (shared.comm is not None, own.comm, own.layout.comm, later.comm) == (True, None, None, None)
    # Background work of the closed page fills its box later: what it made is closed at once.
    late = ipywidgets.HBox([ipywidgets.HTML("late")])
    later.children = [late]
    assert {widget.comm for widget in widgets_shown_by(late)} == {None}
