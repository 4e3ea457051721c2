"""The exploration's look and limits: colours, opacity, figure sizes, bin counts and the
layout settings that every exploration figure shares.

Figures draw on a white paper of their own (`PLOTLY_BACKGROUND`), so they read the same in
JupyterLab's light and dark themes; table colours are light tints for white cells."""

__all__ = [
    "BAR_OPACITY",
    "CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT",
    "COLOR_BLUE_LIGHT",
    "COLOR_GREEN",
    "COLOR_RED",
    "CORRELATION_HEATMAP_COLORSCALE",
    "DEFAULT_N_BINS",
    "HEATMAP_TILE_PADDING",
    "MARGINAL_DENSITY_COLOR",
    "MAX_N_BINS",
    "MIN_N_BINS",
    "MULTIPLOT_FIGURE_HEIGHT",
    "PATTERNS_HEATMAP_COLORSCALE",
    "PLOTLY_BACKGROUND",
    "PREDORA_REPO_LINK",
]

# Data bars of the statistics tables, drawn on white cells behind dark text.
COLOR_BLUE_LIGHT = "#9cc3e6"
COLOR_GREEN = "#a3d9a5"
COLOR_RED = "#f4a6a6"

# Bars of histograms and count charts: seen through where traces overlap.
BAR_OPACITY = 0.75
# The count bars beside a heatmap or histogram: a quiet grey-blue that leaves the eye on the
# main panel.
MARGINAL_DENSITY_COLOR = "#8497b0"

# A column with at most this many distinct values counts as a category of "few classes";
# the category plots keep this many most frequent values.
CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT = 10

# Bins: the first binning of a figure, and the range of its bin sliders.
DEFAULT_N_BINS = 10
MIN_N_BINS = 2
MAX_N_BINS = 100

# Pixels between the cells of a heatmap.
HEATMAP_TILE_PADDING = 1
# Height in pixels of a figure with a main panel and count panels beside it.
MULTIPLOT_FIGURE_HEIGHT = 500

# Scores run from 0 (predicts nothing) to 1 (predicts perfectly): white to deep blue.
PATTERNS_HEATMAP_COLORSCALE = "Blues"
# Correlations run from -1 to 1: red for negative, white around 0, blue for positive.
CORRELATION_HEATMAP_COLORSCALE = "RdBu"

# Merged last into every exploration figure's layout. It holds no key that a view sets
# itself (sizes, axes, margins, bar and legend settings): a key given twice is an error.
PLOTLY_BACKGROUND = {"template": "plotly_white"}

# What the words "Predictive Power Score" link to.
PREDORA_REPO_LINK = "https://frameloom.dev/docs/predictive-power-score"
