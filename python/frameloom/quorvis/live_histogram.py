"""The histogram of one numeric column, with a slider for its number of bins."""
import ipywidgets as widgets

from frameloom.quorvis.constants import BAR_OPACITY, DEFAULT_N_BINS, PLOTLY_BACKGROUND
from frameloom.helper import PLOTLY_LOCK, figure_widget
from frameloom.quorvis.utils import (_PLOTLY_BIN_TOLERANCE, _as_floats, _bin_start_and_width, _check_bin_count,
                                     create_bin_slider, plotly_text)

# Beside the column's statistics table: a fixed size, so that both fit in one row.
FIGURE_WIDTH = 520
FIGURE_HEIGHT = 320
# The share of a bin that its bar covers: a thin gap shows where one bin ends.
BAR_SHARE = 0.95


class InteractiveHistogram(widgets.VBox):
    """A histogram of the column `series_name` of `df` and a slider under it that sets the
    number of bins; moving the slider re-bins the shown figure in place.

    The bins are counted here and the figure gets one bar per bin: the column's values
    themselves never travel to the browser, which for a long column took longer than all
    the rest of its summary. Missing and infinite values are left out; further keywords
    (the exploration views' `frame_history`, `parent_tabs`, ...) are accepted and not used."""

    def __init__(self, df, series_name, n_bins=DEFAULT_N_BINS, **kwargs):
        import numpy as np
        import plotly.graph_objs as go

        super().__init__()
        self.add_class("frameloom-interactive-histogram")
        floats = _as_floats(df[series_name])
        finite = np.isfinite(floats)
        self.values = floats if finite.all() else floats[finite]
        bars = self._bars(n_bins)
        # plotly's objects are not safe to build on two threads at once: views build in the background.
        with PLOTLY_LOCK:
            histogram = go.Bar(**bars, name=plotly_text(series_name), opacity=BAR_OPACITY,
                               hovertemplate="%{customdata[0]:.4~g} to %{customdata[1]:.4~g}: %{y}<extra></extra>")
            # A mapping, not a go.Layout: the figure validates it once, instead of copying a
            # built layout and its template again. The tick labels stand off from the axes: at
            # the corner the counts' "0" ran into the first value's label below it.
            layout = dict(xaxis={"title": plotly_text(series_name), "ticklabelstandoff": 4},
                          yaxis={"title": "Count", "ticklabelstandoff": 8}, autosize=False,
                          width=FIGURE_WIDTH, height=FIGURE_HEIGHT, margin={"t": 30, "b": 48, "l": 58, "r": 20},
                          **PLOTLY_BACKGROUND)
            self.figure = figure_widget([histogram], layout)
        self.bin_slider = create_bin_slider(n_bins=n_bins)
        self.bin_slider.observe(self._set_bin_count, names="value")
        self.children = [self.figure, self.bin_slider]

    def _bars(self, n_bins):
        """The bars of `n_bins` equal bins over the values: their centres (`x`), counts (`y`),
        `width` and each bin's edges (`customdata`, for the hover text). A bin holds the
        values from its lower edge up to, not including, its upper edge, as plotly's do."""
        import numpy as np

        n_bins = _check_bin_count(n_bins)
        low, size = _bin_start_and_width(self.values, n_bins)
        # plotly's own rule, as the other binned views count: a value a hair below an edge
        # counts in the bin above it. No value lies below `low`, so truncating is flooring;
        # the steps work in place, a long column is walked a few times only.
        scaled = self.values - low
        np.divide(scaled, size, out=scaled)
        scaled += _PLOTLY_BIN_TOLERANCE
        positions = scaled.astype(np.intp)
        np.minimum(positions, n_bins - 1, out=positions)
        counts = np.bincount(positions, minlength=n_bins)
        edges = low + size * np.arange(n_bins + 1)
        return {"x": (edges[:-1] + edges[1:]) / 2, "y": counts, "width": size * BAR_SHARE,
                "customdata": np.column_stack([edges[:-1], edges[1:]])}

    def _set_bin_count(self, change):
        bars = self._bars(change["new"])
        # New data of the same bar trace, sent as one update when the batch ends.
        with self.figure.batch_update():
            self.figure.data[0].update(bars)
