// time_trend_view.cpp: frameloom.quorvis.time_trend_view, the time-series views of the
// exploration: the rows of a frame counted per period of a datetime column
// (UnivariateTimeseriesPlot) and a second column aggregated per period
// (BivariateTimeseriesPlot), with their frequency choice and the guard against charts of
// too many bars. Views on quorvis.base's AsyncEmbeddable, each drawn in one plotly FigureWidget
// that its later charts update in place.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"
#include "../option_tables.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr auto kModule = "frameloom.quorvis.time_trend_view";
const fl::Globals global{kModule};

// The lengths of a year and a month that default_frequency uses: 365.25 days, and a twelfth
// of that. The estimate of the calendar units takes the same lengths.
constexpr long long kSecondsPerYear = 31557600;
constexpr long long kSecondsPerMonth = 2629800;
constexpr long long kSecondsPerDay = 86400;
constexpr long long kSecondsPerHour = 3600;

// The seconds of one unit of each frequency, by label; a business day counts 1.4 days, as
// five of them span a week.
struct UnitSeconds {
    const char* label;
    bool whole;
    long long whole_seconds;
    double seconds;
};
const UnitSeconds kFrequencySeconds[] = {
    {"Day(s)", true, kSecondsPerDay, 0},
    {"Business day(s) (weekday)", false, 0, 86400 * 1.4},
    {"Hour(s)", true, kSecondsPerHour, 0},
    {"Minute(s)", true, 60, 0},
    {"Second(s)", true, 1, 0},
    {"Week(s)", true, 7 * kSecondsPerDay, 0},
    {"Month(s) (start)", true, kSecondsPerMonth, 0},
    {"Month(s) (end date)", true, kSecondsPerMonth, 0},
    {"Semi month(s) (start)", true, kSecondsPerMonth / 2, 0},
    {"Semi month(s) (end date)", true, kSecondsPerMonth / 2, 0},
    {"Quarter(s) (start)", true, kSecondsPerMonth * 3, 0},
    {"Quarter(s) (end date)", true, kSecondsPerMonth * 3, 0},
    {"Year(s) (start)", true, kSecondsPerYear, 0},
    {"Year(s) (end date)", true, kSecondsPerYear, 0},
    {"Millisecond(s)", false, 0, 0.001},
    {"Microsecond(s)", false, 0, 1e-06},
    {"Nanosecond(s)", false, 0, 1e-09},
};

constexpr int kThresholdForThinBars = 500;
constexpr int kThresholdForTooManyBars = 5000;

// (label, pandas aggregation).
const std::pair<const char*, const char*> kNumericAggregationOptions[] = {
    {"Median", "median"},
    {"Mean/average", "mean"},
    {"Min", "min"},
    {"Max", "max"},
    {"Sum", "sum"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
    {"Number of unique values", "nunique"},
    {"Standard deviation - std", "std"},
    {"Variance", "var"},
    {"Standard error of the mean - sem", "sem"},
    {"Mean absolute deviation - mad", "mad"},
    {"Skew", "skew"},
};
const std::pair<const char*, const char*> kCategoricAggregationOptions[] = {
    {"Number of unique values", "nunique"},
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
};

const char* const kUnivariateDoc = "\n    Creates a (univariate) histogram for a datetime column.\n    ";
const char* const kBivariateDoc =
    "\n"
    "    A Plot object where x is a datetime and y is not a datetime (e.g. numeric or categorical).\n"
    "    y is aggregated with the aggregation function specified by user and displayed over time at the\n"
    "    selected frequency (e.g. months, years, quarters of x).\n"
    "    ";

constexpr auto kThinBars =
    "The bars are hardly visible because the frequency is too high. Please zoom in the chart or lower the "
    "frequency.";
const char* const kTooManyBars =
    "\n"
    "                The frequency is very high. Therefore, the calculation will take some time and the resulting "
    "graph might freeze your browser window.<br>\n"
    "                You can either adjust the frequency, filter the data or calculate the result anyway.\n"
    "                ";
constexpr auto kCalculateAnyway = "Calculate result anyway - let's see what my browser can handle";
constexpr auto kChooseAggregation = "Please choose at least 1 aggregation e.g. 'mean' for <b>%s</b>";
constexpr auto kChooseFrequency = "Please choose a frequency";
constexpr auto kNoTimestamps =
    "The column <b>%s</b> holds no dates or times (it is empty, or all of its values are missing), so there is "
    "nothing to show over time.";
constexpr auto kCalculationFailed = "<b>The chart could not be calculated.</b><br>%s: %s";
constexpr int kSpacers = 10;
constexpr auto kNamesView = "FlmNamesView";  // must match the front end's name

// ---------------------------------------------------------------- small helpers

// An HTML widget; `traits` are given to it as it is made (its view, say).
py::object html_widget(py::object text, const py::dict& traits = py::dict()) {
    return global("widgets").attr("HTML")(text, **traits);
}

py::object html_with_class(py::object text, const char* css_class, const py::dict& traits = py::dict()) {
    py::object widget = html_widget(std::move(text), traits);
    widget.attr("add_class")(css_class);
    return widget;
}

// "of <b>column</b>", beside the inputs: a name too long for its row is shortened in its middle
// by the page's view (FlmNamesView), whole on hover.
py::object of_column_label(py::handle column) {
    py::dict names_view = py::module_::import("frameloom.widgets._identity").attr("view_traits")(kNamesView);
    return html_with_class(fl::join({py::str("of <b>"), global("escape")(column), py::str("</b>")}),
                           "frameloom-element-next-to-selectize", names_view);
}

// The list `first` followed by the view's spacers: they keep room below the inputs for
// their option lists while no chart is shown.
py::list with_spacers(py::handle self, std::initializer_list<py::object> first) {
    py::list out;
    for (const py::object& widget : first) out.append(widget);
    for (py::handle spacer : self.attr("spacer_list")) out.append(spacer);
    return out;
}

// The view's lock. Writes to the outlets and the render id happen holding it, so that a run
// checks that it is still the newest and shows its result in one step: a run superseded in
// between would otherwise cover the newer one's result.
py::object render_lock(py::handle self) { return self.attr("_render_lock"); }

py::object state(py::handle self) { return self.attr("state"); }

bool is_current(py::handle self, py::handle render_id) {
    return state(self).attr("__getitem__")("render_id").equal(render_id);
}

// Closes the widgets of `replaced` that the view no longer shows or keeps: the loading
// indicator, notices and the held-back warning are made anew at each change and would stay
// open in ipywidgets for the session. The spacers, the view's one figure widget and the
// outputs kept in the state to be shown again stay open.
void close_unheld(py::handle self, py::handle replaced) {
    py::list held;
    for (const char* outlet : {"figure_outlet", "notification_outlet"})
        for (py::handle widget : self.attr(outlet).attr("children")) held.append(widget);
    for (py::handle widget : self.attr("spacer_list")) held.append(widget);
    held.append(self.attr("_figure_widget"));
    for (const char* kept : {"figure_output", "notification_output"}) {
        py::object output = state(self).attr("get")(kept);
        if (!output.is_none())
            for (py::handle widget : output) held.append(widget);
    }
    py::object close_widget_tree = fl::from_import("frameloom.helper", "close_widget_tree");
    for (py::handle widget : replaced) {
        bool kept = false;
        for (py::handle other : held) kept = kept || other.is(widget);
        if (!kept) close_widget_tree(widget);
    }
}

// Shows `children` in the view's outlet `name` and closes what it showed before and shows no
// more.
void show_in(py::handle self, const char* name, py::list children) {
    py::object outlet = self.attr(name);
    py::object replaced = outlet.attr("children");
    outlet.attr("children") = children;
    close_unheld(self, replaced);
}

// Shows `figure` in the figure outlet (and clears the notices) if `render_id` is the newest.
void show_if_current(py::handle self, py::handle render_id, py::list figure) {
    fl::HeldLock locked(render_lock(self));
    if (!is_current(self, render_id)) return;
    show_in(self, "notification_outlet", py::list());
    show_in(self, "figure_outlet", figure);
}

void show_notice_if_current(py::handle self, py::handle render_id, py::object text, const char* type) {
    show_if_current(self, render_id, with_spacers(self, {global("notification")(text, py::arg("type") = type)}));
}

// A failed calculation shows its error in the chart's place, rather than a loading indicator
// for good, and goes to the error log.
void show_failure(py::handle self, py::handle render_id, py::error_already_set& error) {
    py::object value = error.value();
    py::object type_name = py::type::of(value).attr("__name__");
    if (fl::truthy(global("get_option")("global.log_errors")))
        global("log_error")("exploration", py::type::of(self).attr("__name__"),
                            fl::join({py::str(type_name), py::str(": "), py::str(value)}), value);
    py::object escape = global("escape");
    show_notice_if_current(self, render_id, fl::percent(kCalculationFailed, py::make_tuple(escape(type_name), escape(value))),
                           "error");
}

// ---------------------------------------------------------------- module functions

// timedelta_in_seconds: the range of the timestamps, NaN when there are none.
double range_in_seconds(py::handle series) {
    py::object range = series.attr("max")() - series.attr("min")();
    return range.attr("total_seconds")().cast<double>();
}

// default_frequency(series: pd.Series, min_n_data_points: int = 20)
py::object default_frequency(const fl::Args& a) {
    const double timedelta_in_seconds = range_in_seconds(a.get("series"));
    const double min_n_data_points = a.get("min_n_data_points").cast<double>();
    // The coarsest unit of which the range holds more than min_n_data_points.
    const std::pair<long long, const char*> units[] = {
        {kSecondsPerYear, "YS"}, {kSecondsPerMonth, "MS"}, {kSecondsPerDay, "D"}, {kSecondsPerHour, "h"}};
    for (const auto& unit : units)
        if (timedelta_in_seconds / static_cast<double>(unit.first) > min_n_data_points) return py::str(unit.second);
    return py::str("min");
}

// get_result_rows(series, frequency_amount, frequency_label)
py::object get_result_rows(const fl::Args& a) {
    const double timedelta_in_seconds = range_in_seconds(a.get("series"));
    py::object unit_seconds;
    for (py::handle pair : global("FREQUENCY_SECONDS"))
        if (py::object(pair[py::int_(0)]).equal(a.get("frequency_label"))) {
            unit_seconds = pair[py::int_(1)];
            break;
        }
    if (!unit_seconds) throw py::index_error("list index out of range");
    // Python's arithmetic and int(): a zero amount divides by zero, a range without
    // timestamps cannot become a number of periods.
    py::object periods = py::float_(timedelta_in_seconds) / (a.get("frequency_amount") * unit_seconds);
    return py::module_::import("builtins").attr("int")(periods);
}

// mad(series): the mean absolute deviation, which pandas 2 no longer offers by name.
py::object mad(const fl::Args& a) {
    py::object series = a.get("series");
    return (series - series.attr("mean")()).attr("abs")().attr("mean")();
}

// ---------------------------------------------------------------- the calculation protocol
//
// Both views share it. A start takes the inputs once, raises the render id and shows the
// loading indicator; a calculation whose estimate reaches THRESHOLD_FOR_TOO_MANY_BARS is held
// back behind a warning whose button draws exactly what was estimated. Every write to the
// outlets checks the render id, so a superseded run never shows its result.

// The inputs of one calculation, read once when it starts: "amount" (a whole number of at
// least 1; the field is reset to 1 for anything else), "alias" and "label" of the frequency
// and, for the bivariate view, "aggregations".
py::dict read_inputs(py::handle self, bool with_aggregations) {
    py::object amount_input = self.attr("frequency_amount");
    py::object amount;
    try {
        amount = py::module_::import("builtins").attr("int")(amount_input.attr("value"));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    if (!amount || amount < py::int_(1)) {
        amount_input.attr("value") = "1";
        amount = py::int_(1);
    }
    py::dict inputs;
    inputs["amount"] = amount;
    inputs["alias"] = self.attr("frequency_type").attr("value");
    inputs["label"] = self.attr("frequency_type").attr("label");
    if (with_aggregations) inputs["aggregations"] = py::list(self.attr("aggregations").attr("value"));
    return inputs;
}

// Raises the render id, clears the notices and shows `figure` in the figure outlet. Returns
// the new id, the calculation's own.
py::object start(py::handle self, py::list figure, bool reset_aborted) {
    fl::HeldLock locked(render_lock(self));
    py::object view_state = state(self);
    py::object render_id = view_state.attr("__getitem__")("render_id") + py::int_(1);
    view_state.attr("__setitem__")("render_id", render_id);
    show_in(self, "notification_outlet", py::list());
    show_in(self, "figure_outlet", figure);
    if (reset_aborted) view_state.attr("__setitem__")("aborted_calculation", false);
    return render_id;
}

// The estimate, then the calculation or the held-back warning, for a started `render_id`.
void calculate(py::handle self, py::handle render_id, py::dict inputs, py::handle datetime_series) {
    if (py::int_(datetime_series.attr("count")()).cast<long long>() == 0) {
        py::object column = datetime_series.attr("name");
        show_notice_if_current(self, render_id, fl::percent(kNoTimestamps, py::make_tuple(global("escape")(column))),
                               "info");
        return;
    }
    if (inputs["alias"].is_none()) {
        show_notice_if_current(self, render_id, py::str(kChooseFrequency), "info");
        return;
    }
    py::object number_of_result_rows =
        global("get_result_rows")(py::arg("series") = datetime_series, py::arg("frequency_amount") = inputs["amount"],
                                  py::arg("frequency_label") = inputs["label"]);
    if (number_of_result_rows < global("THRESHOLD_FOR_TOO_MANY_BARS")) {
        self.attr("_finish_calculation")(render_id, inputs);
        return;
    }
    fl::HeldLock locked(render_lock(self));
    if (!is_current(self, render_id)) return;
    state(self).attr("__setitem__")("aborted_calculation", true);
    self.attr("_update_outlets")(render_id, inputs);
}

// The start of a calculation of either view.
void start_calculation(py::handle self, bool bivariate, py::handle datetime_series) {
    py::dict inputs = read_inputs(self, bivariate);
    if (bivariate && py::len(inputs["aggregations"]) == 0) {
        // Nothing to calculate; the new id makes any calculation under way return at its
        // next check.
        py::str text = fl::percent(kChooseAggregation, py::make_tuple(global("escape")(self.attr("target_column"))));
        start(self, with_spacers(self, {global("notification")(text, py::arg("type") = "info")}), false);
        return;
    }
    py::object render_id = start(self, with_spacers(self, {global("get_loading_widget")()}), true);
    try {
        calculate(self, render_id, inputs, datetime_series);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        show_failure(self, render_id, e);
    }
}

// Keeps the result of `render_id` in the state and shows it, if that run is still the newest.
// The view's first chart makes its FigureWidget, and every later one is put into it: a new
// FigureWidget sends plotly's whole widget code (megabytes) to the browser again. The page
// draws what the widget holds when it shows the widget anew, and a result always replaces a
// loading indicator, a notice or a warning. The plotly lock is taken before the view's: only
// the newest run changes the widget.
void store_and_show(py::handle self, py::handle render_id, py::object figure, py::list notices) {
    fl::HeldLock plotly(global("PLOTLY_LOCK"));
    fl::HeldLock locked(render_lock(self));
    if (!is_current(self, render_id)) return;
    py::object widget = self.attr("_figure_widget");
    if (widget.is_none()) {
        widget = global("figure_widget")(figure);
        self.attr("_figure_widget") = widget;
    } else {
        global("figure_into_widget")(widget, figure);
    }
    py::list figure_output;
    figure_output.append(widget);
    py::object replaced_notices = state(self).attr("get")("notification_output");
    state(self).attr("__setitem__")("figure_output", figure_output);
    state(self).attr("__setitem__")("notification_output", notices);
    self.attr("_update_outlets")(render_id);
    if (!replaced_notices.is_none()) close_unheld(self, replaced_notices);
}

// recalculate(widget): an input changed; the view recalculates off the widget event.
py::object recalculate(const fl::Args& a) {
    // Display work: the interpreter's exit stops it.
    global("execute_asynchronously")(global("display_work")(a.held(0).attr("_start_calculation")));
    return py::none();
}

// The handler `_init_gui(self)` (the body `a` runs) gives its inputs.
py::object recalculate_handler(const fl::Args& a) {
    return fl::nested(a, fl::Fn("recalculate", "widget", &recalculate).hold({a.self()}));
}

// calculate_anyway(button): held (view, render_id, inputs) of the held-back calculation.
py::object calculate_anyway(const fl::Args& a) {
    py::object self = a.held(0), render_id = a.held(1), inputs = a.held(2);
    {
        fl::HeldLock locked(render_lock(self));
        if (!is_current(self, render_id)) return py::none();
        state(self).attr("__setitem__")("aborted_calculation", false);
    }
    try {
        self.attr("_finish_calculation")(render_id, inputs);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        show_failure(self, render_id, e);
    }
    return py::none();
}

// _update_outlets(self, render_id=None, inputs=None)
py::object update_outlets(const fl::Args& a) {
    py::object self = a.self(), render_id = a.get("render_id"), inputs = a.get("inputs");
    fl::HeldLock locked(render_lock(self));
    if (!render_id.is_none() && !is_current(self, render_id)) return py::none();
    py::object view_state = state(self);
    if (fl::truthy(view_state.attr("__getitem__")("aborted_calculation"))) {
        show_in(self, "notification_outlet", py::list());
        py::object warning = global("notification")(kTooManyBars, py::arg("type") = "warning");
        // Draws what was estimated and held back: a held-back run given no inputs takes
        // those of the moment of the click.
        if (inputs.is_none()) inputs = read_inputs(self, py::hasattr(self, "aggregations"));
        py::object handler =
            fl::nested(a, fl::Fn("calculate_anyway", "button", &calculate_anyway).hold({self, render_id, inputs}));
        py::object button =
            global("Button")(py::arg("description") = kCalculateAnyway, py::arg("on_click") = handler);
        show_in(self, "figure_outlet", with_spacers(self, {warning, button}));
    } else {
        show_in(self, "notification_outlet", py::list(view_state.attr("__getitem__")("notification_output")));
        show_in(self, "figure_outlet", py::list(view_state.attr("__getitem__")("figure_output")));
    }
    return py::none();
}

// Periods as the chart takes them: in microseconds, in local time. A FigureWidget sends
// nanosecond timestamps to the browser as plain numbers (Python's datetime holds no
// nanoseconds), where the axis would show numbers instead of dates; and plotly shows the
// times of a time zone as that zone's local times.
py::object chart_times(py::handle values) {
    py::object index = global("pd").attr("DatetimeIndex")(values);
    if (!index.attr("tz").is_none()) index = index.attr("tz_localize")(py::none());
    return index.attr("to_numpy")().attr("astype")("datetime64[us]");
}

// The resampling rule of the inputs: the amount directly followed by the alias (15min, 2MS).
py::str rule_of(py::dict inputs) { return fl::join({py::str(inputs["amount"]), py::str(inputs["alias"])}); }

// The units of times, coarsest first, as pandas names them; the last three are also the
// aliases of the frequencies finer than a second.
constexpr const char* kTimeUnits[] = {"s", "ms", "us", "ns"};

int unit_rank(const std::string& unit) {
    const auto* found = std::find(std::begin(kTimeUnits), std::end(kTimeUnits), unit);
    return found == std::end(kTimeUnits) ? -1 : static_cast<int>(found - std::begin(kTimeUnits));
}

// `timed` (indexed by its times) resampled by the inputs' rule. pandas divides by zero where
// the periods are finer than the unit of the times (pandas 3 reads times at microseconds,
// which per nanosecond is such a case): those times are taken at the frequency's unit first.
py::object resampled(py::object timed, py::dict inputs) {
    const int wanted = unit_rank(py::str(inputs["alias"]).cast<std::string>());
    py::object index = timed.attr("index");
    if (wanted > unit_rank(py::str(index.attr("unit")).cast<std::string>()))
        timed = timed.attr("set_axis")(index.attr("as_unit")(kTimeUnits[wanted]));
    return timed.attr("resample")(rule_of(inputs));
}

py::list new_spacer_list() {
    py::list spacers;
    for (int i = 0; i < kSpacers; ++i) spacers.append(html_widget(py::str("<br>")));
    return spacers;
}

// The Text and Singleselect of the amount and the frequency.
void make_frequency_inputs(py::handle self, py::object handler, py::object initial_frequency) {
    self.attr("frequency_amount") =
        global("Text")(py::arg("value") = "1", py::arg("placeholder") = "Amount of frequency", py::arg("width") = "xxs",
                       py::arg("on_submit") = handler);
    self.attr("frequency_type") = global("Singleselect")(
        py::arg("placeholder") = "Choose frequency", py::arg("options") = global("FREQUENCY_OPTIONS"),
        py::arg("value") = initial_frequency, py::arg("set_soft_value") = true, py::arg("width") = "md",
        py::arg("on_change") = handler);
}

py::object new_box(const char* kind, py::list children, const char* css_class) {
    py::object box = global("widgets").attr(kind)(children);
    if (css_class) box.attr("add_class")(css_class);
    return box;
}

py::object datetime_series_of(py::handle self, py::handle column) {
    return self.attr("df").attr("__getitem__")(column);
}

// `values` indexed by the timestamps of its rows, rows without a timestamp left out, in the
// order of time. Resampling sorts its rows first, which costs most of a calculation: the
// view sorts them once, in its first calculation, and keeps them in the attribute `cache`
// for the recalculations (its frame does not change).
py::object sorted_by_time(py::handle self, const char* cache, py::handle timestamps, py::handle values) {
    py::object kept = self.attr(cache);
    if (!kept.is_none()) return kept;
    py::object present = timestamps.attr("notna")().attr("to_numpy")();
    kept = values.attr("__getitem__")(present)
               .attr("set_axis")(timestamps.attr("__getitem__")(present))
               .attr("sort_index")(py::arg("kind") = "stable");
    self.attr(cache) = kept;
    return kept;
}

// ---------------------------------------------------------------- UnivariateTimeseriesPlot

// _init_gui(self)
py::object univariate_init_gui(const fl::Args& a) {
    py::object self = a.self(), view_state = state(a.self());
    view_state.attr("__setitem__")("rendering", true);
    py::object widgets = global("widgets"), escape = global("escape");
    self.attr("notification_outlet") = widgets.attr("VBox")();
    self.attr("figure_outlet") = widgets.attr("VBox")();
    make_frequency_inputs(self, recalculate_handler(a), view_state.attr("__getitem__")("default_frequency"));

    py::object column = self.attr("column");
    py::object count_per = html_with_class(py::str("Count per"), "frameloom-element-next-to-selectize");
    py::list line;
    line.append(count_per);
    line.append(self.attr("frequency_amount"));
    line.append(self.attr("frequency_type"));
    line.append(of_column_label(column));
    py::object frequency_line = new_box("HBox", line, "frameloom-overflow-visible");

    py::object series = datetime_series_of(self, column);
    py::object minimum = series.attr("min")(), maximum = series.attr("max")();
    auto labelled = [&](const char* label, py::object value) {
        return html_widget(fl::join({py::str(label), escape(py::str(value))}));
    };
    py::list range;
    range.append(labelled("<b>Minimum:</b> ", minimum));
    range.append(html_widget(py::str("<div style='width: 24px'></div>")));
    range.append(labelled("<b>Maximum:</b> ", maximum));
    range.append(html_widget(py::str("<div style='width: 24px'></div>")));
    range.append(labelled("<b>Difference:</b> ", maximum - minimum));

    self.attr("set_content")(html_widget(fl::join({py::str("<h3>Distribution of '"), escape(column), py::str("'</h3>")})),
                             new_box("HBox", range, nullptr), global("VSpace")("xl"), frequency_line,
                             self.attr("notification_outlet"), self.attr("figure_outlet"));
    return py::none();
}

// _start_calculation(self)
py::object univariate_start_calculation(const fl::Args& a) {
    py::object self = a.self();
    start_calculation(self, false,
                      datetime_series_of(self, state(self).attr("__getitem__")("datetime_column")));
    return py::none();
}

// _finish_calculation(self, render_id, inputs)
py::object univariate_finish_calculation(const fl::Args& a) {
    py::object self = a.self(), render_id = a.get("render_id");
    py::dict inputs = a.get("inputs");
    py::object datetime_column = state(self).attr("__getitem__")("datetime_column");
    // The rows per period: the datetime column alone is resampled, not the whole frame.
    py::object series = datetime_series_of(self, datetime_column);
    py::object counts = resampled(sorted_by_time(self, "_sorted_timestamps", series, series), inputs).attr("size")();
    if (!is_current(self, render_id)) return py::none();

    py::object amount = inputs["amount"];
    py::str frequency_prefix = amount.equal(py::int_(1)) ? py::str("") : fl::join({py::str(amount), py::str(" ")});
    py::object text = global("plotly_text");
    py::str title = fl::join({py::str("Count per "), frequency_prefix, text(inputs["label"]), py::str(" of "),
                              text(datetime_column)});
    py::dict labels;
    labels["x"] = text(datetime_column);
    labels["y"] = "count";
    py::object figure;
    {
        fl::HeldLock plotly(global("PLOTLY_LOCK"));
        figure = global("px").attr("bar")(py::arg("x") = chart_times(counts.attr("index")),
                                          py::arg("y") = counts.attr("to_numpy")(), py::arg("title") = title,
                                          py::arg("labels") = labels);
    }
    py::list notices;
    if (py::int_(py::len(counts)) > global("THRESHOLD_FOR_THIN_BARS"))
        notices.append(global("notification")(kThinBars, py::arg("type") = "info"));
    store_and_show(self, render_id, figure, notices);
    return py::none();
}

// init_embeddable(self, df, column, **kwargs)
py::object univariate_init_embeddable(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), column = a.get("column");
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("spacer_list") = new_spacer_list();
    py::object frequency_symbol = global("default_frequency")(df.attr("__getitem__")(column));
    py::dict view_state;
    view_state["render_id"] = 0;
    view_state["datetime_column"] = column;
    view_state["default_frequency"] = frequency_symbol;
    view_state["aborted_calculation"] = false;
    view_state["figure_output"] = py::list();
    view_state["notification_output"] = py::list();
    self.attr("state") = view_state;
    self.attr("_render_lock") = global("threading").attr("RLock")();
    self.attr("_sorted_timestamps") = py::none();
    self.attr("_figure_widget") = py::none();
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
    return py::none();
}

py::object build_univariate(py::module_& m) {
    fl::ClassBuilder cls(m, "UnivariateTimeseriesPlot", {m.attr("AsyncEmbeddable")}, kUnivariateDoc);
    cls.method(fl::Fn("_init_gui", "self", &univariate_init_gui));
    cls.method(fl::Fn("_start_calculation", "self", &univariate_start_calculation));
    cls.method(fl::Fn("_finish_calculation", "self, render_id, inputs", &univariate_finish_calculation));
    cls.method(fl::Fn("_update_outlets", "self, render_id=None, inputs=None", &update_outlets));
    cls.method(fl::Fn("init_embeddable", "self, df, column, **kwargs", &univariate_init_embeddable));
    return cls.create();
}

// ---------------------------------------------------------------- BivariateTimeseriesPlot

// _init_gui(self)
py::object bivariate_init_gui(const fl::Args& a) {
    py::object self = a.self();
    state(self).attr("__setitem__")("rendering", true);
    py::object widgets = global("widgets");
    self.attr("notification_outlet") = widgets.attr("VBox")();
    self.attr("figure_outlet") = widgets.attr("VBox")();
    py::object handler = recalculate_handler(a);
    py::object options = self.attr("aggregations_options");
    py::list first_aggregation;
    first_aggregation.append(options[py::int_(0)][py::int_(1)]);
    self.attr("aggregations") = global("Multiselect")(
        py::arg("placeholder") = "Choose aggregation", py::arg("options") = options,
        py::arg("value") = first_aggregation, py::arg("width") = "xl", py::arg("on_change") = handler);
    make_frequency_inputs(self, handler, self.attr("default_frequency"));

    py::object per_label = html_with_class(py::str("per"), "frameloom-element-next-to-selectize");
    py::list aggregation_line, frequency_line;
    aggregation_line.append(self.attr("aggregations"));
    aggregation_line.append(of_column_label(self.attr("target_column")));
    frequency_line.append(per_label);
    frequency_line.append(self.attr("frequency_amount"));
    frequency_line.append(self.attr("frequency_type"));
    frequency_line.append(of_column_label(self.attr("datetime_column")));
    self.attr("set_content")(new_box("HBox", aggregation_line, "frameloom-overflow-visible"),
                             new_box("HBox", frequency_line, "frameloom-overflow-visible"),
                             self.attr("notification_outlet"), self.attr("figure_outlet"));
    return py::none();
}

// _start_calculation(self)
py::object bivariate_start_calculation(const fl::Args& a) {
    py::object self = a.self();
    start_calculation(self, true, datetime_series_of(self, self.attr("datetime_column")));
    return py::none();
}

// _finish_calculation(self, render_id, inputs)
py::object bivariate_finish_calculation(const fl::Args& a) {
    py::object self = a.self(), render_id = a.get("render_id");
    py::dict inputs = a.get("inputs");
    py::object df = self.attr("df"), datetime_column = self.attr("datetime_column");
    py::object target_column = self.attr("target_column");
    py::list aggregations;
    for (py::handle name : inputs["aggregations"])
        aggregations.append(name.equal(py::str("mad")) ? global("_mad") : py::reinterpret_borrow<py::object>(name));
    // The target column alone, indexed by the timestamps: one row per period, one column
    // per aggregation, named target_aggregation (price_mean).
    py::object target = sorted_by_time(self, "_sorted_target", df.attr("__getitem__")(datetime_column),
                                       df.attr("__getitem__")(target_column));
    py::object temp_df = resampled(target, inputs).attr("agg")(aggregations);
    py::list names;
    for (py::handle aggregation : temp_df.attr("columns"))
        names.append(fl::join({py::str(target_column), py::str("_"), py::str(aggregation)}));
    temp_df.attr("columns") = names;
    // Periods in which any aggregation is missing are left out, for every line.
    temp_df = temp_df.attr("reset_index")().attr("dropna")();
    if (!is_current(self, render_id)) return py::none();
    self.attr("temp_df") = temp_df;

    // Drawn from a copy whose labels are escaped for plotly (its legend and axis titles) and
    // whose periods the browser reads as dates.
    py::object text = global("plotly_text");
    py::list shown;
    for (py::handle label : temp_df.attr("columns")) shown.append(text(label));
    py::object display = temp_df.attr("set_axis")(shown, py::arg("axis") = 1);
    display.attr("isetitem")(0, chart_times(display.attr("iloc").attr("__getitem__")(
                                    py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0))));
    py::list columns;
    for (std::size_t i = 1; i < py::len(shown); ++i) columns.append(shown[i]);
    py::object figure;
    {
        fl::HeldLock plotly(global("PLOTLY_LOCK"));
        figure = global("px").attr("line")(display, py::arg("x") = shown[0], py::arg("y") = columns);
    }
    store_and_show(self, render_id, figure, py::list());
    return py::none();
}

// init_embeddable(self, df, datetime_column, target_column, **kwargs)
py::object bivariate_init_embeddable(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), datetime_column = a.get("datetime_column"), target_column = a.get("target_column");
    self.attr("df") = df;
    self.attr("datetime_column") = datetime_column;
    self.attr("target_column") = target_column;
    self.attr("spacer_list") = new_spacer_list();
    const bool numeric = fl::truthy(global("is_numeric_dtype")(df.attr("__getitem__")(target_column).attr("dtype")));
    self.attr("aggregations_options") =
        global(numeric ? "NUMERIC_AGGREGATION_OPTIONS" : "CATEGORIC_AGGREGATION_OPTIONS");
    self.attr("default_frequency") = global("default_frequency")(df.attr("__getitem__")(datetime_column));
    py::dict view_state;
    view_state["render_id"] = 0;
    view_state["aborted_calculation"] = false;
    view_state["figure_output"] = py::list();
    view_state["notification_output"] = py::list();
    self.attr("state") = view_state;
    self.attr("_render_lock") = global("threading").attr("RLock")();
    self.attr("_sorted_target") = py::none();
    self.attr("_figure_widget") = py::none();
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
    return py::none();
}

py::object build_bivariate(py::module_& m) {
    fl::ClassBuilder cls(m, "BivariateTimeseriesPlot", {m.attr("AsyncEmbeddable")}, kBivariateDoc);
    cls.method(fl::Fn("_init_gui", "self", &bivariate_init_gui));
    cls.method(fl::Fn("_start_calculation", "self", &bivariate_start_calculation));
    cls.method(fl::Fn("_finish_calculation", "self, render_id, inputs", &bivariate_finish_calculation));
    cls.method(fl::Fn("_update_outlets", "self, render_id=None, inputs=None", &update_outlets));
    cls.method(fl::Fn("init_embeddable", "self, df, datetime_column, target_column, **kwargs",
                      &bivariate_init_embeddable));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(time_trend_view, m) {
    m.doc() = "Time-series views of the exploration: rows counted, or a column aggregated, per period of a datetime column.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("is_numeric_dtype") = fl::from_import("pandas.api.types", "is_numeric_dtype");
    // What plotly's first figure imports, as frameloom imports it (the notebook's warnings keep their form).
    fl::from_import("frameloom.helper", "plotly_graph_objects")();
    m.attr("px") = py::module_::import("plotly.express");
    for (const char* name : {"notification", "VSpace", "execute_asynchronously", "display_work", "figure_widget",
                             "figure_into_widget"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"Singleselect", "Multiselect", "Button", "Text"})
        m.attr(name) = fl::from_import("frameloom.widgets", name);
    m.attr("AsyncEmbeddable") = fl::from_import("frameloom.quorvis.base", "AsyncEmbeddable");
    m.attr("get_loading_widget") = fl::from_import("frameloom.quorvis.base", "get_loading_widget");
    // Labels are escaped for HTML and for plotly; failures of a calculation are shown and
    // logged (when the option "global.log_errors" is on); each view's writes take its lock,
    // and figures are built holding the package's plotly lock.
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("log_error") = fl::from_import("frameloom.helper", "log_error");
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");
    m.attr("plotly_text") = fl::from_import("frameloom.quorvis.utils", "plotly_text");
    m.attr("threading") = py::module_::import("threading");
    m.attr("PLOTLY_LOCK") = fl::from_import("frameloom.helper", "PLOTLY_LOCK");

    m.attr("FREQUENCY_OPTIONS") = fl::options::frequency_options();
    py::list seconds;
    for (const UnitSeconds& unit : kFrequencySeconds)
        seconds.append(py::make_tuple(unit.label, unit.whole ? py::object(py::int_(unit.whole_seconds))
                                                             : py::object(py::float_(unit.seconds))));
    m.attr("FREQUENCY_SECONDS") = seconds;
    m.attr("THRESHOLD_FOR_THIN_BARS") = kThresholdForThinBars;
    m.attr("THRESHOLD_FOR_TOO_MANY_BARS") = kThresholdForTooManyBars;
    fl::def(m, fl::Fn("default_frequency", "series: pd.Series, min_n_data_points: int = 20", &default_frequency)
                   .doc("The alias of the coarsest frequency (years, months, days, hours or minutes) of which the "
                        "range of `series` holds more than `min_n_data_points` units."));
    fl::def(m, fl::Fn("get_result_rows", "series, frequency_amount, frequency_label", &get_result_rows)
                   .doc("The estimated number of periods of `frequency_amount` units of the frequency "
                        "`frequency_label` in the range of `series`."));
    m.attr("_mad") = fl::Fn("mad", "series", &mad)
                         .doc("The mean absolute deviation of `series` from its mean.")
                         .module(py::str(kModule))
                         .make();
    build_univariate(m);
    m.attr("NUMERIC_AGGREGATION_OPTIONS") = fl::options::option_list(kNumericAggregationOptions);
    m.attr("CATEGORIC_AGGREGATION_OPTIONS") = fl::options::option_list(kCategoricAggregationOptions);
    build_bivariate(m);
}
