"""Chart options for discrete styles, orders, labels and drawn shapes: the code each writes for
the settings a user makes in its inputs, and the figure the chart builder's joined code draws
from it on the sales sample."""
import weakref

import ipywidgets as widgets
import pandas as pd
import plotly.express as px
import pytest

import frameloom as flm
import frameloom.views.chart_builder_options as options
from frameloom import chart_builder as cb
from frameloom.helper import exec_code
from chart_support import Builder, History, shown
from hostile_frames import CODE_LABELS, ODD_LABELS, PROBE
from conftest import collect_garbage

FIGURE = options.FIGURE
STYLE_CLASSES = ["ColorDiscreteTheme", "LineTypeTheme", "MarkTheme", "ColorStyleForDiscreteValue",
                 "LineTypeStyleForValue", "MarkStyleForValue", "FigureColumnLabels", "FigureCategoryOrders",
                 "XAxisCategoryOrder", "XAxisType", "ShapeDrawRectangle", "ShapeDrawLine"]


@pytest.fixture(scope="module")
def sales():
    return pd.read_csv(flm.sales_csv, parse_dates=["Date"])


def make_chart(df, figure_type, symbols=None, **columns):
    """A chart builder of `figure_type` on `df` with the column properties given by class
    name; the figure is drawn by the test, and update requests are counted."""
    chart = cb.ChartBuilder(History(df, "sales", symbols), figure_type=figure_type)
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
    collect_garbage()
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
    pytest.param("ShapeDrawRectangle", typed(x_from="1e3", x_to="090", y_from="-2.50", y_to="1_000",
                                             fillcolor="rgba(0,0,255,0.3)", opacity=".25"),
                 f"{FIGURE}.add_shape(type='rect', x0=1000.0, x1=90, y0=-2.5, y1=1000, "
                 "fillcolor='rgba(0,0,255,0.3)',\n                   opacity=0.25, xref='x', yref='y', layer='below')",
                 {"x0": 1000, "x1": 90, "y0": -2.5, "opacity": 0.25}, id="rectangle-numbers-written-canonical"),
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


# One input of a shape's block asks for the keyboard focus as it is shown: two would both ask.
@pytest.mark.parametrize("name", ["ShapeDrawLine", "ShapeDrawRectangle"])
def test_only_the_first_input_of_a_drawn_shape_takes_the_focus(name):
    shape = getattr(options, name)(chart_builder=FacetBuilder())
    shape.render()
    inputs = [w for row in shown(shape) for w in row.children if not isinstance(w, widgets.HTML)]
    assert len(inputs) == (8 if name == "ShapeDrawLine" else 6)
    assert [w for w in inputs if w.focus_after_init] == [shape.x_from]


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


# ---------------------------------------------------------------- category orders and column labels


@pytest.mark.parametrize(("rows", "code", "drawn"), [
    pytest.param([], "category_orders={}", None, id="as-created"),
    pytest.param([("Category", ["Outdoor", "Kitchen", "Home office"])],
                 "category_orders={'Category': ['Outdoor', 'Kitchen', 'Home office']}",
                 ("Outdoor", "Kitchen", "Home office"), id="one-column"),
    pytest.param([("Category", ["Outdoor", "", "Kitchen"]), ("", ["Home office"]), ("Product", [])],
                 "category_orders={'Category': ['Outdoor', 'Kitchen'], 'Product': []}", ("Outdoor", "Kitchen"),
                 id="empty-names-and-values-skipped"),
    pytest.param([("Category", ["Kitchen"]), ("Units", ["3", "1"]), ("Category", ["Outdoor"])],
                 "category_orders={'Category': ['Outdoor'], 'Units': ['3', '1']}", ("Outdoor",),
                 id="later-row-wins-first-place-kept-values-are-texts"),
])
def test_category_orders(sales, rows, code, drawn):
    chart = make_chart(sales, "bar", XAxis="Category", YAxisWithMultipleColumns=["Sales"])
    option = add(chart, "FigureCategoryOrders")
    fill(option.category_orders, rows)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    assert draw(chart).layout.xaxis.categoryarray == drawn


@pytest.mark.parametrize(("rows", "code", "titles"), [
    pytest.param([], "labels={}", ("Category", "Sales"), id="as-created"),
    pytest.param([("Sales", "Revenue in €"), ("Category", "")], "labels={'Sales': 'Revenue in €'}",
                 ("Category", "Revenue in €"), id="incomplete-row-skipped"),
    pytest.param([("", "Nothing"), ("Category", "Kind"), ("Category", "Department")], "labels={'Category': 'Department'}",
                 ("Department", "Sales"), id="later-row-wins"),
])
def test_column_labels(sales, rows, code, titles):
    chart = make_chart(sales, "bar", XAxis="Category", YAxisWithMultipleColumns=["Sales"])
    option = add(chart, "FigureColumnLabels")
    fill(option.labels, rows)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    layout = draw(chart).layout
    assert (layout.xaxis.title.text, layout.yaxis.title.text) == titles


HOSTILE = [label for label in CODE_LABELS + ODD_LABELS if label]


@pytest.mark.parametrize("label", HOSTILE)
def test_orders_and_labels_of_hostile_labels(label):
    """A column named with a label of the hostile-frame corpus, holding the corpus's labels as
    values: both typed into the editors reach the figure as data, never as code."""
    df = pd.DataFrame({label: HOSTILE, "v": range(len(HOSTILE))})
    chart = make_chart(df, "bar", XAxis=label, YAxisWithMultipleColumns=["v"])
    order = list(reversed(HOSTILE))
    fill(add(chart, "FigureCategoryOrders").category_orders, [(label, order)])
    fill(add(chart, "FigureColumnLabels").labels, [(label, label + " <b>shown</b>"), ("v", label)])
    figure = draw(chart)
    assert list(figure.layout.xaxis.categoryarray) == order
    assert figure.layout.xaxis.title.text == label + " <b>shown</b>"
    assert figure.layout.yaxis.title.text == label


# ---------------------------------------------------------------- per-value marks and line types


@pytest.mark.parametrize(("name", "figure_type", "column", "rows", "code", "drawn"), [
    pytest.param("MarkStyleForValue", "scatter", {"MarkShape": "Category"}, [], "symbol_map={}",
                 {"Kitchen": "circle"}, id="marks-as-created"),
    pytest.param("MarkStyleForValue", "scatter", {"MarkShape": "Category"},
                 [("Kitchen", "circle-open"), ("", "square"), ("Outdoor", "diamond"), ("Kitchen", "x")],
                 "symbol_map={'Kitchen': 'x', 'Outdoor': 'diamond'}",
                 {"Kitchen": "x", "Outdoor": "diamond"},
                 id="marks-empty-key-skipped-later-row-wins"),
    pytest.param("MarkStyleForValue", "scatter", {"MarkShape": "Category"}, [("Kitchen", None), ("Outdoor", "star")],
                 "symbol_map={'Outdoor': 'star'}", {"Outdoor": "star"}, id="marks-row-without-style-skipped"),
    pytest.param("LineTypeStyleForValue", "line", {"LineType": "Product"}, [("Kettle", "dot"), ("Tent", "longdash")],
                 "line_dash_map={'Kettle': 'dot', 'Tent': 'longdash'}", {"Kettle": "dot", "Tent": "longdash"},
                 id="line-types"),
    pytest.param("LineTypeStyleForValue", "line", {"LineType": "Units"}, [("151", "dash")],
                 "line_dash_map={'151': 'dash'}", None, id="line-types-keys-are-texts"),
])
def test_styles_for_values(sales, name, figure_type, column, rows, code, drawn):
    axes = ({"XAxis": "Units"} if figure_type == "scatter" else {"XAxisWithMaybeSortColumn": "Date"})
    chart = make_chart(sales, figure_type, YAxisWithMultipleColumns=["Sales"], **axes, **column)
    option = add(chart, name)
    editor = getattr(option, "symbol_map" if name.startswith("Mark") else "line_dash_map")
    assert editor.get_selectors()[0].value_item.options == tuple(
        (style, style) for style in (options.marker_symbol_table.MARKERS if name.startswith("Mark")
                                     else options.PLOTLY_LINESTYLE_OPTIONS))
    fill(editor, rows)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    figure = draw(chart)
    for value, style in (drawn or {}).items():
        drawn_trace = trace(figure, value)
        assert (drawn_trace.marker.symbol if name.startswith("Mark") else drawn_trace.line.dash) == style


# ---------------------------------------------------------------- mark and line-type themes


@pytest.mark.parametrize(("name", "figure_type", "column", "styles", "code", "drawn"), [
    pytest.param("MarkTheme", "scatter", {"MarkShape": "Category"}, [], "symbol_sequence=['circle']",
                 ["circle", "circle", "circle"], id="marks-as-created"),
    pytest.param("MarkTheme", "scatter", {"MarkShape": "Category"}, ["square", "diamond", "square"],
                 "symbol_sequence=['square', 'diamond', 'square']", ["square", "diamond", "square"],
                 id="marks-in-row-order-repeats-kept"),
    pytest.param("MarkTheme", "scatter", {"MarkShape": "Category"}, ["star", None, "cross"],
                 "symbol_sequence=['star', 'cross']", ["star", "cross", "star"], id="marks-row-without-style-skipped"),
    pytest.param("LineTypeTheme", "line", {"LineType": "Category"}, ["dash", "dot"], "line_dash_sequence=['dash', 'dot']",
                 ["dash", "dot", "dash"], id="line-types"),
])
def test_themes(sales, name, figure_type, column, styles, code, drawn):
    axes = ({"XAxis": "Units"} if figure_type == "scatter" else {"XAxisWithMaybeSortColumn": "Date"})
    chart = make_chart(sales, figure_type, YAxisWithMultipleColumns=["Sales"], **axes, **column)
    option = add(chart, name)
    editor = getattr(option, "symbol_sequence" if name == "MarkTheme" else "line_dash_sequence")
    if styles:
        fill_list(editor, styles)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    figure = draw(chart)
    assert [t.marker.symbol if name == "MarkTheme" else t.line.dash for t in figure.data] == drawn


def test_theme_without_any_style_is_invalid():
    option = options.MarkTheme(chart_builder=Builder())
    option.symbol_sequence.get_selectors()[0].item_input.value = None
    assert not option.is_valid()


# ---------------------------------------------------------------- per-value discrete colours


def custom(rows):
    def apply(option):
        fill(option.color_map, rows)
    return apply


def variable(name):
    def apply(option):
        option.mode.value = options.COLOR_MAP_BY_VARIABLE
        option.variable.value = name
    return apply


PALETTE = {"Kitchen": "#00ff00", "Outdoor": "rgb(0, 0, 255)"}


@pytest.mark.parametrize(("settings", "code", "drawn"), [
    pytest.param(custom([]), "color_discrete_map={}", None, id="as-created"),
    pytest.param(custom([("Kitchen", "red"), ("Outdoor", ""), ("", "blue"), ("Home office", "#228b22"),
                         ("Kitchen", "orange")]),
                 "color_discrete_map={'Kitchen': 'orange', 'Home office': '#228b22'}",
                 {"Kitchen": "orange", "Home office": "#228b22"}, id="incomplete-rows-skipped-later-row-wins"),
    pytest.param(variable("palette"), "color_discrete_map=palette", PALETTE, id="variable"),
    pytest.param(lambda option: (custom([("Kitchen", "red")])(option), variable("palette")(option),
                                 setattr(option.mode, "value", options.COLOR_MAP_BY_CUSTOM_DICT)),
                 "color_discrete_map={'Kitchen': 'red'}", {"Kitchen": "red"}, id="back-to-the-typed-rows"),
])
def test_colors_for_discrete_values(sales, settings, code, drawn):
    chart = make_chart(sales, "bar", symbols={"palette": PALETTE}, XAxis="Category",
                       YAxisWithMultipleColumns=["Sales"], Color="Category")
    option = add(chart, "ColorStyleForDiscreteValue")
    settings(option)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    figure = draw(chart)
    for value, color in (drawn or {}).items():
        assert trace(figure, value).marker.color == color


@pytest.mark.parametrize("name", [
    pytest.param(None, id="none-chosen"),
    pytest.param("sales", id="a-frame"),
    pytest.param("numbers", id="a-list"),
    pytest.param("not a name", id="no-identifier"),
    pytest.param("palette)\n__import__('hostile_probe').ran(", id="code"),
    pytest.param("class", id="a-keyword"),
    pytest.param("gone", id="no-longer-a-variable"),
    pytest.param(7, id="not-a-text"),
])
def test_variable_mode_refuses_what_is_no_dictionary_variable(name):
    symbols = {"sales": pd.DataFrame({"a": [1]}), "numbers": [1, 2], "not a name": {"a": "red"},
               "palette)\n__import__('hostile_probe').ran(": {"a": "red"}, "class": {"a": "red"},
               "gone": {"a": "red"}, 7: {"a": "red"}, "palette": {"a": "red"}}
    builder = Builder(symbols=symbols)
    option = options.ColorStyleForDiscreteValue(chart_builder=builder)
    assert [value for _, value in option.variable.options] == list(symbols)
    assert option.variable.value is None
    option.mode.value = options.COLOR_MAP_BY_VARIABLE
    option.variable.value = name
    del symbols["gone"]
    assert not option.is_valid()
    option.variable.value = "palette"
    assert option.is_valid()


def test_color_map_modes_swap_the_outlet_and_ask_for_updates():
    builder = Builder(symbols={"palette": {}})
    option = options.ColorStyleForDiscreteValue(chart_builder=builder)
    option.render()
    usage, mode, outlet = shown(option)
    assert (usage.value, mode.value) == (
        "\n        E.g. set the color <i>red</i> to value <i>male</i> in column <i>Gender</i><br>"
        "\n        This requires that you added the <b>Color</b> property and selected a column\n        ",
        "Create custom dictionary")
    assert mode.options == (("Create custom dictionary",) * 2, ("Variable with dictionary",) * 2)
    assert outlet.children == (option.color_map,)
    mode.value = options.COLOR_MAP_BY_VARIABLE
    assert outlet.children == (option.variable_info, option.variable)
    assert len(builder.called("request_figure_update")) == 1
    option.render()
    assert shown(option)[2].children == (option.variable_info, option.variable)


# ---------------------------------------------------------------- discrete colour theme


def theme(name, reverse=False):
    def apply(option):
        option.theme.label = name
        option.reverse_scale.value = reverse
    return apply


def colors(rows, reverse=False):
    def apply(option):
        option.mode.value = options.COLOR_SEQUENCE_CUSTOM_LIST
        fill_list(option.color_list, rows)
        option.reverse_scale.value = reverse
    return apply


@pytest.mark.parametrize(("settings", "code", "drawn"), [
    pytest.param(lambda option: None, "color_discrete_sequence=px.colors.qualitative.Alphabet",
                 px.colors.qualitative.Alphabet[:3], id="as-created"),
    pytest.param(theme("Set1"), "color_discrete_sequence=px.colors.qualitative.Set1", px.colors.qualitative.Set1[:3],
                 id="theme"),
    pytest.param(theme("Set1", reverse=True), "color_discrete_sequence=px.colors.qualitative.Set1[::-1]",
                 px.colors.qualitative.Set1[::-1][:3], id="theme-reversed"),
    pytest.param(colors(["red", "", "#00ff00"]), "color_discrete_sequence=['red', '#00ff00']",
                 ["red", "#00ff00", "red"], id="typed-empty-rows-skipped"),
    pytest.param(colors(["red", "#00ff00"], reverse=True), "color_discrete_sequence=['red', '#00ff00'][::-1]",
                 ["#00ff00", "red", "#00ff00"], id="typed-reversed"),
    pytest.param(lambda option: (colors(["red"])(option), setattr(option.mode, "value",
                                                                  options.COLOR_SEQUENCE_DEFAULT_THEME)),
                 "color_discrete_sequence=px.colors.qualitative.Alphabet", px.colors.qualitative.Alphabet[:3],
                 id="back-to-the-theme"),
])
def test_discrete_color_theme(sales, settings, code, drawn):
    chart = make_chart(sales, "bar", XAxis="Category", YAxisWithMultipleColumns=["Sales"], Color="Category")
    option = add(chart, "ColorDiscreteTheme")
    settings(option)
    assert option.is_valid()
    assert option.get_code() == options.Code(kwargs=code)
    assert [t.marker.color for t in draw(chart).data] == list(drawn)


def test_discrete_color_theme_validity_and_outlet():
    builder = Builder()
    option = options.ColorDiscreteTheme(chart_builder=builder, focus_after_init=True)
    option.render()
    mode, outlet, reverse = shown(option)
    assert mode.options == (("Default theme",) * 2, ("Custom hex or css color sequence",) * 2)
    assert outlet.children == (option.theme,) and option.theme.focus_after_init
    option.theme.value = None
    assert not option.is_valid()
    builder.calls.clear()
    mode.value = options.COLOR_SEQUENCE_CUSTOM_LIST
    assert outlet.children == (option.color_list,) and not option.is_valid()
    option.color_list.get_selectors()[0].item_input.value = "it's"
    assert option.is_valid() and option.get_code().kwargs == ['color_discrete_sequence=["it\'s"]']
    reverse.value = True
    assert len(builder.called("request_figure_update")) == 2
    mode.value = options.COLOR_SEQUENCE_DEFAULT_THEME
    option.render()
    assert shown(option)[1].children == (option.theme,)


# ---------------------------------------------------------------- update requests


def added_row(editor):
    editor.add_selector_button.click()
    return editor.get_selectors()[-1]


def submit(widget):
    widget.value = "typed"
    return widget.submit


def pick(widget, value):
    return lambda: setattr(widget, "value", value)


# (class, the action a user takes on one input, rows added first); every such action asks for
# one figure update, and typing or adding rows asks for none.
UPDATES = [
    pytest.param("FigureCategoryOrders", lambda o: submit(added_row(o.category_orders).key_item), id="orders-name"),
    pytest.param("FigureCategoryOrders",
                 lambda o: submit(added_row(added_row(o.category_orders).value_item).item_input), id="orders-value"),
    pytest.param("FigureColumnLabels", lambda o: submit(added_row(o.labels).key_item), id="labels-old"),
    pytest.param("FigureColumnLabels", lambda o: submit(added_row(o.labels).value_item), id="labels-new"),
    pytest.param("ColorStyleForDiscreteValue", lambda o: submit(added_row(o.color_map).key_item), id="map-value"),
    pytest.param("ColorStyleForDiscreteValue", lambda o: submit(added_row(o.color_map).value_item), id="map-color"),
    pytest.param("ColorStyleForDiscreteValue", lambda o: pick(o.variable, "palette"), id="map-variable"),
    pytest.param("MarkStyleForValue", lambda o: submit(added_row(o.symbol_map).key_item), id="mark-value"),
    pytest.param("MarkStyleForValue", lambda o: pick(added_row(o.symbol_map).value_item, "star"), id="mark-style"),
    pytest.param("LineTypeStyleForValue", lambda o: pick(added_row(o.line_dash_map).value_item, "dot"),
                 id="line-style"),
    pytest.param("MarkTheme", lambda o: pick(added_row(o.symbol_sequence).item_input, "star"), id="mark-theme"),
    pytest.param("LineTypeTheme", lambda o: pick(added_row(o.line_dash_sequence).item_input, "dot"), id="line-theme"),
    pytest.param("ColorDiscreteTheme", lambda o: pick(o.theme, "px.colors.qualitative.Set1"), id="theme"),
    pytest.param("ColorDiscreteTheme", lambda o: submit(added_row(o.color_list).item_input), id="theme-color"),
    pytest.param("ColorDiscreteTheme", lambda o: pick(o.reverse_scale, True), id="theme-reverse"),
    pytest.param("XAxisType", lambda o: pick(o.choice, "date"), id="axis-type"),
    pytest.param("ShapeDrawLine", lambda o: pick(o.linestyle, "dot"), id="line-dash"),
    *[pytest.param(shape, lambda o, name=name: submit(getattr(o, name)), id=f"{shape}-{name}")
      for shape, names in [("ShapeDrawLine", ["x_from", "x_to", "y_from", "y_to", "color", "opacity", "linewidth"]),
                           ("ShapeDrawRectangle", ["x_from", "x_to", "y_from", "y_to", "fillcolor", "opacity"])]
      for name in names],
]


@pytest.mark.parametrize(("name", "action"), UPDATES)
def test_inputs_ask_for_a_figure_update(name, action):
    builder = FacetBuilder()
    builder.frame_history.symbols["palette"] = {}
    option = getattr(options, name)(chart_builder=builder)
    option.render()
    act = action(option)
    assert builder.called("request_figure_update") == []
    act()
    assert builder.called("request_figure_update") == [()]
