// type_cast_shared.hpp: what the single-column and the multi-column conversion modules share:
// the option sections, the keyword text of the options, the classification of a source
// dtype and the integer code of a handler. Each module builds its own classes from these;
// a function looks up the globals of the module it belongs to, as a Python function does.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "frameloom/percent.hpp"
#include "type_cast_code.hpp"

#include <string>
#include <utility>
#include <vector>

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
    for (auto item : py::dict(a.get("kwargs"))) {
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
template <class Column>
py::object advanced_section_init(const fl::Args& a) {
    py::object self = a.self();
    py::list forwarded;
    forwarded.append(a.get(Column::parameter));
    forwarded.append(a.get("source_dtype"));
    for (auto arg : py::tuple(a.get("args"))) forwarded.append(arg);
    a.super_().attr("__init__")(*py::tuple(forwarded), **py::dict(a.get("kwargs")));
    py::dict embeddable_kwargs;
    embeddable_kwargs["html"] = "<b>This is a separator. Please select another data type</b>";
    self.attr("embeddable_kwargs") = embeddable_kwargs;
    return py::none();
}

// ---------------------------------------------------------------- handlers
//
// The two modules' handlers differ in their column: the single-column step's handlers hold
// `column` and write its literal, the multi-column plugin's hold `columns` and write the loop
// variable. Each module describes its own as a `Column` type:
//
//     struct Column {
//         static constexpr const char* module = kModule;              // where globals are looked up
//         static constexpr const char* parameter = "column";        // the handler's keyword
//         static py::object literal(const fl::Args& a);              // the column in code
//         static py::object heading(py::handle selector);            // the selector's first row
//         static py::object described(py::handle selector);          // the columns, for the description
//     };
//
// and passes it to the templates below, so each instantiation is a plain function body.

// The handler's column as code: DF_OLD['age'], or DF_OLD[column_name] in the loop.
template <class Column>
std::string column_code(const fl::Args& a) {
    return fl::to_string(fl::join({module_global(a, "DF_OLD"), py::str("["), Column::literal(a), py::str("]")}));
}

// DefaultHandler(column_or_columns, source_dtype, has_na)
template <class Column>
py::object handler_init(const fl::Args& a) {
    py::object self = a.self();
    self.attr(Column::parameter) = a.get(Column::parameter);
    self.attr("source_dtype") = a.get("source_dtype");
    self.attr("has_na") = a.get("has_na");
    self.attr("embeddable_kwargs") = py::dict();
    return py::none();
}

inline py::object handler_get_options_embeddable(const fl::Args& a) {
    return module_global(a, "NoOptionsEmbeddable");
}

// get_code(self, option_section, *args, **kwargs): the class's template, filled with the
// column and the option keywords (by `%`, so a `%` in either stays as it is).
template <class Column>
py::object handler_get_code(const fl::Args& a) {
    py::object self = a.self();
    const std::string keywords = keyword_suffix(self, a.get("option_section"));
    py::str tmpl = class_attr(self, "default_code_template");
    return fl::percent(tmpl, py::make_tuple(Column::literal(a), py::str(keywords)));
}

inline bool source_is_datetime(const fl::Args& a) {
    return fl::truthy(module_global(a, "pd").attr("api").attr("types").attr("is_datetime64_any_dtype")(
        a.self().attr("source_dtype")));
}

// ToString.get_options_embeddable(self)
inline py::object to_string_get_options_embeddable(const fl::Args& a) {
    return module_global(a, source_is_datetime(a) ? "DatetimeToStringOptionsEmbeddable" : "NoOptionsEmbeddable");
}

// ToUnsignedInt.get_code(self, option_section, *args, **kwargs)
template <class Column>
py::object unsigned_int_get_code(const fl::Args& a) {
    const fl::Globals global{Column::module};
    const std::string bits = fl::to_string(class_attr(a.self(), "bit_size"));
    return integer_handler_code(global, a.self(), a.get("option_section"), column_code<Column>(a), "uint" + bits, "UInt" + bits, {});
}

// ToBool.get_code(self, option_section, *args, **kwargs): numpy's bool would turn missing
// values into True, so a column with missing values becomes pandas' nullable boolean.
template <class Column>
py::object to_bool_get_code(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("has_na"))) return handler_get_code<Column>(a);
    return boolean_handler_code(fl::Globals{Column::module}, self, a.get("option_section"), column_code<Column>(a));
}

inline py::object to_datetime_get_options_embeddable(const fl::Args& a) {
    return module_global(a, "DatetimeOptionsEmbeddable");
}

inline py::object advanced_section_get_options_embeddable(const fl::Args& a) {
    return module_global(a, "HTMLEmbeddable");
}

// What the modules' handlers do each in their own way.
struct HandlerBodies {
    const char* default_doc;
    fl::Body to_string_get_code, to_string_get_datetime_code, nullable_int_get_code, float64_get_code;
    // ToInt64's own code; without it ToInt64 is the 64-bit ToNullableInt.
    fl::Body int64_get_code;
};

// The handler classes, bound in `m` (whose DF_OLD the templates are written after).
template <class Column>
void build_handlers(py::module_& m, const HandlerBodies& bodies) {
    auto make = [&](const char* name, py::object base, const char* doc) {
        return fl::ClassBuilder(m, name, {std::move(base)}, doc);
    };
    auto get_code_fn = [](fl::Body body) {
        return fl::Fn("get_code", "self, option_section, *args, **kwargs", body);
    };
    const std::string parameter = Column::parameter;
    py::object default_handler;
    {
        fl::ClassBuilder cls(m, "DefaultHandler", {}, bodies.default_doc);
        cls.attr("default_code_template", py::str("TO BE OVERRIDEN"));
        cls.method(fl::Fn("__init__", "self, " + parameter + ", source_dtype, has_na", &handler_init<Column>));
        cls.method(fl::Fn("kwargs_to_string", "self, kwargs", &kwargs_to_string));
        cls.method(fl::Fn("get_options_embeddable", "self", &handler_get_options_embeddable));
        cls.method(get_code_fn(&handler_get_code<Column>));
        default_handler = cls.create();
    }
    {
        auto cls = make("ToString", default_handler, "Conversion to the pandas string type.");
        cls.method(fl::Fn("get_options_embeddable", "self", &to_string_get_options_embeddable));
        cls.method(fl::Fn("get_code", "self, option_section", bodies.to_string_get_code));
        cls.method(fl::Fn("_get_datetime_code", "self, date_format", bodies.to_string_get_datetime_code));
        cls.create();
    }
    py::object nullable_int;
    {
        auto cls = make("ToNullableInt", default_handler,
                        "Conversion to an integer type: pandas' nullable one where values are missing.");
        cls.attr("bit_size", py::str("TO BE OVERRIDDEN"));
        cls.method(get_code_fn(bodies.nullable_int_get_code));
        nullable_int = cls.create();
    }
    if (bodies.int64_get_code) {
        auto cls = make("ToInt64", default_handler, "Conversion to 64-bit integers.");
        cls.method(get_code_fn(bodies.int64_get_code));
        cls.create();
    }
    for (int bits : {64, 32, 16, 8}) {
        if (bits == 64 && bodies.int64_get_code) continue;
        const std::string name = "ToInt" + std::to_string(bits);
        auto cls = make(name.c_str(), nullable_int, nullptr);
        cls.attr("bit_size", py::int_(bits));
        cls.create();
    }
    py::object unsigned_int;
    {
        auto cls = make("ToUnsignedInt", default_handler,
                        "Conversion to an unsigned integer type: pandas' nullable one where values are missing.");
        cls.attr("bit_size", py::str("TO BE OVERRIDDEN"));
        cls.method(get_code_fn(&unsigned_int_get_code<Column>));
        unsigned_int = cls.create();
    }
    for (int bits : {64, 32, 16, 8}) {
        const std::string name = "ToUnsignedInt" + std::to_string(bits);
        auto cls = make(name.c_str(), unsigned_int, nullptr);
        cls.attr("bit_size", py::int_(bits));
        cls.create();
    }
    {
        auto cls = make("ToFloat64", default_handler, "Conversion to 64-bit floats.");
        cls.method(get_code_fn(bodies.float64_get_code));
        cls.create();
    }
    // The templates: DF_OLD, then the slots of the column and the keywords.
    struct Templated {
        const char* name;
        const char* head;
        const char* tail;
    };
    const Templated templated[] = {
        {"ToFloat32", "", "[%s].astype('float32'%s)"},
        {"ToFloat16", "", "[%s].astype('float16'%s)"},
        {"ToBool", "", "[%s].astype(bool%s)"},
        {"ToCategory", "", "[%s].astype('category'%s)"},
        {"ToObject", "", "[%s].astype('object'%s)"},
        {"ToDatetime", "pd.to_datetime(", "[%s]%s)"},
        {"ToTimedelta", "pd.to_timedelta(", "[%s]%s)"},
    };
    for (const Templated& t : templated) {
        auto cls = make(t.name, default_handler, nullptr);
        cls.attr("default_code_template", fl::join({py::str(t.head), m.attr("DF_OLD"), py::str(t.tail)}));
        if (std::string(t.name) == "ToDatetime")
            cls.method(fl::Fn("get_options_embeddable", "self", &to_datetime_get_options_embeddable));
        if (std::string(t.name) == "ToBool") cls.method(get_code_fn(&to_bool_get_code<Column>));
        cls.create();
    }
    {
        auto cls = make("AdvancedSection", default_handler,
                        "The separator row: no conversion, only the message of its section.");
        cls.method(fl::Fn("__init__", "self, " + parameter + ", source_dtype, *args, **kwargs", &advanced_section_init<Column>));
        cls.method(fl::Fn("get_options_embeddable", "self", &advanced_section_get_options_embeddable));
        cls.create();
    }
}

// ---------------------------------------------------------------- values out of range

// Raises FrameloomError when a finite value of one of `columns` of `df` lies beyond the largest
// value of the float `target` (float16, float32): numpy's cast would make it infinite and
// report success; and when a target of categories meets lists, dicts or sets. Other targets
// pass; the integer casts refuse values out of their range themselves.
inline void refuse_unconvertible_values(const fl::Globals& global, py::handle df, py::handle columns,
                                       py::handle target) {
    if (!py::isinstance<py::str>(target)) return;
    const std::string name = target.cast<std::string>();
    // Categories are found by hashing each value.
    if (name == "category") global("refuse_unhashable_columns")(df, columns, "cannot become categories");
    if (name != "float16" && name != "float32") return;
    py::module_ np = py::module_::import("numpy"), pd = py::module_::import("pandas");
    py::object types = py::module_::import("pandas.api.types");
    const double largest = np.attr("finfo")(name).attr("max").cast<double>();
    for (py::handle column : columns) {
        py::object values = df[column];
        py::object dtype = values.attr("dtype");
        if (fl::truthy(types.attr("is_bool_dtype")(dtype)) || fl::truthy(types.attr("is_complex_dtype")(dtype)))
            continue;
        if (!fl::truthy(types.attr("is_numeric_dtype")(dtype))) {
            // Text that reads as numbers is cast as numbers; other kinds fail in the cast itself.
            if (!fl::truthy(types.attr("is_object_dtype")(dtype)) && !fl::truthy(types.attr("is_string_dtype")(dtype)))
                continue;
            values = pd.attr("to_numeric")(values.attr("astype")("object"), py::arg("errors") = "coerce");
        }
        py::object magnitude = values.attr("astype")("float64").attr("abs")();
        py::object finite = magnitude.attr("where")(np.attr("isfinite")(magnitude));
        py::object top = finite.attr("max")();
        if (fl::truthy(pd.attr("isna")(top)) || top.cast<double>() <= largest) continue;
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("Some values of the column <b>"), global("escape")(column),
                            py::str("</b> are out of the range of the chosen float type (up to "),
                            py::str(py::str("{:g}").attr("format")(largest)),
                            py::str(") and would become infinite.<br>Please scale or filter them first, "
                                    "or choose a wider float type")}));
    }
}

// ---------------------------------------------------------------- DtypeSelector

// The dropdown's change callback: held (selector).
inline py::object on_dropdown_change(const fl::Args& a) {
    a.held(0).attr("_update_options_section")(py::arg("focus_after_init") = true);
    return py::none();
}

// The key of the dropdown's row that is the kind of `dtype`: its text form, but pandas 3's
// text dtype `str` is a text column as `string` is, and datetimes and durations of any
// resolution (pandas 3 reads text and Python datetimes at `us`) are the Datetime and Timedelta
// rows. Time-zone aware datetimes and pandas' nullable numbers keep their own text.
inline py::str row_of_dtype(const fl::Globals& global, py::handle dtype) {
    if (fl::is_instance(dtype, global("pd").attr("StringDtype"))) return py::str("string");
    if (fl::is_instance(dtype, global("np").attr("dtype"))) {
        const std::string kind = fl::to_string(dtype.attr("kind"));
        if (kind == "M") return py::str("datetime64[ns]");
        if (kind == "m") return py::str("timedelta64[ns]");
    }
    return py::str(dtype);
}

// What both selectors' __init__ do once the column's dtype is known: a dtype without a
// conversion row is logged, and the dropdown's change callback (held by the function, not
// captured) is made.
inline py::object selector_on_change(const fl::Globals& global, const char* module, py::handle self,
                                     py::handle dtype) {
    if (!global("DTYPE_TRANSFORMATION").contains(row_of_dtype(global, dtype)))
        global("log_error")("missing feature", self, fl::join({py::str("unavailable column dtype: "), py::str(dtype)}));
    return fl::nested("DtypeSelector.__init__", module,
                      fl::Fn("on_change", "dropdown", &on_dropdown_change)
                          .hold({py::reinterpret_borrow<py::object>(self)}));
}

// The handler of the chosen row and its option section, both kept on the selector.
template <class Column>
void update_handler(const fl::Args& a) {
    const fl::Globals global{Column::module};
    py::object self = a.self();
    py::object row = global("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")];
    py::object handler = row["handler"](py::arg(Column::parameter) = self.attr(Column::parameter),
                                        py::arg("source_dtype") = self.attr("old_column_dtype"),
                                        py::arg("has_na") = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object embeddable = handler.attr("get_options_embeddable")();
    py::dict kwargs(handler.attr("embeddable_kwargs"));
    kwargs["transformation"] = self.attr("transformation");
    kwargs["focus_after_init"] = a.get("focus_after_init");
    self.attr("option_section") = embeddable(**kwargs);
}

// DtypeSelector._update_options_section(self, focus_after_init=None): the chosen row's
// handler and option section; the sections no longer shown are closed.
template <class Column>
py::object update_options_section(const fl::Args& a) {
    const fl::Globals global{Column::module};
    py::object self = a.self();
    py::tuple previous = self.attr("children");
    update_handler<Column>(a);
    py::list children;
    children.append(Column::heading(self));
    children.append(self.attr("option_section"));
    self.attr("children") = children;
    close_replaced(global, previous, self.attr("dropdown"));
    return py::none();
}

// DtypeSelector.get_description(self)
template <class Column>
py::object selector_get_description(const fl::Args& a) {
    const fl::Globals global{Column::module};
    py::object self = a.self();
    py::object name = global("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
    return fl::join({py::str("<b>Change data type</b> of "), global("escape")(Column::described(self)), py::str(" to "),
                     py::str(name)});
}

// DtypeSelector.get_code(self)
inline py::object selector_get_code(const fl::Args& a) {
    py::object self = a.self();
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

// DtypeSelector.get_metainfos(self)
inline py::object selector_get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::str from(self.attr("old_column_dtype")), to(self.attr("dropdown").attr("value"));
    py::dict infos;
    infos[fl::join({py::str("dtype_change_from_"), from})] = true;
    infos[fl::join({py::str("dtype_change_to_"), to})] = true;
    infos["dtype_change_pair"] = fl::join({from, py::str(" to "), to});
    return infos;
}

// ---------------------------------------------------------------- the steps

// get_description(self) and get_metainfos(self): the selector's.
inline py::object step_get_description(const fl::Args& a) {
    return a.self().attr("dtype_selector").attr("get_description")();
}

inline py::object step_get_metainfos(const fl::Args& a) {
    return a.self().attr("dtype_selector").attr("get_metainfos")();
}

// Shows `selector` (None: nothing) as the step's dtype selector; `previous`, the one it
// replaces, is closed, with all it reaches.
inline void show_selector(const fl::Globals& global, py::handle step, py::object previous, py::object selector) {
    py::list children;
    if (!selector.is_none()) children.append(selector);
    step.attr("dtype_selector") = selector;
    step.attr("dtype_selector_wrapper").attr("children") = children;
    if (!previous.is_none()) global("close_widget_tree")(previous);
}

// The end of is_valid_transformation(self): False while the separator row is chosen (its
// section says why); values of `columns` that the chosen type cannot hold are refused.
inline py::object check_target(const fl::Globals& global, py::handle step, py::handle columns) {
    py::object chosen = step.attr("dtype_selector").attr("dropdown").attr("value");
    if (chosen.equal(py::str(kAdvancedSectionSeparator))) return py::bool_(false);
    refuse_unconvertible_values(global, step.attr("get_df")(), columns, chosen);
    return py::bool_(true);
}

// ---------------------------------------------------------------- values the conversion lost

// get_result_notice(self, df, result_df) of both steps, `pairs` being each converted column of
// `df` with the column of `result_df` that holds it converted. Text that pandas cannot read as a
// number becomes missing, as in the exported code: a conversion that lost some values says how
// many, one that lost every value a column held would leave the column empty and report
// success, and is refused.
inline py::object lost_values_notice(const fl::Globals& global, py::handle step, py::handle df,
                                     py::handle result_df, const std::vector<std::pair<py::object, py::object>>& pairs) {
    py::object np = global("np"), series = global("pd").attr("Series"), escape = global("escape");
    py::object thousands = py::module_::import("builtins").attr("format");
    py::list lines;
    for (const auto& [source, target] : pairs) {
        py::object before = df[source], after = result_df[target];
        // A label that several columns share: each went its own way, none is told apart here.
        if (!fl::is_instance(before, series) || !fl::is_instance(after, series) || py::len(before) != py::len(after))
            continue;
        py::object present = before.attr("notna")().attr("to_numpy")();
        const auto held = np.attr("count_nonzero")(present).cast<long long>();
        const auto lost = np.attr("count_nonzero")(
            np.attr("logical_and")(present, after.attr("isna")().attr("to_numpy")())).cast<long long>();
        if (lost == 0) continue;
        py::str count = thousands(held, ",");
        if (lost == held) {
            py::object chosen = step.attr("dtype_selector").attr("dropdown").attr("value");
            fl::raise(global("FrameloomError"),
                      fl::join({py::str("None of the "), count, py::str(" values of the column <b>"), escape(source),
                                py::str("</b> could be converted to "),
                                py::str(global("DTYPE_TRANSFORMATION")[chosen]["name"]),
                                py::str(": the column would hold nothing but missing values.<br>Please choose "
                                        "another data type, or change the values first")}));
        }
        lines.append(fl::join({py::str(thousands(lost, ",")), py::str(" of "), count, py::str(" values of '"),
                               escape(source), py::str("' could not be converted and are now missing")}));
    }
    return py::len(lines) == 0 ? py::object(py::none()) : py::object(fl::join("<br>", lines));
}

// test_set_target_dtype(self, target_dtype: str)
inline py::object test_set_target_dtype(const fl::Args& a) {
    a.self().attr("dtype_selector").attr("dropdown").attr("value") = a.get("target_dtype");
    return py::none();
}

// test_set_string_format(self, string_format: str)
inline py::object test_set_string_format(const fl::Args& a) {
    a.self().attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") = a.get("string_format");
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
    self.attr("html") = a.get("html");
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
                                 py::arg("focus_after_init") = a.get("focus_after_init"), py::arg("width") = "lg",
                                 py::arg("execute") = a.get("transformation"));
    py::object format_link = module_global(a, "widgets").attr("HTML")(module_global(a, "DATETIME_FORMAT_HELP_TEXT"));
    py::list children;
    children.append(self.attr("string_format_text"));
    children.append(format_link);
    self.attr("children") = children;
    return py::none();
}

// The typed format under `key`, or `otherwise` (when given) while the input is empty.
inline py::object format_kwargs(py::handle self, const char* key, const char* otherwise = nullptr) {
    py::dict kwargs;
    py::object text = self.attr("string_format_text").attr("value");
    if (py::isinstance<py::str>(text) && py::len(text) > 0)
        kwargs[key] = text;
    else if (otherwise != nullptr)
        kwargs[key] = otherwise;
    return kwargs;
}

// An empty format reads each value by its own format: pandas 2 would take the first value's
// format for all and refuse 2020-01-01 beside 03/02/2021.
inline py::object datetime_options_get_kwargs(const fl::Args& a) {
    return format_kwargs(a.self(), "format", "mixed");
}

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

// ---------------------------------------------------------------- the module's tables

// The modules that the conversions look up in the module's globals (at call time, so that a
// test can replace one).
inline void import_modules(py::module_& m) {
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("np") = py::module_::import("numpy");
}

// What both modules hold of the conversions: the option sections, the separator row's value,
// the handler classes and the tables of target types that name them.
template <class Column>
void build_conversions(py::module_& m, const HandlerBodies& bodies) {
    build_option_sections(m);
    m.attr("ADVANCED_SECTION_SEPARATOR") = py::str(kAdvancedSectionSeparator);
    build_handlers<Column>(m, bodies);
    build_tables(m);
}

}  // namespace fl::type_cast
