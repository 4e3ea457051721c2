"""Helpers of the exploration views: value counts in a fixed order, equal-width bins and the
binned heatmaps with count bars beside them, bin sliders, hover texts, links and notices.

Bins are equal-width and left-closed, `n` of them from the smallest to the largest finite
value; the largest value falls into the last bin. The same values and bin count always give
the same bins, so traces binned apart line up."""
import html

import ipywidgets as widgets
import numpy as np
import pandas as pd

from frameloom.quorvis.constants import (
    BAR_OPACITY,
    DEFAULT_N_BINS,
    MARGINAL_DENSITY_COLOR,
    MAX_N_BINS,
    MIN_N_BINS,
    MULTIPLOT_FIGURE_HEIGHT,
    PLOTLY_BACKGROUND,
)

__all__ = [
    "value_counts",
    "plotly_text",
    "link",
    "_user_info_when_one_column_is_id",
    "_get_bin_settings",
    "create_bin_slider",
    "compute_numeric_to_cat_heatmap_data",
    "compute_numeric_to_numeric_heatmap_data",
    "get_lower_bounds_of_bins",
    "heatmap_hovertext",
    "set_zero_to_nan",
    "create_marginal_density_bar_chart",
    "create_numeric_heatmap_layout_with_marginal_densities",
    "_update_heatmap_figure_data",
    "_update_count_figure_data",
]

# plotly.js puts a value v into bin floor((v - start) / size + 1e-9): values a hair below an
# edge count in the bin above it. The bins here are found the same way, so that they agree
# with plotly's, and the bin width is widened just enough for the largest value to fall into
# the last bin, while a value on an inner edge still falls into the bin that the edge opens.
_PLOTLY_BIN_TOLERANCE = 1e-9


# ---------------------------------------------------------------- counts and texts


def value_counts(series):
    """The number of rows of each distinct non-missing value of `series`: a Series indexed
    by the values, most frequent first, values of equal count in the order in which they
    first occur. Unlike pandas' own order, this one is the same on every run."""
    series = pd.Series(series)
    if isinstance(series.dtype, np.dtype) and series.dtype.kind == "b":
        # Plain booleans are counted directly: factorizing them costs more than the count,
        # and a column summary of booleans is mostly this count.
        values = series.to_numpy()
        trues = int(np.count_nonzero(values))
        first = bool(values[0]) if len(values) else True
        uniques = np.array([first, not first])
        counts = np.array([trues, len(values) - trues] if first else [len(values) - trues, trues])
        uniques, counts = uniques[counts > 0], counts[counts > 0]
    else:
        codes, uniques = pd.factorize(series, sort=False, use_na_sentinel=True)
        counts = np.bincount(codes[codes >= 0], minlength=len(uniques))
    order = np.argsort(-counts, kind="stable")
    index = pd.Index(uniques, name=series.name)[order]
    return pd.Series(counts[order], index=index, name="count")


def plotly_text(value):
    """The text of `value` for a plotly figure (titles, legends, tick and hover labels), where
    it shows as it stands: plotly reads tags such as <b> and entities in these texts, so "&",
    "<" and ">" are escaped. Quotes stay: plotly would show "&quot;" as it stands."""
    return html.escape(str(value), quote=False)


def link(url, text):
    """The HTML of a link to `url` that shows `text` and opens in a new browser tab."""
    return (f'<a href="{html.escape(str(url))}" target="_blank" rel="noopener noreferrer" '
            f'class="frameloom-link">{html.escape(str(text))}</a>')


def _user_info_when_one_column_is_id(column):
    """A notice that `column` is an ID column, whose values tell nothing about another column."""
    from frameloom.helper import escape, notification

    return notification(
        f"The column <b>{escape(column)}</b> is an ID column: every row holds a value of its own, "
        "so it shows no relation to other columns.", type="info")


def _number_text(value):
    """A short text of a number: at most four significant digits, no exponent."""
    value = float(value)
    if not np.isfinite(value):
        return str(value)
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    return np.format_float_positional(value, precision=4, unique=True, fractional=False, trim="-")


def _bin_text(interval):
    return f"{_number_text(interval.left)} to {_number_text(interval.right)}"


def _label_text(value):
    if isinstance(value, pd.Interval):
        return _bin_text(value)
    return str(value)


# ---------------------------------------------------------------- bins


def _check_bin_count(n_bins):
    if isinstance(n_bins, bool) or not isinstance(n_bins, (int, np.integer)) or n_bins < 1:
        raise ValueError(f"The number of bins must be a whole number of at least 1, not {n_bins!r}")
    return int(n_bins)


def _as_floats(values):
    """`values` as floats, NaN where a value is missing or not a number."""
    numbers = pd.to_numeric(pd.Series(values), errors="coerce")
    return numbers.to_numpy(dtype=float, na_value=np.nan)


def _bin_start_and_width(finite, n_bins):
    """The first edge and the width of `n_bins` equal bins that hold every value of `finite`."""
    if finite.size == 0:
        low, high = 0.0, 1.0
    else:
        low, high = float(finite.min()), float(finite.max())
    if high == low:
        # One value: bins around it, so that it shows as a bar of some width.
        padding = max(abs(low) * 0.05, 0.5)
        low, high = low - padding, high + padding
    return low, (high - low) / n_bins * (1 + _PLOTLY_BIN_TOLERANCE / (n_bins - 0.5))


def _binned(values, n_bins):
    """The bins (an IntervalIndex, left-closed) over the finite values of `values`, and each
    value's bin position (-1 for a missing or infinite value)."""
    n_bins = _check_bin_count(n_bins)
    floats = _as_floats(values)
    finite = np.isfinite(floats)
    low, width = _bin_start_and_width(floats[finite], n_bins)
    positions = np.full(floats.shape, -1, dtype=np.int64)
    offsets = np.floor((floats[finite] - low) / width + _PLOTLY_BIN_TOLERANCE)
    positions[finite] = np.clip(offsets, 0, n_bins - 1).astype(np.int64)
    bins = pd.IntervalIndex.from_breaks(low + width * np.arange(n_bins + 1), closed="left")
    return bins, positions


def _get_bin_settings(series, n_bins):
    """The plotly histogram bins (`xbins` or `ybins`) for `n_bins` equal bins over the
    finite values of `series`: a dict with "start", "end" and "size"."""
    n_bins = _check_bin_count(n_bins)
    floats = _as_floats(series)
    low, width = _bin_start_and_width(floats[np.isfinite(floats)], n_bins)
    return {"start": low, "end": low + width * n_bins, "size": width}


def create_bin_slider(n_bins=DEFAULT_N_BINS, n_min_bins=MIN_N_BINS, n_max_bins=MAX_N_BINS, step=1,
                      description="Bins", readout=True, readout_format="d", orientation="horizontal"):
    """An integer slider for a number of bins, starting at `n_bins` (kept within the bounds)
    and changing its value when the user lets go of the handle."""
    if n_min_bins > n_max_bins:
        raise ValueError(f"n_min_bins ({n_min_bins}) is more than n_max_bins ({n_max_bins})")
    slider = widgets.IntSlider(min=n_min_bins, max=n_max_bins, step=step, description=description,
                               readout=readout, readout_format=readout_format, orientation=orientation,
                               continuous_update=False)
    slider.value = min(max(int(n_bins), n_min_bins), n_max_bins)
    slider.add_class("frameloom-bin-slider")
    return slider


def get_lower_bounds_of_bins(bins):
    """The lower edge of each bin, in order."""
    return [float(interval.left) for interval in bins]


# ---------------------------------------------------------------- binned heatmaps


def _column_shares(counts):
    """Each cell's share of its column's total (0 where the column holds nothing)."""
    totals = counts.sum(axis=0, keepdims=True)
    return np.divide(counts, totals, out=np.zeros(counts.shape, dtype=float), where=totals > 0)


def compute_numeric_to_cat_heatmap_data(df, x, y, n_bins):
    """Bin the numeric column `x` of `df` into `n_bins` bins against the classes of `y`.

    Returns (x_bins, x_counts, y_categories, y_counts, heatmap_matrix): the bins, the rows per
    bin, the classes (most frequent first), the rows per class, and for each class (row) and
    bin (column) the class's share of the bin's rows. Only rows with a number in `x` and a
    value in `y` count."""
    x_floats = _as_floats(df[x])
    y_values = df[y].reset_index(drop=True)
    counted = np.isfinite(x_floats) & y_values.notna().to_numpy()
    x_bins, x_positions = _binned(x_floats[counted], n_bins)
    classes = value_counts(y_values[counted])
    y_categories = list(classes.index)
    class_positions = pd.Index(classes.index).get_indexer(y_values[counted])
    counts = np.zeros((len(y_categories), len(x_bins)))
    np.add.at(counts, (class_positions, x_positions), 1)
    x_counts = counts.sum(axis=0).astype(np.int64)
    return x_bins, x_counts, y_categories, classes.to_numpy(), _column_shares(counts)


def compute_numeric_to_numeric_heatmap_data(df, x, y, n_bins, frequencies=True):
    """Bin the numeric columns `x` and `y` of `df` into a grid of [x bins, y bins] bins
    (`n_bins`: a pair, or one count for both).

    Returns (x_bins, x_counts, y_bins, y_counts, heatmap_matrix), the matrix with one row per
    y bin and one column per x bin: each cell's share of its x bin's rows, or with
    `frequencies` False its number of rows. Only rows with numbers in both columns count."""
    n_x, n_y = (n_bins, n_bins) if np.isscalar(n_bins) else n_bins
    x_floats, y_floats = _as_floats(df[x]), _as_floats(df[y])
    counted = np.isfinite(x_floats) & np.isfinite(y_floats)
    x_bins, x_positions = _binned(x_floats[counted], n_x)
    y_bins, y_positions = _binned(y_floats[counted], n_y)
    counts = np.zeros((len(y_bins), len(x_bins)), dtype=np.int64)
    np.add.at(counts, (y_positions, x_positions), 1)
    x_counts, y_counts = counts.sum(axis=0), counts.sum(axis=1)
    matrix = _column_shares(counts) if frequencies else counts
    return x_bins, x_counts, y_bins, y_counts, matrix


def heatmap_hovertext(x_bins, y_bins, z, x_name, y_name, z_label):
    """The hover text of each heatmap cell, in the shape of `z` (one row per entry of
    `y_bins`, one column per entry of `x_bins`): the cell's x bin, its y bin or class, and
    its value after `z_label`. Names and classes show as they stand (`plotly_text`)."""
    x_texts = [plotly_text(_label_text(value)) for value in x_bins]
    y_texts = [plotly_text(_label_text(value)) for value in y_bins]
    x_name, y_name, z_label = (plotly_text(text) for text in (x_name, y_name, z_label))
    z = np.asarray(z, dtype=float)
    return [
        [f"{x_name}: {x_text}<br>{y_name}: {y_text}<br>{z_label}: {_number_text(z[row, column])}"
         for column, x_text in enumerate(x_texts)]
        for row, y_text in enumerate(y_texts)
    ]


def set_zero_to_nan(z):
    """A copy of the cell values `z` with every 0 made NaN: empty cells show no colour."""
    values = np.array(z, dtype=float)
    values[values == 0] = np.nan
    return values


def create_marginal_density_bar_chart(x, y, orientation, name, xaxis, yaxis):
    """The count bars beside a heatmap: a bar trace of `x` against `y` ("v": vertical bars,
    "h": horizontal), named after the column `name`, on the axes `xaxis` and `yaxis`."""
    import plotly.graph_objs as go

    from frameloom.helper import PLOTLY_LOCK

    # The views build their figures off the main thread, and plotly's shared templates are
    # not safe to build from two threads at once.
    with PLOTLY_LOCK:
        return go.Bar(x=x, y=y, orientation=orientation, name=plotly_text(name), xaxis=xaxis, yaxis=yaxis,
                      marker={"color": MARGINAL_DENSITY_COLOR}, opacity=BAR_OPACITY, showlegend=False)


def create_numeric_heatmap_layout_with_marginal_densities(x, y):
    """The layout of a binned heatmap of the columns `x` and `y`: the grid at the lower
    left, the x bins' counts above it (axes "x2", "y2") and the y bins' counts to its right
    (axes "x3", "y3"), the count panels sharing the grid's ranges."""
    import plotly.graph_objs as go

    from frameloom.helper import PLOTLY_LOCK

    with PLOTLY_LOCK:  # as for the count bars
        return go.Layout(
            xaxis={"title": plotly_text(x), "domain": [0, 0.7], "showline": False, "zeroline": False},
            yaxis={"title": plotly_text(y), "domain": [0, 0.7], "showline": False, "zeroline": False},
            xaxis2={"domain": [0, 0.7], "anchor": "y2", "matches": "x", "showticklabels": False},
            yaxis2={"title": "Count", "domain": [0.73, 1], "anchor": "x2"},
            xaxis3={"title": "Count", "domain": [0.73, 1], "anchor": "y3"},
            yaxis3={"domain": [0, 0.7], "anchor": "x3", "matches": "y", "showticklabels": False},
            bargap=0.01,
            showlegend=False,
            height=MULTIPLOT_FIGURE_HEIGHT,
            **PLOTLY_BACKGROUND,
        )


def _update_heatmap_figure_data(heatmap, x=None, y=None, z=None, hovertext=None):
    """Replace the coordinates, cell values and hover texts of a shown heatmap trace."""
    for name, value in (("x", x), ("y", y), ("z", z), ("hovertext", hovertext)):
        if value is not None:
            setattr(heatmap, name, value)


def _update_count_figure_data(bars, x, y):
    """Replace the data of a shown bar trace, in the sense in which it was made."""
    bars.x = x
    bars.y = y
