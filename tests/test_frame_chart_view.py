"""The Exploration tab: the loading content at once, the overview of the frame current at
render built in the background with the preview columns of that moment, and an overview that
fails said in the tab."""
import logging

import ipywidgets
import pandas as pd

from frameloom.views import frame_chart_view
from frameloom.views.frame_chart_view import DfVisualization
from frameloom.wrangler import create_dataframe_ui, exploration_view_class
from frame_history_support import manager, marker_step


class Tabs:
    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


def deferred_tasks(monkeypatch):
    """The background runner's tasks, kept to be run when the test says."""
    tasks = []
    monkeypatch.setattr(frame_chart_view, "execute_asynchronously", tasks.append)
    return tasks


def test_the_tab_loads_then_shows_the_overview_of_the_frame_at_render(monkeypatch):
    history = manager(pd.DataFrame({"a": [1, 2]}))
    tasks, calls = deferred_tasks(monkeypatch), []
    overview = ipywidgets.HTML("overview")
    monkeypatch.setattr(frame_chart_view, "plot", lambda df, **kwargs: calls.append((df, kwargs)) or overview)
    tabs = Tabs()
    view = DfVisualization(frame_history=history, parent_tabs=tabs)
    view.render_in(tabs)
    frame_at_render = history.get_current_df()
    ((title, _),) = tabs.opened
    (loading,) = view._panel.content.children
    assert title == "Exploration" and view.df is frame_at_render
    assert "frameloom-loading" in loading.children[0]._dom_classes
    assert loading.children[1].value == "<br>" * 11

    marker_step(history, "later").execute()  # a step before the task runs
    tasks.pop()()
    ((df, kwargs),) = calls
    assert df is frame_at_render and view._panel.content.children == (overview,)
    assert kwargs == {"frame_history": history, "parent_tabs": tabs,
                      "preview_columns_selection": history.get_preview_columns_selection()}


def test_an_overview_that_fails_is_said_in_the_tab(monkeypatch, caplog):
    tasks = deferred_tasks(monkeypatch)

    def fail(df, **kwargs):
        raise ValueError("no <b>overview</b>")

    monkeypatch.setattr(frame_chart_view, "plot", fail)
    view = DfVisualization(frame_history=manager(pd.DataFrame({"a": [1]})), parent_tabs=Tabs())
    view.render_in()
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        tasks.pop()()
    (notice,) = view._panel.content.children
    assert "frameloom-notification-error" in notice._dom_classes
    assert "The overview could not be shown" in notice.value and "no &lt;b&gt;overview&lt;/b&gt;" in notice.value
    assert [r.exc_info[1].args for r in caplog.records] == [("no <b>overview</b>",)]


def test_the_shells_explore_button_opens_this_tab(monkeypatch):
    deferred_tasks(monkeypatch)
    assert exploration_view_class() is DfVisualization
    ui = create_dataframe_ui(pd.DataFrame({"a": [1]}), symbols={"x": 1}, df_name="df")
    ui.explore_button._handle_button_msg(None, {"event": "click"}, [])
    assert ui.parent_tabs.titles()[-1] == "Exploration"
