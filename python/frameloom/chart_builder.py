"""The chart builder: a figure type, the chart's properties as blocks, and the plotly code
they join into, which the result renderer runs and draws.

    builder = ChartBuilder(frame_history)      # a DfManager
    builder.set_figure_type("line")
    builder.config_got_selected(XAxis)          # what a pick in the property search does
    builder.widget                              # the panel, shown in the interface's "Chart" tab

The properties are the classes of `frameloom.views.chart_builder_options`. Figure types name
them by their class names and look them up in that module at each use, so a figure type
offers what the module has and nothing breaks while classes are missing. The module is
imported on first use, never at `import frameloom`.

The joined code of the valid properties that the figure type supports:

    import plotly.express as px
    import plotly.graph_objs as go
    <the properties' own import lines>

    fig = px.line(df.sample(...).sort_index(), x='Date', y='Sales')
    fig.update_layout(...)
    fig.write_json(...)                         # the exports last, in the order added
    fig

keywords of the px call from `kwargs`, frame adjustments chained onto the frame from
`df_adjustments`, figure statements from `figure_adjustments` with the figure placeholder
replaced by the figure variable, and `DF_OLD` replaced by the current frame's name. The
placeholders are replaced only where they stand as code: a label or typed text that reads
like one is the user's data. `import pandas as pd` is added when a literal needs it (a time
as a column label). A frame whose column labels are tuples (several column levels) is drawn
under their texts as one-level names, since plotly reads a tuple as data:

    fig = px.scatter(df.set_axis(df.columns.map(str), axis=1), x="('a', 'x')", y="('a', 'y')")
"""
import contextlib
import html
import importlib

import ipywidgets as widgets
import pandas as pd

from frameloom._code_tokens import replace_names
from frameloom.helper import DF_OLD, close_widget_tree, notification
from frameloom.widgets import Singleselect

OPTIONS_MODULE = "frameloom.views.chart_builder_options"

# The figure placeholder of the options' figure statements (the options module's `FIGURE`).
FIGURE = "figure__frameloom_template_name"

# Always part of a chart, never offered in the property search.
HIDDEN_CONFIGS = ("Sampling",)


def options_module():
    """The chart options module, or None in an installation without it."""
    try:
        return importlib.import_module(OPTIONS_MODULE)
    except ModuleNotFoundError as error:
        if error.name != OPTIONS_MODULE:
            raise
        return None


def option_class(name):
    """The options module's class `name`, or None while the module has no such class."""
    found = getattr(options_module(), name, None)
    return found if isinstance(found, type) else None


def _classes(names):
    return [cls for cls in map(option_class, names) if cls is not None]


def _config_class(config):
    return config if isinstance(config, type) else type(config)


def _family(cls):
    # A class belongs to a family when it can take over a sibling's state and names one.
    if not hasattr(cls, "apply_family_state"):
        return None
    return getattr(cls, "config_family", None)


class FigureType:
    """One kind of plotly figure and the properties made for it.

    name: what the figure type choice shows; call: the function that makes the figure
    ("px.scatter", or "go.Figure" for a figure that its properties fill with traces);
    supported: the class names the property search offers, in that order; required: class
    names added with the figure type, which cannot be deleted; draw_needs: groups of class
    names, each of which needs one valid property before the figure can be drawn."""

    def __init__(self, name, call, supported, required=(), draw_needs=()):
        self.name = name
        self.call = call
        self.supported = (*supported, *HIDDEN_CONFIGS)
        self.required = (*HIDDEN_CONFIGS, *required)
        self.draw_needs = tuple(tuple(group) for group in draw_needs)

    def __str__(self):
        return self.name

    def __repr__(self):
        return f"FigureType({self.name!r})"

    @property
    def makes_express_figure(self):
        return self.call.startswith("px.")

    def get_all_supported_configs(self):
        """The property classes this figure type offers, axes first."""
        return _classes(self.supported)

    def get_required_configs(self):
        return _classes(self.required)

    def supports_config(self, config):
        """Whether the figure type takes the property (a configuration or its class). A
        subclass is a property of its own: it is supported only when it is named."""
        cls = _config_class(config)
        return cls.__name__ in self.supported and option_class(cls.__name__) is cls

    def requires_config(self, config):
        cls = _config_class(config)
        return cls.__name__ in self.required and option_class(cls.__name__) is cls

    def maybe_get_supported_config_class_from_same_family(self, config):
        """The supported class of `config`'s family, other than its own, or None."""
        cls = _config_class(config)
        family = _family(cls)
        if family is None:
            return None
        for candidate in self.get_all_supported_configs():
            if candidate is not cls and _family(candidate) == family:
                return candidate
        return None

    def missing_for_drawing(self, classes):
        """The groups of `draw_needs` that none of `classes` (the valid properties) fills."""
        names = {cls.__name__ for cls in classes}
        return [group for group in self.draw_needs if not names.intersection(group)]


# ---------------------------------------------------------------- the figure types

X = ("XAxis",)
X_SORTED = ("XAxisWithMaybeSortColumn",)
Y_ONE = ("YAxisWithSingleColumn",)
Y_MANY = ("YAxisWithMultipleColumns",)
XY_NEEDS = (("XAxis", "XAxisWithMaybeSortColumn", "YAxisWithSingleColumn", "YAxisWithMultipleColumns"),)
XYZ_NEEDS = (("XAxis",), ("YAxisWithSingleColumn",), ("ZAxis",))
DISCRETE_COLORS = ("Color", "ColorDiscreteTheme", "ColorStyleForDiscreteValue")
CONTINUOUS_COLORS = ("ColorScaleType", "ColorContinuousTheme", "ColorContinuousThemeRange",
                     "ColorContinuousThemeMidpoint")
MARKS = ("MarkShape", "MarkTheme", "MarkStyleForValue")
SIZES = ("MarkSize", "MarkMaxSize")
HOVER = ("HoverTitle", "HoverInfoColumns")
FACETS = ("FacetRow", "FacetColumn", "FacetColumnWrap", "FacetRowSpacing", "FacetColumnSpacing")
ERROR_BARS_XY = ("XAxisErrorBar", "XAxisNegativeErrorBar", "YAxisErrorBar", "YAxisNegativeErrorBar")
ERROR_BARS_Z = ("ZAxisErrorBar", "ZAxisNegativeErrorBar")
LINE_TYPES = ("LineGroup", "LineType", "LineTypeTheme", "LineTypeStyleForValue")
# The x and y axes of a flat figure; a 3D figure's axes live in its scene.
AXES_2D = ("XAxisTitle", "YAxisAxisTitle", "XAxisMinMaxRange", "YAxisMinMaxRange", "XAxisType",
           "XAxisCategoryOrder", "XAxisLinearScale", "YAxisLinearScale", "XAxisLogScale", "YAxisLogScale",
           "XAxisRotateAxisLabels", "YAxisRotateAxisLabels", "XAxisDistanceBetweenTicks",
           "YAxisDistanceBetweenTicks", "XAxisRangeSlider", "XAxisDefaultDateRangeSelectors")
SHAPES = ("ShapeDrawLine", "ShapeDrawRectangle")
AXES_3D = ("XAxisMinMaxRange", "YAxisMinMaxRange", "ZAxisMinMaxRange", "ZAxisAxisTitle", "ZAxisLinearScale",
           "ZAxisLogScale", "ZAxisRotateAxisLabels", "ZAxisDistanceBetweenTicks")
# The layout keywords of every px call: a go figure takes them through update_layout.
LAYOUT = ("FigureTitle", "FigureTheme", "FigureWidth", "FigureHeight")
# Each saves the figure as it is then: they run after every other figure statement.
EXPORTS = ("FigureExportAsStaticImage", "FigureExportAsJSON", "FigureExportAsPlotlyFile")
FIGURE_WIDE = ("LegendTitle", "FigureAutoSize", *EXPORTS)
EXPRESS_TAIL = ("FigureCategoryOrders", "FigureColumnLabels", *LAYOUT, *FIGURE_WIDE, "Animation_DemandTest")
TREE = ("TreemapHierarchy", "TreemapSectorSize", "TreemapHint", "TreemapAggregationFunctionHint",
        "TreemapSectorSizeDisplayMode", "TreemapMaxDepth", *DISCRETE_COLORS, *CONTINUOUS_COLORS, *HOVER,
        "FigureColumnLabels", *LAYOUT, *FIGURE_WIDE, "Animation_DemandTest")

FIGURE_TYPES = {figure_type.name: figure_type for figure_type in [
    FigureType("scatter", "px.scatter",
               [*X, *Y_MANY, *DISCRETE_COLORS, *CONTINUOUS_COLORS, "ColorOpacity", *SIZES, *MARKS,
                "MarkTextLabel", *HOVER, *FACETS, *ERROR_BARS_XY, "Trendline", "TrendlineColor",
                "XAxisMarginalDistribution", "YAxisMarginalDistribution", "FigureRenderMode", *AXES_2D, *SHAPES,
                *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("line", "px.line",
               [*X_SORTED, *Y_MANY, *DISCRETE_COLORS, *LINE_TYPES, "LineShapeInterpolation", "LineAddMarkers",
                *MARKS, "MarkTextLabel", *HOVER, *FACETS, *ERROR_BARS_XY, "FigureRenderMode", *AXES_2D,
                *SHAPES, *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("area", "px.area",
               [*X_SORTED, *Y_MANY, *DISCRETE_COLORS, "LineGroup", "LineShapeInterpolation", "LineAddMarkers",
                "FigureNormalizeGroups", *MARKS, "MarkTextLabel", *HOVER, *FACETS, *AXES_2D, *SHAPES,
                *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("bar", "px.bar",
               [*X, *Y_MANY, *DISCRETE_COLORS, *CONTINUOUS_COLORS, "ColorOpacity", "BarOrientation",
                "BarDisplayMode", "MarkTextLabel", *HOVER, *FACETS, *ERROR_BARS_XY, *AXES_2D, *SHAPES,
                *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    # No orientation: a histogram lies the way its one axis says, and plotly fails on a
    # horizontal one of x alone.
    FigureType("histogram", "px.histogram",
               [*X, *Y_ONE, *DISCRETE_COLORS, "ColorOpacity", "HistogramAggregationFunction",
                "HistogramNormalization", "BarNormalizeValues", "CumulativeSumOfValues", "FigureNumberOfBins",
                "BarDisplayMode", "FigureMarginalDistribution", *HOVER, *FACETS, *AXES_2D,
                *SHAPES, *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("box", "px.box",
               [*X, *Y_MANY, *DISCRETE_COLORS, "BoxPlotColorGroupMode", "BoxNotchStyle", "FigureShowDataPoints",
                *HOVER, *FACETS, *AXES_2D, *SHAPES, *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("violin", "px.violin",
               [*X, *Y_MANY, *DISCRETE_COLORS, "ViolinPlotColorGroupMode", "FigureAddBoxPlotToViolinPlot",
                "FigureShowDataPoints", *HOVER, *FACETS, *AXES_2D, *SHAPES, *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("strip", "px.strip",
               [*X, *Y_MANY, *DISCRETE_COLORS, "StripPlotColorGroupMode", *HOVER, *FACETS, *AXES_2D, *SHAPES,
                *EXPRESS_TAIL], draw_needs=XY_NEEDS),
    FigureType("pie", "px.pie",
               ["PiechartSectorValue", "PiechartSectorLabel", *DISCRETE_COLORS, "ColorOpacity", *HOVER, *FACETS,
                *EXPRESS_TAIL], draw_needs=[("PiechartSectorValue", "PiechartSectorLabel")]),
    FigureType("treemap", "px.treemap", TREE, draw_needs=[("TreemapHierarchy",)]),
    FigureType("sunburst", "px.sunburst", TREE, draw_needs=[("TreemapHierarchy",)]),
    FigureType("density heatmap", "px.density_heatmap",
               [*X, *Y_ONE, "ZAxis", "HistogramAggregationFunction", "HistogramNormalization", "XAxisNumberOfBins",
                "YAxisNumberOfBins", "ColorContinuousTheme", "ColorContinuousThemeRange",
                "ColorContinuousThemeMidpoint", "XAxisMarginalDistribution", "YAxisMarginalDistribution", *HOVER,
                *FACETS, *AXES_2D, *SHAPES, *EXPRESS_TAIL],
               # No opacity: px passes it to the heatmap's markers, which plotly refuses.
               draw_needs=[("XAxis",), ("YAxisWithSingleColumn",)]),
    FigureType("density contour", "px.density_contour",
               [*X, *Y_ONE, "ZAxis", *DISCRETE_COLORS, "HistogramAggregationFunction", "HistogramNormalization",
                "XAxisNumberOfBins", "YAxisNumberOfBins", "XAxisMarginalDistribution", "YAxisMarginalDistribution",
                "Trendline", "TrendlineColor", *HOVER, *FACETS, *AXES_2D, *SHAPES, *EXPRESS_TAIL],
               draw_needs=[("XAxis",), ("YAxisWithSingleColumn",)]),
    FigureType("3D scatter", "px.scatter_3d",
               [*X, *Y_ONE, "ZAxis", *DISCRETE_COLORS, *CONTINUOUS_COLORS, "ColorOpacity", *SIZES, *MARKS,
                "MarkTextLabel", *HOVER, *ERROR_BARS_XY, *ERROR_BARS_Z, *AXES_3D, *EXPRESS_TAIL],
               draw_needs=XYZ_NEEDS),
    FigureType("3D line", "px.line_3d",
               [*X, *Y_ONE, "ZAxis", *DISCRETE_COLORS, *LINE_TYPES, "LineAddMarkers", *MARKS, "MarkTextLabel",
                *HOVER, *ERROR_BARS_XY, *ERROR_BARS_Z, *AXES_3D, *EXPRESS_TAIL], draw_needs=XYZ_NEEDS),
    FigureType("scatter matrix", "px.scatter_matrix",
               ["FigureSelectColumns", *DISCRETE_COLORS, *CONTINUOUS_COLORS, "ColorOpacity", *SIZES, *MARKS,
                *HOVER, *EXPRESS_TAIL], draw_needs=[("FigureSelectColumns",)]),
    FigureType("candlestick", "go.Figure",
               ["CandlestickProperties", *LAYOUT, "XAxisRangeSlider", "XAxisDefaultDateRangeSelectors",
                "XAxisTitle", "YAxisAxisTitle", "XAxisType", "YAxisLinearScale", "YAxisLogScale",
                "XAxisRotateAxisLabels", "YAxisRotateAxisLabels", "XAxisDistanceBetweenTicks",
                "YAxisDistanceBetweenTicks", *SHAPES, *FIGURE_WIDE],
               required=["CandlestickProperties"], draw_needs=[("CandlestickProperties",)]),
]}

DEFAULT_FIGURE_TYPE = "scatter"


# ---------------------------------------------------------------- the joined code


def _keyword(text):
    return text.split("=", 1)[0].strip()


# Every name the chart code binds besides the frame: its imports, the figure variable and the
# sampled frame of a go figure (see `join_code`). A notebook variable of one of these names is
# replaced where the code runs, so the code can never read it.
CHART_CODE_NAMES = ("px", "go", "pio", "fig", "figure", "fig_df", "fig_sample", "figure_df", "figure_sample")


def figure_variable(df_name):
    """The variable the chart code leaves the figure in: never the frame's own name."""
    return "fig" if df_name != "fig" else "figure"


def flat_column_name(label):
    """The name a column goes by in the chart code: a tuple label (a column of several
    levels) by its text, which the chart's frame takes (see `join_code`); others as they are."""
    return str(label) if isinstance(label, tuple) else label


def _flat_names_adjustment(df_name, columns):
    # plotly reads a tuple as data, never as a column: the chart's frame gets one-level names,
    # the labels' texts, which the axis titles then show.
    if isinstance(columns, pd.MultiIndex):
        return f".set_axis({df_name}.columns.map(str), axis=1)"
    # Tuples are among labels of mixed kinds only: pandas keeps the kind with the labels, so a
    # frame of texts or numbers (thousands of columns) is not scanned at every update.
    if getattr(columns, "inferred_type", "mixed") not in ("mixed", "mixed-integer"):
        return ""
    if not any(isinstance(label, tuple) for label in columns):
        return ""
    if all(isinstance(label, tuple) for label in columns):
        return f".set_axis({df_name}.columns.map(str), axis=1)"
    return f".set_axis([str(c) if isinstance(c, tuple) else c for c in {df_name}.columns], axis=1)"


def _uses_name(code, name):
    # Whether `name` stands as code (not inside a literal or a comment).
    return replace_names(code, {name: name + "_"}) != code


def join_code(figure_type, records, df_name, result_name, columns=()):
    """The chart code of `records` (the code records of the valid properties, in order) for
    `figure_type`, on the frame named `df_name` whose column labels are `columns`, leaving
    the figure in `result_name`."""
    imports, keywords, frame_adjustments, statements = [], {}, [], []
    for record in records:
        imports.extend(line for line in record.imports if line not in imports)
        # A keyword given twice is an error in Python: the later property wins, as a later
        # figure statement does.
        for text in record.kwargs:
            keywords.pop(_keyword(text), None)
            keywords[_keyword(text)] = text
        frame_adjustments.extend(record.df_adjustments)
        statements.extend(record.figure_adjustments)
    frame = df_name + _flat_names_adjustment(df_name, columns) + "".join(frame_adjustments)
    frame_name = df_name
    lines = []
    if figure_type.makes_express_figure:
        lines.append(_call(f"{result_name} = {figure_type.call}", [frame, *keywords.values()]))
    else:
        # A go figure is filled by statements that read the frame's columns (as `DF_OLD`):
        # they read the adjusted frame, so that a sample bounds their points too.
        if frame != df_name:
            # Never the frame's own name: pasted into a notebook, the code keeps the frame.
            frame_name = f"{result_name}_df" if df_name != f"{result_name}_df" else f"{result_name}_sample"
            lines.append(f"{frame_name} = {frame}")
        lines.append(f"{result_name} = {figure_type.call}()")
        if keywords:
            lines.append(_call(f"{result_name}.update_layout", list(keywords.values())))
    lines.extend(statements)
    lines.append(result_name)
    body = replace_names("\n".join(lines), {DF_OLD: frame_name, FIGURE: result_name})
    header = ["import plotly.express as px", "import plotly.graph_objs as go"]
    # A time among the labels is written as a pandas call.
    if _uses_name(body, "pd") and "import pandas as pd" not in imports:
        header.append("import pandas as pd")
    return "\n".join([*header, *imports, "", body])


def _call(function, arguments):
    one_line = f"{function}({', '.join(arguments)})"
    if len(one_line) <= 100 and not any("\n" in argument for argument in arguments):
        return one_line
    return "\n".join([f"{function}(", *(f"    {argument}," for argument in arguments), ")"])


# ---------------------------------------------------------------- the builder


class ChartBuilder:
    """The chart of one interface: its figure type, its properties and the rendered figure.

    frame_history: the interface's `DfManager`; the chart draws its current frame."""

    def __init__(self, frame_history, figure_type=DEFAULT_FIGURE_TYPE):
        self.frame_history = frame_history
        self.df_is_outdated = False
        self.configs = []
        self._figure_type = FIGURE_TYPES[figure_type]
        self._rendered_code = None
        self._updates_held = 0
        self._update_pending = False
        # The hint shown in the renderer's place, closed once something else is shown there.
        self._hint = None
        # The messages of failed runs, the builder's own: closed once a new request replaced them.
        self._fault_notes = []
        self.figure_type_input = Singleselect(options=list(FIGURE_TYPES), value=figure_type,
                                              placeholder="Choose figure type", width="md",
                                              on_change=self._figure_type_chosen,
                                              css_classes=["frameloom-chart-figure-type"])
        self.df_outdated_note = self._create_block("DfOutdatedNote")
        self.config_selector = self._create_block("ConfigurationSelector")
        self.result_renderer = self._create_block("ResultRenderer")
        # Classes given as the boxes are made: each one added later is one more message that
        # "Create chart" waits for.
        visible = ("frameloom-overflow-visible",)
        self.config_outlet = widgets.VBox(_dom_classes=visible)
        header = widgets.HBox([widgets.HTML("Figure type", layout=widgets.Layout(width="180px")),
                               self.figure_type_input], _dom_classes=visible)
        blocks = [block for block in (self.df_outdated_note, self.config_selector) if block is not None]
        self.widget = widgets.VBox([header, *blocks, self.config_outlet,
                                    *([self.result_renderer] if self.result_renderer is not None else [])],
                                   _dom_classes=("frameloom-chart-builder", *visible))
        for block in (self.df_outdated_note, self.config_selector, self.result_renderer):
            if block is not None:
                block.render()
        self._add_required_configs()
        self._show_configs()
        self.force_figure_update()

    def _create_block(self, name):
        cls = option_class(name)
        return None if cls is None else cls(chart_builder=self)

    # ------------------------------------------------------------ figure type

    def get_figure_type(self):
        return self._figure_type

    def get_figure_type_name(self):
        return self._figure_type.name

    def set_figure_type(self, name):
        """Make the chart a `name` figure ("line", "bar", ...): every property follows, an
        unsupported one is replaced by its supported sibling where its family has one."""
        figure_type = FIGURE_TYPES[name]
        if figure_type is self._figure_type:
            return
        self._figure_type = figure_type
        if self.figure_type_input.value != name:
            self.figure_type_input.value = name
        with self._holding_updates():
            for config in list(self.configs):
                config.figure_type_did_change()
            self._add_required_configs()
            self._render_selector()
            self._show_configs()
            self.request_figure_update()

    def _figure_type_chosen(self, widget):
        # Emptying the choice keeps the figure type.
        if widget.value is not None:
            self.set_figure_type(widget.value)

    def _add_required_configs(self):
        for cls in self._figure_type.get_required_configs():
            if not any(type(config) is cls for config in self.configs):
                config = cls(chart_builder=self)
                config.render()
                self.configs.append(config)

    # ------------------------------------------------------------ the properties

    def config_can_be_selected_by_user(self, config_class):
        """Whether the property search offers `config_class` now: a hidden property never,
        one that the chart holds already (or a sibling of its family) only when it may be
        added several times."""
        if not getattr(config_class, "show_in_config_selector", True):
            return False
        if getattr(config_class, "can_be_added_multiple_times", False):
            return True
        return not any(self._is_similar(config_class, config) for config in self.configs)

    def config_got_selected(self, config_class):
        """Add a property of the class the user picked, below the others."""
        if not self.config_can_be_selected_by_user(config_class):
            return
        config = config_class(chart_builder=self, focus_after_init=True)
        config.render()
        self.configs.append(config)
        self._show_configs()
        self._render_selector()
        self.request_figure_update()

    def remove_config(self, config):
        """Take the property off the chart and close its widgets."""
        if not any(held is config for held in self.configs):
            return
        self.configs = [held for held in self.configs if held is not config]
        self._show_configs()
        _close_block(config)
        self._render_selector()
        self.request_figure_update()

    def replace_config(self, old, new):
        """Put the property `new` (already rendered) in the place of `old`."""
        position = next((i for i, held in enumerate(self.configs) if held is old), None)
        if position is None:
            return
        self.configs[position] = new
        self._show_configs()
        _close_block(old)
        self.request_figure_update()

    def has_similar_and_valid_config(self, config_class):
        """Whether the chart draws a valid property similar to `config_class` (the same
        class or one of its family)."""
        return self.maybe_get_similar_config(config_class, valid_only=True) is not None

    def maybe_get_similar_config(self, config_class, valid_only=False):
        """The property similar to `config_class` that the chart draws, else a similar one
        that it holds, or None."""
        similar = [config for config in self.configs if self._is_similar(config_class, config)]
        drawn = [config for config in similar if self._is_drawn(config)]
        if valid_only:
            return drawn[0] if drawn else None
        return (drawn or similar or [None])[0]

    @staticmethod
    def _is_similar(config_class, config):
        is_similar_to = getattr(config_class, "is_similar_to", None)
        if is_similar_to is None:
            return type(config) is config_class
        return bool(is_similar_to(config))

    def _is_drawn(self, config):
        # Only the valid properties the figure type supports reach the code.
        return bool(self._figure_type.supports_config(config) and config.is_valid())

    def _show_configs(self):
        self.config_outlet.children = tuple(self.configs)

    def _render_selector(self):
        if self.config_selector is not None:
            self.config_selector.render()

    # ------------------------------------------------------------ code and figure

    def get_code(self):
        """The chart code of the properties as they are now."""
        drawn = [config for config in self.configs if self._is_drawn(config)]
        # An export saves the figure as it is when it runs: after every other property.
        exports = tuple(_classes(EXPORTS))
        drawn = [c for c in drawn if not isinstance(c, exports)] + [c for c in drawn if isinstance(c, exports)]
        df_name = self.frame_history.get_current_df_name()
        columns = self.frame_history.get_current_df().columns
        return join_code(self._figure_type, [config.get_code() for config in drawn], df_name,
                         figure_variable(df_name), columns=columns)

    def request_figure_update(self):
        """Draw the figure again when its code changed."""
        self._update_figure(force=False)

    def force_figure_update(self):
        """Draw the figure again, also when its code stayed the same."""
        self._update_figure(force=True)

    @contextlib.contextmanager
    def _holding_updates(self):
        # A change of several properties at once draws the figure once, at its end.
        self._updates_held += 1
        try:
            yield
        finally:
            self._updates_held -= 1
        if self._updates_held == 0 and self._update_pending:
            self._update_pending = False
            self._update_figure(force=True)

    def _update_figure(self, force):
        if self._updates_held:
            self._update_pending = True
            return
        code = self.get_code()
        drawn = [config for config in self.configs if self._is_drawn(config)]
        missing = self._figure_type.missing_for_drawing([type(config) for config in drawn])
        # The hint follows the properties held, also where the code stays the same (an
        # empty property was added). Columns a step took from drawn properties come first:
        # until "Refresh UI" they stay chosen, and no figure can be drawn of them.
        gone = self._gone_text(drawn) if self.df_is_outdated else None
        hint = gone or (self._missing_text(missing) if missing else None)
        if (code, hint) == self._rendered_code and not force:
            return
        self._rendered_code = (code, hint)
        renderer = self.result_renderer
        if renderer is None:
            return
        previous_hint = self._hint
        # Taken before the request: a run of the new request may fail before it returns.
        replaced_notes, self._fault_notes = self._fault_notes, []
        if hint is not None:
            self._show_hint(notification(hint, type="warning" if gone else "info"))
        else:
            self._hint = None
            df_name = self.frame_history.get_current_df_name()
            renderer.show_code_result(code, figure_variable(df_name), on_exception=self._on_render_exception)
        # The renderer closes only what it made itself; the replaced hint is the builder's.
        if previous_hint is not None:
            close_widget_tree(previous_hint)
        for note in replaced_notes:
            close_widget_tree(note)

    def _show_hint(self, widget):
        renderer = self.result_renderer
        # A run still in flight would cover the hint with the figure of properties the user
        # has just removed.
        renderer.drop_runs_in_flight()
        renderer.show_embeddable(widget)
        # The code of the figure the hint replaces would not draw on the frame as it is.
        renderer.show_no_code()
        self._hint = widget

    def _gone_text(self, drawn):
        """The sentence that names the columns of `drawn` properties that the changed frame
        no longer has, or None. Plotly's own message would name its keyword, not the
        property, in a traceback."""
        parts = []
        for config in drawn:
            gone = list(getattr(config, "get_gone_columns", list)())
            if not gone:
                continue
            names = ", ".join(_quoted(name) for name in gone)
            label = html.escape(str(getattr(config, "name", type(config).__name__)))
            parts.append(f"the {'columns' if len(gone) > 1 else 'column'} {names} of {label}")
        if not parts:
            return None
        listed = parts[0] if len(parts) == 1 else f"{', '.join(parts[:-1])} and {parts[-1]}"
        return f"The DataFrame no longer has {listed}: press \"Refresh UI\" to adjust the properties to it."

    def _missing_text(self, groups):
        to_fill, to_add = [], []
        for group in groups:
            # A property of the group that the chart holds cannot be added again: the hint
            # names it, to be filled in.
            held = [config for config in self.configs if type(config).__name__ in group]
            if held:
                to_fill.append(" and ".join(dict.fromkeys(_fill_label(config) for config in held)))
                continue
            # The names the property search shows for this figure type.
            offered = [option_class(name) for name in group if name in self._figure_type.supported]
            labels = [str(getattr(cls, "name", cls.__name__)) for cls in offered if cls is not None]
            to_add.append(" or ".join(dict.fromkeys(labels or group)))
        asks = []
        if to_fill:
            asks.append(f"choose {' and '.join(to_fill)} above")
        if to_add:
            asks.append(f"add {' and '.join(to_add)} in the property search")
        text = " and ".join(asks)
        return f"{text[:1].upper()}{text[1:]} to draw the {self._figure_type.name} figure."

    def _on_render_exception(self, exception):
        """A message that names the property and the column that made the run fail and what
        to change, where the failure is one the chart can tell; else None, and the renderer's
        own error output (message, code, stack trace) shows it."""
        if not isinstance(exception, TypeError):
            return None
        df = self.frame_history.get_current_df()
        drawn = [config for config in self.configs if self._is_drawn(config)]
        text = _unsortable_x_text(df, drawn) or _unaggregated_text_text(df, drawn, self._figure_type.name)
        if text is None:
            return None
        note = notification(text, type="error")
        self._fault_notes.append(note)
        return note

    # ------------------------------------------------------------ frame changes

    def df_did_change(self):
        """The frame changed (a step, undo, redo): mark the properties whose columns it lost
        and draw the figure from the new frame; until "Refresh UI" every choice stays, and
        one sentence that names each gone column takes the figure's place where a drawn
        property's column is gone from it."""
        self.df_is_outdated = True
        for config in list(self.configs):
            config.df_did_change()
        self._render_hidden_configs()
        if self.df_outdated_note is not None:
            self.df_outdated_note.render()
        self.force_figure_update()

    def names_did_change(self):
        """The cell gave the frame another name (a name bound above it): the code shown and
        copied names the frame as the cell does, and draws from it under that name."""
        self.request_figure_update()

    def refresh_ui(self):
        """The user accepted the changed frame: the properties take its columns."""
        self.df_is_outdated = False
        with self._holding_updates():
            for config in list(self.configs):
                config.adjust_to_new_df()
            self._render_hidden_configs()
            if self.df_outdated_note is not None:
                self.df_outdated_note.render()
            self._render_selector()
            self.force_figure_update()

    def _render_hidden_configs(self):
        # The sampling follows the frame's size only when it is drawn again.
        for config in self.configs:
            if not getattr(config, "show_in_config_selector", True):
                config.render()

    def close(self):
        """Close the chart's widgets; the chart holds no frame."""
        for config in self.configs:
            _close_block(config)
        for block in (self.df_outdated_note, self.config_selector, self.result_renderer):
            if block is not None:
                _close_block(block)
        close_widget_tree(self.widget)
        if self._hint is not None:
            close_widget_tree(self._hint)
            self._hint = None
        for note in self._fault_notes:
            close_widget_tree(note)
        self._fault_notes = []
        self.configs = []


# ---------------------------------------------------------------- failures the chart can tell


def _frame_column(df, name):
    # The frame's column that the chart code names `name` (see `flat_column_name`).
    for position, label in enumerate(df.columns):
        if flat_column_name(label) == name:
            return df.iloc[:, position]
    return None


def _chosen_columns(config):
    chosen = list(getattr(config, "get_columns", list)())
    all_columns = getattr(options_module(), "ALL_COLUMNS", None)
    if all_columns is not None and any(isinstance(c, str) and c == all_columns for c in chosen):
        return None  # every column of the frame
    return [c for c in chosen if c is not None]


def _quoted(name):
    return f"'{html.escape(str(name))}'"


def _unsortable_x_text(df, drawn):
    # The sort by the x column that line and area charts add fails on values of several
    # types: plotly's message ("'<' not supported ...") names neither the column nor the box.
    for config in drawn:
        box = getattr(config, "sort_column", None)
        if box is None or not box.value:
            continue
        for name in _chosen_columns(config) or []:
            column = _frame_column(df, name)
            if column is None:
                continue
            try:
                column.sort_values()
            except TypeError:
                types = sorted({type(value).__name__ for value in column.dropna()})
                label = html.escape(str(config.name))
                return (f"{label}: the column {_quoted(name)} holds values of several types "
                        f"({html.escape(', '.join(types))}), which cannot be sorted. Untick \"Sort column\" "
                        f"of {label}, or give the column one data type (e.g. text) with a step.")
    return None


def _unaggregated_text_text(df, drawn, figure_type):
    # A treemap or sunburst takes the largest value of each sector for its hover and colour
    # columns: texts with missing values have none ("agg function failed [how->max ...]").
    if figure_type not in ("treemap", "sunburst"):
        return None
    for config in drawn:
        if getattr(config, "kwarg", None) not in ("hover_data", "color"):
            continue
        chosen = _chosen_columns(config)
        names = [flat_column_name(label) for label in df.columns] if chosen is None else chosen
        for name in names:
            column = _frame_column(df, name)
            if column is None or not (column.dtype == object or isinstance(column.dtype, pd.CategoricalDtype)):
                continue
            if column.isna().any():
                label = html.escape(str(config.name))
                return (f"{label}: the column {_quoted(name)} has missing values among its texts, which a "
                        f"{figure_type} cannot show for its sectors. Remove the column from {label}, or fill "
                        f"its missing values with a step first.")
    return None

def _fill_label(config):
    # One column or several, as the property's input takes them.
    several = hasattr(config, "columns") or not hasattr(config, "singleselect")
    return f"the {'columns' if several else 'column'} of {getattr(config, 'name', type(config).__name__)}"


def _close_block(block):
    # A block keeps widgets it does not show at the moment (a label, a marker, inputs of
    # another mode, the rows of a list of inputs): ipywidgets would keep them, and through
    # their callbacks the chart and its frame.
    close_widget_tree(block)
    for value in list(vars(block).values()):
        held = value.values() if isinstance(value, dict) else value if isinstance(value, (list, tuple)) else [value]
        for widget in held:
            if isinstance(widget, widgets.Widget):
                close_widget_tree(widget)
