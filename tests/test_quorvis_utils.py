"""The exploration's helpers as the views call them: value counts, bins and bin sliders, the
binned heatmaps with their count bars, hover texts, links and notices."""
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom.quorvis import constants
from frameloom.quorvis.utils import (_get_bin_settings, _update_count_figure_data, _update_heatmap_figure_data,
                                     _user_info_when_one_column_is_id, compute_numeric_to_cat_heatmap_data,
                                     compute_numeric_to_numeric_heatmap_data, create_bin_slider,
                                     create_marginal_density_bar_chart,
                                     create_numeric_heatmap_layout_with_marginal_densities, get_lower_bounds_of_bins,
                                     heatmap_hovertext, link, set_zero_to_nan, value_counts)
from tests.exploration_support import plotly_builds  # noqa: F401 - fixture


@pytest.mark.parametrize("values, expected", [
    pytest.param(["b", "a", "b", None, "c", "a", "d"], [("b", 2), ("a", 2), ("c", 1), ("d", 1)],
                 id="count first, ties by first appearance, missing left out"),
    pytest.param([3.0, np.nan, 1.0, 3.0, 2.0], [(3.0, 2), (1.0, 1), (2.0, 1)], id="numbers"),
    pytest.param([True, False, False], [(False, 2), (True, 1)], id="booleans"),
    pytest.param([True, False], [(True, 1), (False, 1)], id="booleans tied, true first"),
    pytest.param([False, True], [(False, 1), (True, 1)], id="booleans tied, false first"),
    pytest.param([False, False], [(False, 2)], id="one boolean"),
    pytest.param(pd.Series([], dtype=bool), [], id="no booleans"),
    pytest.param(pd.array([True, None, False, False], dtype="boolean"), [(False, 2), (True, 1)],
                 id="nullable booleans"),
    pytest.param([None, np.nan], [], id="only missing"),
])
def test_value_counts_order_is_fixed(values, expected):
    series = pd.Series(values, name="col")
    counts = value_counts(series)
    assert list(counts.items()) == expected
    assert counts.index.name == "col"
    # The same table as pandas counts, only in a fixed order.
    pd.testing.assert_series_equal(counts, series.value_counts().reindex(counts.index), check_dtype=False)


def test_value_counts_of_a_category_leave_out_unused_categories():
    series = pd.Series(pd.Categorical(["y", "x", "y"], categories=["x", "y", "unused"]))
    counts = value_counts(series)
    assert list(counts.items()) == [("y", 2), ("x", 1)]
    assert counts.loc["x"] == 1


def bin_positions(settings, values):
    # As plotly.js finds a value's bin.
    return np.floor((np.asarray(values, dtype=float) - settings["start"]) / settings["size"] + 1e-9)


@pytest.mark.parametrize("values, n_bins, positions", [
    pytest.param([0.5, 3, 7.25, 10], 4, [0, 1, 2, 3], id="spread"),
    pytest.param(range(11), 10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9], id="an inner edge opens its bin"),
    pytest.param([0, 1], 1, [0, 0], id="one bin"),
    pytest.param([-1e12, 5e11, 1e12], 100, [0, 75, 99], id="large"),
    pytest.param([0.001, 0.0011, 0.0012], 3, [0, 1, 2], id="small"),
    pytest.param([5, 5, 5], 10, [5, 5, 5], id="one value"),
    pytest.param([1, np.nan, np.inf, 2], 2, [0, 1], id="missing and infinite left out"),
])
def test_bin_settings_hold_every_value_in_n_bins(values, n_bins, positions):
    series = pd.Series(values, dtype=float)
    settings = _get_bin_settings(series, n_bins)
    assert list(bin_positions(settings, series[np.isfinite(series)])) == positions
    assert settings["end"] == pytest.approx(settings["start"] + n_bins * settings["size"])
    assert _get_bin_settings(series.copy(), n_bins) == settings  # binned apart, traces line up


def test_bin_settings_of_a_column_without_numbers_are_still_valid_plotly_bins():
    settings = _get_bin_settings(pd.Series([np.nan, None], dtype=float), 10)
    go.Histogram(x=[], xbins=settings)  # plotly refuses bins it cannot draw
    with pytest.raises(ValueError, match="at least 1"):
        _get_bin_settings(pd.Series([1, 2]), 0)


@pytest.mark.parametrize("keywords, value, bounds", [
    pytest.param(dict(n_bins=10, n_min_bins=2, n_max_bins=100, step=1, description="Bins", readout=True,
                      readout_format="d", orientation="horizontal"), 10, (2, 100), id="all eight keywords"),
    pytest.param(dict(n_bins=150, n_min_bins=2, n_max_bins=200, orientation="vertical"), 150, (2, 200),
                 id="start above the library's default maximum"),
    pytest.param(dict(n_bins=500, n_max_bins=50), 50, (constants.MIN_N_BINS, 50), id="kept within bounds"),
    pytest.param({}, constants.DEFAULT_N_BINS, (constants.MIN_N_BINS, constants.MAX_N_BINS), id="defaults"),
])
def test_bin_slider_starts_at_n_bins_within_its_bounds(keywords, value, bounds):
    slider = create_bin_slider(**keywords)
    assert slider.value == value and (slider.min, slider.max) == bounds
    assert slider.orientation == keywords.get("orientation", "horizontal")


def test_bin_slider_change_records_read_as_member_and_as_entry():
    slider = create_bin_slider(n_bins=10)
    seen = []
    slider.observe(lambda change: seen.append((change.new, change["new"])), names="value")
    slider.value = 25
    assert seen == [(25, 25)]


@pytest.fixture
def pairs():
    return pd.DataFrame({"x": [1, 2, 3, 4, 5, np.nan, 7, 9],
                         "y": ["a", "b", "a", "a", None, "b", "c", "a"]})


def test_numeric_to_category_heatmap_data(pairs):
    x_bins, x_counts, y_categories, y_counts, matrix = compute_numeric_to_cat_heatmap_data(pairs, "x", "y", 2)
    # Counted rows: x 1, 2, 3, 4, 7, 9 with y; bins [1, 5) and [5, 9].
    assert get_lower_bounds_of_bins(x_bins) == pytest.approx([1, 5])
    assert list(x_counts) == [4, 2]
    assert y_categories == ["a", "b", "c"] and list(y_counts) == [4, 1, 1]
    assert matrix == pytest.approx(np.array([[0.75, 0.5], [0.25, 0], [0, 0.5]]))
    assert matrix.shape == (len(y_categories), len(x_bins))


def test_numeric_pair_heatmap_data_as_shares_and_as_counts():
    df = pd.DataFrame({"x": [0, 0, 1, 2, 2, np.nan], "y": [0, 10, 10, 10, np.nan, 5]})
    x_bins, x_counts, y_bins, y_counts, shares = compute_numeric_to_numeric_heatmap_data(df, "x", "y", [2, 2])
    *_, counts = compute_numeric_to_numeric_heatmap_data(df, "x", "y", [2, 2], frequencies=False)
    # Counted rows: (0, 0), (0, 10), (1, 10), (2, 10); x bins [0, 1), [1, 2]; y bins [0, 5), [5, 10].
    assert list(x_counts) == [2, 2] and list(y_counts) == [1, 3]
    assert counts.tolist() == [[1, 0], [1, 2]]
    assert shares == pytest.approx(np.array([[0.5, 0], [0.5, 1]]))
    assert get_lower_bounds_of_bins(y_bins) == pytest.approx([0, 5])


def test_heatmap_data_of_a_pair_without_shared_rows_is_empty_but_drawable():
    df = pd.DataFrame({"x": [1.0, np.nan], "y": [np.nan, 2.0]})
    x_bins, x_counts, y_bins, y_counts, matrix = compute_numeric_to_numeric_heatmap_data(df, "x", "y", [3, 4])
    assert (len(x_bins), len(y_bins), matrix.shape) == (3, 4, (4, 3))
    assert x_counts.sum() == y_counts.sum() == matrix.sum() == 0
    _, _, classes, _, matrix = compute_numeric_to_cat_heatmap_data(df, "x", "y", 3)
    assert classes == [] and matrix.shape == (0, 3)


def test_hover_texts_have_the_shape_of_the_cells_and_escape_names(pairs):
    x_bins, _, y_categories, _, matrix = compute_numeric_to_cat_heatmap_data(pairs, "x", "y", 2)
    texts = heatmap_hovertext(x_bins, y_categories, np.round(matrix, 2), 'say "<x>"', "y & z", "Col. Freq.")
    assert np.shape(texts) == matrix.shape
    # Quotes stay: plotly would show "&quot;" as it stands.
    assert texts[0][0] == 'say "&lt;x&gt;": 1 to 5<br>y &amp; z: a<br>Col. Freq.: 0.75'
    assert texts[2][0].endswith("Col. Freq.: 0")


def test_zero_cells_become_missing_in_a_copy():
    z = np.array([[0.0, 0.5], [1.0, 0.0]])
    blanked = set_zero_to_nan(z)
    assert np.isnan(blanked).tolist() == [[True, False], [False, True]]
    assert z.tolist() == [[0.0, 0.5], [1.0, 0.0]]


def test_binned_heatmap_figure_is_built_and_rebinned_in_place():
    df = pd.DataFrame({"price": np.arange(100.0), "size": np.arange(100.0) % 7})
    x_bins, x_counts, y_bins, y_counts, z = compute_numeric_to_numeric_heatmap_data(df, "price", "size", [10, 10])
    x, y = get_lower_bounds_of_bins(x_bins), get_lower_bounds_of_bins(y_bins)
    figure = go.FigureWidget(
        data=[go.Heatmap(z=set_zero_to_nan(z), x=x, y=y, hovertext=heatmap_hovertext(x_bins, y_bins, z, "price", "size",
                                                                                      "Count")),
              create_marginal_density_bar_chart(x, x_counts, "v", "price", "x2", "y2"),
              create_marginal_density_bar_chart(y_counts, y, "h", "size", "x3", "y3")],
        layout=create_numeric_heatmap_layout_with_marginal_densities("price", "size"))
    heatmap, top, right = figure.data
    assert (top.xaxis, top.yaxis, right.xaxis, right.yaxis, right.orientation) == ("x2", "y2", "x3", "y3", "h")
    assert figure.layout.xaxis.title.text == "price" and figure.layout.yaxis2.title.text == "Count"
    x_bins, x_counts, y_bins, _, z = compute_numeric_to_numeric_heatmap_data(df, "price", "size", [25, 10])
    with figure.batch_update():
        _update_heatmap_figure_data(heatmap, x=get_lower_bounds_of_bins(x_bins), y=y, z=set_zero_to_nan(z),
                                    hovertext=heatmap_hovertext(x_bins, y_bins, z, "price", "size", "Count"))
        _update_count_figure_data(top, get_lower_bounds_of_bins(x_bins), x_counts)
    assert len(figure.data[0].x) == 25 and np.shape(figure.data[0].z) == (10, 25)
    assert list(figure.data[1].y) == list(x_counts) and len(figure.data[2].y) == 10


def test_count_bars_and_layout_show_labels_as_typed_and_are_built_holding_the_plotly_lock(plotly_builds):
    # Views build these off the main thread, and other threads build figures meanwhile.
    label, shown = 'say "hi" <b>x</b> & y', 'say "hi" &lt;b&gt;x&lt;/b&gt; &amp; y'
    bars = create_marginal_density_bar_chart([0, 1], [2, 3], "v", label, "x2", "y2")
    layout = create_numeric_heatmap_layout_with_marginal_densities(label, "size")
    assert bars.name == shown and (layout.xaxis.title.text, layout.yaxis.title.text) == (shown, "size")
    assert {"Bar", "Layout"} <= {name for name, _ in plotly_builds}
    assert [name for name, held in plotly_builds if not held] == []


def test_link_and_id_notice_escape_what_they_show():
    assert link("https://example.org/a?b=1&c=2", "Predictive <Power>") == (
        '<a href="https://example.org/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer" '
        'class="frameloom-link">Predictive &lt;Power&gt;</a>')
    notice = _user_info_when_one_column_is_id("<b>id</b>")
    assert "&lt;b&gt;id&lt;/b&gt;" in notice.value and "ID column" in notice.value


def test_background_settings_hold_no_key_that_the_views_set():
    layout_keys_of_views = {"xaxis", "yaxis", "height", "width", "margin", "bargap", "barmode", "legend",
                            "showlegend", "hovermode", "autosize"}
    assert isinstance(constants.PLOTLY_BACKGROUND, dict)
    assert not layout_keys_of_views & set(constants.PLOTLY_BACKGROUND)
    go.Layout(xaxis={"title": "x"}, height=300, **constants.PLOTLY_BACKGROUND)
