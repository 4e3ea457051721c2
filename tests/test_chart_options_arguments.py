"""The keyword options of a chart: typed texts and numbers, choices from fixed lists, the colour
scale type and continuous themes, one column and several columns of the frame. Every record
an option makes is joined as the chart builder joins it and run by plotly express on a sample."""
import pandas as pd
import plotly.express as px
import plotly.graph_objs as go
import pytest

import frameloom as flm
import frameloom.views.chart_builder_options as options
import hostile_frames
from chart_support import Builder, FigureType, shown
from frameloom.helper import string_to_code
from frameloom.views.chart_builder_options import Code

FIGURE = options.FIGURE


class ChartBuilder(Builder):
    """The stand-in builder, holding its options and joining their records: keywords into the
    plotly express call, frame adjustments after the frame, figure adjustments after the call."""

    def __init__(self, df, **kwargs):
        super().__init__(df=df, **kwargs)
        self.configs = []

    def add(self, cls):
        config = cls(chart_builder=self)
        config.render()
        self.configs.append(config)
        return config

    def has_similar_and_valid_config(self, config_class):
        self.calls.append(("has_similar_and_valid_config", (config_class,)))
        return any(c.is_similar_to(config_class) and c.is_valid() for c in self.configs)

    def maybe_get_similar_config(self, config_class):
        return next((c for c in self.configs if c.is_similar_to(config_class)), None)

    def replace_config(self, old, new):
        super().replace_config(old, new)
        self.configs[self.configs.index(old)] = new

    def code(self, figure, context=()):
        records = [config.get_code() for config in self.configs if config.is_valid()]
        frame = self.frame_history.get_current_df_name() + "".join(a for r in records for a in r.df_adjustments)
        arguments = ", ".join([frame, *context, *(k for r in records for k in r.kwargs)])
        statements = [a.replace(FIGURE, "fig") for r in records for a in r.figure_adjustments]
        return "\n".join([f"fig = px.{figure}({arguments})", *statements])

    def figure(self, figure, context=()):
        namespace = {"px": px, "go": go, "pd": pd,
                     self.frame_history.get_current_df_name(): self.frame_history.get_current_df()}
        exec(self.code(figure, context), namespace)
        return namespace["fig"]


@pytest.fixture(scope="module")
def sales():
    return pd.read_csv(flm.sales_csv)


@pytest.fixture(scope="module")
def titanic():
    return pd.read_csv(flm.titanic_csv)


def statsmodels_param(*values, id):
    """plotly fits trendlines with statsmodels, which frameloom does not install."""
    try:
        import statsmodels  # noqa: F401
    except ImportError:
        return pytest.param(*values, id=id, marks=pytest.mark.skip(reason="plotly's trendlines need statsmodels"))
    return pytest.param(*values, id=id)


# ---------------------------------------------------------------- declarations

NEW_NAMES = [
    "TextfieldKwarg", "PositiveIntegerKwarg", "FigureWidth", "FigureHeight", "FigureNumberOfBins",
    "XAxisNumberOfBins", "YAxisNumberOfBins", "MarkMaxSize", "FacetColumnWrap", "TreemapMaxDepth",
    "ColorContinuousThemeMidpoint", "FloatBetween0And1Kwarg", "ColorOpacity", "FacetRowSpacing",
    "FacetColumnSpacing", "StringTextfieldKwarg", "FigureTitle", "TrendlineColor", "SingleselectKwarg",
    "DISCRETE_COLOR_SCALE", "CONTINUOUS_COLOR_SCALE", "ColorScaleType", "GenericColorTheme",
    "ColorContinuousTheme", "BoxNotchStyle", "FigureAddBoxPlotToViolinPlot", "FigureShowDataPoints",
    "BarNormalizeValues", "FigureNormalizeGroups", "Trendline", "HistogramNormalization",
    "TreemapSectorSizeDisplayMode", "BooleanKwarg", "CumulativeSumOfValues", "LineAddMarkers",
    "SingleselectStringKwarg", "FigureTheme", "LineShapeInterpolation", "FigureRenderMode", "BarOrientation",
    "BarDisplayMode", "AnyPlotColorGroupMode", "StripPlotColorGroupMode", "BoxPlotColorGroupMode",
    "ViolinPlotColorGroupMode", "FigureMarginalDistribution", "XAxisMarginalDistribution",
    "YAxisMarginalDistribution", "HistogramAggregationFunction", "SingleDataframeColumnKwarg",
    "YAxisWithSingleColumn", "XAxis", "XAxisWithMaybeSortColumn", "ZAxis", "LineGroup", "Color", "MarkShape",
    "MarkSize", "LineType", "HoverTitle", "MarkTextLabel", "FacetRow", "FacetColumn", "XAxisErrorBar",
    "XAxisNegativeErrorBar", "YAxisErrorBar", "YAxisNegativeErrorBar", "ZAxisErrorBar", "ZAxisNegativeErrorBar",
    "PiechartSectorValue", "PiechartSectorLabel", "TreemapSectorSize", "MultipleDataframeColumnsKwarg",
    "YAxisWithMultipleColumns", "HoverInfoColumns", "FigureSelectColumns", "TreemapHierarchy",
]

TO_BE = "TO BE OVERRIDEN"
Y_FAMILY = "frameloom.views.chart_builder_options.YAxisConfigFamily"


def text_row(cls, base, name, description, kwarg, placeholder, value):
    return cls, [base], {"name": name, "description": description, "kwarg": kwarg, "placeholder": placeholder,
                         "value": value}


def select_row(cls, base, name, description, kwarg, **more):
    return cls, [base], {"name": name, "description": description, "kwarg": kwarg, **more}


def column_row(cls, name, description, kwarg, family=None, base="SingleDataframeColumnKwarg"):
    family_attr = {} if family is None else {"config_family": family}
    return cls, [base], {"name": name, "description": description, "kwarg": kwarg, **family_attr}


# Bases and class attributes of every class, as the module leaves them after the class hooks.
DECLARATIONS = [
    ("TextfieldKwarg", ["Configuration"],
     {"name": "TextfieldKwarg", "description": "", "kwarg": TO_BE, "placeholder": TO_BE, "value": "",
      "has_string_value": False}),
    ("PositiveIntegerKwarg", ["TextfieldKwarg"], {"name": "TextfieldKwarg", "description": ""}),
    text_row("FigureWidth", "PositiveIntegerKwarg", "Figure: width", "Set plot width in pixel (size)", "width",
             "Width in pixel e.g. 400", ""),
    text_row("FigureHeight", "PositiveIntegerKwarg", "Figure: height", "Set plot height in pixel (size)", "height",
             "Height in pixel e.g. 600", "600"),
    text_row("FigureNumberOfBins", "PositiveIntegerKwarg", "Figure: number of bins", "Set the number of bins",
             "nbins", "Positive integer e.g. 10", ""),
    text_row("XAxisNumberOfBins", "FigureNumberOfBins", "xAxis: number of bins", "Set the number of bins", "nbinsx",
             "Positive integer e.g. 10", ""),
    text_row("YAxisNumberOfBins", "FigureNumberOfBins", "yAxis: number of bins", "Set the number of bins", "nbinsy",
             "Positive integer e.g. 10", ""),
    text_row("MarkMaxSize", "PositiveIntegerKwarg", "Mark: max size", "Set the maximum size of a marker", "size_max",
             "Positive integer e.g. 20", "20"),
    text_row("FacetColumnWrap", "PositiveIntegerKwarg", "Facet: column wrap",
             "Limit maximum number of columns in a row", "facet_col_wrap", "Number of columns e.g. 3", "3"),
    text_row("TreemapMaxDepth", "PositiveIntegerKwarg", "Treemap: max depth",
             "Set the number of hierarchies to display at once", "maxdepth", "Maximal depth e.g. 3", "3"),
    text_row("ColorContinuousThemeMidpoint", "TextfieldKwarg", "Color: continuous theme midpoint",
             "Set the midpoint of the continuous color scale", "color_continuous_midpoint",
             "Number of midpoint e.g. 3.5", ""),
    ("FloatBetween0And1Kwarg", ["TextfieldKwarg"], {"name": "TextfieldKwarg", "description": ""}),
    text_row("ColorOpacity", "FloatBetween0And1Kwarg", "Color: opacity",
             "Set opacity of plot markers (points, bars, etc.)", "opacity", "Number between 0 and 1 e.g. 0.3", ""),
    text_row("FacetRowSpacing", "FloatBetween0And1Kwarg", "Facet: row spacing",
             "During faceting: set space between rows", "facet_row_spacing", "Number between 0 and 1 e.g. 0.02",
             "0.02"),
    text_row("FacetColumnSpacing", "FloatBetween0And1Kwarg", "Facet: column spacing",
             "During faceting: set space between columns", "facet_col_spacing", "Number between 0 and 1 e.g. 0.03",
             "0.03"),
    ("StringTextfieldKwarg", ["TextfieldKwarg"], {"name": "TextfieldKwarg", "description": "",
                                                  "has_string_value": True}),
    text_row("FigureTitle", "StringTextfieldKwarg", "Figure: title", "Set figure title", "title", "Figure title", ""),
    text_row("TrendlineColor", "StringTextfieldKwarg", "Trendline: color", "Set the trendline color",
             "trendline_color_override", "CSS color e.g. green or #DC143C", ""),
    ("SingleselectKwarg", ["Configuration"],
     {"name": "SingleselectKwarg", "description": "", "kwarg": TO_BE, "placeholder": "Choose option",
      "has_string_value": False, "default_value": None}),
    select_row("ColorScaleType", "SingleselectKwarg", "Color: scale type", "Discrete or continuous color scale", TO_BE),
    ("GenericColorTheme", ["SingleselectKwarg"], {"name": "SingleselectKwarg", "description": ""}),
    select_row("ColorContinuousTheme", "GenericColorTheme", "Color: *continuous* theme",
               "Set theme of scale (palette)", TO_BE),
    select_row("BoxNotchStyle", "SingleselectKwarg", "Box: notch style", "Display box with notches or not",
               "notched"),
    select_row("FigureAddBoxPlotToViolinPlot", "SingleselectKwarg", "Figure: add box plot", "Add box plot to violin",
               "box"),
    select_row("FigureShowDataPoints", "SingleselectKwarg", "Figure: show data points",
               "Show ouliers, no data points or all data points", "points"),
    select_row("BarNormalizeValues", "SingleselectKwarg", "Bar: normalize values",
               "Display bar heights as fraction (0 to 1) or percent (0 to 100)", "barnorm"),
    select_row("FigureNormalizeGroups", "SingleselectKwarg", "Figure: normalize groups",
               "Display groups as fraction (0 to 1) or percent (0 to 100)", "groupnorm"),
    select_row("Trendline", "SingleselectKwarg", "Trendline", "Show a trendline (linear or non-linear)", "trendline"),
    select_row("HistogramNormalization", "SingleselectKwarg", "Histogram normalization", "Normalize bar heights",
               "histnorm"),
    select_row("TreemapSectorSizeDisplayMode", "SingleselectKwarg", "Sector size: display mode",
               "Calculate size of clusters relative to current level or relative to the total sum (branchvalues)",
               "branchvalues"),
    ("BooleanKwarg", ["SingleselectKwarg"], {"name": "SingleselectKwarg", "description": "",
                                             "placeholder": "Choose state", "default_value": None}),
    select_row("CumulativeSumOfValues", "BooleanKwarg", "Cumulative: sum values", "Show cumulative sum of values",
               "cumulative", default_value=None),
    select_row("LineAddMarkers", "BooleanKwarg", "Line: add markers", "Add markers to data points", TO_BE,
               default_value=True, placeholder="Choose state"),
    ("SingleselectStringKwarg", ["SingleselectKwarg"], {"name": "SingleselectKwarg", "description": "",
                                                        "has_string_value": True}),
    select_row("FigureTheme", "SingleselectStringKwarg", "Figure: theme", "Set plotly figure theme (template)",
               "template", placeholder="Choose template"),
    select_row("LineShapeInterpolation", "SingleselectStringKwarg", "Line shape: interpolation",
               "Smoothen line plot", "line_shape"),
    select_row("FigureRenderMode", "SingleselectStringKwarg", "Figure: render mode", "Set render mode",
               "render_mode"),
    select_row("BarOrientation", "SingleselectStringKwarg", "Bar: orientation",
               "Display bars vertically or horizontally", "orientation"),
    select_row("BarDisplayMode", "SingleselectStringKwarg", "Bar: display mode",
               "Set how bars are displayed e.g. stacked or side-by-side (barmode)", "barmode",
               config_family="barmode"),
    select_row("AnyPlotColorGroupMode", "SingleselectStringKwarg", "Color: group mode", "", TO_BE),
    select_row("StripPlotColorGroupMode", "AnyPlotColorGroupMode", "Color: group mode", "", "stripmode"),
    select_row("BoxPlotColorGroupMode", "AnyPlotColorGroupMode", "Color: group mode", "", "boxmode"),
    select_row("ViolinPlotColorGroupMode", "AnyPlotColorGroupMode", "Color: group mode", "", "violinmode"),
    select_row("FigureMarginalDistribution", "SingleselectStringKwarg", "Figure: marginal distribution",
               "Add a marginal distribution to the plot", "marginal"),
    select_row("XAxisMarginalDistribution", "FigureMarginalDistribution", "xAxis: marginal distribution",
               "Add a marginal distribution of the x values", "marginal_x"),
    select_row("YAxisMarginalDistribution", "FigureMarginalDistribution", "yAxis: marginal distribution",
               "Add a marginal distribution of the y values", "marginal_y"),
    select_row("HistogramAggregationFunction", "SingleselectStringKwarg", "Histogram: aggregation function",
               "Apply aggregation function to bins (default: count)", "histfunc"),
    ("SingleDataframeColumnKwarg", ["DataframeConfig", "SingleselectStringKwarg"],
     {"name": "SingleselectKwarg", "description": "", "kwarg": TO_BE, "placeholder": "Choose column",
      "has_string_value": True, "default_value": None}),
    ("YAxisWithSingleColumn", ["YAxisConfigFamily", "SingleDataframeColumnKwarg"],
     {"name": "yAxis", "description": "Set *single* column to be displayed on yAxis", "kwarg": "y",
      "config_family": Y_FAMILY}),
    column_row("XAxis", "xAxis", "Set column to be displayed on xAxis", "x", "xaxis"),
    column_row("XAxisWithMaybeSortColumn", "xAxis", "Set column to be displayed on xAxis", "x", "xaxis", "XAxis"),
    column_row("ZAxis", "zAxis", "Set column to be displayed on zAxis", "z"),
    column_row("LineGroup", "Line group", "Group lines if they have the same column value", "line_group"),
    column_row("Color", "Color", "Add colors to plot based on column values", "color", "color"),
    column_row("MarkShape", "Mark: shape", "Set marker shape based on column values", "symbol"),
    column_row("MarkSize", "Mark: size", "Set size for markers based on column values", "size"),
    column_row("LineType", "Line type", "Set dash style based on column values (line_dash)", "line_dash"),
    column_row("HoverTitle", "Hover: title", "Set title in hover box based on column values (hover_name)",
               "hover_name"),
    column_row("MarkTextLabel", "Mark: text label", "Add values of a column as text label to markers", "text"),
    column_row("FacetRow", "Facet row", "Create vertical subplots based on column values", "facet_row"),
    column_row("FacetColumn", "Facet column", "Create horizontal subplots based on column values", "facet_col"),
    column_row("XAxisErrorBar", "xAxis: error bar", "Create error bar based on column values", "error_x"),
    column_row("XAxisNegativeErrorBar", "xAxis: negative error bar",
               "Create error bar in negative direction based on column values", "error_x_minus"),
    column_row("YAxisErrorBar", "yAxis: error bar", "Create error bar based on column values", "error_y"),
    column_row("YAxisNegativeErrorBar", "yAxis: negative error bar",
               "Create error bar in negative direction based on column values", "error_y_minus"),
    column_row("ZAxisErrorBar", "zAxis: error bar", "Create error bar based on column values", "error_z"),
    column_row("ZAxisNegativeErrorBar", "zAxis: negative error bar",
               "Create error bar in negative direction based on column values", "error_z_minus"),
    column_row("PiechartSectorValue", "Pie chart: sector value",
               "Set column that corresponds to the pie chart's sectors values", "values"),
    column_row("PiechartSectorLabel", "Pie chart: sector label", "Set column with names for the sector labels",
               "names"),
    column_row("TreemapSectorSize", "Treemap: sector size",
               "Set column that is SUMMED for calculating the size of the sectors (values)", "values"),
    ("MultipleDataframeColumnsKwarg", ["DataframeConfig", "Configuration"],
     {"name": "MultipleDataframeColumnsKwarg", "description": "", "kwarg": TO_BE, "default_value": None}),
    ("YAxisWithMultipleColumns", ["YAxisConfigFamily", "MultipleDataframeColumnsKwarg"],
     {"name": "yAxis", "description": "Set column(s) to be displayed on yAxis", "kwarg": "y",
      "config_family": Y_FAMILY}),
    column_row("HoverInfoColumns", "Hover: info columns", "Column values that will appear in hover info as data",
               "hover_data", base="MultipleDataframeColumnsKwarg"),
    column_row("FigureSelectColumns", "Figure: select columns",
               "Select subset of columns that is displayed (dimensions)", "dimensions",
               base="MultipleDataframeColumnsKwarg"),
    column_row("TreemapHierarchy", "Treemap: hierarchy", "Set columns for the nesting order of the clustering (path)",
               "path", base="MultipleDataframeColumnsKwarg"),
]


def test_classes_and_constants_come_last_in_their_order():
    names = [name for name in vars(options) if not name.startswith("__")]
    assert names[names.index("TextfieldKwarg"):] == NEW_NAMES
    assert (options.DISCRETE_COLOR_SCALE, options.CONTINUOUS_COLOR_SCALE) == ("discrete", "continuous")
    assert [name for name, _, _ in DECLARATIONS] == [n for n in NEW_NAMES if not n.endswith("_SCALE")]


@pytest.mark.parametrize(("name", "bases", "attributes"), DECLARATIONS, ids=[row[0] for row in DECLARATIONS])
def test_declarations(name, bases, attributes):
    cls = getattr(options, name)
    assert cls.__module__ == options.__name__ and cls.__qualname__ == name
    assert [base.__name__ for base in cls.__bases__] == bases
    assert {key: getattr(cls, key) for key in attributes} == attributes
    assert (cls.show_in_config_selector, cls.can_be_added_multiple_times) == (True, False)


def test_bases_document_what_subclasses_provide():
    assert options.TextfieldKwarg.__doc__.splitlines()[0] == "A config base class for kwarg configs that require a text input"
    assert "has_string_value (bool if the input value should be interpreted as string or raw code)" in \
        options.TextfieldKwarg.__doc__
    assert options.SingleDataframeColumnKwarg.__doc__.splitlines()[0] == \
        "A config base class for kwarg configs that specifies a single column from the Dataframe"
    assert "default_value (list of str)" in options.MultipleDataframeColumnsKwarg.__doc__


# ---------------------------------------------------------------- text fields

# How a typed record is plotted: the figure and the keywords it needs beside the option's.
TEXT_CONTEXT = {
    "FigureWidth": ("scatter", ["x='Units'", "y='Sales'"]),
    "FigureHeight": ("scatter", ["x='Units'", "y='Sales'"]),
    "FigureNumberOfBins": ("histogram", ["x='Sales'"]),
    "XAxisNumberOfBins": ("density_heatmap", ["x='Units'", "y='Sales'"]),
    "MarkMaxSize": ("scatter", ["x='Units'", "y='Sales'", "size='Units'"]),
    "FacetColumnWrap": ("scatter", ["x='Units'", "y='Sales'", "facet_col='Product'"]),
    "TreemapMaxDepth": ("treemap", ["path=['Category', 'Product']", "values='Sales'"]),
    "ColorContinuousThemeMidpoint": ("scatter", ["x='Units'", "y='Sales'", "color='Sales'"]),
    "ColorOpacity": ("scatter", ["x='Units'", "y='Sales'"]),
    # plotly refuses a spacing above 1 / (rows - 1): facets of two values take any valid one.
    "FacetRowSpacing": ("scatter", ["x='Units'", "y='Sales'", "facet_row='Two'"]),
    "FacetColumnSpacing": ("scatter", ["x='Units'", "y='Sales'", "facet_col='Two'"]),
    "FigureTitle": ("scatter", ["x='Units'", "y='Sales'"]),
    "TrendlineColor": ("scatter", ["x='Units'", "y='Sales'", "trendline='ols'"]),
}


def typed(name, text, expected, id):
    return pytest.param(name, text, expected, id=id)


# (option, typed text or None for the initial one, the keyword it writes or None while invalid)
TEXT_CASES = [
    typed("FigureWidth", None, None, "width-new-empty"),
    typed("FigureWidth", "400", "width=400", "width"),
    typed("FigureWidth", " 400 ", "width= 400 ", "width-spaces-kept"),
    typed("FigureWidth", "1_000", "width=1_000", "width-underscore-literal"),
    typed("FigureWidth", "090", "width=90", "width-leading-zero-canonical"),
    typed("FigureWidth", "٤٠٠", "width=400", "width-other-digits-canonical"),
    *(typed("FigureWidth", text, None, f"width-invalid-{text!r}") for text in ["0", "-5", "12.5", "abc", ""]),
    typed("FigureHeight", None, "height=600", "height-initial"),
    typed("FigureNumberOfBins", "10", "nbins=10", "nbins"),
    typed("XAxisNumberOfBins", "7", "nbinsx=7", "nbinsx"),
    typed("MarkMaxSize", None, "size_max=20", "size-max-initial"),
    typed("FacetColumnWrap", None, "facet_col_wrap=3", "col-wrap-initial"),
    typed("TreemapMaxDepth", None, "maxdepth=3", "maxdepth-initial"),
    typed("ColorContinuousThemeMidpoint", "0", "color_continuous_midpoint=0", "midpoint-zero"),
    typed("ColorContinuousThemeMidpoint", "-2.5", "color_continuous_midpoint=-2.5", "midpoint-negative"),
    typed("ColorContinuousThemeMidpoint", "1e3", "color_continuous_midpoint=1e3", "midpoint-exponent-kept"),
    typed("ColorContinuousThemeMidpoint", "090", "color_continuous_midpoint=90.0", "midpoint-leading-zero"),
    *(typed("ColorContinuousThemeMidpoint", text, None, f"midpoint-invalid-{text}")
      for text in ["abc", "nan", "inf", "-Infinity", "1e400", ""]),
    typed("ColorOpacity", "0", "opacity=0", "opacity-zero"),
    typed("ColorOpacity", "1", "opacity=1", "opacity-one"),
    typed("ColorOpacity", "0.3", "opacity=0.3", "opacity"),
    typed("ColorOpacity", " .5", "opacity= .5", "opacity-spaces-kept"),
    *(typed("ColorOpacity", text, None, f"opacity-invalid-{text}") for text in ["1.01", "-0.1", "nan", "inf", "x"]),
    typed("FacetRowSpacing", None, "facet_row_spacing=0.02", "row-spacing-initial"),
    typed("FacetRowSpacing", "1", "facet_row_spacing=1", "row-spacing-one"),
    typed("FacetColumnSpacing", None, "facet_col_spacing=0.03", "col-spacing-initial"),
    typed("FacetColumnSpacing", "1.01", None, "col-spacing-too-big"),
    typed("FigureTitle", None, None, "title-new-empty"),
    typed("FigureTitle", "   ", "title='   '", "title-spaces-only"),
    typed("FigureTitle", "Sales 'per' \"unit\"\n", "title=" + string_to_code("Sales 'per' \"unit\"\n"), "title-quotes"),
    typed("FigureTitle", "x'] ; __import__('os').system('echo') ; ['",
          "title=" + string_to_code("x'] ; __import__('os').system('echo') ; ['"), "title-code-as-text"),
    typed("TrendlineColor", None, None, "trendline-color-new-empty"),
    statsmodels_param("TrendlineColor", "#DC143C", "trendline_color_override='#DC143C'",
                      id="trendline-color"),
]


@pytest.mark.parametrize(("name", "text", "expected"), TEXT_CASES)
def test_text_options_write_their_keyword_when_valid(sales, name, text, expected):
    builder = ChartBuilder(sales.assign(Two=sales.index % 2))
    option = builder.add(getattr(options, name))
    if text is not None:
        option.textfield.value = text
    assert option.is_valid() is (expected is not None)
    if expected is None:
        return
    assert option.get_code() == Code(kwargs=expected)
    figure, context = TEXT_CONTEXT[name]
    assert isinstance(builder.figure(figure, context), go.Figure)


def test_text_field_asks_for_a_figure_on_enter_only(sales):
    builder = ChartBuilder(sales)
    option = builder.add(options.FigureTitle)
    assert option.textfield.focus_after_init and option.textfield.placeholder == "Figure title"
    option.textfield.value = "Sales"
    assert builder.called("request_figure_update") == []
    option.textfield.submit()
    assert builder.called("request_figure_update") == [()]
    option.textfield.value = "Units"  # the code reads the text as it is at that moment
    assert option.get_code() == Code(kwargs="title='Units'")


def test_number_written_as_typed_sets_that_number(sales):
    builder = ChartBuilder(sales)
    builder.add(options.FigureWidth).textfield.value = "090"
    builder.add(options.ColorOpacity).textfield.value = " .5"
    layout_and_trace = builder.figure("scatter", ["x='Units'", "y='Sales'"])
    assert layout_and_trace.layout.width == 90 and layout_and_trace.data[0].marker.opacity == 0.5


# ---------------------------------------------------------------- single-selects

# Every preset's rows as the select holds them: (label, value) pairs in display order.
NO_NORMALIZATION = (("No normalization", None), ("Fraction", "'fraction'"), ("Percentage", "'percent'"))
GROUP_MODES = (("Separate groups", "group"), ("Overlay groups", "overlay"))
MARGINALS = (("Histogram", "histogram"), ("Box plot", "box"), ("Violin plot", "violin"), ("Rug plot", "rug"))
BOOLEANS = (("True", True), ("False", False))


def plain(*values):
    return tuple((value, value) for value in values)


SELECT_ROWS = {
    "ColorScaleType": plain("discrete", "continuous"),
    "BoxNotchStyle": (("Show straight box", False), ("Show notches", True)),
    "FigureAddBoxPlotToViolinPlot": (("Do not show box plot", False), ("Show box plot inside violins", True)),
    "FigureShowDataPoints": (("Only show outliers", "'outliers'"), ("Show all points", "'all'"),
                             ("Show no points", False)),
    "BarNormalizeValues": NO_NORMALIZATION,
    "FigureNormalizeGroups": NO_NORMALIZATION,
    "Trendline": (("No trendline", None), ("OLS: ordinary least squares", "'ols'"),
                  ("LoWeSS: locally weighted scatterplot smoothing line", "'lowess'")),
    "HistogramNormalization": (("No normalization", None), ("Percentage", "'percent'"),
                               ("Probability", "'probability'"), ("Density", "'density'"),
                               ("Probability density", "'probability density'")),
    "TreemapSectorSizeDisplayMode": (("Relative to current level (fill)", "'total'"),
                                     ("Relative to total sum", "'remainder'")),
    "CumulativeSumOfValues": BOOLEANS,
    "LineAddMarkers": BOOLEANS,
    "FigureTheme": plain("ggplot2", "seaborn", "plotly", "plotly_white", "plotly_dark", "presentation", "xgridoff",
                         "none"),
    "LineShapeInterpolation": plain("linear", "spline"),
    "FigureRenderMode": plain("auto", "svg", "webgl"),
    "BarOrientation": (("horizontal", "h"), ("vertical", "v")),
    "BarDisplayMode": plain("relative", "overlay", "group"),
    "StripPlotColorGroupMode": GROUP_MODES,
    "BoxPlotColorGroupMode": GROUP_MODES,
    "ViolinPlotColorGroupMode": GROUP_MODES,
    "FigureMarginalDistribution": MARGINALS,
    "XAxisMarginalDistribution": MARGINALS,
    "YAxisMarginalDistribution": MARGINALS,
    "HistogramAggregationFunction": plain("count", "sum", "avg", "min", "max"),
}


@pytest.mark.parametrize("name", SELECT_ROWS)
def test_select_offers_its_rows(sales, name):
    option = ChartBuilder(sales).add(getattr(options, name))
    select = option.singleselect
    assert select.options == SELECT_ROWS[name]
    assert select.placeholder == option.placeholder
    assert select.value == option.default_value
    fresh = option.get_options()
    assert fresh is not option.get_options()  # built anew by every call


def test_a_select_without_rows_cannot_be_made(sales):
    with pytest.raises(NotImplementedError) as info:
        options.SingleselectKwarg.get_options(None)
    assert str(info.value) == ""

    class NoRows(options.SingleselectKwarg):
        kwarg = "x"

    with pytest.raises(NotImplementedError):
        NoRows(chart_builder=ChartBuilder(sales))


def chosen(name, label, figure, context, record, id):
    return pytest.param(name, label, figure, context, record, id=id)


XY = ["x='Units'", "y='Sales'"]
BOX = ["x='Category'", "y='Sales'"]

# (option, label picked or None for the initial state, figure, its other keywords, record or None while invalid)
SELECT_CASES = [
    chosen("BoxNotchStyle", None, None, None, None, "notch-new"),
    chosen("BoxNotchStyle", "Show notches", "box", BOX, Code(kwargs="notched=True"), "notch"),
    chosen("FigureAddBoxPlotToViolinPlot", "Show box plot inside violins", "violin", BOX, Code(kwargs="box=True"),
           "violin-box"),
    chosen("FigureShowDataPoints", "Only show outliers", "box", BOX, Code(kwargs="points='outliers'"), "outliers"),
    chosen("FigureShowDataPoints", "Show no points", "violin", BOX, Code(kwargs="points=False"), "no-points"),
    chosen("BarNormalizeValues", "No normalization", None, None, None, "barnorm-none"),
    chosen("BarNormalizeValues", "Fraction", "histogram", ["x='Category'", "color='Product'"],
           Code(kwargs="barnorm='fraction'"), "barnorm"),
    chosen("FigureNormalizeGroups", "No normalization", None, None, None, "groupnorm-none"),
    chosen("FigureNormalizeGroups", "Percentage", "area", ["x='Date'", "y='Sales'", "color='Product'"],
           Code(kwargs="groupnorm='percent'"), "groupnorm"),
    chosen("Trendline", "No trendline", None, None, None, "trendline-none"),
    statsmodels_param("Trendline", "OLS: ordinary least squares", "scatter", XY, Code(kwargs="trendline='ols'"),
                      id="trendline-ols"),
    chosen("HistogramNormalization", "No normalization", None, None, None, "histnorm-none"),
    chosen("HistogramNormalization", "Probability density", "histogram", ["x='Sales'"],
           Code(kwargs="histnorm='probability density'"), "histnorm"),
    chosen("TreemapSectorSizeDisplayMode", "Relative to total sum", "treemap",
           ["path=['Category', 'Product']", "values='Sales'"], Code(kwargs="branchvalues='remainder'"),
           "branchvalues"),
    chosen("CumulativeSumOfValues", None, None, None, None, "cumulative-new"),
    chosen("CumulativeSumOfValues", "False", "histogram", ["x='Sales'"], Code(kwargs="cumulative=False"),
           "cumulative-false"),
    chosen("CumulativeSumOfValues", "True", "histogram", ["x='Sales'"], Code(kwargs="cumulative=True"),
           "cumulative-true"),
    chosen("LineAddMarkers", None, "line", ["x='Date'", "y='Sales'", "color='Product'"],
           Code(figure_adjustments=FIGURE + ".update_traces(mode='lines+markers')"), "markers-initial"),
    chosen("LineAddMarkers", "False", None, None, None, "markers-false"),
    chosen("FigureTheme", "none", "scatter", XY, Code(kwargs="template='none'"), "theme-none-is-a-text"),
    chosen("FigureTheme", "plotly_dark", "scatter", XY, Code(kwargs="template='plotly_dark'"), "theme"),
    chosen("LineShapeInterpolation", "spline", "line", ["x='Date'", "y='Sales'", "color='Product'"],
           Code(kwargs="line_shape='spline'"), "line-shape"),
    chosen("FigureRenderMode", "svg", "scatter", XY, Code(kwargs="render_mode='svg'"), "render-mode"),
    chosen("BarOrientation", "horizontal", "bar", ["x='Sales'", "y='Category'"], Code(kwargs="orientation='h'"),
           "orientation"),
    chosen("BarDisplayMode", "group", "bar", ["x='Category'", "y='Sales'", "color='Product'"],
           Code(kwargs="barmode='group'"), "barmode"),
    chosen("StripPlotColorGroupMode", "Overlay groups", "strip", BOX + ["color='Product'"],
           Code(kwargs="stripmode='overlay'"), "stripmode"),
    chosen("BoxPlotColorGroupMode", "Separate groups", "box", BOX + ["color='Product'"],
           Code(kwargs="boxmode='group'"), "boxmode"),
    chosen("ViolinPlotColorGroupMode", "Overlay groups", "violin", BOX + ["color='Product'"],
           Code(kwargs="violinmode='overlay'"), "violinmode"),
    chosen("FigureMarginalDistribution", "Rug plot", "histogram", ["x='Sales'"], Code(kwargs="marginal='rug'"),
           "marginal"),
    chosen("XAxisMarginalDistribution", "Box plot", "scatter", XY, Code(kwargs="marginal_x='box'"), "marginal-x"),
    chosen("YAxisMarginalDistribution", "Violin plot", "scatter", XY, Code(kwargs="marginal_y='violin'"),
           "marginal-y"),
    chosen("HistogramAggregationFunction", "avg", "histogram", ["x='Category'", "y='Sales'"],
           Code(kwargs="histfunc='avg'"), "histfunc"),
]


@pytest.mark.parametrize(("name", "label", "figure", "context", "record"), SELECT_CASES)
def test_select_options_write_their_choice(sales, name, label, figure, context, record):
    builder = ChartBuilder(sales)
    option = builder.add(getattr(options, name))
    builder.calls.clear()
    if label is not None:
        before = option.singleselect.value
        option.singleselect.label = label
        assert len(builder.called("request_figure_update")) == (option.singleselect.value != before)
    assert option.is_valid() is (record is not None)
    if record is None:
        return
    assert option.get_code() == record
    assert isinstance(builder.figure(figure, context), go.Figure)


def test_family_state_of_a_select_is_its_choice_none_included(sales):
    builder = ChartBuilder(sales)
    old, new = builder.add(options.BarDisplayMode), builder.add(options.BarDisplayMode)
    old.singleselect.value = "overlay"
    new.apply_family_state(old)
    assert new.get_code() == Code(kwargs="barmode='overlay'")
    old.singleselect.value = None
    new.apply_family_state(old)
    assert not new.is_valid()


# ---------------------------------------------------------------- colour scale type and themes


@pytest.mark.parametrize(("column", "scale", "cast", "traces"), [
    pytest.param("Pclass", "discrete", ".astype({'Pclass': 'string'})", 3, id="numbers-as-categories"),
    pytest.param("Survived", "continuous", ".astype({'Survived': 'float'})", 1, id="numbers-as-scale"),
])
def test_colour_scale_type_casts_the_colour_column(titanic, column, scale, cast, traces):
    builder = ChartBuilder(titanic)
    scale_type = builder.add(options.ColorScaleType)
    scale_type.singleselect.value = scale
    assert not scale_type.is_valid()  # no colour yet
    color = builder.add(options.Color)
    assert not scale_type.is_valid()  # colour without a column
    color.singleselect.value = column
    assert scale_type.is_valid() and scale_type.get_color_scale_type() == scale
    assert scale_type.get_code() == Code(df_adjustments=cast)
    builder.add(options.XAxis).singleselect.value = "Age"
    builder.add(options.YAxisWithSingleColumn).singleselect.value = "Fare"
    figure = builder.figure("scatter")
    assert len(figure.data) == traces
    assert (figure.layout.coloraxis.colorscale is not None) is (scale == "continuous")


def test_colour_scale_type_asks_the_builder_also_without_a_choice(titanic):
    builder = ChartBuilder(titanic)
    builder.add(options.Color).singleselect.value = "Sex"
    scale_type = builder.add(options.ColorScaleType)
    builder.calls.clear()
    assert not scale_type.is_valid() and scale_type.get_color_scale_type() is None
    assert builder.called("has_similar_and_valid_config") == [(options.Color,)]


def test_colour_scale_type_writes_numeric_labels_bare():
    builder = ChartBuilder(hostile_frames.int_labels())
    builder.add(options.Color).singleselect.value = 1
    scale_type = builder.add(options.ColorScaleType)
    scale_type.singleselect.value = options.CONTINUOUS_COLOR_SCALE
    assert scale_type.get_code() == Code(df_adjustments=".astype({1: 'float'})")


def test_continuous_theme_with_and_without_reversing(sales):
    builder = ChartBuilder(sales)
    theme = builder.add(options.ColorContinuousTheme)
    assert theme.singleselect.options == tuple((s, s) for s in options.palette_catalog.CONTINUOUS_SCALES)
    assert theme.reverse_scale.value is False and "frameloom-checkbox" in theme.reverse_scale._dom_classes
    assert not theme.is_valid()
    theme.singleselect.value = "viridis"
    assert theme.get_code() == Code(kwargs="color_continuous_scale='viridis'")
    theme.reverse_scale.value = True
    assert builder.called("request_figure_update") == [(), ()]
    assert theme.get_code() == Code(kwargs="color_continuous_scale='viridis_r'")
    figure = builder.figure("scatter", XY + ["color='Sales'"])
    assert figure.layout.coloraxis.colorscale[0][1] == px.colors.sequential.Viridis[-1]


# ---------------------------------------------------------------- column options

ONE_COLUMN_OPTIONS = [name for name, bases, _ in DECLARATIONS if "SingleDataframeColumnKwarg" in bases
                      or bases == ["XAxis"]]
MANY_COLUMN_OPTIONS = ["YAxisWithMultipleColumns", "HoverInfoColumns", "FigureSelectColumns", "TreemapHierarchy"]


def column(name, choice, figure, context, record, id):
    return pytest.param(name, choice, figure, context, record, id=id)


SORTED_BY_DATE = ".sort_values(by=['Date'], ascending=[True])"

# (option, chosen column(s), figure, its other keywords, record or None while invalid)
COLUMN_CASES = [
    column("XAxis", None, None, None, None, "x-nothing-chosen"),
    column("XAxis", "Date", "line", ["y='Sales'", "color='Product'"], Code(kwargs="x='Date'"), "x"),
    column("XAxisWithMaybeSortColumn", "Date", "line", ["y='Sales'", "color='Product'"],
           Code(kwargs="x='Date'", df_adjustments=SORTED_BY_DATE), "x-sorted"),
    column("YAxisWithSingleColumn", "Sales", "scatter", ["x='Units'"], Code(kwargs="y='Sales'"), "y"),
    column("ZAxis", "Sales", "scatter_3d", XY[:1] + ["y='Category'"], Code(kwargs="z='Sales'"), "z"),
    column("LineGroup", "Product", "line", ["x='Date'", "y='Sales'"], Code(kwargs="line_group='Product'"),
           "line-group"),
    column("Color", "Category", "scatter", XY, Code(kwargs="color='Category'"), "color"),
    column("MarkShape", "Category", "scatter", XY, Code(kwargs="symbol='Category'"), "symbol"),
    column("MarkSize", "Units", "scatter", XY, Code(kwargs="size='Units'"), "size"),
    column("LineType", "Product", "line", ["x='Date'", "y='Sales'"], Code(kwargs="line_dash='Product'"),
           "line-dash"),
    column("HoverTitle", "Product", "scatter", XY, Code(kwargs="hover_name='Product'"), "hover-name"),
    column("MarkTextLabel", "Units", "scatter", XY, Code(kwargs="text='Units'"), "text"),
    column("FacetRow", "Category", "scatter", XY, Code(kwargs="facet_row='Category'"), "facet-row"),
    column("FacetColumn", "Category", "scatter", XY, Code(kwargs="facet_col='Category'"), "facet-col"),
    column("XAxisErrorBar", "Units", "scatter", XY, Code(kwargs="error_x='Units'"), "error-x"),
    column("XAxisNegativeErrorBar", "Units", "scatter", XY + ["error_x='Units'"],
           Code(kwargs="error_x_minus='Units'"), "error-x-minus"),
    column("YAxisErrorBar", "Units", "scatter", XY, Code(kwargs="error_y='Units'"), "error-y"),
    column("YAxisNegativeErrorBar", "Units", "scatter", XY + ["error_y='Units'"],
           Code(kwargs="error_y_minus='Units'"), "error-y-minus"),
    column("ZAxisErrorBar", "Units", "scatter_3d", XY + ["z='Units'"], Code(kwargs="error_z='Units'"), "error-z"),
    column("ZAxisNegativeErrorBar", "Units", "scatter_3d", XY + ["z='Units'", "error_z='Units'"],
           Code(kwargs="error_z_minus='Units'"), "error-z-minus"),
    column("PiechartSectorValue", "Sales", "pie", ["names='Category'"], Code(kwargs="values='Sales'"), "pie-values"),
    column("PiechartSectorLabel", "Category", "pie", ["values='Sales'"], Code(kwargs="names='Category'"),
           "pie-names"),
    column("TreemapSectorSize", "Sales", "treemap", ["path=['Category', 'Product']"], Code(kwargs="values='Sales'"),
           "treemap-values"),
    column("YAxisWithMultipleColumns", [], None, None, None, "y-many-nothing-chosen"),
    column("YAxisWithMultipleColumns", ["Sales"], "line", ["x='Date'"], Code(kwargs="y='Sales'"), "y-many-one"),
    column("YAxisWithMultipleColumns", ["Units", "Sales"], "line", ["x='Date'"], Code(kwargs="y=['Units', 'Sales']"),
           "y-many-two"),
    column("HoverInfoColumns", [], None, None, None, "hover-nothing-chosen"),
    column("HoverInfoColumns", ["Units", "Date"], "scatter", XY, Code(kwargs="hover_data=['Units', 'Date']"),
           "hover-in-chosen-order"),
    column("HoverInfoColumns", ["Units", options.ALL_COLUMNS], "scatter", XY,
           Code(kwargs="hover_data=['Date', 'Product', 'Category', 'Units', 'Sales']"), "hover-all-columns"),
    column("FigureSelectColumns", ["Units", "Sales"], "scatter_matrix", [],
           Code(kwargs="dimensions=['Units', 'Sales']"), "dimensions"),
    column("TreemapHierarchy", ["Category", "Product"], "treemap", ["values='Sales'"],
           Code(kwargs="path=['Category', 'Product']"), "path"),
]


@pytest.mark.parametrize(("name", "choice", "figure", "context", "record"), COLUMN_CASES)
def test_column_options_write_their_columns(sales, name, choice, figure, context, record):
    builder = ChartBuilder(sales)
    option = builder.add(getattr(options, name))
    if choice is not None:
        (option.columns if isinstance(choice, list) else option.singleselect).value = choice
    assert option.is_valid() is (record is not None)
    if record is None:
        assert name != "HoverInfoColumns" or option.get_code() == Code()
        return
    assert option.get_code() == record
    assert isinstance(builder.figure(figure, context), go.Figure)


def test_sorting_by_the_x_column_follows_its_checkbox(sales):
    builder = ChartBuilder(sales.sample(frac=1, random_state=1))
    x = builder.add(options.XAxisWithMaybeSortColumn)
    assert x.sort_column.value is True and x.sort_column.description == "Sort column"
    x.singleselect.value = "Date"
    builder.add(options.YAxisWithSingleColumn).singleselect.value = "Sales"
    builder.add(options.Color).singleselect.value = "Product"
    assert list(builder.figure("line").data[0].x) == sorted(builder.figure("line").data[0].x)
    x.sort_column.value = False
    assert builder.called("request_figure_update")[-1] == ()
    assert x.get_code() == Code(kwargs="x='Date'")
    assert list(builder.figure("line").data[0].x) != sorted(builder.figure("line").data[0].x)


@pytest.mark.parametrize("name", ONE_COLUMN_OPTIONS + MANY_COLUMN_OPTIONS)
def test_column_options_follow_the_frame_once_accepted(name):
    builder = ChartBuilder(pd.DataFrame({"a": [1], "b": [2], "c": [3]}))
    option = builder.add(getattr(options, name))
    many = name in MANY_COLUMN_OPTIONS
    select = option.columns if many else option.singleselect
    hover = [("[All columns in dataframe]", options.ALL_COLUMNS)] if name == "HoverInfoColumns" else []
    assert select.placeholder == ("Choose columns" if many else "Choose column")
    assert list(select.options) == hover + [("a", "a"), ("b", "b"), ("c", "c")]
    assert option.get_columns() == ([] if many else [None]) and not option.is_valid()
    builder.frame_history.df = pd.DataFrame({"c": [3], "d": [4]})
    option.df_did_change()
    assert list(select.options) == hover + [("a", "a"), ("b", "b"), ("c", "c")]
    option.adjust_to_new_df()
    assert list(select.options) == hover + [("c", "c"), ("d", "d")]


def test_tuple_labels_are_offered_by_their_texts_the_names_the_chart_frame_gives_them():
    # plotly reads a tuple as data: the chart's frame names such a column by its text.
    builder = ChartBuilder(hostile_frames.tuple_labels())
    single, many = builder.add(options.Color), builder.add(options.FigureSelectColumns)
    hover = builder.add(options.HoverInfoColumns)
    assert list(single.singleselect.options) == [("('a', 'x')", "('a', 'x')"), ("('a', 'y')", "('a', 'y')")]
    single.singleselect.value = "('a', 'y')"
    many.columns.value = ["('a', 'x')"]
    hover.columns.value = [options.ALL_COLUMNS]
    assert single.get_code() == Code(kwargs="color=\"('a', 'y')\"")
    assert many.get_code() == Code(kwargs="dimensions=[\"('a', 'x')\"]")
    assert hover.get_code() == Code(kwargs="hover_data=[\"('a', 'x')\", \"('a', 'y')\"]")


@pytest.mark.parametrize(("old", "new", "choice", "kept"), [
    pytest.param("XAxis", "XAxisWithMaybeSortColumn", "Date", "Date", id="x-to-sortable-x"),
    pytest.param("XAxisWithMaybeSortColumn", "XAxis", "Date", "Date", id="sortable-x-to-x"),
    pytest.param("YAxisWithMultipleColumns", "YAxisWithSingleColumn", ["Units", "Sales"], "Units", id="many-y-to-one"),
    pytest.param("YAxisWithMultipleColumns", "YAxisWithSingleColumn", [], None, id="no-y-to-one"),
    pytest.param("YAxisWithSingleColumn", "YAxisWithMultipleColumns", "Sales", ["Sales"], id="one-y-to-many"),
    pytest.param("YAxisWithSingleColumn", "YAxisWithMultipleColumns", None, [], id="no-y-to-many"),
])
def test_family_members_replace_each_other_keeping_the_state(sales, old, new, choice, kept):
    new_cls = getattr(options, new)
    builder = ChartBuilder(sales, figure_type=FigureType(supported=[new_cls]))
    option = builder.add(getattr(options, old))
    if choice is not None:
        (option.columns if isinstance(choice, list) else option.singleselect).value = choice
    option.figure_type_did_change()
    ((replaced, replacement),) = builder.called("replace_config")
    assert replaced is option and type(replacement) is new_cls and builder.configs == [replacement]
    assert (replacement.columns if isinstance(kept, list) else replacement.singleselect).value == kept
    if new == "XAxisWithMaybeSortColumn":
        assert replacement.sort_column.value is True


@pytest.mark.parametrize(("name", "inputs"), [
    pytest.param("FigureWidth", ["textfield"], id="text"),
    pytest.param("FigureTheme", ["singleselect"], id="select"),
    pytest.param("ColorContinuousTheme", ["singleselect", "reverse_scale"], id="theme"),
    pytest.param("XAxisWithMaybeSortColumn", ["singleselect", "sort_column"], id="sortable-x"),
    pytest.param("TreemapHierarchy", ["columns"], id="columns"),
])
def test_options_show_their_inputs_and_pass_on_the_focus(sales, name, inputs):
    builder = ChartBuilder(sales)
    for focus in (False, True):
        option = getattr(options, name)(chart_builder=builder, focus_after_init=focus)
        option.render()
        assert shown(option) == [getattr(option, i) for i in inputs]
        select = getattr(option, inputs[0])
        select = getattr(select, "_select", select)  # a multiple selection keeps the focus on its input
        # A typed option always takes the focus: the user added it to type into it.
        assert select.focus_after_init is (True if name == "FigureWidth" else focus)


# ---------------------------------------------------------------- hostile labels

HOSTILE_FRAMES = [hostile_frames.code_labels, hostile_frames.odd_labels, hostile_frames.int_labels]


@pytest.mark.parametrize("make", HOSTILE_FRAMES, ids=[make.__name__ for make in HOSTILE_FRAMES])
def test_hostile_labels_plot_their_own_column(make):
    df = make()
    for label in df.columns:
        other = next(c for c in df.columns if c != label and pd.api.types.is_numeric_dtype(df[c]))
        builder = ChartBuilder(df.iloc[::-1])
        x = builder.add(options.XAxisWithMaybeSortColumn)
        if label == "":
            # Plotly express takes an empty name for no colour and no facet: not offered.
            assert "" not in [value for _, value in x.singleselect.options]
            continue
        x.singleselect.value = label
        builder.add(options.YAxisWithMultipleColumns).columns.value = [other]
        builder.add(options.HoverInfoColumns).columns.value = [label]
        figure = builder.figure("scatter")
        assert list(figure.data[0].x) == sorted(df[label]), label
        builder.add(options.FacetColumn).singleselect.value = label
        assert len(builder.figure("scatter").data) == df[label].nunique(), label

        builder = ChartBuilder(df)
        builder.add(options.XAxis).singleselect.value = other
        builder.add(options.Color).singleselect.value = label
        builder.add(options.ColorScaleType).singleselect.value = options.DISCRETE_COLOR_SCALE
        figure = builder.figure("scatter")
        assert {trace.name for trace in figure.data} == {str(v) for v in df[label]}, label
    assert hostile_frames.PROBE.calls == 0
