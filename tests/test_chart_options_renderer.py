"""The result renderer: requests run in the background on a copy of the kernel's variables,
only the latest one shows, errors show with their code and trace, and the code area."""
import threading

import ipywidgets as widgets
import pandas as pd
import plotly.graph_objs as go
import pytest
import traitlets

import frameloom.views.chart_builder_options as options
from frameloom import helper
from frameloom.views.chart_builder_options import ResultRenderer
from chart_support import Builder, click, held_runs, row, shown, show_code, stderr, synchronous, texts  # noqa: F401
from exploration_support import plotly_builds  # noqa: F401 - a fixture

SCATTER = """
    import plotly.express as px
    fig = px.scatter(df, x='a', y='b')
"""
HYPHENS = "-" * 29 + "\n"


def renderer(**symbols):
    builder = Builder(df=pd.DataFrame({"a": [1, 2, 3], "b": [4, 5, 6]}), symbols=symbols)
    result = ResultRenderer(chart_builder=builder)
    result.render()
    return result


def figure_titles(outlet):
    return [child.layout.title.text for child in outlet.children if isinstance(child, go.FigureWidget)]


def test_a_request_shows_loading_then_the_figure_built_on_a_copy_of_the_variables(held_runs, plotly_builds):
    result = renderer(df="the user's own variable", other=1)
    assert shown(result) == [result.code_outlet, result.result_outlet] and row(result)[0].layout.width == "100%"
    result.show_code_result(SCATTER, "fig")
    assert result.final_code == "import plotly.express as px\nfig = px.scatter(df, x='a', y='b')"
    loading, spacer = result.result_outlet.children
    assert loading.value == "Loading ..." and spacer is result.big_spacer
    assert texts(spacer) == ["<br>" * 20]
    ((run, args),) = held_runs
    assert run == result._try_to_render_code and args[0] == 1
    plotly_builds.clear()
    run(*args)
    (figure,) = result.result_outlet.children
    assert isinstance(figure, go.FigureWidget) and list(figure.data[0].y) == [4, 5, 6]
    assert all(held for _, held in plotly_builds) and plotly_builds
    # The frame was bound in a copy: the kernel's variables are as they were.
    assert result.chart_builder.frame_history.symbols == {"df": "the user's own variable", "other": 1}
    assert loading.comm is None  # replaced widgets the renderer made are closed
    # The next figure shows in the same widget: hidden meanwhile, not closed.
    result.show_code_result(SCATTER.replace("y='b'", "y='a'"), "fig")
    assert figure.comm is not None and spacer.comm is not None
    run, args = held_runs[1]
    run(*args)
    assert result.result_outlet.children == (figure,) and list(figure.data[0].y) == [1, 2, 3]
    assert figure.layout.yaxis.title.text == "a"


MAKE = """
fig = make({title!r})
"""


def figure_maker(made, gate=None, entered=None):
    def make(title):
        made.append(title)
        if title == "first" and gate is not None:
            entered.set()
            gate.wait(5)
        return go.Figure(layout_title_text=title)
    return make


def record_shown(outlet):
    seen = []
    outlet.observe(lambda change: seen.extend(figure_titles(outlet)), names="children")
    return seen


@pytest.mark.parametrize("order", [[0, 1], [1, 0]], ids=["in-order", "reversed"])
def test_a_request_stale_before_its_run_never_runs(held_runs, order):
    made = []
    result = renderer(make=figure_maker(made))
    seen = record_shown(result.result_outlet)
    result.show_code_result(MAKE.format(title="first"), "fig")
    result.show_code_result(MAKE.format(title="second"), "fig")
    for i in order:
        run, args = held_runs[i]
        run(*args)
    assert (made, seen, figure_titles(result.result_outlet)) == (["second"], ["second"], ["second"])


@pytest.mark.parametrize("shown_before", [False, True], ids=["new-widget", "kept-widget"])
def test_a_slow_first_run_never_covers_a_faster_second(monkeypatch, shown_before):
    threads = []

    def start(function, *args):
        threads.append(threading.Thread(target=function, args=args))
        threads[-1].start()

    monkeypatch.setattr(options, "execute_asynchronously", start)
    made, gate, entered = [], threading.Event(), threading.Event()
    result = renderer(make=figure_maker(made, gate, entered))
    if shown_before:  # both runs put their figure into the widget of an earlier one
        result.show_code_result(MAKE.format(title="zero"), "fig")
        threads.pop().join(60)
        made.clear()
    widgets_made = []
    new_widget = helper.figure_widget

    def figure_widget(figure):
        widgets_made.append(new_widget(figure))
        return widgets_made[-1]

    monkeypatch.setattr(helper, "figure_widget", figure_widget)
    seen = record_shown(result.result_outlet)
    result.show_code_result(MAKE.format(title="first"), "fig")
    assert entered.wait(60)  # the first run is under way
    result.show_code_result(MAKE.format(title="second"), "fig")
    gate.set()
    for thread in threads:
        thread.join(60)
    assert made == ["first", "second"]
    assert (seen, figure_titles(result.result_outlet)) == (["second"], ["second"])
    # One figure widget in all: the stale run's own, filled by the newer run (each new one
    # sends plotly's widget code to the page again).
    (figure,) = result.result_outlet.children
    assert widgets_made == ([] if shown_before else [figure]) and figure.comm is not None


class SlowOutlet(widgets.VBox):
    """A result area that takes its time to show the figure titled "first"."""

    def __init__(self):
        super().__init__()
        self.showing_first, self.gate = threading.Event(), threading.Event()

    @traitlets.validate("children")
    def _wait_for_gate(self, proposal):
        if "first" in figure_titles_of(proposal.value):
            self.showing_first.set()
            self.gate.wait(5)
        return proposal.value


def figure_titles_of(children):
    return [child.layout.title.text for child in children if isinstance(child, go.FigureWidget)]


def test_a_run_past_its_check_shows_its_figure_before_a_newer_run_can(monkeypatch):
    main = threading.current_thread()
    threads = []

    def start(function, *args):
        if threading.current_thread() is main:
            threads.append(threading.Thread(target=function, args=args))
            threads[-1].start()
        else:
            function(*args)

    monkeypatch.setattr(options, "execute_asynchronously", start)
    result = renderer(make=figure_maker([]))
    result.result_outlet = outlet = SlowOutlet()
    second_done = threading.Event()
    result.show_code_result(MAKE.format(title="first"), "fig")
    assert outlet.showing_first.wait(60)  # its run passed its check and is showing its figure

    def second_request():
        result.show_code_result(MAKE.format(title="second"), "fig")
        second_done.set()

    threads.append(threading.Thread(target=second_request))
    threads[-1].start()
    # The newer run waits until the older one has shown its figure; were it to go ahead, its
    # figure would be shown first and then covered by the older one for good.
    assert not second_done.wait(1)
    outlet.gate.set()
    for thread in threads:
        thread.join(60)
    assert figure_titles(result.result_outlet) == ["second"]


FAILING = """
    x = 1
    raise ValueError('bad <value>')
"""
ERROR_HEAD = ("ValueError: bad <value>\n\n\n\nCode that produced the error:\n" + HYPHENS +
              "x = 1\nraise ValueError('bad <value>')\n\n\n\nFull stack trace:\n" + HYPHENS +
              "Traceback (most recent call last):\n")


def callback_widget(exception):
    return widgets.HTML(f"handled {type(exception).__name__}")


def callback_failing(exception):
    raise RuntimeError("callback broke")


@pytest.mark.parametrize(("on_exception", "raw", "shows"), [
    pytest.param(None, False, "error", id="default-callback"),
    pytest.param(lambda exception: None, True, "error", id="callback-without-widget"),
    pytest.param(callback_widget, False, "handled ValueError", id="callback-widget"),
    pytest.param(callback_widget, True, "error", id="callback-widget-but-raw-exceptions"),
    pytest.param(callback_failing, False, "chained", id="callback-fails"),
])
def test_a_failing_run_shows_the_callback_widget_or_the_error(synchronous, monkeypatch, on_exception, raw, shows):
    monkeypatch.setattr(options.env, "SHOW_RAW_EXCEPTIONS", raw)
    result = renderer()
    seen = []
    callback = on_exception and (lambda exception: seen.append(exception) or on_exception(exception))
    if callback is None:
        result.show_code_result(FAILING, "fig")
    else:
        result.show_code_result(FAILING, "fig", on_exception=callback)
    (widget,) = result.result_outlet.children
    if on_exception is not None:
        assert [type(e) for e in seen] == [ValueError]
    if shows.startswith("handled"):
        assert widget.value == shows
        return
    assert "frameloom-output-wrap-text" in widget._dom_classes
    text = stderr(widget)
    chained = shows == "chained"
    assert text.startswith(ERROR_HEAD) and ("During handling of the above exception" in text) is chained
    assert text.endswith("RuntimeError: callback broke\n" if chained else "ValueError: bad <value>\n")


def test_what_is_not_a_figure_fails_and_a_failing_code_part_still_shows_the_trace(synchronous):
    class Broken(ResultRenderer):
        def _get_full_code(self):
            raise KeyError("no code")

    result = renderer()
    result.show_code_result("fig = 'not a figure'", "fig")
    (widget,) = result.result_outlet.children
    assert stderr(widget).startswith("ValueError: ") and "fig = 'not a figure'" in stderr(widget)

    broken = Broken(chart_builder=result.chart_builder)
    try:
        raise TypeError("run failed")
    except TypeError as error:
        output = broken._get_stacktrace(error)
    assert stderr(output).startswith("TypeError: run failed\n\n\n\nFull stack trace:\n" + HYPHENS + "Traceback")


def test_an_error_shows_in_place_of_the_figure_and_the_next_figure_reuses_its_widget(synchronous):
    result = renderer(make=figure_maker([]))
    result.show_code_result(MAKE.format(title="first"), "fig")
    (figure,) = result.result_outlet.children
    result.show_code_result(FAILING, "fig")
    (error,) = result.result_outlet.children
    assert stderr(error).startswith("ValueError: bad <value>") and figure.comm is not None
    result.show_code_result("fig = 'not a figure'", "fig")
    assert error.comm is None and stderr(result.result_outlet.children[0]).startswith("ValueError: ")
    result.show_code_result(MAKE.format(title="second"), "fig")
    assert result.result_outlet.children == (figure,) and figure_titles(result.result_outlet) == ["second"]
    # Closing the chart closes the figure it kept.
    from frameloom.chart_builder import _close_block
    _close_block(result)
    assert figure.comm is None


@pytest.mark.parametrize(("code", "classes"), [
    pytest.param("fig = px.scatter(df, x='a', y='b')", ("frameloom-figure-fit", "frameloom-figure-rows-1"), id="one"),
    pytest.param("fig = px.scatter(df, x='a', y='b', facet_row='c')", ("frameloom-figure-fit", "frameloom-figure-rows-2"),
                 id="facet-rows"),
    pytest.param("fig = px.scatter(df, x='a', y='b', facet_row='c', height=900)", ("frameloom-figure-fit",),
                 id="user-height"),
])
def test_the_figure_is_marked_to_fit_its_area_and_its_code_draws_it_unchanged(synchronous, code, classes):
    builder = Builder(df=pd.DataFrame({"a": [1, 2, 3], "b": [4, 5, 6], "c": ["x", "y", "x"]}))
    result = ResultRenderer(chart_builder=builder)
    result.render()
    code = "import plotly.express as px\n" + code
    for _ in range(2):  # a new widget, then the kept one
        result.show_code_result(code, "fig")
        (figure,) = result.result_outlet.children
        assert figure._dom_classes == classes and figure._config == {"responsive": True}
        drawn = options.exec_code(code=code, symbols={"df": builder.frame_history.df}, result_name="fig")
        assert without_empty(figure.layout.to_plotly_json()) == without_empty(drawn.layout.to_plotly_json())


def without_empty(value):
    """A figure's description without empty dicts: an empty font and no font draw the same."""
    if isinstance(value, dict):
        return {key: without_empty(item) for key, item in value.items() if item != {}}
    if isinstance(value, (list, tuple)):
        return [without_empty(item) for item in value]
    return value


def test_an_embeddable_shows_at_once_and_gives_way_to_the_pending_run(held_runs):
    result = renderer()
    result.show_code_result(SCATTER, "fig")
    embeddable = widgets.HTML("waiting for you")
    result.show_embeddable(embeddable)
    assert result.result_outlet.children == (embeddable,) and result._current_render_id == 1
    run, args = held_runs[0]
    run(*args)
    assert isinstance(result.result_outlet.children[0], go.FigureWidget)
    assert embeddable.comm is not None  # the caller's widget is not the renderer's to close


def code_shown(result):
    return [output.outputs[0]["data"]["text/markdown"] for output in result.code_outlet.children[1:]]


def test_the_code_area_and_its_shared_show_code_flag(held_runs, show_code):
    first, second = renderer(), renderer()
    first.show_code_result(SCATTER, "fig")
    second.show_code_result("fig = None", "fig")
    copy, toggle = first.code_outlet.children[0].children
    assert (copy.copy_string, copy.description, toggle.description) == (first.final_code, "Copy code", "Show code")
    assert code_shown(first) == []
    click(toggle)
    assert options.SHOW_CODE is True
    assert texts(first.code_outlet) == ["Copy code", "Hide code"]
    assert code_shown(first) == [f"```python\n{first.final_code}\n```"]
    assert "frameloom-output-wrap-text" in first.code_outlet.children[1]._dom_classes
    assert texts(second.code_outlet) == ["Copy code", "Show code"]  # until it draws again
    assert texts(renderer().code_outlet) == [] and code_shown(second) == []
    third = renderer()
    third.show_code_result("fig = 3", "fig")
    assert code_shown(third) == ["```python\nfig = 3\n```"]
    click(second.code_outlet.children[0].children[1])
    assert options.SHOW_CODE is False and texts(second.code_outlet) == ["Copy code", "Show code"]
    assert code_shown(second) == []



def test_a_redraw_keeps_the_code_areas_buttons_for_the_click_the_page_sent_meanwhile(held_runs, show_code):
    """A redraw (a step, Undo, another property, a hint in place of the figure) changes the
    texts of the code area's buttons, not the buttons: a click on the ones the page still shows
    reaches buttons the kernel holds open, and acts on the code drawn last."""
    result = renderer()
    result.show_code_result(SCATTER, "fig")
    (buttons,) = result.code_outlet.children
    copy, toggle = buttons.children
    result.show_no_code()
    assert result.code_outlet.children == () and buttons.comm is not None
    result.show_code_result("fig = 3", "fig")
    assert result.code_outlet.children == (buttons,) and buttons.children == (copy, toggle)
    assert copy.copy_string == "fig = 3" and all(widget.comm is not None for widget in (copy, toggle))
    click(toggle)
    assert toggle.description == "Hide code" and code_shown(result) == ["```python\nfig = 3\n```"]
    shown_before = result.code_outlet.children[1]
    result.show_code_result(SCATTER, "fig")
    assert result.code_outlet.children[0] is buttons and shown_before.comm is None
    assert code_shown(result) == [f"```python\n{result.final_code}\n```"]
    click(toggle)
    assert result.code_outlet.children == (buttons,) and toggle.description == "Show code"

def test_dates_reach_the_browser_as_dates(synchronous):
    # A FigureWidget sends nanosecond timestamps as plain numbers: the axis would show 1.6e18.
    builder = Builder(df=pd.DataFrame({"when": pd.date_range("2024-01-01", periods=3), "b": [4, 5, 6]}))
    result = ResultRenderer(chart_builder=builder)
    result.render()
    result.show_code_result("import plotly.express as px\nfig = px.line(df, x='when', y='b')", "fig")
    (figure,) = result.result_outlet.children
    sent = figure._data[0]["x"]
    assert sent.dtype == "datetime64[us]" and str(sent[0]) == "2024-01-01T00:00:00.000000"
