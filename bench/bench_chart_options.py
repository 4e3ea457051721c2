"""Chart options: import time of the module, and the cost of each class's block on the Titanic sample."""
import inspect
import statistics
import subprocess
import sys
import time

from common import ChartFigureType, ChartFrameHistory, report

MODULE = "frameloom.views.chart_builder_options"
# What the module imports, so that the difference is the module's own work.
BASE = ("import inspect, textwrap, traceback, attr, ipywidgets, plotly.graph_objs, IPython.display, "
        "frameloom._environment, frameloom.config, frameloom.helper, frameloom.widgets.panel_stack, "
        "frameloom.widgets, frameloom.widget_combinations, frameloom.views.palette_catalog, "
        "frameloom.views.marker_symbol_table")


def import_time():
    """The module's import in fresh interpreters that hold what it imports, timed inside each
    (a whole interpreter's start varies by more than the module costs on a shared machine),
    against importing one of those collaborators there; medians of interleaved runs."""
    timed = {}
    probe = ("import time; {base}; start = time.perf_counter(); import {target}; "
             "print(time.perf_counter() - start)")
    # The reference: the exploration's plots module, another compiled module of plotly figures.
    targets = {"module": MODULE, "frameloom.quorvis.plots": "frameloom.quorvis.plots"}
    for _ in range(9):
        for label, target in targets.items():
            out = subprocess.run([sys.executable, "-c", probe.format(base=BASE, target=target)], check=True,
                                 capture_output=True, text=True).stdout
            timed.setdefault(label, []).append(float(out.strip().splitlines()[-1]))
    module, reference = statistics.median(timed["module"]), statistics.median(timed["frameloom.quorvis.plots"])
    report("import of the chart options module after its imports (ms; goal <= 60)", module * 1e3)
    report("import of frameloom.quorvis.plots likewise (ms)", reference * 1e3)
    report("ratio module / 60 ms", module / 0.060, "x")


class Builder:
    """The chart builder as the options use it; every request is dropped."""

    df_is_outdated = False

    def __init__(self, df):
        self.frame_history = ChartFrameHistory(df)

    def get_figure_type(self):
        return ChartFigureType()

    def get_figure_type_name(self):
        return "scatter"

    def has_similar_and_valid_config(self, config_class):
        return False

    def maybe_get_similar_config(self, config_class):
        return None

    def config_can_be_selected_by_user(self, config_class):
        return True

    def request_figure_update(self, *args):
        pass

    force_figure_update = remove_config = replace_config = config_got_selected = refresh_ui = request_figure_update


def use(cls, builder, block_base):
    """An instance of `cls` as the chart builder makes it, asked for its code where it can."""
    if not issubclass(cls, block_base):
        return cls()
    block = cls(chart_builder=builder)
    if hasattr(block, "is_valid"):
        try:
            if block.is_valid():
                block.get_code()
        except NotImplementedError:  # an abstract base: nothing to ask
            pass
    return block


# What an abstract base leaves for its subclasses to fill.
PLACEHOLDER = "TO BE OVERRIDEN"


def leaves_a_placeholder(cls, classes):
    """Whether `cls` still carries a placeholder that a subclass in the module fills: a base
    such as TextfieldKwarg. A class that keeps its placeholder and has no subclass is an
    option of its own (a figure statement needs no keyword; the service blocks have no name)."""
    placeholders = {key for key in dir(cls) if not key.startswith("__")
                    and isinstance(value := getattr(cls, key, None), str) and value == PLACEHOLDER}
    return any(issubclass(other, cls) and other is not cls and
               any(getattr(other, key, PLACEHOLDER) != PLACEHOLDER for key in placeholders)
               for other in classes) if placeholders else False


def concrete_blocks(classes, builder, block_base):
    """The blocks of `classes` that the chart builder can make and use, and the abstract
    bases left out: a base whose construction raises NotImplementedError (a method left to
    its subclasses) or AttributeError (a class attribute left to them, as the axis family
    bases leave `axis_code`), or that leaves a placeholder to a subclass."""
    concrete, abstract = [], []
    for cls in classes:
        if not issubclass(cls, block_base):
            continue  # mixins, families and the code record are no blocks
        if leaves_a_placeholder(cls, classes):
            abstract.append(cls)
            continue
        try:
            made = use(cls, builder, block_base)
        except (NotImplementedError, AttributeError):
            abstract.append(cls)
            continue
        made.close()
        concrete.append(cls)
    return concrete, abstract


def class_costs():
    """Every concrete block of the module, made and asked in turn; medians of interleaved
    rounds, against a bare ipywidgets HTML widget (the least any block costs)."""
    import ipywidgets as widgets
    import pandas as pd

    import frameloom
    import frameloom.views.chart_builder_options as options

    builder = Builder(pd.read_csv(frameloom.titanic_csv))
    every_class = [value for name, value in vars(options).items()
                   if inspect.isclass(value) and value.__module__ == MODULE and value.__name__ == name]
    classes, abstract = concrete_blocks(every_class, builder, options.PlotCreatorBlock)
    per_class = {cls: [] for cls in classes}
    bare = []
    for _ in range(7):
        for cls in classes:
            start = time.perf_counter()
            made = use(cls, builder, options.PlotCreatorBlock)
            per_class[cls].append(time.perf_counter() - start)
            if isinstance(made, widgets.Widget):
                made.close()
        start = time.perf_counter()
        widgets.HTML("x").close()
        bare.append(time.perf_counter() - start)
    medians = {cls: statistics.median(times) for cls, times in per_class.items()}
    average = statistics.mean(medians.values())
    slowest = max(medians, key=medians.get)
    report("classes of the module (count)", len(every_class))
    report("abstract bases left out (count): " + " ".join(cls.__name__ for cls in abstract), len(abstract))
    report("concrete blocks made and asked (count)", len(classes))
    report("average per class: construct, is_valid(), get_code() (ms; goal <= 1)", average * 1e3)
    report(f"slowest: {slowest.__name__} (ms)", medians[slowest] * 1e3)
    report("bare ipywidgets HTML widget (ms)", statistics.median(bare) * 1e3)
    report("ratio average class / bare widget", average / statistics.median(bare), "x")


def run():
    import_time()
    class_costs()
