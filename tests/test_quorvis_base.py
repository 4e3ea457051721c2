"""The exploration views' framework: view bases, decorators, code hints, the column reducer,
the row sampler and lazy widgets, used as the exploration module uses them."""
import inspect
import logging

import ipywidgets as widgets
import pandas as pd
import pytest

from frameloom import config, helper
from frameloom.helper import DF_OLD, FrameloomError
from frameloom.quorvis import base
from frameloom.quorvis.base import (AsyncEmbeddable, ColumnsReducer, Embeddable, RowsSampler, catch_empty_df,
                                    embeddable_plain_async, embeddable_plain_blocking, embeddable_with_outlet_async,
                                    embeddable_with_outlet_blocking, get_function_hint, get_loading_widget,
                                    high_level_function, lazy_widget_old, log_function, maybe_show_notifications,
                                    new_lazy_widget_decorator, user_exposed_function)
from frameloom.widgets import CopyButton
from exploration_support import loading_shown, plotly_builds, runner, texts  # noqa: F401 - fixtures

DECORATORS = [embeddable_plain_blocking, embeddable_plain_async, embeddable_with_outlet_blocking,
              embeddable_with_outlet_async, high_level_function, user_exposed_function, catch_empty_df,
              log_function, maybe_show_notifications]
OUTLET_DECORATORS = (embeddable_with_outlet_blocking, embeddable_with_outlet_async)
ASYNC_DECORATORS = (embeddable_plain_async, embeddable_with_outlet_async)


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "x"]})


@pytest.mark.parametrize("decorator", DECORATORS, ids=lambda d: d.__name__)
def test_decorators_keep_name_docstring_signature_and_hand_arguments_on_unchanged(decorator, runner, df):
    calls = []

    def view(df, x, y=None, outlet=None, loading=None, **kwargs):
        """A view."""
        calls.append((df, x, y, kwargs))
        return widgets.HTML("view")

    decorated = decorator(view)
    assert (decorated.__name__, decorated.__doc__) == ("view", "A view.")
    assert inspect.signature(decorated) == inspect.signature(view)
    history, tabs = object(), object()
    result = decorated(df, "a", y="b", frame_history=history, parent_tabs=tabs, border=False)
    runner.run()
    assert isinstance(result, widgets.Widget)
    (got,) = calls
    assert got[0] is df and got[1:3] == ("a", "b")
    assert got[3]["frame_history"] is history and got[3]["parent_tabs"] is tabs and got[3]["border"] is False


@pytest.mark.parametrize("decorator", OUTLET_DECORATORS, ids=lambda d: d.__name__)
def test_outlet_views_fill_the_box_they_get_and_the_last_assignment_stays(decorator, runner):
    got = {}

    def view(df, outlet=None, loading=None, **kwargs):
        got.update(outlet=outlet, loading=loading)
        outlet.children = [loading]
        outlet.children = [widgets.HTML("first"), widgets.HTML("second")]
        return outlet

    result = decorator(view)("frame")
    runner.run()
    assert result is got["outlet"] and isinstance(got["loading"], widgets.Widget)
    assert texts(result) == ["first", "second"]


@pytest.mark.parametrize("returned, expected", [
    pytest.param((widgets.HTML("hint"), widgets.HTML("view")), ["hint", "view"], id="tuple in order"),
    pytest.param("<b>text</b>", ["<b>text</b>"], id="text as HTML"),
    pytest.param(None, [], id="nothing"),
])
def test_plain_views_give_one_widget_for_what_they_return(returned, expected):
    result = embeddable_plain_blocking(lambda: returned)()
    assert isinstance(result, widgets.Widget) and texts(result) == expected


def test_a_plain_view_of_one_widget_gives_that_widget_and_a_figure_becomes_a_figure_widget(plotly_builds):
    import plotly.graph_objs as go

    widget = widgets.HTML("one")
    assert embeddable_plain_blocking(lambda: widget)() is widget
    returned = go.Figure(go.Bar(y=[1, 2]))
    plotly_builds.clear()
    figure = embeddable_plain_blocking(lambda: returned)()
    assert isinstance(figure, go.FigureWidget) and list(figure.data[0].y) == [1, 2]
    # Made holding the plotly lock, as every plotly object the views build off the main thread.
    assert "FigureWidget" in {name for name, _ in plotly_builds} and all(held for _, held in plotly_builds)


@pytest.mark.parametrize("decorator", ASYNC_DECORATORS, ids=lambda d: d.__name__)
def test_async_views_show_loading_at_once_then_their_widgets(decorator, runner):
    def view(outlet=None, loading=None):
        if outlet is None:
            return widgets.HTML("hint"), widgets.HTML("view")
        outlet.children = [widgets.HTML("hint"), widgets.HTML("view")]
        return outlet

    box = decorator(view)()
    assert loading_shown(box) and len(runner) == 1
    runner.run()
    assert texts(box) == ["hint", "view"] and not loading_shown(box)


@pytest.mark.parametrize("decorator", ASYNC_DECORATORS, ids=lambda d: d.__name__)
@pytest.mark.parametrize("error, shown, logged", [
    pytest.param(KeyError("<col>"), "KeyError: &#x27;&lt;col&gt;&#x27;", True, id="any error, escaped, logged"),
    pytest.param(FrameloomError("No columns.<br>Please choose"), "No columns.<br>Please choose", False,
                 id="user error, as its HTML, not logged"),
])
def test_async_views_show_their_failure_in_place_and_log_faults(decorator, error, shown, logged, runner, caplog):
    def view(outlet=None, loading=None):
        raise error

    box = decorator(view)()
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        runner.run()
    assert not loading_shown(box)
    (notice,) = box.children
    assert "frameloom-notification-error" in notice._dom_classes and shown in notice.value
    assert (type(error).__name__ in caplog.text) == logged


def test_blocking_views_leave_failures_to_their_caller():
    def view(outlet=None, loading=None):
        raise ValueError("bad")

    for decorator in (embeddable_plain_blocking, embeddable_with_outlet_blocking):
        with pytest.raises(ValueError, match="bad"):
            decorator(view)()


class Table(AsyncEmbeddable):
    def init_embeddable(self, df, df_column_indices, frame_history=None, **kwargs):
        self.got = (df, df_column_indices, frame_history, kwargs)
        if df_column_indices in (["fail"], ["stop"]):
            self.set_content(widgets.FloatProgress(), self.loading)
            if df_column_indices == ["fail"]:
                raise RuntimeError("table failed")
            return
        for count in range(1, len(df_column_indices) + 1):
            self.set_content(*[widgets.HTML(str(c)) for c in df_column_indices[:count]])


def test_async_view_class_builds_in_the_background_with_the_constructor_arguments(runner, df):
    history = object()
    table = Table(df, df_column_indices=["a", "b"], frame_history=history, parent_tabs=None)
    assert table.children == (table.loading,) and not hasattr(table, "got")
    runner.run()
    assert table.got[0] is df and table.got[1:] == (["a", "b"], history, {"parent_tabs": None})
    assert texts(table) == ["a", "b"]


@pytest.mark.parametrize("columns, shown", [
    pytest.param(["fail"], "table failed", id="failure replaces the content"),
    pytest.param([], None, id="no content: no loading for good"),
    pytest.param(["stop"], None, id="ends on its loading indicator"),
])
def test_async_view_class_never_keeps_loading_after_its_build(columns, shown, runner, df):
    table = Table(df, df_column_indices=columns)
    runner.run()
    assert not loading_shown(table)
    if shown is None:
        assert texts(table) == []
    else:
        (notice,) = texts(table)
        assert shown in notice


def test_blocking_view_class_builds_in_the_constructor_and_raises_there(df):
    class Summary(Embeddable):
        def init_embeddable(self, df, column, target=None, **kwargs):
            if column not in df:
                raise KeyError(column)
            self.set_content(widgets.HTML(f"{column} {target} {sorted(kwargs)}"))

    summary = Summary(df, "a", target="b", frame_history=None)
    assert texts(summary) == ["a b ['frame_history']"] and "frameloom-embeddable" in summary._dom_classes
    with pytest.raises(KeyError):
        Summary(df, "zz")


def test_empty_frames_get_a_notice_and_the_view_is_not_built(df):
    built = []
    view = catch_empty_df(lambda df, **kw: built.append(df) or widgets.HTML("view"))
    notice = view(df.iloc[:0], frame_history=None)
    assert built == [] and "no rows" in notice.value
    assert view(df).value == "view" and built == [df]
    assert view(df=df.iloc[:0]).value == notice.value  # the frame given by keyword


def test_user_calls_refuse_what_is_not_a_frame(df):
    @user_exposed_function
    def plot(df, x=None, **kwargs):
        return widgets.HTML("plot")

    for wrong in (df["a"], [1, 2], None):
        with pytest.raises(TypeError, match=r"flm\.plot\(\) takes a pandas DataFrame as its first argument"):
            plot(wrong)
    assert plot(df, "a").value == "plot"


@pytest.mark.parametrize("log_errors", [True, False])
def test_logged_views_put_failures_in_the_error_log_and_raise_them(log_errors, caplog):
    config.set_option("global.log_errors", log_errors)

    @log_function
    def compare(df, x, y):
        raise ValueError("no such pair")

    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"), pytest.raises(ValueError):
        compare(None, "a", "b")
    assert ("no such pair" in caplog.text) == log_errors


def test_notifying_views_show_a_user_error_as_a_notice_and_let_others_pass():
    @maybe_show_notifications
    def compare(kind):
        if kind == "user":
            raise FrameloomError("The column <b>a</b> is gone.<br>Please choose another")
        raise ZeroDivisionError

    notice = compare("user")
    assert "frameloom-notification-error" in notice._dom_classes
    assert notice.value == "The column <b>a</b> is gone.<br>Please choose another"
    with pytest.raises(ZeroDivisionError):
        compare("other")


class History:
    def __init__(self, name):
        self.name = name

    def get_current_df_name(self):
        return self.name


@pytest.mark.parametrize("history, code", [
    pytest.param(History("sales"), "flm.plot(sales, 'a', 'b')", id="frame name known"),
    pytest.param(None, "flm.plot(df, 'a', 'b')", id="user call: df"),
    pytest.param(History(None), "flm.plot(df, 'a', 'b')", id="no name yet"),
])
def test_code_hints_show_the_call_with_the_frame_name_and_copy_it(history, code):
    hint = get_function_hint(f"flm.plot({DF_OLD}, 'a', 'b')", frame_history=history, parent_tabs=None)
    label, copy = hint.children
    assert label.value == f"<code>{helper.escape(code)}</code>"
    assert isinstance(copy, CopyButton) and copy.copy_string == code


def test_code_hints_escape_the_code_they_show():
    hint = get_function_hint(f"flm.plot({DF_OLD}, '<img src=x onerror=alert(1)>')")
    assert "<img" not in hint.children[0].value and hint.children[1].copy_string.endswith("onerror=alert(1)>')")


def reducer_calls(**kwargs):
    calls = []

    def on_render(df_column_indices):
        calls.append(df_column_indices)
        return widgets.HTML(f"{len(df_column_indices)} columns")

    return calls, on_render


def test_column_reducer_renders_all_columns_of_a_narrow_frame_at_once(df):
    calls, on_render = reducer_calls()
    reducer = ColumnsReducer(df=df, max_columns=100, on_render=on_render, frame_history=None, parent_tabs=None)
    assert calls == [["a", "b"]] and reducer.selector is None
    assert texts(reducer) == ["2 columns"]


def test_column_reducer_keeps_at_most_max_columns_and_the_user_chooses_others():
    wide = pd.DataFrame([range(5)], columns=["a", 1, ("t", "u"), "a", "e"])
    calls, on_render = reducer_calls()
    reducer = ColumnsReducer(df=wide, max_columns=3, on_render=on_render)
    assert calls == [["a", 1, ("t", "u")]]
    assert "5 columns" in texts(reducer)[0]
    reducer.selector.value = [4, 3]  # by position: the second "a" and "e"
    reducer.update_button.click()
    assert calls[-1] == ["e", "a"] and texts(reducer.outlet) == ["2 columns"]
    reducer.selector.value = [0, 1, 2, 3]
    reducer.update_button.click()
    assert len(calls) == 2 and "at most 3" in texts(reducer.outlet)[0]
    reducer.selector.value = []
    reducer.update_button.click()
    assert len(calls) == 2 and "at least one" in texts(reducer.outlet)[0]


def test_column_reducer_without_render_after_init_waits_for_the_click(df):
    calls, on_render = reducer_calls()
    reducer = ColumnsReducer(df=df, max_columns=100, on_render=on_render, render_content_after_init=False)
    assert calls == [] and reducer.update_button.description == "Show"
    reducer.update_button.click()
    assert calls == [["a", "b"]]


def test_column_reducer_shows_a_failing_render_on_click_and_nothing_to_choose_as_a_notice(df):
    def fail(columns):
        raise ValueError("scores failed")

    reducer = ColumnsReducer(df=df, on_render=fail, render_content_after_init=False)
    reducer.update_button.click()
    assert "scores failed" in texts(reducer.outlet)[0]
    calls, on_render = reducer_calls()
    empty = ColumnsReducer(df=df[[]], on_render=on_render, columns_name="numeric columns")
    assert calls == [] and "no numeric columns" in texts(empty)[0]


def sampler_frames(df, **kwargs):
    frames = []

    def on_render(frame):
        frames.append(frame)
        return widgets.HTML(f"{len(frame)} rows")

    sampler = RowsSampler(df=df, on_render=on_render, **kwargs)
    return sampler, frames


def test_row_sampler_hands_a_short_frame_over_whole_and_without_notice():
    df = pd.DataFrame({"a": range(10)})
    sampler, frames = sampler_frames(df, max_rows=10)
    assert frames[0] is df and texts(sampler) == ["10 rows"]


def test_row_sampler_samples_a_long_frame_with_the_seed_in_row_order_with_its_notice():
    df = pd.DataFrame({"a": range(1000)}, index=range(1000, 0, -1))
    sampler, frames = sampler_frames(df, max_rows=100, notification_text="Sampled 100 rows.")
    sample = frames[0]
    assert len(sample) == 100 and sample["a"].is_unique and sample["a"].is_monotonic_increasing
    assert texts(sampler) == ["Sampled 100 rows.", "100 rows"]
    assert sampler_frames(df, max_rows=100)[1][0].equals(sample)  # the same seed, the same rows
    config.set_option("global.random_seed", 7)
    other, frames = sampler_frames(df, max_rows=100)
    assert not frames[0].equals(sample)
    assert "1,000 rows" in texts(other)[0] and "100 of them" in texts(other)[0]


def test_lazy_pairs_load_once_and_again_after_a_failure():
    calls = []

    def view(df, x, y, kind=None):
        calls.append((df, x, y, kind))
        if len(calls) == 1:
            raise RuntimeError("first load failed")
        return widgets.HTML(f"{x} {y} {kind}")

    widget, load = new_lazy_widget_decorator(view, "frame", "a", y="b", kind="hex")
    assert calls == [] and widget.children == ()
    with pytest.raises(RuntimeError):
        load()
    assert "first load failed" in texts(widget)[0]
    load()
    load()
    assert calls == [("frame", "a", "b", "hex")] * 2 and texts(widget) == ["a b hex"]


def test_old_lazy_pairs_take_arguments_as_one_tuple_and_keywords_as_one_mapping():
    widget, load = lazy_widget_old(lambda df, a, b, **kw: widgets.HTML(f"{a}{b}{kw}"), ("f", 1, 2), {"k": 3})
    load()
    assert texts(widget) == ["12{'k': 3}"]


def test_each_loading_widget_is_new():
    assert get_loading_widget() is not get_loading_widget()


def test_the_star_import_binds_the_names_of_the_views():
    namespace = {}
    exec("from frameloom.quorvis.base import *", namespace)  # noqa: S102 - as the exploration module does
    # The module's own imports (widgets, np, pd) stay out of it.
    assert set(namespace) - {"__builtins__"} == set(base.__all__)
