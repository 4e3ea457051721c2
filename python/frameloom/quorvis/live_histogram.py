"""The histogram of one numeric column, with a slider for its number of bins."""
import ipywidgets as widgets

from frameloom.quorvis.constants import BAR_OPACITY, DEFAULT_N_BINS, PLOTLY_BACKGROUND
from frameloom.helper import PLOTLY_LOCK
from frameloom.quorvis.utils import _as_floats, _get_bin_settings, create_bin_slider, plotly_text

# Beside the column's statistics table: a fixed size, so that both fit in one row.
FIGURE_WIDTH = 520
FIGURE_HEIGHT = 320


class InteractiveHistogram(widgets.VBox):
    """A histogram of the column `series_name` of `df` and a slider under it that sets the
    number of bins; moving the slider re-bins the shown figure in place.

    Missing and infinite values are left out (plotly cannot place them); further keywords
    (the exploration views' `frame_history`, `parent_tabs`, ...) are accepted and not used."""

    def __init__(self, df, series_name, n_bins=DEFAULT_N_BINS, **kwargs):
        import numpy as np
        import plotly.graph_objs as go

        super().__init__()
        self.add_class("frameloom-interactive-histogram")
        floats = _as_floats(df[series_name])
        self.values = floats[np.isfinite(floats)]
        # The bins are given: plotly's own binning (the obsolete autobinx) stays out.
        bins = _get_bin_settings(self.values, n_bins)
        # plotly's objects are not safe to build on two threads at once: views build in the background.
        with PLOTLY_LOCK:
            histogram = go.Histogram(x=self.values, xbins=bins, name=plotly_text(series_name), opacity=BAR_OPACITY,
                                     hovertemplate="%{x}: %{y}<extra></extra>")
            # The tick labels stand off from the axes: at the corner the counts' "0" ran into
            # the first value's label below it.
            layout = go.Layout(xaxis={"title": plotly_text(series_name), "ticklabelstandoff": 4},
                               yaxis={"title": "Count", "ticklabelstandoff": 8}, bargap=0.05,
                               autosize=False, width=FIGURE_WIDTH, height=FIGURE_HEIGHT,
                               margin={"t": 30, "b": 48, "l": 58, "r": 20}, **PLOTLY_BACKGROUND)
            self.figure = go.FigureWidget(data=[histogram], layout=layout)
        self.bin_slider = create_bin_slider(n_bins=n_bins)
        self.bin_slider.observe(self._set_bin_count, names="value")
        self.children = [self.figure, self.bin_slider]

    def _set_bin_count(self, change):
        bins = _get_bin_settings(self.values, change["new"])
        # Built under the lock, sent when the batch ends, without it: a slider moves while
        # background views build theirs.
        with self.figure.batch_update(), PLOTLY_LOCK:
            self.figure.data[0].xbins = bins
