"""The platform layer: helper services, settings, kernel symbols and the input widgets."""
import logging
import sys
import threading
import warnings

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config, helper
from frameloom.setup.kernel_symbols import get_kernel_symbols
from frameloom.widgets import Multiselect, Singleselect, Text
from tests.conftest import collect_garbage, from_browser


@pytest.mark.parametrize(("value", "code"), [
    pytest.param("a", "'a'", id="str"),
    pytest.param("x'] ; __import__('os').system('rm') ; ['", '"x\'] ; __import__(\'os\').system(\'rm\') ; [\'"', id="injection"),
    pytest.param("line\nbreak", "'line\\nbreak'", id="newline"),
    pytest.param(3, "3", id="int"),
    pytest.param(np.int64(3), "3", id="numpy-int"),
    pytest.param(np.float64(2.5), "2.5", id="numpy-float"),
    pytest.param(np.str_("a"), "'a'", id="numpy-str"),
    pytest.param(np.bool_(True), "True", id="numpy-bool"),
    pytest.param(float("nan"), "float('nan')", id="nan"),
    pytest.param(None, "None", id="none"),
    pytest.param(("a", np.int64(1)), "('a', 1)", id="tuple"),
    pytest.param(("a",), "('a',)", id="one-tuple"),
    pytest.param(pd.Timestamp("2024-01-02"), "pd.Timestamp('2024-01-02T00:00:00')", id="timestamp"),
    pytest.param(np.datetime64("2024-01-02T03:04:05.000000006"), "pd.Timestamp('2024-01-02T03:04:05.000000006')",
                 id="numpy-datetime-not-its-nanoseconds"),
    pytest.param(pd.Timedelta(hours=1, nanoseconds=1), "pd.Timedelta('0 days 01:00:00.000000001')", id="timedelta"),
    pytest.param(np.timedelta64(90, "m"), "pd.Timedelta('0 days 01:30:00')", id="numpy-timedelta"),
    pytest.param(pd.Period("2024-01-01/2024-01-07", freq="W-SUN"), "pd.Period('2024-01-01/2024-01-07', freq='W-SUN')",
                 id="period"),
    pytest.param(pd.Interval(np.float64(0.5), 2, closed="left"), "pd.Interval(0.5, 2, closed='left')", id="interval"),
])
def test_string_to_code_writes_a_literal_that_evaluates_back(value, code):
    assert helper.string_to_code(value) == code
    evaluated = eval(code, {"pd": pd})  # noqa: S307 - the point of the test
    if isinstance(value, float) and np.isnan(value):
        assert np.isnan(evaluated)
    else:
        assert evaluated == value


def test_placeholders_and_lists():
    code = f"{helper.DF_NEW} = {helper.DF_OLD}.copy()"
    assert helper.replace_code_placeholder(code, old_df_name="a", new_df_name="b") == "b = a.copy()"
    assert helper.replace_code_placeholder(code, old_df_name="a") == f"{helper.DF_NEW} = a.copy()"
    assert helper.list_to_string(["a", np.int64(2)]) == "'a', 2"
    assert helper.list_to_string(["a", np.int64(2)], quoted=False) == "a, 2"


def test_frame_names_never_clobber_an_unrelated_variable():
    df, other = pd.DataFrame(), pd.DataFrame()
    symbols = {"_": df, "_3": df, "Out": {1: df}, "df": other, "df_1": 5, "mine": df, "alias": df}
    assert helper.get_dataframe_variable_names(df, symbols) == ["mine", "alias"]
    assert helper.guess_dataframe_name(df, symbols) == "mine"
    assert helper.guess_dataframe_name(pd.DataFrame(), symbols) == "df_2"
    assert helper.guess_dataframe_name(other, {"df": other}) == "df"
    assert helper.guess_dataframe_name(pd.DataFrame(), {}) == "df"


def test_background_task_runs_once_and_its_error_is_logged(caplog):
    done = threading.Event()
    helper.execute_asynchronously(done.set).join(5)
    assert done.is_set()
    # The renderer hands over a method followed by its arguments.
    received = []
    helper.execute_asynchronously(lambda *args: received.append(args), 3, None).join(5)
    assert received == [(3, None)]

    def fail():
        raise ValueError("boom")

    with caplog.at_level(logging.ERROR, logger="frameloom"):
        helper.execute_asynchronously(fail).join(5)
    assert "boom" in caplog.text


def test_options():
    assert config.get_option("global.undo_levels") >= 0
    config.set_option("global.undo_levels", 1)
    assert config.get_option("global.undo_levels") == 1
    contact = "global.feature_request_email"
    for key, value, error in [("nope", 1, KeyError), ("global.undo_levels", "3", TypeError),
                              ("global.undo_levels", -1, ValueError), ("global.log_errors", 1, TypeError),
                              (contact, None, TypeError), (contact, "not an address", ValueError),
                              (contact, 'a@b.c"><script>', ValueError), (contact, "a@b.c?subject=x", ValueError)]:
        with pytest.raises(error):
            config.set_option(key, value)
    with pytest.raises(KeyError, match="Unknown frameloom option"):
        config.get_option("missing")
    config.set_option(contact, "data.team@example.co.uk")
    assert config.get_option(contact) == "data.team@example.co.uk"


def test_kernel_symbols_outside_ipython_is_an_empty_dict():
    assert get_kernel_symbols() == {}


class Opaque:
    """A value that is not a string and has no useful equality."""


def test_singleselect_options_values_and_change():
    opaque = Opaque()
    changes = []
    select = Singleselect(options=["a", ("Label B", opaque), {"label": "C", "value": 3, "description": "c"}],
                          on_change=changes.append, set_soft_value=True)
    assert select.value == "a"
    select.value = opaque
    assert (select.label, changes) == ("Label B", [select])
    # Descriptions travel to the view beside the labels, "" where an option has none.
    assert (select.placeholder, select._options_descriptions) == ("Choose", ("", "", "c"))
    select.options = [{"label": "X", "value": 9, "description": "nine"}, "y"]
    assert select.options == (("X", 9), ("y", "y")) and select._options_descriptions == ("nine", "")
    assert Singleselect(options=[1, 2]).value is None
    with pytest.raises(ValueError, match="width"):
        Singleselect(width="huge")


def test_multiselect_value_is_a_list_and_change_fires():
    changes = []
    select = Multiselect(options=[("A", 1), ("B", 2)], on_change=changes.append, css_classes=["x"])
    assert select.value == []
    select.value = [2, 1]
    assert select.value == [2, 1] and select.label == ["B", "A"] and changes == [select]
    assert "x" in select._dom_classes
    select.options = [{"label": "C", "value": 3, "description": "three"}]
    assert select._select._options_descriptions == ("three",)
    assert Multiselect(options=["p", "q"], set_soft_value=True).value == ["p"]


ABC = ["a", "b", "c"]


@pytest.mark.parametrize(("widget", "options", "chosen", "new_options", "kept", "label", "changes"), [
    pytest.param(Singleselect, ABC, "b", ["c", "b"], "b", "b", 0, id="single-still-offered-stays"),
    pytest.param(Singleselect, ABC, "b", [("B!", "b"), "c"], "b", "B!", 0, id="single-relabelled-keeps-value"),
    pytest.param(Singleselect, ABC, "b", ["q", "r"], None, None, 1, id="single-gone-leaves-nothing-chosen"),
    pytest.param(Singleselect, ABC, None, ["q", "r"], None, None, 0, id="single-none-chosen-stays-empty"),
    pytest.param(Singleselect, [1, 2], 2, [5, np.int64(2)], 2, "2", 0, id="single-numpy-column-label-stays"),
    pytest.param(Multiselect, ABC, ["c", "a"], ["a", "b", "c"], ["c", "a"], ["c", "a"], 0, id="multi-order-kept"),
    pytest.param(Multiselect, ABC, ["c", "a"], ["d", ("C", "c")], ["c"], ["C"], 1, id="multi-gone-dropped-relabelled"),
    pytest.param(Multiselect, ABC, ["c"], [], [], [], 1, id="multi-no-options-left"),
])
def test_new_options_keep_a_choice_that_is_still_offered(widget, options, chosen, new_options, kept, label, changes):
    seen = []
    select = widget(options=options, value=chosen, on_change=lambda w: seen.append(w.value))
    select.options = new_options
    assert (select.value, select.label, len(seen)) == (kept, label, changes)


def test_multiselect_choices_by_value_label_or_index_agree():
    from traitlets import TraitError

    from tests.conftest import state_from_browser

    labels = [f"c{i}" for i in range(3000)]
    select = Multiselect(options=labels, value=labels)  # all of a wide frame's columns
    assert select.value == labels and select._select.index == tuple(range(3000))
    state_from_browser(select._select, index=[2, 0])
    assert select.value == ["c2", "c0"] and select.label == ["c2", "c0"]
    select._select.label = ("c1",)
    assert select.value == ["c1"]
    with pytest.raises(TraitError):
        select.value = ["missing"]
    unhashable = Multiselect(options=[("a", [1]), ("b", [2])], value=[[2]])
    assert unhashable.value == [[2]] and unhashable.label == ["b"]


def test_text_runs_execute_and_submit_callbacks_on_enter():
    calls = []

    class Step:
        def execute(self):
            calls.append("execute")

    text = Text(value="v", execute=Step(), on_submit=lambda widget: calls.append(widget.value))
    from_browser(text, event="submit")
    assert calls == ["execute", "v"]


def test_a_closed_figure_widget_is_freed():
    import gc
    import weakref

    import plotly.graph_objs as go

    def shown_and_closed():
        figure = go.FigureWidget(go.Scatter(x=[1, 2], y=[3, 4]))
        helper.close_widget_tree(ipywidgets.VBox([figure]))
        return weakref.ref(figure)

    closed = shown_and_closed()
    collect_garbage()
    assert closed() is None


class BrowserFigure:
    """What the browser's model of a FigureWidget gets from the state updates the widget
    sends: the figure a view draws when the page shows the widget (its `_widget_data` and
    `_widget_layout`), and the edit messages, which every view the page ever drew of the
    widget applies, also those it dropped (and those fail)."""

    def __init__(self, widget):
        self.widget, self.sent, self.edits = widget, set(), []
        send = widget._send

        def record(msg, buffers=None):
            state = msg.get("state", {})
            self.sent.update(state)
            self.edits.extend(key for key, value in state.items() if key.startswith("_py2js_") and value is not None)
            return send(msg, buffers)

        widget._send = record

    def shows(self, figure):
        """Whether a view drawn now shows `figure` (trace ids aside), with no edit sent."""
        held = [{key: value for key, value in trace.items() if key != "uid"} for trace in self.widget._widget_data]
        return ({"_widget_data", "_widget_layout"} <= self.sent and self.edits == []
                and _plain({"data": held, "layout": self.widget._widget_layout}) == _plain(figure))


def _plain(figure):
    """The description of a figure (or of a dict of data and layout) as JSON gives it, without
    empty dicts: an empty font and no font draw the same."""
    import json

    import plotly.graph_objs as go

    def without_empty(value):
        if isinstance(value, dict):
            return {key: without_empty(item) for key, item in value.items() if item != {}}
        if isinstance(value, list):
            return [without_empty(item) for item in value]
        return value

    return without_empty(json.loads(go.Figure(figure).to_json()))


def _figures():
    import plotly.express as px

    frame = pd.DataFrame({"x": [1, 2, 3, 4], "y": [4, 1, 3, 2], "kind": ["a", "b", "a", "b"],
                          "side": ["l", "l", "r", "r"]})
    return {
        "scatter": lambda: px.scatter(frame, x="x", y="y"),
        "titled scatter": lambda: px.scatter(frame, x="x", y="y", title="Sales", width=900),
        "coloured scatter": lambda: px.scatter(frame, x="x", y="y", color="kind"),
        "bar": lambda: px.bar(frame, x="kind", y="y"),
        "facet rows": lambda: px.scatter(frame, x="x", y="y", facet_row="side", color="kind"),
        "pie": lambda: px.pie(frame, names="kind", values="y"),
        "empty": lambda: {"data": [], "layout": {}},
    }


@pytest.mark.parametrize(("before", "after"), [
    ("scatter", "titled scatter"),      # keys added
    ("titled scatter", "scatter"),      # the title and width go in the browser too
    ("scatter", "coloured scatter"),    # more traces of the same type
    ("coloured scatter", "bar"),        # other type, fewer traces
    ("facet rows", "scatter"),          # the facet axes and labels go
    ("scatter", "facet rows"),
    ("bar", "pie"),                     # no axes at all
    ("pie", "empty"),
    ("empty", "titled scatter"),
])
def test_a_figure_put_into_a_widget_is_what_the_browser_then_holds(before, after):
    from frameloom.helper import figure_into_widget, figure_widget

    figures = _figures()
    widget = figure_widget(figures[before]())
    browser = BrowserFigure(widget)
    new = figures[after]()
    assert figure_into_widget(widget, new) is widget
    expected = new if not isinstance(new, dict) else __import__("plotly.graph_objs").graph_objs.Figure(new)
    assert browser.shows(expected)
    # The kernel's side agrees: the widget is the new figure.
    shown = widget.to_dict()
    assert [trace["type"] for trace in shown["data"]] == [trace.type for trace in expected.data]
    assert _plain({"layout": shown["layout"]}) == _plain({"layout": expected.to_dict()["layout"]})
    widget.close()


def test_a_figure_put_into_a_widget_keeps_dates_and_refuses_what_is_no_figure():
    import plotly.express as px
    import plotly.graph_objs as go

    from frameloom.helper import figure_into_widget, figure_widget

    widget = figure_widget(go.Figure())
    frame = pd.DataFrame({"when": pd.date_range("2024-01-01", periods=3), "b": [4, 5, 6]})
    figure_into_widget(widget, px.line(frame, x="when", y="b"))
    sent = widget._data[0]["x"]
    assert sent.dtype == "datetime64[us]" and str(sent[0]) == "2024-01-01T00:00:00.000000"
    with pytest.raises(ValueError):
        figure_into_widget(widget, 3)
    with pytest.raises(ValueError):
        figure_into_widget(widget, go.Figure(go.Scatter(y=[1]), frames=[go.Frame(data=[go.Scatter(y=[2])])]))
    # A refused figure leaves the widget as it was.
    assert list(widget.data[0].y) == [4, 5, 6]
    widget.close()


def test_a_figure_widget_opens_to_the_page_whole(monkeypatch):
    """plotly opened a figure's comm before it put in the traces and layout, and sent them as
    changes: anywidget drops each change to a figure whose code the page has not run within
    2 s, and a page listing the kernel's widgets meanwhile got it half-made; either way the
    chart stayed empty."""
    import comm
    import plotly.express as px

    from frameloom.helper import figure_widget

    opened = []
    create_comm = comm.create_comm

    def create_and_keep_what_it_opens_with(**kwargs):
        made = create_comm(**kwargs)
        opened.append(kwargs["data"]["state"])
        return made

    monkeypatch.setattr(comm, "create_comm", create_and_keep_what_it_opens_with)
    widget = figure_widget(px.scatter(x=[1, 2, 3], y=[4, 5, 6], title="whole"))
    state, = opened
    assert [list(trace["y"]) for trace in state["_widget_data"]] == [[4, 5, 6]]
    assert state["_widget_layout"]["title"]["text"] == "whole"
    assert state["_config"] == {"responsive": True} and list(state["_dom_classes"]) == ["frameloom-figure-fit"]
    assert state["_view_count"] is None
    widget.close()


def test_a_figure_widget_sends_its_dates_as_texts_and_keeps_them_as_dates():
    import json

    import plotly.express as px

    from frameloom.helper import figure_into_widget, figure_widget

    # The texts plotly.js reads as dates: JSON writes a list of datetimes one date at a time,
    # a tenth of a second for a figure of 10,000 dates.
    when = pd.Series([pd.Timestamp("2024-01-01 10:30:00.000001"), pd.NaT, pd.Timestamp("2024-01-03")])
    texts = ["2024-01-01T10:30:00.000001", None, "2024-01-03T00:00:00.000000"]
    frame = pd.DataFrame({"when": when, "b": [4, 5, 6]})
    widget = figure_widget(px.scatter(frame, x="when", y="b"))

    def sent():
        return json.loads(json.dumps(widget.get_state()["_widget_data"]))[0]

    assert sent()["x"] == texts
    figure_into_widget(widget, px.scatter(frame, x="b", y="when"))
    assert sent()["y"] == texts
    # The kernel's figure keeps its dates.
    assert widget.data[0].y.dtype == "datetime64[us]"
    widget.close()


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize(("value", "expected"), [
    pytest.param({"x": ["S", NAN, "C"], "shape": (2, -INF), "n": 3}, {"x": ["S", None, "C"], "shape": (2, None), "n": 3},
                 id="in-dicts-lists-and-tuples"),
    pytest.param([[[np.float64("nan")], [1.5]], "nan"], [[[None], [1.5]], "nan"], id="nested-numpy-float"),
    pytest.param({"buffer": memoryview(np.array([NAN])), "flag": True}, None, id="buffers-left-as-they-are"),
    pytest.param({"x": ["S", None, "C"], "y": (1.0, 2)}, None, id="nothing-to-replace-is-not-copied"),
])
def test_a_widget_state_has_null_for_the_floats_json_cannot_write(value, expected):
    from frameloom._json_floats import json_floats

    made = json_floats(value)
    # A tuple stays a tuple: (2, None) == [2, None] is false.
    assert made is value if expected is None else made == expected


def test_a_state_nested_past_python_s_limit_raises_instead_of_crashing():
    from frameloom._json_floats import json_floats

    nested = [NAN]
    for _ in range(100_000):
        nested = [nested]
    with pytest.raises(RecursionError):
        json_floats(nested)


def missing_values():
    """A frame whose text column and hover column miss values: two values of each a figure
    carries in lists, as NaN."""
    return pd.DataFrame({"Embarked": ["S", np.nan, "C"], "Fare": [7.25, 80.0, 71.3], "Score": [1.0, INF, NAN]})


def bar_of(frame):
    import plotly.express as px

    return px.bar(frame, x="Embarked", y="Fare", hover_data=["Score"])


def edited_in_the_kernel(frame):
    widget = helper.figure_widget(bar_of(frame.fillna({"Embarked": "Q", "Score": 0.0})))
    widget.data[0].x = frame["Embarked"].to_numpy()
    widget.data[0].customdata = frame[["Score"]].to_numpy()
    return widget


@pytest.mark.parametrize("show", [
    pytest.param(lambda frame: helper.figure_widget(bar_of(frame)), id="a-new-figure"),
    pytest.param(lambda frame: helper.figure_into_widget(helper.figure_widget(bar_of(frame.dropna())), bar_of(frame)),
                 id="put-into-a-figure-widget"),
    pytest.param(edited_in_the_kernel, id="an-edit-in-the-kernel"),
])
def test_every_message_of_a_figure_is_json_with_null_for_missing_values(monkeypatch, show):
    import json

    import comm

    messages = []

    class RecordingComm:
        kernel = object()

        def __init__(self, data=None, **_):
            self.comm_id = "figure"
            messages.append(data)

        def send(self, data=None, **_):
            messages.append(data)

        def on_msg(self, callback):
            pass

        def close(self, *args, **kwargs):
            pass

    monkeypatch.setattr(comm, "create_comm", lambda **kw: RecordingComm(**kw))
    widget = show(missing_values())
    # What jupyter_client writes without a warning: no NaN, no infinity.
    sent = json.dumps(messages, allow_nan=False)
    assert '["S", null, "C"]' in sent and "[[1.0], [null], [null]]" in sent
    widget.close()


@pytest.mark.parametrize(("told", "finds_the_code"), [
    pytest.param([], False, id="no-page-told"),
    pytest.param(["own"], True, id="the-kernel-s-plotly-code"),
    pytest.param(["own", "own"], True, id="two-pages"),
    pytest.param(["other"], False, id="another-plotly-s-code"),
    pytest.param(["upper"], False, id="sha256-not-lowercase-hex"),
    pytest.param([None, 5], False, id="missing-or-not-text"),
])
def test_a_figure_widget_finds_the_code_where_the_page_serves_its_plotly_s_code(monkeypatch, told, finds_the_code):
    import json

    import plotly.express as px
    import plotly.graph_objs as go

    from frameloom.wrangler import Wrangler

    monkeypatch.setattr(helper, "_SERVED_PLOTLY_WIDGETS", frozenset())
    own = helper._plotly_widget_sha256()
    sha256 = {"own": own, "other": "0" * 64, "upper": own.upper(), None: None, 5: 5}
    shell = Wrangler(pd.DataFrame({"a": [1, 2]}))
    for name in told:
        from_browser(shell, type="plotly_widget", sha256=sha256[name])
    widget = helper.figure_widget(px.scatter(x=[1, 2], y=[3, 4]))
    # What its opening message sends to the page, and a saved notebook keeps: lines that find
    # the code as the drawing page's configuration names it, on that page's own server.
    state = widget.get_state()
    if finds_the_code:
        assert state["_esm"] == helper._plotly_widget_loader()
        assert f'=== "{own}"' in state["_esm"] and "http" not in state["_esm"] and "127.0.0.1" not in state["_esm"]
    else:
        assert state["_esm"] == str(go.FigureWidget._esm)
    assert (len(json.dumps(state, default=str)) < 20_000) == finds_the_code
    # The same figure widget otherwise.
    assert isinstance(widget, go.FigureWidget) and widget._view_count is None and list(widget.data[0].y) == [3, 4]
    widget.close()
    helper.close_widget_tree(shell)


def test_the_page_s_word_is_taken_from_the_moment_the_interface_opens(monkeypatch):
    # The page may answer as soon as the widget opens, while the rest of the interface is
    # still built (on a worker, beside a warm-up).
    from frameloom.wrangler import Wrangler

    monkeypatch.setattr(helper, "_SERVED_PLOTLY_WIDGETS", frozenset())
    sha256 = helper._plotly_widget_sha256()
    opened = []

    def open_and_hear_from_the_page(self):
        original_open(self)
        if not opened:
            opened.append(self)
            from_browser(self, type="plotly_widget", sha256=sha256)

    original_open = Wrangler.open
    monkeypatch.setattr(Wrangler, "open", open_and_hear_from_the_page)
    shell = Wrangler(pd.DataFrame({"a": [1, 2]}))
    assert opened == [shell] and helper._plotly_widget_loader() is not None
    helper.close_widget_tree(shell)


def test_a_change_made_in_the_browser_is_kept_and_not_sent_back():
    import plotly.express as px

    from frameloom.helper import figure_widget
    from tests.conftest import state_from_browser

    widget = figure_widget(px.scatter(x=[1, 2, 3], y=[4, 5, 6]))
    assert widget._view_count is None  # the browser does not count its views
    browser = BrowserFigure(widget)
    state_from_browser(widget, _js2py_relayout={"relayout_data": {"xaxis.range": [0, 2]}, "source_view_id": "v1"})
    assert list(widget.layout.xaxis.range) == [0, 2] and browser.edits == []
    widget.layout.title.text = "set in the kernel"  # still sent to the views
    assert browser.edits == ["_py2js_relayout"]
    widget.close()


def test_a_closed_figure_takes_what_the_page_sent_it_before_it_heard_of_the_close(caplog, monkeypatch):
    """The page answers each figure it draws with its traces as drawn: a Chart tab closed
    right after a change closes the figure before that answer arrives."""
    import comm
    import plotly.express as px

    from frameloom.helper import figure_widget

    manager = comm.get_comm_manager()

    def page_answers(comm_id):
        manager.comm_msg(None, None, {"content": {"comm_id": comm_id, "data": {
            "method": "update", "state": {"_js2py_traceDeltas": {"trace_deltas": [], "trace_edit_id": 0}},
            "buffer_paths": []}}})

    first, second = figure_widget(px.scatter(x=[1, 2], y=[3, 4])), figure_widget(px.scatter(x=[1], y=[2]))
    closed = first.comm.comm_id
    with caplog.at_level(logging.WARNING):
        helper.close_widget_tree(ipywidgets.VBox([first]))
        page_answers(closed)
        assert caplog.text == ""
        # A page loaded anew restores the widgets of the kernel's widget comms: a closed one is none.
        assert closed not in [key for key, held in manager.comms.items() if held.target_name == "jupyter.widget"]
        # Not for ever: long after, a message to the closed figure is a fault worth seeing.
        monkeypatch.setattr(helper, "_LATE_FIGURE_MESSAGES_SECONDS", -1)
        second.close()
        page_answers(closed)
    assert f"No such comm: {closed}" in caplog.text


def test_the_browser_s_edits_on_the_main_thread_and_a_refill_on_a_worker_take_turns():
    import plotly.express as px

    from frameloom.helper import figure_into_widget, figure_widget

    # A chart fills its figure anew on a worker while the page's resizes and zooms reach the
    # figure on the main thread; copying a layout that the other thread changed failed with
    # "dictionary changed size during iteration".
    frame = pd.DataFrame({"a": range(50), "b": range(50), "c": ["x", "y"] * 25})
    figures = [px.line(frame, x="a", y="b", facet_row="c"), px.scatter(frame, x="a", y="b")]
    widget = figure_widget(figures[0])
    failures, done = [], threading.Event()

    def refill():
        try:
            for index in range(100):
                figure_into_widget(widget, figures[index % 2])
        except Exception as error:  # noqa: BLE001 - reported by the assertion below
            failures.append(error)
        finally:
            done.set()

    switch_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # threads switch often, as they may on a busy machine
    try:
        worker = threading.Thread(target=refill)
        worker.start()
        edit = 0
        while not done.is_set():
            edit += 1
            widget.set_state({"_js2py_relayout": {
                "relayout_data": {"xaxis.range": [0, edit], "yaxis.title.text": str(edit)},
                "source_view_id": "view"}})
        worker.join()
    finally:
        sys.setswitchinterval(switch_interval)
    widget.close()
    assert failures == []


def test_plotlys_own_mapbox_template_parts_keep_quiet_and_the_users_own_still_warn():
    """Each figure makes its template's *mapbox parts, whose deprecation plotly hides only as
    long as no other thread's catch_warnings puts the filters back: frameloom's filter hides
    them also where the notebook shows every warning."""
    import plotly.graph_objects as go

    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        helper.quiet_plotly_template_deprecations()
        go.Figure(data=[{"type": "scattermapbox"}, {"type": "densitymapbox"}])  # made by plotly, as a template's parts
        go.Scattermapbox()  # the user's own
    assert [(w.filename, str(w.message).split("!")[0]) for w in seen] == [(__file__, "*scattermapbox* is deprecated")]


# A fresh kernel (plotly imported by nobody yet, or by the user first) draws its first chart.
FIRST_CHART = """import sys, warnings
import pandas as pd
{users_import}
import frameloom.views.chart_builder_options as options
from frameloom.wrangler import create_dataframe_ui
options.execute_asynchronously = lambda function, *args: function(*args)
df = pd.DataFrame({{"x": [1, 2], "y": [3, 4]}})
ui = create_dataframe_ui(df, symbols={{"df": df}}, df_name="df")
ui.chart_button._handle_button_msg(None, {{"event": "click"}}, [])
chart = ui.charts[-1]
chart.figure_type_input.value = "scatter"
chart.config_selector.config_type.value = [options.XAxis]
chart.configs[-1].singleselect.value = "x"
chart.config_selector.config_type.value = [options.YAxisWithMultipleColumns]
chart.configs[-1].columns.value = ["y"]
(figure,) = chart.result_renderer.result_outlet.children
print([list(map(int, trace.y)) for trace in figure.data])
print(warnings.formatwarning("the user's", UserWarning, "cell.py", 3, line="warnings.warn(...)"), end="")
"""


@pytest.mark.parametrize(("users_import", "shown"), [
    # Python's own form, with the warning's source line.
    pytest.param("", "cell.py:3: UserWarning: the user's\n  warnings.warn(...)\n", id="frameloom-imports-plotly"),
    # plotly's one-line form, which the user's own import set: as without frameloom.
    pytest.param("import plotly.tools", "cell.py:3: UserWarning:\n\nthe user's\n\n", id="the-user-imported-plotly"),
])
def test_the_first_chart_leaves_the_notebooks_warning_form_as_it_found_it(users_import, shown):
    """plotly.tools, which plotly's first figure imports, sets its one-line form of warnings for
    the whole kernel: a notebook's warnings lost their source line once frameloom drew a chart."""
    import subprocess

    result = subprocess.run([sys.executable, "-c", FIRST_CHART.format(users_import=users_import)],
                            capture_output=True, text=True, check=True)
    assert result.stdout == f"[[3, 4]]\n{shown}"
