// multi_type_cast.cpp: frameloom.transformation_plugins.multi_type_cast, the plugin "Bulk change
// data types" (BulkChangeDatatype): several columns converted to one target type by a loop in
// the generated code, with this module's own target types, handlers, option sections and
// type selector, written for the loop variable. Stock ipywidgets boxes and the plugins
// package's Singleselect and Text.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "../transformations/type_cast_shared.hpp"

#include <string>

namespace {

constexpr auto kModule = "frameloom.transformation_plugins.multi_type_cast";
const fl::Globals global{kModule};

namespace tc = fl::type_cast;

constexpr auto kColumnNamePlaceholder = "column_name";
constexpr auto kToBeOverriden = "TO BE OVERRIDEN";
constexpr auto kName = "Bulk change data types";
constexpr auto kDescription =
    "Change data types of multiple columns e.g. to boolean, to integer, to float, to string, to category, to "
    "datetime, to timedelta";

// ---------------------------------------------------------------- helpers

bool dtype_is(const char* predicate, py::handle dtype) { return tc::dtype_is(global, predicate, dtype); }

// The loop variable's column as code: DF_OLD[column_name].
std::string column_code() {
    return fl::to_string(global("DF_OLD")) + "[" + fl::to_string(global("COLUMN_NAME_PLACEHOLDER")) + "]";
}

// ---------------------------------------------------------------- handlers

// DefaultHandler(columns, source_dtype, has_na)
py::object handler_init(const fl::Args& a) {
    py::object self = a.self();
    self.attr("columns") = a[1];
    self.attr("source_dtype") = a[2];
    self.attr("has_na") = a[3];
    self.attr("embeddable_kwargs") = py::dict();
    return py::none();
}

py::object handler_get_options_embeddable(const fl::Args&) { return global("NoOptionsEmbeddable"); }

// get_code(self, option_section, *args, **kwargs): the class's template, filled with the loop
// variable and the option keywords.
py::object handler_get_code(const fl::Args& a) {
    py::object self = a.self();
    const std::string keywords = tc::keyword_suffix(self, a[1]);
    py::str tmpl = tc::class_attr(self, "default_code_template");
    return tmpl.attr("__mod__")(py::make_tuple(global("COLUMN_NAME_PLACEHOLDER"), py::str(keywords)));
}

// ToString.get_options_embeddable(self)
py::object to_string_get_options_embeddable(const fl::Args& a) {
    if (dtype_is("is_datetime64_any_dtype", a.self().attr("source_dtype")))
        return global("DatetimeToStringOptionsEmbeddable");
    return global("NoOptionsEmbeddable");
}

// ToString.get_code(self, option_section): an empty format input keeps the values' own
// text; only a typed format is written as `strftime` (with its literal).
py::object to_string_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object date_format = a[1].attr("get_kwargs")().attr("get")("date_format", "");
    if (dtype_is("is_datetime64_any_dtype", self.attr("source_dtype")) && fl::truthy(date_format))
        return self.attr("_get_datetime_code")(py::arg("date_format") = global("string_to_code")(date_format));
    return py::str(column_code() + ".astype('string')");
}

// ToString._get_datetime_code(self, date_format): `date_format` is a code literal.
py::object to_string_get_datetime_code(const fl::Args& a) {
    return py::str(column_code() + ".dt.strftime(" + fl::to_string(a[1]) + ").astype('string')");
}

// ToNullableInt.get_code(self, option_section, *args, **kwargs): 64 bits are written 'int'.
py::object nullable_int_get_code(const fl::Args& a) {
    py::object bit_size = tc::class_attr(a.self(), "bit_size");
    const std::string bits = fl::to_string(bit_size);
    const std::string plain = bit_size.equal(py::int_(64)) ? "int" : "int" + bits;
    return tc::integer_handler_code(global, a.self(), a[1], column_code(), plain, "Int" + bits, {});
}

// ToUnsignedInt.get_code(self, option_section, *args, **kwargs)
py::object unsigned_int_get_code(const fl::Args& a) {
    const std::string bits = fl::to_string(tc::class_attr(a.self(), "bit_size"));
    return tc::integer_handler_code(global, a.self(), a[1], column_code(), "uint" + bits, "UInt" + bits, {});
}

// ToFloat64.get_code(self, option_section, *args, **kwargs): values that are no numbers make
// the conversion fail.
py::object float64_get_code(const fl::Args& a) {
    py::object self = a.self();
    const std::string keywords = tc::keyword_suffix(self, a[1]);
    return py::str(tc::float64_code(column_code(), tc::Source::Mixed, false, keywords));
}

// ToBool.get_code(self, option_section, *args, **kwargs): numpy's bool would turn missing
// values into True, so a column with missing values becomes pandas' nullable boolean.
py::object to_bool_get_code(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("has_na"))) return handler_get_code(a);
    return tc::boolean_handler_code(global, self, a[1], column_code());
}

py::object to_datetime_get_options_embeddable(const fl::Args&) { return global("DatetimeOptionsEmbeddable"); }

py::object advanced_section_get_options_embeddable(const fl::Args&) { return global("HTMLEmbeddable"); }

py::str template_after_df(const char* head, const char* tail) {
    return fl::join({py::str(head), global("DF_OLD"), py::str(tail)});
}

void build_handlers(py::module_& m) {
    auto make = [&](const char* name, py::object base, const char* doc) {
        return fl::ClassBuilder(m, name, {std::move(base)}, doc);
    };
    auto get_code_fn = [](fl::Body body) {
        return fl::Fn("get_code", "self, option_section, *args, **kwargs", body);
    };
    py::object default_handler;
    {
        fl::ClassBuilder cls(m, "DefaultHandler", {}, "The code of a conversion of the loop's column to a data type.");
        cls.attr("default_code_template", py::str(kToBeOverriden));
        cls.method(fl::Fn("__init__", "self, columns, source_dtype, has_na", &handler_init));
        cls.method(fl::Fn("kwargs_to_string", "self, kwargs", &tc::kwargs_to_string));
        cls.method(fl::Fn("get_options_embeddable", "self", &handler_get_options_embeddable));
        cls.method(get_code_fn(&handler_get_code));
        default_handler = cls.create();
    }
    {
        auto cls = make("ToString", default_handler, "Conversion to the pandas string type.");
        cls.method(fl::Fn("get_options_embeddable", "self", &to_string_get_options_embeddable));
        cls.method(fl::Fn("get_code", "self, option_section", &to_string_get_code));
        cls.method(fl::Fn("_get_datetime_code", "self, date_format", &to_string_get_datetime_code));
        cls.create();
    }
    py::object nullable_int;
    {
        auto cls = make("ToNullableInt", default_handler,
                        "Conversion to an integer type: pandas' nullable one where values are missing.");
        cls.attr("bit_size", py::str("TO BE OVERRIDDEN"));
        cls.method(get_code_fn(&nullable_int_get_code));
        nullable_int = cls.create();
    }
    for (int bits : {64, 32, 16, 8}) {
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
        cls.method(get_code_fn(&unsigned_int_get_code));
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
        cls.method(get_code_fn(&float64_get_code));
        cls.create();
    }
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
        cls.attr("default_code_template", template_after_df(t.head, t.tail));
        if (std::string(t.name) == "ToDatetime")
            cls.method(fl::Fn("get_options_embeddable", "self", &to_datetime_get_options_embeddable));
        if (std::string(t.name) == "ToBool") cls.method(get_code_fn(&to_bool_get_code));
        cls.create();
    }
    {
        auto cls = make("AdvancedSection", default_handler,
                        "The separator row: no conversion, only the message of its section.");
        cls.method(fl::Fn("__init__", "self, columns, source_dtype, *args, **kwargs", &tc::advanced_section_init));
        cls.method(fl::Fn("get_options_embeddable", "self", &advanced_section_get_options_embeddable));
        cls.create();
    }
}

// ---------------------------------------------------------------- has_na and DtypeSelector

// has_na(df, columns=None): whether a value of `columns` (all when None) of `df` is missing.
// Column by column, stopping at the first: the selection is never copied as a whole.
py::object has_na(const fl::Args& a) {
    py::object df = a[0];
    py::object columns = a[1].is_none() ? py::object(df.attr("columns")) : a[1];
    for (auto column : columns) {
        if (fl::truthy(df[column].attr("isna")().attr("any")())) return py::bool_(true);
    }
    return py::bool_(false);
}

// The dropdown's change callback: held (selector).
py::object on_dropdown_change(const fl::Args& a) {
    a.held(0).attr("_update_options_section")(py::arg("focus_after_init") = true);
    return py::none();
}

// get_source_dtype(df, columns): the one dtype of the columns, or the text "string" for
// several (read from the frame's dtypes, without copying the columns).
py::object get_source_dtype(py::handle df, py::handle columns) {
    py::object dtypes = df.attr("dtypes")[columns].attr("unique")();
    if (py::len(dtypes) != 1) return py::str("string");
    return dtypes[py::int_(0)];
}

// DtypeSelector(transformation, df, columns)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self(), df = a[2];
    a.super_().attr("__init__")();
    self.attr("transformation") = a[1];
    self.attr("df") = df;
    py::list columns(a[3]);
    py::object labels = df.attr("columns");
    if (py::len(columns) == 0 && py::len(labels) > 0) columns.append(labels[py::int_(0)]);
    self.attr("columns") = columns;
    self.attr("has_na") = global("has_na")(df, columns);
    py::object dtype = get_source_dtype(df, columns);
    self.attr("old_column_dtype") = dtype;
    if (!global("DTYPE_TRANSFORMATION").contains(py::str(dtype)))
        global("log_error")("missing feature", self, fl::join({py::str("unavailable column dtype: "), py::str(dtype)}));
    py::object on_change = fl::Fn("on_change", "dropdown", &on_dropdown_change)
                               .hold({self})
                               .qualname("DtypeSelector.__init__.<locals>.on_change")
                               .module(py::str(kModule))
                               .make();
    self.attr("dropdown") =
        global("Singleselect")(py::arg("options") = global("DTYPE_CHOICES"), py::arg("set_soft_value") = true,
                               py::arg("focus_after_init") = false, py::arg("width") = "md",
                               py::arg("on_change") = on_change);
    self.attr("_update_options_section")(py::arg("focus_after_init") = false);
    return py::none();
}

// _update_options_section(self, focus_after_init=None)
py::object update_options_section(const fl::Args& a) {
    py::object self = a.self();
    py::tuple previous = self.attr("children");
    py::object row = global("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")];
    py::object handler = row["handler"](py::arg("columns") = self.attr("columns"),
                                        py::arg("source_dtype") = self.attr("old_column_dtype"),
                                        py::arg("has_na") = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object embeddable = handler.attr("get_options_embeddable")();
    py::dict kwargs(handler.attr("embeddable_kwargs"));
    kwargs["transformation"] = self.attr("transformation");
    kwargs["focus_after_init"] = a[1];
    self.attr("option_section") = embeddable(**kwargs);
    py::list children;
    children.append(self.attr("dropdown"));
    children.append(self.attr("option_section"));
    self.attr("children") = children;
    tc::close_replaced(global, previous, self.attr("dropdown"));
    return py::none();
}

// get_description(self)
py::object selector_get_description(const fl::Args& a) {
    py::object self = a.self();
    py::object name = global("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
    return fl::join({py::str("<b>Change data type</b> of "), global("escape")(py::str(self.attr("columns"))),
                     py::str(" to "), py::str(name)});
}

// get_code(self)
py::object selector_get_code(const fl::Args& a) {
    py::object self = a.self();
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

// get_metainfos(self)
py::object selector_get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::str from(self.attr("old_column_dtype")), to(self.attr("dropdown").attr("value"));
    py::dict infos;
    infos[fl::join({py::str("dtype_change_from_"), from})] = true;
    infos[fl::join({py::str("dtype_change_to_"), to})] = true;
    infos["dtype_change_pair"] = fl::join({from, py::str(" to "), to});
    return infos;
}

void build_dtype_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "DtypeSelector", {global("widgets").attr("VBox")},
                         "Handles the data type selection of several columns and the option section that must be "
                         "shown for the data type the user wants to cast to.");
    cls.method(fl::Fn("__init__", "self, transformation, df, columns", &selector_init));
    cls.method(fl::Fn("_update_options_section", "self, focus_after_init=None", &update_options_section));
    cls.method(fl::Fn("get_description", "self", &selector_get_description));
    cls.method(fl::Fn("get_code", "self", &selector_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &selector_get_metainfos));
    cls.create();
}

// ---------------------------------------------------------------- BulkChangeDatatype

// __init__(self, *args, **kwargs)
py::object plugin_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")(*py::tuple(a[1]), **py::dict(a[2]));
    py::object widgets = global("widgets");
    self.attr("dtype_selector_wrapper") = widgets.attr("VBox")();
    self.attr("new_column_name_suffix_input") =
        global("Text")(py::arg("description") = "Suffix of new column name - empty for overwriting column(s)",
                       py::arg("value") = "", py::arg("placeholder") = "Suffix of new column name(s)",
                       py::arg("execute") = self, py::arg("width") = "lg");
    self.attr("columns_input") = global("ColumnsSelector")(
        py::arg("transformation") = self, py::arg("focus_after_init") = true,
        py::arg("set_all_columns_as_default") = false, py::arg("on_change") = self.attr("_update_dtype_selector"));
    py::list header;
    header.append(widgets.attr("HTML")("Change data type of column(s)"));
    header.append(self.attr("columns_input"));
    header.append(widgets.attr("HTML")("to"));
    self.attr("column_header") = widgets.attr("VBox")(header);
    self.attr("_update_dtype_selector")();
    return py::none();
}

// _update_dtype_selector(self, *args, **kwargs)
py::object update_dtype_selector(const fl::Args& a) {
    py::object self = a.self();
    py::object previous = py::getattr(self, "dtype_selector", py::none());
    py::object selector = global("DtypeSelector")(py::arg("transformation") = self,
                                                  py::arg("df") = self.attr("get_df")(),
                                                  py::arg("columns") = self.attr("columns_input").attr("value"));
    self.attr("dtype_selector") = selector;
    py::list children;
    children.append(selector);
    self.attr("dtype_selector_wrapper").attr("children") = children;
    if (!previous.is_none()) global("close_widget_tree")(previous);
    return py::none();
}

// render(self)
py::object plugin_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(tc::class_attr(self, "name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
    return py::none();
}

// is_valid_transformation(self): no columns picked is refused with the picker's own message;
// False while the separator row is chosen (its section says why).
py::object plugin_is_valid(const fl::Args& a) {
    py::object self = a.self();
    if (py::len(self.attr("columns_input").attr("value")) == 0)
        fl::raise(global("FrameloomError"), global("NO_COLUMNS_SELECTED"));
    py::object chosen = self.attr("dtype_selector").attr("dropdown").attr("value");
    return py::bool_(!chosen.equal(py::str(tc::kAdvancedSectionSeparator)));
}

py::object plugin_get_description(const fl::Args& a) {
    return a.self().attr("dtype_selector").attr("get_description")();
}

// get_code(self): a loop over the picked columns that converts each in place, or into a
// column named by the old name and the suffix.
py::object plugin_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    py::object suffix_literal = global("string_to_code")(suffix);
    py::str placeholder(global("COLUMN_NAME_PLACEHOLDER"));
    py::str target =
        fl::truthy(suffix) ? fl::join({placeholder, py::str(" + "), py::str(suffix_literal)}) : placeholder;
    return fl::join({py::str("for "), placeholder, py::str(" in "),
                     py::str(self.attr("columns_input").attr("get_columns_code")()), py::str(":\n    "),
                     global("DF_OLD"), py::str("["), target, py::str("] = "),
                     py::str(self.attr("dtype_selector").attr("get_code")())});
}

py::object plugin_get_metainfos(const fl::Args& a) {
    return a.self().attr("dtype_selector").attr("get_metainfos")();
}

// test_set_column_names(self, column_names: list)
py::object test_set_column_names(const fl::Args& a) {
    a.self().attr("columns_input").attr("value") = a[1];
    return py::none();
}

// test_set_target_dtype(self, target_dtype: str)
py::object test_set_target_dtype(const fl::Args& a) {
    a.self().attr("dtype_selector").attr("dropdown").attr("value") = a[1];
    return py::none();
}

// test_set_string_format(self, string_format: str)
py::object test_set_string_format(const fl::Args& a) {
    a.self().attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") = a[1];
    return py::none();
}

void build_bulk_change_datatype(py::module_& m) {
    fl::ClassBuilder cls(m, "BulkChangeDatatype", {global("TransformationPlugin")},
                         "Change the data type of several columns at once.");
    cls.attr("name", py::str(kName));
    cls.attr("description", py::str(kDescription));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &plugin_init));
    cls.method(fl::Fn("_update_dtype_selector", "self, *args, **kwargs", &update_dtype_selector));
    cls.method(fl::Fn("render", "self", &plugin_render));
    cls.method(fl::Fn("is_valid_transformation", "self", &plugin_is_valid));
    cls.method(fl::Fn("get_description", "self", &plugin_get_description));
    cls.method(fl::Fn("get_code", "self", &plugin_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &plugin_get_metainfos));
    cls.method(fl::Fn("test_set_column_names", "self, column_names: list", &test_set_column_names));
    cls.method(fl::Fn("test_set_target_dtype", "self, target_dtype: str", &test_set_target_dtype));
    cls.method(fl::Fn("test_set_string_format", "self, string_format: str", &test_set_string_format));
    cls.create();
}

}  // namespace

PYBIND11_MODULE(multi_type_cast, m) {
    m.doc() = "Change the data types of several columns at once.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("np") = py::module_::import("numpy");
    for (const char* name : {"TransformationPlugin", "DF_OLD", "Singleselect", "Text"})
        m.attr(name) = fl::from_import("frameloom.plugins", name);
    for (const char* name : {"FrameloomError", "string_to_code", "escape", "log_error", "close_widget_tree"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    m.attr("NO_COLUMNS_SELECTED") = fl::from_import("frameloom.transformations.field_chooser", "NO_COLUMNS_SELECTED");
    m.attr("DATETIME_FORMAT_HELP_TEXT") =
        fl::from_import("frameloom.transformations.type_cast_step", "DATETIME_FORMAT_HELP_TEXT");

    m.attr("COLUMN_NAME_PLACEHOLDER") = py::str(kColumnNamePlaceholder);
    tc::build_option_sections(m);
    m.attr("ADVANCED_SECTION_SEPARATOR") = py::str(tc::kAdvancedSectionSeparator);
    build_handlers(m);
    tc::build_tables(m);
    fl::def(m, fl::Fn("has_na", "df, columns=None", &has_na)
                   .doc("Whether a value of `columns` of `df` (all its columns when None) is missing."));
    build_dtype_selector(m);
    build_bulk_change_datatype(m);
}
