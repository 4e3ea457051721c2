"""The chart builder: figure types, the joined chart code, the properties' life cycle, frame
changes, and the "Chart" tab of the interface.

The properties here are stand-ins under the catalogue's class names, so that the builder's
own rules show whatever the options module holds."""
import ast
import inspect
import os
import pathlib
import subprocess
import sys
import textwrap
import types

import ipywidgets
import pandas as pd
import plotly.express as px
import plotly.graph_objs as go
import pytest

import frameloom
from frameloom import chart_builder as cb
from frameloom.helper import DF_OLD, exec_code
from frameloom.widgets.panel_stack import Block
from chart_support import History
from frame_history_support import marker_step
from process_support import browsers, descendants
from conftest import collect_garbage, from_browser, run_python

FIGURE = cb.FIGURE
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Every option of the chart catalogue that a user can add: the module's classes less the
# framework, the abstract bases and the hidden sampling.
CATALOGUE_OPTIONS = """
FigureExportAsStaticImage FigureExportAsJSON FigureExportAsPlotlyFile ColorDiscreteTheme LineTypeTheme MarkTheme
ColorStyleForDiscreteValue LineTypeStyleForValue MarkStyleForValue FigureColumnLabels FigureCategoryOrders
XAxisCategoryOrder XAxisType ShapeDrawRectangle ShapeDrawLine XAxisRotateAxisLabels YAxisRotateAxisLabels
ZAxisRotateAxisLabels XAxisLinearScale YAxisLinearScale ZAxisLinearScale XAxisLogScale YAxisLogScale ZAxisLogScale
XAxisDistanceBetweenTicks YAxisDistanceBetweenTicks ZAxisDistanceBetweenTicks XAxisTitle YAxisAxisTitle
ZAxisAxisTitle FigureAutoSize LegendTitle XAxisRangeSlider XAxisDefaultDateRangeSelectors CandlestickProperties
TreemapHint TreemapAggregationFunctionHint Animation_DemandTest XAxisMinMaxRange YAxisMinMaxRange ZAxisMinMaxRange
ColorContinuousThemeRange FigureWidth FigureHeight FigureNumberOfBins XAxisNumberOfBins YAxisNumberOfBins MarkMaxSize
FacetColumnWrap TreemapMaxDepth ColorContinuousThemeMidpoint ColorOpacity FacetRowSpacing FacetColumnSpacing
FigureTitle TrendlineColor ColorScaleType ColorContinuousTheme BoxNotchStyle FigureAddBoxPlotToViolinPlot
FigureShowDataPoints BarNormalizeValues FigureNormalizeGroups Trendline HistogramNormalization
TreemapSectorSizeDisplayMode CumulativeSumOfValues LineAddMarkers FigureTheme LineShapeInterpolation
FigureRenderMode BarOrientation BarDisplayMode StripPlotColorGroupMode BoxPlotColorGroupMode
ViolinPlotColorGroupMode FigureMarginalDistribution XAxisMarginalDistribution YAxisMarginalDistribution
HistogramAggregationFunction YAxisWithSingleColumn XAxis XAxisWithMaybeSortColumn ZAxis LineGroup Color MarkShape
MarkSize LineType HoverTitle MarkTextLabel FacetRow FacetColumn XAxisErrorBar XAxisNegativeErrorBar YAxisErrorBar
YAxisNegativeErrorBar ZAxisErrorBar ZAxisNegativeErrorBar PiechartSectorValue PiechartSectorLabel TreemapSectorSize
YAxisWithMultipleColumns HoverInfoColumns FigureSelectColumns TreemapHierarchy
""".split()


class Record:
    """A code record as the options make it."""

    def __init__(self, kwargs=(), df_adjustments=(), figure_adjustments=(), imports=()):
        def as_list(value):
            return [value] if isinstance(value, str) else list(value)

        self.kwargs = as_list(kwargs)
        self.df_adjustments = as_list(df_adjustments)
        self.figure_adjustments = as_list(figure_adjustments)
        self.imports = as_list(imports)


class StandIn(Block):
    """A property: it records the builder's calls and contributes `record` while `valid`."""

    name = "stand-in"
    description = ""
    show_in_config_selector = True
    can_be_added_multiple_times = False
    config_family = None
    record = Record()
    valid = True

    def __init__(self, chart_builder=None, focus_after_init=False):
        super().__init__()
        self.chart_builder = chart_builder
        self.focus_after_init = focus_after_init
        self.calls = []
        self.label = ipywidgets.HTML(self.name)

    def render(self):
        self.calls.append("render")
        self.set_content(self.label)

    def is_valid(self):
        return self.valid

    def get_code(self):
        return self.record

    def df_did_change(self):
        self.calls.append("df_did_change")

    def adjust_to_new_df(self):
        self.calls.append("adjust_to_new_df")

    def figure_type_did_change(self):
        self.calls.append("figure_type_did_change")

    @classmethod
    def is_similar_to(cls, config):
        other = config if isinstance(config, type) else type(config)
        return other is cls or (cls.config_family is not None and other.config_family == cls.config_family)

    def apply_family_state(self, config):
        pass


def option(class_name, label=None, **attributes):
    return type(class_name, (StandIn,), {"name": label or class_name, **attributes})


class Renderer(Block):
    _current_render_id = 0

    def __init__(self, chart_builder=None):
        super().__init__()
        self.chart_builder = chart_builder
        self.requests = []
        self.shown = []

    def render(self):
        pass

    def show_code_result(self, code, result_name, on_exception=None):
        self.requests.append((code, result_name))

    def show_embeddable(self, embeddable):
        self.shown.append(embeddable)

    def drop_runs_in_flight(self):
        self._current_render_id += 1

    def show_no_code(self):
        pass


class Note(Block):
    def __init__(self, chart_builder=None):
        super().__init__()
        self.chart_builder = chart_builder
        self.drawn = []

    def render(self):
        self.drawn.append(self.chart_builder.df_is_outdated)


class Selector(Block):
    def __init__(self, chart_builder=None):
        super().__init__()
        self.chart_builder = chart_builder
        self.offered = None

    def render(self):
        builder = self.chart_builder
        self.offered = [cls.__name__ for cls in builder.get_figure_type().get_all_supported_configs()
                        if builder.config_can_be_selected_by_user(cls)]


@pytest.fixture
def options(monkeypatch):
    """The options module as the builder sees it: the blocks and a few stand-in options."""
    module = types.SimpleNamespace(
        FIGURE=FIGURE, ResultRenderer=Renderer, DfOutdatedNote=Note, ConfigurationSelector=Selector,
        Sampling=option("Sampling", show_in_config_selector=False),
        XAxis=option("XAxis", "xAxis", config_family="xaxis", record=Record(kwargs="x='Date'")),
        XAxisWithMaybeSortColumn=option("XAxisWithMaybeSortColumn", "xAxis", config_family="xaxis",
                                        record=Record(kwargs="x='Date'")),
        YAxisWithMultipleColumns=option("YAxisWithMultipleColumns", "yAxis", record=Record(kwargs="y='Sales'")),
        FigureTitle=option("FigureTitle", valid=False, record=Record(kwargs="title='never'")),
        Trendline=option("Trendline", record=Record(kwargs="trendline='ols'")),
        ShapeDrawLine=option("ShapeDrawLine", can_be_added_multiple_times=True,
                             record=Record(figure_adjustments=f"{FIGURE}.add_hline(y=1)")),
        CandlestickProperties=option("CandlestickProperties"),
    )
    monkeypatch.setattr(cb, "options_module", lambda: module)
    return module


@pytest.fixture
def sales():
    return pd.read_csv(frameloom.sales_csv, parse_dates=["Date"])


def builder(sales, figure_type="line"):
    return cb.ChartBuilder(History(sales, "sales"), figure_type=figure_type)


# ---------------------------------------------------------------- the joined code

SAMPLE = ".sample(n=5, replace=False, random_state=1).sort_index()"
SORT = ".sort_values(by=['Date'], ascending=[True])"
CANDLES = (f"{FIGURE}.add_trace(go.Candlestick(\n                x={DF_OLD}['Date'], open={DF_OLD}['Units'], "
           f"high={DF_OLD}['Sales'],\n                low={DF_OLD}['Units'], close={DF_OLD}['Sales']))")


@pytest.mark.parametrize(("figure_type", "records", "df_name", "code", "check"), [
    pytest.param(
        "line", [Record(df_adjustments=SAMPLE), Record(kwargs="x='Date'"), Record(kwargs="y='Sales'",
                                                                                   df_adjustments=SORT),
                 Record(figure_adjustments=f"{FIGURE}.update_layout(title_text='T')")], "sales",
        "import plotly.express as px\nimport plotly.graph_objs as go\n\n"
        f"fig = px.line(\n    sales{SAMPLE}{SORT},\n    x='Date',\n    y='Sales',\n)\n"
        "fig.update_layout(title_text='T')\nfig",
        lambda fig: (len(fig.data[0].x) == 5 and list(fig.data[0].x) == sorted(fig.data[0].x)
                     and fig.layout.title.text == "T"),
        id="keywords-frame-adjustments-in-order-and-figure-statements"),
    pytest.param(
        "bar", [Record(kwargs=["x='Category'", "title='first'"], imports="import math"),
                Record(kwargs="title='second'", imports="import math",
                       figure_adjustments=[f"{FIGURE}.update_layout(width=int(math.sqrt(250000)))",
                                           f"{FIGURE}.add_hline(y={DF_OLD}['Units'].max())"])], "sales",
        "import plotly.express as px\nimport plotly.graph_objs as go\nimport math\n\n"
        "fig = px.bar(sales, x='Category', title='second')\nfig.update_layout(width=int(math.sqrt(250000)))\n"
        "fig.add_hline(y=sales['Units'].max())\nfig",
        lambda fig: fig.layout.title.text == "second" and fig.layout.width == 500 and len(fig.layout.shapes) == 1,
        id="imports-once-later-keyword-wins-df-old-is-the-frame"),
    pytest.param(
        "candlestick", [Record(df_adjustments=SAMPLE), Record(figure_adjustments=CANDLES),
                        Record(kwargs=["title='Candles'"])], "sales",
        "import plotly.express as px\nimport plotly.graph_objs as go\n\n"
        f"fig_df = sales{SAMPLE}\nfig = go.Figure()\nfig.update_layout(title='Candles')\n"
        + CANDLES.replace(FIGURE, "fig").replace(DF_OLD, "fig_df") + "\nfig",
        lambda fig: fig.data[0].type == "candlestick" and len(fig.data[0].x) == 5 and fig.layout.title.text == "Candles",
        id="go-figure-reads-the-sampled-frame-and-takes-layout-keywords"),
    pytest.param(
        "candlestick", [Record(df_adjustments=SAMPLE), Record(figure_adjustments=CANDLES)], "fig_df",
        "import plotly.express as px\nimport plotly.graph_objs as go\n\n"
        f"fig_sample = fig_df{SAMPLE}\nfig = go.Figure()\n"
        + CANDLES.replace(FIGURE, "fig").replace(DF_OLD, "fig_sample") + "\nfig",
        lambda fig: len(fig.data[0].x) == 5, id="the-sample-of-a-go-figure-never-takes-the-frames-name"),
    pytest.param(
        "scatter", [Record(kwargs=["x='Units'", "y='Sales'"], figure_adjustments=f"{FIGURE}.update_xaxes(type='log')")],
        "fig",
        "import plotly.express as px\nimport plotly.graph_objs as go\n\n"
        "figure = px.scatter(fig, x='Units', y='Sales')\nfigure.update_xaxes(type='log')\nfigure",
        lambda fig: fig.layout.xaxis.type == "log", id="a-frame-named-fig-keeps-its-name"),
    pytest.param(
        "histogram", [Record(kwargs=[f"x={'Units'!r}", "color_discrete_sequence=px.colors.qualitative.Dark24",
                                     "category_orders={'Category': ['Outdoor', 'Kitchen', 'Home office']}",
                                     "labels={'Units': 'Units sold'}", "color='Category'"])], "sales",
        "import plotly.express as px\nimport plotly.graph_objs as go\n\nfig = px.histogram(\n    sales,\n    x='Units',\n"
        "    color_discrete_sequence=px.colors.qualitative.Dark24,\n"
        "    category_orders={'Category': ['Outdoor', 'Kitchen', 'Home office']},\n    labels={'Units': 'Units sold'},\n"
        "    color='Category',\n)\nfig",
        lambda fig: [trace.name for trace in fig.data] == ["Outdoor", "Kitchen", "Home office"],
        id="a-long-call-one-keyword-a-line"),
])
def test_joined_code(sales, figure_type, records, df_name, code, check):
    joined = cb.join_code(cb.FIGURE_TYPES[figure_type], records, df_name, cb.figure_variable(df_name))
    assert joined == code
    symbols = {df_name: sales}
    figure = exec_code(code=joined, symbols=symbols, result_name=cb.figure_variable(df_name))
    assert check(figure)
    assert symbols == {df_name: sales}


# ---------------------------------------------------------------- figure types


def test_every_catalogue_option_is_offered_by_a_figure_type_and_nothing_else_is():
    offered = {name for figure_type in cb.FIGURE_TYPES.values() for name in figure_type.supported}
    assert offered - set(cb.HIDDEN_CONFIGS) == set(CATALOGUE_OPTIONS)
    for figure_type in cb.FIGURE_TYPES.values():
        assert len(set(figure_type.supported)) == len(figure_type.supported), figure_type.name
        assert set(figure_type.required) <= set(figure_type.supported)
        for group in figure_type.draw_needs:
            assert set(group) & set(figure_type.supported), figure_type.name


@pytest.mark.parametrize("figure_type", [t for t in cb.FIGURE_TYPES.values() if t.makes_express_figure], ids=str)
def test_keywords_of_offered_options_are_parameters_of_the_figure_call(figure_type):
    parameters = inspect.signature(eval(figure_type.call, {"px": px})).parameters  # noqa: S307
    keywords = {cls.__name__: cls.kwarg for cls in figure_type.get_all_supported_configs()
                if isinstance(getattr(cls, "kwarg", None), str) and cls.kwarg != "TO BE OVERRIDEN"}
    if not keywords:
        pytest.skip("the options module holds none of this figure type's keyword options yet")
    assert {name: kwarg for name, kwarg in keywords.items() if kwarg not in parameters} == {}


def test_family_sibling_and_lookup_of_missing_classes(options):
    line, histogram = cb.FIGURE_TYPES["line"], cb.FIGURE_TYPES["histogram"]
    # line draws its x-axis sorted: the plain x-axis gives way to its sibling there, and back.
    assert line.maybe_get_supported_config_class_from_same_family(options.XAxis) is options.XAxisWithMaybeSortColumn
    assert histogram.maybe_get_supported_config_class_from_same_family(options.XAxisWithMaybeSortColumn) is options.XAxis
    assert line.maybe_get_supported_config_class_from_same_family(options.YAxisWithMultipleColumns) is None
    # Classes the module does not have are left out, in order; a subclass is not its parent.
    assert [cls.__name__ for cls in line.get_all_supported_configs()] == [
        "XAxisWithMaybeSortColumn", "YAxisWithMultipleColumns", "ShapeDrawLine", "FigureTitle", "Sampling"]
    assert not line.supports_config(type("XAxisWithMaybeSortColumn", (options.XAxisWithMaybeSortColumn,), {}))
    assert line.supports_config(options.Sampling()) and line.requires_config(options.Sampling)
    assert not line.requires_config(options.XAxisWithMaybeSortColumn)


# ---------------------------------------------------------------- the builder


def test_only_valid_supported_properties_reach_the_drawn_code(options, sales):
    chart = builder(sales, "line")
    for cls in (options.XAxisWithMaybeSortColumn, options.YAxisWithMultipleColumns, options.FigureTitle):
        chart.config_got_selected(cls)
    # Trendline is no line property: it stays on the panel and adds nothing.
    chart.configs.append(options.Trendline(chart_builder=chart))
    chart.force_figure_update()
    code, result_name = chart.result_renderer.requests[-1]
    assert "fig = px.line(sales, x='Date', y='Sales')" in code and "title" not in code and "trendline" not in code
    assert result_name == "fig"
    figure = exec_code(code=code, symbols={"sales": sales}, result_name=result_name)
    assert figure.data[0].type == "scatter" and len(figure.data[0].x) == len(sales)


def test_property_search_and_panel(options, sales):
    chart = builder(sales, "line")
    sampling, = chart.configs
    assert type(sampling) is options.Sampling and sampling.calls == ["render"]
    offered = ["XAxisWithMaybeSortColumn", "YAxisWithMultipleColumns", "ShapeDrawLine", "FigureTitle"]
    assert chart.config_selector.offered == offered
    chart.config_got_selected(options.XAxisWithMaybeSortColumn)
    chart.config_got_selected(options.ShapeDrawLine)
    chart.config_got_selected(options.ShapeDrawLine)
    chart.config_got_selected(options.XAxisWithMaybeSortColumn)  # a second pick of a one-off: ignored
    chart.config_got_selected(options.XAxis)  # the sibling of a held family member: ignored
    x, line1, line2 = chart.configs[1:]
    assert [type(c).__name__ for c in chart.configs] == ["Sampling", "XAxisWithMaybeSortColumn", "ShapeDrawLine",
                                                         "ShapeDrawLine"]
    assert list(chart.config_outlet.children) == chart.configs
    assert x.focus_after_init and x.calls == ["render"]
    assert chart.config_selector.offered == ["YAxisWithMultipleColumns", "ShapeDrawLine", "FigureTitle"]
    assert chart.result_renderer.requests[-1][0].count("fig.add_hline(y=1)") == 2
    chart.remove_config(x)
    chart.remove_config(x)  # a second click on a removed block changes nothing
    assert chart.configs == [sampling, line1, line2]
    assert x.label.comm is None and x.comm is None
    assert "XAxisWithMaybeSortColumn" in chart.config_selector.offered


def test_figure_is_drawn_again_only_when_its_code_changes(options, sales):
    chart = builder(sales, "line")
    renderer = chart.result_renderer
    (hint,) = renderer.shown
    assert hint.value.count("Add xAxis or yAxis in the property search to draw the line figure.") == 1
    assert renderer.requests == []
    chart.config_got_selected(options.YAxisWithMultipleColumns)
    assert len(renderer.requests) == 1
    chart.config_got_selected(options.FigureTitle)  # not valid: the code stays as it is
    chart.request_figure_update()
    assert len(renderer.requests) == 1
    chart.force_figure_update()
    assert len(renderer.requests) == 2


def test_figure_type_change(options, sales):
    chart = builder(sales, "line")
    chart.config_got_selected(options.XAxisWithMaybeSortColumn)
    chart.config_got_selected(options.YAxisWithMultipleColumns)
    before = len(chart.result_renderer.requests)
    chart.figure_type_input.value = "candlestick"  # as the user's choice arrives
    assert chart.get_figure_type_name() == "candlestick"
    assert [c.calls.count("figure_type_did_change") for c in chart.configs[:3]] == [1, 1, 1]
    assert type(chart.configs[-1]) is options.CandlestickProperties
    assert chart.config_selector.offered == ["FigureTitle", "ShapeDrawLine"]
    # The whole change draws once; an emptied choice keeps the figure type.
    assert len(chart.result_renderer.requests) == before + 1
    assert chart.result_renderer.requests[-1][0].splitlines()[-2:] == ["fig = go.Figure()", "fig"]
    chart.figure_type_input.value = None
    assert chart.get_figure_type_name() == "candlestick"


def test_frame_change_marks_properties_and_refresh_ui_adjusts_them(options, sales):
    chart = builder(sales, "line")
    chart.config_got_selected(options.YAxisWithMultipleColumns)
    sampling, y = chart.configs
    requests = len(chart.result_renderer.requests)
    chart.df_did_change()
    assert chart.df_is_outdated and chart.df_outdated_note.drawn[-1] is True
    assert y.calls[-1] == "df_did_change" and sampling.calls[-2:] == ["df_did_change", "render"]
    # The same code is drawn again: the frame behind it changed.
    assert len(chart.result_renderer.requests) == requests + 1
    chart.refresh_ui()
    assert not chart.df_is_outdated and chart.df_outdated_note.drawn[-1] is False
    assert y.calls[-1] == "adjust_to_new_df" and sampling.calls[-2:] == ["adjust_to_new_df", "render"]
    assert len(chart.result_renderer.requests) == requests + 2


def test_chart_similarity_questions(options, sales):
    chart = builder(sales, "line")
    assert not chart.has_similar_and_valid_config(options.XAxis)
    chart.config_got_selected(options.XAxisWithMaybeSortColumn)
    chart.config_got_selected(options.FigureTitle)
    x = chart.configs[1]
    # A family member stands for its siblings; an invalid property does not count as drawn.
    assert chart.has_similar_and_valid_config(options.XAxis) and chart.maybe_get_similar_config(options.XAxis) is x
    assert not chart.has_similar_and_valid_config(options.FigureTitle)
    assert chart.maybe_get_similar_config(options.FigureTitle) is chart.configs[2]
    assert chart.maybe_get_similar_config(options.Trendline) is None


def test_without_the_options_module_the_figure_types_are_offered_with_no_options(monkeypatch, sales):
    monkeypatch.setattr(cb, "options_module", lambda: None)
    chart = builder(sales, "scatter")
    assert chart.configs == [] and chart.result_renderer is None
    assert chart.get_figure_type().get_all_supported_configs() == []
    chart.set_figure_type("pie")
    assert chart.figure_type_input.value == "pie" and chart.get_code().splitlines()[-2:] == ["fig = px.pie(sales)", "fig"]


def test_import_frameloom_imports_neither_builder_nor_options():
    loaded = subprocess.run([sys.executable, "-c", "import sys, frameloom; print(sorted(m for m in sys.modules "
                             "if 'chart_builder' in m))"], capture_output=True, text=True, check=True).stdout
    assert loaded.strip() == "[]"


# ---------------------------------------------------------------- in the interface


def test_create_chart_opens_chart_tabs_that_follow_the_frame(blocks, sales):
    from frameloom.wrangler import create_dataframe_ui

    outdated = "The DataFrame did change which influences the figure and configurations."
    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    ui.chart_button.click()
    ui.chart_button.click()
    first, second = ui.charts
    assert ui.parent_tabs.titles() == ["Data", "History", "Chart", "Chart"]
    assert ui.parent_tabs.selected() is second.widget
    first.config_got_selected(blocks.YAxisWithMultipleColumns)
    assert outdated not in texts(first.widget)
    marker_step(ui.frame_history, "a").execute()
    # The chart shown follows at once, the other one once its tab is shown.
    assert second.df_is_outdated and not first.df_is_outdated
    ui.parent_tabs.select(first.widget)
    assert first.df_is_outdated and outdated in texts(first.widget)
    # The figure is drawn from the new frame at once, its properties wait for "Refresh UI".
    assert first.configs[1].calls[-1] == "df_did_change"
    assert list(drawn_figure(first).data[0].y) == list(sales["Sales"])
    ui.show_ui()  # showing the interface again is no frame change
    button(first.widget, "Refresh UI").click()
    assert not first.df_is_outdated and outdated not in texts(first.widget)
    assert first.configs[1].calls[-1] == "adjust_to_new_df" and second.df_is_outdated
    ui.parent_tabs.close_tab(second.widget)
    assert ui.charts == [first] and second.widget.comm is None
    assert ui.parent_tabs.titles() == ["Data", "History", "Chart"]


# ---------------------------------------------------------------- with the real blocks


def widgets_in(widget):
    """Every widget shown inside `widget`, itself first."""
    found, stack = [], [widget]
    while stack:
        current = stack.pop(0)
        found.append(current)
        stack.extend(getattr(current, "children", ()) or ())
    return found


def button(widget, description):
    (found,) = [w for w in widgets_in(widget) if getattr(w, "description", None) == description
                and isinstance(w, ipywidgets.Button)]
    return found


def texts(widget):
    return " ".join(str(getattr(w, "value", "")) for w in widgets_in(widget) if isinstance(w, ipywidgets.HTML))


@pytest.fixture
def blocks(monkeypatch):
    """The options module with its real blocks, and stand-ins for the column options; the
    chart runs at once instead of on a worker thread."""
    import frameloom.views.chart_builder_options as real

    module = types.SimpleNamespace(**vars(real))
    module.XAxisWithMaybeSortColumn = option("XAxisWithMaybeSortColumn", "xAxis", record=Record(
        kwargs="x='Date'", df_adjustments=".sort_values(by=['Date'], ascending=[True])"))
    module.YAxisWithMultipleColumns = option("YAxisWithMultipleColumns", "yAxis", record=Record(kwargs="y='Sales'"))
    monkeypatch.setattr(cb, "options_module", lambda: module)
    monkeypatch.setattr(real, "execute_asynchronously", lambda function, *args: function(*args))
    return module


def drawn_figure(chart):
    (figure,) = chart.result_renderer.result_outlet.children
    assert isinstance(figure, ipywidgets.DOMWidget) and hasattr(figure, "data"), texts(figure)
    return figure


def test_a_line_of_two_chosen_columns_is_drawn_with_its_code(blocks, sales):
    chart = builder(sales.sample(frac=1, random_state=3), "line")
    assert "Add xAxis or yAxis" in texts(chart.result_renderer)
    chart.config_got_selected(blocks.XAxisWithMaybeSortColumn)
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    figure = drawn_figure(chart)
    assert list(figure.data[0].x) == sorted(sales["Date"]) and figure.data[0].mode == "lines"
    assert chart.result_renderer.final_code == chart.get_code()
    assert button(chart.result_renderer, "Copy code").copy_string == chart.get_code()


def test_a_large_frame_is_drawn_from_a_sample_until_the_user_removes_it(blocks, sales):
    from frameloom import config

    config.set_option("plotly.row_limit", 100)
    chart = builder(sales, "line")
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    assert ".sample(n=100, replace=False, random_state=42).sort_index()" in chart.get_code()
    assert len(drawn_figure(chart).data[0].y) == 100
    assert "we randomly sampled 100 rows" in texts(chart.widget)
    button(chart.widget, "Remove sampling").click()
    assert ".sample(" not in chart.get_code() and len(drawn_figure(chart).data[0].y) == len(sales)
    assert "randomly sampled" not in texts(chart.widget)


def test_the_hint_is_not_covered_by_a_run_of_removed_properties(blocks, monkeypatch, sales):
    import frameloom.views.chart_builder_options as real

    tasks = []
    monkeypatch.setattr(real, "execute_asynchronously", lambda function, *args: tasks.append((function, args)))
    chart = builder(sales, "line")
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    chart.remove_config(chart.configs[-1])  # before its figure is drawn
    for function, args in tasks:
        function(*args)
    assert "Add xAxis or yAxis" in texts(chart.result_renderer.result_outlet)


# kaleido's messages, any of which the chart may show: (the error's name, a text of its message).
@pytest.mark.parametrize(("browser", "messages"), [
    pytest.param("no-chromium", [("RuntimeError: ", "Kaleido requires Google Chrome")], id="no-browser"),
    # /bin/false stands for a browser that ends at once; kaleido's server thread then ends with
    # the browser's failure, on a thread of its own. Which failure kaleido reports depends on how
    # far it got before the browser ended: on a busy machine, at times its channel's, or the
    # error its browser driver (choreographer) meets as it reports the closed channel twice.
    pytest.param("/bin/false", [("BrowserFailedError: ", "The browser seemed to close immediately"),
                                ("ChannelClosedError: ", "The communication channel was either never opened or closed"),
                                ("InvalidStateError: ", "invalid state")],
                 id="ends-at-start",
                 marks=pytest.mark.filterwarnings("ignore::pytest.PytestUnhandledThreadExceptionWarning")),
])
def test_without_a_working_browser_each_redraw_shows_kaleidos_message(blocks, monkeypatch, sales, tmp_path, browser,
                                                                     messages):
    monkeypatch.setenv("BROWSER_PATH", str(tmp_path / browser))
    chart = builder(sales, "line")
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    chart.config_got_selected(blocks.FigureExportAsStaticImage)
    chart.configs[-1].file_name.value = str(tmp_path / "chart.png")
    # The redraw after a failed start: no server is left that would never answer.
    for redraw in (chart.configs[-1].file_name.submit, chart.force_figure_update):
        redraw()
        (shown_error,) = chart.result_renderer.result_outlet.children
        shown = "".join(output.get("text", "") for output in shown_error.outputs)
        assert any(shown.startswith(error) and message in shown for error, message in messages), shown
        assert ".write_image(" in shown and not (tmp_path / "chart.png").exists()
    assert not any("chrom" in name for name in descendants(os.getpid()).values())


def test_redraws_with_a_png_export_keep_one_browser_until_it_is_stopped(blocks, sales, tmp_path):
    from frameloom import _image_engine

    png = tmp_path / "chart.png"
    chart = builder(sales, "line")
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    chart.config_got_selected(blocks.FigureExportAsStaticImage)
    chart.configs[-1].file_name.value = str(png)
    chart.configs[-1].file_name.submit()
    drawn_figure(chart)
    browser = browsers(os.getpid())
    assert png.read_bytes()[:8] == PNG_SIGNATURE and browser
    png.unlink()
    chart.force_figure_update()
    drawn_figure(chart)
    assert png.read_bytes()[:8] == PNG_SIGNATURE and browsers(os.getpid()) == browser
    _image_engine.stop_image_server()
    assert not any("chrom" in name for name in descendants(os.getpid()).values())


def test_a_browser_that_never_answers_is_ended_by_the_stop():
    # In a process of its own: kaleido's own stop never returns once its browser was frozen,
    # and its threads would stay in the process of the tests that export after this one.
    script = textwrap.dedent("""
        import os
        from frameloom import _image_engine
        from process_support import browsers, descendants, freeze_browsers
        _image_engine.start_image_server()
        frozen = freeze_browsers(os.getpid())  # frozen, they never answer kaleido's close
        _image_engine._STOP_SECONDS = _image_engine._ENDED_SECONDS = 1
        _image_engine.stop_image_server()
        left = [name for name in descendants(os.getpid()).values() if "chrom" in name]
        # The next export starts a browser of its own again.
        _image_engine.start_image_server()
        print(repr((bool(frozen), left, bool(browsers(os.getpid()).keys() - frozen.keys()))), flush=True)
        """)
    env = {"PYTHONPATH": os.pathsep.join([str(pathlib.Path(__file__).parent), os.environ.get("PYTHONPATH", "")])}
    done = run_python(script, os.environ["HOME"], env=env)
    assert done.returncode == 0, done.stderr[-2000:]
    assert ast.literal_eval(done.stdout.strip().splitlines()[-1]) == (True, [], True), done.stderr[-2000:]


def test_a_closed_chart_lets_go_of_its_widgets_and_itself(blocks, sales):
    import gc
    import weakref

    from frameloom.wrangler import create_dataframe_ui

    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    ui.chart_button.click()
    chart = ui.charts[0]
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    figure = weakref.ref(drawn_figure(chart))
    gone = weakref.ref(chart)
    ui.parent_tabs.close_tab(chart.widget)
    del chart
    collect_garbage()
    assert gone() is None and figure() is None


def test_a_quiet_page_has_the_next_chart_prepared_for_its_frame(blocks, sales):
    """The page says it is quiet: the next "Create chart" shows a chart and its tab made then, and
    opens no widget of its own; the page is told which, to show them at the click before the
    kernel answers. One made before the frame changed (a step, a loader's frame) is never shown,
    and is closed at the next quiet moment; one left when the interface closes is closed with it."""
    from frameloom.wrangler import create_dataframe_ui

    def open_widgets():
        return len(ipywidgets.widgets.widget._instances)

    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    before = open_widgets()
    from_browser(ui, type="quiet")
    from_browser(ui, type="quiet")  # once prepared, the next quiet moments add nothing
    prepared = open_widgets()
    assert prepared - before > 20
    tabs = ui.parent_tabs
    button, bar, pages, header, holder = ui._next_chart
    assert (button, bar, pages) == (ui.chart_button, tabs.bar, tabs.pages)
    assert header not in bar.children and holder not in pages.children
    ui.chart_button.click()
    assert open_widgets() == prepared and ui._next_chart == ()
    (chart,) = ui.charts
    assert (bar.children[-1], pages.children[-1], holder.children) == (header, holder, (chart.widget,))
    assert tabs.selected() is chart.widget and "frameloom-tab-selected" in header._dom_classes
    chart.config_got_selected(blocks.YAxisWithMultipleColumns)
    assert list(drawn_figure(chart).data[0].y) == list(sales["Sales"])

    from_browser(ui, type="quiet")
    spare = ui._spare_chart
    marker_step(ui.frame_history, "a").execute()
    assert ui._next_chart == ()  # the page no longer shows it at a click
    ui.chart_button.click()
    second = ui.charts[-1]
    assert second is not spare[0] and not second.df_is_outdated  # made for the frame before the step
    spare_widgets = (spare[0].widget, *spare[1:])
    assert all(widget.comm is not None for widget in spare_widgets)  # closed at the next quiet moment,
    from_browser(ui, type="quiet")  # not by the step's click
    assert all(widget.comm is None for widget in spare_widgets) and ui._spare_chart not in (None, spare)

    # A loader's frame comes with a history of its own: the chart made for the old one is not shown.
    spare = ui._spare_chart
    ui.show_loaded_frame("loaded", sales.head(3), "loaded = sales.head(3)")
    from_browser(ui, type="quiet")  # it lets the old history go then
    assert spare[0].widget.comm is None
    ui.chart_button.click()
    assert ui.charts[-1].frame_history is ui.frame_history

    from_browser(ui, type="quiet")
    spare = ui._spare_chart
    ui.close()
    assert spare[0].widget.comm is None and spare[1].comm is None


def test_a_prepared_chart_the_kernel_fails_to_open_leaves_no_tab_and_is_closed(monkeypatch, sales):
    """The page showed the prepared chart at the click: when its tab cannot be added, the page is
    told to take it back, the user reads why, and its widgets are closed at the next quiet moment."""
    from frameloom.wrangler import create_dataframe_ui

    ui = create_dataframe_ui(sales, symbols={"sales": sales}, df_name="sales")
    from_browser(ui, type="quiet")
    chart, header, holder = ui._spare_chart
    titles = ui.parent_tabs.titles()

    def no_tab(*args):
        raise RuntimeError("no tab")

    monkeypatch.setattr(ui.parent_tabs, "open_tab", no_tab)
    ui.chart_button.click()
    assert ui._next_chart == () and ui.charts == [] and ui.parent_tabs.titles() == titles
    assert "could not open the chart builder: RuntimeError." in ui.side_window_outlet.shown().value
    from_browser(ui, type="quiet")
    assert chart.widget.comm is None and header.comm is None and holder.comm is None


def test_a_stale_run_never_covers_the_newer_figure(monkeypatch, sales):
    """The first run passes its last check just before a newer request starts: the newer
    request's figure must be what stays."""
    import threading

    import frameloom.views.chart_builder_options as real

    code = "import plotly.express as px\nfig = px.scatter(sales, x='Units', y='Sales', title={!r})"
    tasks = []
    monkeypatch.setattr(real, "execute_asynchronously", lambda function, *args: tasks.append((function, args)))

    class Renderer(real.ResultRenderer):
        first_run_checks = 0

        @property
        def _current_render_id(self):
            value = self.__dict__["render_id"]
            if threading.current_thread().name == "first run":
                self.first_run_checks += 1
                if self.first_run_checks == 2:
                    self.newer = threading.Thread(target=self.newer_request)
                    self.newer.start()
                    # The newer request has all the time it needs, unless it must wait.
                    self.newer.join(timeout=3)
            return value

        @_current_render_id.setter
        def _current_render_id(self, value):
            self.__dict__["render_id"] = value

        def newer_request(self):
            self.show_code_result(code.format("second"), "fig")
            function, args = tasks.pop()
            function(*args)

    renderer = Renderer(chart_builder=types.SimpleNamespace(frame_history=History(sales, "sales")))
    shown = []
    renderer.result_outlet.observe(lambda change: shown.append(change["new"]), names="children")
    renderer.show_code_result(code.format("first"), "fig")
    function, args = tasks.pop()
    first = threading.Thread(target=function, args=args, name="first run")
    first.start()
    first.join(timeout=30)
    renderer.newer.join(timeout=30)
    figures = [children[0].layout.title.text for children in shown if isinstance(children[0], go.FigureWidget)]
    assert renderer.first_run_checks == 2 and figures[-1] == "second"


# ---------------------------------------------------------------- static images


def test_chart_code_saves_static_images_with_the_installed_chromium(sales, tmp_path):
    png, svg = tmp_path / "chart.png", tmp_path / "chart's.svg"
    records = [Record(kwargs=["x='Date'", "y='Sales'"]),
               Record(figure_adjustments=[f"{FIGURE}.write_image({str(png)!r})", f"{FIGURE}.write_image({str(svg)!r})"])]
    code = cb.join_code(cb.FIGURE_TYPES["line"], records, "sales", "fig")
    exec_code(code=code, symbols={"sales": sales}, result_name="fig")
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert b"<svg" in svg.read_bytes()[:300]


def test_without_a_browser_a_static_image_fails_at_once_with_kaleidos_message(monkeypatch, tmp_path):
    monkeypatch.setenv("BROWSER_PATH", str(tmp_path / "no-chromium"))
    with pytest.raises(RuntimeError, match="Kaleido requires Google Chrome"):
        px.scatter(x=[1, 2], y=[2, 1]).write_image(tmp_path / "chart.png")
    assert not (tmp_path / "chart.png").exists()


def test_dropped_options_let_go_of_their_widgets_the_chart_and_its_frame(monkeypatch):
    """Options deleted with their button and replaced on a change of figure type are closed
    with every widget they hold: nothing stays open, and once the chart is closed, no dropped
    option keeps it or its frame alive."""
    import gc
    import weakref

    import frameloom.views.chart_builder_options as real
    from ipywidgets.widgets.widget import _instances

    monkeypatch.setattr(real, "execute_asynchronously", lambda function, *args: function(*args))
    open_before = set(_instances)
    titanic = pd.read_csv(frameloom.titanic_csv)
    frame = weakref.ref(titanic)
    chart = cb.ChartBuilder(History(titanic, "titanic"), figure_type="scatter")
    del titanic
    dropped, open_after_each_round = [], []
    for _ in range(5):
        for name, value in [("XAxis", "Age"), ("YAxisWithMultipleColumns", ["Fare"]), ("Color", "Sex"),
                            ("FacetColumn", "Pclass"), ("FigureTitle", "Fares"), ("HoverInfoColumns", ["Name"]),
                            ("XAxisMinMaxRange", None), ("ColorScaleType", None)]:
            chart.config_got_selected(getattr(real, name))
            option = chart.configs[-1]
            if value is not None:
                (option.singleselect if hasattr(option, "singleselect") else
                 option.columns if hasattr(option, "columns") else option.textfield).value = value
            dropped.append(weakref.ref(option))
            option.delete_button.click()
        # A change of figure type hands both axes over to the siblings of their families.
        chart.config_got_selected(real.XAxis)
        chart.config_got_selected(real.YAxisWithMultipleColumns)
        chart.configs[-2].singleselect.value = "Age"
        chart.configs[-1].columns.value = ["Fare"]
        for figure_type in ("line", "histogram", "scatter"):
            dropped.extend(weakref.ref(option) for option in chart.configs[-2:])
            chart.set_figure_type(figure_type)
        assert "x='Age'" in chart.get_code() and "y='Fare'" in chart.get_code()
        for option in chart.configs[-2:]:
            option.delete_button.click()
        open_after_each_round.append(len(_instances))
    del option
    collect_garbage()
    assert [ref for ref in dropped if ref() is not None] == []
    # The chart shows what it showed after the first round: nothing dropped stays open.
    assert len(set(open_after_each_round)) == 1
    chart.close()
    del chart
    collect_garbage()
    assert frame() is None and set(_instances) <= open_before


def test_refresh_ui_keeps_the_chosen_columns_that_the_new_frame_has(monkeypatch):
    import frameloom.views.chart_builder_options as real

    monkeypatch.setattr(real, "execute_asynchronously", lambda function, *args: function(*args))
    titanic = pd.read_csv(frameloom.titanic_csv)
    history = History(titanic, "titanic")
    chart = cb.ChartBuilder(history, figure_type="scatter")
    chart.config_got_selected(real.XAxis)
    chart.config_got_selected(real.YAxisWithMultipleColumns)
    x, y = chart.configs[-2:]
    x.singleselect.value = "Age"
    y.columns.value = ["Fare", "Survived", "SibSp"]
    history.df = titanic.drop(columns=["Fare", "Pclass"])
    chart.df_did_change()
    chart.refresh_ui()
    assert "Fare" not in [value for _, value in y.columns.options]
    assert (x.singleselect.value, y.columns.value) == ("Age", ["Survived", "SibSp"])
    # The gone column leaves its mark, the kept x none.
    assert y.show_needs_to_be_refreshed_label and not x.show_needs_to_be_refreshed_label
    assert "x='Age'" in chart.get_code() and "y=['Survived', 'SibSp']" in chart.get_code()
    figure = drawn_figure(chart)
    assert [trace.name for trace in figure.data] == ["Survived", "SibSp"]
    assert list(pd.Series(figure.data[0].x).fillna(-1)) == list(titanic["Age"].fillna(-1))
