// styles.cpp: frameloom.views.chart_builder_options, the discrete styles, orders, labels and
// drawn shapes: the colour, line-type and marker themes and per-value styles, the column
// labels and category orders, the x-axis category order and type, and the drawn rectangle
// and line (classes ColorDiscreteTheme to ShapeDrawLine), with the two pairs of mode
// constants bound right before the classes that use them.
//
// Every value the user types or picks reaches the chart code as a literal: texts through
// `string_to_code`, numbers as the repr of the number they read as. Only two texts go in
// unquoted: a palette's code from `palette_catalog` and the name of a kernel variable that
// holds a dictionary, both checked where the code is made.
#include "chart_options.hpp"

#include "frameloom/class_builder.hpp"
#include "frameloom/percent.hpp"

#include <string>
#include <utility>
#include <vector>

namespace fl::chart {
namespace {

const fl::Globals global{kModule};

constexpr auto kOverflowVisible = "frameloom-overflow-visible";

constexpr auto kColorPlaceholder = "Color e.g. #228b22 or green";

constexpr auto kVariableInfo = "Choose a variable that contains a dictionary";
// %s: the chosen name, escaped.
constexpr auto kVariableBoundByChartCode =
    "The chart code binds the name <b>%s</b> itself, so it cannot read your variable of that name.<br>"
    "Please store the dictionary in a variable of another name";

constexpr auto kUsageInfo =
    "\n        E.g. set the color <i>red</i> to value <i>male</i> in column <i>Gender</i><br>"
    "\n        This requires that you added the <b>Color</b> property and selected a column"
    "\n        ";

// ---------------------------------------------------------------- helpers

py::object make_function(const char* name, const char* signature, fl::Body body,
                         std::initializer_list<py::object> held = {}) {
    return fl::Fn(name, signature, body).hold(held).module(py::str(kModule)).make();
}

// The mode select's handler of the two colour options.
py::object mode_changed_body(const fl::Args& a) {
    a.held(0).attr("_user_changed_the_mode")();
    return py::none();
}

// The row tests of the editors, made once and shared by every row of every option.
py::object is_not_empty_body(const fl::Args& a) { return py::bool_(!a.get("value").equal(py::str(""))); }
py::object is_chosen_body(const fl::Args& a) { return py::bool_(!a.get("value").is_none()); }
py::object accept_all_body(const fl::Args&) { return py::bool_(true); }

py::object to_code(py::handle value) { return global("string_to_code")(value); }

// [item, ...] with every item as its literal.
py::str list_code(py::handle items) {
    py::list parts;
    for (py::handle item : items) parts.append(to_code(item));
    return fl::join({py::str("["), fl::join(", ", parts), py::str("]")});
}

// {key: value, ...} with keys as literals and values as `value_code` writes them.
py::str dict_code(py::handle mapping, py::str (*value_code)(py::handle)) {
    py::list parts;
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(mapping))
        parts.append(fl::join({py::str(to_code(key)), py::str(": "), value_code(value)}));
    return fl::join({py::str("{"), fl::join(", ", parts), py::str("}")});
}

py::str literal_code(py::handle value) { return to_code(value); }

py::object keyword_code(const char* prefix, py::handle value_text) {
    return global("Code")(py::arg("kwargs") = fl::join({py::str(prefix), py::str(value_text)}));
}

py::object figure_code(py::handle text) { return global("Code")(py::arg("figure_adjustments") = text); }

// A value typed into a shape's input, as code: a number, read as the text fields read one
// ("090" and "٤٠٠" are numbers), as the repr of that number ("0.50" gives 0.5), a quoted text
// as its own literal ("'2024-01-01'"), anything else as the literal of the stripped text, so
// a date typed without quotes is a date and no typed text ever runs as code. What plotly
// refuses fails when the chart code runs.
py::str typed_value_code(py::handle typed) {
    py::str text(py::str(typed).attr("strip")());
    py::object number = typed_int_or_float(text);
    if (!number.is_none()) return py::repr(number);
    py::object value;
    try {
        value = fl::literal_eval(text);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return to_code(text);
    }
    if (PyUnicode_Check(value.ptr())) return to_code(value);
    return to_code(text);
}

py::dict text_kwargs(const char* placeholder, const char* width, py::handle on_submit) {
    py::dict kwargs;
    kwargs["value"] = "";
    kwargs["placeholder"] = placeholder;
    kwargs["width"] = width;
    kwargs["on_submit"] = on_submit;
    return kwargs;
}

py::dict style_select_kwargs(py::handle styles, py::handle on_change) {
    py::dict kwargs;
    kwargs["options"] = styles;
    kwargs["placeholder"] = "Select style";
    kwargs["set_soft_value"] = true;
    kwargs["width"] = "lg";
    kwargs["on_change"] = on_change;
    return kwargs;
}

// The style names of a family member: `source` is a module global, `member` (or None) an
// attribute of it, read at each use (`marker_symbol_table` is bound as a module).
py::object style_options(py::handle source, py::handle member) {
    py::object styles = global(py::str(source).cast<std::string>().c_str());
    if (!member.is_none()) styles = styles.attr(member);
    return styles;
}

py::object render_attribute(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr(a.held(0)));
    return py::none();
}

// is_valid(self) of the options whose every state gives usable code.
py::object always_valid(const fl::Args&) { return py::bool_(true); }

// ---------------------------------------------------------------- ColorDiscreteTheme

// init_configuration(self); held: is_not_empty.
py::object discrete_theme_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    py::object widgets = global("widgets");
    py::object singleselect = global("Singleselect");
    py::object request_update = update_requester(self);
    py::list modes;
    modes.append(global("COLOR_SEQUENCE_DEFAULT_THEME"));
    modes.append(global("COLOR_SEQUENCE_CUSTOM_LIST"));
    self.attr("mode") = singleselect(
        py::arg("options") = modes, py::arg("value") = global("COLOR_SEQUENCE_DEFAULT_THEME"),
        py::arg("placeholder") = "Select mode", py::arg("width") = "xl",
        py::arg("on_change") = make_function("_user_changed_the_mode", "_", &mode_changed_body, {self}));
    self.attr("mode_outlet") = widgets.attr("VBox")();
    self.attr("mode_outlet").attr("add_class")(kOverflowVisible);
    self.attr("theme") = singleselect(
        py::arg("options") = global("palette_catalog").attr("QUALITATIVE_SEQUENCES"),
        py::arg("placeholder") = "Choose theme", py::arg("set_soft_value") = true,
        py::arg("focus_after_init") = self.attr("focus_after_init"), py::arg("width") = "xl",
        py::arg("on_change") = request_update);
    self.attr("color_list") = global("ListInput")(
        py::arg("header") = html_widget(py::str("Create color theme - press ENTER when done")),
        py::arg("item_class") = global("Text"), py::arg("item_is_valid") = a.held(0),
        py::arg("item_kwargs") = text_kwargs(kColorPlaceholder, "lg", request_update));
    self.attr("reverse_scale") = option_checkbox(self, py::bool_(false), py::str("Reverse scale"));
    return py::none();
}

// _default_theme_is_selected(self)
py::object default_theme_is_selected(const fl::Args& a) {
    py::object mode = a.self().attr("mode").attr("value");
    return py::bool_(mode.equal(global("COLOR_SEQUENCE_DEFAULT_THEME")));
}

// _user_changed_the_mode(self), of both colour options.
py::object user_changed_the_mode(const fl::Args& a) {
    a.self().attr("_update_mode_outlet")();
    a.self().attr("chart_builder").attr("request_figure_update")();
    return py::none();
}

// _update_mode_outlet(self)
py::object discrete_theme_update_mode_outlet(const fl::Args& a) {
    py::object self = a.self();
    py::list shown;
    shown.append(self.attr(fl::truthy(self.attr("_default_theme_is_selected")()) ? "theme" : "color_list"));
    self.attr("mode_outlet").attr("children") = shown;
    return py::none();
}

// render(self)
py::object discrete_theme_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("mode"), self.attr("mode_outlet"), self.attr("reverse_scale"));
    self.attr("_update_mode_outlet")();
    return py::none();
}

// get_code(self). A palette's value is code of the catalogue's own (the select takes no
// other value); typed colours are literals.
py::object discrete_theme_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object sequence = fl::truthy(self.attr("_default_theme_is_selected")())
                              ? py::object(py::str(self.attr("theme").attr("value")))
                              : py::object(list_code(self.attr("color_list").attr("value")));
    py::str suffix(fl::truthy(self.attr("reverse_scale").attr("value")) ? "[::-1]" : "");
    return keyword_code("color_discrete_sequence=", fl::join({py::str(sequence), suffix}));
}

// is_valid(self): a chosen palette, or at least one typed colour.
py::object discrete_theme_is_valid(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("_default_theme_is_selected")()))
        return py::bool_(!self.attr("theme").attr("value").is_none());
    return py::bool_(py::len(self.attr("color_list").attr("value")) > 0);
}

void build_color_discrete_theme(py::module_& m, py::object is_not_empty) {
    fl::ClassBuilder cls(m, "ColorDiscreteTheme", {m.attr("Configuration")});
    cls.attr("name", py::str("Color: *discrete* theme"));
    cls.attr("description", py::str("Choose or create theme (palette, sequence)"));
    cls.method(fl::Fn("init_configuration", "self", &discrete_theme_init_configuration).hold({std::move(is_not_empty)}));
    cls.method(fl::Fn("_default_theme_is_selected", "self", &default_theme_is_selected));
    cls.method(fl::Fn("_user_changed_the_mode", "self", &user_changed_the_mode));
    cls.method(fl::Fn("_update_mode_outlet", "self", &discrete_theme_update_mode_outlet));
    cls.method(fl::Fn("render", "self", &discrete_theme_render));
    cls.method(fl::Fn("get_code", "self", &discrete_theme_get_code));
    cls.method(fl::Fn("is_valid", "self", &discrete_theme_is_valid));
    cls.create();
}

// ---------------------------------------------------------------- LineTypeTheme, MarkTheme

struct StyleMember {
    const char* class_name;
    const char* name;
    const char* description;
    const char* editor;          // the attribute holding the editor
    const char* styles_source;   // a module global: the style names or the module holding them
    const char* styles_member;   // the attribute of that module, or null
    const char* prefix;          // the keyword written
};

const StyleMember kThemes[] = {
    {"LineTypeTheme", "Line type: theme", "Set theme of styles (line dash sequence)", "line_dash_sequence",
     "PLOTLY_LINESTYLE_OPTIONS", nullptr, "line_dash_sequence="},
    {"MarkTheme", "Mark: theme", "Set theme of styles (symbol sequence)", "symbol_sequence", "marker_symbol_table",
     "MARKERS", "symbol_sequence="},
};

const StyleMember kStylesForValue[] = {
    {"LineTypeStyleForValue", "Line type: style for value", "Set style for individual values (line_dash_map)",
     "line_dash_map", "PLOTLY_LINESTYLE_OPTIONS", nullptr, "line_dash_map="},
    {"MarkStyleForValue", "Mark: style for value", "Set style for individual values (symbol_map)", "symbol_map",
     "marker_symbol_table", "MARKERS", "symbol_map="},
};

py::object member_object(const char* text) { return text ? py::object(py::str(text)) : py::object(py::none()); }

// init_configuration(self) of the themes; held: editor attribute, styles source and member,
// is_chosen.
py::object theme_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    // A row left without a style is skipped: None is no dash style or symbol.
    self.attr(a.held(0)) = global("ListInput")(
        py::arg("focus_after_init") = self.attr("focus_after_init"), py::arg("item_class") = global("Singleselect"),
        py::arg("item_is_valid") = a.held(3),
        py::arg("item_kwargs") = style_select_kwargs(style_options(a.held(1), a.held(2)), update_requester(self)));
    return py::none();
}

// get_code(self) of the themes; held: editor attribute, keyword prefix.
py::object theme_get_code(const fl::Args& a) {
    py::str prefix(a.held(1));
    return global("Code")(py::arg("kwargs") =
                              fl::join({prefix, list_code(a.self().attr(a.held(0)).attr("value"))}));
}

// is_valid(self) of the themes; held: editor attribute. An empty sequence gives plotly no
// style to hand out, so at least one row must hold one.
py::object theme_is_valid(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr(a.held(0)).attr("value")) > 0);
}

void build_theme(py::module_& m, const StyleMember& member, py::handle is_chosen) {
    fl::ClassBuilder cls(m, member.class_name, {m.attr("Configuration")});
    cls.attr("name", py::str(member.name));
    cls.attr("description", py::str(member.description));
    py::str editor(member.editor);
    cls.method(fl::Fn("init_configuration", "self", &theme_init_configuration)
                   .hold({editor, py::str(member.styles_source), member_object(member.styles_member),
                          py::reinterpret_borrow<py::object>(is_chosen)}));
    cls.method(fl::Fn("render", "self", &render_attribute).hold({editor}));
    cls.method(fl::Fn("get_code", "self", &theme_get_code).hold({editor, py::str(member.prefix)}));
    cls.method(fl::Fn("is_valid", "self", &theme_is_valid).hold({editor}));
    cls.create();
}

// ---------------------------------------------------------------- ColorStyleForDiscreteValue

const char* const kColorMapDoc =
    "Set a color for a given discrete value, either by entering key/value pairs of a dictionary or by naming "
    "the variable of a dictionary.";

// A name the chart code binds (`px`, `go`, the figure ...) hides the notebook's variable of
// that name where the code runs: the code would pass the module or the figure as the map.
bool is_bound_by_chart_code(py::handle name) {
    return fl::truthy(fl::from_import("frameloom.chart_builder", "CHART_CODE_NAMES").attr("__contains__")(name));
}

// The variable select's handler: says why a name the chart code binds is refused, then asks
// for a new figure. Held: the option.
py::object variable_changed_body(const fl::Args& a) {
    py::object self = a.held(0);
    py::object name = self.attr("variable").attr("value");
    self.attr("variable_info").attr("value") =
        is_bound_by_chart_code(name)
            ? fl::percent(kVariableBoundByChartCode, py::make_tuple(fl::from_import("frameloom.helper", "escape")(name)))
            : py::str(kVariableInfo);
    self.attr("chart_builder").attr("request_figure_update")();
    return py::none();
}

// init_configuration(self); held: is_not_empty.
py::object color_map_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    py::object widgets = global("widgets");
    py::object singleselect = global("Singleselect");
    py::object request_update = update_requester(self);
    self.attr("usage_info") = global("notification")(kUsageInfo);
    py::list modes;
    modes.append(global("COLOR_MAP_BY_CUSTOM_DICT"));
    modes.append(global("COLOR_MAP_BY_VARIABLE"));
    self.attr("mode") = singleselect(
        py::arg("options") = modes, py::arg("value") = global("COLOR_MAP_BY_CUSTOM_DICT"),
        py::arg("placeholder") = "Select mode", py::arg("width") = "xl",
        py::arg("on_change") = make_function("_user_changed_the_mode", "_", &mode_changed_body, {self}));
    self.attr("mode_outlet") = widgets.attr("VBox")();
    self.attr("mode_outlet").attr("add_class")(kOverflowVisible);
    self.attr("variable_info") = html_widget(py::str(kVariableInfo));
    // The names as they are now; every name is offered, the validity test tells which holds a
    // dictionary. Each name is its own (label, value) pair: a bare pair of two would be read
    // as a label and a value.
    py::list names;
    for (py::handle name : self.attr("chart_builder").attr("frame_history").attr("symbols").attr("keys")())
        names.append(py::make_tuple(py::str(name), name));
    self.attr("variable") = singleselect(py::arg("options") = names, py::arg("placeholder") = "Choose variable",
                                         py::arg("set_soft_value") = false, py::arg("width") = "xl",
                                         py::arg("on_change") = make_function("_variable_changed", "_",
                                                                              &variable_changed_body, {self}));
    self.attr("color_map") = global("DictInput")(
        py::arg("header") = html_widget(py::str("Create color dictionary - press ENTER when done")),
        py::arg("item_class") = global("SideBySideDictItem"), py::arg("focus_after_init") = self.attr("focus_after_init"),
        py::arg("key_class") = global("Text"), py::arg("key_is_valid") = a.held(0),
        py::arg("key_kwargs") = text_kwargs("Column value", "lg", request_update),
        py::arg("value_class") = global("Text"), py::arg("value_is_valid") = a.held(0),
        py::arg("value_kwargs") = text_kwargs(kColorPlaceholder, "lg", request_update));
    return py::none();
}

// _custom_color_map_is_selected(self)
py::object custom_color_map_is_selected(const fl::Args& a) {
    py::object mode = a.self().attr("mode").attr("value");
    return py::bool_(mode.equal(global("COLOR_MAP_BY_CUSTOM_DICT")));
}

// _update_mode_outlet(self)
py::object color_map_update_mode_outlet(const fl::Args& a) {
    py::object self = a.self();
    py::list shown;
    if (fl::truthy(self.attr("_custom_color_map_is_selected")())) {
        shown.append(self.attr("color_map"));
    } else {
        shown.append(self.attr("variable_info"));
        shown.append(self.attr("variable"));
    }
    self.attr("mode_outlet").attr("children") = shown;
    return py::none();
}

// render(self)
py::object color_map_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("usage_info"), self.attr("mode"), self.attr("mode_outlet"));
    self.attr("_update_mode_outlet")();
    return py::none();
}

bool is_variable_name(py::handle name) {
    return fl::truthy(fl::from_import("frameloom.helper", "is_valid_variable_name")(name));
}

// get_code(self). The variable's name is written unquoted, so that the chart code reads the
// kernel's dictionary; a name that is no identifier only ever reaches code as a literal.
py::object color_map_get_code(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("_custom_color_map_is_selected")()))
        return keyword_code("color_discrete_map=", dict_code(self.attr("color_map").attr("value"), &literal_code));
    py::object name = self.attr("variable").attr("value");
    return keyword_code("color_discrete_map=", is_variable_name(name) ? py::str(name) : py::str(to_code(name)));
}

// is_valid(self): any typed dictionary, or a chosen name that is an identifier the chart code
// does not bind and names a dictionary among the kernel's variables now.
py::object color_map_is_valid(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("_custom_color_map_is_selected")())) return py::bool_(true);
    py::object name = self.attr("variable").attr("value");
    if (!is_variable_name(name) || is_bound_by_chart_code(name)) return py::bool_(false);
    py::object symbols = self.attr("chart_builder").attr("frame_history").attr("symbols");
    if (!fl::truthy(symbols.attr("__contains__")(name))) return py::bool_(false);
    return py::bool_(py::isinstance<py::dict>(symbols[name]));
}

void build_color_style_for_discrete_value(py::module_& m, py::object is_not_empty) {
    fl::ClassBuilder cls(m, "ColorStyleForDiscreteValue", {m.attr("Configuration")}, kColorMapDoc);
    cls.attr("name", py::str("Color: style for *discrete* value"));
    cls.attr("description", py::str("Set hex or CSS color for individual values (map)"));
    cls.method(fl::Fn("init_configuration", "self", &color_map_init_configuration).hold({std::move(is_not_empty)}));
    cls.method(fl::Fn("_custom_color_map_is_selected", "self", &custom_color_map_is_selected));
    cls.method(fl::Fn("_user_changed_the_mode", "self", &user_changed_the_mode));
    cls.method(fl::Fn("_update_mode_outlet", "self", &color_map_update_mode_outlet));
    cls.method(fl::Fn("render", "self", &color_map_render));
    cls.method(fl::Fn("get_code", "self", &color_map_get_code));
    cls.method(fl::Fn("is_valid", "self", &color_map_is_valid));
    cls.create();
}

// ---------------------------------------------------------------- LineTypeStyleForValue, MarkStyleForValue

// init_configuration(self) of the per-value styles; held: editor attribute, styles source
// and member, is_not_empty, is_chosen.
py::object style_for_value_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    py::object request_update = update_requester(self);
    // A row left without a style is skipped: None is no dash style or symbol.
    self.attr(a.held(0)) = global("DictInput")(
        py::arg("item_class") = global("SideBySideDictItem"), py::arg("focus_after_init") = self.attr("focus_after_init"),
        py::arg("key_class") = global("Text"), py::arg("key_is_valid") = a.held(3),
        py::arg("key_kwargs") = text_kwargs("Column value", "lg", request_update),
        py::arg("value_class") = global("Singleselect"), py::arg("value_is_valid") = a.held(4),
        py::arg("value_kwargs") = style_select_kwargs(style_options(a.held(1), a.held(2)), request_update));
    return py::none();
}

// get_code(self) of the per-value styles and the column labels; held: editor attribute,
// keyword prefix.
py::object mapping_get_code(const fl::Args& a) {
    py::str prefix(a.held(1));
    return global("Code")(py::arg("kwargs") =
                              fl::join({prefix, dict_code(a.self().attr(a.held(0)).attr("value"), &literal_code)}));
}

void build_style_for_value(py::module_& m, const StyleMember& member, py::handle is_not_empty, py::handle is_chosen) {
    fl::ClassBuilder cls(m, member.class_name, {m.attr("Configuration")});
    cls.attr("name", py::str(member.name));
    cls.attr("description", py::str(member.description));
    py::str editor(member.editor);
    cls.method(fl::Fn("init_configuration", "self", &style_for_value_init_configuration)
                   .hold({editor, py::str(member.styles_source), member_object(member.styles_member),
                          py::reinterpret_borrow<py::object>(is_not_empty),
                          py::reinterpret_borrow<py::object>(is_chosen)}));
    cls.method(fl::Fn("render", "self", &render_attribute).hold({editor}));
    cls.method(fl::Fn("get_code", "self", &mapping_get_code).hold({editor, py::str(member.prefix)}));
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    cls.create();
}

// ---------------------------------------------------------------- FigureColumnLabels

// init_configuration(self); held: is_not_empty.
py::object column_labels_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    py::object request_update = update_requester(self);
    self.attr("labels") = global("DictInput")(
        py::arg("header") = html_widget(py::str("Add new column names - press ENTER when done")),
        py::arg("item_class") = global("SideBySideDictItem"), py::arg("focus_after_init") = self.attr("focus_after_init"),
        py::arg("key_class") = global("Text"), py::arg("key_kwargs") = text_kwargs("Old column value", "lg", request_update),
        py::arg("key_is_valid") = a.held(0), py::arg("value_class") = global("Text"),
        py::arg("value_kwargs") = text_kwargs("New column name", "lg", request_update),
        py::arg("value_is_valid") = a.held(0));
    return py::none();
}

void build_figure_column_labels(py::module_& m, py::object is_not_empty) {
    fl::ClassBuilder cls(m, "FigureColumnLabels", {m.attr("Configuration")});
    cls.attr("name", py::str("Figure: column labels"));
    cls.attr("description", py::str("Rename column labels"));
    cls.method(fl::Fn("init_configuration", "self", &column_labels_init_configuration).hold({std::move(is_not_empty)}));
    cls.method(fl::Fn("render", "self", &render_attribute).hold({py::str("labels")}));
    cls.method(fl::Fn("get_code", "self", &mapping_get_code).hold({py::str("labels"), py::str("labels=")}));
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    cls.create();
}

// ---------------------------------------------------------------- FigureCategoryOrders

// init_configuration(self); held: is_not_empty, accept_all.
py::object category_orders_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    py::object request_update = update_requester(self);
    py::dict value_kwargs;
    value_kwargs["add_button_text"] = "add column value";
    value_kwargs["item_class"] = global("Text");
    value_kwargs["item_kwargs"] = text_kwargs("Column value", "lg", request_update);
    value_kwargs["item_is_valid"] = a.held(0);
    self.attr("category_orders") = global("DictInput")(
        py::arg("header") = html_widget(py::str("Order for each column - press ENTER when done")),
        py::arg("item_class") = global("IndentationDictItem"), py::arg("add_button_text") = "add column",
        py::arg("focus_after_init") = self.attr("focus_after_init"), py::arg("key_class") = global("Text"),
        py::arg("key_kwargs") = text_kwargs("Column name", "lg", request_update), py::arg("key_is_valid") = a.held(0),
        py::arg("value_class") = global("ListInput"), py::arg("value_kwargs") = value_kwargs,
        py::arg("value_is_valid") = a.held(1));
    return py::none();
}

py::str values_list_code(py::handle values) { return list_code(values); }

// get_code(self)
py::object category_orders_get_code(const fl::Args& a) {
    return keyword_code("category_orders=", dict_code(a.self().attr("category_orders").attr("value"), &values_list_code));
}

void build_figure_category_orders(py::module_& m, py::object is_not_empty, py::object accept_all) {
    fl::ClassBuilder cls(m, "FigureCategoryOrders", {m.attr("Configuration")});
    cls.attr("name", py::str("Figure: category orders"));
    cls.attr("description", py::str("Set *exact* order for column values e.g. in axis or legend"));
    cls.method(fl::Fn("init_configuration", "self", &category_orders_init_configuration)
                   .hold({std::move(is_not_empty), std::move(accept_all)}));
    cls.method(fl::Fn("render", "self", &render_attribute).hold({py::str("category_orders")}));
    cls.method(fl::Fn("get_code", "self", &category_orders_get_code));
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    cls.create();
}

// ---------------------------------------------------------------- XAxisCategoryOrder, XAxisType

struct AxisChoice {
    const char* class_name;
    const char* name;
    const char* description;
    const char* keyword;
    std::pair<const char*, const char*> options[4];
};

const AxisChoice kAxisChoices[] = {
    {"XAxisCategoryOrder", "xAxis: category order",
     "Sort values on xAxis alphabetically or by bar height - ascending or descending", "categoryorder",
     {{"Ascending alphabetically", "category ascending"},
      {"Descending alphabetically", "category descending"},
      {"Ascending by bar height", "total ascending"},
      {"Descending by bar height", "total descending"}}},
    {"XAxisType", "xAxis: type", "Set type to linear, logarithmic, categorical, or date", "type",
     {{"Linear", "linear"}, {"Logarithmic", "log"}, {"Date", "date"}, {"Categorical", "category"}}},
};

// init_configuration(self); held: the (label, value) rows.
py::object axis_choice_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    self.attr("choice") = global("Singleselect")(
        py::arg("options") = py::list(a.held(0)), py::arg("focus_after_init") = true, py::arg("set_soft_value") = true,
        py::arg("placeholder") = "Choose option", py::arg("width") = "lg", py::arg("on_change") = update_requester(self));
    return py::none();
}

// get_code(self); held: the keyword of update_xaxes.
py::object axis_choice_get_code(const fl::Args& a) {
    return figure_code(fl::join({py::str(global("FIGURE")), py::str(".update_xaxes("), py::str(a.held(0)),
                                 py::str("="), py::str(to_code(a.self().attr("choice").attr("value"))),
                                 py::str(")")}));
}

// is_valid(self): a setting is chosen; None would reset plotly's own choice.
py::object axis_choice_is_valid(const fl::Args& a) {
    return py::bool_(!a.self().attr("choice").attr("value").is_none());
}

void build_axis_choice(py::module_& m, const AxisChoice& option) {
    fl::ClassBuilder cls(m, option.class_name, {m.attr("Configuration")});
    cls.attr("name", py::str(option.name));
    cls.attr("description", py::str(option.description));
    py::list rows;
    for (const auto& [label, value] : option.options) rows.append(py::make_tuple(label, value));
    cls.method(fl::Fn("init_configuration", "self", &axis_choice_init_configuration).hold({py::tuple(rows)}));
    cls.method(fl::Fn("render", "self", &render_attribute).hold({py::str("choice")}));
    cls.method(fl::Fn("get_code", "self", &axis_choice_get_code).hold({py::str(option.keyword)}));
    cls.method(fl::Fn("is_valid", "self", &axis_choice_is_valid));
    cls.create();
}

// ---------------------------------------------------------------- ShapeDrawRectangle, ShapeDrawLine

struct ShapeInput {
    const char* attribute;
    const char* value;  // null: the class's default_opacity as text
    const char* placeholder;
    const char* width;
};

constexpr ShapeInput kCorners[] = {
    {"x_from", "0", "from", "xxs"},
    {"x_to", "1", "to", "xxs"},
    {"y_from", "0", "from", "xxs"},
    {"y_to", "1", "to", "xxs"},
};

py::object shape_text(py::handle self, const ShapeInput& input, bool focus_after_init) {
    py::object value = input.value ? py::object(py::str(input.value)) : py::object(py::str(self.attr("default_opacity")));
    return global("Text")(py::arg("value") = value, py::arg("placeholder") = input.placeholder,
                          py::arg("width") = input.width, py::arg("focus_after_init") = focus_after_init,
                          py::arg("on_submit") = update_requester(self));
}

// The inputs of a shape, of which the first takes the focus where `focus_first` says so: one
// input of the block asks for it, or the last to ask would win.
void create_shape_texts(py::handle self, std::initializer_list<ShapeInput> inputs, bool focus_first = true) {
    bool focus = focus_first;
    for (const ShapeInput& input : inputs) {
        py::setattr(self, input.attribute, shape_text(self, input, focus));
        focus = false;
    }
}

// ShapeDrawRectangle.init_configuration(self)
py::object rectangle_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    create_shape_texts(self, {kCorners[0], kCorners[1], kCorners[2], kCorners[3], {"fillcolor", "green", "fillcolor", "sm"},
                              {"opacity", nullptr, "opacity", "xxs"}});
    return py::none();
}

// ShapeDrawLine.init_configuration(self)
py::object line_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    create_shape_texts(self, {kCorners[0], kCorners[1], kCorners[2], kCorners[3], {"color", "green", "color", "sm"},
                              {"opacity", nullptr, "opacity", "xxs"}});
    self.attr("linestyle") = global("Singleselect")(
        py::arg("options") = global("PLOTLY_LINESTYLE_OPTIONS"), py::arg("placeholder") = "Choose style",
        py::arg("width") = "xxs", py::arg("set_soft_value") = true, py::arg("on_change") = update_requester(self));
    create_shape_texts(self, {{"linewidth", "1", "line width", "xxs"}}, false);
    return py::none();
}

// One row of a shape's layout: inputs and labels; `made` collects what this render made.
py::object shape_row(py::list& made, std::initializer_list<py::object> items) {
    py::list children;
    for (const py::object& item : items) {
        if (py::isinstance<py::str>(item)) {
            py::object label = html_widget(item);
            made.append(label);
            children.append(label);
        } else {
            children.append(item);
        }
    }
    py::object row = global("widgets").attr("HBox")(children);
    made.append(row);
    return row;
}

// Shows the rows, then closes the rows and labels of the previous render: ipywidgets keeps
// every open widget alive. The inputs stay, with what the user typed.
void show_shape_rows(py::handle self, py::list rows, py::list made) {
    py::object previous = py::getattr(self, "_layout_rows", py::none());
    self.attr("set_content")(*rows);
    self.attr("_layout_rows") = made;
    if (!previous.is_none())
        for (py::handle widget : previous) widget.attr("close")();
}

// ShapeDrawRectangle.render(self)
py::object rectangle_render(const fl::Args& a) {
    py::object self = a.self();
    py::list made, rows;
    rows.append(shape_row(made, {py::str("x from"), self.attr("x_from"), py::str("to"), self.attr("x_to")}));
    rows.append(shape_row(made, {py::str("y from"), self.attr("y_from"), py::str("to"), self.attr("y_to")}));
    rows.append(shape_row(made, {self.attr("fillcolor"), py::str("with opacity"), self.attr("opacity")}));
    show_shape_rows(self, rows, made);
    return py::none();
}

// ShapeDrawLine.render(self)
py::object line_render(const fl::Args& a) {
    py::object self = a.self();
    py::list made, rows;
    rows.append(shape_row(made, {py::str("x from"), self.attr("x_from"), py::str("to"), self.attr("x_to")}));
    rows.append(shape_row(made, {py::str("y from"), self.attr("y_from"), py::str("to"), self.attr("y_to")}));
    rows.append(shape_row(made, {self.attr("color"), py::str("with opacity"), self.attr("opacity")}));
    py::object linestyle_line = shape_row(made, {self.attr("linestyle"), py::str("with width"), self.attr("linewidth")});
    linestyle_line.attr("add_class")(kOverflowVisible);
    rows.append(linestyle_line);
    show_shape_rows(self, rows, made);
    return py::none();
}

// Whether the figure is split into facet cells. The column facet is asked only when there is
// no row facet.
bool is_faceted(py::handle self) {
    py::object chart_builder = self.attr("chart_builder");
    return fl::truthy(chart_builder.attr("has_similar_and_valid_config")(global("FacetRow"))) ||
           fl::truthy(chart_builder.attr("has_similar_and_valid_config")(global("FacetColumn")));
}

// "x0=.., x1=.., y0=.., y1=.." of the typed corners.
py::str corners_code(py::handle self) {
    return fl::join({py::str("x0="), typed_value_code(self.attr("x_from").attr("value")), py::str(", x1="),
                     typed_value_code(self.attr("x_to").attr("value")), py::str(", y0="),
                     typed_value_code(self.attr("y_from").attr("value")), py::str(", y1="),
                     typed_value_code(self.attr("y_to").attr("value"))});
}

// The last keywords of a shape: in a faceted figure plotly's row="all", col="all" adds the
// shape to every facet cell, each with that cell's axes.
py::str references_code(py::handle self, const char* layer) {
    return fl::join({py::str("xref='x', yref='y', layer='"), py::str(layer), py::str("'"),
                     py::str(is_faceted(self) ? ", row='all', col='all'" : ""), py::str(")")});
}

// ShapeDrawRectangle.get_code(self)
py::object rectangle_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::str opacity = typed_value_code(self.attr("opacity").attr("value"));
    py::object fillcolor = to_code(self.attr("fillcolor").attr("value"));
    return figure_code(fl::join({
        py::str(global("FIGURE")), py::str(".add_shape(type='rect', "), corners_code(self), py::str(", fillcolor="),
        py::str(fillcolor), py::str(",\n"),
        py::str(std::string(19, ' ')), py::str("opacity="), opacity, py::str(", "), references_code(self, "below"),
    }));
}

// ShapeDrawLine.get_code(self)
py::object line_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::str opacity = typed_value_code(self.attr("opacity").attr("value"));
    py::str width = typed_value_code(self.attr("linewidth").attr("value"));
    py::object color = to_code(self.attr("color").attr("value"));
    py::object dash = to_code(self.attr("linestyle").attr("value"));
    const std::string indent(20, ' ');
    return figure_code(fl::join({
        py::str(global("FIGURE")), py::str(".add_shape(type='line', "), corners_code(self), py::str(", opacity="),
        opacity, py::str(",\n"),
        py::str(indent), py::str("line=dict(color="), py::str(color), py::str(", width="), width,
        py::str(", dash="), py::str(dash), py::str("),\n"),
        py::str(indent), references_code(self, "above"),
    }));
}

struct Shape {
    const char* class_name;
    const char* name;
    const char* description;
    fl::Body init_configuration, render, get_code;
};

const Shape kShapes[] = {
    {"ShapeDrawRectangle", "Shape: draw rectangle", "Add rectangle as geometric overlay on top of the figure",
     &rectangle_init_configuration, &rectangle_render, &rectangle_get_code},
    {"ShapeDrawLine", "Shape: draw line", "Add line as geometric overlay on top of the figure",
     &line_init_configuration, &line_render, &line_get_code},
};

void build_shape(py::module_& m, const Shape& shape) {
    fl::ClassBuilder cls(m, shape.class_name, {m.attr("Configuration")});
    cls.attr("name", py::str(shape.name));
    cls.attr("description", py::str(shape.description));
    cls.attr("can_be_added_multiple_times", py::bool_(true));
    cls.attr("default_opacity", py::float_(0.8));
    cls.method(fl::Fn("init_configuration", "self", shape.init_configuration));
    cls.method(fl::Fn("render", "self", shape.render));
    cls.method(fl::Fn("get_code", "self", shape.get_code));
    // Every state gives code; what plotly refuses fails when the chart code runs.
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    cls.create();
}

}  // namespace

void define_styles(py::module_& m) {
    py::object is_not_empty = make_function("is_not_empty", "value", &is_not_empty_body);
    py::object is_chosen = make_function("is_chosen", "value", &is_chosen_body);
    py::object accept_all = make_function("accept_all", "value", &accept_all_body);

    m.attr("COLOR_SEQUENCE_DEFAULT_THEME") = "Default theme";
    m.attr("COLOR_SEQUENCE_CUSTOM_LIST") = "Custom hex or css color sequence";
    build_color_discrete_theme(m, is_not_empty);
    for (const StyleMember& member : kThemes) build_theme(m, member, is_chosen);

    m.attr("COLOR_MAP_BY_CUSTOM_DICT") = "Create custom dictionary";
    m.attr("COLOR_MAP_BY_VARIABLE") = "Variable with dictionary";
    build_color_style_for_discrete_value(m, is_not_empty);
    for (const StyleMember& member : kStylesForValue) build_style_for_value(m, member, is_not_empty, is_chosen);
    build_figure_column_labels(m, is_not_empty);
    build_figure_category_orders(m, is_not_empty, accept_all);
    for (const AxisChoice& option : kAxisChoices) build_axis_choice(m, option);
    for (const Shape& shape : kShapes) build_shape(m, shape);
}

}  // namespace fl::chart
