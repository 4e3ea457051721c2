"""Chart style options: the cost of each discrete style, order, label and shape block, and the code of full editors."""
import statistics
import time

from common import ChartFigureType, ChartFrameHistory, report

STYLE_CLASSES = ["ColorDiscreteTheme", "LineTypeTheme", "MarkTheme", "ColorStyleForDiscreteValue",
                 "LineTypeStyleForValue", "MarkStyleForValue", "FigureColumnLabels", "FigureCategoryOrders",
                 "XAxisCategoryOrder", "XAxisType", "ShapeDrawRectangle", "ShapeDrawLine"]
ROUNDS = 7


class Builder:
    """The chart builder as the options use it; every request is dropped."""

    def __init__(self, df):
        # A notebook's namespace: the variable mode offers every name.
        self.frame_history = ChartFrameHistory(df, {f"var_{i}": i for i in range(200)})

    def get_figure_type(self):
        return ChartFigureType()

    def get_figure_type_name(self):
        return "scatter"

    def has_similar_and_valid_config(self, config_class):
        return False

    def request_figure_update(self):
        pass


def close(block):
    from frameloom.chart_builder import _close_block

    _close_block(block)


def block_costs(options, builder):
    """Each class made, rendered, asked is_valid() and get_code(), then closed as the chart
    builder closes a removed block; medians of interleaved rounds against a bare HTML widget."""
    import ipywidgets as widgets

    per_class = {name: [] for name in STYLE_CLASSES}
    bare = []
    for _ in range(ROUNDS):
        for name in STYLE_CLASSES:
            start = time.perf_counter()
            block = getattr(options, name)(chart_builder=builder)
            block.render()
            if block.is_valid():
                block.get_code()
            per_class[name].append(time.perf_counter() - start)
            close(block)
        start = time.perf_counter()
        widgets.HTML("x").close()
        bare.append(time.perf_counter() - start)
    medians = {name: statistics.median(times) for name, times in per_class.items()}
    bare_median = statistics.median(bare)
    slowest = max(medians, key=medians.get)
    average = statistics.mean(medians.values())
    report("average per class: construct, render, is_valid, get_code (ms)", average * 1e3)
    report(f"slowest: {slowest} (ms)", medians[slowest] * 1e3)
    report("bare ipywidgets HTML widget (ms)", bare_median * 1e3)
    report("ratio average class / bare widget", average / bare_median, "x")


def fill(editor, pairs):
    for i, (key, values) in enumerate(pairs):
        if i:
            editor.add_selector()
        row = editor.get_selectors()[-1]
        row.key_item.value = key
        for j, value in enumerate(values):
            if j:
                row.value_item.add_selector()
            row.value_item.get_selectors()[-1].item_input.value = value


def editor_code(options, builder, columns=10, values=30):
    """The code of a full category-order editor (`columns` rows of `values` values) against
    reading the editor's value alone, which any code of it must do: the difference is the
    quoting of every label through `string_to_code`; medians of interleaved runs."""
    block = options.FigureCategoryOrders(chart_builder=builder)
    fill(block.category_orders, [(f"column {c}", [f"value {c}-{v}'s" for v in range(values)])
                                 for c in range(columns)])
    read, code = [], []
    for _ in range(ROUNDS * 3):
        start = time.perf_counter()
        block.category_orders.value
        read.append(time.perf_counter() - start)
        start = time.perf_counter()
        block.get_code()
        code.append(time.perf_counter() - start)
    close(block)
    report(f"category orders of {columns}x{values} values: get_code() (ms)", statistics.median(code) * 1e3)
    report("the same editor's value read alone (ms)", statistics.median(read) * 1e3)
    report("ratio get_code / value read", statistics.median(code) / statistics.median(read), "x")


def run():
    import pandas as pd

    import frameloom
    import frameloom.views.chart_builder_options as options

    builder = Builder(pd.read_csv(frameloom.sales_csv, parse_dates=["Date"]))
    block_costs(options, builder)
    editor_code(options, builder)
