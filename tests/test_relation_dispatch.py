"""The pair view: semantic column classes, flm.plot, compare with its row-sampled tabs, the
dispatch of every pair of classes to its relation entry by name, and the datetime pair tabs."""
import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config
from tests.exploration_support import texts
from tests.relations_support import Recorder, find, open_tab, record, rel, titles  # noqa: F401 - fixture

N = 10  # the breakpoint of few and many classes that the exploration's constants set


# ---------------------------------------------------------------- semantic classes


def distinct(count, prefix="v"):
    return [f"{prefix}{i}" for i in range(count)]


@pytest.mark.parametrize("values, exclude_numeric, word", [
    pytest.param(pd.Series([], dtype="float64"), False, "empty", id="no-rows"),
    pytest.param([np.nan, np.nan, np.nan], False, "only_nans", id="all-missing"),
    pytest.param([None, None], False, "only_nans", id="all-none"),
    pytest.param([5, 5, np.nan], False, "constant", id="one-value-and-missing"),
    pytest.param(pd.to_datetime(["2024-01-01", "2024-01-01"]), False, "constant", id="one-timestamp"),
    pytest.param([True, True], False, "constant", id="one-bool"),
    pytest.param(pd.to_datetime(["2024-01-01", "2024-01-02"]), False, "datetime", id="datetime"),
    pytest.param([True, False], False, "cat2", id="bool"),
    pytest.param([True, False], True, "cat2", id="bool-not-numeric"),
    pytest.param([1, 2, 3], False, "numeric", id="numbers"),
    pytest.param([1, 2, 3], True, "cat10", id="numbers-not-numeric"),
    pytest.param([0, 1, 0], False, "numeric", id="zeros-and-ones"),
    pytest.param([0, 1, 0], True, "cat2", id="zeros-and-ones-not-numeric"),
    pytest.param(list(range(20)), False, "numeric", id="all-different-numbers"),
    pytest.param(list(range(20)), True, "id", id="all-different-numbers-not-numeric"),
    pytest.param(["a", "b", None], False, "cat2", id="two-texts-and-missing"),
    pytest.param(distinct(N), False, "cat10", id="texts-at-the-breakpoint"),
    pytest.param(distinct(N + 1), False, "id", id="texts-all-different"),
    pytest.param(distinct(N + 1) + [None], False, "cat300", id="texts-all-different-one-missing"),
    pytest.param(distinct(N + 1) + ["v0"], False, "cat300", id="texts-one-repeated"),
    pytest.param(pd.array([1, None, 2], dtype="Int64"), False, "numeric", id="nullable-int"),
    pytest.param(pd.Categorical(["lo", "hi", "lo"]), False, "cat2", id="category"),
    pytest.param([1, "two", 3.0, None], False, "cat10", id="mixed-objects"),
    pytest.param([[1], [2], [1], None], False, "cat2", id="lists-by-their-text"),
    pytest.param([1 + 1j, 2j, 1 + 1j], False, "cat2", id="complex-by-their-text"),
    pytest.param(pd.arrays.SparseArray([0, 3, 0, 5]), False, "numeric", id="sparse-numbers"),
])
def test_semantic_column_class(rel, values, exclude_numeric, word):
    assert rel.semantic_column_class(pd.Series(values), exclude_numeric=exclude_numeric) == word


def test_excluding_the_id_class_makes_an_id_column_many_classes(rel, monkeypatch):
    column = pd.Series(distinct(N + 1))
    monkeypatch.setattr(rel, "EXCLUDE_ID_TYPE", True)
    assert rel.is_id_for_plot(column, N + 1) is False
    assert rel.semantic_column_class(column) == "cat300"


def test_count_predicates_hold_up_to_their_bounds(rel):
    column = pd.Series(["a", "b", None])
    assert [rel.is_cat2_for_plot(column, n) for n in (2, 3)] == [True, False]
    assert [rel.is_cat10_for_plot(column, n) for n in (N, N + 1)] == [True, False]
    # Rows with a missing value count: three rows need three distinct values.
    assert [rel.is_id_for_plot(column, n) for n in (2, 3)] == [False, True]
    assert rel.is_datetime_for_plot(pd.Series(pd.to_datetime(["2024-01-01"]))) is True


# ---------------------------------------------------------------- plot and compare


@pytest.fixture
def pair_frame():
    rng = np.random.default_rng(1)
    return pd.DataFrame({"a": rng.normal(size=40), "b": rng.choice(["x", "y"], 40)})


@pytest.mark.parametrize("frame, x, y, view, args", [
    pytest.param("ab", None, None, "overview", ()),
    pytest.param("ab", "a", None, "_column_summary", ("a",)),
    pytest.param("ab", None, "b", "_column_summary", ("b",)),
    pytest.param("ab", "a", "b", "compare", ("a", "b")),
    pytest.param("ab", "", "b", "compare", ("", "b"), id="empty-text-is-a-label"),
    pytest.param("numbered", 0, 1, "compare", (0, 1), id="label-0-is-a-column"),
    pytest.param("numbered", 0, None, "_column_summary", (0,), id="label-0-alone"),
])
def test_plot_chooses_the_view_by_the_columns_given(rel, monkeypatch, frame, x, y, view, args):
    df = pd.DataFrame({"a": [1.0, 2.0], "b": ["x", "y"]}) if frame == "ab" else pd.DataFrame([[1, 2]])
    recorders = dict(zip(("overview", "_column_summary", "compare"),
                         record(rel, monkeypatch, "overview", "_column_summary", "compare")))
    shown = rel.plot(df, x, y, frame_history="history")
    assert texts(shown) == [f"view {view}"]
    ((called_df, *called_args), kwargs) = recorders[view].calls[0]
    assert called_df is df and tuple(called_args) == args and kwargs == {"frame_history": "history"}
    assert sum(len(recorder.calls) for recorder in recorders.values()) == 1


def hint_text(widget):
    return next(text for text in texts(widget) if text.startswith("<code>flm."))


def test_compare_shows_the_hint_and_four_tabs_whose_first_alone_is_built(rel, monkeypatch, pair_frame):
    to_func, from_func, summary = record(rel, monkeypatch, "relation_numeric_to_cat2", "relation_cat2_to_numeric",
                                         "_column_summary")
    shown = rel.compare(pair_frame, "a", "b", frame_history=None, marker="kept")
    assert hint_text(shown) == "<code>flm.plot(df, &#x27;a&#x27;, &#x27;b&#x27;)</code>"
    (tabs,) = find(shown, widgets.Tab)
    assert titles(tabs) == ["A predicts B", "B predicts A", "a", "b"]
    assert len(to_func.calls) == 1 and not from_func.calls and not summary.calls
    (sample, x, y), kwargs = to_func.calls[0]
    assert (x, y) == ("a", "b") and sample.equals(pair_frame) and kwargs == {"frame_history": None, "marker": "kept"}
    open_tab(tabs, "B predicts A")
    assert from_func.calls[0][0][1:] == ("b", "a") and from_func.calls[0][1]["marker"] == "kept"
    open_tab(tabs, "b")
    assert summary.calls[0][0][1:] == ("b",)


def test_compare_with_a_missing_column_shows_its_error_alone(rel, pair_frame):
    shown = rel.compare(pair_frame, "a", "<i>zz</i>")
    (text,) = texts(shown)
    assert text.startswith("<b>Error when trying to show the Bivariate Plot:</b><br>The column '&lt;i&gt;zz&lt;/i&gt;'")
    assert "The column 'nope'" in texts(rel.compare(pair_frame, "nope", "zz"))[0]


def test_compare_of_a_column_with_itself_is_its_summary_alone(rel, monkeypatch, pair_frame):
    summary = record(rel, monkeypatch, "_column_summary")
    assert texts(rel.compare(pair_frame, "a", "a", parent_tabs="tabs")) == ["view _column_summary"]
    assert summary.calls == [((pair_frame, "a"), {"parent_tabs": "tabs"})]


def test_a_name_of_several_columns_is_refused_with_a_message(rel):
    df = pd.DataFrame([[1, 2, 3], [4, 5, 6]], columns=["a", "a", "b"])
    (text,) = texts(rel.compare(df, "a", "b"))
    assert "The name 'a' belongs to more than one column of the dataframe" in text


def test_directional_compare_shows_one_relation_without_tabs(rel, monkeypatch, pair_frame):
    to_func, from_func = record(rel, monkeypatch, "relation_numeric_to_cat2", "relation_cat2_to_numeric")
    shown = rel.compare(pair_frame, "a", "b", directional=True)
    assert not find(shown, widgets.Tab) and "view relation_numeric_to_cat2" in texts(shown)
    assert to_func.calls[0][0][1:] == ("a", "b") and not from_func.calls


def test_a_datetime_pair_goes_to_the_datetime_tabs_also_when_directional(rel, monkeypatch):
    df = pd.DataFrame({"when": pd.date_range("2024-01-01", periods=5), "v": [1.0, 2, 3, 4, 5]})
    datetime_view = record(rel, monkeypatch, "_datetime_bivariate_plot")
    rel.compare(df, "v", "when", directional=True, marker=1)
    ((sample, *args), kwargs) = datetime_view.calls[0]
    assert args == ["v", "when", "numeric", "datetime"] and kwargs == {"marker": 1}


def test_x_not_numeric_classes_the_column_by_its_distinct_values(rel, monkeypatch, pair_frame):
    df = pair_frame.assign(a=np.tile([1, 2, 3, 4], 10))
    cat10_to_cat2 = record(rel, monkeypatch, "relation_cat10_to_cat2")
    rel.compare(df, "a", "b", x_not_numeric=True)
    assert cat10_to_cat2.calls[0][0][1:] == ("a", "b")


def test_classes_come_from_all_rows_and_the_views_get_the_sample(rel, monkeypatch):
    config.set_option("plotly.row_limit", 50)
    # Each value twice in 200 rows: many classes, not an id, though a sample of 50 may hold
    # each value once.
    df = pd.DataFrame({"k": [f"k{i % 100}" for i in range(200)], "v": np.arange(200.0)})
    entry = record(rel, monkeypatch, "relation_cat300_to_numeric")
    shown = rel.compare(df, "k", "v")
    sample = entry.calls[0][0][0]
    assert len(sample) == 50 and set(sample.index) <= set(df.index)
    assert "view relation_cat300_to_numeric" in texts(shown)


def test_values_that_cannot_be_counted_are_shown_by_their_text(rel, monkeypatch):
    df = pd.DataFrame({"tags": [["a"], ["b"], ["a"], None], "v": [1.0, 2.0, 3.0, 4.0]})
    before = df.copy()
    entry = record(rel, monkeypatch, "relation_cat2_to_numeric")
    rel.compare(df, "tags", "v")
    sample = entry.calls[0][0][0]
    assert sample["tags"].tolist()[:3] == ["['a']", "['b']", "['a']"] and pd.isna(sample["tags"].iloc[3])
    pd.testing.assert_frame_equal(df, before)  # the user's frame keeps its lists


def test_get_compare_functions_puts_a_special_first_column_first(rel):
    assert rel.get_compare_functions("numeric", "id") == (rel.relation_any_to_id, rel.relation_id_to_any)
    assert rel.get_compare_functions("id", "only_nans") == (rel.relation_id_to_any, rel.relation_any_to_id)
    with pytest.raises(NameError, match="relation_numeric_to_foo"):
        rel.get_compare_functions("numeric", "foo")


# ---------------------------------------------------------------- every entry, by the view it builds


@pytest.fixture
def classes_frame():
    rows = 30
    rng = np.random.default_rng(7)
    return pd.DataFrame({
        "num": rng.normal(size=rows), "num2": rng.normal(size=rows),
        "c2": rng.choice(["x", "y"], rows), "c2b": rng.choice(["p", "q"], rows),
        "c10": [f"t{i % 5}" for i in range(rows)], "c10b": [f"u{i % 4}" for i in range(rows)],
        "c300": [f"m{i % 15}" for i in range(rows)], "c300b": [f"n{i % 12}" for i in range(rows)],
        "id": [f"id{i}" for i in range(rows)], "id2": [f"key{i}" for i in range(rows)],
        "const": "same", "nans": np.nan,
        "d": pd.date_range("2024-01-01", periods=rows), "d2": pd.date_range("2023-01-01", periods=rows, freq="h"),
    })


COMPOSED = "composer"
NOTICE = "message"
ID_VIEW = "id"
TIMESERIES = "timeseries"
NO_VISUALIZATION = "no visualization"
CONSTANT_MESSAGE = "' only has a single, constant value:<br>same<br>"
ONLY_NANS_MESSAGE = "' only contains missing values."
EMPTY_MESSAGE = "' is empty. It contains no values."


def pair(entry, x, y, tab="A predicts B"):
    return pytest.param(entry, x, y, tab, COMPOSED, None, id=entry)


DISPATCH = [
    pair("relation_numeric_to_numeric", "num", "num2"),
    pair("relation_numeric_to_cat2", "num", "c2"),
    pair("relation_numeric_to_cat10", "num", "c10"),
    pair("relation_numeric_to_cat300", "num", "c300"),
    pair("relation_cat2_to_numeric", "num", "c2", "B predicts A"),
    pair("relation_cat2_to_cat2", "c2", "c2b"),
    pair("relation_cat2_to_cat10", "c2", "c10"),
    pair("relation_cat2_to_cat300", "c2", "c300"),
    pair("relation_cat10_to_numeric", "c10", "num"),
    pair("relation_cat10_to_cat2", "c2", "c10", "B predicts A"),
    pair("relation_cat10_to_cat10", "c10", "c10b"),
    pair("relation_cat10_to_cat300", "c10", "c300"),
    pair("relation_cat300_to_numeric", "c300", "num"),
    pair("relation_cat300_to_cat2", "c300", "c2"),
    pair("relation_cat300_to_cat10", "c10", "c300", "B predicts A"),
    pair("relation_cat300_to_cat300", "c300", "c300b"),
    # The special column's view, in both directions, whichever position it has.
    pytest.param("relation_any_to_only_nans", "num", "nans", "A predicts B", NOTICE, ("nans", ONLY_NANS_MESSAGE)),
    pytest.param("relation_only_nans_to_any", "num", "nans", "B predicts A", NOTICE, ("nans", ONLY_NANS_MESSAGE)),
    pytest.param("relation_any_to_constant", "c2", "const", "A predicts B", NOTICE, ("const", CONSTANT_MESSAGE)),
    pytest.param("relation_constant_to_any", "const", "c2", "A predicts B", NOTICE, ("const", CONSTANT_MESSAGE)),
    pytest.param("relation_constant_to_id", "id", "const", None, NOTICE, ("const", CONSTANT_MESSAGE)),
    pytest.param("relation_any_to_id", "num", "id", "A predicts B", ID_VIEW, ("id", "num")),
    pytest.param("relation_id_to_any", "num", "id", "B predicts A", ID_VIEW, ("id", "num")),
    pytest.param("relation_id_to_id", "id", "id2", None, ID_VIEW, ("id2", "id")),
    pytest.param("relation_numeric_to_datetime", "num", "d", None, ID_VIEW, ("num", "d")),
    # A frame without rows: both columns are empty, and the first is the one named.
    pytest.param("relation_empty_to_any", "a", "b", "A predicts B", NOTICE, ("a", EMPTY_MESSAGE)),
    pytest.param("relation_any_to_empty", "a", "b", "B predicts A", NOTICE, ("a", EMPTY_MESSAGE)),
    # A datetime column goes first, also when it was asked for second.
    pytest.param("relation_datetime_to_numeric", "num", "d", "Over time", TIMESERIES, ("d", "num")),
    pytest.param("relation_datetime_to_cat2", "d", "c2", "Over time", TIMESERIES, ("d", "c2")),
    pytest.param("relation_datetime_to_cat10", "d", "c10", "Over time", TIMESERIES, ("d", "c10")),
    pytest.param("relation_datetime_to_cat300", "c300", "d", "Over time", TIMESERIES, ("d", "c300")),
    pytest.param("relation_datetime_to_datetime", "d", "d2", "B predicts A", TIMESERIES, ("d2", "d")),
    pytest.param("relation_cat2_to_datetime", "c2", "d", None, NO_VISUALIZATION, ("c2", "d")),
    pytest.param("relation_cat10_to_datetime", "c10", "d", None, NO_VISUALIZATION, ("c10", "d")),
    pytest.param("relation_cat300_to_datetime", "c300", "d", None, NO_VISUALIZATION, ("c300", "d")),
]


@pytest.mark.parametrize("entry, x, y, tab, kind, expected", DISPATCH)
def test_every_pair_of_classes_reaches_its_named_entry(rel, monkeypatch, classes_frame, entry, x, y, tab, kind,
                                                       expected):
    df = classes_frame
    if "empty" in entry:
        df = pd.DataFrame({"a": pd.Series([], dtype="float64"), "b": pd.Series([], dtype="object")})
    composer = record(rel, monkeypatch, "_" + entry) if kind == COMPOSED else None
    timeseries = record(rel, monkeypatch, "BivariateTimeseriesPlot")
    preview = record(rel, monkeypatch, "preview")
    if tab is None:  # chosen by no pair: reached by its name
        shown = getattr(rel, entry)(df, x, y, marker=1)
    else:
        tabs = find(rel.compare(df, x, y, marker=1), widgets.Tab)[0]
        shown = open_tab(tabs, tab)
    first, second = (x, y) if tab in (None, "A predicts B", "Over time") else (y, x)
    if kind == COMPOSED:
        assert texts(shown)[-1] == f"view _{entry}"
        assert composer.calls[0][0][1:] == (first, second) and composer.calls[0][1] == {"marker": 1}
    elif kind == NOTICE:
        column, ending = expected
        assert ("There are no reasonable visualizations because the column '" + column + ending) in texts(shown)
    elif kind == ID_VIEW:
        id_col, any_col = expected
        assert any(f"<b>{id_col}</b> is an ID column" in text for text in texts(shown))
        assert list(preview.calls[-1][0][0].columns[:2]) == [id_col, any_col] and preview.calls[-1][1] == {}
    elif kind == TIMESERIES:
        assert timeseries.calls[-1][0][1:] == expected and timeseries.calls[-1][1] == {"marker": 1}
    else:
        (text,) = texts(shown)
        assert text.startswith(f"So far, we don't provide a visualization of '{expected[0]}' and '{expected[1]}' yet.")


def test_a_pair_entry_shows_the_sentence_above_the_composer_s_tabs(rel, monkeypatch, classes_frame):
    composer, sentence = record(rel, monkeypatch, "_relation_cat2_to_numeric", "_model_score_html_statement")
    outlet = rel.relation_cat2_to_numeric(classes_frame, "c2", "num", frame_history="h")
    assert texts(outlet) == ["view _model_score_html_statement", "view _relation_cat2_to_numeric"]
    assert sentence.calls == [((classes_frame, "num"), {"feature": "c2"})]
    assert composer.calls == [((classes_frame, "c2", "num"), {"frame_history": "h"})]


def test_entries_refuse_wrong_calls_before_showing_anything(rel, classes_frame):
    with pytest.raises(TypeError, match=r"relation_cat2_to_numeric\(\) missing 1 required positional argument"):
        rel.relation_cat2_to_numeric(classes_frame, "c2")
    with pytest.raises(TypeError, match=r"relation_any_to_id\(\) takes 3 positional arguments but 4 were given"):
        rel.relation_any_to_id(classes_frame, "a", "b", "c")


# ---------------------------------------------------------------- datetime pair tabs


@pytest.mark.parametrize("x, y, x_desc, y_desc, tabs, first_call", [
    pytest.param("v", "when", "numeric", "datetime", ["Over time", "when", "v"], ("when", "v"), id="swapped"),
    pytest.param("when", "g", "datetime", "cat2", ["Over time", "when", "g"], ("when", "g"), id="datetime-first"),
    pytest.param("when", "then", "datetime", "datetime", ["A predicts B", "B predicts A", "when", "then"],
                 ("when", "then"), id="two-datetimes"),
])
def test_datetime_pair_tabs(rel, monkeypatch, x, y, x_desc, y_desc, tabs, first_call):
    df = pd.DataFrame({"when": pd.date_range("2024-01-01", periods=4), "then": pd.date_range("2020-01-01", periods=4),
                       "v": [1.0, 2.0, 3.0, 4.0], "g": ["a", "b", "a", "b"]})
    entries = record(rel, monkeypatch, "relation_datetime_to_numeric", "relation_datetime_to_cat2",
                     "relation_datetime_to_datetime")
    summary = record(rel, monkeypatch, "_column_summary")
    shown = rel._datetime_bivariate_plot(df, x, y, x_desc, y_desc, marker=2)
    assert titles(shown) == tabs and not summary.calls
    (called,) = [call for entry in entries for call in entry.calls]
    assert called == ((df, *first_call), {"marker": 2})
    if len(tabs) == 4:
        open_tab(shown, "B predicts A")
        assert entries[2].calls[1][0][1:] == first_call[::-1]


# ---------------------------------------------------------------- hostile frames


def hostile_pairs():
    from tests import hostile_frames

    for name, make in hostile_frames.FRAMES.items():
        columns = list(make().columns)
        for first, second in zip(columns, columns[1:]):
            yield pytest.param(name, first, second, id=f"{name}-{first!r}-{second!r}")
            yield pytest.param(name, second, first, id=f"{name}-{second!r}-{first!r}")


@pytest.mark.parametrize("name, x, y", list(hostile_pairs()))
def test_pair_views_of_hostile_frames_show_their_labels_as_text_and_change_nothing(rel, name, x, y):
    from tests import hostile_frames
    from tests.relations_support import open_relation_tabs

    df = hostile_frames.FRAMES[name]()
    before = df.copy()
    calls = hostile_frames.PROBE.calls
    shown = rel.plot(df, x, y)
    if find(shown, widgets.Tab):
        open_relation_tabs(shown)
    assert hostile_frames.PROBE.calls == calls
    assert not any(tag in text for text in texts(shown) for tag in ("<script", "<img"))
    pd.testing.assert_frame_equal(df, before)


# Columns whose values pandas cannot bin or summarise as numbers: the pair view shows them.
def _complex_and_many_classes():
    rng = np.random.default_rng(0)
    return pd.DataFrame({"z": rng.normal(size=300) + 1j * rng.normal(size=300),
                         "k": rng.integers(0, 40, 300).astype(str)}), "z", "k"


def _sparse_and_numbers():
    rng = np.random.default_rng(1)
    return pd.DataFrame({"s": pd.arrays.SparseArray(rng.integers(0, 3, 200) * rng.integers(0, 9, 200)),
                         "v": rng.normal(size=200)}), "s", "v"


def _complex_and_numbers():
    return pd.DataFrame({"z": [1 + 1j, 2j, 3 + 0j, 1 + 1j] * 10, "v": np.arange(40.0)}), "v", "z"


@pytest.mark.parametrize("make", [
    pytest.param(_complex_and_many_classes, id="complex-with-many-classes"),
    pytest.param(_complex_and_numbers, id="numbers-with-complex"),
    pytest.param(_sparse_and_numbers, id="sparse-with-numbers"),
])
def test_pair_views_of_complex_and_sparse_columns_show_their_relations(rel, make):
    from tests.relations_support import open_relation_tabs

    df, x, y = make()
    before = df.copy()
    for first, second in ((x, y), (y, x)):
        shown = rel.plot(df, first, second)
        open_relation_tabs(shown)
        failures = [text for text in texts(shown) if "could not be shown" in text]
        assert failures == [] and find(shown, widgets.Tab)
    pd.testing.assert_frame_equal(df, before)
