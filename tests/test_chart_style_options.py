"""Chart options for discrete styles, orders, labels and drawn shapes: the code each writes for
the settings a user makes in its inputs, and the figure the chart builder's joined code draws
from it on the sales sample."""
import gc
import weakref

import ipywidgets as widgets
import pandas as pd
import plotly.express as px
import pytest

import frameloom as flm
import frameloom.views.chart_builder_options as options
from frameloom import chart_builder as cb
from frameloom.helper import exec_code
from chart_support import Builder, shown
from hostile_frames import CODE_LABELS, ODD_LABELS, PROBE

FIGURE = options.FIGURE
STYLE_CLASSES = ["ColorDiscreteTheme", "LineTypeTheme", "MarkTheme", "ColorStyleForDiscreteValue",
                 "LineTypeStyleForValue", "MarkStyleForValue", "FigureColumnLabels", "FigureCategoryOrders",
                 "XAxisCategoryOrder", "XAxisType", "ShapeDrawRectangle", "ShapeDrawLine"]


@pytest.fixture(scope="module")
def sales():
    return pd.read_csv(flm.sales_csv, parse_dates=["Date"])


class History:
    def __init__(self, df, symbols=None):
        self.df = df
        self.symbols = {"sales": df, **(symbols or {})}

    def get_current_df(self):
        return self.df

    def get_current_df_name(self):
        return "sales"


def make_chart(df, figure_type, symbols=None, **columns):
    """A chart builder of `figure_type` on `df` with the column properties given by class
    name; the figure is drawn by the test, and update requests are counted."""
    chart = cb.ChartBuilder(History(df, symbols), figure_type=figure_type)
    chart.updates = []
    chart.request_figure_update = chart.force_figure_update = lambda: chart.updates.append(1)
    for name, value in columns.items():
        config = add(chart, name)
        if name == "YAxisWithMultipleColumns":
            config.columns.value = value
        else:
            config.singleselect.value = value
    return chart


def add(chart, name):
    chart.config_got_selected(getattr(options, name))
    config = chart.configs[-1]
    assert type(config).__name__ == name
    return config


def draw(chart):
    PROBE.calls = 0
    figure = exec_code(code=chart.get_code(), symbols=dict(chart.frame_history.symbols), result_name="fig")
    assert PROBE.calls == 0
    return figure


def fill(editor, pairs):
    """Type (key, value) pairs into a key/value editor, each further row added with its add
    button. A value that is a list fills the row's value list."""
    for i, (key, value) in enumerate(pairs):
        if i:
            editor.add_selector_button.click()
        row = editor.get_selectors()[-1]
        row.key_item.value = key
        if isinstance(value, list):
            fill_list(row.value_item, value)
        else:
            row.value_item.value = value


def fill_list(editor, values):
    for i, value in enumerate(values):
        if i:
            editor.add_selector_button.click()
        editor.get_selectors()[-1].item_input.value = value


def trace(figure, name):
    (found,) = [t for t in figure.data if t.name == name]
    return found


# ---------------------------------------------------------------- the classes


MODULE_ORDER = ["FigureExportAsPlotlyFile", "COLOR_SEQUENCE_DEFAULT_THEME", "COLOR_SEQUENCE_CUSTOM_LIST",
                "ColorDiscreteTheme", "LineTypeTheme", "MarkTheme", "COLOR_MAP_BY_CUSTOM_DICT", "COLOR_MAP_BY_VARIABLE",
                "ColorStyleForDiscreteValue", "LineTypeStyleForValue", "MarkStyleForValue", "FigureColumnLabels",
                "FigureCategoryOrders", "XAxisCategoryOrder", "XAxisType", "ShapeDrawRectangle", "ShapeDrawLine",
                "AnyAxisRotateAxisLabels"]


def test_module_order_constants_and_class_attributes():
    names = list(vars(options))
    start = names.index(MODULE_ORDER[0])
    assert names[start:start + len(MODULE_ORDER)] == MODULE_ORDER
    assert (options.COLOR_SEQUENCE_DEFAULT_THEME, options.COLOR_SEQUENCE_CUSTOM_LIST, options.COLOR_MAP_BY_CUSTOM_DICT,
            options.COLOR_MAP_BY_VARIABLE) == ("Default theme", "Custom hex or css color sequence",
                                               "Create custom dictionary", "Variable with dictionary")
    described = {name: (getattr(options, name).name, getattr(options, name).description) for name in STYLE_CLASSES}
    assert described == {
        "ColorDiscreteTheme": ("Color: *discrete* theme", "Choose or create theme (palette, sequence)"),
        "LineTypeTheme": ("Line type: theme", "Set theme of styles (line dash sequence)"),
        "MarkTheme": ("Mark: theme", "Set theme of styles (symbol sequence)"),
        "ColorStyleForDiscreteValue": ("Color: style for *discrete* value",
                                       "Set hex or CSS color for individual values (map)"),
        "LineTypeStyleForValue": ("Line type: style for value", "Set style for individual values (line_dash_map)"),
        "MarkStyleForValue": ("Mark: style for value", "Set style for individual values (symbol_map)"),
        "FigureColumnLabels": ("Figure: column labels", "Rename column labels"),
        "FigureCategoryOrders": ("Figure: category orders", "Set *exact* order for column values e.g. in axis or legend"),
        "XAxisCategoryOrder": ("xAxis: category order",
                               "Sort values on xAxis alphabetically or by bar height - ascending or descending"),
        "XAxisType": ("xAxis: type", "Set type to linear, logarithmic, categorical, or date"),
        "ShapeDrawRectangle": ("Shape: draw rectangle", "Add rectangle as geometric overlay on top of the figure"),
        "ShapeDrawLine": ("Shape: draw line", "Add line as geometric overlay on top of the figure"),
    }
    for name in STYLE_CLASSES:
        cls = getattr(options, name)
        assert cls.__bases__ == (options.Configuration,) and cls.show_in_config_selector
        assert cls.can_be_added_multiple_times is name.startswith("Shape")
    assert options.ShapeDrawLine.default_opacity == options.ShapeDrawRectangle.default_opacity == 0.8


def test_every_class_is_offered_by_a_figure_type():
    offered = {cls.__name__ for kind in cb.FIGURE_TYPES.values() for cls in kind.get_all_supported_configs()}
    assert set(STYLE_CLASSES) <= offered


@pytest.mark.parametrize("name", STYLE_CLASSES)
def test_a_removed_option_is_freed(sales, name):
    """Every handler holds its option where the collector sees it: a removed option, with its
    widgets closed by the builder, goes with its last reference."""
    chart = make_chart(sales, "line")
    config = add(chart, name)
    config.render()
    chart.remove_config(config)
    gone = weakref.ref(config)
    del config
    gc.collect()
    assert gone() is None


# ---------------------------------------------------------------- drawn shapes


def typed(**values):
    def apply(config):
        for attribute, value in values.items():
            getattr(config, attribute).value = value
    return apply


LINE_DEFAULT = (f"{FIGURE}.add_shape(type='line', x0=0, x1=1, y0=0, y1=1, opacity=0.8,\n"
                "                    line=dict(color='green', width=1, dash='solid'),\n"
                "                    xref='x', yref='y', layer='above')")
RECT_DEFAULT = (f"{FIGURE}.add_shape(type='rect', x0=0, x1=1, y0=0, y1=1, fillcolor='green',\n"
                "                   opacity=0.8, xref='x', yref='y', layer='below')")
DATES = typed(x_from="'2021-01-01'", x_to="2022-06-01", y_from="0", y_to=" 40000 ")


@pytest.mark.parametrize(("name", "settings", "code", "drawn"), [
    pytest.param("ShapeDrawLine", typed(), LINE_DEFAULT,
                 {"type": "line", "x0": 0, "x1": 1, "opacity": 0.8, "layer": "above", "line.dash": "solid"},
                 id="line-as-created"),
    pytest.param("ShapeDrawRectangle", typed(), RECT_DEFAULT,
                 {"type": "rect", "y1": 1, "fillcolor": "green", "layer": "below"}, id="rectangle-as-created"),
    pytest.param("ShapeDrawLine", lambda c: (DATES(c), typed(color="#ff0000", opacity="0.5", linewidth="3")(c),
                                              setattr(c.linestyle, "value", "dashdot")),
                 f"{FIGURE}.add_shape(type='line', x0='2021-01-01', x1='2022-06-01', y0=0, y1=40000, opacity=0.5,\n"
                 "                    line=dict(color='#ff0000', width=3, dash='dashdot'),\n"
                 "                    xref='x', yref='y', layer='above')",
                 {"x0": "2021-01-01", "x1": "2022-06-01", "y1": 40000, "line.color": "#ff0000", "line.width": 3,
                  "line.dash": "dashdot"}, id="line-dates-quoted-or-not"),
    pytest.param("ShapeDrawRectangle", typed(x_from="1e3", x_to="0x10", y_from="-2.50", y_to="1_000",
                                             fillcolor="rgba(0,0,255,0.3)", opacity=".25"),
                 f"{FIGURE}.add_shape(type='rect', x0=1000.0, x1=16, y0=-2.5, y1=1000, "
                 "fillcolor='rgba(0,0,255,0.3)',\n                   opacity=0.25, xref='x', yref='y', layer='below')",
                 {"x0": 1000, "x1": 16, "y0": -2.5, "opacity": 0.25}, id="rectangle-numbers-written-canonical"),
])
def test_shapes(sales, name, settings, code, drawn):
    chart = make_chart(sales, "line", XAxisWithMaybeSortColumn="Date", YAxisWithMultipleColumns=["Sales"])
    shape = add(chart, name)
    settings(shape)
    assert shape.is_valid()
    assert shape.get_code() == options.Code(figure_adjustments=code)
    (drawn_shape,) = draw(chart).layout.shapes
    for path, value in drawn.items():
        found = drawn_shape
        for part in path.split("."):
            found = getattr(found, part)
        assert found == value, path


@pytest.mark.parametrize("typed_text", [
    "__import__('hostile_probe').ran()", "0); __import__('hostile_probe').ran(); (0", "'a' if __import__("
    "'hostile_probe').ran() else 'b'", "1\n__import__('hostile_probe').ran()", "", "None", "True", "nan", "1e999",
])
def test_shape_inputs_never_run_as_code(typed_text):
    """A typed text that is no number and no quoted text is written as a text literal: the
    chart code fails in plotly, it never runs what was typed."""
    shape = options.ShapeDrawLine(chart_builder=FacetBuilder())
    for attribute in ("x_from", "y_to", "opacity", "linewidth"):
        getattr(shape, attribute).value = typed_text
    code = shape.get_code().figure_adjustments[0]
    assert code.count(repr(typed_text.strip())) == 4
    PROBE.calls = 0
    with pytest.raises(ValueError):
        exec(code.replace(FIGURE, "fig"), {"fig": px.line(x=[0, 1], y=[0, 1])})
    assert PROBE.calls == 0


class FacetBuilder(Builder):
    """Answers the facet question with the classes it is given, and records the questions."""

    def __init__(self, faceted=()):
        super().__init__()
        self.faceted = faceted

    def has_similar_and_valid_config(self, config_class):
        self.calls.append(("has_similar_and_valid_config", (config_class,)))
        return config_class.__name__ in self.faceted


@pytest.mark.parametrize(("faceted", "asked"), [
    pytest.param((), ["FacetRow", "FacetColumn"], id="no-facet"),
    pytest.param(("FacetRow",), ["FacetRow"], id="row"),
    pytest.param(("FacetColumn",), ["FacetRow", "FacetColumn"], id="column"),
    pytest.param(("FacetRow", "FacetColumn"), ["FacetRow"], id="both"),
])
def test_shape_asks_for_facets_at_every_call(faceted, asked):
    builder = FacetBuilder(faceted)
    for name in ("ShapeDrawLine", "ShapeDrawRectangle"):
        shape = getattr(options, name)(chart_builder=builder)
        for _ in range(2):
            builder.calls.clear()
            last_line = shape.get_code().figure_adjustments[0].splitlines()[-1]
            assert [args[0].__name__ for args in builder.called("has_similar_and_valid_config")] == asked
            assert last_line.endswith(", row='all', col='all')" if faceted else "')")


@pytest.mark.parametrize("facets", [{"FacetColumn": "Category"}, {"FacetRow": "Category", "FacetColumn": "Product"}],
                         ids=["column", "row-and-column"])
def test_faceted_figure_gets_the_shapes_in_every_cell(sales, facets):
    chart = make_chart(sales, "line", XAxisWithMaybeSortColumn="Date", YAxisWithMultipleColumns=["Sales"], **facets)
    for name in ("ShapeDrawLine", "ShapeDrawRectangle"):
        typed(x_from="'2021-01-01'", x_to="'2022-01-01'", y_to="30000")(add(chart, name))
    figure = draw(chart)
    cells = [(row, col) for row, cells in enumerate(figure._grid_ref) for col, _ in enumerate(cells)]
    assert len(cells) == (1 if len(facets) == 1 else 3) * (3 if len(facets) == 1 else 6)
    for kind in ("line", "rect"):
        drawn = [shape for shape in figure.layout.shapes if shape.type == kind]
        assert len({(shape.xref, shape.yref) for shape in drawn}) == len(drawn) == len(cells)
        assert {shape.x0 for shape in drawn} == {"2021-01-01"}


def test_shape_render_keeps_typed_values_and_closes_its_old_rows():
    shape = options.ShapeDrawLine(chart_builder=FacetBuilder())
    shape.render()
    shape.x_from.value = "5"
    first_rows = shown(shape)
    assert [len(row.children) for row in first_rows] == [4, 4, 3, 3]
    assert "frameloom-overflow-visible" in first_rows[3]._dom_classes
    shape.render()
    assert shape.x_from.value == "5" and shown(shape)[0].children[1] is shape.x_from
    assert all(row.comm is None for row in first_rows) and shape.x_from.comm is not None
    rectangle = options.ShapeDrawRectangle(chart_builder=FacetBuilder())
    rectangle.render()
    assert [[w.value if isinstance(w, widgets.HTML) else w.placeholder for w in row.children]
            for row in shown(rectangle)] == [
        ["x from", "from", "to", "to"], ["y from", "from", "to", "to"], ["fillcolor", "with opacity", "opacity"]]
    assert rectangle.x_from.focus_after_init and not rectangle.x_to.focus_after_init


# ---------------------------------------------------------------- x-axis type and category order


def choose(select, label):
    select.label = label


@pytest.mark.parametrize(("name", "label", "statement", "path", "value"), [
    pytest.param("XAxisType", "Linear", ".update_xaxes(type='linear')", "type", "linear", id="type-linear"),
    pytest.param("XAxisType", "Logarithmic", ".update_xaxes(type='log')", "type", "log", id="type-log"),
    pytest.param("XAxisType", "Date", ".update_xaxes(type='date')", "type", "date", id="type-date"),
    pytest.param("XAxisType", "Categorical", ".update_xaxes(type='category')", "type", "category",
                 id="type-category"),
    pytest.param("XAxisCategoryOrder", "Ascending alphabetically", ".update_xaxes(categoryorder='category ascending')",
                 "categoryorder", "category ascending", id="order-alphabetically"),
    pytest.param("XAxisCategoryOrder", "Descending alphabetically",
                 ".update_xaxes(categoryorder='category descending')", "categoryorder", "category descending",
                 id="order-alphabetically-descending"),
    pytest.param("XAxisCategoryOrder", "Ascending by bar height", ".update_xaxes(categoryorder='total ascending')",
                 "categoryorder", "total ascending", id="order-by-height"),
    pytest.param("XAxisCategoryOrder", "Descending by bar height", ".update_xaxes(categoryorder='total descending')",
                 "categoryorder", "total descending", id="order-by-height-descending"),
])
def test_x_axis_choices(sales, name, label, statement, path, value):
    chart = make_chart(sales, "bar", XAxis="Category", YAxisWithMultipleColumns=["Sales"])
    option = add(chart, name)
    assert option.choice.focus_after_init and option.choice.placeholder == "Choose option"
    chart.updates.clear()
    choose(option.choice, label)
    assert chart.updates or label in ("Linear", "Ascending alphabetically")  # the first is chosen at once
    assert option.is_valid()
    assert option.get_code() == options.Code(figure_adjustments=FIGURE + statement)
    assert getattr(draw(chart).layout.xaxis, path) == value


def test_x_axis_choice_emptied_is_invalid():
    for name in ("XAxisType", "XAxisCategoryOrder"):
        option = getattr(options, name)(chart_builder=Builder())
        assert option.is_valid()
        option.choice.value = None
        assert not option.is_valid()


def test_x_axis_type_beside_log_scale_both_statements_last_wins(sales):
    chart = make_chart(sales, "scatter", XAxis="Units", YAxisWithMultipleColumns=["Sales"])
    add(chart, "XAxisLogScale")
    choose(add(chart, "XAxisType").choice, "Linear")
    code = chart.get_code()
    assert "fig.update_xaxes(type='log', tickformat='.1e')\nfig.update_xaxes(type='linear')" in code
    assert draw(chart).layout.xaxis.type == "linear"
