"""The relation tab composers, the views of special columns, the drill-down tables and the
top-N filter."""
import html

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from tests.exploration_support import texts
from tests.relations_support import Recorder, find, open_tab, record, rel, titles  # noqa: F401 - fixture
from conftest import collect_garbage

N = 10

# ---------------------------------------------------------------- composers

DRILL, TOP = "drill", "top"

COMPOSERS = [
    ("_relation_cat300_to_cat300", [("Drilldown", "cat_to_cat_uniques_table", TOP, {})]),
    ("_relation_cat300_to_cat10", [(f"Top{N}", "cat10_to_cat10_ppplot", TOP, {})]),
    ("_relation_cat300_to_cat2", [("Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", TOP, {}),
                                  (f"Top {N} PP Plot", "cat10_to_cat2_ppplot", TOP, {})]),
    ("_relation_cat300_to_numeric", [(f"Top{N}", "boxplot", TOP, {})]),
    ("_relation_cat10_to_cat300", [("Drilldown", "cat_to_cat_uniques_table", None, {})]),
    ("_relation_cat10_to_cat10", [("Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", None, {}),
                                  ("Predictive Power Plot", "cat10_to_cat10_ppplot", None, {})]),
    ("_relation_cat10_to_cat2", [("Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", None, {}),
                                 ("Predictive Power Plot", "cat10_to_cat2_ppplot", None, {})]),
    ("_relation_cat10_to_numeric", [("Boxplot", "boxplot", None, {})]),
    ("_relation_cat2_to_cat300", [("Drilldown", "cat_to_cat_uniques_table", None, {"y_is_high_cat": True})]),
    ("_relation_cat2_to_cat10", [("Predictive Power Plot", "cat2_to_cat10_ppplot", None, {})]),
    ("_relation_cat2_to_cat2", [("Mosaic", "mosaic_plot", None, {})]),
    ("_relation_cat2_to_numeric", [("Box Plot", "boxplot", None, {})]),
    ("_relation_numeric_to_cat300", [("Drilldown", "numeric_to_cat_drilldown", None, {})]),
    ("_relation_numeric_to_cat10", [("Stacked Histogram", "stacked_histogram", None, {})]),
    ("_relation_numeric_to_cat2", [("Stacked Histogram", "stacked_histogram", None, {}),
                                   ("Predictive Power Plot", "numeric_to_cat2_ppplot", None, {})]),
    ("_relation_numeric_to_numeric", [("Density plot", "hexbin", None, {"kind": "hex"}),
                                      ("Predictive Power Plot", "numeric_to_numeric_ppplot", None, {}),
                                      ("Scatter", "scatter", None, {})]),
]
VIEWS = sorted({view for _, tabs in COMPOSERS for _, view, _, _ in tabs} | {"cat300_downsample_cat10_plot"})


@pytest.mark.parametrize("composer, tabs", [pytest.param(*row, id=row[0]) for row in COMPOSERS])
def test_composers_lay_out_their_views_in_tabs(rel, monkeypatch, composer, tabs):
    views = dict(zip(VIEWS, record(rel, monkeypatch, *VIEWS)))
    df = pd.DataFrame({"x": [1], "y": [2]})
    shown = getattr(rel, composer)(df, "x", "y", marker=3)
    assert titles(shown) == [title for title, _, _, _ in tabs]
    for position, (title, view, wrapper, extra) in enumerate(tabs):
        open_tab(shown, title)
        if wrapper == TOP:
            args, kwargs = views["cat300_downsample_cat10_plot"].calls[-1]
            assert args == (views[view], df, "x", "y") and kwargs == {"marker": 3}
        else:
            args, kwargs = views[view].calls[-1]
            assert args == (df, "x", "y") and kwargs == {**extra, "marker": 3}
            assert list(kwargs) == [*extra, "marker"]  # the tab's keyword first


def test_only_the_first_tab_is_built_until_another_is_opened_and_then_once(rel, monkeypatch):
    hexbin, ppplot, scatter = record(rel, monkeypatch, "hexbin", "numeric_to_numeric_ppplot", "scatter")
    shown = rel._relation_numeric_to_numeric(pd.DataFrame({"x": [1.0], "y": [2.0]}), "x", "y")
    assert (len(hexbin.calls), len(ppplot.calls), len(scatter.calls)) == (1, 0, 0)
    for title in ("Scatter", "Density plot", "Scatter"):
        open_tab(shown, title)
    assert (len(hexbin.calls), len(ppplot.calls), len(scatter.calls)) == (1, 0, 1)


@pytest.mark.parametrize("composer, keyword", [("_relation_numeric_to_numeric", "kind"),
                                               ("_relation_cat2_to_cat300", "y_is_high_cat")])
def test_a_keyword_that_a_tab_sets_itself_is_refused(rel, monkeypatch, composer, keyword):
    views = record(rel, monkeypatch, *VIEWS)
    with pytest.raises(TypeError, match=f"got multiple values for keyword argument '{keyword}'"):
        getattr(rel, composer)(pd.DataFrame(), "x", "y", **{keyword: "mine"})
    assert not any(view.calls for view in views)


def test_a_pair_without_a_visualization_gets_a_notice_naming_both_columns(rel):
    notice = rel._relation_has_no_visualization_yet(None, "<b>when</b>", 3, frame_history=None)
    assert "frameloom-notification-info" in notice._dom_classes
    assert notice.value == ("So far, we don't provide a visualization of '&lt;b&gt;when&lt;/b&gt;' and '3' yet. If you "
                            "need this kind of visualization, please contact us via "
                            '<a href="mailto:feedback@frameloom.dev">feedback@frameloom.dev</a>')


# ---------------------------------------------------------------- special columns

BEGINNING = "There are no reasonable visualizations because the column '"


@pytest.mark.parametrize("view, column, values, text", [
    pytest.param("_relation_only_nans_to_any", "b", [np.nan] * 3, BEGINNING + "b' only contains missing values.",
                 id="only-missing"),
    pytest.param("_relation_empty_to_any", "e", [np.nan] * 3, BEGINNING + "e' is empty. It contains no values.",
                 id="empty"),
    pytest.param("_relation_constant_to_any", "c", ["yes"] * 3,
                 BEGINNING + "c' only has a single, constant value:<br>yes<br>", id="constant"),
    pytest.param("_relation_constant_to_any", 7, [None, "<i>yes</i>", "<i>yes</i>"],
                 BEGINNING + "7' only has a single, constant value:<br>&lt;i&gt;yes&lt;/i&gt;<br>",
                 id="constant-after-a-missing-value"),
    pytest.param("_relation_only_nans_to_any", "<script>", [np.nan] * 3,
                 BEGINNING + "&lt;script&gt;' only contains missing values.", id="label-escaped"),
])
def test_special_columns_show_why_there_is_no_plot(rel, view, column, values, text):
    df = pd.DataFrame({column: values, "a": [1, 2, 3]})
    outlet = getattr(rel, view)(df, column, "a", marker=1)
    assert [child.value for child in outlet.children] == [text]


@pytest.mark.parametrize("view, args", [("_relation_id_to_any", ("key", "v")), ("_relation_any_to_id", ("v", "key"))])
def test_id_views_show_the_notice_and_the_frame_with_the_two_columns_first(rel, monkeypatch, view, args):
    preview = record(rel, monkeypatch, "preview")
    df = pd.DataFrame({"v": [1, 2], "w": [3, 4], "key": ["k1", "k2"]})
    outlet = getattr(rel, view)(df, *args, parent_tabs="tabs")
    notice, grid = outlet.children
    assert "<b>key</b> is an ID column" in notice.value and grid.value == "view preview"
    ((frame,), kwargs) = preview.calls[0]
    assert list(frame.columns) == ["key", "v", "w"] and kwargs == {}


def test_change_df_column_order_moves_the_columns_given_to_the_front(rel):
    df = pd.DataFrame([[1, 2, 3]], columns=["a", "b", "c"])
    assert list(rel.change_df_column_order(df, ["c", "a"]).columns) == ["c", "a", "b"]
    assert list(df.columns) == ["a", "b", "c"]
    with pytest.raises(ValueError):
        rel.change_df_column_order(df, ["zz"])


# ---------------------------------------------------------------- drill-down tables


def grid_and_outlet(shown):
    import cellweave

    (grid,) = find(shown, cellweave.Grid)
    return grid, shown.children[-1]


def select(grid, *positions):
    grid.selected_rows = list(positions)  # as the browser reports a click


def test_the_drilldown_grid_counts_values_per_group(rel):
    df = pd.DataFrame({"g": ["b", "a", "a", None], "s": ["x", "y", "y", "z"]})
    grid, outlet = grid_and_outlet(rel.cat_to_cat_uniques_table(df, "g", "s"))
    expected = pd.DataFrame({"g": ["a", "b"], "Unique values of s": [1, 1], "Subset row count": [2, 1]})
    pd.testing.assert_frame_equal(grid.get_changed_df(), expected, check_dtype=False)
    assert texts(outlet) == ["Click on a row in the interactive table to see the distribution of s in the selected "
                             "subset."]


@pytest.mark.parametrize("groups, selected, line", [
    pytest.param(["b", "a", "a", "<c>"], (2, 0), "df[df['g'].isin(['b', '<c>'])]", id="texts"),
    pytest.param([3, 1, 1.5, 3], (2, 0), "df[df['g'].isin([3.0, 1.0])]", id="numbers"),
    pytest.param(["a", 1, "a", 2.5], (2, 1), "df[df['g'].isin([2.5, 1])]", id="mixed-kinds-unsorted"),
    pytest.param(pd.cut([0.5, 1.5, 2.5, 0.7], bins=[0, 1, 2, 3], right=False), (0,),
                 "df[df['g'].isin([pd.Interval(0, 1, closed='left')])]", id="intervals"),
    pytest.param(pd.to_datetime(["2024-01-02", "2024-01-01", "2024-01-02", None]), (1,),
                 "df[df['g'].isin([pd.Timestamp('2024-01-02T00:00:00')])]", id="timestamps"),
])
def test_selected_groups_open_their_subset_with_code_that_selects_it(rel, monkeypatch, groups, selected, line):
    preview = record(rel, monkeypatch, "preview")
    df = pd.DataFrame({"other": range(4), "g": groups, "s": list("wxyz")})
    before = df.copy()
    grid, outlet = grid_and_outlet(rel.cat_to_cat_uniques_table(df, "g", "s"))
    select(grid, *selected)
    header, tabs = outlet.children
    assert header.value == "<h3>Selected subset:</h3><br>" + html.escape(line)
    assert titles(tabs) == ["Subset s", "Raw data view"]
    open_tab(tabs, "Raw data view")
    ((shown,), _) = preview.calls[0]
    assert list(shown.columns) == ["g", "s", "other"]
    selected_by_code = eval(line, {"df": df, "pd": pd})  # noqa: S307 - the code line a user would run
    pd.testing.assert_frame_equal(shown[["other", "g", "s"]], selected_by_code)
    assert len(shown) >= len(selected)
    pd.testing.assert_frame_equal(df, before)  # the user's frame is only read


def test_a_cleared_selection_keeps_the_subset_shown(rel):
    df = pd.DataFrame({"g": ["b", "a"], "s": ["x", "y"]})
    grid, outlet = grid_and_outlet(rel.cat_to_cat_uniques_table(df, "g", "s", False))
    select(grid, 0)
    shown = outlet.children
    select(grid)
    assert outlet.children == shown and shown[0].value == "<h3>Selected subset:</h3>"


def test_the_numeric_drilldown_bins_a_copy_and_rebuilds_its_table_per_bin_count(rel, monkeypatch):
    table = rel.cat_to_cat_uniques_table
    calls = []

    def counting_table(*args, **kwargs):
        calls.append((args[1:], kwargs))
        return table(*args, **kwargs)

    monkeypatch.setattr(rel, "cat_to_cat_uniques_table", counting_table)
    df = pd.DataFrame({"n": [0.0, 1, 2, 3, 4, 5, 6, 7, 8, 10, np.inf, np.nan], "s": list("abcabcabcabc")})
    shown = rel.numeric_to_cat_drilldown(df, "n", "s", marker=4)
    slider, table_outlet = shown.children
    (bins,) = find(slider, widgets.IntSlider)
    assert (bins.min, bins.max, bins.step, bins.value) == (2, 100, 1, 10)
    assert calls == [(("binned n", "s"), {"show_df_subset_string": False, "marker": 4})]  # built once, for 10 bins
    grid, _ = grid_and_outlet(table_outlet.children[0])
    intervals = grid.get_changed_df()["binned n"].tolist()
    assert [interval.closed for interval in intervals] == ["left"] * 10
    assert intervals[0].left == pytest.approx(0.0) and intervals[-1].right == pytest.approx(10.0, rel=0.01)
    assert grid.get_changed_df()["Subset row count"].sum() == 10  # the missing and the infinite value: no bin
    assert "binned n" not in df.columns

    bins.value = 2
    assert len(calls) == 2
    grid, outlet = grid_and_outlet(table_outlet.children[0])
    assert grid.get_changed_df()["Subset row count"].tolist() == [5, 5]


# ---------------------------------------------------------------- top-N filter


def test_the_top_n_filter_keeps_the_rows_of_the_most_frequent_values(rel):
    base = Recorder("base")
    # k0 once, k1 twice, ... k11 twelve times; and rows without a value.
    keys = [f"k{i}" for i in range(12) for _ in range(i + 1)] + [None, None]
    df = pd.DataFrame({"<k>": keys, "v": range(len(keys))})
    shown = rel.cat300_downsample_cat10_plot(base, df, "<k>", "v", marker=5)
    notice, plot = shown.children
    assert notice.value == ("The column '&lt;k&gt;' has many unique values. In order to provide a suitable analysis, "
                            "we filtered the 10 most common values of '&lt;k&gt;'")
    assert "frameloom-notification-warning" in notice._dom_classes and plot.value == "view base"
    ((top_df, x, y), kwargs) = base.calls[0]
    assert (x, y, kwargs) == ("<k>", "v", {"marker": 5})
    assert set(top_df["<k>"]) == {f"k{i}" for i in range(2, 12)} and len(top_df) == sum(range(3, 13))


# ---------------------------------------------------------------- lifetime


def select_first_rows(shown):
    import cellweave

    for grid in find(shown, cellweave.Grid):
        select(grid, 0)


def the_grid(shown):
    import cellweave

    return find(shown, cellweave.Grid)[0]


@pytest.mark.parametrize("build", [
    pytest.param(lambda rel, df: (rel.cat_to_cat_uniques_table(df, "g", "s"), df), id="drilldown"),
    pytest.param(lambda rel, df: (lambda shown: (shown, the_grid(shown)))(rel.numeric_to_cat_drilldown(
        df, "n", "s")), id="numeric-drilldown"),
    pytest.param(lambda rel, df: (rel.bivariate_plot(df, "n", "g"), df), id="bivariate-plot"),
])
def test_closed_views_free_what_their_callbacks_hold(rel, monkeypatch, build):
    import gc
    import weakref

    from frameloom.helper import close_widget_tree

    monkeypatch.setattr(rel, "compare", lambda *args, **kwargs: widgets.HTML("pair view"))
    df = pd.DataFrame({"g": ["a", "b", "a"], "s": ["x", "y", "z"], "n": [1.0, 2.0, 3.0]})
    shown, held = build(rel, df)
    select_first_rows(shown)
    ref = weakref.ref(held)
    close_widget_tree(shown)
    del shown, held, df
    collect_garbage()
    assert ref() is None
