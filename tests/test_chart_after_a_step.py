"""A chart stays true after a step takes a column it draws: through the real interface ("Create
chart", the property search, a Custom code step from the step search, the figure type choice,
"Refresh UI"), the chart shows a figure of the frame as it is with the code that draws it, or
one sentence that says what is missing, and then no code; never plotly's traceback. A column
the user chose stays chosen or is marked "!", whatever the figure type."""
import ipywidgets as widgets
import pandas as pd
import pytest

import frameloom.views.chart_builder_options as options
from frameloom import chart_builder as cb
from frameloom.wrangler import create_dataframe_ui
from chart_support import click, row, synchronous, texts  # noqa: F401 - a fixture
from conftest import from_browser

AGES = [22.0, 38.0, 26.0, 35.0]


def titanic():
    return pd.DataFrame({"Pclass": [1, 2, 3, 1], "Fare": [7.25, 71.3, 8.05, 53.1], "Age": AGES,
                         "Sex": ["m", "f", "f", "m"]})


def sparse():
    # Fare and Age each lack a value: "at least 1 missing value" drops both, keeps the others.
    return pd.DataFrame({"Pclass": [1, 2, 3, 1], "Survived": [1, 0, 0, 1], "Fare": [7.25, None, 8.05, 53.1],
                         "Age": [22.0, 38.0, None, 35.0]})


def prices():
    return pd.DataFrame({"Date": pd.date_range("2024-01-01", periods=3), "Open": [1.0, 2.0, 3.0],
                         "High": [2.0, 3.0, 4.0], "Low": [0.5, 1.5, 2.5], "Close": [1.5, 2.5, 3.5]})


def open_chart(df, figure_type, chosen):
    """The interface on `df`, its "Create chart" clicked, the figure type chosen and `chosen`
    picked in the property search and given to the properties' own inputs; the interface and
    the chart."""
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    click(ui.chart_button)
    chart = ui.charts[-1]
    chart.figure_type_input.value = figure_type
    for name, value in chosen:
        chart.config_selector.config_type.value = [getattr(options, name)]
        config = chart.configs[-1]
        if hasattr(config, "columns"):
            config.columns.value = value
        else:
            config.singleselect.value = value
    return ui, chart


def run_own_code(ui, code):
    """Run a Custom code step, picked in the step search as the user does."""
    from_browser(ui.step_picker, type="choose", position=[item.label for item in ui.catalogue].index("Custom code"))
    step = ui._chosen_step
    step.input_.value = code
    click(step.execute_button)
    assert ui.side_window_outlet.shown() is None, texts(step.widget)  # the step ran


def drop_columns_with_missing_values(ui):
    """Run "Drop columns with missing values" for columns with at least 1 missing value, picked
    in the step search as the user does."""
    from_browser(ui.step_picker, type="choose",
                 position=[item.label for item in ui.catalogue].index("Drop columns with missing values"))
    step = ui._chosen_step
    step.drop_na_option.label = "at least 1 missing value"
    click(step.execute_button)
    assert ui.side_window_outlet.shown() is None, texts(step.widget)  # the step ran


def marks(chart):
    """Each property after the sampling as (class name, choice, whether its row shows "!")."""
    return [(type(config).__name__, config.columns.value if hasattr(config, "columns") else config.singleselect.value,
             config.needs_to_be_refreshed_label in row(config)) for config in chart.configs[1:]]


def code_shown(chart):
    """What "Copy code" copies, or None where the code area shows no code."""
    found = [w for w in _inside(chart.result_renderer.code_outlet) if getattr(w, "description", None) == "Copy code"]
    return found[0].copy_string if found else None


def _inside(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from _inside(child)


def check_shown(chart, df, expected):
    """The chart shows `expected`: a text (a hint, and no code), or the line of code that
    makes its figure and the figure's data (the code shown draws them on the frame)."""
    (shown,) = chart.result_renderer.result_outlet.children
    if isinstance(expected, str):
        assert isinstance(shown, widgets.HTML) and shown.value == expected
        assert code_shown(chart) is None and chart.result_renderer.final_code == ""
        return
    line, drawn = expected
    assert hasattr(shown, "data"), texts(shown)  # a figure, not an error output
    code = code_shown(chart)
    assert code == chart.result_renderer.final_code and line in code.splitlines()
    namespace = {"df": df}
    exec(code, namespace)
    for figure in (shown, namespace["fig"]):
        for attribute, values in drawn.items():
            assert list(getattr(figure.data[0], attribute)) == values, attribute


def refresh(chart):
    click(next(w for w in _inside(chart.widget) if getattr(w, "description", None) == "Refresh UI"))
    assert not chart.df_is_outdated


def gone(*parts):
    return f"The DataFrame no longer has {' and '.join(parts)}: press \"Refresh UI\" to adjust the properties to it."


GONE_X = gone("the column 'Fare' of xAxis")


def y_alone(call):
    # Drawn from y alone: plotly puts the rows' positions on x, never another column.
    return f"fig = {call}(df, y='Age')", {"y": AGES, "x": [0, 1, 2, 3]}


def ages(call):
    return f"fig = {call}(df, y='Age')", {"y": AGES}


def add(what, figure_type):
    return f"Add {what} in the property search to draw the {figure_type} figure."


def choose_x(figure_type, then=""):
    return f"Choose the column of xAxis above{then} to draw the {figure_type} figure."


PIE = "Add Pie chart: sector value or Pie chart: sector label in the property search to draw the pie figure."
CANDLES = "Choose the columns of Candlestick properties above to draw the candlestick figure."
Z = " and add zAxis in the property search"

# The chart: x=Fare and y=Age, a step renames Fare, and the figure type changes before
# "Refresh UI". Per figure type: what shows before the refresh, and after it.
X_RENAMED = [
    ("scatter", GONE_X, y_alone("px.scatter")),
    # Line and area take x as a sibling that sorts it: it keeps the gone column until the refresh.
    ("line", GONE_X, y_alone("px.line")),
    ("area", GONE_X, y_alone("px.area")),
    ("bar", GONE_X, y_alone("px.bar")),
    ("histogram", GONE_X, ages("px.histogram")),
    ("box", GONE_X, ages("px.box")),
    ("violin", GONE_X, ages("px.violin")),
    ("strip", GONE_X, ages("px.strip")),
    ("pie", PIE, PIE),
    ("treemap", add("Treemap: hierarchy", "treemap"), add("Treemap: hierarchy", "treemap")),
    ("sunburst", add("Treemap: hierarchy", "sunburst"), add("Treemap: hierarchy", "sunburst")),
    ("density heatmap", GONE_X, choose_x("density heatmap")),
    ("density contour", GONE_X, choose_x("density contour")),
    ("3D scatter", GONE_X, choose_x("3D scatter", Z)),
    ("3D line", GONE_X, choose_x("3D line", Z)),
    ("scatter matrix", add("Figure: select columns", "scatter matrix"), add("Figure: select columns", "scatter matrix")),
    ("candlestick", CANDLES, CANDLES),
]


def test_the_table_has_every_figure_type():
    assert [row[0] for row in X_RENAMED] == list(cb.FIGURE_TYPES)


@pytest.mark.parametrize(("figure_type", "before", "after"), X_RENAMED, ids=[row[0] for row in X_RENAMED])
def test_a_figure_type_chosen_after_a_step_renamed_x(synchronous, figure_type, before, after):
    ui, chart = open_chart(titanic(), "scatter", [("XAxis", "Fare"), ("YAxisWithMultipleColumns", ["Age"])])
    check_shown(chart, titanic(), ("fig = px.scatter(df, x='Fare', y='Age')", {"x": [7.25, 71.3, 8.05, 53.1]}))
    run_own_code(ui, "df = df.rename(columns={'Fare': 'Price'})")
    df = ui.frame_history.get_current_df()
    chart.figure_type_input.value = figure_type  # as the user's choice arrives
    kind = chart.get_figure_type()
    assert chart.get_figure_type_name() == figure_type and chart.df_is_outdated
    # The blocks and the property search follow the new type.
    for config in chart.configs[1:]:
        assert (f"not supported by {figure_type}" in texts(config)) is not kind.supports_config(config)
    offered = [value for _, value in chart.config_selector.config_type.options]
    assert offered and all(kind.supports_config(cls) for cls in offered)
    check_shown(chart, df, before)
    # Whatever the type, the x the user chose stays chosen and marked until the refresh.
    x = chart.configs[1]
    assert x.singleselect.value == "Fare" and x.show_needs_to_be_refreshed_label

    refresh(chart)
    check_shown(chart, df, after)
    # Whatever the type, the x the user chose stays marked until the user chooses again.
    assert x.singleselect.value is None and x.show_needs_to_be_refreshed_label and x._missing_columns == ("Fare",)
    x.singleselect.value = "Price"
    assert not x.show_needs_to_be_refreshed_label


@pytest.mark.parametrize(("frame", "figure_type", "chosen", "step", "drawn", "before", "after"), [
    pytest.param(titanic, "scatter", [("XAxis", "Fare"), ("Color", "Sex")], "df = df.drop(columns=['Fare', 'Sex'])",
                 "fig = px.scatter(df, x='Fare', color='Sex')",
                 gone("the column 'Fare' of xAxis", "the column 'Sex' of Color"), choose_x("scatter"),
                 id="x-and-colour-dropped"),
    pytest.param(titanic, "3D scatter", [("XAxis", "Pclass"), ("YAxisWithSingleColumn", "Fare"), ("ZAxis", "Age")],
                 "df = df.drop(columns=['Fare'])", "fig = px.scatter_3d(df, x='Pclass', y='Fare', z='Age')",
                 gone("the column 'Fare' of yAxis"),
                 "Choose the column of yAxis above to draw the 3D scatter figure.", id="3d-scatter-y-dropped"),
    pytest.param(titanic, "scatter", [("YAxisWithMultipleColumns", ["Fare", "Age"])], "df = df.drop(columns=['Fare'])",
                 "fig = px.scatter(df, y=['Fare', 'Age'])", gone("the column 'Fare' of yAxis"),
                 ("fig = px.scatter(df, y='Age')", {"y": AGES}), id="one-of-two-y-dropped"),
    pytest.param(titanic, "scatter", [("XAxis", "Pclass"), ("YAxisWithMultipleColumns", ["Age"])],
                 "df = df.drop(columns=['Fare'])", "fig = px.scatter(df, x='Pclass', y='Age')",
                 ("fig = px.scatter(df, x='Pclass', y='Age')", {"x": [1, 2, 3, 1]}),
                 ("fig = px.scatter(df, x='Pclass', y='Age')", {"x": [1, 2, 3, 1]}), id="drawn-columns-all-kept"),
    pytest.param(prices, "candlestick", [], "df = df.rename(columns={'Open': 'open'})", "fig = go.Figure()",
                 gone("the column 'Open' of Candlestick properties"), CANDLES, id="candlestick-open-renamed"),
])
def test_a_step_that_takes_drawn_columns(synchronous, frame, figure_type, chosen, step, drawn, before, after):
    """Until "Refresh UI" the chart says which property's column is gone, in one sentence and
    without code; the refresh then draws what is left or asks for what is missing."""
    ui, chart = open_chart(frame(), figure_type, chosen)
    assert drawn in code_shown(chart).splitlines()
    run_own_code(ui, step)
    df = ui.frame_history.get_current_df()
    check_shown(chart, df, before)
    refresh(chart)
    check_shown(chart, df, after)


def test_a_gone_column_that_undo_brings_back_is_chosen_again(synchronous):
    """The mark of a gone column holds the user's choice, also through a change of figure type
    and a second refresh; the column is chosen again once the frame has it again."""
    ui, chart = open_chart(titanic(), "scatter", [("XAxis", "Fare"), ("YAxisWithMultipleColumns", ["Age", "Fare"])])
    run_own_code(ui, "df = df.drop(columns=['Fare'])")
    refresh(chart)
    chart.figure_type_input.value = "line"
    x, y = chart.configs[1:]
    assert (x.singleselect.value, x._missing_columns, y.columns.value) == (None, ("Fare",), ["Age"])
    run_own_code(ui, "df = df.assign(Half=df['Age'] / 2)")
    refresh(chart)
    assert x._missing_columns == ("Fare",) and x.show_needs_to_be_refreshed_label
    click(ui.undo_button)
    click(ui.undo_button)
    refresh(chart)
    assert (x.singleselect.value, y.columns.value) == ("Fare", ["Age", "Fare"])
    assert not x.show_needs_to_be_refreshed_label and not y.show_needs_to_be_refreshed_label
    check_shown(chart, titanic(), ("fig = px.line(df.sort_values(by=['Fare'], ascending=[True]), x='Fare', "
                                   "y=['Age', 'Fare'])", {"x": [7.25, 8.05, 53.1, 71.3]}))


X, X_SORTED, Y_ONE, Y_MANY = "XAxis", "XAxisWithMaybeSortColumn", "YAxisWithSingleColumn", "YAxisWithMultipleColumns"

# x and y chosen on `sparse()`, the step drops Fare and Age, then the figure types are chosen
# in turn before "Refresh UI". Until the refresh every choice stays as it was, whatever the
# figure type, and exactly those whose column is gone are marked and named; the refresh then
# empties those and keeps their marks.
GONE_MARKS = [
    pytest.param("Pclass", ["Age"], (), [(X, "Pclass", False), (Y_MANY, ["Age"], True)],
                 gone("the column 'Age' of yAxis"), [(X, "Pclass", False), (Y_MANY, [], True)],
                 # Drawn from x alone: plotly puts the rows' positions on y.
                 ("fig = px.scatter(df, x='Pclass')", {"x": [1, 2, 3, 1], "y": [0, 1, 2, 3]}),
                 id="x-kept-y-gone"),
    pytest.param("Fare", ["Age"], ("line",), [(X_SORTED, "Fare", True), (Y_MANY, ["Age"], True)],
                 gone("the column 'Fare' of xAxis", "the column 'Age' of yAxis"),
                 [(X_SORTED, None, True), (Y_MANY, [], True)],
                 "Choose the column of xAxis and the columns of yAxis above to draw the line figure.",
                 id="both-gone-then-line"),
    pytest.param("Fare", ["Age"], ("histogram",), [(X, "Fare", True), (Y_ONE, "Age", True)],
                 gone("the column 'Fare' of xAxis", "the column 'Age' of yAxis"),
                 [(X, None, True), (Y_ONE, None, True)],
                 "Choose the column of xAxis and the column of yAxis above to draw the histogram figure.",
                 id="both-gone-then-histogram"),
    pytest.param("Pclass", ["Age", "Survived"], ("histogram",), [(X, "Pclass", False), (Y_ONE, "Survived", False)],
                 ("fig = px.histogram(df, x='Pclass', y='Survived')", {"x": [1, 2, 3, 1], "y": [1, 0, 0, 1]}),
                 [(X, "Pclass", False), (Y_ONE, "Survived", False)],
                 ("fig = px.histogram(df, x='Pclass', y='Survived')", {"x": [1, 2, 3, 1], "y": [1, 0, 0, 1]}),
                 id="one-y-left-for-a-single-y"),
    pytest.param("Pclass", ["Age"], ("line",), [(X_SORTED, "Pclass", False), (Y_MANY, ["Age"], True)],
                 gone("the column 'Age' of yAxis"), [(X_SORTED, "Pclass", False), (Y_MANY, [], True)],
                 ("fig = px.line(df.sort_values(by=['Pclass'], ascending=[True]), x='Pclass')",
                  {"x": [1, 1, 2, 3]}),
                 id="x-kept-y-gone-then-line"),
    pytest.param("Fare", ["Survived"], ("line", "scatter"), [(X, "Fare", True), (Y_MANY, ["Survived"], False)],
                 gone("the column 'Fare' of xAxis"), [(X, None, True), (Y_MANY, ["Survived"], False)],
                 ("fig = px.scatter(df, y='Survived')", {"y": [1, 0, 0, 1], "x": [0, 1, 2, 3]}),
                 id="gone-x-there-and-back"),
]


@pytest.mark.parametrize(("x", "y", "figure_types", "before", "notice", "after", "shown_after"), GONE_MARKS)
def test_exactly_the_properties_whose_columns_are_gone_are_marked_and_named(synchronous, x, y, figure_types, before,
                                                                            notice, after, shown_after):
    ui, chart = open_chart(sparse(), "scatter", [("XAxis", x), ("YAxisWithMultipleColumns", y)])
    drop_columns_with_missing_values(ui)
    df = ui.frame_history.get_current_df()
    assert list(df.columns) == ["Pclass", "Survived"]
    for figure_type in figure_types:
        chart.figure_type_input.value = figure_type  # as the user's choice arrives
    assert marks(chart) == before
    check_shown(chart, df, notice)
    refresh(chart)
    assert marks(chart) == after
    check_shown(chart, df, shown_after)


def test_a_chart_in_a_hidden_tab_draws_the_frame_once_its_tab_is_shown(synchronous):
    """A step tells the chart shown at once, after the cell; a chart in a hidden tab when its tab
    is shown, once however many steps came meanwhile: a step costs the same with many charts."""
    ui, hidden = open_chart(titanic(), "scatter", [(X, "Fare"), (Y_MANY, ["Age"])])
    click(ui.chart_button)
    shown = ui.charts[-1]
    (figure,) = hidden.result_renderer.result_outlet.children
    told = []
    hidden.df_did_change = lambda told_chart=hidden.df_did_change: (told.append(1), told_chart())
    run_own_code(ui, "df = df[df['Age'] > 30]")
    run_own_code(ui, "df = df.assign(Half=df['Age'] / 2)")
    assert (shown.df_is_outdated, hidden.df_is_outdated, told, list(figure.data[0].y)) == (True, False, [], AGES)
    (header,) = [header for header, _, page in ui.parent_tabs._tabs if page is hidden.widget]
    from_browser(header, type="on_click")
    assert ui.parent_tabs.selected() is hidden.widget and told == [1] and hidden.df_is_outdated
    check_shown(hidden, titanic()[lambda df: df["Age"] > 30], ("fig = px.scatter(df, x='Fare', y='Age')",
                                                                {"y": [38.0, 35.0]}))
    # Shown again, it is up to date: nothing is drawn anew.
    from_browser(ui.parent_tabs._tabs[0][0], type="on_click")
    from_browser(header, type="on_click")
    assert told == [1]
