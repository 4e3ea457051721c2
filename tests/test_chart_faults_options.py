"""Charts draw the data the user chose, or say why not: a chosen column that a step removed,
typed numbers that no float holds, column labels that plotly cannot address and hints for
properties that are present but empty. Each case runs through the real chart builder on a
small frame; the joined code is run alone, with only the frame bound, and the drawn data is
compared."""
import numpy as np
import pandas as pd
import pytest

import frameloom.views.chart_builder_options as options
from frameloom import chart_builder as cb
from chart_support import History, texts


def titanic():
    return pd.DataFrame({"Pclass": [1, 2, 3, 1], "Fare": [7.25, 71.3, 8.05, 53.1], "Age": [22.0, 38.0, 26.0, 35.0],
                         "Sex": ["m", "f", "f", "m"]})


def prices():
    return pd.DataFrame({"Date": pd.date_range("2024-01-01", periods=3), "Open": [1.0, 2.0, 3.0],
                         "High": [2.0, 3.0, 4.0], "Low": [0.5, 1.5, 2.5], "Close": [1.5, 2.5, 3.5]})


def odd_labels():
    # Of object dtype: pandas 3 would read these labels as text, None as NaN, and plotly draws
    # no frame with a label twice.
    return pd.DataFrame([[1, 2, 3, 10, 5.0], [2, 3, 4, 20, 6.0]],
                        columns=pd.Index([None, np.nan, "", "a", "b"], dtype=object))


def nan_among_text_labels():
    return pd.DataFrame([[1, 3, 10, 5.0], [2, 4, 20, 6.0]], columns=[np.nan, "", "a", "b"])


def treemap_frame():
    return pd.DataFrame({"": ["x", "y", "x"], "kind": ["A", "B", "A"], "v": [1, 2, 3]})


def choose(config, value):
    """Set an option's input as the user does: a pick, or a typed text and Enter."""
    if isinstance(value, dict):  # several inputs of one option, by attribute
        for attribute, text in value.items():
            getattr(config, attribute).value = text
        config.chart_builder.request_figure_update()
    elif hasattr(config, "columns"):
        config.columns.value = value
    elif hasattr(config, "singleselect"):
        config.singleselect.value = value
    else:
        field = getattr(config, "textfield", None) or config.input
        field.value = value
        field.submit()


def drop(*columns):
    return lambda df: df.drop(columns=list(columns))


BIG = "9" * 309  # no float holds it

CASES = [
    pytest.param(
        titanic, "scatter", [("XAxis", "Fare"), ("YAxisWithMultipleColumns", ["Age"]), ("Color", "Sex")],
        drop("Fare", "Sex"), {"XAxis": False, "Color": False}, None,
        {"y": [22.0, 38.0, 26.0, 35.0], "x": [0, 1, 2, 3]}, ["px.scatter(df, y='Age')"], ["x=", "color="],
        id="refresh-x-and-colour-gone-no-column"),
    pytest.param(
        titanic, "scatter", [("XAxis", "Pclass"), ("YAxisWithMultipleColumns", ["Fare", "Age"])],
        drop("Fare"), {"YAxisWithMultipleColumns": True}, None,
        {"x": [1, 2, 3, 1], "y": [22.0, 38.0, 26.0, 35.0]}, ["px.scatter(df, x='Pclass', y='Age')"], ["Fare"],
        id="refresh-one-of-two-y-gone-draws-the-other-marked"),
    pytest.param(
        prices, "candlestick", [], drop("Open"), {"CandlestickProperties": False},
        "Choose the columns of Candlestick properties above to draw the candlestick figure.",
        {}, ["fig = go.Figure()"], ["Candlestick("], id="refresh-candlestick-column-gone-hint"),
    pytest.param(
        lambda: titanic().drop(columns=["Sex"]), "line", [("XAxisWithMaybeSortColumn", None)], None, {},
        "Choose the column of xAxis above to draw the line figure.", {}, [], ["x="], id="empty-x-hint"),
    pytest.param(
        titanic, "scatter", [("XAxis", "Pclass"), ("YAxisWithMultipleColumns", ["Age"]), ("FigureWidth", BIG),
                             ("XAxisRotateAxisLabels", BIG), ("FigureTitle", "later")],
        None, {}, None, {"x": [1, 2, 3, 1], "y": [22.0, 38.0, 26.0, 35.0]}, ["title='later'"],
        ["width=", "tickangle="], id="integer-of-309-digits-invalid-like-inf"),
    pytest.param(
        titanic, "scatter", [("XAxis", "Pclass"), ("YAxisWithMultipleColumns", ["Age"]), ("FigureWidth", "0400"),
                             ("ShapeDrawLine", {"x_from": "090", "y_to": "\u0664\u0660\u0660", "x_to": BIG})],
        None, {}, None, {"x": [1, 2, 3, 1]}, ["width=400", "x0=90", f"x1='{BIG}'", "y1=400"], [],
        id="shapes-read-numbers-as-text-fields-do"),
    pytest.param(
        odd_labels, "scatter", [("XAxis", "a"), ("YAxisWithMultipleColumns", ["b"]), ("HoverInfoColumns", [
            options.ALL_COLUMNS])],
        None, {}, None, {"x": [10, 20], "y": [5.0, 6.0]}, ["hover_data=['a', 'b']"], ["None", "nan", "''"],
        id="labels-none-nan-empty-named-not-offered"),
    pytest.param(
        treemap_frame, "treemap", [("TreemapHierarchy", ["kind"])], None, {}, None,
        {"labels": ["A", "B"]}, ["path=['kind']"], ["''"], id="treemap-empty-label-named-not-offered"),
]


@pytest.mark.parametrize(("frame", "figure_type", "chosen", "step", "marked", "hint", "drawn", "code_has",
                          "code_lacks"), CASES)
def test_the_chart_draws_what_was_chosen_or_says_why_not(monkeypatch, frame, figure_type, chosen, step, marked,
                                                          hint, drawn, code_has, code_lacks):
    monkeypatch.setattr(options, "execute_asynchronously", lambda function, *args: function(*args))
    history = History(frame())
    chart = cb.ChartBuilder(history, figure_type=figure_type)
    for name, value in chosen:
        chart.config_got_selected(getattr(options, name))
        if value is not None:
            choose(chart.configs[-1], value)
    if step is not None:
        history.df = history.symbols["df"] = step(history.df)
        chart.df_did_change()
        chart.refresh_ui()
    by_name = {type(config).__name__: config for config in chart.configs}
    # A property whose column is gone shows its mark; it is valid only with columns left.
    for name, valid in marked.items():
        assert by_name[name].show_needs_to_be_refreshed_label is True, name
        assert by_name[name].is_valid() is valid, name
    for name, config in by_name.items():
        if name not in marked:
            assert not config.show_needs_to_be_refreshed_label, name

    code = chart.get_code()
    for part in code_has:
        assert part in code
    for part in code_lacks:
        assert part not in code
    shown = " ".join(texts(chart.result_renderer.result_outlet))
    if hint is not None:
        assert hint in shown
    else:
        (figure,) = chart.result_renderer.result_outlet.children
        assert hasattr(figure, "data"), shown  # a figure, not an error output

    # The copied code draws the same, alone, with only the frame bound.
    namespace = {"df": history.df}
    exec(code, namespace)
    figure = namespace["fig"]
    for attribute, values in drawn.items():
        assert list(getattr(figure.data[0], attribute)) == values, attribute
    if "ShapeDrawLine" in by_name:
        (shape,) = figure.layout.shapes
        assert (shape.x0, shape.x1, shape.y1) == (90, BIG, 400)


@pytest.mark.parametrize(("frame", "figure_type", "names", "offered", "note"), [
    pytest.param(odd_labels, "scatter", ["XAxis", "YAxisWithMultipleColumns", "HoverInfoColumns"], ["a", "b"],
                 "Plotly cannot draw the columns None, nan, &#x27;&#x27;: rename them to draw them.",
                 id="none-nan-empty"),
    pytest.param(nan_among_text_labels, "scatter", ["XAxis", "YAxisWithMultipleColumns"], ["a", "b"],
                 "Plotly cannot draw the columns nan, &#x27;&#x27;: rename them to draw them.",
                 id="nan-in-an-index-of-texts"),
    pytest.param(treemap_frame, "treemap", ["TreemapHierarchy", "TreemapSectorSize"], ["kind", "v"],
                 "Plotly cannot draw the column &#x27;&#x27;: rename it to draw it.", id="empty-in-a-treemap-path"),
])
def test_refused_labels_are_named_under_every_column_option_and_never_offered(frame, figure_type, names, offered,
                                                                              note):
    chart = cb.ChartBuilder(History(frame()), figure_type=figure_type)
    for name in names:
        chart.config_got_selected(getattr(options, name))
        config = chart.configs[-1]
        select = config.columns if hasattr(config, "columns") else config.singleselect
        values = [value for _, value in select.options if value != options.ALL_COLUMNS]
        assert values == offered, name
        assert note in texts(config), name


def test_a_new_choice_ends_the_mark_of_a_gone_column_unless_it_chooses_a_gone_one(monkeypatch):
    monkeypatch.setattr(options, "execute_asynchronously", lambda function, *args: function(*args))
    history = History(titanic())
    chart = cb.ChartBuilder(history, figure_type="scatter")
    chart.config_got_selected(options.YAxisWithMultipleColumns)
    y = chart.configs[-1]
    y.columns.value = ["Age", "Fare"]
    history.df = history.symbols["df"] = titanic().drop(columns=["Fare"])
    chart.df_did_change()
    chart.refresh_ui()
    assert y.columns.value == ["Age"] and y.show_needs_to_be_refreshed_label
    history.df = history.symbols["df"] = titanic().drop(columns=["Fare", "Sex"])
    chart.df_did_change()
    assert y.show_needs_to_be_refreshed_label  # still without the Fare it had
    # Until "Refresh UI" the list offers the columns before the step: the mark follows the choice.
    y.columns.value = ["Age", "Sex"]
    assert y.show_needs_to_be_refreshed_label and "the column 'Sex' of yAxis" in texts(chart.result_renderer)[0]
    y.columns.value = ["Age", "Pclass"]
    assert not y.show_needs_to_be_refreshed_label and "y=['Age', 'Pclass']" in chart.get_code()
    chart.refresh_ui()
    assert not y.show_needs_to_be_refreshed_label
    assert "y=['Age', 'Pclass']" in chart.get_code()
