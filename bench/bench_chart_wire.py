"""Chart builder: what a property change sends to the browser on the sales sample (goal: <= 1 MB), counted at the comm, and its time.

A line of sales over time, drawn at once on this thread as a worker draws it, whose title is
changed again and again. Every message the kernel side sends is counted where it leaves for
the browser (the comm): the opening messages of new widgets and the updates of open ones,
with their binary buffers. Beside it, what a FigureWidget made anew for the same figure sends
(each change made one before the chart kept its figure widget), and the time of both.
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
from frameloom.helper import figure_widget

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from chart_support import History  # noqa: E402 - the chart tests' frame history

options = __import__("frameloom.views.chart_builder_options", fromlist=["_"])
CHANGES = 15


class Wire:
    """Counts the bytes of every message widgets send to the browser."""

    def __init__(self):
        self.bytes = 0
        wire = self

        class CountingComm:
            kernel = object()  # widgets send only on a comm with a kernel

            def __init__(self, data=None, buffers=None, **_):
                self.comm_id = str(id(self))
                wire.count(data, buffers)

            def send(self, data=None, buffers=None, **_):
                wire.count(data, buffers)

            def on_msg(self, callback):
                pass

            def close(self, *args, **kwargs):
                pass

        self.comm_class = CountingComm

    def count(self, data, buffers):
        self.bytes += len(json.dumps(data, default=str)) + sum(memoryview(b).nbytes for b in buffers or ())


def choose(select, label):
    (value,) = [value for shown, value in select.options if shown == label]
    return value


def run():
    wire = Wire()
    real_create = comm.create_comm
    comm.create_comm = lambda **kwargs: wire.comm_class(**kwargs)
    options.execute_asynchronously = lambda function, *args: function(*args)
    try:
        sales = pd.read_csv(frameloom.sales_csv, parse_dates=["Date"])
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
        title = held[0].textfield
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
    finally:
        comm.create_comm = real_create
    change, new = statistics.median(changes), statistics.median(fresh)
    report("bytes sent per title change, the figure kept (KB)", change / 1e3)
    report("bytes a FigureWidget made anew sends (KB)", new / 1e3)
    report("ratio kept / made anew", change / new, "x")
    report("against the goal (goal <= 1 MB)", change / 1e6, "x")
    report("title change through the chart, the figure kept (ms)", statistics.median(change_times) * 1e3)
    report("a FigureWidget made anew of the same figure (ms)", statistics.median(fresh_times) * 1e3)
