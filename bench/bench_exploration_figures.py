"""What the exploration sends to the browser: a change of a time-series view, its chart put into its figure in place against a new figure as before, and a new exploration tab.

Bytes are counted at the comm, as the kernel packs them: each message's JSON and its binary
buffers; a new widget's opening message carries its whole state. plotly's FigureWidget holds
its front-end code (the anywidget `_esm`) in that state, so each new figure sends it again.
Times are medians of interleaved runs of the same change, in place and with a new figure.
"""
import statistics
import time

import comm
import numpy as np
import pandas as pd

from common import report

ROWS = 100_000
RUNS = 7


class CountingComm:
    """A comm that counts what it sends: opening messages (with how much of them is plotly's
    widget code) and later messages."""

    kernel = object()
    opened = sent = esm = figures = 0

    def __init__(self, data=None, buffers=None, **_):
        self.comm_id = "bench"
        state = (data or {}).get("state", {})
        CountingComm.opened += _size(data, buffers)
        if isinstance(state.get("_esm"), str):
            CountingComm.figures += 1
            CountingComm.esm += len(state["_esm"].encode())

    def send(self, data=None, buffers=None, **_):
        CountingComm.sent += _size(data, buffers)

    def on_msg(self, callback):
        pass

    def close(self, *args, **kwargs):
        pass

    @classmethod
    def reset(cls):
        cls.opened = cls.sent = cls.esm = cls.figures = 0

    @classmethod
    def total(cls):
        return cls.opened + cls.sent


def _size(data, buffers):
    from jupyter_client.session import json_packer

    return len(json_packer(data)) + sum(len(memoryview(buffer)) for buffer in buffers or ())


def frame():
    rng = np.random.default_rng(0)
    seconds = rng.integers(0, 3 * 365 * 86400, size=ROWS)
    return pd.DataFrame({
        "when": pd.Timestamp("2022-01-01") + pd.to_timedelta(seconds, unit="s"),
        "price": rng.gamma(2.0, size=ROWS),
        "units": rng.integers(0, 100, size=ROWS),
        "city": rng.choice([f"city {i}" for i in range(12)], size=ROWS),
    })


def one_change(view, change, new_figure):
    """Bytes sent and seconds taken by `change(view)`; with `new_figure` the view draws into a
    new FigureWidget, as each change did before."""
    if new_figure:
        view._figure_widget = None
    CountingComm.reset()
    start = time.perf_counter()
    change(view)
    return CountingComm.total(), time.perf_counter() - start, CountingComm.esm


def changes(df):
    from frameloom.quorvis import time_trend_view as ttv

    def frequency(view):
        view.frequency_type.value = "W" if view.frequency_type.value != "W" else "D"

    def aggregation(view):
        view.aggregations.value = ["mean"] if view.aggregations.value != ["mean"] else ["median", "max"]

    cases = [("count per period, frequency picked", ttv.UnivariateTimeseriesPlot(df, "when"), frequency),
             ("price per period, aggregation picked", ttv.BivariateTimeseriesPlot(df, "when", "price"), aggregation)]
    for label, view, change in cases:
        results = {True: [], False: []}
        for _ in range(RUNS):
            for new_figure in (False, True):  # interleaved
                results[new_figure].append(one_change(view, change, new_figure))
        in_place = [statistics.median(run[i] for run in results[False]) for i in range(3)]
        new = [statistics.median(run[i] for run in results[True]) for i in range(3)]
        report(f"{label}: sent, in place (kB)", in_place[0] / 1000)
        report("... sent with a new figure, as before (kB)", new[0] / 1000)
        report("... plotly's widget code in it (kB)", new[2] / 1000)
        report("ratio of bytes, new figure / in place", new[0] / in_place[0], "x")
        report("... kernel time, in place (s)", in_place[1])
        report("... kernel time, new figure (s)", new[1])
        report("ratio of times, new figure / in place", new[1] / in_place[1], "x")


def new_tabs(df):
    """What each kind of new exploration tab sends as it is shown."""
    import frameloom.quorvis.__modules__ as q

    tabs = [("plot(df): the overview", lambda: q.plot(df)),
            ("plot(df, 'price'): a numeric column's summary", lambda: q.plot(df, "price")),
            ("plot(df, 'when'): a datetime column's summary", lambda: q.plot(df, "when")),
            ("plot(df, 'price', 'units'): two numeric columns", lambda: q.plot(df, "price", "units")),
            ("plot(df, 'city', 'price'): a category and a number", lambda: q.plot(df, "city", "price"))]
    for label, show in tabs:
        CountingComm.reset()
        show()
        report(f"{label}: sent (kB)", CountingComm.total() / 1000)
        report("... new plotly figures", CountingComm.figures)
        report("... plotly's widget code among it (kB)", CountingComm.esm / 1000)
        if CountingComm.total():
            report("... share of plotly's widget code", 100 * CountingComm.esm / CountingComm.total(), "%")


def column_picked(df):
    """bivariate_plot's selects build the view of the new pair of columns anew: its figures are
    new figures (of other kinds, as the columns' kinds may differ)."""
    import frameloom.quorvis.__modules__ as q

    view = q.bivariate_plot(df, "price", "units")
    select = next(w for w in _walk(view) if type(w).__name__ == "Singleselect" and w.value == "units")
    CountingComm.reset()
    select.value = "when"
    report("bivariate_plot: another column picked, sent (kB)", CountingComm.total() / 1000)
    report("... new plotly figures", CountingComm.figures)
    report("... plotly's widget code among it (kB)", CountingComm.esm / 1000)


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from _walk(child)


def run():
    from frameloom import helper
    from frameloom.quorvis import time_trend_view as ttv

    # Background work runs at once: a change or a tab is measured whole.
    helper.execute_asynchronously = ttv.execute_asynchronously = lambda task: task()
    comm.create_comm = lambda **kwargs: CountingComm(**kwargs)
    df = frame()
    changes(df)
    new_tabs(df)
    column_picked(df)
