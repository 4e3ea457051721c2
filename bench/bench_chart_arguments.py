"""Chart keyword options: each preset made, filled and asked for its code on the Titanic sample."""
import statistics
import time

from common import ChartFigureType, ChartFrameHistory, report


class Builder:
    """The chart builder as the options use it, with a colour option for the scale type."""

    def __init__(self, df):
        self.frame_history = ChartFrameHistory(df)
        self.color = None

    def get_figure_type(self):
        return ChartFigureType()

    def get_figure_type_name(self):
        return "scatter"

    def has_similar_and_valid_config(self, config_class):
        return self.color is not None and self.color.is_valid()

    def maybe_get_similar_config(self, config_class):
        return self.color

    def request_figure_update(self, *args):
        pass


def fill(option, options):
    """What a user puts in: a number or a title, the second row of a select, two columns."""
    if isinstance(option, options.TextfieldKwarg):
        option.textfield.value = option.textfield.value or (
            "0.5" if isinstance(option, (options.FloatBetween0And1Kwarg, options.ColorContinuousThemeMidpoint))
            else "400" if isinstance(option, options.PositiveIntegerKwarg) else "A title")
    elif isinstance(option, options.MultipleDataframeColumnsKwarg):
        option.columns.value = ["Age", "Fare"]
    elif isinstance(option, options.SingleDataframeColumnKwarg):
        option.singleselect.value = "Sex"
    else:
        option.singleselect.value = option.singleselect.options[-1][1]


def median_of_rounds(steps, rounds=7):
    """Medians of interleaved rounds: every step once per round, so a busy moment of the shared
    machine touches all steps alike."""
    times = {name: [] for name in steps}
    for _ in range(rounds):
        for name, step in steps.items():
            start = time.perf_counter()
            step()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def run():
    import ipywidgets as widgets
    import pandas as pd

    import frameloom
    import frameloom.views.chart_builder_options as options

    builder = Builder(pd.read_csv(frameloom.titanic_csv))
    builder.color = options.Color(chart_builder=builder)
    builder.color.singleselect.value = "Pclass"
    first, last = list(vars(options)).index("TextfieldKwarg"), list(vars(options)).index("TreemapHierarchy")
    presets = [value for value in list(vars(options).values())[first:last + 1]
               if isinstance(value, type) and not value.__name__.endswith("Kwarg")
               and value.__name__ != "GenericColorTheme"]

    def use(cls):
        option = cls(chart_builder=builder)
        fill(option, options)
        if option.is_valid():
            option.get_code()
        option.close()

    def bare():
        widgets.HTML("x").close()

    steps = {cls.__name__: (lambda cls=cls: use(cls)) for cls in presets}
    steps["bare widget"] = bare
    medians = median_of_rounds(steps)
    bare_time = medians.pop("bare widget")
    average = statistics.mean(medians.values())
    slowest = max(medians, key=medians.get)
    report("presets made, filled and asked (count)", len(medians))
    report("average per preset (ms)", average * 1e3)
    report(f"slowest: {slowest} (ms)", medians[slowest] * 1e3)
    report("ratio average preset / bare ipywidgets HTML widget", average / bare_time, "x")

    # A typed number is checked for a literal before it is written; a title is quoted only.
    width, title = options.FigureWidth(chart_builder=builder), options.FigureTitle(chart_builder=builder)
    width.textfield.value, title.textfield.value = "090", "A title"
    codes = median_of_rounds({"number": lambda: [width.get_code() for _ in range(200)],
                              "title": lambda: [title.get_code() for _ in range(200)]}, rounds=9)
    report("get_code of a typed number (us)", codes["number"] / 200 * 1e6)
    report("get_code of a typed title (us)", codes["title"] / 200 * 1e6)
    report("ratio number / title", codes["number"] / codes["title"], "x")
