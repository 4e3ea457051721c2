"""Chart code draws the data the user chose, on frames a new user meets: columns of several
levels, labels that read like the code's placeholders, labels that are times, exports beside
later properties; or, where the data cannot be drawn, the message names the property and the
column and says what to change.

Every chart is built through the real builder and options; its code runs with only the frame
bound, as it would when pasted into a fresh kernel."""
import json

import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom import chart_builder as cb
from frameloom.helper import DF_OLD, exec_code
from chart_support import History
from conftest import PANDAS3

options = pytest.importorskip("frameloom.views.chart_builder_options")


def choose(select, label):
    """The option of `select` that shows `label`, as a user picks it by its text."""
    (value,) = [value for shown, value in select.options if shown == label]
    return value


def give(config, value):
    """Give the property `value` through its own inputs: a dict sets several inputs by their
    attribute names; a select or multi-select is given the label(s) it shows."""
    if isinstance(value, dict):
        for name, given in value.items():
            widget = getattr(config, name)
            widget.value = choose(widget, given) if hasattr(widget, "options") else given
        return
    for name in ("singleselect", "columns", "textfield", "file_name", "input"):
        widget = getattr(config, name, None)
        if widget is None:
            continue
        if name == "columns":
            widget.value = [choose(widget, label) for label in value]
        elif name == "singleselect":
            widget.value = choose(widget, value)
        else:
            widget.value = value
        return
    raise AssertionError(f"{type(config).__name__}: no input to give {value!r}")


def chart_of(df, name, figure_type, settings, rendered=False):
    chart = cb.ChartBuilder(History(df, name), figure_type=figure_type)
    if not rendered:
        # The code is run by the test, not in the background.
        chart.request_figure_update = chart.force_figure_update = lambda: None
    for class_name, value in settings:
        held = [c for c in chart.configs if type(c).__name__ == class_name]
        if not held:
            chart.config_got_selected(getattr(options, class_name))
            held = [chart.configs[-1]]
            assert type(held[0]).__name__ == class_name, f"{class_name} could not be added"
        give(held[0], value)
    return chart


def draw(chart, df, name):
    """The figure of the chart's code, run with only the frame bound."""
    code = chart.get_code()
    figure = exec_code(code=code, symbols={name: df}, result_name=cb.figure_variable(name))
    assert isinstance(figure, go.Figure), code
    return figure


# ---------------------------------------------------------------- frames

def levels():
    # Three rows: a tuple read as data has two values, so plotly would refuse its length.
    return pd.DataFrame({("a", "x"): [3, 1, 2], ("a", "y"): [30, 10, 20], ("b", "z"): ["p", "q", "p"]})


def flat_tuples():
    df = levels()
    df.columns = df.columns.to_flat_index()
    return df


def prices():
    days = pd.date_range("2024-01-01", periods=3)
    df = pd.DataFrame({"o": [1, 2, 3], "h": [4, 5, 6], "l": [0, 1, 2], "c": [2, 3, 4]}, index=days)
    df.columns = pd.MultiIndex.from_product([["price"], ["o", "h", "l", "c"]])
    return df.reset_index(names=[("when", "day")])


def placeholders():
    # A column labelled as the frame placeholder, beside one named as the frame itself.
    return pd.DataFrame({DF_OLD: [1, 2, 3], "sales": [7, 8, 9], "v": [4, 5, 6]})


def pivoted():
    long = pd.DataFrame({"k": ["a", "b", "a", "b"], "d": pd.to_datetime(["2024-01-01"] * 2 + ["2024-01-02"] * 2),
                         "v": [1, 2, 3, 4]})
    return long.pivot(index="k", columns="d", values="v").reset_index()


def sales():
    return pd.DataFrame({"Date": pd.date_range("2024-01-01", periods=3), "Sales": [5, 7, 6]})


def trace_values(figure, axis):
    return [list(getattr(trace, axis)) for trace in figure.data]


# ---------------------------------------------------------------- drawn as chosen

LA_X, LA_Y, LB_Z = (str(label) for label in levels().columns)
DAY_ONE = str(pd.Timestamp("2024-01-01"))
FIRST_DAY = pd.Timestamp("2024-01-01")


def drawn_levels(figure, df, files):
    assert trace_values(figure, "x") == [[3, 1, 2]] and trace_values(figure, "y") == [[30, 10, 20]]
    # The axes are titled with the chosen labels.
    assert (figure.layout.xaxis.title.text, figure.layout.yaxis.title.text) == (LA_X, LA_Y)


def drawn_sorted_levels(figure, df, files):
    assert trace_values(figure, "x") == [[1, 2, 3]] and trace_values(figure, "y") == [[10, 20, 30]]
    # Every column of the frame reaches the hover box, under its label.
    (trace,) = figure.data
    assert LB_Z in trace.hovertemplate and [row[-1] for row in trace.customdata] == ["q", "p", "p"]


def drawn_tree(figure, df, files):
    (trace,) = figure.data
    assert sorted(trace.labels) == ["1", "2", "3", "p", "q"]
    assert sorted(trace.values) == [10, 10, 20, 30, 50]


def drawn_candles(figure, df, files):
    (trace,) = figure.data
    assert (list(trace.open), list(trace.high), list(trace.close)) == ([1, 2, 3], [4, 5, 6], [2, 3, 4])


def drawn_placeholder_label(figure, df, files):
    assert trace_values(figure, "x") == [[1, 2, 3]] and trace_values(figure, "y") == [[4, 5, 6]]
    assert figure.layout.title.text == DF_OLD
    assert figure.layout.xaxis.title.text == cb.FIGURE


def drawn_time_label(figure, df, files):
    assert trace_values(figure, "x") == [["a", "b"]] and trace_values(figure, "y") == [[1, 2]]


def exports_last(figure, df, files):
    for name in ("late.json", "late.plotly"):
        saved = json.loads((files / name).read_text())
        assert saved["layout"]["xaxis"]["title"]["text"] == "My X", name


@pytest.mark.parametrize("frame, name, figure_type, settings, drawn", [
    pytest.param(levels, "df", "scatter", [("XAxis", LA_X), ("YAxisWithMultipleColumns", [LA_Y])], drawn_levels,
                 id="levels-scatter"),
    pytest.param(flat_tuples, "df", "scatter", [("XAxis", LA_X), ("YAxisWithMultipleColumns", [LA_Y])],
                 drawn_levels, id="flat-tuple-labels-scatter"),
    pytest.param(levels, "df", "line",
                 [("XAxisWithMaybeSortColumn", LA_X), ("YAxisWithMultipleColumns", [LA_Y]),
                  ("HoverInfoColumns", ["[All columns in dataframe]"])],
                 drawn_sorted_levels, id="levels-sorted-line-hover-all"),
    pytest.param(levels, "df", "treemap", [("TreemapHierarchy", [LB_Z, LA_X]), ("TreemapSectorSize", LA_Y)],
                 drawn_tree, id="levels-treemap"),
    pytest.param(prices, "df", "candlestick",
                 [("CandlestickProperties", {"date_column": "('when', 'day')", "open_column": "('price', 'o')",
                                             "high_column": "('price', 'h')", "low_column": "('price', 'l')",
                                             "close_column": "('price', 'c')"})],
                 drawn_candles, id="levels-candlestick"),
    pytest.param(placeholders, "sales", "scatter",
                 [("XAxis", DF_OLD), ("YAxisWithMultipleColumns", ["v"]), ("FigureTitle", DF_OLD),
                  ("XAxisTitle", cb.FIGURE)],
                 drawn_placeholder_label, id="placeholder-texts-are-data"),
    pytest.param(pivoted, "wide", "bar", [("XAxis", "k"), ("YAxisWithMultipleColumns", [DAY_ONE])],
                 drawn_time_label, id="timestamp-label"),
    pytest.param(sales, "sales", "line",
                 [("XAxisWithMaybeSortColumn", "Date"), ("YAxisWithMultipleColumns", ["Sales"]),
                  ("FigureExportAsJSON", "{files}/late.json"), ("FigureExportAsPlotlyFile", "{files}/late.plotly"),
                  ("XAxisTitle", "My X")],
                 exports_last, id="exports-after-later-properties"),
])
def test_the_chart_code_draws_the_chosen_data(frame, name, figure_type, settings, drawn, tmp_path):
    df = frame()
    settings = [(cls, value.format(files=tmp_path) if isinstance(value, str) else value) for cls, value in settings]
    chart = chart_of(df, name, figure_type, settings)
    drawn(draw(chart, df, name), df, tmp_path)


# ---------------------------------------------------------------- messages that name the cause

def mixed_x():
    return pd.DataFrame({"when": [3, "b", 1], "v": [1, 2, 3]})


def text_with_gaps():
    return pd.DataFrame({"cat": ["a", "a", "b"], "sub": ["x", "y", "z"], "note": ["p", None, "q"]})


@pytest.mark.parametrize("frame, figure_type, settings, expected, mended", [
    pytest.param(mixed_x, "line", [("XAxisWithMaybeSortColumn", "when"), ("YAxisWithMultipleColumns", ["v"])],
                 ["xAxis", "when", "Sort column"], {"XAxisWithMaybeSortColumn": {"sort_column": False}},
                 id="line-sort-of-mixed-types"),
    pytest.param(mixed_x, "area", [("XAxisWithMaybeSortColumn", "when"), ("YAxisWithMultipleColumns", ["v"])],
                 ["xAxis", "when", "Sort column"], {"XAxisWithMaybeSortColumn": {"sort_column": False}},
                 id="area-sort-of-mixed-types"),
    # pandas 3 takes the largest text of a sector past its missing values: the chart draws.
    pytest.param(text_with_gaps, "treemap", [("TreemapHierarchy", ["cat", "sub"]), ("HoverInfoColumns", ["note"])],
                 None if PANDAS3 else ["Hover: info columns", "note", "missing"],
                 {"HoverInfoColumns": {"columns": []}}, id="treemap-hover-text-with-gaps"),
    pytest.param(text_with_gaps, "sunburst", [("TreemapHierarchy", ["cat"]), ("HoverInfoColumns", ["sub", "note"])],
                 None if PANDAS3 else ["Hover: info columns", "note", "missing"],
                 {"HoverInfoColumns": {"columns": ["sub"]}}, id="sunburst-hover-text-with-gaps"),
])
def test_a_chart_that_cannot_draw_says_which_property_and_column_and_what_to_change(
        frame, figure_type, settings, expected, mended):
    df = frame()
    chart = chart_of(df, "df", figure_type, settings)
    if expected is None:
        (trace,) = draw(chart, df, "df").data
        assert [row[-1] for row in trace.customdata if row[-1] == "q"]  # the hover column is drawn
        return
    with pytest.raises(Exception) as failure:
        draw(chart, df, "df")
    shown = chart._on_render_exception(failure.value)
    assert shown is not None, f"the renderer's bare error: {failure.value}"
    for text in expected:
        assert text in shown.value
    # What the message says to change makes the chart draw.
    for config in chart.configs:
        for name, value in mended.get(type(config).__name__, {}).items():
            getattr(config, name).value = value
    assert draw(chart, df, "df").data


def shown_widgets(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from shown_widgets(child)


def test_the_message_shows_in_place_of_the_figure_and_goes_once_the_chart_draws(monkeypatch):
    monkeypatch.setattr(options, "execute_asynchronously", lambda function, *args: function(*args))
    df = mixed_x()
    chart = chart_of(df, "df", "line", [("XAxisWithMaybeSortColumn", "when"), ("YAxisWithMultipleColumns", ["v"])],
                     rendered=True)
    outlet = chart.result_renderer.result_outlet
    (note,) = outlet.children
    assert "frameloom-notification-error" in note._dom_classes and "Sort column" in note.value
    (x,) = [c for c in chart.configs if type(c).__name__ == "XAxisWithMaybeSortColumn"]
    x.sort_column.value = False
    assert note.comm is None and note not in list(shown_widgets(outlet))
    (figure,) = [w for w in shown_widgets(outlet) if isinstance(w, go.FigureWidget)]
    assert list(figure.data[0].x) == [3, "b", 1]
    chart.close()
