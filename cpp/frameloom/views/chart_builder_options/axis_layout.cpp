// axis_layout.cpp: frameloom.views.chart_builder_options, the axis, layout, hint and range
// options: the five per-axis families (label rotation, linear and log scale, tick distance,
// title) with their x, y and z members, the layout switches and legend title, the candlestick
// properties, the HTML hints with the fake-door demand test, and the min/max ranges.
#include "chart_options.hpp"

#include "frameloom/class_builder.hpp"

#include <string>
#include <utility>
#include <vector>

namespace fl::chart {
namespace {

// Text, Code, FIGURE and the other names are requested from the module inside the functions that
// use them, so they have to exist when an option runs, not yet when its class is built. Base
// classes are different: the builders fetch them at once with m.attr.
const fl::Globals global{kModule};

constexpr auto kPressEnter = "Press ENTER when done.";

// The z axis of a 3-D figure belongs to its scene: plotly figures have no update_zaxes, so
// z-axis settings go through update_scenes with zaxis_-prefixed keys.
constexpr auto kSceneAxisCode = "zaxes";
// Plotly splits keyword names at underscores, so zaxis_title_text addresses
// scene.zaxis.title.text. Without the prefix, update_scenes would look for the setting on the
// scene itself.
constexpr auto kSceneAxisPrefix = "zaxis_";

// ---------------------------------------------------------------- helpers

// A text input of an option: it always takes the focus when first shown and asks for a new
// figure when the user presses Enter.
py::object option_text_input(py::handle self, py::handle value, py::handle placeholder) {
    // Only on_submit is wired, so typing alone requests no figure from here. That is why the
    // options built on this input tell the user to press Enter, in a note or elsewhere.
    return global("Text")(py::arg("value") = value, py::arg("placeholder") = placeholder,
                          py::arg("focus_after_init") = true, py::arg("width") = "xl",
                          py::arg("on_submit") = update_requester(self));
}

// For text that is a method call on the finished figure, starting with the FIGURE placeholder. The
// min/max ranges fill the kwargs field of Code instead, because their text is an argument of the
// call that creates the figure.
py::object code_with_figure_adjustment(py::handle text) {
    return global("Code")(py::arg("figure_adjustments") = text);
}

// ".update_<axis_code>(key=value, ...)" for the axis the option's class names.
py::str axis_update(py::handle self, const std::vector<std::pair<const char*, py::object>>& settings) {
    // Reading the code from self lets one get_code function per family serve x, y and z: the
    // member class supplies axis_code, the family base does not set it.
    py::object axis_code = self.attr("axis_code");
    bool scene_axis = axis_code.equal(py::str(kSceneAxisCode));
    py::list arguments;
    // Values are inserted as they stand, so each must already be Python source; a string needs its
    // own quotes inside the text. The order of settings is the order of the arguments in the
    // result.
    for (const auto& [key, value] : settings)
        arguments.append(fl::join({py::str(scene_axis ? kSceneAxisPrefix : ""), py::str(key), py::str("="), value}));
    // For the log scale, axis_code "xaxes" gives FIGURE followed by .update_xaxes(type='log',
    // tickformat='.1e'), while "zaxes" gives .update_scenes(zaxis_type='log',
    // zaxis_tickformat='.1e'). Method and prefix both hang on scene_axis and have to change
    // together.
    py::object method = scene_axis ? py::str("scenes") : py::str(axis_code);
    return fl::join({global("FIGURE"), py::str(".update_"), method, py::str("("), fl::join(", ", arguments),
                     py::str(")")});
}

// ---------------------------------------------------------------- per-axis options

// __init_subclass__(subclass) of a family base; held: the family's name suffix.
py::object axis_family_init_subclass(const fl::Args& a) {
    // Python treats __init_subclass__ as a class method, so self is here the class being created,
    // not an option instance.
    py::object subclass = a.self();
    a.super_().attr("__init_subclass__")();
    // The hook runs while the subclass is being created, so axis_name must already be in its class
    // body. "xAxis" with the held suffix ": log scale" becomes "xAxis: log scale". The family base
    // gets no such name, as Python calls the hook for subclasses only.
    subclass.attr("name") = fl::join({py::str(subclass.attr("axis_name")), a.held(0)});
    return py::none();
}

// __init_subclass__(subclass) of AnyAxisTitle: the title input starts with "<axis> title".
py::object axis_title_init_subclass(const fl::Args& a) {
    py::object subclass = a.self();
    a.super_().attr("__init_subclass__")();
    py::str axis_name(subclass.attr("axis_name"));
    subclass.attr("name") = fl::join({axis_name, py::str(": title")});
    // For "xAxis" the name becomes "xAxis: title" and this text "xAxis title".
    // axis_text_init_configuration reads it back when its first held value is None.
    subclass.attr("default_value") = fl::join({axis_name, py::str(" title")});
    return py::none();
}

// init_configuration(self) of the text kinds; held: initial value, placeholder, usage note
// (None for no note).
py::object axis_text_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    // The test is for None, not for emptiness: the rotation and tick families hold an empty text
    // and therefore start empty, without needing a default_value.
    py::object value = a.held(0).is_none() ? py::object(self.attr("default_value")) : a.held(0);
    self.attr("input") = option_text_input(self, value, a.held(1));
    // usage_info exists only if a note is held. A family that holds None here must be paired with
    // render_input, because render_input_with_usage_info reads the attribute unconditionally.
    if (!a.held(2).is_none()) self.attr("usage_info") = html_widget(a.held(2));
    return py::none();
}

// init_configuration(self) of the scale kinds; held: the checkbox label.
py::object axis_checkbox_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    // The box starts ticked, so checkbox_is_valid accepts a newly added scale option without
    // further input.
    self.attr("input") = option_checkbox(self, py::bool_(true), a.held(0));
    return py::none();
}

// render(self)
py::object render_input(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr("input"));
    return py::none();
}

// render(self)
py::object render_input_with_usage_info(const fl::Args& a) {
    // Both widgets must have been stored by the init_configuration of the same class; this
    // function creates neither.
    a.self().attr("set_content")(a.self().attr("input"), a.self().attr("usage_info"));
    return py::none();
}

// is_valid(self) of the scales and of the date range selectors: the checkbox is ticked.
py::object checkbox_is_valid(const fl::Args& a) {
    // Unticking makes the option invalid instead of making it write a different scale, since the
    // get_code functions paired with this check never look at the checkbox.
    return py::bool_(fl::truthy(a.self().attr("input").attr("value")));
}

// AnyAxisRotateAxisLabels.is_valid(self): a whole number of degrees from -360 to 360.
py::object rotate_is_valid(const fl::Args& a) {
    // typed_number answers None for text that is not a number of the wanted kind. That case has to
    // leave first, because ordering None against an int raises a TypeError in Python.
    py::object angle = typed_number(a.self().attr("input").attr("value"), "int");
    if (angle.is_none()) return py::bool_(false);
    // Both ends are included: -360 and 360 pass, 361 does not.
    return py::bool_(angle >= py::int_(-360) && angle <= py::int_(360));
}

// AnyAxisRotateAxisLabels.get_code(self)
py::object rotate_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The kind "int" must stay the same as in rotate_is_valid, or text could pass the check and
    // then be written differently. The range is not tested again here, so the result is meaningful
    // only after is_valid has agreed.
    py::str angle = typed_number_code(self.attr("input").attr("value"), "int");
    return code_with_figure_adjustment(axis_update(self, {{"tickangle", angle}}));
}

// AnyAxisLinearScale.get_code(self)
py::object linear_get_code(const fl::Args& a) {
    // The inner single quotes belong to the generated Python, giving type='linear'; without them
    // the code would refer to a variable called linear.
    return code_with_figure_adjustment(axis_update(a.self(), {{"type", py::str("'linear'")}}));
}

// AnyAxisLogScale.get_code(self)
py::object log_get_code(const fl::Args& a) {
    // The tick format goes along with the type so that labels use scientific notation with one
    // decimal: 1500 is shown as 1.5e+3.
    return code_with_figure_adjustment(
        axis_update(a.self(), {{"type", py::str("'log'")}, {"tickformat", py::str("'.1e'")}}));
}

// AnyAxisDistanceBetweenTicks.is_valid(self): any finite number; zero and negatives too.
py::object ticks_is_valid(const fl::Args& a) {
    return py::bool_(!typed_number(a.self().attr("input").attr("value"), "float").is_none());
}

// AnyAxisDistanceBetweenTicks.get_code(self)
py::object ticks_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The number is passed on without regard to the axis type, which decides its meaning: on a
    // linear axis a dtick of 1 puts ticks one unit apart, on a log axis plotly reads the same 1 as
    // a factor of ten.
    py::str distance = typed_number_code(self.attr("input").attr("value"), "float");
    return code_with_figure_adjustment(axis_update(self, {{"dtick", distance}}));
}

// AnyAxisTitle.get_code(self)
py::object title_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Free text goes through string_to_code instead of being put between quotes here, as the fixed
    // 'linear' is, because a title may itself contain quotes or backslashes. The result is
    // inserted unquoted, so it must be a complete Python expression.
    py::object title = global("string_to_code")(self.attr("input").attr("value"));
    return code_with_figure_adjustment(axis_update(self, {{"title_text", title}}));
}

// The hook and the four operations of each family base, in the order of the class body.
void add_name_hook(fl::ClassBuilder& cls, const char* suffix) {
    // Holding the suffix on the registered function lets one C++ hook serve four families. Each
    // suffix brings its own ": " separator, since the hook joins the two parts without adding
    // anything. The title family has a separate hook because it also needs a default text.
    cls.method(fl::Fn("__init_subclass__", "subclass", &axis_family_init_subclass).hold({py::str(suffix)}));
}

// The held values are read by position in axis_text_init_configuration: 0 is the initial text, 1
// the placeholder, 2 the note. Since a note is held here, the render function that shows it can be
// used.
void rotate_operations(fl::ClassBuilder& cls) {
    add_name_hook(cls, ": rotate axis labels");
    cls.method(fl::Fn("init_configuration", "self", &axis_text_init_configuration)
                   .hold({py::str(""), py::str("Rotation angle e.g. 90 or -90"),
                          py::str("Angle can range from -360 to 360. Press ENTER when done")}));
    cls.method(fl::Fn("render", "self", &render_input_with_usage_info));
    cls.method(fl::Fn("get_code", "self", &rotate_get_code));
    cls.method(fl::Fn("is_valid", "self", &rotate_is_valid));
}

void linear_scale_operations(fl::ClassBuilder& cls) {
    add_name_hook(cls, ": linear scale");
    cls.method(fl::Fn("init_configuration", "self", &axis_checkbox_init_configuration).hold({py::str("Use linear scale")}));
    cls.method(fl::Fn("render", "self", &render_input));
    cls.method(fl::Fn("get_code", "self", &linear_get_code));
    // Validity carries the state of the checkbox: linear_get_code writes type='linear' whether or
    // not the box is ticked.
    cls.method(fl::Fn("is_valid", "self", &checkbox_is_valid));
}

void log_scale_operations(fl::ClassBuilder& cls) {
    add_name_hook(cls, ": log scale");
    cls.method(fl::Fn("init_configuration", "self", &axis_checkbox_init_configuration).hold({py::str("Use log scale")}));
    cls.method(fl::Fn("render", "self", &render_input));
    cls.method(fl::Fn("get_code", "self", &log_get_code));
    cls.method(fl::Fn("is_valid", "self", &checkbox_is_valid));
}

void ticks_operations(fl::ClassBuilder& cls) {
    add_name_hook(cls, ": distance between ticks");
    cls.method(fl::Fn("init_configuration", "self", &axis_text_init_configuration)
                   .hold({py::str(""), py::str("Distance value e.g. 100 or 0.1"), py::none()}));
    // The plain render function is required here, as the None held above means that no usage_info
    // is ever set.
    cls.method(fl::Fn("render", "self", &render_input));
    cls.method(fl::Fn("get_code", "self", &ticks_get_code));
    cls.method(fl::Fn("is_valid", "self", &ticks_is_valid));
}

void title_operations(fl::ClassBuilder& cls) {
    cls.method(fl::Fn("__init_subclass__", "subclass", &axis_title_init_subclass));
    // None held: the initial text is the class's default_value, made by the hook per axis.
    cls.method(fl::Fn("init_configuration", "self", &axis_text_init_configuration)
                   .hold({py::none(), py::str("Title"), py::str(kPressEnter)}));
    cls.method(fl::Fn("render", "self", &render_input_with_usage_info));
    cls.method(fl::Fn("get_code", "self", &title_get_code));
    // No title text is turned down, in contrast to the number inputs of the other text families,
    // so clearing the input does not make the option invalid.
    cls.method(fl::Fn("is_valid", "self", &always_valid));
}

// The two strings go different ways: axis_name becomes the visible start of the option's name,
// while axis_code picks the plotly update method and, for "zaxes", the scene branch of
// axis_update.
struct AxisMember {
    const char* class_name;
    const char* axis_name;
    const char* axis_code;
};

// purpose becomes the first line of the base's docstring, whereas description is stored as a class
// attribute that the three members inherit.
struct AxisFamily {
    const char* class_name;
    const char* purpose;
    const char* description;
    // Called once for each family with the builder of its base, before that class is created. The
    // members get their methods by inheritance, so a change in one of these functions reaches x, y
    // and z together.
    void (*operations)(fl::ClassBuilder&);
    // Each row has to fill all three entries. One left out would be zero-initialized without a
    // compile error, and build_axis_family would then use its null pointers as names.
    AxisMember members[3];
};

// The five families in the order of definition, each base followed by its x, y and z member.
const AxisFamily kAxisFamilies[] = {
    {"AnyAxisRotateAxisLabels", "Config base class for rotating axis labels",
     "Rotate text of axis marks (tickangle)", &rotate_operations,
     {{"XAxisRotateAxisLabels", "xAxis", "xaxes"},
      {"YAxisRotateAxisLabels", "yAxis", "yaxes"},
      {"ZAxisRotateAxisLabels", "zAxis", "zaxes"}}},
    {"AnyAxisLinearScale", "Config base class for setting the scale of an axis to linear",
     "Set axis to be in linear scale (type)", &linear_scale_operations,
     {{"XAxisLinearScale", "xAxis", "xaxes"}, {"YAxisLinearScale", "yAxis", "yaxes"}, {"ZAxisLinearScale", "zAxis", "zaxes"}}},
    {"AnyAxisLogScale", "Config base class for setting the scale of an axis to log",
     "Set axis to be in logarithmic scale (type)", &log_scale_operations,
     {{"XAxisLogScale", "xAxis", "xaxes"}, {"YAxisLogScale", "yAxis", "yaxes"}, {"ZAxisLogScale", "zAxis", "zaxes"}}},
    {"AnyAxisDistanceBetweenTicks", "Config base class for setting the interval between ticks of an axis",
     "Set interval between axis ticks (dtick)", &ticks_operations,
     {{"XAxisDistanceBetweenTicks", "xAxis", "xaxes"},
      {"YAxisDistanceBetweenTicks", "yAxis", "yaxes"},
      {"ZAxisDistanceBetweenTicks", "zAxis", "zaxes"}}},
    {"AnyAxisTitle", "Config base class for setting the title of an axis", "Set title of axis (title_text)",
     &title_operations,
     {{"XAxisTitle", "xAxis", "xaxes"}, {"YAxisAxisTitle", "yAxis", "yaxes"}, {"ZAxisAxisTitle", "zAxis", "zaxes"}}},
};

// A family base, then its members, which only name their axis: the base's hook names them.
void build_axis_family(py::module_& m, const AxisFamily& family) {
    // Kept in a named local because the builder receives only the pointer from c_str(); the string
    // has to outlive both the constructor call and create().
    const std::string doc = std::string(family.purpose) + "\n\nChildren should provide\naxis_name: str\naxis_code: str";
    fl::ClassBuilder cls(m, family.class_name, {m.attr("Configuration")}, doc.c_str());
    cls.attr("description", py::str(family.description));
    // Methods go in before create(), among them the __init_subclass__ hook, which has to be part
    // of the base by the time the first member is derived from it.
    family.operations(cls);
    py::object base = cls.create();
    for (const AxisMember& member : family.members) {
        fl::ClassBuilder sub(m, member.class_name, {base});
        // Must be set before sub.create(): creating the class triggers the base's hook, which
        // reads axis_name to build the option's name. axis_code is read later, when code is
        // generated.
        sub.attr("axis_name", py::str(member.axis_name));
        sub.attr("axis_code", py::str(member.axis_code));
        sub.create();
    }
}

// ---------------------------------------------------------------- layout options

// init_configuration(self) of a layout switch; held: initial value, label.
py::object switch_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    self.attr("input") = option_checkbox(self, a.held(0), a.held(1));
    return py::none();
}

// get_code(self) of FigureAutoSize and XAxisRangeSlider; held: the update_layout keyword.
py::object switch_get_code(const fl::Args& a) {
    // Python's text for a bool is also its literal, so the value can go straight into the code: an
    // unticked FigureAutoSize gives .update_layout(autosize=False).
    py::str value(a.self().attr("input").attr("value"));
    return code_with_figure_adjustment(
        fl::join({global("FIGURE"), py::str(".update_layout("), a.held(0), py::str("="), value, py::str(")")}));
}

// LegendTitle.init_configuration(self)
py::object legend_title_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    // The input starts with real text, so the option sets a legend title even if the user types
    // nothing. The placeholder "Title" is seen only once the input has been emptied.
    self.attr("input") = option_text_input(self, py::str("Legend title"), py::str("Title"));
    self.attr("usage_info") = html_widget(py::str(kPressEnter));
    return py::none();
}

// LegendTitle.get_code(self)
py::object legend_title_get_code(const fl::Args& a) {
    // The legend belongs to the layout and not to an axis, so the call is composed here and
    // axis_update is not involved. legend_title_text is plotly's short form of
    // layout.legend.title.text.
    py::object title = global("string_to_code")(a.self().attr("input").attr("value"));
    return code_with_figure_adjustment(
        fl::join({global("FIGURE"), py::str(".update_layout(legend_title_text="), title, py::str(")")}));
}

// The buttons 1m, 6m, YTD, 1y and all, as the lines after the figure placeholder.
constexpr auto kDateRangeSelectors =
    ".update_layout(xaxis_rangeselector_buttons=list([\n"
    "                dict(label=\"1m\", count=1, step=\"month\", stepmode=\"backward\"),\n"
    "                dict(label=\"6m\", count=6, step=\"month\", stepmode=\"backward\"),\n"
    "                dict(label=\"YTD\", count=1, step=\"year\", stepmode=\"todate\"),\n"
    "                dict(label=\"1y\", count=1, step=\"year\", stepmode=\"backward\"),\n"
    "                dict(step=\"all\")\n"
    "            ]))";

// XAxisDefaultDateRangeSelectors.get_code(self)
py::object date_range_selectors_get_code(const fl::Args&) {
    // Nothing is read from the option, so the text is the same at every call. The checkbox takes
    // effect only through checkbox_is_valid.
    return code_with_figure_adjustment(fl::join({global("FIGURE"), py::str(kDateRangeSelectors)}));
}

// A layout switch. Without an update_layout keyword it is the date range selectors: fixed
// buttons, written only while ticked.
void build_switch(py::module_& m, const char* class_name, const char* name, const char* description,
                  bool initial, const char* label, const char* layout_keyword) {
    // Registers one checkbox option. initial and label are held for switch_init_configuration,
    // while layout_keyword decides which get_code and is_valid pair the class receives.
    fl::ClassBuilder cls(m, class_name, {m.attr("Configuration")});
    cls.attr("name", py::str(name));
    cls.attr("description", py::str(description));
    cls.method(fl::Fn("init_configuration", "self", &switch_init_configuration)
                   .hold({py::bool_(initial), py::str(label)}));
    cls.method(fl::Fn("render", "self", &render_input));
    // The test is for a null pointer. An empty string would take this branch and produce a call
    // with no keyword before the equals sign, so a switch without a keyword must pass nullptr.
    if (layout_keyword) {
        cls.method(fl::Fn("get_code", "self", &switch_get_code).hold({py::str(layout_keyword)}));
        // Valid also while unticked: the switch then writes False.
        cls.method(fl::Fn("is_valid", "self", &always_valid));
    } else {
        cls.method(fl::Fn("get_code", "self", &date_range_selectors_get_code));
        // An unticked box must be invalid in this branch, because date_range_selectors_get_code
        // would write the buttons regardless.
        cls.method(fl::Fn("is_valid", "self", &checkbox_is_valid));
    }
    cls.create();
}

void build_legend_title(py::module_& m) {
    fl::ClassBuilder cls(m, "LegendTitle", {m.attr("Configuration")});
    cls.attr("name", py::str("Legend: title"));
    cls.attr("description", py::str("Set title text for legend"));
    cls.method(fl::Fn("init_configuration", "self", &legend_title_init_configuration));
    cls.method(fl::Fn("render", "self", &render_input_with_usage_info));
    cls.method(fl::Fn("get_code", "self", &legend_title_get_code));
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    cls.create();
}

// ---------------------------------------------------------------- candlestick properties

// (attribute, preset column) in the order of creation, display, validation and code.
constexpr std::pair<const char*, const char*> kCandlestickColumns[] = {
    {"date_column", "Date"}, {"open_column", "Open"}, {"high_column", "High"},
    {"low_column", "Low"},   {"close_column", "Close"},
};

// One column select. The preset is chosen only where the frame has that column: the select
// refuses a value that is none of its options.
py::object create_singleselect(py::handle self, py::list options, const char* preset,
                               bool focus_after_init = false) {
    // The match is exact, case included: a frame with "date" but no "Date" gives value None, and
    // the property stays invalid until the user picks a column. The preset still appears in the
    // placeholder, as in "Date column, required".
    py::str default_column(preset);
    py::object value = options.contains(default_column) ? py::object(default_column) : py::object(py::none());
    // focus_after_init is passed on explicitly with false as its default. The candlestick property
    // does not override it, so none of its five selects asks for the focus.
    return global("Singleselect")(py::arg("options") = options, py::arg("value") = value,
                                  py::arg("placeholder") = fl::join({default_column, py::str(" column, required")}),
                                  py::arg("set_soft_value") = false, py::arg("width") = "xl",
                                  py::arg("focus_after_init") = focus_after_init,
                                  py::arg("on_change") = column_requester(self));
}

// CandlestickProperties.init_configuration(self)
py::object candlestick_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    // get_options is called as an attribute of self, so a subclass that replaces it changes the
    // choices both here and after a change of the dataframe. The list is built once and handed to
    // all five selects.
    py::list options = columns_as_options(self, self.attr("get_options")());
    // The selects are stored under the attribute names of kCandlestickColumns. Validation, code
    // generation and the update for a new frame find them by those names, so this has to run
    // before any of them.
    for (const auto& [attribute, preset] : kCandlestickColumns)
        self.attr(attribute) = create_singleselect(self, options, preset);
    return py::none();
}

// CandlestickProperties.render(self)
py::object candlestick_render(const fl::Args& a) {
    py::object self = a.self();
    // The five attributes are spelled out here instead of being taken from kCandlestickColumns. A
    // change to that table has to be repeated in this call and in candlestick_get_code.
    self.attr("set_content")(self.attr("date_column"), self.attr("open_column"), self.attr("high_column"),
                             self.attr("low_column"), self.attr("close_column"));
    return py::none();
}

// CandlestickProperties.get_code(self)
py::object candlestick_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object to_code = global("string_to_code");
    py::object df = global("DF_OLD");
    // Builds the dataframe placeholder followed by the chosen column's code in square brackets. A
    // select without a choice would hand None to string_to_code, so candlestick_is_valid should be
    // asked first.
    auto column = [&](const char* attribute) {
        return fl::join({py::str(df), py::str("["), py::str(to_code(self.attr(attribute).attr("value"))), py::str("]")});
    };
    constexpr auto kIndent = "                ";  // 16 spaces: the dedented template's indentation
    // The result spans three lines: the opening of add_trace, then x, open and high, then low and
    // close. The last two brackets close Candlestick and add_trace in that order. The code using
    // it must have plotly.graph_objects available as go.
    return code_with_figure_adjustment(fl::join({
        global("FIGURE"), py::str(".add_trace(go.Candlestick(\n"),
        py::str(kIndent), py::str("x="), column("date_column"), py::str(", open="), column("open_column"),
        py::str(", high="), column("high_column"), py::str(",\n"),
        py::str(kIndent), py::str("low="), column("low_column"), py::str(", close="), column("close_column"),
        py::str("))"),
    }));
}

// CandlestickProperties.is_valid(self): all five columns chosen (all five are read).
py::object candlestick_is_valid(const fl::Args& a) {
    // Only None counts as not chosen. A column whose name is falsy in Python, such as an empty
    // string, is still accepted, which a plain truth test would refuse.
    bool valid = true;
    for (const auto& role : kCandlestickColumns)
        if (a.self().attr(role.first).attr("value").is_none()) valid = false;
    return py::bool_(valid);
}

// CandlestickProperties.get_options(self)
py::object candlestick_get_options(const fl::Args& a) {
    return chart_columns(a.self());
}

// CandlestickProperties.update_state_based_on_new_df(self): one list for all five selects.
// Each keeps its column where the new frame still has it and is left empty (the property
// invalid, its mark shown) where it does not.
py::object candlestick_update_state_based_on_new_df(const fl::Args& a) {
    py::object self = a.self();
    py::list options = columns_as_options(self, self.attr("get_options")());
    // Emptied before the selects are touched, so that whatever reads it during the refill, or
    // after an exception in the loop, does not find columns recorded for an earlier frame.
    self.attr("_missing_columns") = py::tuple();
    // Collects what offer_options returns for each select, in the order date, open, high, low,
    // close. Nothing is merged here, so a column reported by two selects is listed twice.
    py::list gone;
    for (const auto& role : kCandlestickColumns)
        for (py::handle column : offer_options(self.attr(role.first), options, false)) gone.append(column);
    // Stored only after all five selects have been given the new options, so the complete set
    // appears in one step.
    self.attr("_missing_columns") = py::tuple(gone);
    return py::none();
}

// CandlestickProperties.get_columns(self): the property reports no columns to other options.
py::object candlestick_get_columns(const fl::Args&) { return py::list(); }

// CandlestickProperties.get_gone_columns(self): the columns of its five selects.
py::object candlestick_get_gone_columns(const fl::Args& a) {
    // One entry per select in table order, so the list has five entries; a select without a choice
    // contributes None, which is passed on to gone_columns as well.
    py::list chosen;
    for (const auto& role : kCandlestickColumns) chosen.append(a.self().attr(role.first).attr("value"));
    return gone_columns(a.self(), chosen);
}

void build_candlestick_properties(py::module_& m) {
    // The order of the bases matters: where both define a method that this class does not, Python
    // takes the one from DataframeConfig.
    fl::ClassBuilder cls(m, "CandlestickProperties", {m.attr("DataframeConfig"), m.attr("Configuration")});
    cls.attr("name", py::str("Candlestick properties"));
    cls.attr("description", py::str(""));
    cls.method(fl::Fn("init_configuration", "self", &candlestick_init_configuration));
    cls.method(fl::Fn("render", "self", &candlestick_render));
    cls.method(fl::Fn("get_code", "self", &candlestick_get_code));
    cls.method(fl::Fn("is_valid", "self", &candlestick_is_valid));
    cls.method(fl::Fn("get_options", "self", &candlestick_get_options));
    cls.method(fl::Fn("update_state_based_on_new_df", "self", &candlestick_update_state_based_on_new_df));
    cls.method(fl::Fn("get_columns", "self", &candlestick_get_columns));
    cls.method(fl::Fn("get_gone_columns", "self", &candlestick_get_gone_columns));
    cls.create();
}

// ---------------------------------------------------------------- HTML hints

// HTMLHint.render(self): a new widget at every render, from the current text.
py::object hint_render(const fl::Args& a) {
    // The lookup finds the class attribute for the treemap hints and the instance attribute for a
    // demand test, which demand_test_init sets. One render function therefore serves both kinds.
    a.self().attr("set_content")(html_widget(a.self().attr("html")));
    return py::none();
}

// HTMLHint.get_code(self): a hint adds nothing to the figure.
py::object hint_get_code(const fl::Args&) { return global("Code")(); }

// FakeDoorDemandTest.__init__(self, *args, **kwargs)
py::object demand_test_init(const fl::Args& a) {
    py::object self = a.self();
    // The html text is set only after the base constructor has returned; anything that constructor
    // calls would still see the inherited class attribute.
    fl::init_super(a);
    py::str feature(self.attr("name"));
    // Read once for each instance, when it is constructed. If the option is changed later,
    // existing instances keep the previous address in their text and link.
    py::str contact(global("get_option")("global.feature_request_email"));
    // The feature name appears in the sentence, the mail subject and the mail body, the contact in
    // the link target and as its visible text. For Animation_DemandTest the subject reads Feature
    // request 'Figure: add animation'.
    self.attr("html") = fl::join({
        py::str("Currently, '<b>"), feature, py::str("</b>' is not yet supported.<br>\n"),
        py::str("        If you need this feature, please contact us via<br>\n"),
        py::str("        <a href=\"mailto:"), contact, py::str("?subject=Feature request '"), feature,
        py::str("'&body=Hi, I would like to request the plotting feature '"), feature,
        py::str("'. It is important to me because ...\" target=\"_blank\">"), contact, py::str("</a>"),
    });
    return py::none();
}

// The line breaks and leading spaces have no effect on the display, since HTML collapses them
// between paragraphs; the p elements make the layout.
constexpr auto kTreemapHint =
    "\n        <p>Per default the sector size is the row count for each cluster.</p>"
    "\n        <p>You can click on clusters to zoom in and click on the top to zoom out.</p>"
    "\n    ";

constexpr auto kTreemapAggregationHint =
    "\n        <p>A treemap does not support aggregation functions like min, mean, max or median.</p>"
    "\n        <p>The sector size is calculated either via the row count or the sum of the <b>sector size</b> column.</p>"
    "\n        <p>Maybe you can achieve your goal with a box plot or a bar chart?</p>"
    "\n    ";

void build_hints(py::module_& m) {
    fl::ClassBuilder hint(m, "HTMLHint", {m.attr("Configuration")},
                          "A property that shows an HTML text and adds no code.\n\n"
                          "Children provide `name`, `html` and, optionally, `description`.");
    hint.attr("html", py::str(kToBeOverriden));
    hint.method(fl::Fn("render", "self", &hint_render));
    hint.method(fl::Fn("get_code", "self", &hint_get_code));
    hint.method(fl::Fn("is_valid", "self", &always_valid));
    // Kept because the next three classes derive from it. Their render, get_code and is_valid all
    // come from here.
    py::object html_hint = hint.create();

    fl::ClassBuilder treemap(m, "TreemapHint", {html_hint});
    treemap.attr("name", py::str("Treemap: hint"));
    treemap.attr("html", py::str(kTreemapHint));
    treemap.create();

    fl::ClassBuilder aggregation(m, "TreemapAggregationFunctionHint", {html_hint});
    aggregation.attr("name", py::str("Treemap: aggregation function"));
    aggregation.attr("description", py::str("Use min, mean, max, median as groupby function"));
    aggregation.attr("html", py::str(kTreemapAggregationHint));
    aggregation.create();

    fl::ClassBuilder demand(m, "FakeDoorDemandTest", {html_hint},
                            "A property offered for a feature that does not exist yet: it says so and offers "
                            "a mail link to request it.\n\n"
                            "Children provide `name` (the feature's name) and `description`.");
    // The constructor is the only method added. It needs a name on the class, as it builds the
    // text from self.name.
    demand.method(fl::Fn("__init__", "self, *args, **kwargs", &demand_test_init));
    py::object demand_test = demand.create();

    // Two strings are enough for a new demand test: the inherited constructor works the name into
    // the message and the mail link. The description does not appear in either.
    fl::ClassBuilder animation(m, "Animation_DemandTest", {demand_test});
    animation.attr("name", py::str("Figure: add animation"));
    animation.attr("description", py::str("Add one or more animations"));
    animation.create();
}

// ---------------------------------------------------------------- min/max ranges

// AnyDimensionMinMaxRangeKwarg.__init__(self, *args, **kwargs)
py::object range_init(const fl::Args& a) {
    py::object self = a.self();
    // The inputs are created only after the base constructor has returned, so nothing that
    // constructor calls may rely on min_number, max_number or range_box.
    fl::init_super(a);
    py::object text = global("Text");
    py::object widgets = global("widgets");
    // Of the two inputs only this one asks for the focus, as two requests would compete. Neither
    // is given a starting value, and Enter in either of them asks for an update.
    self.attr("min_number") = text(py::arg("placeholder") = "min e.g. 0 or 0.1", py::arg("focus_after_init") = true,
                                   py::arg("on_submit") = update_requester(self));
    self.attr("max_number") = text(py::arg("placeholder") = "max e.g. 5 or 12.2",
                                   py::arg("on_submit") = update_requester(self));
    py::list inputs;
    inputs.append(self.attr("min_number"));
    inputs.append(self.attr("max_number"));
    self.attr("range_box") = widgets.attr("HBox")(inputs);
    self.attr("usage_info") = html_widget(py::str("You need to set min and max. Press ENTER when done."));
    return py::none();
}

// AnyDimensionMinMaxRangeKwarg.render(self): the hint always stands under the inputs.
py::object range_render(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr("range_box"), a.self().attr("usage_info"));
    return py::none();
}

// AnyDimensionMinMaxRangeKwarg.get_code(self)
py::object range_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::str low = typed_number_code(self.attr("min_number").attr("value"), "float");
    py::str high = typed_number_code(self.attr("max_number").attr("value"), "float");
    // The text is a keyword argument without a leading or trailing comma. If the two numbers come
    // back as 0 and 5.5, XAxisMinMaxRange yields range_x=(0, 5.5).
    return global("Code")(py::arg("kwargs") = fl::join({py::str(self.attr("kwarg")), py::str("=("), low,
                                                         py::str(", "), high, py::str(")")}));
}

// AnyDimensionMinMaxRangeKwarg.is_valid(self): both texts finite numbers, in any order.
py::object range_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // The two numbers are not compared with each other: 5 and 0 pass, and plotly then draws the
    // axis reversed. One missing or unreadable number is enough to make the option invalid.
    return py::bool_(!typed_number(self.attr("min_number").attr("value"), "float").is_none() &&
                     !typed_number(self.attr("max_number").attr("value"), "float").is_none());
}

// kwarg is the only field that reaches the generated code, so it must be the exact name of a
// plotly express parameter; name and description are shown text.
struct RangeOption {
    const char* class_name;
    const char* name;
    const char* description;
    const char* kwarg;
};

constexpr auto kAxisRange = "Set the minimum and maximum values of the axis";

// All rows share the inputs and checks of one base, so a further range needs only a new row,
// provided plotly express takes it as a pair of numbers.
const RangeOption kRangeOptions[] = {
    {"XAxisMinMaxRange", "xAxis: min & max range", kAxisRange, "range_x"},
    {"YAxisMinMaxRange", "yAxis: min & max range", kAxisRange, "range_y"},
    {"ZAxisMinMaxRange", "zAxis: min & max range", kAxisRange, "range_z"},
    {"ColorContinuousThemeRange", "Color: continuous theme range", "Set the minimum and maximum values of color scale",
     "range_color"},
};

void build_ranges(py::module_& m) {
    fl::ClassBuilder base(m, "AnyDimensionMinMaxRangeKwarg", {m.attr("Configuration")},
                          "A (min, max) pair for one keyword argument of the plotly express call.\n\n"
                          "Children provide `name`, `description` and `kwarg`.");
    // Replaced by each row of kRangeOptions. range_get_code reads it through self, so the value of
    // the child class is the one written.
    base.attr("kwarg", py::str(kToBeOverriden));
    base.method(fl::Fn("__init__", "self, *args, **kwargs", &range_init));
    base.method(fl::Fn("render", "self", &range_render));
    base.method(fl::Fn("get_code", "self", &range_get_code));
    base.method(fl::Fn("is_valid", "self", &range_is_valid));
    py::object range_base = base.create();
    for (const RangeOption& option : kRangeOptions) {
        fl::ClassBuilder cls(m, option.class_name, {range_base});
        cls.attr("name", py::str(option.name));
        cls.attr("description", py::str(option.description));
        cls.attr("kwarg", py::str(option.kwarg));
        cls.create();
    }
}

}  // namespace

// Configuration and DataframeConfig must already be attributes of m, because the builders look
// them up at once and a missing one raises an AttributeError. Each family or hint base is created
// before the classes derived from it.
void define_axis_layout(py::module_& m) {
    for (const AxisFamily& family : kAxisFamilies) build_axis_family(m, family);
    // Starts unticked yet counts as valid, so merely adding this option writes autosize=False; the
    // user has to tick the box to turn autosizing on.
    build_switch(m, "FigureAutoSize", "Figure: auto-size",
                 "Toggle plotly autoscaling of figure size when resizing the browser window (autosize)", false,
                 "Use auto-size", "autosize");
    build_legend_title(m);
    build_switch(m, "XAxisRangeSlider", "xAxis: range slider", "Show a range slider", true, "Show range slider",
                 "xaxis_rangeslider_visible");
    // The null keyword at the end selects the fixed buttons and ties validity to the checkbox.
    // Because the box starts ticked, the option is valid as soon as it is added.
    build_switch(m, "XAxisDefaultDateRangeSelectors", "xAxis: date range selectors",
                 "Show range selectors e.g. 1 month, 6 months, 1 year, YTD, all", true, "Show date range selectors",
                 nullptr);
    build_candlestick_properties(m);
    build_hints(m);
    build_ranges(m);
}

}  // namespace fl::chart
