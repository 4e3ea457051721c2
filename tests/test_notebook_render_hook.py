"""The DataFrame display hook: its bundle, the toggle row's states and clicks, and the
interface built in the background."""
import logging
import sys
import types

import ipywidgets
import pandas as pd
import pytest

from frameloom import config, helper
from frameloom.setup import kernel_symbols
from frameloom.setup import notebook_render_hook as hook
from frameloom.widgets import Button
from tests.conftest import record_calls

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
LOADING = "frameloom is loading ..."
HIDDEN = "frameloom-hidden"


@pytest.fixture
def shown(monkeypatch):
    """Every bundle the module displays."""
    log = []
    monkeypatch.setattr(hook, "display", lambda obj, raw=False: log.append({"bundle": obj, "raw": raw}))
    return log


@pytest.fixture
def events(monkeypatch):
    """Usage events the module reports: (function, category, location, action)."""
    return record_calls(monkeypatch, hook, "log_jupyter_action", "log_action")


class Interface(ipywidgets.VBox):
    def __init__(self, **kwargs):
        super().__init__()
        self.kwargs = kwargs
        self.show_ui_calls = 0

    def show_ui(self):
        self.show_ui_calls += 1


class InterfaceWithoutShowUi(ipywidgets.VBox):
    pass


class InterfaceWhoseShowUiRaises(ipywidgets.VBox):
    def show_ui(self):
        raise AttributeError("no grid yet")


@pytest.fixture
def shell(monkeypatch):
    """A stand-in interface shell and background runner: tasks run when the test says so."""
    state = types.SimpleNamespace(tasks=[], made=[], make=Interface, symbols={})

    def create_dataframe_ui(df, symbols=None, origin=None, df_name=None):
        ui = state.make(df=df, symbols=symbols, origin=origin, df_name=df_name)
        state.made.append(ui)
        return ui

    wrangler = types.ModuleType("frameloom.wrangler")
    wrangler.create_dataframe_ui = create_dataframe_ui
    monkeypatch.setitem(sys.modules, "frameloom.wrangler", wrangler)
    monkeypatch.setattr(helper, "execute_asynchronously", state.tasks.append)
    monkeypatch.setattr(kernel_symbols, "get_kernel_symbols", lambda: state.symbols)

    def run_tasks():
        while state.tasks:
            state.tasks.pop(0)()

    state.run_tasks = run_tasks
    return state


@pytest.fixture
def display_df(shown):
    """Display a frame through the hook; return the app widget and its toggle row."""

    def display(df):
        hook.frameloom_display_df(df)
        app = ipywidgets.widgets.widget._instances[shown[-1]["bundle"][WIDGET_VIEW]["model_id"]]
        return app, app.children[0]

    return display


def header(row):
    (widget,) = row.children
    if isinstance(widget, Button):
        return ("button", widget.description, list(widget._dom_classes))
    return ("html", widget.value)


def side_shown(row):
    """Which of the two sides is visible: exactly one carries the hidden class."""
    static_hidden = HIDDEN in row.static_html._dom_classes
    ui_hidden = HIDDEN in row.frameloom_ui_outlet._dom_classes
    assert static_hidden != ui_hidden
    return "static" if ui_hidden else "interface"


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


@pytest.mark.parametrize("html_on", [True, False], ids=["html", "html-repr-off"])
def test_hooked_display_sends_the_bundle_once_with_the_widget_view(shown, events, shell, html_on):
    df = pd.DataFrame({"a": [1, 2], "<b>": ["<script>", "x"]})
    with pd.option_context("display.notebook_repr_html", html_on):
        static = {"text/plain": repr(df), "text/html": df._repr_html_()} if html_on else {"text/plain": repr(df)}
        hook.frameloom_display_df(df, "ignored", extra="ignored")

    (rich,) = shown
    app = ipywidgets.widgets.widget._instances[rich["bundle"][WIDGET_VIEW]["model_id"]]
    row, df_outlet = app.children
    static_html, ui_outlet = df_outlet.children
    assert rich == {"bundle": {**static, WIDGET_VIEW: {"model_id": app._model_id}}, "raw": True}
    assert list(rich["bundle"]) == [*static, WIDGET_VIEW]
    # The output holds the static display from the start, as if it had captured it.
    assert static_html.outputs == ({"output_type": "display_data", "data": static, "metadata": {}},)
    assert (type(app), type(static_html), type(row), type(ui_outlet)) == (
        ipywidgets.VBox, ipywidgets.Output, hook.ToggleRow, ipywidgets.VBox)
    assert (row.df is df, row.static_html is static_html, row.frameloom_ui_outlet is ui_outlet) == (True, True, True)
    assert events == [("log_jupyter_action", "other", "JupyterCell", "frameloom display(df) - static")]


def test_interface_is_created_in_the_background_with_the_frames_name(shell, display_df):
    df = pd.DataFrame({"a": [1]})
    shell.symbols = {"_": df, "other": 1, "sales": df, "copy": df}
    app, row = display_df(df)
    assert shell.made == [] and len(shell.tasks) == 1  # on screen before the interface exists
    shell.run_tasks()
    (ui,) = shell.made
    assert ui.kwargs == {"df": df, "symbols": shell.symbols, "origin": "notebook_render_hook", "df_name": "sales"}
    assert shell.made[0].kwargs["symbols"] is shell.symbols

    shell.symbols = {}
    display_df(pd.DataFrame())
    shell.run_tasks()
    assert shell.made[1].kwargs["df_name"] is None


@pytest.mark.parametrize(("show_ui", "loading_header", "loading_side", "ready_header", "ready_side", "event"), [
    pytest.param(False, ("html", LOADING), "static",
                 ("button", "Show frameloom UI", ["frameloom-show-ui-button", "frameloom-button-primary"]), "static",
                 "frameloom display(df) - static", id="static-first"),
    pytest.param(True, ("button", "Show static HTML", ["frameloom-button-secondary-outline", "frameloom-button-secondary"]),
                 "interface",
                 ("button", "Show static HTML", ["frameloom-button-secondary-outline", "frameloom-button-secondary"]),
                 "interface", "frameloom display(df) - UI", id="interface-first"),
])
def test_toggle_row_from_loading_to_ready(shell, events, monkeypatch, show_ui, loading_header, loading_side,
                                          ready_header, ready_side, event, display_df):
    monkeypatch.setattr(config, "SHOW_FRAMELOOM_UI", show_ui)
    app, row = display_df(pd.DataFrame({"a": [1]}))
    assert (header(row), side_shown(row), row.loading, row.show_frameloom_ui) == (loading_header, loading_side, True, show_ui)
    assert [w.value for w in row.frameloom_ui_outlet.children] == [LOADING]

    shell.run_tasks()
    (ui,) = shell.made
    assert (header(row), side_shown(row), row.loading) == (ready_header, ready_side, False)
    assert row.frameloom_ui_outlet.children == (ui,) and row.frameloom_ui is ui
    assert ui.show_ui_calls == 1  # asked to show itself whichever side is shown
    assert events == [("log_jupyter_action", "other", "JupyterCell", event)]


def test_clicks_switch_sides_and_decide_how_the_next_frame_starts(shell, events, monkeypatch, display_df):
    monkeypatch.setattr(config, "SHOW_NEW_VERSION_NOTIFICATION", True)
    _, first = display_df(pd.DataFrame({"a": [1]}))
    shell.run_tasks()
    (ui,) = shell.made

    click(first.children[0])  # "Show frameloom UI"
    assert (side_shown(first), header(first)[1], ui.show_ui_calls) == ("interface", "Show static HTML", 2)
    assert (config.SHOW_FRAMELOOM_UI, config.SHOW_NEW_VERSION_NOTIFICATION) == (True, False)
    _, second = display_df(pd.DataFrame({"b": [1]}))
    assert (side_shown(second), header(second)[1]) == ("interface", "Show static HTML")

    click(first.children[0])  # "Show static HTML"
    assert (side_shown(first), header(first)[1], config.SHOW_FRAMELOOM_UI) == ("static", "Show frameloom UI", False)
    assert side_shown(second) == "interface"  # rows on screen keep their state
    _, third = display_df(pd.DataFrame({"c": [1]}))
    assert (side_shown(third), header(third)) == ("static", ("html", LOADING))
    assert [e for e in events if e[0] == "log_action"] == [
        ("log_action", "general", "JupyterCell", "click 'Show frameloom UI' button"),
        ("log_action", "general", "JupyterCell", "click 'Show static HTML' button"),
    ]


def test_show_static_html_while_loading_keeps_the_interface_hidden_when_it_arrives(shell, monkeypatch, display_df):
    monkeypatch.setattr(config, "SHOW_FRAMELOOM_UI", True)
    _, row = display_df(pd.DataFrame({"a": [1]}))
    click(row.children[0])
    assert (side_shown(row), header(row)) == ("static", ("html", LOADING))
    shell.run_tasks()
    assert (side_shown(row), header(row)[1], shell.made[0].show_ui_calls) == ("static", "Show frameloom UI", 1)


@pytest.mark.parametrize("make", [InterfaceWithoutShowUi, InterfaceWhoseShowUiRaises])
def test_interface_without_show_ui_is_shown_all_the_same(shell, make, display_df):
    shell.make = lambda **kw: make()
    _, row = display_df(pd.DataFrame({"a": [1]}))
    shell.run_tasks()
    row._on_click_show_frameloom_ui(row.children[0])
    assert (side_shown(row), row.frameloom_ui is shell.made[0]) == ("interface", True)


def test_other_errors_of_show_ui_reach_the_click_after_the_state_changed(shell, events, display_df):
    _, row = display_df(pd.DataFrame({"a": [1]}))
    shell.run_tasks()
    shell.made[0].show_ui = lambda: 1 / 0
    with pytest.raises(ZeroDivisionError):
        row._on_click_show_frameloom_ui(row.children[0])
    assert (side_shown(row), config.SHOW_FRAMELOOM_UI) == ("interface", True)
    assert not [e for e in events if e[0] == "log_action"]  # the report comes after show_ui


def test_a_failing_report_of_show_static_html_is_ignored(shell, monkeypatch, display_df):
    _, row = display_df(pd.DataFrame({"a": [1]}))
    monkeypatch.setattr(hook, "log_action", lambda *e: 1 / 0)
    row._on_click_show_static_html(row.children[0])
    assert side_shown(row) == "static"


def test_failing_interface_creation_is_shown_and_logged_not_loading_forever(shell, monkeypatch, caplog, display_df):
    def broken(**_):
        raise ValueError("bad <frame>")

    shell.make = broken
    monkeypatch.setattr(config, "SHOW_FRAMELOOM_UI", True)
    _, row = display_df(pd.DataFrame({"a": [1]}))
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        shell.run_tasks()
    (notice,) = row.children
    assert notice.value == (
        "frameloom could not create its interface for this DataFrame (ValueError: bad &lt;frame&gt;). "
        "The details are in frameloom's error log: flm.setup.disk_journal.print_log_contents()")
    assert "frameloom-notification-error" in notice._dom_classes
    assert side_shown(row) == "static"  # the table stays reachable
    assert config.SHOW_FRAMELOOM_UI is True  # the user's choice is not changed by a failure
    (record,) = caplog.records
    assert (record.name, record.levelname, record.exc_info[1].args) == (
        "frameloom.disk_journal", "ERROR", ("bad <frame>",))


def test_a_real_background_task_swaps_the_loading_text_for_the_interface(monkeypatch, display_df):
    made = []
    wrangler = types.ModuleType("frameloom.wrangler")
    wrangler.create_dataframe_ui = lambda df, **kw: made.append(Interface(**kw)) or made[-1]
    monkeypatch.setitem(sys.modules, "frameloom.wrangler", wrangler)
    threads = []
    run = helper.execute_asynchronously
    monkeypatch.setattr(helper, "execute_asynchronously", lambda fn: threads.append(run(fn)))
    monkeypatch.setattr(config, "SHOW_FRAMELOOM_UI", True)
    _, row = display_df(pd.DataFrame({"a": [1]}))
    threads[0].join(10)
    assert row.frameloom_ui_outlet.children == tuple(made) and made[0].show_ui_calls == 1


def users_display(df):
    pass


@pytest.mark.parametrize(("before", "set_after_the_hook", "after_reset"), [
    # pandas defines none: the reset removes the hook, and IPython's formatters show frames.
    pytest.param(None, None, None, id="pandas-has-none"),
    pytest.param(users_display, None, users_display, id="one-of-its-own-comes-back"),
    pytest.param(None, users_display, users_display, id="one-set-after-the-hook-stays"),
])
def test_the_reset_gives_back_what_the_hook_displaced(restore_dataframe_display, before, set_after_the_hook,
                                                       after_reset):
    if before is not None:
        pd.DataFrame._ipython_display_ = before
    hook.extend_pandas_notebook_render_hook()
    hook.extend_pandas_notebook_render_hook()
    assert pd.DataFrame.__dict__["_ipython_display_"] is hook.frameloom_display_df
    assert not hasattr(pd.Series, "_ipython_display_")
    if set_after_the_hook is not None:
        pd.DataFrame._ipython_display_ = set_after_the_hook
    hook.reset_pandas_notebook_render_hook()
    hook.reset_pandas_notebook_render_hook()
    assert pd.DataFrame.__dict__.get("_ipython_display_") is after_reset


def test_plain_display(shown, events, restore_dataframe_display):
    pd.DataFrame._ipython_display_ = hook.pandas_display_df
    df = pd.DataFrame({"a": [1]})
    before = len(ipywidgets.widgets.widget._instances)
    df._ipython_display_()  # bound like a method: the frame comes first
    assert shown == [{"bundle": {"text/plain": repr(df), "text/html": df._repr_html_()}, "raw": True}]
    assert len(ipywidgets.widgets.widget._instances) == before
    assert events == [("log_jupyter_action", "other", "JupyterCell", "pandas display(df)")]


def test_ipython_displays_frames_through_the_hook_and_series_as_usual(shown, shell, restore_dataframe_display):
    from IPython.core.formatters import DisplayFormatter

    formatter = DisplayFormatter()
    hook.extend_pandas_notebook_render_hook()
    assert formatter.format(pd.DataFrame({"a": [1]})) == ({}, {})  # handled by the hook
    series_data, _ = formatter.format(pd.Series([1]))
    assert "text/plain" in series_data and WIDGET_VIEW not in series_data
    assert len(shown) == 1
