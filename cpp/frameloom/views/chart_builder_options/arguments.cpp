// arguments.cpp: frameloom.views.chart_builder_options, the keyword options of a chart: typed
// texts and numbers, choices from fixed lists, the colour scale type and continuous themes,
// one column and several columns of the frame (classes TextfieldKwarg to TreemapHierarchy).
//
// The bases hold all behaviour; the presets only set attributes, so they come from tables,
// one row per class, in the module's order of definition.
#include "chart_options.hpp"

#include "frameloom/class_builder.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fl::chart {
namespace {

// Defines the Python classes for a chart's keyword options, each pairing an input widget with the
// source text it contributes. The base classes create the widget in __init__, show it in render,
// judge its value in is_valid and turn it into a Code object in get_code; table rows then derive
// concrete options from them. Column options also follow a changing frame: wanted_columns collects
// the chosen and missing columns, and choose_offered splits them again and records the missing
// ones in _missing_columns. define_arguments must create bases before derived classes, since a
// class finds its bases as attributes of the module.
const fl::Globals global{kModule};

// ---------------------------------------------------------------- tables

// A class attribute or option value of a table: a text, True, False or None.
struct Value {
    // The text pointer is read only for the kind Text and stays null otherwise. A Value holds no
    // Python object, so constants such as kTrue can be set up at load time; object() makes the
    // Python value when a class is built.
    enum Kind { Text, True, False, None } kind;
    const char* text = nullptr;
    py::object object() const {
        switch (kind) {
            case Text: return py::str(text);
            case True: return py::bool_(true);
            case False: return py::bool_(false);
            default: return py::none();
        }
    }
};
Value text(const char* s) { return {Value::Text, s}; }
// False and None are different answers of a select: singleselect_is_valid accepts False, which
// gives a keyword such as notched=False, while None makes the option invalid.
const Value kTrue{Value::True}, kFalse{Value::False}, kNone{Value::None};

// One row of a select: shown label and value, or (label null) a plain value that is both.
struct Option {
    // Null, as plain() leaves it, makes options_object add the bare value instead of a (label,
    // value) tuple.
    const char* label;
    Value value;
};
Option plain(const char* value) { return {nullptr, text(value)}; }

// A preset: its class name, its bases, the attributes it sets and, when it has its own
// rows, the rows its select offers.
struct Preset {
    const char* cls;
    // Names of classes that must already be attributes of the module when the row is reached.
    // Their order is the order in which Python looks up inherited methods.
    std::vector<const char*> bases;
    std::vector<std::pair<const char*, Value>> attrs;
    // Empty means that get_options is inherited: CumulativeSumOfValues gets the True and False
    // rows of BooleanKwarg this way.
    std::vector<Option> options = {};
};

// get_options(self): the class's own rows, as a new list at every call.
py::object preset_options(const fl::Args& a) {
    // The held object is the tuple that define_presets attached. py::list() of a tuple builds a
    // new list, whereas for a list it would hand back that very object, and a caller's change
    // would then reach the rows of the class.
    return py::list(a.held(0));
}

// Keeps the order of the table: the row {"vertical", text("v")} becomes the pair ("vertical",
// "v"), and plain("svg") becomes just "svg".
py::object options_object(const std::vector<Option>& options) {
    py::list rows;
    for (const Option& o : options) {
        if (o.label == nullptr)
            rows.append(o.value.object());
        else
            rows.append(py::make_tuple(o.label, o.value.object()));
    }
    // The type matters here: preset_options gets its fresh copy only because a tuple has to be
    // converted to a list.
    return py::tuple(rows);
}

// Rows are built strictly from top to bottom, and a class can serve as a base as soon as its row
// is done. FigureNumberOfBins therefore has to stand before XAxisNumberOfBins, which derives from
// it.
void define_presets(py::module_& m, const std::vector<Preset>& presets) {
    for (const Preset& p : presets) {
        std::vector<py::object> bases;
        for (const char* base : p.bases) bases.push_back(m.attr(base));
        fl::ClassBuilder cls(m, p.cls, bases);
        for (const auto& [name, value] : p.attrs) cls.attr(name, value.object());
        // One C++ body serves all presets with rows; the tuple held by each class's own function
        // object is what tells them apart.
        if (!p.options.empty())
            cls.method(fl::Fn("get_options", "self", &preset_options).hold({options_object(p.options)}));
        cls.create();
    }
}

// ---------------------------------------------------------------- shared helpers

py::object keyword_code(py::handle kwarg, py::handle value_text) {
    // The value goes in as source code, so the caller must have quoted a string already: the
    // keyword x with the text 'age' in quotes gives x='age', while a bare age would be read as a
    // variable.
    return global("Code")(py::arg("kwargs") = fl::join({py::str(kwarg), py::str("="), py::str(value_text)}));
}

py::list frame_columns(py::handle self) { return chart_columns(self); }

// The frame's columns as the options of a column select.
py::list column_options(py::handle self) {
    return columns_as_options(self, frame_columns(self));
}

// The values a select offers: its options are (label, value) pairs once set.
py::list offered_values(py::handle select) {
    // Index 1 is the value, which is what a choice stores and what the code is written from; the
    // label at index 0 is for display only.
    py::list values;
    for (py::handle option : select.attr("options")) values.append(option[py::int_(1)]);
    return values;
}

// The columns `config` chose, then those a change of the frame took from it, each once.
py::list wanted_columns(py::handle config) {
    py::list columns;
    auto add = [&](py::handle column) {
        // None is the entry that single_column_get_columns gives while nothing is chosen, so it
        // must not count as a column.
        if (!column.is_none() && !columns.contains(column)) columns.append(column);
    };
    // The current choice goes first because choose_offered prefers earlier columns for a single
    // select. With b chosen and (a, b) missing, the result is [b, a].
    for (py::handle column : py::list(config.attr("get_columns")())) add(column);
    // An option that choose_offered has not handled yet may lack the attribute, hence the empty
    // default.
    for (py::handle column : py::getattr(config, "_missing_columns", py::tuple())) add(column);
    return columns;
}

// Chooses in the option's `select` the `columns` it offers (one unless `multiple`). The others
// are the option's missing columns: marked "!" until the user chooses again, and chosen again
// once a frame has them. A column is never exchanged for another.
void choose_offered(py::handle self, py::handle select, py::list columns, bool multiple) {
    // Reads what the select offers now, so a caller that changes the options has to do it before
    // this call.
    py::list offered = offered_values(select), kept, gone;
    // Both lists keep the wanted order: with a, b and c offered and [c, d, a] wanted, kept becomes
    // [c, a] and gone becomes [d].
    for (py::handle column : columns) (offered.contains(column) ? kept : gone).append(column);
    if (multiple) {
        // Assigned even when kept is empty, which clears the choice; the columns in gone are still
        // recorded further down.
        select.attr("value") = kept;
    } else if (py::len(kept) > 0) {
        // One of several: the first that the current frame still has, which a refresh keeps;
        // else the first offered, which stays in view, marked, until the refresh.
        py::set present(chart_columns(self));
        // The fallback when the loop finds nothing. With a and b both offered and wanted but only
        // b left in the frame, the loop passes over a and picks b; with neither left, a stays
        // chosen.
        py::object chosen = kept[0];
        for (py::handle column : kept)
            if (present.contains(column)) {
                // The loop variable is a borrowed handle, so chosen takes a reference of its own.
                chosen = py::reinterpret_borrow<py::object>(column);
                break;
            }
        select.attr("value") = chosen;
        // With a match found, the other wanted columns are dropped rather than recorded as
        // missing. Otherwise the next refresh would find them again through wanted_columns, though
        // a single select can hold one column only.
        gone = py::list();
    } else if (py::len(gone) > 1) {
        // Nothing wanted is offered, and a single select can wait for one column only, so just the
        // first is remembered. The select's value is not assigned in this case.
        py::object first = gone[0];
        gone = fl::list_of(first);
    }
    // This record is what wanted_columns reads at the next refresh or change of figure type. It is
    // written even when empty, so that an older record does not linger.
    self.attr("_missing_columns") = py::tuple(gone);
    mark_gone_columns(self);
}

// The select that holds the columns of a column option of the same family, or None.
py::object column_select(py::handle config) {
    // These are the attributes in which singleselect_init and multiple_columns_init keep their
    // selects. If one were renamed there, this search would miss it and take_family_columns would
    // no longer take over the other option's list.
    for (const char* name : {"singleselect", "columns"}) {
        py::object select = py::getattr(config, name, py::none());
        // An attribute of that name without options is no select, so the search goes on to the
        // next name.
        if (!select.is_none() && py::hasattr(select, "options")) return select;
    }
    return py::none();
}

// apply_family_state(self, config) of a column option: the other's columns, offered from the
// other's list. Until "Refresh UI" every option offers the columns of the frame it was last
// adjusted to, and a choice whose column a step took stays in view, marked and named by the
// chart, whatever the figure type; the refresh then adjusts the new option like any other.
void take_family_columns(py::handle self, py::handle select, py::handle config, bool multiple) {
    // The options are replaced before anything is chosen, because choose_offered sorts the columns
    // by what the select offers at that moment. If config has no such select, this option keeps
    // its own list.
    py::object other = column_select(config);
    if (!other.is_none()) offer_options(select, other.attr("options"), multiple);
    // The columns come from config, not from self. Going from several y columns [a, b] to a single
    // one chooses a if the frame still has it, else b if the frame has that one, else a again,
    // provided both are offered.
    choose_offered(self, select, wanted_columns(config), multiple);
}

py::object column_apply_family_state(const fl::Args& a) {
    take_family_columns(a.self(), a.self().attr("singleselect"), a.get("config"), false);
    return py::none();
}

py::object columns_apply_family_state(const fl::Args& a) {
    take_family_columns(a.self(), a.self().attr("columns"), a.get("config"), true);
    return py::none();
}

// update_state_based_on_new_df(self) of a column option: its select offers the new frame's
// columns; see `choose_offered` for the chosen ones.
void refresh_column_select(py::handle self, py::handle select, bool multiple) {
    // Has to come first: the next two lines clear the missing columns and replace the options, so
    // the earlier wish could no longer be collected afterwards.
    py::list wanted = wanted_columns(self);
    self.attr("_missing_columns") = py::tuple();
    // Calls the Python method, so an override counts: HoverInfoColumns adds its all-columns entry
    // there, and the entry survives a refresh because it is offered again.
    offer_options(select, self.attr("get_options")(), multiple);
    // Suppose b is chosen and a step removes it: b is no longer offered and is recorded as
    // missing. If a later frame has b again and nothing else was chosen meanwhile, the next
    // refresh finds b among the wanted columns and chooses it.
    choose_offered(self, select, wanted, multiple);
}

// The typed number of a text field, and its keyword as code.
py::object field_number(py::handle self, const char* kind) {
    // The result can be None. The is_valid methods test for that before they compare, as ordering
    // None against a number raises a TypeError in Python.
    return typed_number(self.attr("textfield").attr("value"), kind);
}

// Parses the text again instead of reusing the number from is_valid. A class has to use the same
// kind in both methods, or the check and the written code would rest on different readings of the
// text.
py::object number_code(py::handle self, const char* kind) {
    return keyword_code(self.attr("kwarg"), typed_number_code(self.attr("textfield").attr("value"), kind));
}

// ---------------------------------------------------------------- TextfieldKwarg

const char* const kTextfieldDoc = R"(A config base class for kwarg configs that require a text input

Required: name, description, kwarg, placeholder
Optional: value, has_string_value (bool if the input value should be interpreted as string or raw code))";

// __init__(self, *args, **kwargs)
py::object textfield_init(const fl::Args& a) {
    // The first text and the placeholder are ordinary class attributes, so a table row is enough
    // to change them: FigureHeight starts with "600" in its field.
    py::object self = a.self();
    fl::init_super(a);
    // Always focused: the user added the property to type into it.
    self.attr("textfield") = global("Text")(
        py::arg("value") = self.attr("value"), py::arg("placeholder") = self.attr("placeholder"),
        py::arg("focus_after_init") = true, py::arg("width") = "xl", py::arg("on_submit") = update_requester(self));
    return py::none();
}

// render(self)
py::object textfield_render(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr("textfield"));
    return py::none();
}

// get_code(self)
py::object textfield_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object typed = self.attr("textfield").attr("value");
    // The flag decides between text and code. For FigureTitle the typed word Sales becomes
    // title='Sales'; with the flag off, the typed text enters the call exactly as it stands.
    py::object value_text = fl::truthy(self.attr("has_string_value")) ? global("string_to_code")(typed) : typed;
    return keyword_code(self.attr("kwarg"), value_text);
}

// is_valid(self): spaces only count as a text.
py::object textfield_is_valid(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr("textfield").attr("value")) > 0);
}

void build_textfield_kwarg(py::module_& m) {
    fl::ClassBuilder cls(m, "TextfieldKwarg", {m.attr("Configuration")}, kTextfieldDoc);
    // A concrete option has to replace this, since the attribute is written into the generated
    // call as the name of the keyword.
    cls.attr("kwarg", py::str(kToBeOverriden));
    cls.attr("placeholder", py::str(kToBeOverriden));
    cls.attr("value", py::str(""));
    // Off here, so typed text counts as code until a subclass such as StringTextfieldKwarg
    // switches it on.
    cls.attr("has_string_value", py::bool_(false));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &textfield_init));
    cls.method(fl::Fn("render", "self", &textfield_render));
    cls.method(fl::Fn("get_code", "self", &textfield_get_code));
    cls.method(fl::Fn("is_valid", "self", &textfield_is_valid));
    cls.create();
}

// ---------------------------------------------------------------- number text fields

const char* const kPositiveIntegerDoc = R"(A config base class for kwarg configs that specify a positive integer

Required: name, description, kwarg, placeholder
Optional: value)";

const char* const kFloatBetween0And1Doc = R"(A config base class for kwarg configs that specify a float between 0 and 1

Required: name, description, kwarg, placeholder
Optional: value)";

// is_valid(self)
py::object positive_integer_is_valid(const fl::Args& a) {
    py::object number = field_number(a.self(), "int");
    // The comparison is strict, so 0 is refused and 1 is the smallest valid number.
    return py::bool_(!number.is_none() && number > py::int_(0));
}

// get_code(self)
py::object integer_get_code(const fl::Args& a) {
    return number_code(a.self(), "int");
}

// is_valid(self): not-a-number fails both comparisons.
py::object float_between_0_and_1_is_valid(const fl::Args& a) {
    py::object number = field_number(a.self(), "float");
    // Both ends belong to the range: 0, 0.02 and 1 pass, while 1.5 fails the second comparison.
    return py::bool_(!number.is_none() && number >= py::float_(0.0) && number <= py::float_(1.0));
}

// is_valid(self): any finite number; "nan" and "inf" would be written as bare words.
py::object midpoint_is_valid(const fl::Args& a) {
    py::object number = field_number(a.self(), "float");
    // There is no range to check, so 0 and negative midpoints are valid, unlike in the positive
    // integer option.
    return py::bool_(!number.is_none());
}

// get_code(self)
py::object float_get_code(const fl::Args& a) {
    // Shared by the midpoint and the 0-to-1 options, which differ in their is_valid only.
    return number_code(a.self(), "float");
}

void build_positive_integer_kwarg(py::module_& m) {
    // Since get_code is replaced along with is_valid, has_string_value of the base class plays no
    // part in this option or in those derived from it.
    fl::ClassBuilder cls(m, "PositiveIntegerKwarg", {m.attr("TextfieldKwarg")}, kPositiveIntegerDoc);
    cls.method(fl::Fn("is_valid", "self", &positive_integer_is_valid));
    cls.method(fl::Fn("get_code", "self", &integer_get_code));
    cls.create();
}

void build_color_continuous_theme_midpoint(py::module_& m) {
    fl::ClassBuilder cls(m, "ColorContinuousThemeMidpoint", {m.attr("TextfieldKwarg")});
    cls.attr("name", py::str("Color: continuous theme midpoint"));
    cls.attr("description", py::str("Set the midpoint of the continuous color scale"));
    cls.attr("kwarg", py::str("color_continuous_midpoint"));
    cls.attr("placeholder", py::str("Number of midpoint e.g. 3.5"));
    cls.method(fl::Fn("is_valid", "self", &midpoint_is_valid));
    cls.method(fl::Fn("get_code", "self", &float_get_code));
    cls.create();
}

void build_float_between_0_and_1_kwarg(py::module_& m) {
    fl::ClassBuilder cls(m, "FloatBetween0And1Kwarg", {m.attr("TextfieldKwarg")}, kFloatBetween0And1Doc);
    cls.method(fl::Fn("is_valid", "self", &float_between_0_and_1_is_valid));
    cls.method(fl::Fn("get_code", "self", &float_get_code));
    cls.create();
}

const char* const kStringTextfieldDoc = R"(A config base class for kwarg configs that specify a string

Required: name, description, kwarg, placeholder
Optional: value)";

void build_string_textfield_kwarg(py::module_& m) {
    fl::ClassBuilder cls(m, "StringTextfieldKwarg", {m.attr("TextfieldKwarg")}, kStringTextfieldDoc);
    // This flag is the whole difference from the base: textfield_get_code then sends the text
    // through string_to_code instead of writing it raw.
    cls.attr("has_string_value", py::bool_(true));
    cls.create();
}

// Text presets: name, description, kwarg, placeholder and, where given, the initial text.
struct TextPreset {
    const char* cls;
    const char* base;
    const char* name;
    const char* description;
    const char* kwarg;
    const char* placeholder;  // null: inherited
    const char* value;        // null: inherited
};

// Translates the rows into Presets without options and leaves the class building to
// define_presets, so the rule that a base comes before its derived classes holds within these
// tables too.
void define_text_presets(py::module_& m, const std::vector<TextPreset>& rows) {
    std::vector<Preset> presets;
    for (const TextPreset& r : rows) {
        Preset p{r.cls, {r.base}, {{"name", text(r.name)}, {"description", text(r.description)}, {"kwarg", text(r.kwarg)}}};
        // An attribute that is not set is found on the base by Python's normal lookup.
        // XAxisNumberOfBins thus shows "Positive integer e.g. 10" from FigureNumberOfBins.
        if (r.placeholder) p.attrs.push_back({"placeholder", text(r.placeholder)});
        // A text even for number options, because it fills a text field and is parsed only when
        // is_valid or get_code reads it; FacetRowSpacing starts with "0.02", for example.
        if (r.value) p.attrs.push_back({"value", text(r.value)});
        presets.push_back(p);
    }
    define_presets(m, presets);
}

// ---------------------------------------------------------------- SingleselectKwarg

const char* const kSingleselectDoc = R"(A config base class for kwarg configs that specify a singleselect

Required: name, description, kwarg, get_options (method that returns a list of options for a Singleselect)
Optional: placeholder, default_value, has_string_value (default false))";

// get_options(self)
py::object singleselect_get_options(const fl::Args&) {
    // Reached when neither the class nor a closer base supplies rows. As singleselect_init calls
    // get_options, an instance of SingleselectKwarg or SingleselectStringKwarg itself cannot be
    // created.
    fl::raise(py::module_::import("builtins").attr("NotImplementedError"));
}

// __init__(self, *args, **kwargs)
py::object singleselect_init(const fl::Args& a) {
    py::object self = a.self();
    // Comes before the call of get_options, which in a column option already reads
    // self.chart_builder.
    fl::init_super(a);
    // This one initialiser serves plain and column options alike. The DataframeConfig base marks
    // the latter, and they get column_requester as their change handler instead of
    // update_requester.
    bool of_columns = fl::is_instance(self, global("DataframeConfig"));
    self.attr("singleselect") = global("Singleselect")(
        py::arg("options") = self.attr("get_options")(), py::arg("placeholder") = self.attr("placeholder"),
        py::arg("set_soft_value") = false, py::arg("width") = "xl",
        py::arg("focus_after_init") = self.attr("focus_after_init"),
        py::arg("on_change") = of_columns ? column_requester(self) : update_requester(self));
    py::object default_value = self.attr("default_value");
    // None stands for no preselection, so the test is for None and not for truth: a default of
    // False would still be set.
    if (!default_value.is_none()) self.attr("singleselect").attr("value") = default_value;
    return py::none();
}

// render(self)
py::object singleselect_render(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr("singleselect"));
    return py::none();
}

// get_code(self): raw values are ready code ("'ols'", True); string values become literals.
py::object singleselect_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Three cases: the row value True gives notched=True, the text 'ols' with its own quotes gives
    // trendline='ols', and with has_string_value on, the bare h gives orientation='h'.
    py::object value = self.attr("singleselect").attr("value");
    py::object value_text =
        fl::truthy(self.attr("has_string_value")) ? global("string_to_code")(value) : py::str(value);
    return keyword_code(self.attr("kwarg"), value_text);
}

// is_valid(self): a None value ("No trendline") leaves plotly's default in place.
py::object singleselect_is_valid(const fl::Args& a) {
    // Only None counts as no choice. The row "Show no points" holds False, which is valid and
    // gives points=False.
    return py::bool_(!a.self().attr("singleselect").attr("value").is_none());
}

// apply_family_state(self, config)
py::object singleselect_apply_family_state(const fl::Args& a) {
    // Takes over the value alone and leaves this select's options as they are. Column options use
    // column_apply_family_state instead, because the lists of two of them can differ.
    a.self().attr("singleselect").attr("value") = a.get("config").attr("singleselect").attr("value");
    return py::none();
}

void build_singleselect_kwarg(py::module_& m) {
    fl::ClassBuilder cls(m, "SingleselectKwarg", {m.attr("Configuration")}, kSingleselectDoc);
    cls.attr("kwarg", py::str(kToBeOverriden));
    cls.attr("placeholder", py::str("Choose option"));
    cls.attr("has_string_value", py::bool_(false));
    cls.attr("default_value", py::none());
    cls.method(fl::Fn("get_options", "self", &singleselect_get_options));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &singleselect_init));
    cls.method(fl::Fn("render", "self", &singleselect_render));
    cls.method(fl::Fn("get_code", "self", &singleselect_get_code));
    cls.method(fl::Fn("is_valid", "self", &singleselect_is_valid));
    cls.method(fl::Fn("apply_family_state", "self, config", &singleselect_apply_family_state));
    cls.create();
}

// ---------------------------------------------------------------- colour scale type and themes

// get_options(self)
py::object color_scale_type_get_options(const fl::Args&) {
    // Bare values without labels. The two names are looked up when the method runs, so they need
    // to exist by the time an instance is created, not when the class is built.
    py::list options;
    options.append(global("DISCRETE_COLOR_SCALE"));
    options.append(global("CONTINUOUS_COLOR_SCALE"));
    return options;
}

// get_code(self): the cast makes plotly choose a discrete or a continuous scale by itself.
py::object color_scale_type_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Relies on is_valid, which accepts this option only while the builder has a valid Color
    // option. The cast is applied to the column chosen there, not to anything chosen here.
    py::object color = self.attr("chart_builder").attr("maybe_get_similar_config")(global("Color"));
    py::object column = color.attr("get_columns")()[py::int_(0)];
    py::object chosen = self.attr("singleselect").attr("value");
    bool discrete = chosen.equal(global("DISCRETE_COLOR_SCALE"));
    py::object to_code = global("string_to_code");
    // For a Color column named year, the discrete choice gives .astype({'year': 'string'}) and the
    // continuous one gives .astype({'year': 'float'}).
    py::str mapping = fl::join({py::str("{"), to_code(column), py::str(": "),
                                to_code(py::str(discrete ? "string" : "float")), py::str("}")});
    // Contributes a change of the frame and no keyword for the plot call, which is why the class
    // sets no kwarg.
    return global("Code")(py::arg("df_adjustments") = fl::join({py::str(".astype("), mapping, py::str(")")}));
}

// is_valid(self): the builder is asked also while nothing is chosen.
py::object color_scale_type_is_valid(const fl::Args& a) {
    py::object self = a.self();
    bool chosen = !self.attr("singleselect").attr("value").is_none();
    bool has_color = fl::truthy(self.attr("chart_builder").attr("has_similar_and_valid_config")(global("Color")));
    return py::bool_(chosen && has_color);
}

// get_color_scale_type(self)
py::object color_scale_type_get_color_scale_type(const fl::Args& a) {
    // None while nothing is chosen, so a caller has to allow for a third answer besides discrete
    // and continuous.
    return a.self().attr("singleselect").attr("value");
}

void build_color_scale_type(py::module_& m) {
    fl::ClassBuilder cls(m, "ColorScaleType", {m.attr("SingleselectKwarg")});
    cls.attr("name", py::str("Color: scale type"));
    cls.attr("description", py::str("Discrete or continuous color scale"));
    cls.method(fl::Fn("get_options", "self", &color_scale_type_get_options));
    cls.method(fl::Fn("get_code", "self", &color_scale_type_get_code));
    cls.method(fl::Fn("is_valid", "self", &color_scale_type_is_valid));
    cls.method(fl::Fn("get_color_scale_type", "self", &color_scale_type_get_color_scale_type));
    cls.create();
}

// __init__(self, *args, **kwargs)
py::object generic_color_theme_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // Kept on self because both render and the get_code of ColorContinuousTheme read it; a
    // subclass with its own __init__ has to run this one as well.
    self.attr("reverse_scale") = option_checkbox(self, py::bool_(false), py::str("Reverse scale"));
    return py::none();
}

// render(self)
py::object generic_color_theme_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("singleselect"), self.attr("reverse_scale"));
    return py::none();
}

void build_generic_color_theme(py::module_& m) {
    fl::ClassBuilder cls(m, "GenericColorTheme", {m.attr("SingleselectKwarg")});
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &generic_color_theme_init));
    cls.method(fl::Fn("render", "self", &generic_color_theme_render));
    cls.create();
}

// get_options(self)
py::object color_continuous_theme_get_options(const fl::Args&) {
    return global("palette_catalog").attr("CONTINUOUS_SCALES");
}

// get_code(self): "_r" names plotly's reversed twin of the scale.
py::object color_continuous_theme_get_code(const fl::Args& a) {
    py::object self = a.self();
    // py::str() of None would give the text "None", so this depends on the inherited is_valid
    // having ruled out an empty choice.
    py::str scale(self.attr("singleselect").attr("value"));
    // Viridis with the box ticked becomes Viridis_r, and the keyword reads
    // color_continuous_scale='Viridis_r'.
    if (fl::truthy(self.attr("reverse_scale").attr("value"))) scale = fl::join({scale, py::str("_r")});
    // The keyword is fixed in this method, so a kwarg attribute on the class would have no effect
    // on the code.
    return keyword_code(py::str("color_continuous_scale"), global("string_to_code")(scale));
}

void build_color_continuous_theme(py::module_& m) {
    fl::ClassBuilder cls(m, "ColorContinuousTheme", {m.attr("GenericColorTheme")});
    cls.attr("name", py::str("Color: *continuous* theme"));
    cls.attr("description", py::str("Set theme of scale (palette)"));
    cls.method(fl::Fn("get_options", "self", &color_continuous_theme_get_options));
    cls.method(fl::Fn("get_code", "self", &color_continuous_theme_get_code));
    cls.create();
}

// ---------------------------------------------------------------- booleans and string selects

const char* const kBooleanDoc = R"(A config base class for kwarg configs that specify a boolean

Required: name, description, kwarg
Optional: default_value)";

const char* const kSingleselectStringDoc = R"(A config base class for kwarg configs that specify a string value from options

Required: name, description, kwarg, get_options (method that returns a list of str options for a Singleselect)
Optional: placeholder, default_value)";

const char* const kColorGroupModeDoc = R"(A config base class for setting the group mode for a figure

Required: kwarg)";

// LineAddMarkers.get_code(self): markers are a trace mode, not an argument of the call.
py::object line_add_markers_get_code(const fl::Args&) {
    // The chosen value is not read here: is_valid lets only a true value through, so there is just
    // one text to write.
    return global("Code")(py::arg("figure_adjustments") =
                              fl::join({global("FIGURE"), py::str(".update_traces(mode='lines+markers')")}));
}

// LineAddMarkers.is_valid(self)
py::object line_add_markers_is_valid(const fl::Args& a) {
    // Differs from the inherited check, which accepts False. Choosing False here means leaving the
    // traces as they are, and there is no keyword that would have to say so.
    return py::bool_(fl::truthy(a.self().attr("singleselect").attr("value")));
}

void build_line_add_markers(py::module_& m) {
    // Takes the True and False rows from BooleanKwarg, so it can be built only after the table
    // that defines that class.
    fl::ClassBuilder cls(m, "LineAddMarkers", {m.attr("BooleanKwarg")});
    cls.attr("name", py::str("Line: add markers"));
    cls.attr("description", py::str("Add markers to data points"));
    // The select starts on True, which makes the option valid as soon as it is added.
    cls.attr("default_value", py::bool_(true));
    cls.method(fl::Fn("get_code", "self", &line_add_markers_get_code));
    cls.method(fl::Fn("is_valid", "self", &line_add_markers_is_valid));
    cls.create();
}

// ---------------------------------------------------------------- SingleDataframeColumnKwarg

const char* const kSingleColumnDoc = R"(A config base class for kwarg configs that specifies a single column from the Dataframe

Required: name, description, kwarg
Optional: placeholder, default_value)";

// get_options(self)
py::object single_column_get_options(const fl::Args& a) {
    return column_options(a.self());
}

// update_state_based_on_new_df(self): a column the new frame no longer has is not chosen.
py::object single_column_update_state(const fl::Args& a) {
    refresh_column_select(a.self(), a.self().attr("singleselect"), false);
    return py::none();
}

// get_columns(self): one entry, also while nothing is chosen.
py::object single_column_get_columns(const fl::Args& a) {
    py::list columns;
    // The entry is None while nothing is chosen. wanted_columns drops it, and ColorScaleType can
    // read index 0 of the Color option without testing the length.
    columns.append(a.self().attr("singleselect").attr("value"));
    return columns;
}

void build_single_dataframe_column_kwarg(py::module_& m) {
    // SingleselectStringKwarg brings the select and the quoting of column names; DataframeConfig
    // is the type that singleselect_init tests for. As DataframeConfig stands first, its methods
    // win over those of the select unless this class sets its own, as it does for the four below.
    fl::ClassBuilder cls(m, "SingleDataframeColumnKwarg", {m.attr("DataframeConfig"), m.attr("SingleselectStringKwarg")},
                         kSingleColumnDoc);
    cls.attr("placeholder", py::str("Choose column"));
    cls.method(fl::Fn("get_options", "self", &single_column_get_options));
    cls.method(fl::Fn("update_state_based_on_new_df", "self", &single_column_update_state));
    cls.method(fl::Fn("get_columns", "self", &single_column_get_columns));
    cls.method(fl::Fn("apply_family_state", "self, config", &column_apply_family_state));
    cls.create();
}

void build_y_axis_with_single_column(py::module_& m) {
    // Has the same name and keyword as YAxisWithMultipleColumns, and take_family_columns can carry
    // a choice over between the two.
    fl::ClassBuilder cls(m, "YAxisWithSingleColumn", {m.attr("YAxisConfigFamily"), m.attr("SingleDataframeColumnKwarg")});
    cls.attr("name", py::str("yAxis"));
    cls.attr("description", py::str("Set *single* column to be displayed on yAxis"));
    cls.attr("kwarg", py::str("y"));
    // One of the other's columns, the first that the frame still has where one does (the family
    // base comes first).
    cls.method(fl::Fn("apply_family_state", "self, config", &column_apply_family_state));
    cls.create();
}

// XAxisWithMaybeSortColumn.__init__(self, *args, **kwargs)
py::object sorted_x_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("sort_column") = option_checkbox(self, py::bool_(true), py::str("Sort column"));
    return py::none();
}

// XAxisWithMaybeSortColumn.render(self)
py::object sorted_x_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("singleselect"), self.attr("sort_column"));
    return py::none();
}

// XAxisWithMaybeSortColumn.get_code(self): lines and areas join the points in frame order.
py::object sorted_x_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Starts from the inherited code, such as x='date', and adds the sorting to that same object,
    // so the keyword is kept.
    py::object code = a.super_().attr("get_code")();
    if (fl::truthy(self.attr("sort_column").attr("value"))) {
        // A list with one name, to match the single entry in ascending: the text becomes
        // .sort_values(by=['date'], ascending=[True]).
        py::list by;
        by.append(self.attr("singleselect").attr("value"));
        // Appended rather than assigned, so adjustments that the inherited code already holds stay
        // in place and come before the sort.
        code.attr("df_adjustments").attr("append")(
            fl::join({py::str(".sort_values(by="), global("string_to_code")(by), py::str(", ascending=[True])")}));
    }
    return code;
}

void build_x_axis_with_maybe_sort_column(py::module_& m) {
    // Inherits the keyword x and the family xaxis from XAxis, so the table with XAxis has to be
    // processed before this builder runs.
    fl::ClassBuilder cls(m, "XAxisWithMaybeSortColumn", {m.attr("XAxis")});
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &sorted_x_init));
    cls.method(fl::Fn("render", "self", &sorted_x_render));
    cls.method(fl::Fn("get_code", "self", &sorted_x_get_code));
    cls.create();
}

// Column presets: name, description, kwarg and, where given, the family.
struct ColumnPreset {
    const char* cls;
    const char* name;
    const char* description;
    const char* kwarg;
    const char* family;  // null: none
};

// One base applies to the whole table, whereas in define_text_presets each row names its own.
void define_column_presets(py::module_& m, const char* base, const std::vector<ColumnPreset>& rows) {
    std::vector<Preset> presets;
    for (const ColumnPreset& r : rows) {
        Preset p{r.cls, {base}, {{"name", text(r.name)}, {"description", text(r.description)}, {"kwarg", text(r.kwarg)}}};
        // For null the attribute is left out altogether, so the class keeps whatever its base has
        // instead of getting None.
        if (r.family) p.attrs.push_back({"config_family", text(r.family)});
        presets.push_back(p);
    }
    define_presets(m, presets);
}

// ---------------------------------------------------------------- MultipleDataframeColumnsKwarg

const char* const kMultipleColumnsDoc = R"(A config base class for kwarg configs that specify multiple columns from a Dataframe

Required: name, description, kwarg
Optional: placeholder, default_value (list of str))";

// __init__(self, *args, **kwargs)
py::object multiple_columns_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("columns") = global("Multiselect")(
        py::arg("options") = self.attr("get_options")(), py::arg("placeholder") = "Choose columns",
        py::arg("width") = "xl", py::arg("focus_after_init") = self.attr("focus_after_init"),
        py::arg("on_change") = column_requester(self));
    py::object default_value = self.attr("default_value");
    // Set only when there is a default, after the options are in place; here a default is a list
    // of columns, not a single one.
    if (!default_value.is_none()) self.attr("columns").attr("value") = default_value;
    return py::none();
}

// render(self)
py::object multiple_columns_render(const fl::Args& a) {
    a.self().attr("set_content")(a.self().attr("columns"));
    return py::none();
}

// get_code(self)
py::object multiple_columns_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Any sequence other than a list is converted to one, so the code shows brackets:
    // dimensions=['a', 'b']. A single column stays a list as well, such as path=['a'].
    py::list chosen(self.attr("columns").attr("value"));
    return keyword_code(self.attr("kwarg"), global("string_to_code")(chosen));
}

// is_valid(self)
py::object multiple_columns_is_valid(const fl::Args& a) {
    // Having no choice means an empty value here and not None, so the length is tested.
    return py::bool_(py::len(a.self().attr("columns").attr("value")) > 0);
}

// get_options(self)
py::object multiple_columns_get_options(const fl::Args& a) {
    return column_options(a.self());
}

// update_state_based_on_new_df(self): the columns the new frame still has stay chosen; the
// mark stays where some are gone, as the figure then draws fewer.
py::object multiple_columns_update_state(const fl::Args& a) {
    // With a, b and c chosen and b gone from the new frame, a and c stay chosen and b is recorded
    // in _missing_columns for a later frame that has it.
    refresh_column_select(a.self(), a.self().attr("columns"), true);
    return py::none();
}

// get_columns(self)
py::object multiple_columns_get_columns(const fl::Args& a) {
    // Can be empty, while the single-column version then gives a list holding None. Code that
    // indexes the result has to know which kind of option it deals with.
    return a.self().attr("columns").attr("value");
}

void build_multiple_dataframe_columns_kwarg(py::module_& m) {
    // Derives from Configuration directly and not from SingleselectKwarg, since its select is kept
    // in columns instead of singleselect. That is why it needs its own methods for display, code
    // and validity.
    fl::ClassBuilder cls(m, "MultipleDataframeColumnsKwarg", {m.attr("DataframeConfig"), m.attr("Configuration")},
                         kMultipleColumnsDoc);
    cls.attr("kwarg", py::str(kToBeOverriden));
    cls.attr("default_value", py::none());
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &multiple_columns_init));
    cls.method(fl::Fn("render", "self", &multiple_columns_render));
    cls.method(fl::Fn("get_code", "self", &multiple_columns_get_code));
    cls.method(fl::Fn("is_valid", "self", &multiple_columns_is_valid));
    cls.method(fl::Fn("get_options", "self", &multiple_columns_get_options));
    cls.method(fl::Fn("update_state_based_on_new_df", "self", &multiple_columns_update_state));
    cls.method(fl::Fn("get_columns", "self", &multiple_columns_get_columns));
    cls.create();
}

// YAxisWithMultipleColumns.get_code(self): one column is written as plotly's single y.
py::object y_multiple_get_code(const fl::Args& a) {
    py::object self = a.self();
    // One choice gives y='sales', two give y=['sales', 'cost']. No choice would give an empty
    // list, but the inherited is_valid refuses that.
    py::list chosen(self.attr("columns").attr("value"));
    py::object to_code = global("string_to_code");
    return keyword_code(self.attr("kwarg"), py::len(chosen) == 1 ? to_code(chosen[0]) : to_code(chosen));
}

void build_y_axis_with_multiple_columns(py::module_& m) {
    fl::ClassBuilder cls(m, "YAxisWithMultipleColumns",
                         {m.attr("YAxisConfigFamily"), m.attr("MultipleDataframeColumnsKwarg")});
    cls.attr("name", py::str("yAxis"));
    cls.attr("description", py::str("Set column(s) to be displayed on yAxis"));
    cls.attr("kwarg", py::str("y"));
    cls.method(fl::Fn("get_code", "self", &y_multiple_get_code));
    // All of the other's columns; the one entry of a single y with nothing chosen is None,
    // which is no column.
    cls.method(fl::Fn("apply_family_state", "self, config", &columns_apply_family_state));
    cls.create();
}

// HoverInfoColumns.get_options(self)
py::object hover_get_options(const fl::Args& a) {
    py::list options;
    // The marker is offered like a column, so choose_offered keeps it chosen, and gone_columns has
    // to leave it out explicitly.
    options.append(py::make_tuple("[All columns in dataframe]", global("ALL_COLUMNS")));
    // The rows can be bare values or pairs. A bare one is doubled, price becoming (price, price),
    // so that the list has the same shape throughout as its first row.
    for (py::handle option : column_options(a.self()))
        options.append(py::isinstance<py::tuple>(option) ? py::reinterpret_borrow<py::object>(option)
                                                          : py::object(py::make_tuple(option, option)));
    return options;
}

// HoverInfoColumns.get_code(self): the all-columns entry is expanded from the frame of the
// moment, so it follows a changed frame without a refresh; its columns that plotly cannot
// address are left out, as the note under the option says.
py::object hover_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::list chosen(self.attr("columns").attr("value"));
    // Gives a Code object without any keyword, rather than an empty list for hover_data.
    if (py::len(chosen) == 0) return global("Code")();
    py::object columns = chosen;
    // The marker outweighs individual choices: with it and price both chosen, the code lists what
    // drawable_columns(self) gives.
    if (chosen.contains(global("ALL_COLUMNS")))
        columns = drawable_columns(self);
    return keyword_code(self.attr("kwarg"), global("string_to_code")(columns));
}

void build_hover_info_columns(py::module_& m) {
    fl::ClassBuilder cls(m, "HoverInfoColumns", {m.attr("MultipleDataframeColumnsKwarg")});
    cls.attr("name", py::str("Hover: info columns"));
    cls.attr("description", py::str("Column values that will appear in hover info as data"));
    cls.attr("kwarg", py::str("hover_data"));
    cls.method(fl::Fn("get_options", "self", &hover_get_options));
    cls.method(fl::Fn("get_code", "self", &hover_get_code));
    cls.create();
}

}  // namespace

py::list chart_columns(py::handle self) {
    // Asks the history for the current frame at every call, so the result follows each step,
    // whereas a select's options change only when they are set anew. choose_offered relies on this
    // difference to prefer a column that still exists.
    py::object df = self.attr("chart_builder").attr("frame_history").attr("get_current_df")();
    py::list names;
    for (py::handle label : py::list(df.attr("columns").attr("tolist")())) {
        // The labels of a pandas MultiIndex are tuples and are listed as text: ("a", "x") becomes
        // "('a', 'x')". Other labels keep their type, so a column labelled with the number 1 stays
        // a number and does not match the text "1".
        if (py::isinstance<py::tuple>(label))
            names.append(py::str(label));
        else
            names.append(label);
    }
    return names;
}

py::list gone_columns(py::handle option, py::handle chosen) {
    // Compares with the current frame and not with what the select offers, so a column that is
    // still on offer but already removed by a step counts as gone.
    py::set present(chart_columns(option));
    py::object all_columns = global("ALL_COLUMNS");
    py::list gone;
    for (py::handle column : chosen) {
        // Neither an empty choice nor the all-columns marker names a column. The type test comes
        // first so that only a text is ever compared with the marker.
        if (column.is_none() || (py::isinstance<py::str>(column) && column.equal(all_columns))) continue;
        // Keeps the order of the choice and names each column once: with a and c in the frame, [b,
        // a, b, d] gives [b, d].
        if (!present.contains(column) && !gone.contains(column)) gone.append(column);
    }
    return gone;
}

// Expects Configuration, DataframeConfig and YAxisConfigFamily on the module already. From there
// the calls follow the inheritance, and moving a table above the builder of its base would make
// the lookup of that base fail.
void define_arguments(py::module_& m) {
    build_textfield_kwarg(m);
    build_positive_integer_kwarg(m);
    define_text_presets(m, {
        {"FigureWidth", "PositiveIntegerKwarg", "Figure: width", "Set plot width in pixel (size)", "width",
         "Width in pixel e.g. 400", nullptr},
        {"FigureHeight", "PositiveIntegerKwarg", "Figure: height", "Set plot height in pixel (size)", "height",
         "Height in pixel e.g. 600", "600"},
        {"FigureNumberOfBins", "PositiveIntegerKwarg", "Figure: number of bins", "Set the number of bins", "nbins",
         "Positive integer e.g. 10", nullptr},
        {"XAxisNumberOfBins", "FigureNumberOfBins", "xAxis: number of bins", "Set the number of bins", "nbinsx",
         nullptr, nullptr},
        {"YAxisNumberOfBins", "FigureNumberOfBins", "yAxis: number of bins", "Set the number of bins", "nbinsy",
         nullptr, nullptr},
        {"MarkMaxSize", "PositiveIntegerKwarg", "Mark: max size", "Set the maximum size of a marker", "size_max",
         "Positive integer e.g. 20", "20"},
        {"FacetColumnWrap", "PositiveIntegerKwarg", "Facet: column wrap", "Limit maximum number of columns in a row",
         "facet_col_wrap", "Number of columns e.g. 3", "3"},
        {"TreemapMaxDepth", "PositiveIntegerKwarg", "Treemap: max depth",
         "Set the number of hierarchies to display at once", "maxdepth", "Maximal depth e.g. 3", "3"},
    });
    build_color_continuous_theme_midpoint(m);
    build_float_between_0_and_1_kwarg(m);
    define_text_presets(m, {
        {"ColorOpacity", "FloatBetween0And1Kwarg", "Color: opacity", "Set opacity of plot markers (points, bars, etc.)",
         "opacity", "Number between 0 and 1 e.g. 0.3", nullptr},
        {"FacetRowSpacing", "FloatBetween0And1Kwarg", "Facet: row spacing", "During faceting: set space between rows",
         "facet_row_spacing", "Number between 0 and 1 e.g. 0.02", "0.02"},
        {"FacetColumnSpacing", "FloatBetween0And1Kwarg", "Facet: column spacing",
         "During faceting: set space between columns", "facet_col_spacing", "Number between 0 and 1 e.g. 0.03", "0.03"},
    });
    build_string_textfield_kwarg(m);
    define_text_presets(m, {
        {"FigureTitle", "StringTextfieldKwarg", "Figure: title", "Set figure title", "title", "Figure title", nullptr},
        {"TrendlineColor", "StringTextfieldKwarg", "Trendline: color", "Set the trendline color",
         "trendline_color_override", "CSS color e.g. green or #DC143C", ""},
    });
    build_singleselect_kwarg(m);

    // ColorScaleType reads these back through global, once for the rows it offers and once to
    // compare the choice in get_code, so both sides share one spelling.
    m.attr("DISCRETE_COLOR_SCALE") = "discrete";
    m.attr("CONTINUOUS_COLOR_SCALE") = "continuous";

    build_color_scale_type(m);
    build_generic_color_theme(m);
    build_color_continuous_theme(m);
    // Used by the barnorm and the groupnorm option. The texts carry quotes of their own because
    // SingleselectKwarg writes a value raw: 'percent' gives barnorm='percent'. The None row makes
    // the option invalid, so it stands for plotly's default.
    const std::vector<Option> no_normalization_rows = {
        {"No normalization", kNone}, {"Fraction", text("'fraction'")}, {"Percentage", text("'percent'")}};
    // Builds the name, description and kwarg attributes of a row; rows that need others, such as a
    // placeholder or a family, are written out in full.
    auto raw = [](const char* name, const char* description, const char* kwarg) {
        return std::vector<std::pair<const char*, Value>>{
            {"name", text(name)}, {"description", text(description)}, {"kwarg", text(kwarg)}};
    };
    // The classes here take SingleselectKwarg's raw values, directly or through BooleanKwarg, so a
    // text row needs its own inner quotes. BooleanKwarg has to stay above CumulativeSumOfValues,
    // which derives from it.
    define_presets(m, {
        {"BoxNotchStyle", {"SingleselectKwarg"}, raw("Box: notch style", "Display box with notches or not", "notched"),
         {{"Show straight box", kFalse}, {"Show notches", kTrue}}},
        {"FigureAddBoxPlotToViolinPlot", {"SingleselectKwarg"}, raw("Figure: add box plot", "Add box plot to violin", "box"),
         {{"Do not show box plot", kFalse}, {"Show box plot inside violins", kTrue}}},
        {"FigureShowDataPoints", {"SingleselectKwarg"},
         raw("Figure: show data points", "Show ouliers, no data points or all data points", "points"),
         {{"Only show outliers", text("'outliers'")}, {"Show all points", text("'all'")}, {"Show no points", kFalse}}},
        {"BarNormalizeValues", {"SingleselectKwarg"},
         raw("Bar: normalize values", "Display bar heights as fraction (0 to 1) or percent (0 to 100)", "barnorm"),
         no_normalization_rows},
        {"FigureNormalizeGroups", {"SingleselectKwarg"},
         raw("Figure: normalize groups", "Display groups as fraction (0 to 1) or percent (0 to 100)", "groupnorm"),
         no_normalization_rows},
        {"Trendline", {"SingleselectKwarg"}, raw("Trendline", "Show a trendline (linear or non-linear)", "trendline"),
         {{"No trendline", kNone},
          {"OLS: ordinary least squares", text("'ols'")},
          {"LoWeSS: locally weighted scatterplot smoothing line", text("'lowess'")}}},
        {"HistogramNormalization", {"SingleselectKwarg"}, raw("Histogram normalization", "Normalize bar heights", "histnorm"),
         {{"No normalization", kNone},
          {"Percentage", text("'percent'")},
          {"Probability", text("'probability'")},
          {"Density", text("'density'")},
          {"Probability density", text("'probability density'")}}},
        {"TreemapSectorSizeDisplayMode", {"SingleselectKwarg"},
         raw("Sector size: display mode",
             "Calculate size of clusters relative to current level or relative to the total sum (branchvalues)",
             "branchvalues"),
         {{"Relative to current level (fill)", text("'total'")}, {"Relative to total sum", text("'remainder'")}}},
        {"BooleanKwarg", {"SingleselectKwarg"}, {{"__doc__", text(kBooleanDoc)}, {"placeholder", text("Choose state")}},
         {{"True", kTrue}, {"False", kFalse}}},
        {"CumulativeSumOfValues", {"BooleanKwarg"},
         raw("Cumulative: sum values", "Show cumulative sum of values", "cumulative")},
    });
    build_line_add_markers(m);
    // From here on has_string_value is on and string_to_code adds the quotes, so inner quotes in a
    // row would end up inside the value. The template "none" is likewise a text and gives
    // template='none', not a missing choice. AnyPlotColorGroupMode holds the rows for the strip,
    // box and violin variants, which set only their kwarg.
    define_presets(m, {
        {"SingleselectStringKwarg", {"SingleselectKwarg"},
         {{"__doc__", text(kSingleselectStringDoc)}, {"has_string_value", kTrue}}},
        {"FigureTheme", {"SingleselectStringKwarg"},
         {{"name", text("Figure: theme")}, {"description", text("Set plotly figure theme (template)")},
          {"kwarg", text("template")}, {"placeholder", text("Choose template")}},
         {plain("ggplot2"), plain("seaborn"), plain("plotly"), plain("plotly_white"), plain("plotly_dark"),
          plain("presentation"), plain("xgridoff"), plain("none")}},
        {"LineShapeInterpolation", {"SingleselectStringKwarg"},
         raw("Line shape: interpolation", "Smoothen line plot", "line_shape"), {plain("linear"), plain("spline")}},
        {"FigureRenderMode", {"SingleselectStringKwarg"}, raw("Figure: render mode", "Set render mode", "render_mode"),
         {plain("auto"), plain("svg"), plain("webgl")}},
        {"BarOrientation", {"SingleselectStringKwarg"},
         raw("Bar: orientation", "Display bars vertically or horizontally", "orientation"),
         {{"horizontal", text("h")}, {"vertical", text("v")}}},
        {"BarDisplayMode", {"SingleselectStringKwarg"},
         {{"name", text("Bar: display mode")},
          {"description", text("Set how bars are displayed e.g. stacked or side-by-side (barmode)")},
          {"kwarg", text("barmode")}, {"config_family", text("barmode")}},
         {plain("relative"), plain("overlay"), plain("group")}},
        {"AnyPlotColorGroupMode", {"SingleselectStringKwarg"},
         {{"__doc__", text(kColorGroupModeDoc)}, {"name", text("Color: group mode")}},
         {{"Separate groups", text("group")}, {"Overlay groups", text("overlay")}}},
        {"StripPlotColorGroupMode", {"AnyPlotColorGroupMode"}, {{"kwarg", text("stripmode")}}},
        {"BoxPlotColorGroupMode", {"AnyPlotColorGroupMode"}, {{"kwarg", text("boxmode")}}},
        {"ViolinPlotColorGroupMode", {"AnyPlotColorGroupMode"}, {{"kwarg", text("violinmode")}}},
        {"FigureMarginalDistribution", {"SingleselectStringKwarg"},
         raw("Figure: marginal distribution", "Add a marginal distribution to the plot", "marginal"),
         {{"Histogram", text("histogram")}, {"Box plot", text("box")}, {"Violin plot", text("violin")},
          {"Rug plot", text("rug")}}},
        {"XAxisMarginalDistribution", {"FigureMarginalDistribution"},
         raw("xAxis: marginal distribution", "Add a marginal distribution of the x values", "marginal_x")},
        {"YAxisMarginalDistribution", {"FigureMarginalDistribution"},
         raw("yAxis: marginal distribution", "Add a marginal distribution of the y values", "marginal_y")},
        {"HistogramAggregationFunction", {"SingleselectStringKwarg"},
         raw("Histogram: aggregation function", "Apply aggregation function to bins (default: count)", "histfunc"),
         {plain("count"), plain("sum"), plain("avg"), plain("min"), plain("max")}},
    });

    // SingleselectStringKwarg from the table above is one of its bases, so this call cannot move
    // up.
    build_single_dataframe_column_kwarg(m);
    build_y_axis_with_single_column(m);
    define_column_presets(m, "SingleDataframeColumnKwarg", {
        {"XAxis", "xAxis", "Set column to be displayed on xAxis", "x", "xaxis"},
    });
    build_x_axis_with_maybe_sort_column(m);
    // ColorScaleType is built earlier but refers to Color from here; that works because it looks
    // the class up only when its methods run.
    define_column_presets(m, "SingleDataframeColumnKwarg", {
        {"ZAxis", "zAxis", "Set column to be displayed on zAxis", "z", nullptr},
        {"LineGroup", "Line group", "Group lines if they have the same column value", "line_group", nullptr},
        {"Color", "Color", "Add colors to plot based on column values", "color", "color"},
        {"MarkShape", "Mark: shape", "Set marker shape based on column values", "symbol", nullptr},
        {"MarkSize", "Mark: size", "Set size for markers based on column values", "size", nullptr},
        {"LineType", "Line type", "Set dash style based on column values (line_dash)", "line_dash", nullptr},
        {"HoverTitle", "Hover: title", "Set title in hover box based on column values (hover_name)", "hover_name",
         nullptr},
        {"MarkTextLabel", "Mark: text label", "Add values of a column as text label to markers", "text", nullptr},
        {"FacetRow", "Facet row", "Create vertical subplots based on column values", "facet_row", nullptr},
        {"FacetColumn", "Facet column", "Create horizontal subplots based on column values", "facet_col", nullptr},
        {"XAxisErrorBar", "xAxis: error bar", "Create error bar based on column values", "error_x", nullptr},
        {"XAxisNegativeErrorBar", "xAxis: negative error bar",
         "Create error bar in negative direction based on column values", "error_x_minus", nullptr},
        {"YAxisErrorBar", "yAxis: error bar", "Create error bar based on column values", "error_y", nullptr},
        {"YAxisNegativeErrorBar", "yAxis: negative error bar",
         "Create error bar in negative direction based on column values", "error_y_minus", nullptr},
        {"ZAxisErrorBar", "zAxis: error bar", "Create error bar based on column values", "error_z", nullptr},
        {"ZAxisNegativeErrorBar", "zAxis: negative error bar",
         "Create error bar in negative direction based on column values", "error_z_minus", nullptr},
        {"PiechartSectorValue", "Pie chart: sector value",
         "Set column that corresponds to the pie chart's sectors values", "values", nullptr},
        {"PiechartSectorLabel", "Pie chart: sector label", "Set column with names for the sector labels", "names",
         nullptr},
        {"TreemapSectorSize", "Treemap: sector size",
         "Set column that is SUMMED for calculating the size of the sectors (values)", "values", nullptr},
    });

    build_multiple_dataframe_columns_kwarg(m);
    build_y_axis_with_multiple_columns(m);
    build_hover_info_columns(m);
    // The inherited get_code keeps the order of the select's value. For path this order has a
    // meaning, as plotly reads it from the outermost level to the innermost: ['region', 'city']
    // nests cities inside regions.
    define_column_presets(m, "MultipleDataframeColumnsKwarg", {
        {"FigureSelectColumns", "Figure: select columns", "Select subset of columns that is displayed (dimensions)",
         "dimensions", nullptr},
        {"TreemapHierarchy", "Treemap: hierarchy", "Set columns for the nesting order of the clustering (path)",
         "path", nullptr},
    });
}

}  // namespace fl::chart
