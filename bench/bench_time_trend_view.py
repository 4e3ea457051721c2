"""Time-series views on 1M timestamps against the bare pandas resampling and plotly figure."""
import numpy as np
import pandas as pd

from common import best_of, report

ROWS = 1_000_000


def run():
    import plotly.express as px
    import plotly.graph_objs as go

    from frameloom import helper
    from frameloom.quorvis import time_trend_view

    # The view's background tasks run at once, so that a run of the view is measured whole.
    helper.execute_asynchronously = time_trend_view.execute_asynchronously = lambda task: task()
    rng = np.random.default_rng(0)
    seconds = rng.integers(0, 8 * 365 * 86400, size=ROWS)
    df = pd.DataFrame({"when": pd.Timestamp("2016-01-01") + pd.to_timedelta(seconds, unit="s"),
                       "price": rng.gamma(2.0, size=ROWS)})
    df.loc[::101, "when"] = pd.NaT

    def bare(rule, column="when"):
        counts = df.resample(rule, on=column).size()
        return go.FigureWidget(px.bar(x=counts.index, y=counts.to_numpy()))

    views = []
    ours = best_of(lambda: views.append(time_trend_view.UnivariateTimeseriesPlot(df, "when")), repeat=3)
    report("univariate view: estimate and first chart, 96 months (s)", ours)
    report("... resample('MS').size() and the figure (s)", best_of(lambda: bare("MS"), repeat=3))
    report("ratio", ours / best_of(lambda: bare("MS"), repeat=3), "x")

    view = views[-1]

    def change_frequency():
        view.frequency_type.value = "D" if view.frequency_type.value != "D" else "W"

    ours = best_of(change_frequency, repeat=4)
    bare_time = min(best_of(lambda: bare("D"), repeat=2), best_of(lambda: bare("W"), repeat=2))
    report("univariate view: recalculation after a frequency change (s)", ours)
    report("... resample().size() and the figure (s)", bare_time)
    report("ratio", ours / bare_time, "x")

    ours = best_of(lambda: time_trend_view.BivariateTimeseriesPlot(df, "when", "price"), repeat=3)
    bare_time = best_of(lambda: go.FigureWidget(px.line(
        df.set_index("when")["price"].resample("MS").agg(["median"]).reset_index(), x="when", y="median")), repeat=3)
    report("bivariate view: median per month, first chart (s)", ours)
    report("... resample().agg() and the figure (s)", bare_time)
    report("ratio", ours / bare_time, "x")
