// fill_gaps_step.cpp: frameloom.transformations.fill_gaps_step, ReplaceMissingValues, the step
// that fills the missing values of chosen columns, with its fill options (OPTIONS: a typed
// value, mean, median, mode, forward and backward fill).
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.transformations.fill_gaps_step";
const fl::Globals global{kModule};

constexpr auto kNoNumericColumnError =
    "The %s can only fill numeric columns, and none of the chosen columns is numeric.<br>"
    "Please choose numeric columns or another way to fill the missing values";

// ---------------------------------------------------------------- Option

// __init__(self, transformation=None, **kwargs)
py::object option_init(const fl::Args& a) {
    py::object self = a.self();
    self.attr("transformation") = a.get("transformation");
    fl::init_super(a);
    return py::none();
}

py::object option_get_code(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }

// get_df_code(self): the columns the option fills; all chosen ones unless it says otherwise.
py::object option_get_df_code(const fl::Args& a) { return a.self().attr("transformation").attr("get_df_code")(); }

py::object build_option(py::module_& m) {
    fl::ClassBuilder cls(m, "Option", {m.attr("widgets").attr("VBox")}, "Base class for the replace option.");
    cls.method(fl::Fn("__init__", "self, transformation=None, **kwargs", &option_init));
    cls.method(fl::Fn("get_code", "self", &option_get_code));
    cls.method(fl::Fn("get_df_code", "self", &option_get_df_code)
                   .doc("The code of the columns the option fills: the chosen ones."));
    return cls.create();
}

// ---------------------------------------------------------------- CustomValue

// __init__(self, **kwargs)
py::object custom_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object value = global("ValueSelector")(self.attr("transformation"), py::arg("show_column") = false,
                                               py::arg("show_missing_value") = false);
    self.attr("value") = value;
    py::list children;
    children.append(value);
    self.attr("children") = children;
    return py::none();
}

// The typed value is read as each chosen column reads it (text stays text: 007 fills a zip
// code column as '007', a number column as 7); columns that read it differently get a
// dictionary of their own values.
py::object custom_get_code(const fl::Args& a) {
    py::object self = a.self(), step = self.attr("transformation"), value = self.attr("value");
    step.attr("get_df_code")();  // says so when nothing is chosen
    py::object df = step.attr("df");
    py::object kept = value.attr("series");
    py::list entries;
    py::object first;
    bool same = true;
    try {
        for (py::handle column : step.attr("column").attr("value")) {
            value.attr("series") = df[column];
            py::str code(value.attr("get_value_code")());
            if (first) same = same && code.equal(first);
            else first = code;
            entries.append(fl::join({global("string_to_code")(column), py::str(": "), code}));
        }
    } catch (...) {
        value.attr("series") = kept;
        throw;
    }
    value.attr("series") = kept;
    if (!first) first = py::str(value.attr("get_value_code")());
    if (same) return fl::join({py::str(".fillna("), first, py::str(")")});
    return fl::join({py::str(".fillna({"), fl::join(", ", entries), py::str("})")});
}

py::object build_custom_value(py::module_& m) {
    fl::ClassBuilder cls(m, "CustomValue", {m.attr("Option")}, "Replace with custom value.");
    cls.method(fl::Fn("__init__", "self, **kwargs", &custom_init));
    cls.method(fl::Fn("get_code", "self", &custom_get_code));
    return cls.create();
}

// ---------------------------------------------------------------- Mean and Median

// The chosen columns that a mean or median can fill, in the order chosen: numbers, not
// truth values (pandas refuses the statistic of text, and a mean of True/False fits no
// boolean column).
py::list numeric_columns(py::handle step) {
    py::object types = global("api_types");
    py::object df = step.attr("df");
    py::list numeric;
    for (py::handle column : step.attr("column").attr("value")) {
        py::object dtype = df[column].attr("dtype");
        if (fl::truthy(types.attr("is_numeric_dtype")(dtype)) && !fl::truthy(types.attr("is_bool_dtype")(dtype)))
            numeric.append(column);
    }
    return numeric;
}

// get_df_code(self) of Mean and Median; held: the statistic's name for the message.
py::object statistic_get_df_code(const fl::Args& a) {
    py::object step = a.self().attr("transformation");
    py::object selection = step.attr("get_df_code")();  // says so when nothing is chosen
    py::list numeric = numeric_columns(step);
    if (py::len(numeric) == 0)
        fl::raise(global("FrameloomError"), fl::percent(kNoNumericColumnError, a.held(0)));
    if (py::len(numeric) == py::len(step.attr("column").attr("value"))) return selection;
    return fl::join({global("DF_OLD"), py::str("["), global("string_to_code")(numeric), py::str("]")});
}

// get_code(self) of Mean and Median; held: the pandas method. Nullable integer columns
// become Float64 first: they refuse a fractional fill value.
py::object statistic_get_code(const fl::Args& a) {
    py::object self = a.self(), step = self.attr("transformation");
    py::object types = global("api_types");
    py::object df = step.attr("df");
    py::dict to_float;
    for (py::handle column : numeric_columns(step)) {
        py::object dtype = df[column].attr("dtype");
        if (fl::truthy(types.attr("is_integer_dtype")(dtype)) &&
            fl::truthy(types.attr("is_extension_array_dtype")(dtype)))
            to_float[column] = "Float64";
    }
    py::str selection = self.attr("get_df_code")();
    py::str fill = fl::join({py::str(".fillna("), selection, py::str("."), py::str(a.held(0)), py::str("())")});
    if (py::len(to_float) == 0) return fill;
    py::list entries;
    for (auto item : to_float)
        entries.append(fl::join({global("string_to_code")(item.first), py::str(": "), global("string_to_code")(item.second)}));
    return fl::join({py::str(".astype({"), fl::join(", ", entries), py::str("})"), fill});
}

// get_skipped_columns(self) of Mean and Median: the chosen columns that the statistic leaves
// as they are, so that the step can name them.
py::object statistic_get_skipped_columns(const fl::Args& a) {
    py::object step = a.self().attr("transformation");
    py::list numeric = numeric_columns(step);
    py::list skipped;
    for (py::handle column : step.attr("column").attr("value"))
        if (!fl::truthy(numeric.attr("__contains__")(column))) skipped.append(column);
    return skipped;
}

py::object build_statistic(py::module_& m, const char* name, const char* doc, const char* method, const char* word) {
    fl::ClassBuilder cls(m, name, {m.attr("Option")}, doc);
    cls.method(fl::Fn("get_skipped_columns", "self", &statistic_get_skipped_columns)
                   .doc("The chosen columns that are not numeric and keep their missing values."));
    cls.method(fl::Fn("get_code", "self", &statistic_get_code).hold({py::str(method)}));
    cls.method(fl::Fn("get_df_code", "self", &statistic_get_df_code)
                   .hold({py::str(word)})
                   .doc("The code of the chosen numeric columns: the ones a statistic can fill."));
    return cls.create();
}

// ---------------------------------------------------------------- Mode, ForwardFill, BackwardFill

// Mode: the most frequent value of each column, ties to the value met first (categories: in
// their order). Counted with value_counts rather than taken from mode(), which sorts its
// values (and warns where they cannot be sorted, as in mixed-type columns); a column without
// any value has no mode and is left as it is, so no missing fill value changes its dtype.
// pandas fills a gap only with a single value: a column whose most frequent value is a
// list, set, tuple or dict is refused, naming the column and the kind of its mode.
void refuse_container_modes(py::handle step) {
    py::object df = step.attr("df");
    py::object types = global("api_types");
    for (py::handle column : step.attr("column").attr("value")) {
        py::object values = df[column];
        if (!fl::is_instance(values, global("pd").attr("Series")) ||
            !fl::truthy(types.attr("is_object_dtype")(values.attr("dtype"))) ||
            !py::str(types.attr("infer_dtype")(values, py::arg("skipna") = true)).equal(py::str("mixed")) ||
            !fl::truthy(values.attr("notna")().attr("any")()))
            continue;
        py::object mode = values.attr("value_counts")(py::arg("sort") = false).attr("idxmax")();
        if (fl::truthy(types.attr("is_scalar")(mode))) continue;
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The most frequent value of the column <b>"), global("escape")(column),
                            py::str("</b> is a "), global("escape")(py::type::of(mode).attr("__name__")),
                            py::str(", and pandas fills missing values only with single values.<br>"
                                    "Please choose another way to fill this column, or leave it out")}));
    }
}

py::object mode_get_code(const fl::Args& a) {
    py::object step = a.self().attr("transformation");
    py::str selection = step.attr("get_df_code")();
    refuse_container_modes(step);
    return fl::join({py::str(".fillna({column: values.value_counts(sort=False).idxmax() for column, values in "),
                     selection, py::str(".items() if values.notna().any()})")});
}

// A fixed fragment; held: the text (pandas dropped fillna(method=...)).
py::object constant_get_code(const fl::Args& a) { return a.held(0); }

py::object build_fill(py::module_& m, const char* name, const char* doc, const char* code) {
    fl::ClassBuilder cls(m, name, {m.attr("Option")}, doc);
    cls.method(fl::Fn("get_code", "self", &constant_get_code).hold({py::str(code)}));
    return cls.create();
}

py::object build_mode(py::module_& m) {
    fl::ClassBuilder cls(m, "Mode", {m.attr("Option")}, "Replace with mode of column.");
    cls.method(fl::Fn("get_code", "self", &mode_get_code));
    return cls.create();
}

// ---------------------------------------------------------------- ReplaceMissingValues

// __init__(self, *args, **kwargs)
py::object step_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("df") = self.attr("get_df")();
    self.attr("column") = global("ColumnsSelector")(py::arg("transformation") = self, py::arg("width") = "lg",
                                                    py::arg("focus_after_init") = true,
                                                    py::arg("set_all_columns_as_default") = true);
    self.attr("type_dropdown") = global("Singleselect")(py::arg("options") = global("OPTIONS"),
                                                        py::arg("set_soft_value") = true,
                                                        py::arg("on_change") = self.attr("_update_type_outlet"));
    self.attr("type_outlet") = global("widgets").attr("VBox")();
    self.attr("type_option") = py::none();
    self.attr("_update_type_outlet")();
    return py::none();
}

// _update_type_outlet(self, *args)
py::object update_type_outlet(const fl::Args& a) {
    py::object self = a.self();
    py::object previous = self.attr("type_option");
    py::object option = self.attr("type_dropdown").attr("value")(py::arg("transformation") = self);
    self.attr("type_option") = option;
    py::list children;
    children.append(option);
    self.attr("type_outlet").attr("children") = children;
    // Closed, or the open widget would keep the step and its frame alive.
    if (!previous.is_none()) global("close_widget_tree")(previous);
    return py::none();
}

// render(self)
py::object step_render(const fl::Args& a) {
    py::object self = a.self(), widgets = global("widgets");
    py::list children;
    children.append(widgets.attr("HTML")("Replace missing values in"));
    children.append(self.attr("column"));
    children.append(widgets.attr("HTML")("with"));
    children.append(self.attr("type_dropdown"));
    children.append(self.attr("type_outlet"));
    self.attr("set_title")("Replace missing values");
    self.attr("set_content")(widgets.attr("VBox")(children));
    return py::none();
}

py::object step_get_description(const fl::Args&) { return py::str("<b>Replace missing values</b>"); }

// get_df_code(self)
py::object step_get_df_code(const fl::Args& a) { return a.self().attr("column").attr("get_df_code")(); }

// get_code(self): the columns the option fills, assigned their filled selves.
py::object step_get_code(const fl::Args& a) {
    py::object option = a.self().attr("type_option");
    py::str selection = option.attr("get_df_code")();
    return fl::join({selection, py::str(" = "), selection, py::str(option.attr("get_code")())});
}

// get_transformation_insight(self): the columns a mean or median left out, named, so that
// their missing values do not pass unnoticed.
py::object step_get_transformation_insight(const fl::Args& a) {
    py::object option = a.self().attr("type_option");
    if (option.is_none() || !py::hasattr(option, "get_skipped_columns")) return py::none();
    py::list skipped = option.attr("get_skipped_columns")();
    if (py::len(skipped) == 0) return py::none();
    py::list names;
    py::object escape = global("escape");
    for (py::handle column : skipped) names.append(fl::join({py::str("<b>"), escape(column), py::str("</b>")}));
    return fl::join({py::str("These columns are not numeric and still hold their missing values: "),
                     fl::join(", ", names)});
}

py::object build_replace_missing_values(py::module_& m) {
    fl::ClassBuilder cls(m, "ReplaceMissingValues", {m.attr("Transformation")},
                         "Fill / Impute missing values (NAs) in one or more columns.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &step_init));
    cls.method(fl::Fn("_update_type_outlet", "self, *args", &update_type_outlet));
    cls.method(fl::Fn("render", "self", &step_render));
    cls.method(fl::Fn("get_description", "self", &step_get_description));
    cls.method(fl::Fn("get_df_code", "self", &step_get_df_code));
    cls.method(fl::Fn("get_code", "self", &step_get_code));
    cls.method(fl::Fn("get_transformation_insight", "self", &step_get_transformation_insight)
                   .doc("A notice naming the chosen columns that the fill left out, else None."));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(fill_gaps_step, m) {
    m.doc() = "Filling the missing values of chosen columns.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("api_types") = py::module_::import("pandas.api.types");
    m.attr("pd") = py::module_::import("pandas");
    for (const char* name : {"Transformation", "DF_OLD", "FrameloomError", "string_to_code", "close_widget_tree",
                             "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    m.attr("ValueSelector") = fl::from_import("frameloom.transformations.step_scaffolding", "ValueSelector");
    m.attr("Singleselect") = fl::from_import("frameloom.widgets", "Singleselect");

    build_option(m);
    py::object custom = build_custom_value(m);
    py::object mean = build_statistic(m, "Mean", "Replace with mean of column.", "mean", "mean");
    py::object median = build_statistic(m, "Median", "Replace with median of column.", "median", "median");
    py::object mode = build_mode(m);
    py::object forward = build_fill(m, "ForwardFill", "Forward fill nas in column.", ".ffill()");
    py::object backward = build_fill(m, "BackwardFill", "Backward fill nas in column.", ".bfill()");
    build_replace_missing_values(m);
    py::list options;
    options.append(py::make_tuple("Custom value", custom));
    options.append(py::make_tuple("Mean of column", mean));
    options.append(py::make_tuple("Median of column", median));
    options.append(py::make_tuple("Mode (most frequent value) of column", mode));
    options.append(py::make_tuple("Last valid value (forward fill)", forward));
    options.append(py::make_tuple("Next valid value (backward fill)", backward));
    m.attr("OPTIONS") = options;
}
