"""Static image export: redraws of a chart with a PNG export through the chart builder, with the browser kept running and with one started per image."""
import pathlib
import statistics
import sys
import tempfile
import time

import pandas as pd

import frameloom
from common import report
from frameloom import _image_engine, chart_builder as cb
from frameloom import config, helper

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from chart_support import History  # noqa: E402 - the chart tests' frame history

options = __import__("frameloom.views.chart_builder_options", fromlist=["_"])


def chart(df, png=None):
    """A scatter of the sales sample, drawn at once on this thread as a worker draws it; with
    a PNG export when `png` is given."""
    builder = cb.ChartBuilder(History(df), figure_type="scatter")
    settings = [("XAxis", "singleselect", "Units"), ("YAxisWithMultipleColumns", "columns", ["Sales"])]
    if png is not None:
        settings.append(("FigureExportAsStaticImage", "file_name", str(png)))
    for name, input_name, value in settings:
        builder.config_got_selected(getattr(options, name))
        getattr(builder.configs[-1], input_name).value = value
    return builder


class TimedLock:
    """The plotly lock, timing how long it is held: the exploration's figures wait that long."""

    def __init__(self, lock):
        self.lock, self.depth, self.since, self.held = lock, 0, 0.0, 0.0

    def acquire(self, *args, **kwargs):
        got = self.lock.acquire(*args, **kwargs)
        if got:
            self.depth += 1
            if self.depth == 1:
                self.since = time.perf_counter()
        return got

    def release(self):
        self.depth -= 1
        if self.depth == 0:
            self.held += time.perf_counter() - self.since
        self.lock.release()

    def __enter__(self):
        return self.acquire()

    def __exit__(self, *exc_info):
        self.release()


def interleaved(steps, runs, lock):
    """Median seconds of each step's timed part and of the lock's hold in it, the runs of all
    steps interleaved; each step is (untimed preparation, timed part)."""
    times = {name: [] for name in steps}
    held = {name: [] for name in steps}
    for _ in range(runs):
        for name, (prepare, timed) in steps.items():
            prepare()
            lock.held = 0.0
            start = time.perf_counter()
            timed()
            times[name].append(time.perf_counter() - start)
            held[name].append(lock.held)
    return ({name: statistics.median(values) for name, values in times.items()},
            {name: statistics.median(values) for name, values in held.items()})


def redraws():
    """The redraw after the first (browser kept), the first (browser started), one with a
    browser started for the image alone (as without the kept browser) and the same chart
    without an export; medians of interleaved runs."""
    options.execute_asynchronously = lambda function, *args: function(*args)
    sales = pd.read_csv(frameloom.sales_csv)
    folder = pathlib.Path(tempfile.mkdtemp(prefix="frameloom-bench-image-"))
    png = folder / "chart.png"
    with_export, without_export = chart(sales, png), chart(sales)
    start = helper.start_image_server

    def drawn(builder, image):
        builder.force_figure_update()
        (figure,) = builder.result_renderer.result_outlet.children
        assert hasattr(figure, "data"), figure
        if image:
            assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
            png.unlink()

    def kept():
        helper.start_image_server = start
        start()

    def stopped(start_at_export):
        def prepare():
            _image_engine.stop_image_server()
            helper.start_image_server = start if start_at_export else (lambda: None)
        return prepare

    steps = {
        "kept": (kept, lambda: drawn(with_export, True)),
        "first": (stopped(True), lambda: drawn(with_export, True)),
        "per image": (stopped(False), lambda: drawn(with_export, True)),
        "no export": (lambda: None, lambda: drawn(without_export, False)),
    }
    lock = TimedLock(helper.PLOTLY_LOCK)
    helper.PLOTLY_LOCK = lock
    try:
        times, held = interleaved(steps, runs=7, lock=lock)
    finally:
        helper.PLOTLY_LOCK = lock.lock
        helper.start_image_server = start
        _image_engine.stop_image_server()
        with_export.close()
        without_export.close()
    report("redraw with a PNG export, browser kept (ms; goal <= 1000)", times["kept"] * 1e3)
    report("first redraw with a PNG export, browser started (ms)", times["first"] * 1e3)
    report("redraw with a PNG export, a browser per image (ms)", times["per image"] * 1e3)
    report("redraw of the same chart without an export (ms)", times["no export"] * 1e3)
    report("the image alone, browser kept (ms)", (times["kept"] - times["no export"]) * 1e3)
    report("the image alone, a browser per image (ms)", (times["per image"] - times["no export"]) * 1e3)
    report("ratio redraw browser per image / browser kept", times["per image"] / times["kept"], "x")
    report("plotly lock held in a redraw, browser kept (ms)", held["kept"] * 1e3)
    report("... in the first redraw, browser started (ms)", held["first"] * 1e3)
    report("... in a redraw with a browser per image (ms)", held["per image"] * 1e3)


def run():
    config.reset_options()
    redraws()
