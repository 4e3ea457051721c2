"""What figures send to the browser on the sales sample (goal: <= 1 MB for any change and any new figure), counted at the comm.

A line of sales over time, drawn at once on this thread as a worker draws it, whose title is
changed again and again: beside it, what a FigureWidget made anew for the same figure sends
(each change made one before the chart kept its figure widget), and the time of both.

Then the first figure of each page: a chart's first figure and the first figure of each
exploration page (a column's summary, a date column's, two numeric columns, a category and a
number, and a column picked in a pair view, which builds the new pair's view anew). Each is
measured as a notebook without the interface sends it (plotly's widget code, 5 MB, in every
new figure) and as it is sent once a page that shows the interface has told the kernel that
it serves that code (the figure finds it there), interleaved.

Every message the kernel side sends is counted where it leaves for the browser (the comm): the
opening messages of new widgets and the updates of open ones, with their binary buffers; a
figure's bytes are those of its opening message and of every message to it afterwards.
"""
import json
import pathlib
import statistics
import sys
import time

import comm
import pandas as pd
import plotly.express as px

import frameloom
from common import report
from frameloom import chart_builder as cb
from frameloom import helper
from frameloom.helper import figure_widget

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from chart_support import History  # noqa: E402 - the chart tests' frame history

options = __import__("frameloom.views.chart_builder_options", fromlist=["_"])
CHANGES = 15
RUNS = 5


class Wire:
    """Counts the bytes of every message widgets send to the browser, and those of each
    figure widget."""

    def __init__(self):
        self.bytes = 0
        self.figures = []  # the comms of the figure widgets, in the order they opened
        wire = self

        class CountingComm:
            kernel = object()  # widgets send only on a comm with a kernel

            def __init__(self, data=None, buffers=None, **_):
                self.comm_id = str(id(self))
                self.bytes = 0
                state = (data or {}).get("state", {})
                if state.get("_anywidget_id") == "frameloom.helper.FigureWidget":
                    wire.figures.append(self)
                self.send(data, buffers)

            def send(self, data=None, buffers=None, **_):
                size = len(json.dumps(data, default=str)) + sum(memoryview(b).nbytes for b in buffers or ())
                self.bytes += size
                wire.bytes += size

            def on_msg(self, callback):
                pass

            def close(self, *args, **kwargs):
                pass

        self.comm_class = CountingComm


def choose(select, label):
    (value,) = [value for shown, value in select.options if shown == label]
    return value


def line_of_sales(sales):
    """A chart of a line of sales over time, drawn; the chart and its title field."""
    builder = cb.ChartBuilder(History(sales, "sales"), figure_type="line")
    for name, value in (("XAxis", "Date"), ("YAxisWithMultipleColumns", ["Sales"]), ("FigureTitle", "Sales")):
        held = [c for c in builder.configs if type(c).__name__ == name]
        if not held:
            builder.config_got_selected(getattr(options, name))
            held = [builder.configs[-1]]
        config = held[0]
        if hasattr(config, "columns"):
            config.columns.value = [choose(config.columns, label) for label in value]
        elif hasattr(config, "singleselect"):
            config.singleselect.value = choose(config.singleselect, value)
        else:
            config.textfield.value = value
    return builder, held[0].textfield


def title_changes(wire, sales):
    builder, title = line_of_sales(sales)
    (shown,) = builder.result_renderer.result_outlet.children
    figure = px.line(sales.sort_values(by=["Date"]), x="Date", y="Sales", title="Sales")
    changes, fresh, change_times, fresh_times = [], [], [], []
    for number in range(CHANGES):
        # Interleaved: a change through the chart, then a FigureWidget made anew.
        start_bytes, start = wire.bytes, time.perf_counter()
        title.value = f"Sales, take {number}"
        title.submit()  # Enter
        change_times.append(time.perf_counter() - start)
        changes.append(wire.bytes - start_bytes)
        assert builder.result_renderer.result_outlet.children == (shown,), "the figure widget was not kept"
        assert shown.layout.title.text == f"Sales, take {number}"
        start_bytes, start = wire.bytes, time.perf_counter()
        widget = figure_widget(figure)
        fresh_times.append(time.perf_counter() - start)
        fresh.append(wire.bytes - start_bytes)
        widget.close()
    builder.close()
    change, new = statistics.median(changes), statistics.median(fresh)
    report("bytes sent per title change, the figure kept (KB)", change / 1e3)
    report("bytes a FigureWidget made anew sends (KB)", new / 1e3)
    report("ratio kept / made anew", change / new, "x")
    report("against the goal (goal <= 1 MB)", change / 1e6, "x")
    report("title change through the chart, the figure kept (ms)", statistics.median(change_times) * 1e3)
    report("a FigureWidget made anew of the same figure (ms)", statistics.median(fresh_times) * 1e3)


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()):
        yield from _walk(child)


def first_figures(wire, sales):
    """The bytes of the first figure each page opens, sent as a notebook without the interface
    sends it and as it is sent once a page told that it serves plotly's widget code."""
    import frameloom.quorvis.__modules__ as q

    def chart():
        line_of_sales(sales)[0].close()

    def pair_view_pick():
        view = q.bivariate_plot(sales, "Sales", "Units")
        select = next(w for w in _walk(view) if type(w).__name__ == "Singleselect" and w.value == "Units")
        del wire.figures[:]
        select.value = "Category"

    pages = [("a chart", chart),
             ("a column's summary (plot(sales, 'Sales'))", lambda: q.plot(sales, "Sales")),
             ("a date column's summary (plot(sales, 'Date'))", lambda: q.plot(sales, "Date")),
             ("two numeric columns (plot(sales, 'Sales', 'Units'))", lambda: q.plot(sales, "Sales", "Units")),
             ("a category and a number (plot(sales, 'Category', 'Sales'))",
              lambda: q.plot(sales, "Category", "Sales")),
             ("a pair view's column picked (bivariate_plot)", pair_view_pick)]
    sha256 = helper._plotly_widget_sha256()
    for label, show in pages:
        sent = {False: [], True: []}
        for _ in range(RUNS):
            for told in (False, True):  # interleaved
                helper._SERVED_PLOTLY_WIDGETS = frozenset()
                if told:
                    helper.page_serves_plotly_widget(sha256)
                del wire.figures[:]
                show()
                sent[told].append(wire.figures[0].bytes)
        before, after = statistics.median(sent[False]), statistics.median(sent[True])
        print(f"  {label}, its first figure:")
        report("... with plotly's widget code in it (KB)", before / 1e3)
        report("... the page told that it serves the code (KB)", after / 1e3)
        report("... ratio told / code in it", after / before, "x")
        report("... against the goal (goal <= 1 MB)", after / 1e6, "x")
    helper._SERVED_PLOTLY_WIDGETS = frozenset()


def run():
    wire = Wire()
    real_create = comm.create_comm
    comm.create_comm = lambda **kwargs: wire.comm_class(**kwargs)
    real_run = options.execute_asynchronously
    real_background = helper.execute_asynchronously
    # Background work runs at once: a change or a page is measured whole.
    options.execute_asynchronously = lambda function, *args: function(*args)
    helper.execute_asynchronously = lambda function, *args: function(*args)
    try:
        sales = pd.read_csv(frameloom.sales_csv, parse_dates=["Date"])
        title_changes(wire, sales)
        first_figures(wire, sales)
    finally:
        comm.create_comm = real_create
        options.execute_asynchronously = real_run
        helper.execute_asynchronously = real_background
