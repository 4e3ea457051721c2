"""Every property a figure type offers draws on the sample frames: each one, with each of its
choices, added to a chart of that type beside the columns the figure needs, gives code that
builds the figure.

A property whose settings this table does not know fails the test: a class that the options
module gains must get its settings here."""
import frameloom
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom import chart_builder as cb
from frameloom.helper import exec_code
from chart_support import History

options = pytest.importorskip("frameloom.views.chart_builder_options")

# The columns each figure type needs before it draws, on the sales sample.
BASE = {
    "scatter": {"XAxis": "Units", "YAxisWithMultipleColumns": ["Sales"]},
    "line": {"XAxisWithMaybeSortColumn": "Date", "YAxisWithMultipleColumns": ["Sales"]},
    "area": {"XAxisWithMaybeSortColumn": "Date", "YAxisWithMultipleColumns": ["Sales"]},
    # Numbers on both axes: the bars may lie either way (orientation "h" takes its values
    # from x).
    "bar": {"XAxis": "Units", "YAxisWithMultipleColumns": ["Sales"]},
    "histogram": {"XAxis": "Units"},
    "box": {"XAxis": "Category", "YAxisWithMultipleColumns": ["Sales"]},
    "violin": {"XAxis": "Category", "YAxisWithMultipleColumns": ["Sales"]},
    "strip": {"XAxis": "Category", "YAxisWithMultipleColumns": ["Sales"]},
    "pie": {"PiechartSectorValue": "Sales", "PiechartSectorLabel": "Product"},
    "treemap": {"TreemapHierarchy": ["Category", "Product"]},
    "sunburst": {"TreemapHierarchy": ["Category", "Product"]},
    "density heatmap": {"XAxis": "Units", "YAxisWithSingleColumn": "Sales"},
    "density contour": {"XAxis": "Units", "YAxisWithSingleColumn": "Sales"},
    "3D scatter": {"XAxis": "Units", "YAxisWithSingleColumn": "Sales", "ZAxis": "Units"},
    "3D line": {"XAxis": "Date", "YAxisWithSingleColumn": "Sales", "ZAxis": "Units"},
    "scatter matrix": {"FigureSelectColumns": ["Units", "Sales"]},
    "candlestick": {"CandlestickProperties": None},  # its inputs are given in VALUES
}


class Inputs(dict):
    """Values for several inputs of one property, by the attribute names of the inputs."""

# The value each property is given, where its own inputs do not offer one: a column, a list
# of columns, or a typed text.
VALUES = {
    "XAxis": "Units", "XAxisWithMaybeSortColumn": "Date", "YAxisWithSingleColumn": "Sales",
    "YAxisWithMultipleColumns": ["Sales", "Units"], "ZAxis": "Units", "Color": "Category", "MarkShape": "Category",
    "MarkSize": "Units", "LineType": "Product", "LineGroup": "Product", "HoverTitle": "Product",
    "MarkTextLabel": "Units", "FacetRow": "Category", "FacetColumn": "Category", "XAxisErrorBar": "Units",
    "XAxisNegativeErrorBar": "Units", "YAxisErrorBar": "Units", "YAxisNegativeErrorBar": "Units",
    "ZAxisErrorBar": "Units", "ZAxisNegativeErrorBar": "Units", "PiechartSectorValue": "Sales",
    "PiechartSectorLabel": "Product", "TreemapSectorSize": "Sales", "TreemapHierarchy": ["Category", "Product"],
    "HoverInfoColumns": ["frameloom_all_columns_placeholder"], "FigureSelectColumns": ["Units", "Sales"],
    "FigureWidth": "400", "FigureNumberOfBins": "7", "XAxisNumberOfBins": "7", "YAxisNumberOfBins": "7",
    "ColorContinuousThemeMidpoint": "100", "ColorOpacity": "0.5", "FigureTitle": "Sales' \"best\" <b>month</b>",
    "TrendlineColor": "green", "FigureExportAsJSON": "{dir}/chart.json", "FigureExportAsPlotlyFile": "{dir}/chart.plotly",
    "FigureExportAsStaticImage": "{dir}/chart.svg",
    "XAxisRotateAxisLabels": "45", "YAxisRotateAxisLabels": "-45", "ZAxisRotateAxisLabels": "90",
    "XAxisDistanceBetweenTicks": "10", "YAxisDistanceBetweenTicks": "5000", "ZAxisDistanceBetweenTicks": "10",
    "XAxisMinMaxRange": Inputs(min_number="0", max_number="200"),
    "YAxisMinMaxRange": Inputs(min_number="0", max_number="80000"),
    "ZAxisMinMaxRange": Inputs(min_number="0", max_number="200"),
    "ColorContinuousThemeRange": Inputs(min_number="0", max_number="100"),
    "FigureAutoSize": Inputs(input=True),
    "CandlestickProperties": Inputs(date_column="Date", open_column="Units", high_column="Sales",
                                    low_column="Units", close_column="Sales"),
    # Editors: the first row of the property's list or key/value editor.
    "FigureColumnLabels": {"Sales": "Revenue"}, "FigureCategoryOrders": {"Category": ["Outdoor", "Kitchen"]},
    "ColorStyleForDiscreteValue": {"Kitchen": "red"}, "LineTypeStyleForValue": {"Kettle": "dot"},
    "MarkStyleForValue": {"Kitchen": "diamond"},
}
# Plain settings the property takes as it is created (a text field with a default value).
AS_CREATED = {"FigureHeight", "MarkMaxSize", "FacetColumnWrap", "TreemapMaxDepth", "FacetRowSpacing",
              "FacetColumnSpacing"}
# A select offers at most this many of its choices in turn; a long list of names (the colour
# scales) is tested on its own.
CHOICES = 8
# Whose use needs another property to mean something: added with it.
WITH = {"ColorScaleType": {"Color": "Units"}, "ColorContinuousTheme": {"Color": "Units"},
        "ColorContinuousThemeMidpoint": {"Color": "Units"}, "FacetColumnWrap": {"FacetColumn": "Product"},
        "FacetRowSpacing": {"FacetRow": "Category"}, "FacetColumnSpacing": {"FacetColumn": "Category"},
        "MarkMaxSize": {"MarkSize": "Units"}, "TrendlineColor": {"Trendline": "'ols'"},
        "LineTypeStyleForValue": {"LineType": "Product"}, "ColorStyleForDiscreteValue": {"Color": "Category"},
        "MarkStyleForValue": {"MarkShape": "Category"}}
# Static images take seconds each: one figure type shows that they work.
SLOW = {"FigureExportAsStaticImage": "line"}


@pytest.fixture(scope="module")
def sales():
    return pd.read_csv(frameloom.sales_csv, parse_dates=["Date"])


SELECTS = ("singleselect", "choice")
INPUTS = (*SELECTS, "columns", "textfield", "file_name", "input")


def give(config, value):
    """Give the property `value` through its own inputs, as a user would."""
    if isinstance(value, Inputs):
        for name, given in value.items():
            getattr(config, name).value = given
        return
    editor = next((w for w in vars(config).values() if hasattr(w, "get_selectors")), None)
    if editor is not None and isinstance(value, (dict, list)):
        fill(editor, value)
        return
    for name in INPUTS:
        widget = getattr(config, name, None)
        if widget is not None:
            widget.value = value
            return
    raise AssertionError(f"{type(config).__name__}: no input to give {value!r}")


def fill(editor, value):
    """The first row of a list editor, or of a key/value editor, whose value may be a list."""
    (row,) = editor.get_selectors()[:1]
    if isinstance(value, list):
        row.item_input.value = value[0]
        return
    ((key, item),) = value.items()
    row.key_item.value = key
    if isinstance(item, list):
        fill(row.value_item, item)
    else:
        row.value_item.value = item


def variants(config, tmp_path):
    """The settings to try for a property: each of a select's first choices, or its value."""
    name = type(config).__name__
    if name in VALUES:
        value = VALUES[name]
        return [value.format(dir=tmp_path) if isinstance(value, str) else value]
    select = next((getattr(config, n) for n in SELECTS if getattr(config, n, None) is not None), None)
    if name in AS_CREATED or (select is None and config.is_valid()):
        return [None]
    if select is not None:
        return [value for _, value in select.options if value is not None][:CHOICES]
    return []


def add(chart, name, value):
    chart.config_got_selected(getattr(options, name))
    config = chart.configs[-1]
    assert type(config).__name__ == name, f"{name} could not be added"
    if value is not None:
        give(config, value)
    return config


@pytest.mark.parametrize("figure_type", list(cb.FIGURE_TYPES), ids=str)
def test_every_offered_property_draws(figure_type, sales, tmp_path):
    kind = cb.FIGURE_TYPES[figure_type]
    offered = [cls for cls in kind.get_all_supported_configs() if cls.show_in_config_selector]
    needed = [name for group in kind.draw_needs for name in group[:1]]
    if any(getattr(options, name, None) is None for name in needed) or not offered:
        pytest.skip(f"the options module does not have what a {figure_type} figure needs yet")
    chart = cb.ChartBuilder(History(sales, "sales"), figure_type=figure_type)
    # The figure is drawn by this test, not in the background.
    chart.request_figure_update = chart.force_figure_update = lambda: None
    for name, value in BASE[figure_type].items():
        held = [c for c in chart.configs if type(c).__name__ == name]
        config = held[0] if held else add(chart, name, value)
        if held and VALUES.get(name) is not None:
            give(config, VALUES[name])
    base = len(chart.configs)
    failures = []
    for cls in offered:
        name = cls.__name__
        if name in SLOW and SLOW[name] != figure_type:
            continue
        if not chart.config_can_be_selected_by_user(cls):
            continue  # a column the figure needs: it is drawn with every other property
        for partner, partner_value in WITH.get(name, {}).items():
            if chart.config_can_be_selected_by_user(getattr(options, partner)):
                add(chart, partner, partner_value)
        config = add(chart, name, None)
        settings = variants(config, tmp_path)
        drawn = 0
        for value in settings:
            if value is not None:
                give(config, value)
            if not config.is_valid():
                continue  # a choice that means "leave it out" ("False" for markers)
            drawn += 1
            try:
                figure = exec_code(code=chart.get_code(), symbols={"sales": sales}, result_name="fig")
                assert isinstance(figure, go.Figure)
            except Exception as error:  # noqa: BLE001 - every failure is listed below
                failures.append(f"{name}={value!r}: {type(error).__name__}: {error}"[:300])
        if not drawn:
            failures.append(f"{name}: no setting known that draws it")
        for extra in chart.configs[base:]:
            chart.remove_config(extra)
    assert not failures, "\n".join(failures)


@pytest.mark.parametrize("frame", ["code_labels", "odd_labels", "int_labels"])
def test_odd_column_labels_reach_the_figure_as_data_never_as_code(frame):
    import hostile_frames

    df = getattr(hostile_frames, frame)()
    x, y, colour = list(df.columns[:3])
    chart = cb.ChartBuilder(History(df, "sales"), figure_type="scatter")
    chart.request_figure_update = chart.force_figure_update = lambda: None
    add(chart, "XAxis", x)
    add(chart, "YAxisWithMultipleColumns", [y])
    add(chart, "Color", colour)
    add(chart, "FigureTitle", str(x))
    figure = exec_code(code=chart.get_code(), symbols={"sales": df}, result_name="fig")
    assert hostile_frames.PROBE.calls == 0
    assert sorted(value for trace in figure.data for value in trace.x) == sorted(df[x])
    assert figure.layout.title.text == str(x)


def test_a_change_of_figure_type_keeps_the_chosen_columns_in_the_sibling_properties(sales):
    chart = cb.ChartBuilder(History(sales, "sales"), figure_type="line")
    chart.request_figure_update = chart.force_figure_update = lambda: None
    add(chart, "XAxisWithMaybeSortColumn", "Date")
    add(chart, "YAxisWithMultipleColumns", ["Sales", "Units"])
    add(chart, "LineGroup", "Product")
    chart.set_figure_type("histogram")
    sampling, x, y, group = chart.configs
    assert (type(x).__name__, x.get_columns()) == ("XAxis", ["Date"])
    assert (type(y).__name__, y.get_columns()) == ("YAxisWithSingleColumn", ["Sales"])
    # No histogram property draws line groups: it stays, says so, and adds nothing.
    assert type(group).__name__ == "LineGroup" and "line_group" not in chart.get_code()
    assert "not supported by histogram" in [getattr(w, "value", None) for w in group.children[0].children]
    chart.set_figure_type("line")
    assert [type(c).__name__ for c in chart.configs[1:3]] == ["XAxisWithMaybeSortColumn", "YAxisWithMultipleColumns"]
    assert chart.configs[2].get_columns() == ["Sales"] and "line_group='Product'" in chart.get_code()
    figure = exec_code(code=chart.get_code(), symbols={"sales": sales}, result_name="fig")
    assert list(figure.data[0].x) == sorted(figure.data[0].x)
