"""The exploration's predictive-power views: scores of a frame's columns for a target, the
predictors list, the model-score sentences, the pairwise score matrix and its heatmap (the
patterns view), and the correlations view."""
import json
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom import config
from frameloom.quorvis.utils import link
from exploration_support import plotly_builds, runner, texts  # noqa: F401 - fixtures

import frameloom.quorvis.__modules__ as m
import hostile_frames

PPS_LINK = link(m.PREDORA_REPO_LINK, "PPS")


class Tabs:
    """The interface's tab section as views use it."""

    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


class FakeScores:
    """Stands in for the engine's `score`: each feature's score from a table, None for a pair
    that cannot be scored; records every call."""

    def __init__(self, table):
        self.table = table
        self.calls = []

    def score(self, df, x, y, random_seed=123, catch_errors=True, invalid_score=None):
        self.calls.append({"df": df, "x": x, "y": y, "random_seed": random_seed, "catch_errors": catch_errors,
                           "invalid_score": invalid_score})
        value = self.table.get(x)
        return {"x": x, "y": y, "predora": invalid_score if value is None else value,
                "is_valid_score": value is not None, "case": "regression" if value is not None else "error",
                "model_score": 1.0, "metric": "mean absolute error", "baseline_score": 2.0}


@pytest.fixture
def fake_scores(monkeypatch):
    def install(table):
        fake = FakeScores(table)
        monkeypatch.setattr(m, "pps", types.SimpleNamespace(score=fake.score, matrix=m.pps.matrix))
        return fake
    return install


def related(n=400, seed=0):
    """Columns with clear and with no relations, a category, a column with gaps, a number label."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-3, 3, n)
    return pd.DataFrame({
        "x": x,
        "double": 2 * x + rng.normal(size=n) * 0.1,
        "sign": np.where(x > 0, "up", "down"),
        "noise": rng.normal(size=n),
        7: np.where(rng.random(n) < 0.2, np.nan, x ** 2),
    })


class RecordingBar:
    """A progress bar that keeps every value it is given."""

    def __init__(self):
        self.values = []

    def __setattr__(self, name, value):
        if name == "value":
            self.values.append(value)
        object.__setattr__(self, name, value)


# ---------------------------------------------------------------- pp_score_features


def test_pp_score_features_ranks_all_columns_stably_with_failures_as_zero(fake_scores):
    config.set_option("global.random_seed", 5)
    df = pd.DataFrame({"a": [1], "b": [2], "fails": [3], "c": [4], "zero": [5], "target": [6]})
    fake = fake_scores({"a": 0.2, "b": 0.5, "fails": None, "c": 0.2, "zero": 0, "target": 1.0})

    bar = RecordingBar()
    scores = m.pp_score_features(df, "target", progress=bar, frame_history="history", parent_tabs="tabs")
    assert scores == [{"score": 1.0, "feature": "target"}, {"score": 0.5, "feature": "b"},
                      {"score": 0.2, "feature": "a"}, {"score": 0.2, "feature": "c"},
                      {"score": 0, "feature": "fails"}, {"score": 0, "feature": "zero"}]
    assert [call["x"] for call in fake.calls] == list(df.columns)
    assert {(call["y"], call["random_seed"], call["catch_errors"], call["invalid_score"]) for call in fake.calls} == {
        ("target", 5, True, 0)}
    assert bar.values == [k / 6 for k in range(6)]
    assert all(call["df"] is df for call in fake.calls)


def test_pp_score_features_of_the_target_alone_scores_it_against_itself():
    df = pd.DataFrame({"only": [1.0, 2.0, 3.0]})
    assert m.pp_score_features(df, "only") == [{"score": 1.0, "feature": "only"}]


# ---------------------------------------------------------------- predictors list

HINT = "<code>flm.predictors(df, target=&#x27;price&#x27;)</code>"
NONE_VALID = "It was not possible to calculate predictors."



def build_predictors(runner, df, target, **kwargs):
    reducer = m.predictors(df, target, **kwargs)
    runner.run()
    (view,) = reducer.outlet.children
    return reducer, view


def test_predictors_rank_valid_scores_name_the_failed_columns_and_show_progress(runner, fake_scores):
    df = pd.DataFrame({"a": [1, 2], "<b>": [1, 2], "c": [1, 2], "bad & worse": [1, 2], "price": [3, 4]})
    fake = fake_scores({"a": 0.2, "<b>": 0.5, "c": 0.2, "bad & worse": None})
    seen = []
    score = fake.score

    def score_and_look(df, x, y, **kw):
        progress = view_box[0].children[0]
        seen.append(progress.value)
        view_box.append(progress)
        return score(df, x, y, **kw)

    view_box = []
    m.pps.score = score_and_look
    reducer = m.predictors(df, "price", frame_history=None, parent_tabs=Tabs())
    # The reducer sees the first rows without the target; the list scores on the whole frame.
    assert reducer._labels == ["a", "<b>", "c", "bad & worse"]
    (view,) = reducer.outlet.children
    view_box.insert(0, view)
    runner.run()
    assert seen == [0.0, 0.2, 0.4, 0.6]
    assert view_box[-1].value == 0.8
    assert all(call["df"] is df and call["y"] == "price" for call in fake.calls)
    shown = texts(view)
    assert shown[0] == HINT
    assert shown[1] == ("<h3>'price' is predicted with 1 feature</h3><p>Score metric: <b>"
                        + link(m.PREDORA_REPO_LINK, "Predictive Power Score") + "</b></p>")
    assert shown[2:] == ["0.500 using '&lt;b&gt;'", "0.200 using 'a'", "0.200 using 'c'",
                         "It was not possible to calculate a score for the following columns: "
                         "<b>bad &amp; worse</b>"]


@pytest.mark.parametrize("table, kept, expected", [
    pytest.param({"a": None, "b": None}, ["a", "b"],
                 [NONE_VALID, "It was not possible to calculate a score for the following columns: <b>a</b>, <b>b</b>"],
                 id="all-fail"),
    pytest.param({}, [], [NONE_VALID], id="no-feature-kept"),
    pytest.param({"a": 0.5}, ["price", "a"], ["HEADER", "0.500 using 'a'"], id="target-among-kept-gets-no-row"),
])
def test_predictors_without_valid_scores_or_with_the_target_kept(runner, fake_scores, table, kept, expected):
    df = pd.DataFrame({"a": [1.0], "b": [2.0], "price": [3.0]})
    fake_scores(table)
    view = m.PredictorsList(df, "price", df_column_indices=["price", *kept])
    runner.run()
    shown = texts(view)
    assert shown[0] == HINT
    assert [text if "</h3>" not in text else "HEADER" for text in shown[1:]] == expected


def test_show_details_opens_the_pair_in_a_new_tab_each_click(runner, fake_scores):
    df = pd.DataFrame({"age": [1, 2], 3: [5, 6], "price": [3, 4]})
    fake_scores({"age": 0.5, 3: 0.25})
    tabs = Tabs()
    _, view = build_predictors(runner, df, "price", frame_history=None, parent_tabs=tabs)
    rows = [child for child in view.children if isinstance(child, widgets.HBox)][1:]
    assert [row.children[0].layout.width for row in rows] == ["300px", "300px"]
    button = rows[1].children[1]
    assert (button.description, button.icon) == ("show details", "external-link")
    button.click()
    rows[0].children[1].click()
    button.click()
    assert [title for title, _ in tabs.opened] == ["3 vs price", "age vs price", "3 vs price"]


def test_predictors_called_in_a_notebook_open_pairs_in_tabs_of_their_own(runner, fake_scores, monkeypatch):
    df = pd.DataFrame({"age": [1, 2], "price": [3, 4]})
    fake_scores({"age": 0.5})
    compared = []
    monkeypatch.setattr(m, "compare", lambda df, x, y, **kwargs: compared.append((df, x, y)) or widgets.HTML("pair"),
                        raising=False)
    tabs = m.predictors(df, "price")
    runner.run()
    assert tabs.titles() == ["Predictors"]
    (reducer,) = tabs.selected().children
    (view,) = reducer.outlet.children
    view.children[-1].children[1].click()
    runner.run()
    assert tabs.titles() == ["Predictors", "age vs price"]
    assert compared == [(df, "age", "price")]


@pytest.mark.parametrize("call", [
    pytest.param(lambda df: m.predictors(df, "price", max_columns=5), id="predictors"),
    pytest.param(lambda df: m.create_dt_score_focus_row(df, "a", 0.5, "price", None, None, feature="x"), id="row"),
])
def test_keywords_that_a_view_sets_itself_are_refused(call):
    df = pd.DataFrame({"a": [1.0, 2.0], "price": [3.0, 4.0]})
    with pytest.raises(TypeError, match="got multiple values for (keyword )?argument"):
        call(df)


# ---------------------------------------------------------------- model-score sentences


def record(case, x="age", y="price", predora=0.4321, model_score=12.5, metric="m", baseline_score=20):
    return {"case": case, "x": x, "y": y, "predora": predora, "model_score": model_score, "metric": metric,
            "baseline_score": baseline_score, "is_valid_score": True}


@pytest.mark.parametrize("score, sentence", [
    pytest.param(record("regression"),
                 f"age predicts price with 0.432 {PPS_LINK} (12.500 m with 20.000 baseline) ", id="regression"),
    pytest.param(record("classification", metric="weighted F1", model_score=0.9, baseline_score=0.5),
                 f"age predicts price with 0.432 {PPS_LINK} (0.900 weighted F1 with 0.500 baseline) ",
                 id="classification"),
    pytest.param(record("predict_itself"), "", id="predict-itself"),
    pytest.param(record("feature_is_id", x="id"), "id cannot predict price because id is an ID column",
                 id="feature-is-id"),
    pytest.param(record("target_is_id", y="id"), "age cannot predict id because id is an ID column", id="target-is-id"),
    pytest.param(record("target_is_constant", y="flag"),
                 "flag can always be predicted perfectly because it only has a single value", id="target-is-constant"),
    pytest.param(record("other", predora=0.1), f"age predicts price with 0.100 {PPS_LINK} (other) ", id="other-case"),
    pytest.param(record("regression", x="<i>a</i>", y=3, metric="<m>"),
                 f"&lt;i&gt;a&lt;/i&gt; predicts 3 with 0.432 {PPS_LINK} (12.500 &lt;m&gt; with 20.000 baseline) ",
                 id="labels-escaped"),
])
def test_model_score_sentence(score, sentence):
    assert m.model_score_sentence(score) == sentence


def test_model_score_statement_scores_the_pair_or_says_it_could_not(runner, fake_scores):
    df = pd.DataFrame({"age": [1.0], "<p>": [2.0], "price": [3.0]})
    fake = fake_scores({"age": 0.5, "<p>": None})
    valid = m._model_score_html_statement(df, "price", "age", frame_history=None)
    invalid = m._model_score_html_statement(df, "price", feature="<p>")
    runner.run()
    assert [call["x"] for call in fake.calls] == ["age", "<p>"]
    assert texts(valid) == [f"age predicts price with 0.500 {PPS_LINK} (1.000 mean absolute error with 2.000 baseline) "]
    assert texts(invalid) == ["<p>We could not compute a score for '&lt;p&gt;' predicting 'price'</p>"]


# ---------------------------------------------------------------- the score matrix


def test_score_matrix_scores_only_the_chosen_columns_as_the_per_target_ranking_would():
    df = related()
    chosen = [7, "sign", "x"]
    bar = RecordingBar()
    heatmap_scores = m._scores_for_pp_scores_heatmap_(df, df_column_indices=chosen, progress=bar, parent_tabs=None)
    # What scoring every column of the frame per target, then picking the chosen ones, gives.
    expected = []
    for target in chosen:
        ranking = m.pp_score_features(df, target)
        expected.append({"target": target, "scores": [
            next(entry for entry in ranking if entry["feature"] == name) for name in chosen]})
    assert heatmap_scores == expected
    assert bar.values == [1 / 3, 2 / 3, 1.0]
    assert chosen == [7, "sign", "x"]

    x, y, z = m._coordinates_for_pp_scores_heatmap_("ignored", heatmap_scores, df_column_indices=chosen, extra=1)
    assert (x, y) == ([7, "sign", "x"], ["x", "sign", 7])
    assert z == [[s["score"] for s in entry["scores"]] for entry in reversed(heatmap_scores)]
    assert z[0][2] == 1.0 and z[2][0] == 1.0  # the self-scores run from the top left down


def test_score_matrix_of_a_name_that_is_no_column_stops_with_an_error():
    with pytest.raises(KeyError, match="'gone' is not a column"):
        m._scores_for_pp_scores_heatmap_(related(), df_column_indices=["x", "gone"])


# ---------------------------------------------------------------- the score heatmap and its clicks


def click(figure, x, y, point_inds=None):
    """A click on one cell, as the browser reports it."""
    figure._js2py_pointsCallback = {
        "event_type": "plotly_click",
        "points": {"trace_indexes": [0], "point_indexes": [point_inds], "xs": [x], "ys": [y]},
        "device_state": {"alt": False, "ctrl": False, "meta": False, "shift": False, "button": 0, "buttons": 1},
    }


@pytest.fixture
def plots(monkeypatch):
    calls = []

    def plot(df, x=None, y=None, **kwargs):
        calls.append((df, x, y, kwargs))
        if x == "breaks":
            raise ValueError("the pair view <failed>")
        return widgets.HTML(f"pair {x} {y}")

    monkeypatch.setattr(m, "plot", plot, raising=False)
    return calls


def test_heatmap_clicks_open_the_pair_view_of_the_clicked_labels(plots, monkeypatch):
    df = pd.DataFrame({3: [1.0], "<b>": [2.0], "breaks": [3.0]})
    labels = [3, "<b>", "breaks"]
    outlet = widgets.VBox()
    monkeypatch.setattr(m, "PATTERNS_HEATMAP_COLORSCALE", "Reds")  # the default was taken at definition
    box = m.bivariate_scores_heatmap(labels, labels[::-1], [[0.1, 0.2, 0.3]] * 3, df=df, compare_outlet=outlet,
                                     frame_history="history")
    (figure,) = box.children
    trace = figure.data[0]
    assert trace.x == ("3", "&lt;b&gt;", "breaks") and trace.y == ("breaks", "&lt;b&gt;", "3")
    assert (figure.layout.xaxis.type, figure.layout.yaxis.type, figure.layout.xaxis.title.text) == (
        "category", "category", "features")
    assert trace.colorscale[0][1] == "rgb(247,251,255)"  # Blues
    assert trace.zmin is None and trace.zmax is None and figure.layout.height == 300

    click(figure, "3", "&lt;b&gt;", [1, 0])
    assert plots[-1] == (df, 3, "<b>", {"frame_history": "history"})
    assert texts(outlet) == ["pair 3 <b>"]
    click(figure, "&lt;b&gt;", "&lt;b&gt;")  # without the cell's position: by its text
    assert plots[-1][1:3] == ("<b>", "<b>")
    click(figure, "breaks", "3", [2, 2])
    assert "the pair view &lt;failed&gt;" in texts(outlet)[0]

    # Labels of equal text stay apart on the axis, and a click finds the right one.
    twins = m.bivariate_scores_heatmap([1, "1"], [1, "1"], [[1, 0], [0, 1]], df=df, compare_outlet=outlet).children[0]
    assert twins.data[0].x == ("1", "1 (2)")
    click(twins, "1 (2)", "1", [0, 1])
    assert plots[-1][1:3] == ("1", 1)


@pytest.mark.parametrize("count", [pytest.param(14, id="titanic's-columns"),
                                   pytest.param(100, id="as-many-as-a-reducer-allows")])
def test_the_scores_heatmap_names_every_row_and_column_with_room_for_each_row(count):
    # Plotly on its own drops the tick labels it finds closer than about 15 px, and a label
    # of its 12 px font is about as high: so every category is a tick, and each row has at
    # least that much height besides plotly's own margins (30 px above, 80 px below).
    labels = [f"column {number}" for number in range(count)]
    figure = m.bivariate_scores_heatmap(labels, labels[::-1], np.zeros((count, count)), df=pd.DataFrame()).children[0]
    layout = figure.layout
    assert [(axis.tickmode, list(axis.tickvals)) for axis in (layout.xaxis, layout.yaxis)] == [
        ("array", labels), ("array", labels[::-1])]
    assert layout.height - 30 - 80 >= 15 * count


def test_the_scores_heatmap_keeps_below_its_cells_the_room_of_a_label_the_page_shows():
    # Twelve rows of 20 px under plotly's 30 px top margin, then the column labels upright at 8 px
    # a character and 40 px for the axis title: a label of 41 characters gets the room of 19
    # (150 px), past which the page shortens it with an ellipsis; room kept for the whole name
    # stood empty below the cells.
    def height(length):
        labels = ["a" * length] + [f"column {number}" for number in range(11)]
        figure = m.bivariate_scores_heatmap(labels, labels, np.zeros((12, 12)), df=pd.DataFrame()).children[0]
        return figure.layout.height

    assert [height(length) for length in (9, 19, 41)] == [30 + 240 + 9 * 8 + 40, 30 + 240 + 19 * 8 + 40,
                                                           30 + 240 + 19 * 8 + 40]


def test_the_scores_heatmap_is_built_holding_the_plotly_lock_and_shown_after_it(plotly_builds):
    # Built off the main thread while other views build theirs; showing it runs the outlet's
    # observers, which must not run holding the lock.
    from frameloom import helper

    outlet, shown_holding = widgets.VBox(), []
    outlet.observe(lambda change: shown_holding.append(helper.PLOTLY_LOCK._is_owned()), names="children")
    view = m.bivariate_scores_heatmap.__wrapped__  # given this outlet instead of one of its own
    view(["a", "b"], ["b", "a"], [[0.1, 0.2]] * 2, df=pd.DataFrame(), outlet=outlet)
    assert {"Heatmap", "Margin", "Layout", "FigureWidget"} <= {name for name, _ in plotly_builds}
    assert [name for name, held in plotly_builds if not held] == []
    assert shown_holding == [False] and len(outlet.children) == 1


# ---------------------------------------------------------------- patterns view


def test_patterns_shows_the_chosen_columns_first_left_and_top(runner, plots):
    df = related()
    tabs = Tabs()
    view = m.patterns(df, "ignored", frame_history=None, parent_tabs=tabs)
    runner.run()
    hint, reducer = view.children
    assert texts(hint) == ["<code>flm.patterns(df)</code>"]
    assert texts(reducer.outlet) == ["Choose the columns and click <b>Show</b>."]
    reducer.selector.value = [4, 0]
    reducer.update_button.click()
    (heatmap_view,) = reducer.outlet.children
    runner.run()
    explanation, heatmap, compare = heatmap_view.children
    assert explanation.value.startswith("Each cell shows the <b><a ")
    figure = heatmap.children[0]
    assert figure.data[0].x == ("7", "x") and figure.data[0].y == ("x", "7")
    assert figure.data[0].z[1][0] == 1.0  # the first chosen column's self-score, top left
    assert texts(compare) == ["Click on a heatmap cell to inspect the relationship"]
    click(figure, "7", "x", [0, 0])
    assert plots[-1][1:] == (7, "x", {"frame_history": None, "parent_tabs": tabs})


@pytest.mark.parametrize("view, keyword", [
    pytest.param(m.patterns, "render_content_after_init", id="patterns-reducer"),
    pytest.param(m.correlations, "columns_name", id="correlations-reducer"),
])
def test_views_refuse_keywords_they_set_themselves(runner, view, keyword):
    box = view(related(), **{keyword: 1})
    runner.run()
    assert f"got multiple values for keyword argument &#x27;{keyword}&#x27;" in texts(box)[0]


def test_patterns_heatmap_refuses_a_keyword_it_sets_itself(runner):
    view = m.patterns(related(), compare_outlet=None)
    runner.run()
    reducer = view.children[1]
    reducer.update_button.click()
    runner.run()
    assert "got multiple values for keyword argument &#x27;compare_outlet&#x27;" in texts(reducer.outlet)[0]


# ---------------------------------------------------------------- correlations view


def pearson(a, b):
    """Pearson's r over the rows where both have a value, by its formula."""
    keep = ~(np.isnan(a) | np.isnan(b))
    a, b = a[keep], b[keep]
    da, db = a - a.mean(), b - b.mean()
    return (da * db).sum() / np.sqrt((da ** 2).sum() * (db ** 2).sum())


def test_correlations_of_the_numeric_columns_by_pearson_s_formula(runner, plots):
    df = pd.DataFrame({
        "a": [1.0, 2.0, 3.0, 4.0, np.nan],
        "b": [2.0, 1.0, 4.0, 3.0, 5.0],
        "c": pd.array([5, None, 1, 2, 2], dtype="Int64"),
        "empty": [np.nan] * 5,
        "flag": [True, False, True, False, True],
        "z": [1j, 2, 3, 4, 5],
        "text": list("vwxyz"),
    })
    view = m.correlations(df, "target", frame_history=None)
    runner.run()
    hint, reducer, compare = view.children
    assert texts(hint) == ["<code>flm.correlations(df)</code>"]
    assert reducer._labels == ["a", "b", "c", "empty"]
    assert texts(compare) == ["Click on a heatmap cell to inspect the relationship"]
    title, heatmap = reducer.outlet.children[0].children
    assert title.value == "Pearson correlation"
    figure = heatmap.children[0]
    trace = figure.data[0]
    assert trace.x == trace.y == ("a", "b", "c")  # the column without values is left out
    values = {name: df[name].to_numpy(dtype=float, na_value=np.nan) for name in "abc"}
    expected = [[pearson(values[r], values[c]) for c in "abc"] for r in "abc"]
    np.testing.assert_allclose(np.asarray(trace.z, dtype=float), expected)
    assert (trace.zmin, trace.zmax, figure.layout.yaxis.autorange, figure.layout.xaxis.title.text) == (-1, 1, "reversed", "")
    click(figure, "c", "a", [0, 2])
    assert plots[-1][1:] == ("c", "a", {"frame_history": None})
    assert list(plots[-1][0].columns) == ["a", "b", "c", "empty"]
    assert texts(compare) == ["pair c a"]


def test_a_pair_without_common_rows_is_a_missing_cell_that_the_browser_can_be_sent():
    # Titanic's Body is known only for those who did not survive: the pair has no correlation.
    df = pd.DataFrame({"survived": [0.0, 0.0, 1.0, 1.0], "body": [3.0, 7.0, np.nan, np.nan],
                       "age": [20.0, 30.0, 40.0, 50.0]})
    box = m.correlation_heatmap(df, df_column_indices=["survived", "body", "age"], compare_outlet=widgets.VBox())
    figure = box.children[1].children[0]
    assert figure.data[0].z[0][1] is None and figure.data[0].z[1][2] == pytest.approx(1.0)
    json.dumps(figure.to_plotly_json(), allow_nan=False)


@pytest.mark.parametrize("rows, sampled", [pytest.param(50, False, id="at-the-limit"),
                                           pytest.param(51, True, id="above-the-limit")])
def test_correlations_use_a_seeded_sample_above_the_limit(monkeypatch, rows, sampled):
    monkeypatch.setattr(m, "SAMPLE_FOR_SCORES", 50)
    config.set_option("global.random_seed", 8)
    rng = np.random.default_rng(1)
    df = pd.DataFrame({"a": rng.normal(size=rows), "b": rng.normal(size=rows)})
    used = df.sample(50, random_state=8) if sampled else df
    box = m.correlation_heatmap(df, df_column_indices=["b", "a"], compare_outlet=widgets.VBox())
    trace = box.children[1].children[0].data[0]
    assert trace.x == ("b", "a")
    assert np.asarray(trace.z)[0, 1] == pytest.approx(pearson(used["b"].to_numpy(), used["a"].to_numpy()))
    again = m.correlation_heatmap(df, df_column_indices=["b", "a"]).children[1].children[0].data[0]
    np.testing.assert_array_equal(np.asarray(again.z), np.asarray(trace.z))


# ---------------------------------------------------------------- hostile frames


def figures(widget):
    """The plotly figures shown anywhere inside `widget`."""
    found = [widget] if isinstance(widget, go.FigureWidget) else []
    for child in getattr(widget, "children", ()):
        found.extend(figures(child))
    return found


def show_all(runner, widget):
    """Run the background builds and click every "Show" button of a column reducer."""
    runner.run()
    for child in getattr(widget, "children", ()):
        if isinstance(child, m.ColumnsReducer) and getattr(child, "selector", None) is not None:
            child.update_button.click()
        show_all(runner, child)
    runner.run()


@pytest.mark.parametrize("make", list(hostile_frames.FRAMES.values()), ids=list(hostile_frames.FRAMES))
def test_views_take_hostile_frames_and_hand_clicks_the_real_labels(runner, plots, make):
    df = make()
    views = [m.patterns(df), m.correlations(df)]
    if len(df.columns) and len(df):
        views.append(m.predictors(df, df.columns[-1]))
    for view in views:
        show_all(runner, view)
        shown = " ".join(texts(view))
        assert "could not be shown" not in shown
        assert "<script>" not in shown and "<img" not in shown
        for figure in figures(view):
            trace = figure.data[0]
            assert len(set(trace.x)) == len(trace.x) and len(set(trace.y)) == len(trace.y)
            for row, column in [(0, 0), (len(trace.y) - 1, 0)][:len(trace.y)]:
                click(figure, trace.x[column], trace.y[row], [row, column])
                _, x, y, _ = plots[-1]
                assert x in df.columns and y in df.columns
    assert hostile_frames.PROBE.calls == 0
