"""What the first chart and the first figure of a kernel need, made ready in the background
once an interface is open (`warm_up_charts`), so that neither waits when the user asks:

- "Create chart" imports the chart modules, and plotly express with them (0.4 s);
- plotly's first figure makes its templates and the classes of a figure's parts (0.5 s);
- the first figure widget (a chart's, or an exploration view's) imports plotly's renderers,
  which import nbformat and jsonschema, whose format checkers build dozens of grammars
  (1.5-2 s wherever JupyterLab is installed beside the kernel).

Each is a stage of `frameloom._background.warm_up`: done once per process, giving way to steps,
stopped at the interpreter's exit; an optional module that is missing (nbformat, jsonschema)
is plotly's concern and logs nothing here."""
from frameloom import _background


def _import_chart_modules():
    from frameloom.chart_builder import options_module

    options_module()


def _import_figure_widget():
    from plotly.graph_objs import FigureWidget  # noqa: F401 - the import is the work


def _build_a_first_figure():
    import pandas as pd

    from frameloom.helper import PLOTLY_LOCK

    # Built holding the lock, as every figure off the main thread; a figure built meanwhile
    # makes what this one would, so none waits for the other.
    if not PLOTLY_LOCK.acquire(blocking=False):
        return
    try:
        import plotly.express as px

        px.scatter(pd.DataFrame({"x": [0, 1], "y": [0, 1]}), x="x", y="y")
    finally:
        PLOTLY_LOCK.release()


# Stages of `frameloom._background.warm_up`: name, work, whether it runs frameloom's compiled code.
CHART_MODULES = ("chart modules", _import_chart_modules, True)
FIGURE_WIDGET = ("plotly's figure widget", _import_figure_widget, False)
FIRST_FIGURE = ("plotly's first figure", _build_a_first_figure, False)


def warm_up_charts():
    """Start making the first "Create chart" and the first figure quick, in the background;
    returns at once, and does nothing once started. A figure's parts are made before its
    widget, by a chart as by an exploration view: plotly's first figure comes first."""
    _background.warm_up(CHART_MODULES, FIRST_FIGURE, FIGURE_WIDGET)
