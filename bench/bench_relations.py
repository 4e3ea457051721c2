"""Pair views on 1M rows (time to the first tab) against the bare pandas work, and the messages a bin slider sends."""
import comm
import numpy as np
import pandas as pd

from common import best_of, report

ROWS = 1_000_000


class RecordingComm:
    """A comm that counts the widget updates it sends to the browser, and their bytes."""

    kernel = object()

    def __init__(self, **_):
        self.comm_id = "bench"
        self.updates = self.update_bytes = 0
        self.plotly_messages = []

    def send(self, data=None, buffers=None, **_):
        if isinstance(data, dict) and data.get("method") == "update":
            self.updates += 1
            self.update_bytes += len(repr(data["state"])) + sum(len(memoryview(b)) for b in buffers or ())
            # plotly sends a message by setting one of its message traits, then clearing it.
            self.plotly_messages += [key for key, value in data["state"].items()
                                     if key.startswith("_py2js") and value is not None]

    def on_msg(self, callback):
        pass

    def close(self, *args, **kwargs):
        pass


def frame():
    rng = np.random.default_rng(0)
    df = pd.DataFrame({
        "x": rng.normal(size=ROWS), "y": rng.gamma(2.0, size=ROWS),
        "city": rng.choice([f"city {i}" for i in range(300)], size=ROWS),
        "kind": rng.choice([f"kind {i}" for i in range(10)], size=ROWS),
        "yes": rng.choice(["yes", "no"], size=ROWS),
    })
    df.loc[::50, "x"] = np.nan
    return df


def sample(df, rows):
    """The rows the row sampler keeps, drawn as it draws them."""
    from frameloom.config import get_option

    if len(df) <= rows:
        return df
    positions = np.sort(np.random.RandomState(get_option("global.random_seed")).choice(len(df), rows, replace=False))
    return df.take(positions)


def first_tab():
    """plot(df, x, y) shows its first tab built; the bare work: the two columns' value counts on
    all rows (their classes), the row sample, and the pandas and numpy work of that tab on it."""
    from frameloom.config import get_option
    from frameloom.quorvis import __modules__ as exploration
    from frameloom.quorvis.utils import compute_numeric_to_numeric_heatmap_data, value_counts

    df = frame()
    limit = get_option("plotly.row_limit")

    def classes(x, y):
        return df[x].value_counts().count(), df[y].value_counts().count()

    def density_grid(part, x, y):  # the density grid: complete rows binned in both columns
        compute_numeric_to_numeric_heatmap_data(part[[x, y]].dropna(), x, y, [10, 10], frequencies=False)

    def top_boxes(part, x, y):  # boxes of the ten most frequent values
        top = part[part[x].isin(part[x].value_counts().index[:10])]
        clean = top[[x, y]].dropna()
        counts = value_counts(clean[x])
        for group in counts.index:
            clean[y][clean[x] == group].to_numpy()

    def stacked_bars(part, x, y):  # rows per pair of classes
        part.groupby([x, y]).size()

    cases = [("x", "y", density_grid), ("city", "y", top_boxes), ("kind", "yes", stacked_bars)]
    for x, y, tab in cases:
        def bare():
            classes(x, y)
            tab(sample(df, limit), x, y)

        ours = best_of(lambda: exploration.plot(df, x, y), repeat=3)
        theirs = best_of(bare, repeat=3)
        tab_alone = best_of(lambda: tab(sample(df, limit), x, y), repeat=3)
        report(f"plot(df, {x!r}, {y!r}): first tab shown (s)", ours)
        report("... classes on all rows + sample + the tab's pandas work (s)", theirs)
        report("... of which the sample and the tab's pandas work (s)", tab_alone)
        report("ratio", ours / theirs, "x")


def slider_messages():
    """One move of each bin slider: what the figure sends to the browser."""
    import ipywidgets as widgets
    import plotly.graph_objs as go

    from frameloom.quorvis import __modules__ as exploration

    rng = np.random.default_rng(1)
    df = pd.DataFrame({"x": rng.normal(size=10_000), "y": rng.normal(size=10_000),
                       "kind": rng.choice(list("abcdef"), size=10_000), "yes": rng.choice(["yes", "no"], size=10_000)})
    views = [("numeric_to_cat10_ppplot", "x", "kind"), ("numeric_to_cat2_ppplot", "x", "yes"),
             ("cat2_to_numeric_ppplot", "yes", "x"), ("numeric_to_numeric_ppplot", "x", "y"), ("hexbin", "x", "y")]
    for name, x, y in views:
        shown = getattr(exploration, name)(df, x, y)
        (figure,) = [w for w in _walk(shown) if isinstance(w, go.FigureWidget)]
        for slider in [w for w in _walk(shown) if isinstance(w, widgets.IntSlider)]:
            sent = figure.comm
            sent.updates = sent.update_bytes = 0
            sent.plotly_messages = []
            slider.value = 25
            report(f"{name}, {slider.orientation} slider: plotly messages", len(sent.plotly_messages))
            report("... widget updates (a message is set, then cleared)", sent.updates)
            report("... bytes", sent.update_bytes)


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from _walk(child)


def run():
    from frameloom import helper

    # The predictive-power sentence is scored in the background: not part of the first tab.
    helper.execute_asynchronously = lambda task: None
    comm.create_comm = lambda **kw: RecordingComm(**kw)
    first_tab()
    slider_messages()
