"""The plots of column pairs, checked by the data of their figures on frames small enough to
work out by hand, their bin sliders (one update to the browser per move), and the
two-column explorer flm.bivariate_plot."""
import html

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom.quorvis.utils import _get_bin_settings
from tests.exploration_support import plotly_builds, texts  # noqa: F401 - fixture
from tests.relations_support import figure, find, record, rel  # noqa: F401 - fixture


def values(array):
    return [None if isinstance(v, float) and np.isnan(v) else v for v in np.asarray(array, dtype=object).tolist()]


class Messages:
    """The figure's updates to the browser: plotly's messages, and the comm messages that
    carry them (a message is set, then cleared)."""

    def __init__(self, fig):
        self.plotly, self.comm, self.bytes = [], 0, 0
        send = fig.comm.send

        def counting(data=None, buffers=None, **kwargs):
            if isinstance(data, dict) and data.get("method") == "update":
                self.comm += 1
                self.bytes += len(repr(data)) + sum(len(memoryview(b)) for b in buffers or ())
                self.plotly.extend(key for key, value in data["state"].items()
                                   if key.startswith("_py2js") and value is not None)
            return send(data=data, buffers=buffers, **kwargs)

        fig.comm.send = counting


def slider(shown, orientation="horizontal"):
    (found,) = [s for s in find(shown, widgets.IntSlider) if s.orientation == orientation]
    return found


# ---------------------------------------------------------------- box and violin


@pytest.fixture
def groups():
    return pd.DataFrame({"x": ["a", "b", "a", None, "b", "a"], "y": [1.0, 2, 3, 4, np.nan, 5]})


def test_boxplot_shows_one_box_per_value_then_the_counts_and_the_total(rel, groups):
    fig = figure(rel.boxplot(groups, "x", "y", frame_history=None))
    box_a, box_b, counts, total = fig.data
    assert (box_a.type, box_a.name, values(box_a.x), values(box_a.y)) == ("box", "a", ["a"] * 3, [1.0, 3.0, 5.0])
    assert (box_b.name, values(box_b.y)) == ("b", [2.0])
    assert box_a.boxpoints is False and total.boxpoints is False
    assert (values(counts.x), values(counts.y), counts.yaxis, counts.showlegend) == (["a", "b"], [3, 1], "y2", False)
    assert (values(total.y), total.xaxis, total.name, total.showlegend) == ([1.0, 2.0, 3.0, 5.0], "x2", "y (total)",
                                                                              False)
    layout = fig.layout
    assert (layout.xaxis.type, layout.xaxis.title.text, tuple(layout.xaxis.domain)) == ("category", "x", (0, 0.8))
    assert (layout.yaxis.title.text, tuple(layout.yaxis.domain), tuple(layout.yaxis2.domain)) == ("y", (0, 0.7),
                                                                                                   (0.73, 1))
    # The count strip above the boxes gets room for its ticks, not a sliver.
    plot_height = layout.height - layout.margin.t - layout.margin.b
    assert plot_height * (1 - 0.73) >= 100


def test_violins_draw_without_points_and_with_their_box_and_mean_line(rel, groups):
    fig = figure(rel.violin_plot(groups, "x", "y"))
    violins = [trace for trace in fig.data if trace.type == "violin"]
    assert len(violins) == 3 and len(fig.data) == 4  # two groups and the total, then the counts
    for violin in violins:
        assert violin.points is False and violin.box.visible and violin.meanline.visible


def test_a_box_plot_of_no_complete_rows_has_the_counts_and_the_total_only(rel):
    df = pd.DataFrame({"x": ["a", None], "y": [np.nan, 1.0]})
    counts, total = figure(rel.boxplot(df, "x", "y")).data
    assert counts.type == "bar" and values(counts.y) == [] and values(total.y) == []


# ---------------------------------------------------------------- share histograms


def test_share_histograms_stack_the_classes_share_per_bin(rel):
    df = pd.DataFrame({"n": [0.0, 1, 2, 3, 4, 5], "c": ["n", "y", "y", "n", "y", None]})
    shown = rel.numeric_to_cat2_ppplot(df, "n", "c", marker=1)
    fig, bins = shown.children
    share_n, share_y, counts, classes = fig.data
    expected_bins = _get_bin_settings(pd.Series([0.0, 1, 2, 3, 4]), 10)
    assert (share_n.histfunc, share_n.name, values(share_n.y)) == ("avg", "n", [100, 0, 0, 100, 0])
    assert values(share_y.y) == [0, 100, 100, 0, 100] and values(share_y.x) == [0.0, 1, 2, 3, 4]
    for histogram in (share_n, share_y, counts):
        assert histogram.xbins.to_plotly_json() == pytest.approx(expected_bins)
    assert (counts.yaxis, counts.showlegend) == ("y2", False)
    assert (values(classes.y), values(classes.x), classes.orientation) == (["n", "y"], [2, 3], "h")
    assert (fig.layout.yaxis.title.text, fig.layout.yaxis.ticksuffix, fig.layout.barmode) == ("c (share in %)", "%",
                                                                                              "stack")
    assert (bins.min, bins.max, bins.value) == (2, 100, 10)

    messages = Messages(fig)
    bins.value = 25
    assert messages.plotly == ["_py2js_update"]
    for histogram in (share_n, share_y, counts):
        assert histogram.xbins.to_plotly_json() == pytest.approx(_get_bin_settings(pd.Series([0.0, 1, 2, 3, 4]), 25))
    assert values(classes.x) == [2, 3]


def test_class_histograms_face_each_other_on_one_value_axis(rel):
    df = pd.DataFrame({"g": [1, 0, 1, 0, None, 2], "v": [1.0, 2, 3, 4, 5, 6]})
    shown = rel.cat2_to_numeric_ppplot(df, "g", "v", True)
    bins, fig = shown.children
    left, right, counts = fig.data
    assert (left.name, values(left.y), right.name, values(right.y)) == ("0.0", [2.0, 4.0], "1.0", [1.0, 3.0])
    assert right.xaxis == "x2"
    assert (values(counts.x), values(counts.y)) == (["0.0", "1.0", "2.0"], [2, 2, 1])
    assert fig.layout.xaxis.autorange == "reversed" and fig.layout.xaxis3.title.text == "g"
    assert "autobiny" not in left.to_plotly_json() and bins.orientation == "vertical"
    messages = Messages(fig)
    bins.value = 3
    assert messages.plotly == ["_py2js_update"]
    assert left.ybins.to_plotly_json() == right.ybins.to_plotly_json() == pytest.approx(
        _get_bin_settings(pd.Series([1.0, 2, 3, 4, 6]), 3))


def test_fewer_than_two_classes_after_dropping_missing_rows_is_a_notice(rel):
    df = pd.DataFrame({"g": ["a", "b", None], "v": [1.0, np.nan, 3.0]})
    (text,) = texts(rel.cat2_to_numeric_ppplot(df, "g", "v"))
    assert "the column 'g' has fewer than two classes" in text


@pytest.mark.parametrize("classes", [
    pytest.param([True, False, True, False, True, True, True, False], id="booleans"),
    pytest.param([1, 0, 1, 0, 1, 1, 1, 0], id="zeros-and-ones"),
    pytest.param(["<i>v</i>", "a&b"] * 2 + ["<i>v</i>"] * 3 + ["a&b"], id="tags-and-ampersands"),
])
@pytest.mark.parametrize("view", ["numeric_to_cat2_ppplot", "cat2_to_numeric_ppplot"])
def test_count_bars_beside_class_histograms_count_each_class_by_its_label(rel, view, classes):
    df = pd.DataFrame({"n": np.arange(8.0), "c": classes})
    args = ("n", "c") if view == "numeric_to_cat2_ppplot" else ("c", "n")
    counts = figure(getattr(rel, view)(df, *args)).data[-1]
    labels, numbers = (counts.y, counts.x) if view == "numeric_to_cat2_ppplot" else (counts.x, counts.y)
    expected = sorted(set(classes))
    assert values(labels) == [html.escape(str(c), quote=False) for c in expected]
    assert values(numbers) == [classes.count(c) for c in expected]


def test_box_positions_and_count_bars_show_category_values_as_typed(rel):
    df = pd.DataFrame({"c": ["<i>v</i>", "a&b", "<i>v</i>"], "n": [1.0, 2.0, 3.0]})
    fig = figure(rel.boxplot(df, "c", "n"))
    first, second, counts, _ = fig.data
    assert (values(first.x), first.name) == (["&lt;i&gt;v&lt;/i&gt;"] * 2, "&lt;i&gt;v&lt;/i&gt;")
    assert (values(second.x), second.name) == (["a&amp;b"], "a&amp;b")
    assert values(counts.x) == ["&lt;i&gt;v&lt;/i&gt;", "a&amp;b"] and values(counts.y) == [2, 1]


# ---------------------------------------------------------------- stacked and overlaid histograms


def test_stacked_histograms_share_bins_and_keep_classes_that_cannot_be_sorted_in_order(rel):
    df = pd.DataFrame({"a": [1.0, 2, 3, 4, np.nan], "b": ["x", "y", "x", 1, "y"]})
    outlet = rel.stacked_histogram(df, "a", "b")
    (fig,) = outlet.children
    assert [trace.name for trace in fig.data] == ["b x", "b y", "b 1"]
    assert [values(trace.x) for trace in fig.data] == [[1.0, 3.0], [2.0, None], [4.0]]
    bins = _get_bin_settings(pd.Series([1.0, 2, 3, 4]), 10)
    assert all(trace.xbins.to_plotly_json() == pytest.approx(bins) for trace in fig.data)
    assert all("autobinx" not in trace.to_plotly_json() for trace in fig.data)
    assert (fig.layout.barmode, fig.layout.xaxis.title.text, fig.layout.yaxis.title.text) == ("stack", "a", "Count")


def test_overlaid_histograms_come_with_two_lines_of_explanation(rel):
    df = pd.DataFrame({"<n>": [1.0, 2, 3], "c": ["y", "x", "y"]})
    title, subtitle, fig = rel.compare_numeric_split_by_cat2(df, "<n>", "c").children
    assert title.value == ("Answers the question: How do the &lt;n&gt; distributions compare if you split them by the "
                           "c class?")
    assert subtitle.value == "For example: for a given &lt;n&gt; bin, which is the most frequent c class?"
    assert [(trace.name, values(trace.x)) for trace in fig.data] == [("c x", [2.0]), ("c y", [1.0, 3.0])]
    assert fig.layout.barmode == "overlay"


# ---------------------------------------------------------------- binned heatmaps


def test_the_numeric_to_category_heatmap_rebins_in_place(rel):
    df = pd.DataFrame({"x": [0.0, 1, 2, 3, np.nan], "y": ["a", "b", "a", "a", "b"]})
    fig, bins = rel.numeric_to_cat10_ppplot(df, "x", "y").children
    heatmap, top, right = fig.data
    assert bins.value == 10 and values(heatmap.y) == ["a", "b"]
    assert np.asarray(heatmap.z).tolist() == [[1, 0, 0, 0, 0, 0, 1, 0, 0, 1], [0, 0, 0, 1, 0, 0, 0, 0, 0, 0]]
    assert values(top.y) == [1, 0, 0, 1, 0, 0, 1, 0, 0, 1] and values(right.x) == [3, 1]
    assert "Col. Freq.: 0" in heatmap.hovertext[1][0] and fig.layout.yaxis.type == "category"

    messages = Messages(fig)
    bins.value = 2
    assert messages.plotly == ["_py2js_update"]
    assert np.asarray(heatmap.z).tolist() == [[0.5, 1], [0.5, 0]] and values(top.y) == [2, 2]
    assert values(heatmap.x) == pytest.approx([0.0, 1.5]) and values(right.x) == [3, 1]


@pytest.mark.parametrize("view, cells, hover", [
    # Rows per cell: the density grid.
    pytest.param("hexbin", {(0, 0): 1, (9, 0): 1, (9, 9): 2}, "Count: 0", id="hexbin"),
    # Each cell's share of its x bin's rows, rounded to two places (halves to even).
    pytest.param("numeric_to_numeric_ppplot", {(0, 0): 0.5, (9, 0): 0.5, (9, 9): 1.0}, "Col. Freq.: 0",
                 id="frequencies"),
])
def test_numeric_pair_grids(rel, view, cells, hover):
    df = pd.DataFrame({"x": [0.0, 0, 1, 1, np.nan], "y": [0.0, 1, 1, 1, 5]})
    shown = getattr(rel, view)(df, "x", "y", kind="hex")
    (slider_with_plot, x_bins) = shown.children
    y_bins, fig = slider_with_plot.children
    heatmap, top, right = fig.data
    z = np.asarray(heatmap.z, dtype=float)
    expected = np.full((10, 10), np.nan)
    for (row, column), value in cells.items():
        expected[row, column] = value
    np.testing.assert_array_equal(z, expected)  # empty cells uncoloured
    assert heatmap.z[5][5] is None  # JSON has no NaN: the browser gets null
    assert hover in heatmap.hovertext[5][5]
    assert (x_bins.value, y_bins.value, y_bins.orientation) == (10, 10, "vertical")
    assert values(top.y) == [2, 0, 0, 0, 0, 0, 0, 0, 0, 2] and values(right.x) == [1, 0, 0, 0, 0, 0, 0, 0, 0, 3]

    messages = Messages(fig)
    x_bins.value = 2
    assert messages.plotly == ["_py2js_update"]
    assert np.asarray(heatmap.z, dtype=float).shape == (10, 2) and values(top.y) == [2, 2]
    assert heatmap.z[5][1] is None
    assert values(right.x) == [1, 0, 0, 0, 0, 0, 0, 0, 0, 3]  # the other axis's bars stay


# plotly reads tags and &lt; &gt; &amp; in figure texts, but shows "&quot;" as it stands.
LABEL, SHOWN = 'say "hi" <b>x</b>', 'say "hi" &lt;b&gt;x&lt;/b&gt;'


@pytest.mark.parametrize("view, y", [("hexbin", [1.0, 2.0]), ("numeric_to_cat10_ppplot", ["a & b", "c"])])
def test_heatmap_labels_show_as_typed_in_the_figure(rel, view, y):
    df = pd.DataFrame({LABEL: [1.0, 2.0], "y": y})
    fig = find(getattr(rel, view)(df, LABEL, "y"), go.FigureWidget)[0]
    heatmap, top, _ = fig.data
    assert fig.layout.xaxis.title.text == SHOWN and top.name == SHOWN
    assert heatmap.hovertext[0][0].startswith(SHOWN + ": 1 to ")
    if view == "numeric_to_cat10_ppplot":
        assert "<br>y: a &amp; b<br>" in heatmap.hovertext[0][0]


def test_frequencies_are_rounded_half_to_even(rel):
    df = pd.DataFrame({"x": [0.0] * 8 + [1.0], "y": [0.0, 1, 1, 1, 2, 2, 2, 2, 2]})
    heatmap = figure(rel.numeric_to_numeric_ppplot(df, "x", "y")).data[0]
    column = np.asarray(heatmap.z, dtype=float)[:, 0]
    assert (column[0], column[5], column[9]) == (0.12, 0.38, 0.5)


# ---------------------------------------------------------------- scatter


@pytest.mark.parametrize("rows, notice", [(10_000, False), (10_001, True)])
def test_scatter_plots_at_most_ten_thousand_rows(rel, rows, notice):
    df = pd.DataFrame({"a": np.arange(rows, dtype=float), "b": np.arange(rows, dtype=float) * 2})
    outlet = rel.scatter(df, "a", "b")
    (sampler,) = outlet.children
    fig = figure(sampler)
    (trace,) = fig.data
    assert len(trace.x) == min(rows, 10_000) and np.array_equal(np.asarray(trace.y), np.asarray(trace.x) * 2)
    assert (fig.layout.width, fig.layout.height, fig.layout.autosize, fig.layout.xaxis.title.text) == (500, 300, False,
                                                                                                      "a")
    expected = ("Plotting scatter plots with more than 10,000 rows is not recommended because it takes a long time, it "
                "might freeze your browser and the plot is hardly interpretable due to overplotting. Therefore, we "
                "randomly sampled 10,000 rows.")
    assert (expected in texts(sampler)) is notice


def test_labels_reach_figures_as_text_that_plotly_shows_as_it_stands(rel):
    df = pd.DataFrame({"<b>x</b>": ["a", "b"], "y & z": [1.0, 2.0]})
    fig = figure(rel.boxplot(df, "<b>x</b>", "y & z"))
    assert fig.layout.xaxis.title.text == "&lt;b&gt;x&lt;/b&gt;" and fig.data[-1].name == "y &amp; z (total)"


# ---------------------------------------------------------------- the plotly lock


PAIR_VIEWS = [
    ("boxplot", "c", "n", {"Box", "Bar"}),
    ("violin_plot", "c", "n", {"Violin", "Bar"}),
    ("numeric_to_cat2_ppplot", "n", "c", {"Histogram", "Bar", "Margin"}),
    ("cat2_to_numeric_ppplot", "c", "n", {"Histogram", "Bar"}),
    ("stacked_histogram", "n", "c", {"Histogram"}),
    ("compare_numeric_split_by_cat2", "n", "c", {"Histogram"}),
    ("scatter", "n", "m", {"Scatter", "Margin"}),
    ("numeric_to_cat10_ppplot", "n", "c", {"Heatmap", "Bar"}),
    ("numeric_to_numeric_ppplot", "n", "m", {"Heatmap", "Bar"}),
    ("hexbin", "n", "m", {"Heatmap", "Bar"}),
    ("cat2_to_cat2_ppplot", "c", "d", {"Heatmap", "Bar", "Margin"}),
    ("cat10_to_cat2_ppplot", "c", "d", {"Bar", "Margin"}),
    ("cat2_to_cat10_ppplot", "c", "d", {"Bar", "Margin"}),
    ("stacked_bar_chart_sorted_by_x", "c", "d", {"Bar", "Margin"}),
    ("mosaic_plot", "c", "d", {"Bar", "Margin"}),
]
PAIRS = pd.DataFrame({"n": [0.0, 1, 2, 3, 5], "m": [2.0, 1, 4, 3, 0], "c": ["a", "b", "a", "b", "a"],
                      "d": ["x", "x", "y", "y", "x"]})


@pytest.mark.parametrize("view, x, y, kinds", PAIR_VIEWS)
def test_pair_views_build_every_plotly_object_holding_the_plotly_lock(rel, plotly_builds, view, x, y, kinds):
    # Views build their figures off the main thread, and other threads build theirs meanwhile;
    # a moved bin slider builds new bins on the main thread while views build in the background.
    df = PAIRS
    shown = getattr(rel, view)(df, x, y)
    for bins in find(shown, widgets.IntSlider):
        bins.value = 3
    assert kinds | {"Layout", "FigureWidget"} <= {name for name, _ in plotly_builds}
    assert [name for name, held in plotly_builds if not held] == []


@pytest.mark.parametrize("view, x, y", [row[:3] for row in PAIR_VIEWS] + [
    ("column_numeric_distribution", "n", None), ("bivariate_scores_heatmap", None, None)])
def test_the_browser_does_not_count_the_views_of_an_exploration_figure(rel, view, x, y):
    # A count that the browser sends as a closed tab's figure closes in the kernel (a frame
    # loaded closes the exploration's tabs) reaches a comm the kernel no longer knows.
    import plotly.graph_objs as go

    if view == "bivariate_scores_heatmap":
        shown = rel.bivariate_scores_heatmap(["n", "m"], ["n", "m"], [[1, 0.5], [0.2, 1]], df=PAIRS,
                                             compare_outlet=widgets.VBox())
    elif y is None:
        shown = getattr(rel, view)(PAIRS, x)
    else:
        shown = getattr(rel, view)(PAIRS, x, y)
    figures = find(shown, go.FigureWidget)
    assert figures and [figure._view_count for figure in figures] == [None] * len(figures)


# ---------------------------------------------------------------- bivariate_plot


@pytest.fixture
def abc():
    return pd.DataFrame({"a": [1.0, 2, 3], "b": ["x", "y", "x"], "c": [3.0, 1, 2]})


@pytest.mark.parametrize("col_a, col_b, hint, chosen", [
    pytest.param(None, None, "flm.bivariate_plot(df)", ("a", "b"), id="frame-only"),
    pytest.param("b", None, "flm.bivariate_plot(df, 'b')", ("b", "a"), id="first-column"),
    pytest.param(None, "a", "flm.bivariate_plot(df)", ("b", "a"), id="second-column"),
    pytest.param("c", "c", "flm.bivariate_plot(df, 'c', 'c')", ("c", "c"), id="same-column"),
])
def test_bivariate_plot_chooses_two_columns_and_shows_their_pair(rel, monkeypatch, abc, col_a, col_b, hint, chosen):
    compare = record(rel, monkeypatch, "compare")
    hint_row, first, second, spacer, outlet = rel.bivariate_plot(abc, col_a, col_b, marker=1).children
    assert texts(hint_row)[0] == "<code>" + hint.replace("'", "&#x27;") + "</code>"
    assert (first.children[0].value, second.children[0].value) == ("Plot", "and")
    assert (first.children[1].value, second.children[1].value) == chosen
    assert compare.calls == [((abc, *chosen), {"marker": 1})] and texts(outlet) == ["view compare"]


def test_a_changed_column_replaces_the_pair_view(rel, monkeypatch, abc):
    compare = record(rel, monkeypatch, "compare")
    hint_row, first, second, spacer, outlet = rel.bivariate_plot(abc).children
    second.children[1].value = "c"
    assert compare.calls[-1][0][1:] == ("a", "c") and len(outlet.children) == 1
    assert texts(hint_row)[0] == "<code>flm.bivariate_plot(df)</code>"


def test_bivariate_plot_of_a_missing_column_shows_its_error_and_stays_usable(rel, abc):
    hint_row, first, second, spacer, outlet = rel.bivariate_plot(abc, "zz").children
    assert "The column 'zz' does not exist" in texts(outlet)[0]
    assert first.children[1].value == "a"  # the dropdown holds a column of the frame
    first.children[1].value = "c"
    assert not any("does not exist" in text for text in texts(outlet))


def test_bivariate_plot_of_one_column_says_there_is_no_pair(rel):
    shown = rel.bivariate_plot(pd.DataFrame({"a": [1, 2]}))
    assert any("fewer than two columns" in text for text in texts(shown))
