"""The exploration's summary of one column (`frameloom.quorvis.__modules__`): the summary by
the column's kind and its tabs, the value tables, the statistics tables, the small summary
above every summary, and the notes for empty, all-missing, constant and unsupported columns."""
import urllib.parse

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import hostile_frames
from frameloom import config
from frameloom.quorvis.constants import COLOR_BLUE_LIGHT, COLOR_GREEN, COLOR_RED
from exploration_support import runner, texts  # noqa: F401 - runner is a fixture
from frame_history_support import manager
from summaries_support import Tabs, find, q, select, styled  # noqa: F401 - q and styled are fixtures

DISTRIBUTIONS = ("column_boolean_distribution", "datetime_column_distribution", "column_numeric_distribution",
                 "column_object_distribution", "unsupported_dtype_distribution")


@pytest.fixture
def chosen(q, monkeypatch):
    """The distribution views, replaced by ones that show their name; the list of the views
    the summaries called."""
    called = []

    def view_of(name):
        def view(df, series_name, target=None, **kwargs):
            called.append((name, series_name, target))
            return widgets.HTML(f"{name} of {series_name}")

        return view

    for name in DISTRIBUTIONS:
        monkeypatch.setattr(q, name, view_of(name))
    return called


def tab_titles(view):
    (tabs,) = find(view, widgets.Tab)
    return list(tabs.titles)


BASE = {"when": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03", None]),
        "other": [1, 2, 3, 4]}
ALL_TABS = ["Overview", "Categoric overview", "Missing values", "vs Target", "Over time", "Bivariate plots", "Predictors"]


@pytest.mark.parametrize("values, view, tabs", [
    pytest.param([1.5, 2.5, 3.5, np.nan], "column_numeric_distribution", ALL_TABS, id="numeric"),
    pytest.param(np.array([1, 2, 3, 4], dtype="uint8"), "column_numeric_distribution",
                 ["Overview", "Categoric overview", "vs Target", "Over time", "Bivariate plots", "Predictors"],
                 id="unsigned integers"),
    pytest.param([0.0, 1.0, 0.0, 1.0], "column_boolean_distribution",
                 ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="two numbers"),
    pytest.param([True, False, True, True], "column_boolean_distribution",
                 ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="booleans"),
    pytest.param(["a", "b", "c", None], "column_object_distribution",
                 ["Overview", "Missing values", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="texts"),
    pytest.param(pd.to_timedelta([1, 2, 3, 4], unit="h"), "column_object_distribution",
                 ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="time spans"),
    pytest.param(pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-05", None]), "datetime_column_distribution",
                 ["Overview", "Categoric overview", "Missing values", "vs Target", "Bivariate plots"], id="datetimes"),
    pytest.param([1j, 2j, 3j, 4j], "unsupported_dtype_distribution",
                 ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="complex numbers"),
    pytest.param([[1], [2], [1], None], "unsupported_dtype_distribution",
                 ["Overview", "Missing values", "vs Target", "Over time", "Bivariate plots", "Predictors"],
                 id="lists"),
    pytest.param([{"a": 1}, {"b": 2}, {"a": 1}, {"c": 3}], "unsupported_dtype_distribution",
                 ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"], id="dicts"),
])
def test_the_summary_of_a_column_is_chosen_by_its_kind_with_its_tabs(q, chosen, values, view, tabs):
    df = pd.DataFrame({**BASE, "x": values})
    summary = q._column_summary(df, "x", target="other", parent_tabs="tabs")
    assert tab_titles(summary) == tabs
    assert chosen == [(view, "x", "other")]
    assert f"{view} of x" in texts(summary)


def test_only_the_first_tab_is_built_and_every_tab_once(q, chosen):
    df = pd.DataFrame({**BASE, "x": [1.5, 2.5, 3.5, np.nan]})
    history, parent = manager(df), Tabs()
    summary = q._column_summary(df, "x", target="other", frame_history=history, parent_tabs=parent)
    (tabs,) = find(summary, widgets.Tab)
    assert q.calls == []
    for index in (3, 5, 6, 3, 5):
        select(tabs, index)
    keywords = {"frame_history": history, "parent_tabs": parent}
    assert q.calls == [("compare", (df, "x", "other"), keywords), ("bivariate_plot", (df, "x"), keywords),
                       ("predictors", (df, "x"), keywords)]


def test_a_tab_finds_its_view_by_name_when_first_opened(q, chosen, monkeypatch):
    df = pd.DataFrame({"x": ["a", "b", "c"]})
    summary = q._column_summary(df, "x")
    monkeypatch.setattr(q, "bivariate_plot", lambda *args, **kwargs: widgets.HTML("rebound"))
    monkeypatch.delattr(q, "predictors")
    (tabs,) = find(summary, widgets.Tab)
    select(tabs, tabs.titles.index("Bivariate plots"))
    assert "rebound" in texts(summary)
    with pytest.raises(NameError, match="predictors"):
        select(tabs, tabs.titles.index("Predictors"))
    assert any("could not be shown" in text for text in texts(summary))


@pytest.mark.parametrize("target, hint, vs_target", [
    pytest.param("x", "<code>flm.plot(df, &#x27;x&#x27;, target=&#x27;x&#x27;)</code>", False, id="the column itself"),
    pytest.param("it's", "<code>flm.plot(df, &#x27;x&#x27;, target=&quot;it&#x27;s&quot;)</code>", True,
                 id="quoted target"),
    pytest.param(None, "<code>flm.plot(df, &#x27;x&#x27;)</code>", False, id="none"),
    pytest.param("", "<code>flm.plot(df, &#x27;x&#x27;)</code>", False, id="empty text"),
    pytest.param(0, "<code>flm.plot(df, &#x27;x&#x27;)</code>", False, id="zero"),
])
def test_the_hint_and_the_target_tab(q, chosen, target, hint, vs_target):
    df = pd.DataFrame({"x": ["a", "b", "c"], "it's": [1, 2, 3], 0: [1, 2, 3]})
    summary = q._column_summary(df, "x", target=target)
    assert texts(summary)[0] == hint
    assert ("vs Target" in tab_titles(summary)) == vs_target


@pytest.mark.parametrize("frame, label, message", [
    pytest.param(pd.DataFrame({"a": [1]}), "<b>nope</b>",
                 "<b>Error when trying to show the Column Summary:</b><br>The column '&lt;b&gt;nope&lt;/b&gt;' "
                 "does not exist in the dataframe (anymore).", id="missing column"),
    pytest.param(pd.DataFrame([[1, 2]], columns=["a", "a"]), "a",
                 "<b>Error when trying to show the Column Summary:</b><br>The dataframe has several columns named "
                 "'a'.<br>Please give its columns different names", id="duplicate label"),
])
def test_a_column_that_cannot_be_summarised_shows_only_why(q, chosen, frame, label, message):
    summary = q._column_summary(frame, label)
    assert texts(summary) == [message] and chosen == []


def test_a_series_is_summarised_as_the_column_of_a_frame(q, chosen):
    assert "column_object_distribution of price" in texts(q._column_summary(pd.Series(["a", "b", "c"], name="price")))
    assert "column_object_distribution of 0" in texts(q.column_summary(pd.Series(["a", "b", "c"])))
    assert q._column_summary(["not", "a", "frame"]) is not None  # the decorator's empty box
    assert q.columns_do_not_exist(pd.DataFrame({"a": [1]}), []) is False


def test_columns_missing_error_names_the_first_missing_column(q):
    df = pd.DataFrame({"a": [1]})
    assert q.columns_missing_error(df, ["a", "b", "c"]).value == (
        "<b>Error:</b><br>The column 'b' does not exist in the dataframe (anymore).")
    assert q.columns_do_not_exist(df, ["a", "b"]) and not q.columns_do_not_exist(df, ["a"])
    with pytest.raises(Exception, match="Could not create the columns_missing_error"):
        q.columns_missing_error(df, ["a"])


def test_the_frame_without_datetime_columns_gets_no_over_time_tab_but_a_time_zone_counts(q, chosen):
    df = pd.DataFrame({"x": [1.5, 2.5, 3.5]})
    assert "Over time" not in tab_titles(q._column_summary(df, "x"))
    df["when"] = pd.date_range("2024-01-01", periods=3, tz="Europe/Berlin")
    assert "Over time" in tab_titles(q._column_summary(df, "x"))


def test_a_summary_counts_the_values_of_its_column_once(q, monkeypatch, runner):
    counted = []
    original = q.value_counts

    def value_counts(series):
        counted.append(series.name)
        return original(series)

    monkeypatch.setattr(q, "value_counts", value_counts)
    df = pd.DataFrame({"city": ["Oslo", "Lima", "Oslo", "Rome"] * 3, "n": [1.0, 2.0, 3.0, 4.0] * 3})
    q._column_summary(df, "city")
    assert counted == ["city"]
    counted.clear()
    summary = q._column_summary(df, "n")
    assert counted == []  # a number of distinct values is all a numeric summary needs
    select(find(summary, widgets.Tab)[0], 1)  # "Categoric overview": counted when opened
    assert counted == ["n"]


# ---------------------------------------------------------------- value tables


def table(styler):
    return styler.data.to_dict("list")


@pytest.mark.parametrize("distinct, header, toggle", [
    pytest.param(10, "All value counts of column", False, id="10 values"),
    pytest.param(11, "Top 10 values of column", True, id="11 values"),
])
def test_object_distribution_shows_the_ten_most_frequent_values(q, styled, runner, distinct, header, toggle):
    # Value i occurs i + 1 times; the largest first.
    values = [f"v{i}" for i in range(distinct) for _ in range(i + 1)] + [None, None]
    df = pd.DataFrame({"x": values})
    view = q.column_object_distribution(df, "x", target="ignored")
    (styler,) = styled
    total = len(values) - 2
    counts = list(range(distinct, max(distinct - 10, 0), -1))
    shown_table = table(styler)
    assert list(shown_table) == [header, "Count", "%", "Cum. count", "Cum. %"]
    assert shown_table[header] == [f"v{c - 1}" for c in counts] and shown_table["Count"] == counts
    assert shown_table["%"] == pytest.approx([c * 100 / total for c in counts])
    assert shown_table["Cum. count"] == list(np.cumsum(counts))
    assert shown_table["Cum. %"] == pytest.approx(list(np.cumsum(counts) * 100 / total))
    html = styler.to_html()
    assert f"{shown_table['%'][0]:.1f}</td>" in html and styler.hide_index_ == [True]
    buttons = [w for w in find(view, widgets.Button) if w.description.endswith("all value counts")]
    assert len(buttons) == int(toggle)
    if toggle:
        buttons[0].click()
        runner.run()
        (grid_df,) = [w.get_changed_df() for w in find(view, widgets.DOMWidget) if hasattr(w, "get_changed_df")]
        assert len(grid_df) == 11 and grid_df["Cum. %"].iloc[-1] == pytest.approx(100.0)


@pytest.mark.parametrize("values, label", [
    pytest.param(["a", "b", "c", "d", "e", "f"], "x", id="six equal shares sum past 100"),
    pytest.param(["a", "b", "a", np.nan], "count", id="a column named count"),
])
def test_object_distribution_of_tricky_columns(q, styled, values, label):
    df = pd.DataFrame({label: values})
    q.column_object_distribution(df, label)
    (styler,) = styled
    data = styler.data
    assert list(data.columns) == ["All value counts of column", "Count", "%", "Cum. count", "Cum. %"]
    assert data["Cum. %"].iloc[-1] == pytest.approx(100.0) and data["Count"].sum() == pd.Series(values).count()
    assert f"{COLOR_BLUE_LIGHT} 100.0%" in styler.to_html()  # the last share's bar fills its cell


def test_boolean_distribution_counts_in_percent_of_the_valid_values(q, styled):
    df = pd.DataFrame({"flag": [True, True, np.nan, True, False]})
    q.column_boolean_distribution(df, "flag")
    (styler,) = styled
    assert table(styler) == {"'flag' value": [True, False], "Count": [3, 1], "%": [75.0, 25.0]}


@pytest.mark.parametrize("values, expected", [
    pytest.param([1, 1, 2, np.nan], 2, id="numbers"),
    pytest.param([], 0, id="empty"),
    pytest.param([np.nan, np.nan], 0, id="only missing"),
    pytest.param(pd.Categorical(["lo", "lo"], categories=["lo", "hi"]), 1, id="unused category"),
])
def test_category_count(q, values, expected):
    assert q.category_count(pd.Series(values, dtype=None if len(values) else float), extra=1) == expected


def test_numeric_distribution_shows_the_histogram_left_of_the_statistics(q):
    df = pd.DataFrame({"n": [1.0, 2.0, 4.0]})
    (row,) = q.column_numeric_distribution(df, "n", target="ignored").children
    histogram, stats = row.children
    assert type(histogram).__name__ == "InteractiveHistogram" and len(stats.children) == 2


def test_datetime_distribution_samples_rows_and_hands_on_the_keywords(q, monkeypatch):
    built = []

    class TimeSeries(widgets.VBox):
        def __init__(self, df, column, **kwargs):
            super().__init__()
            built.append((len(df), column, kwargs))

    monkeypatch.setattr(q, "UnivariateTimeseriesPlot", TimeSeries)
    config.set_option("plotly.row_limit", 3)
    df = pd.DataFrame({"when": pd.date_range("2024-01-01", periods=5)})
    view = q.datetime_column_distribution(df, "when", target="other", parent_tabs="tabs")
    assert find(view, TimeSeries) and built == [(3, "when", {"target": "other", "parent_tabs": "tabs"})]


# ---------------------------------------------------------------- statistics tables


def stats(styler):
    data = styler.data
    return dict(zip(data[""], data[data.columns[1]]))


@pytest.mark.parametrize("values, expected", [
    pytest.param([1, 2, 3, 4], {"Min": 1, "Q1": 1.75, "Median": 2.5, "Q3": 3.25, "Max": 4, "Mean": 2.5,
                                "StdDev": pd.Series([1, 2, 3, 4]).std()}, id="linear quartiles"),
    pytest.param([5.0, np.nan], {"Min": 5, "Q1": 5, "Median": 5, "Q3": 5, "Max": 5, "Mean": 5, "StdDev": np.nan},
                 id="one value"),
    pytest.param([np.nan, np.nan], dict.fromkeys(["Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"], np.nan),
                 id="only missing"),
    pytest.param(pd.array([1, None, 3], dtype="Int64"), {"Min": 1, "Q1": 1.5, "Median": 2, "Q3": 2.5, "Max": 3,
                                                         "Mean": 2, "StdDev": pd.Series([1, 3]).std()},
                 id="nullable integers"),
])
def test_distribution_statistics(q, values, expected):
    got = stats(q.numeric_dist_stats_df(pd.DataFrame({"n": values}), "n", extra=1))
    assert list(got) == list(expected)
    assert got == pytest.approx(expected, nan_ok=True)


@pytest.mark.parametrize("values, expected", [
    pytest.param([2, 0, 0, -1, np.nan], [1, 2, 1], id="each sign"),
    pytest.param([3.0, 0.5], [2, 0, 0], id="no negatives"),
    pytest.param([np.nan], [0, 0, 0], id="only missing"),
    pytest.param(pd.array([0, None, -4], dtype="Int64"), [0, 1, 1], id="nullable integers"),
])
def test_sign_counts(q, values, expected):
    got = stats(q.numeric_pos_neg_stats_df(pd.DataFrame({"n": values}), "n"))
    assert got == dict(zip(["Positive values", "Zero values", "Negative values"], expected))


def test_statistics_of_infinite_values_show_without_bars_or_warnings(q):
    styler = q.numeric_dist_stats_df(pd.DataFrame({"n": [1.0, np.inf, -2.0]}), "n")
    got = stats(styler)
    assert (got["Min"], got["Max"]) == (-2.0, np.inf)
    assert COLOR_BLUE_LIGHT not in styler.to_html()


def test_statistics_tables_look_alike_and_show_as_two_outputs(q):
    df = pd.DataFrame({"n": [1.0, -2.0, 0.0]})
    for styler, column in ((q.numeric_dist_stats_df(df, "n"), "Statistics"),
                           (q.numeric_pos_neg_stats_df(df, "n"), "Value counts")):
        html = styler.to_html()
        assert list(styler.data.columns) == ["", column] and styler.hide_index_ == [True]
        assert "<b>Min</b>" in html or "<b>Positive values</b>" in html
        assert "background-color: white" in html and f"{COLOR_BLUE_LIGHT}" in html
    view = q.numeric_stats_dense(df, "n", extra="ignored")
    shown = [output.outputs[0]["data"]["text/html"] for output in view.children]
    assert "Statistics" in shown[0] and "Value counts" in shown[1]


# ---------------------------------------------------------------- small summary and generic summary


@pytest.mark.parametrize("values, row, missing_bar, background, uniques_bar", [
    pytest.param([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, np.nan, np.nan, np.nan], [7, 7, 3], 70, COLOR_RED, 100,
                 id="3 of 10 missing"),
    pytest.param([1.0, 1.0, np.nan], [2, 1, 1], 67, COLOR_RED, 50, id="1 of 3 missing"),
    pytest.param([1, 2, 1, 2, 1, 2, 1, 2], [8, 2, 0], None, COLOR_GREEN, 25, id="nothing missing"),
    pytest.param([np.nan, np.nan], [0, 0, 2], None, COLOR_RED, None, id="only missing"),
    pytest.param([], [0, 0, 0], None, COLOR_GREEN, None, id="no rows"),
])
def test_small_summary(q, styled, values, row, missing_bar, background, uniques_bar):
    df = pd.DataFrame({"age": pd.Series(values, dtype=float)})
    view = q.column_small_summary(df, "age", frame_history="passed on")
    (styler,) = styled
    assert styler.data.to_dict("records") == [dict(zip(["Pandas dtype", "Valid", "Uniques", "Missing values"],
                                                        [np.dtype(float), *row]))]
    html = styler.to_html()
    assert (f"{COLOR_GREEN} {missing_bar}.0%" in html) == (missing_bar is not None)
    assert f"background-color: {background}" in html
    assert (f"{COLOR_BLUE_LIGHT} {uniques_bar}.0%" in html) == (uniques_bar is not None)
    assert texts(view)[0] == '<h4>"age"</h4>'
    toggles = [w for w in find(view, widgets.Button) if w.description == "show missing values"]
    assert len(toggles) == int(row[2] > 0) and len(view.children) == 3 + int(row[2] > 0)


def test_small_summary_opens_the_missing_values_with_the_keywords(q, runner):
    df = pd.DataFrame({"<b>age</b>": [1.0, np.nan]})
    view = q.column_small_summary(df, "<b>age</b>", frame_history="history")
    assert texts(view)[0] == '<h4>"&lt;b&gt;age&lt;/b&gt;"</h4>'
    (toggle,) = [w for w in find(view, widgets.Button) if w.description == "show missing values"]
    toggle.click()
    runner.run()
    assert any(text.startswith("<b>1</b> missing values") for text in texts(view))


@pytest.mark.parametrize("values, message", [
    pytest.param([], "The column is empty - there are no values<br><br>", id="empty"),
    pytest.param([np.nan, None], "There are only missing values<br><br>", id="only missing"),
    pytest.param([7.0, 7.0, np.nan], "The column only contains a single, constant value:<br><code>7.0</code><br><br>",
                 id="constant"),
    pytest.param([None, None, "<i>x</i>"],
                 "The column only contains a single, constant value:<br><code>&lt;i&gt;x&lt;/i&gt;</code><br><br>",
                 id="constant text after missing values"),
])
def test_generic_summary_notes_columns_without_a_distribution(q, values, message):
    called = []
    view = q.generic_summary(lambda *a, **kw: called.append(1) or widgets.HTML("distribution"))
    summary = view(pd.DataFrame({"c": pd.Series(values, dtype=object if None in values else float)}), "c")
    small, spacer, note = summary.children
    assert texts(small)[0] == '<h4>"c"</h4>' and note.value == message and called == []


def test_generic_summary_hands_the_target_to_the_distribution_only(q, monkeypatch):
    small_calls, called = [], []
    real_small = q.column_small_summary
    monkeypatch.setattr(q, "column_small_summary", lambda *a, **kw: small_calls.append(kw) or real_small(*a, **kw))
    view = q.generic_summary(lambda df, name, **kw: called.append(kw) or widgets.HTML("distribution"), ignored=1)
    summary = view(pd.DataFrame({"c": [1, 2, 3]}), "c", target="t", parent_tabs="tabs")
    assert texts(summary)[-1] == "distribution"
    assert called == [{"target": "t", "parent_tabs": "tabs"}] and small_calls == [{"parent_tabs": "tabs"}]


def test_unsupported_data_type_notice_names_the_type_and_offers_a_mail(q):
    df = pd.DataFrame({"<when>": pd.date_range("2024-01-01", periods=2, tz="UTC", unit="ns")})
    (notice,) = q.unsupported_dtype_distribution(df, "<when>").children
    text = notice.value
    assert text.startswith("Column <b>&lt;when&gt;</b> is of data type <b>datetime64[ns, UTC]</b>.\n")
    assert text.count("datetime64[ns, UTC]") == 2 and "send us an email" in text
    href = text.split('<a href="')[1].split('">')[0].replace("&amp;", "&")
    address, query = href.split("?")
    fields = urllib.parse.parse_qs(query)
    assert address == f"mailto:{config.get_option('global.feature_request_email')}"
    assert fields == {"subject": ["Support of datetime64[ns, UTC]"],
                      "body": ["Please add support for datetime64[ns, UTC]. For data type datetime64[ns, UTC], "
                               "I'd like to see [what would you like to see?]"]}
    assert " " not in href and "[" not in href


# ---------------------------------------------------------------- odd frames


@pytest.mark.parametrize("name", [name for name in hostile_frames.FRAMES if name not in ("empty", "no_columns")])
def test_every_column_of_an_odd_frame_is_summarised_and_its_labels_shown_as_text(q, runner, name):
    df = hostile_frames.FRAMES[name]()
    shown = []
    glimpse = q.glimpse(df, parent_tabs=Tabs())
    runner.run()
    shown += texts(glimpse)
    labels = list(df.columns)
    for position, label in enumerate(labels):
        if labels.count(label) > 1:
            continue
        summary = q._column_summary(df, label, target=labels[0], parent_tabs=Tabs())
        for tabs in find(summary, widgets.Tab):
            for index in range(len(tabs.children)):
                select(tabs, index)
        runner.run()
        shown += texts(summary)
    assert not any("could not be shown" in text for text in shown), [t for t in shown if "could not" in t]
    assert not any("<script>" in text or "<img src" in text for text in shown)
    assert hostile_frames.PROBE.calls == 0


@pytest.mark.parametrize("values, statistic", [
    pytest.param(pd.arrays.SparseArray([0, 0, 3, 5, 0, 9, 0, 0]), "<b>Median</b>", id="integers-filled-with-zero"),
    pytest.param(pd.arrays.SparseArray([np.nan, 1.5, np.nan, 2.5, 4.0, np.nan, 7.0, 1.5]), "<b>Median</b>",
                 id="floats-filled-with-nan"),
    pytest.param(pd.arrays.SparseArray([True, False, False, False, True, False, False, False]), "True",
                 id="booleans"),
])
def test_a_sparse_column_is_summarised_by_its_values(q, runner, values, statistic):
    df = pd.DataFrame({"s": values, "other": np.arange(8.0)})
    summary = q._column_summary(df, "s", parent_tabs=Tabs())
    for tabs in find(summary, widgets.Tab):
        for index in range(len(tabs.children)):
            select(tabs, index)
    runner.run()
    shown = texts(summary) + [str(output.outputs) for output in find(summary, widgets.Output)]
    assert not any("could not be shown" in text for text in shown)
    assert any(statistic in text for text in shown)
    assert isinstance(df["s"].dtype, pd.SparseDtype)  # the user's frame keeps its sparse column
