"""Chart options for the axes, the layout, hints, candlesticks and min/max ranges: what each
writes into the figure code, when it is valid, and that the code builds a plotly figure."""
import pandas as pd
import plotly.express as px
import plotly.graph_objs as go
import pytest

import frameloom as flm
import frameloom.views.chart_builder_options as cbo
from frameloom import config
from frameloom.helper import DF_OLD, string_to_code
from chart_support import Builder, texts
from hostile_frames import PROBE, code_labels, int_labels, odd_labels, tuple_labels

FIGURE = cbo.FIGURE


def make(cls_name, df):
    option = getattr(cbo, cls_name)(chart_builder=Builder(df))
    option.render()
    return option


def run(records, df, plot, **call):
    """Join code records as the chart builder does (keywords into the express call, frame
    adjustments onto the frame, figure statements after it) and run the code."""
    keywords = [f"{key}={value!r}" for key, value in call.items()]
    keywords += [kwarg for record in records for kwarg in record.kwargs]
    frame = DF_OLD + "".join(adjustment for record in records for adjustment in record.df_adjustments)
    lines = [f"{FIGURE} = px.{plot}({frame}, {', '.join(keywords)})"]
    lines += [adjustment for record in records for adjustment in record.figure_adjustments]
    code = "\n".join(lines).replace(FIGURE, "fig").replace(DF_OLD, "df")
    namespace = {"px": px, "go": go, "df": df}
    exec(code, namespace)
    return namespace["fig"]


@pytest.fixture(scope="module")
def sales():
    return pd.read_csv(flm.sales_csv, parse_dates=["Date"])


@pytest.fixture(scope="module")
def titanic():
    return pd.read_csv(flm.titanic_csv)


def set_input(widget, typed):
    widget.value = typed


XY = {"plot": "scatter", "x": "Units", "y": "Sales"}
XYZ = {"plot": "scatter_3d", "x": "Units", "y": "Sales", "z": "Units"}


# (class, typed text or checkbox value; None keeps the initial state), the figure statement
# after FIGURE (None: invalid, no code), the layout property it sets and its value.
AXIS_CASES = [
    pytest.param("XAxisRotateAxisLabels", "45", ".update_xaxes(tickangle=45)", "xaxis.tickangle", 45, id="rotate"),
    pytest.param("YAxisRotateAxisLabels", " 90 ", ".update_yaxes(tickangle= 90 )", "yaxis.tickangle", 90,
                 id="rotate-blanks-kept"),
    # plotly keeps angles within ±180: both bounds read as 0.
    pytest.param("XAxisRotateAxisLabels", "-360", ".update_xaxes(tickangle=-360)", "xaxis.tickangle", 0,
                 id="rotate-lower-bound"),
    pytest.param("XAxisRotateAxisLabels", "+360", ".update_xaxes(tickangle=+360)", "xaxis.tickangle", 0,
                 id="rotate-upper-bound-signed"),
    pytest.param("XAxisRotateAxisLabels", "090", ".update_xaxes(tickangle=90)", "xaxis.tickangle", 90,
                 id="rotate-leading-zero-written-canonical"),
    pytest.param("ZAxisRotateAxisLabels", "45", ".update_scenes(zaxis_tickangle=45)", "scene.zaxis.tickangle", 45,
                 id="rotate-z-in-scene"),
    pytest.param("XAxisRotateAxisLabels", "361", None, None, None, id="rotate-above-range"),
    pytest.param("XAxisRotateAxisLabels", "-361", None, None, None, id="rotate-below-range"),
    pytest.param("XAxisRotateAxisLabels", "45.5", None, None, None, id="rotate-fraction"),
    pytest.param("XAxisRotateAxisLabels", "1e2", None, None, None, id="rotate-exponent"),
    pytest.param("XAxisRotateAxisLabels", "", None, None, None, id="rotate-empty"),
    pytest.param("XAxisRotateAxisLabels", "9" * 40, None, None, None, id="rotate-huge"),
    pytest.param("XAxisDistanceBetweenTicks", "100", ".update_xaxes(dtick=100)", "xaxis.dtick", 100, id="ticks"),
    pytest.param("YAxisDistanceBetweenTicks", "0.1", ".update_yaxes(dtick=0.1)", "yaxis.dtick", 0.1,
                 id="ticks-fraction"),
    pytest.param("XAxisDistanceBetweenTicks", "1e3", ".update_xaxes(dtick=1e3)", "xaxis.dtick", 1000,
                 id="ticks-exponent-as-typed"),
    pytest.param("XAxisDistanceBetweenTicks", "-5", ".update_xaxes(dtick=-5)", "xaxis.dtick", -5, id="ticks-negative"),
    pytest.param("XAxisDistanceBetweenTicks", "090", ".update_xaxes(dtick=90.0)", "xaxis.dtick", 90,
                 id="ticks-leading-zero-written-canonical"),
    pytest.param("XAxisDistanceBetweenTicks", "\u0663", ".update_xaxes(dtick=3.0)", "xaxis.dtick", 3,
                 id="ticks-other-script-digit-written-canonical"),
    pytest.param("XAxisDistanceBetweenTicks", "\n5\n", ".update_xaxes(dtick=5.0)", "xaxis.dtick", 5,
                 id="ticks-line-breaks-left-out"),
    pytest.param("ZAxisDistanceBetweenTicks", "50", ".update_scenes(zaxis_dtick=50)", "scene.zaxis.dtick", 50,
                 id="ticks-z-in-scene"),
    pytest.param("XAxisDistanceBetweenTicks", "abc", None, None, None, id="ticks-no-number"),
    pytest.param("XAxisDistanceBetweenTicks", "", None, None, None, id="ticks-empty"),
    pytest.param("XAxisDistanceBetweenTicks", "nan", None, None, None, id="ticks-nan"),
    pytest.param("XAxisDistanceBetweenTicks", "-Infinity", None, None, None, id="ticks-infinity"),
    pytest.param("XAxisDistanceBetweenTicks", "1e400", None, None, None, id="ticks-overflow"),
    pytest.param("XAxisLogScale", None, ".update_xaxes(type='log', tickformat='.1e')", "xaxis.type", "log",
                 id="log"),
    pytest.param("YAxisLogScale", None, ".update_yaxes(type='log', tickformat='.1e')", "yaxis.tickformat", ".1e",
                 id="log-y"),
    pytest.param("ZAxisLogScale", None, ".update_scenes(zaxis_type='log', zaxis_tickformat='.1e')",
                 "scene.zaxis.type", "log", id="log-z-in-scene"),
    pytest.param("XAxisLogScale", False, None, None, None, id="log-unticked"),
    pytest.param("XAxisLinearScale", None, ".update_xaxes(type='linear')", "xaxis.type", "linear", id="linear"),
    pytest.param("ZAxisLinearScale", None, ".update_scenes(zaxis_type='linear')", "scene.zaxis.type", "linear",
                 id="linear-z-in-scene"),
    pytest.param("YAxisLinearScale", False, None, None, None, id="linear-unticked"),
    pytest.param("XAxisTitle", None, ".update_xaxes(title_text='xAxis title')", "xaxis.title.text", "xAxis title",
                 id="title-initial"),
    pytest.param("YAxisAxisTitle", "", ".update_yaxes(title_text='')", "yaxis.title.text", "", id="title-cleared"),
    pytest.param("YAxisAxisTitle", "it's \"sold\"')\nimport os",
                 ".update_yaxes(title_text=" + repr("it's \"sold\"')\nimport os") + ")", "yaxis.title.text",
                 "it's \"sold\"')\nimport os", id="title-quotes-and-code"),
    pytest.param("ZAxisAxisTitle", None, ".update_scenes(zaxis_title_text='zAxis title')", "scene.zaxis.title.text",
                 "zAxis title", id="title-z-in-scene"),
]


@pytest.mark.parametrize(("cls_name", "typed", "statement", "path", "value"), AXIS_CASES)
def test_axis_options(sales, cls_name, typed, statement, path, value):
    option = make(cls_name, sales)
    if typed is not None:
        set_input(option.input, typed)
    if statement is None:
        assert option.is_valid() is False
        return
    assert option.is_valid() is True
    code = option.get_code()
    assert code == cbo.Code(figure_adjustments=FIGURE + statement)
    call = dict(XYZ if cls_name.startswith("Z") else XY)
    fig = run([code], sales, call.pop("plot"), **call)
    assert fig.layout[path] == value


def test_axis_scale_options_can_be_ticked_again_and_hold_together(sales):
    log, linear = make("XAxisLogScale", sales), make("XAxisLinearScale", sales)
    log.input.value = False
    log.input.value = True
    assert log.is_valid()
    # Both present and ticked: both calls are written, and the later one wins when run.
    fig = run([log.get_code(), linear.get_code()], sales, "scatter", x="Units", y="Sales")
    assert fig.layout.xaxis.type == "linear"


# (class, checkbox value or typed title; None keeps the initial state), the figure statement
# after FIGURE (None: invalid), the layout property it sets and its value.
LAYOUT_CASES = [
    pytest.param("FigureAutoSize", None, ".update_layout(autosize=False)", "autosize", False, id="autosize-initial"),
    pytest.param("FigureAutoSize", True, ".update_layout(autosize=True)", "autosize", True, id="autosize-ticked"),
    pytest.param("XAxisRangeSlider", None, ".update_layout(xaxis_rangeslider_visible=True)",
                 "xaxis.rangeslider.visible", True, id="range-slider-initial"),
    pytest.param("XAxisRangeSlider", False, ".update_layout(xaxis_rangeslider_visible=False)",
                 "xaxis.rangeslider.visible", False, id="range-slider-unticked"),
    pytest.param("LegendTitle", None, ".update_layout(legend_title_text='Legend title')", "legend.title.text",
                 "Legend title", id="legend-title-initial"),
    pytest.param("LegendTitle", "", ".update_layout(legend_title_text='')", "legend.title.text", "",
                 id="legend-title-cleared"),
    pytest.param("LegendTitle", "x') ; __import__('hostile_probe').ran() ; ('",
                 ".update_layout(legend_title_text=" + repr("x') ; __import__('hostile_probe').ran() ; ('") + ")",
                 "legend.title.text", "x') ; __import__('hostile_probe').ran() ; ('", id="legend-title-code"),
    pytest.param("XAxisDefaultDateRangeSelectors", None,
                 ".update_layout(xaxis_rangeselector_buttons=list([\n"
                 '                dict(label="1m", count=1, step="month", stepmode="backward"),\n'
                 '                dict(label="6m", count=6, step="month", stepmode="backward"),\n'
                 '                dict(label="YTD", count=1, step="year", stepmode="todate"),\n'
                 '                dict(label="1y", count=1, step="year", stepmode="backward"),\n'
                 '                dict(step="all")\n'
                 "            ]))",
                 "xaxis.rangeselector.buttons", None, id="date-range-selectors"),
    pytest.param("XAxisDefaultDateRangeSelectors", False, None, None, None, id="date-range-selectors-unticked"),
]


@pytest.mark.parametrize(("cls_name", "state", "statement", "path", "value"), LAYOUT_CASES)
def test_layout_options(sales, cls_name, state, statement, path, value):
    option = make(cls_name, sales)
    if state is not None:
        set_input(option.input, state)
    if statement is None:
        assert option.is_valid() is False
        return
    assert option.is_valid() is True
    code = option.get_code()
    assert code == cbo.Code(figure_adjustments=FIGURE + statement)
    calls = PROBE.calls
    fig = run([code], sales, "line", x="Date", y="Sales", color="Product")
    assert PROBE.calls == calls
    if value is None:
        assert [button.label for button in fig.layout[path]] == ["1m", "6m", "YTD", "1y", None]
    else:
        assert fig.layout[path] == value


def test_date_range_selectors_come_back_when_ticked_again(sales):
    option = make("XAxisDefaultDateRangeSelectors", sales)
    first = option.get_code()
    option.input.value = False
    option.input.value = True
    assert option.is_valid() and option.get_code() == first


# (class, minimum, maximum, keyword text; None: invalid), call, layout property and value.
RANGE_CASES = [
    pytest.param("XAxisMinMaxRange", "0", "10", "range_x=(0, 10)", XY, "xaxis.range", (0, 10), id="x"),
    pytest.param("XAxisMinMaxRange", "10", "0", "range_x=(10, 0)", XY, "xaxis.range", (10, 0), id="x-reversed"),
    pytest.param("YAxisMinMaxRange", "1e3", "5", "range_y=(1e3, 5)", XY, "yaxis.range", (1000, 5),
                 id="y-exponent-as-typed"),
    pytest.param("YAxisMinMaxRange", " 2 ", "+3.5", "range_y=( 2 , +3.5)", XY, "yaxis.range", (2, 3.5),
                 id="y-blanks-and-sign-kept"),
    pytest.param("XAxisMinMaxRange", "090", "1_000", "range_x=(90.0, 1_000)", XY, "xaxis.range", (90, 1000),
                 id="leading-zero-written-canonical"),
    pytest.param("ZAxisMinMaxRange", "0", "500", "range_z=(0, 500)", XYZ, "scene.zaxis.range", (0, 500), id="z"),
    pytest.param("ColorContinuousThemeRange", "-1", "1", "range_color=(-1, 1)",
                 {"plot": "scatter", "x": "Units", "y": "Sales", "color": "Units"}, "coloraxis.cmin", -1,
                 id="color"),
    pytest.param("XAxisMinMaxRange", "0", "", None, None, None, None, id="maximum-missing"),
    pytest.param("XAxisMinMaxRange", "abc", "1", None, None, None, None, id="no-number"),
    pytest.param("XAxisMinMaxRange", "0", "nan", None, None, None, None, id="nan"),
    pytest.param("XAxisMinMaxRange", "-inf", "0", None, None, None, None, id="infinity"),
    pytest.param("XAxisMinMaxRange", "0", "1e400", None, None, None, None, id="overflow"),
]


@pytest.mark.parametrize(("cls_name", "low", "high", "keyword", "call", "path", "value"), RANGE_CASES)
def test_range_options(sales, cls_name, low, high, keyword, call, path, value):
    option = make(cls_name, sales)
    option.min_number.value, option.max_number.value = low, high
    if keyword is None:
        assert option.is_valid() is False
        return
    assert option.is_valid() is True
    code = option.get_code()
    assert code == cbo.Code(kwargs=keyword)
    call = dict(call)
    fig = run([code], sales, call.pop("plot"), **call)
    assert fig.layout[path] == value


def test_a_new_range_is_invalid_and_shows_its_hint(sales):
    option = make("XAxisMinMaxRange", sales)
    assert option.is_valid() is False
    assert option.usage_info.value == "You need to set min and max. Press ENTER when done."


@pytest.fixture
def ohlc():
    return pd.DataFrame({
        "Date": pd.date_range("2024-01-01", periods=4), "Open": [1.0, 2.0, 3.0, 2.5],
        "High": [2.0, 3.5, 3.2, 3.0], "Low": [0.5, 1.5, 2.0, 2.0], "Close": [1.5, 3.0, 2.2, 2.8], "Volume": [9, 8, 7, 6],
    })


def candlestick_code(date, open_, high, low, close):
    def col(label):
        return f"{DF_OLD}[{string_to_code(label)}]"
    return (f"{FIGURE}.add_trace(go.Candlestick(\n"
            f"                x={col(date)}, open={col(open_)}, high={col(high)},\n"
            f"                low={col(low)}, close={col(close)}))")


def test_candlestick_presets_its_columns_and_adds_the_trace(ohlc):
    option = make("CandlestickProperties", ohlc)
    assert option.is_valid() is True
    code = option.get_code()
    assert code == cbo.Code(figure_adjustments=candlestick_code("Date", "Open", "High", "Low", "Close"))
    fig = run([code], ohlc, "line", x="Date", y="Close")
    trace = fig.data[-1]
    assert trace.type == "candlestick" and list(trace.high) == list(ohlc["High"])
    option.low_column.value = None
    assert option.is_valid() is False
    assert option.get_columns() == []


def test_candlestick_presets_only_the_columns_the_frame_has(sales):
    option = make("CandlestickProperties", sales)
    assert [select.value for select in (option.date_column, option.open_column, option.high_column,
                                        option.low_column, option.close_column)] == ["Date", None, None, None, None]
    assert option.open_column.placeholder == "Open column, required"
    assert option.is_valid() is False
    for select, column in [(option.open_column, "Units"), (option.high_column, "Sales"),
                           (option.low_column, "Units"), (option.close_column, "Sales")]:
        select.value = column
    assert option.is_valid() is True
    fig = run([option.get_code()], sales, "scatter", x="Date", y="Sales")
    assert list(fig.data[-1].close) == list(sales["Sales"])


@pytest.mark.parametrize("frame", [
    pytest.param(code_labels, id="code-labels"),
    pytest.param(odd_labels, id="odd-labels"),
    pytest.param(lambda: int_labels()[[0, 1]], id="number-labels"),
    pytest.param(tuple_labels, id="labels-of-two-levels"),
])
def test_candlestick_takes_any_column_label_as_a_literal(frame):
    df = frame()
    option = make("CandlestickProperties", df)
    assert option.is_valid() is False
    # The names the chart code gives the columns: a label of two levels goes by its text,
    # since plotly reads a tuple as data; the chart builder gives its frame those names.
    # Labels that plotly cannot address (the empty text, None, not-a-number) are not offered.
    labels = [value for _, value in option.date_column.options]
    drawable = [position for position, label in enumerate(df.columns)
                if not (label is None or label == "" or (isinstance(label, float) and label != label))]
    assert labels == [str(label) if isinstance(label, tuple) else label for label in df.columns[drawable]]
    df = df.iloc[:, drawable].set_axis(labels, axis=1)
    chosen = [labels[i % len(labels)] for i in range(1, 6)]
    for select, label in zip((option.date_column, option.open_column, option.high_column, option.low_column,
                              option.close_column), chosen):
        select.value = label
    code = option.get_code()
    assert code == cbo.Code(figure_adjustments=candlestick_code(*chosen))
    calls = PROBE.calls
    fig = run([code], df, "scatter", x=labels[0], y=labels[1])
    assert PROBE.calls == calls
    trace = fig.data[-1]
    assert list(trace.open) == list(df[chosen[1]]) and list(trace.close) == list(df[chosen[4]])


def test_candlestick_offers_the_new_frame_after_a_refresh_and_keeps_the_columns_it_still_has(ohlc):
    option = make("CandlestickProperties", ohlc)
    option.close_column.value = "Volume"
    new = ohlc.drop(columns=["Open"]).rename(columns={"High": "Top"}).assign(Extra=1)
    option.chart_builder.frame_history.df = new
    option.df_did_change()
    assert [value for _, value in option.open_column.options] == list(ohlc.columns)  # until the user refreshes
    option.adjust_to_new_df()
    selects = (option.date_column, option.open_column, option.high_column, option.low_column, option.close_column)
    for select in selects:
        assert [value for _, value in select.options] == list(new.columns)
    assert [select.value for select in selects] == ["Date", None, None, "Low", "Volume"]
    assert option.is_valid() is False


@pytest.mark.parametrize("cls_name", ["TreemapHint", "TreemapAggregationFunctionHint", "Animation_DemandTest"])
def test_hints_show_their_text_and_add_no_code(sales, cls_name):
    option = make(cls_name, sales)
    assert option.is_valid() is True
    assert option.get_code() == cbo.Code()
    assert option.html in texts(option)


def test_treemap_hint_text():
    assert cbo.TreemapHint.html == (
        "\n        <p>Per default the sector size is the row count for each cluster.</p>"
        "\n        <p>You can click on clusters to zoom in and click on the top to zoom out.</p>\n    ")


def test_demand_test_names_the_feature_and_the_configured_contact(sales):
    config.set_option("global.feature_request_email", "charts@example.org")
    option = make("Animation_DemandTest", sales)
    assert option.html == (
        "Currently, '<b>Figure: add animation</b>' is not yet supported.<br>\n"
        "        If you need this feature, please contact us via<br>\n"
        "        <a href=\"mailto:charts@example.org?subject=Feature request 'Figure: add animation'"
        "&body=Hi, I would like to request the plotting feature 'Figure: add animation'. "
        "It is important to me because ...\" target=\"_blank\">charts@example.org</a>")


@pytest.mark.parametrize(("cls_name", "name", "description", "default_value"), [
    pytest.param("XAxisRotateAxisLabels", "xAxis: rotate axis labels", "Rotate text of axis marks (tickangle)", None,
                 id="rotate"),
    pytest.param("YAxisLogScale", "yAxis: log scale", "Set axis to be in logarithmic scale (type)", None, id="log"),
    pytest.param("ZAxisDistanceBetweenTicks", "zAxis: distance between ticks", "Set interval between axis ticks (dtick)",
                 None, id="ticks"),
    pytest.param("ZAxisAxisTitle", "zAxis: title", "Set title of axis (title_text)", "zAxis title", id="title"),
    pytest.param("AnyAxisTitle", "AnyAxisTitle", "Set title of axis (title_text)", None, id="family-base"),
    pytest.param("FakeDoorDemandTest", "HTMLHint", "", None, id="demand-test-base"),
    pytest.param("AnyDimensionMinMaxRangeKwarg", "AnyDimensionMinMaxRangeKwarg", "", None, id="range-base"),
    pytest.param("CandlestickProperties", "Candlestick properties", "", None, id="candlestick"),
])
def test_names_of_options(cls_name, name, description, default_value):
    cls = getattr(cbo, cls_name)
    assert (cls.name, cls.description, getattr(cls, "default_value", None)) == (name, description, default_value)


def test_python_subclasses_are_options_by_their_attributes_alone(sales):
    class WAxisTitle(cbo.AnyAxisTitle):
        axis_name = "wAxis"
        axis_code = "xaxes"

    class PolarRange(cbo.AnyDimensionMinMaxRangeKwarg):
        name, description, kwarg = "Radius: range", "", "range_r"

    class TrendDemand(cbo.FakeDoorDemandTest):
        name, description = "Figure: add trend", ""

    class NoteHint(cbo.HTMLHint):
        name, html = "Note", "<p>note</p>"

    assert (WAxisTitle.name, WAxisTitle.default_value) == ("wAxis: title", "wAxis title")
    builder = Builder(sales)
    title = WAxisTitle(chart_builder=builder)
    assert title.get_code().figure_adjustments == [FIGURE + ".update_xaxes(title_text='wAxis title')"]
    polar = PolarRange(chart_builder=builder)
    polar.min_number.value, polar.max_number.value = "0", "2"
    assert polar.get_code().kwargs == ["range_r=(0, 2)"]
    assert TrendDemand(chart_builder=builder).html.count("Figure: add trend") == 3
    hint = NoteHint(chart_builder=builder)
    hint.render()
    assert "<p>note</p>" in texts(hint)


def test_inputs_ask_for_a_new_figure_on_enter_and_on_every_switch(ohlc):
    builder = Builder(ohlc)
    title = cbo.XAxisTitle(chart_builder=builder)
    title.input.value = "typed"
    assert builder.called("request_figure_update") == []  # typing alone asks for nothing
    title.input.submit()
    scale = cbo.YAxisLogScale(chart_builder=builder)
    scale.input.value = False
    ranges = cbo.XAxisMinMaxRange(chart_builder=builder)
    ranges.min_number.submit()
    ranges.max_number.submit()
    candlestick = cbo.CandlestickProperties(chart_builder=builder)
    candlestick.open_column.value = "Close"
    assert len(builder.called("request_figure_update")) == 5

