"""Chart builder: joining the code of 30 properties, the cost of an option change beside the px call, and a 10M-row frame drawn from its sample."""
import pathlib
import statistics
import sys
import time

import numpy as np
import pandas as pd
import plotly.express as px
import plotly.graph_objs as go

import frameloom
from common import report
from frameloom import chart_builder as cb
from frameloom import config
from frameloom.helper import exec_code

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from chart_support import History  # noqa: E402 - the chart tests' frame history

options = __import__("frameloom.views.chart_builder_options", fromlist=["_"])


def chart(df, figure_type="scatter"):
    """A chart whose figure is drawn at once, on this thread, as a worker would draw it."""
    options.execute_asynchronously = lambda function, *args: function(*args)
    return cb.ChartBuilder(History(df), figure_type=figure_type)


def add(builder, name, value=None):
    builder.config_got_selected(getattr(options, name))
    config_ = builder.configs[-1]
    if value is not None:
        for input_name in ("singleselect", "columns", "textfield", "file_name"):
            widget = getattr(config_, input_name, None)
            if widget is not None:
                widget.value = value
                break
    return config_


def shown_figure(builder):
    (figure,) = builder.result_renderer.result_outlet.children
    assert isinstance(figure, go.FigureWidget), figure
    return figure


def interleaved(functions, runs=9):
    """Median seconds of each function, the runs of all of them interleaved."""
    times = {name: [] for name in functions}
    for _ in range(runs):
        for name, function in functions.items():
            start = time.perf_counter()
            function()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def join_of_30():
    """get_code() of a chart of 30 valid properties: each asked is_valid() and get_code()."""
    titanic = pd.read_csv(frameloom.titanic_csv)
    builder = chart(titanic)
    builder.request_figure_update = builder.force_figure_update = lambda: None
    settings = [("XAxis", "Age"), ("YAxisWithMultipleColumns", ["Fare"]), ("Color", "Sex"), ("MarkShape", "Embarked"),
                ("MarkSize", "Pclass"), ("HoverTitle", "Name"), ("HoverInfoColumns", ["Ticket", "Cabin"]),
                ("FacetRow", "Survived"), ("FacetColumn", "Pclass"), ("FacetRowSpacing", None),
                ("FacetColumnSpacing", None), ("MarkMaxSize", None), ("ColorOpacity", "0.5"),
                ("FigureTitle", "Fare by age"), ("FigureWidth", "900"), ("FigureHeight", None),
                ("FigureTheme", "plotly_white"), ("FigureRenderMode", "webgl"), ("ColorDiscreteTheme", None),
                ("XAxisMarginalDistribution", "box"), ("YAxisMarginalDistribution", "violin"),
                ("XAxisErrorBar", "SibSp"), ("YAxisErrorBar", "Parch"), ("MarkTextLabel", "Boat"),
                ("ColorContinuousThemeMidpoint", "3"), ("ColorScaleType", "discrete"), ("Trendline", "'ols'"),
                ("TrendlineColor", "red"), ("ColorContinuousTheme", "viridis"),
                ("FigureExportAsStaticImage", "fare.png"), ("FigureExportAsJSON", "fare.json"),
                ("FigureCategoryOrders", None), ("FigureColumnLabels", None), ("LegendTitle", None),
                ("XAxisTitle", None)]
    for name, value in settings:
        drawn = sum(builder._is_drawn(c) for c in builder.configs)
        if getattr(options, name, None) is not None and drawn < 30:
            add(builder, name, value)
    drawn = sum(builder._is_drawn(c) for c in builder.configs)
    left_out = [type(c).__name__ for c in builder.configs if not builder._is_drawn(c)]
    records = [c.get_code() for c in builder.configs if builder._is_drawn(c)]
    times = interleaved({"get_code": builder.get_code,
                         "join": lambda: cb.join_code(builder.get_figure_type(), records, "df", "fig")}, runs=51)
    report(f"get_code of a chart of {drawn} drawn properties (ms; goal <= 5 for 30)", times["get_code"] * 1e3)
    report("... of which joining their records (ms)", times["join"] * 1e3)
    if left_out:
        print(f"  (held but not drawn: {', '.join(left_out)})")
    builder.close()


def option_change():
    """A change of the colour column on the Titanic sample: the change drawn through the
    builder and the renderer, against the bare px call of the same code."""
    titanic = pd.read_csv(frameloom.titanic_csv)
    builder = chart(titanic)
    add(builder, "XAxis", "Age")
    add(builder, "YAxisWithMultipleColumns", ["Fare"])
    color = add(builder, "Color", "Sex")
    columns = iter(["Embarked", "Sex"] * 100)
    current = {"value": "Sex"}

    def change():
        current["value"] = next(columns)
        color.singleselect.value = current["value"]
        shown_figure(builder)

    def bare_px():
        px.scatter(titanic, x="Age", y="Fare", color=current["value"])

    def widget_only():
        go.FigureWidget(px.scatter(titanic, x="Age", y="Fare", color=current["value"]))

    times = interleaved({"change": change, "px": bare_px, "px + FigureWidget": widget_only}, runs=15)
    widget = times["px + FigureWidget"] - times["px"]
    own = times["change"] - times["px + FigureWidget"]
    report("bare px.scatter on the Titanic sample (ms)", times["px"] * 1e3)
    report("option change to the figure shown (ms)", times["change"] * 1e3)
    report("... the FigureWidget made of the figure (ms)", widget * 1e3)
    report("renderer's own cost: the rest (ms)", own * 1e3)
    report("ratio renderer's own cost / px call (goal <= 0.2)", own / times["px"], "x")
    builder.close()


def large_frame():
    """A 10M-row frame under the default "plotly.row_limit": drawn from its sample."""
    config.reset_options()
    limit, seed = config.get_option("plotly.row_limit"), config.get_option("global.random_seed")
    rng = np.random.default_rng(1)
    rows = 10_000_000
    big = pd.DataFrame({"x": rng.normal(size=rows), "y": rng.normal(size=rows), "group": rng.integers(0, 5, rows)})
    sample = big.sample(n=limit, replace=False, random_state=seed).sort_index()
    builder = chart(big)
    add(builder, "XAxis", "x")
    y = add(builder, "YAxisWithMultipleColumns", ["y"])
    # One trace of as many points either way.
    choices = iter([["y"], ["x"]] * 100)

    def render():
        y.columns.value = next(choices)
        figure = shown_figure(builder)
        assert len(figure.data[0].x) == limit

    def take_sample():
        big.sample(n=limit, replace=False, random_state=seed).sort_index()

    def bare_px_on_sample():
        px.scatter(sample, x="x", y="y")

    def widget_on_sample():
        go.FigureWidget(px.scatter(sample, x="x", y="y"))

    times = interleaved({"render": render, "sample": take_sample, "px": bare_px_on_sample,
                         "px + FigureWidget": widget_on_sample}, runs=9)
    allowed = 1.2 * times["px"] + times["sample"]
    report(f"10M rows drawn through the builder, sampled to {limit} (ms)", times["render"] * 1e3)
    report("... the sample's own cost (ms)", times["sample"] * 1e3)
    report("bare px.scatter on the sample (ms)", times["px"] * 1e3)
    widget = times["px + FigureWidget"] - times["px"]
    report("... the FigureWidget made of its figure (ms)", widget * 1e3)
    report("ratio drawn / (1.2 x bare px + sample) (goal <= 1)", times["render"] / allowed, "x")
    report("... without the figure's trip to the browser (its FigureWidget)", (times["render"] - widget) / allowed,
           "x")
    builder.close()


def run():
    config.reset_options()
    join_of_30()
    option_change()
    large_frame()
