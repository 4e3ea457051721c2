// type_cast_shared.hpp: what the single-column and the multi-column conversion modules share:
// the option sections, the keyword text of the options, the classification of a source
// dtype and the integer code of a handler. Each module builds its own classes from these;
// a function looks up the globals of the module it belongs to, as a Python function does.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "type_cast_code.hpp"

#include <string>

namespace fl::type_cast {

constexpr auto kAdvancedSectionSeparator = "advanced section separator";

struct TargetRow {
    const char* key;
    const char* name;
    const char* handler;
};

// The dropdown's rows, in their order: the common types, the separator, the advanced types.
inline const TargetRow kTargetRows[] = {
    {"string", "String/Text", "ToString"},
    {"int64", "Integer", "ToInt64"},
    {"float64", "Float", "ToFloat64"},
    {"bool", "Boolean", "ToBool"},
    {"category", "Categorical/Factor", "ToCategory"},
    {"datetime64[ns]", "Datetime", "ToDatetime"},
    {"timedelta64[ns]", "Timedelta", "ToTimedelta"},
    {kAdvancedSectionSeparator, "---- advanced options ----", "AdvancedSection"},
    {"object", "Object", "ToObject"},
    {"int32", "Integer (32-bit)", "ToInt32"},
    {"int16", "Integer (16-bit)", "ToInt16"},
    {"int8", "Integer (8-bit)", "ToInt8"},
    {"float32", "Float (32-bit)", "ToFloat32"},
    {"float16", "Float (16-bit)", "ToFloat16"},
    {"uint64", "Unsigned integer (64-bit)", "ToUnsignedInt64"},
    {"uint32", "Unsigned integer (32-bit)", "ToUnsignedInt32"},
    {"uint16", "Unsigned integer (16-bit)", "ToUnsignedInt16"},
    {"uint8", "Unsigned integer (8-bit)", "ToUnsignedInt8"},
};

// DTYPE_TRANSFORMATION and DTYPE_CHOICES of `m`, which holds the handler classes.
inline void build_tables(py::module_& m) {
    py::dict transformation;
    py::list choices;
    for (const TargetRow& row : kTargetRows) {
        py::dict record;
        record["name"] = row.name;
        record["handler"] = m.attr(row.handler);
        transformation[row.key] = record;
        choices.append(py::make_tuple(row.name, row.key));
    }
    m.attr("DTYPE_TRANSFORMATION") = transformation;
    m.attr("DTYPE_CHOICES") = choices;
}

// A global of the module that defines the function being called.
inline py::object module_global(const fl::Args& a, const char* name) {
    const std::string module = fl::to_string(a.function().attr("__module__"));
    return fl::global(module.c_str(), name);
}

inline py::object class_attr(py::handle self, const char* name) { return py::type::of(self).attr(name); }

inline bool dtype_is(const fl::Globals& global, const char* predicate, py::handle dtype) {
    return fl::truthy(global("pd").attr("api").attr("types").attr(predicate)(dtype));
}

// What the integer and float code must know of a source dtype: a dtype object, or the text
// "string" for columns of several dtypes.
inline Source source_kind(const fl::Globals& global, py::handle dtype) {
    if (py::isinstance<py::str>(dtype)) return Source::Mixed;
    const bool numpy = fl::is_instance(dtype, global("np").attr("dtype"));
    // Before the numeric tests: pandas calls a category of booleans a boolean dtype.
    if (fl::is_instance(dtype, global("pd").attr("CategoricalDtype"))) return Source::Text;
    if (dtype_is(global, "is_bool_dtype", dtype)) return numpy ? Source::NumpyBool : Source::Nullable;
    if (dtype_is(global, "is_integer_dtype", dtype)) return numpy ? Source::NumpyInteger : Source::Nullable;
    if (dtype_is(global, "is_float_dtype", dtype)) return numpy ? Source::NumpyFloat : Source::NullableFloat;
    if (dtype_is(global, "is_datetime64_any_dtype", dtype) || dtype_is(global, "is_timedelta64_dtype", dtype))
        return Source::Datetime;
    if (dtype_is(global, "is_object_dtype", dtype) || dtype_is(global, "is_string_dtype", dtype)) return Source::Text;
    return Source::Other;
}

// The keyword text of a section's options, with the separator that sets it off from the
// arguments before it ("" when there are none).
inline std::string keyword_suffix(py::handle handler, py::handle option_section) {
    py::object text = handler.attr("kwargs_to_string")(option_section.attr("get_kwargs")());
    const std::string keywords = fl::to_string(text);
    return keywords.empty() ? keywords : ", " + keywords;
}

// The code of an integer handler for `column` (its code) with the numpy type `plain` and its
// nullable twin.
inline py::object integer_handler_code(const fl::Globals& global, py::handle self, py::handle option_section,
                                       const std::string& column, const std::string& plain,
                                       const std::string& nullable, const IntegerOptions& options) {
    const std::string keywords = keyword_suffix(self, option_section);
    py::object dtype = self.attr("source_dtype");
    const Source source = source_kind(global, dtype);
    bool widening = false;
    if (source == Source::NumpyBool || source == Source::NumpyInteger) {
        py::object np = global("np");
        widening = fl::truthy(np.attr("can_cast")(dtype, np.attr("dtype")(plain), py::arg("casting") = "safe"));
    }
    return py::str(integer_code(column, {plain, nullable}, source, fl::truthy(self.attr("has_na")), widening,
                                options, keywords));
}

// The code of the Boolean handler for `column` (its code) once the handler's columns have
// missing values; without any, the handler's `astype(bool)` template serves.
inline py::object boolean_handler_code(const fl::Globals& global, py::handle self, py::handle option_section,
                                       const std::string& column) {
    const std::string keywords = keyword_suffix(self, option_section);
    return py::str(boolean_with_missing_code(column, source_kind(global, self.attr("source_dtype")), keywords));
}

// Widgets that are no longer shown are closed: ipywidgets keeps every open widget alive, and
// with it what it reaches (the format input reaches the step, the step its frames).
inline void close_replaced(const fl::Globals& global, py::handle widgets, py::handle keep) {
    for (auto widget : widgets)
        if (!widget.is(keep)) global("close_widget_tree")(widget);
}

// ---------------------------------------------------------------- handler members

// kwargs_to_string(self, kwargs): "name=value, ..." of the booleans and texts; typed texts
// reach the code as literals.
inline py::object kwargs_to_string(const fl::Args& a) {
    py::object builtin_bool = module_global(a, "bool"), string_to_code = module_global(a, "string_to_code");
    py::list parts;
    for (auto item : py::dict(a[1])) {
        py::handle value = item.second;
        py::object text;
        if (fl::is_instance(value, builtin_bool)) {
            text = py::str(fl::truthy(value) ? "True" : "False");
        } else if (py::isinstance<py::str>(value)) {
            text = string_to_code(value);
        } else {
            continue;
        }
        parts.append(fl::join({py::str(item.first), py::str("="), text}));
    }
    return fl::join(", ", parts);
}

// AdvancedSection(column_or_columns, source_dtype, *args, **kwargs)
inline py::object advanced_section_init(const fl::Args& a) {
    py::object self = a.self();
    py::list forwarded;
    forwarded.append(a[1]);
    forwarded.append(a[2]);
    for (auto arg : py::tuple(a[3])) forwarded.append(arg);
    a.super_().attr("__init__")(*py::tuple(forwarded), **py::dict(a[4]));
    py::dict embeddable_kwargs;
    embeddable_kwargs["html"] = "<b>This is a separator. Please select another data type</b>";
    self.attr("embeddable_kwargs") = embeddable_kwargs;
    return py::none();
}

// ---------------------------------------------------------------- option sections

// NoOptionsEmbeddable(**kwargs): the section keywords mean nothing to a box without options.
inline py::object no_options_init(const fl::Args& a) {
    a.super_().attr("__init__")();
    return py::none();
}

inline py::object no_options_get_kwargs(const fl::Args&) { return py::dict(); }

// HTMLEmbeddable(html='', **kwargs)
inline py::object html_embeddable_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    self.attr("html") = a[1];
    py::list children;
    children.append(module_global(a, "widgets").attr("HTML")(self.attr("html")));
    self.attr("children") = children;
    return py::none();
}

inline py::object html_embeddable_get_kwargs(const fl::Args& a) {
    py::dict kwargs;
    kwargs["html"] = a.self().attr("html");
    return kwargs;
}

// DatetimeOptionsEmbeddable(focus_after_init=False, transformation=None, **kwargs)
inline py::object datetime_options_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    // Enter in the format input runs the step.
    self.attr("string_format_text") =
        module_global(a, "Text")(py::arg("value") = "", py::arg("placeholder") = "Format string (optional)",
                                 py::arg("focus_after_init") = a[1], py::arg("width") = "lg",
                                 py::arg("execute") = a[2]);
    py::object format_link = module_global(a, "widgets").attr("HTML")(module_global(a, "DATETIME_FORMAT_HELP_TEXT"));
    py::list children;
    children.append(self.attr("string_format_text"));
    children.append(format_link);
    self.attr("children") = children;
    return py::none();
}

// The typed format under `key`, or nothing while the input is empty. An empty input lets
// pandas infer the format from the data (its default since pandas 2).
inline py::object format_kwargs(py::handle self, const char* key) {
    py::dict kwargs;
    py::object text = self.attr("string_format_text").attr("value");
    if (py::isinstance<py::str>(text) && py::len(text) > 0) kwargs[key] = text;
    return kwargs;
}

inline py::object datetime_options_get_kwargs(const fl::Args& a) { return format_kwargs(a.self(), "format"); }

inline py::object datetime_to_string_get_kwargs(const fl::Args& a) {
    return format_kwargs(a.self(), "date_format");
}

// The four option section classes, bound in `m` (which imports ipywidgets as `widgets`).
inline void build_option_sections(py::module_& m) {
    py::object vbox = m.attr("widgets").attr("VBox");
    {
        fl::ClassBuilder cls(m, "NoOptionsEmbeddable", {vbox}, "An option section without options.");
        cls.method(fl::Fn("__init__", "self, **kwargs", &no_options_init));
        cls.method(fl::Fn("get_kwargs", "self", &no_options_get_kwargs));
        cls.create();
    }
    {
        fl::ClassBuilder cls(m, "HTMLEmbeddable", {vbox}, "An option section that shows an HTML text.");
        cls.method(fl::Fn("__init__", "self, html='', **kwargs", &html_embeddable_init));
        cls.method(fl::Fn("get_kwargs", "self", &html_embeddable_get_kwargs));
        cls.create();
    }
    py::object datetime_options;
    {
        fl::ClassBuilder cls(m, "DatetimeOptionsEmbeddable", {vbox},
                             "The options of a conversion to datetime: an optional format string.");
        cls.method(fl::Fn("__init__", "self, focus_after_init=False, transformation=None, **kwargs",
                          &datetime_options_init));
        cls.method(fl::Fn("get_kwargs", "self", &datetime_options_get_kwargs));
        datetime_options = cls.create();
    }
    {
        fl::ClassBuilder cls(m, "DatetimeToStringOptionsEmbeddable", {datetime_options},
                             "The options of a conversion of datetimes to text: an optional format string.");
        cls.method(fl::Fn("get_kwargs", "self", &datetime_to_string_get_kwargs));
        cls.create();
    }
}

}  // namespace fl::type_cast
