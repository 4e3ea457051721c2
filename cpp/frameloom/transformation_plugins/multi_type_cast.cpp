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
constexpr auto kName = "Bulk change data types";
constexpr auto kDescription =
    "Change data types of multiple columns e.g. to boolean, to integer, to float, to string, to category, to "
    "datetime, to timedelta";

// ---------------------------------------------------------------- handlers

// The handlers' columns: several, each written as the loop variable.
struct Column {
    static constexpr const char* module = kModule;
    static constexpr const char* parameter = "columns";
    static py::object literal(const fl::Args&) { return global("COLUMN_NAME_PLACEHOLDER"); }
};

// ToString.get_code(self, option_section): an empty format input keeps the values' own
// text; only a typed format is written as `strftime` (with its literal).
py::object to_string_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object date_format = a[1].attr("get_kwargs")().attr("get")("date_format", "");
    if (tc::dtype_is(global, "is_datetime64_any_dtype", self.attr("source_dtype")) && fl::truthy(date_format))
        return self.attr("_get_datetime_code")(py::arg("date_format") = global("string_to_code")(date_format));
    return py::str(tc::column_code<Column>(a) + ".astype('string')");
}

// ToString._get_datetime_code(self, date_format): `date_format` is a code literal.
py::object to_string_get_datetime_code(const fl::Args& a) {
    return py::str(tc::column_code<Column>(a) + ".dt.strftime(" + fl::to_string(a[1]) + ").astype('string')");
}

// ToNullableInt.get_code(self, option_section, *args, **kwargs): 64 bits are written 'int'.
py::object nullable_int_get_code(const fl::Args& a) {
    py::object bit_size = tc::class_attr(a.self(), "bit_size");
    const std::string bits = fl::to_string(bit_size);
    const std::string plain = bit_size.equal(py::int_(64)) ? "int" : "int" + bits;
    return tc::integer_handler_code(global, a.self(), a[1], tc::column_code<Column>(a), plain, "Int" + bits, {});
}

// ToFloat64.get_code(self, option_section, *args, **kwargs): values that are no numbers make
// the conversion fail.
py::object float64_get_code(const fl::Args& a) {
    py::object self = a.self();
    const std::string keywords = tc::keyword_suffix(self, a[1]);
    return py::str(tc::float64_code(tc::column_code<Column>(a), tc::Source::Mixed, false, keywords));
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
    py::object on_change = tc::selector_on_change(global, kModule, self, dtype);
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
    tc::update_handler<Column>(a);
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

void build_dtype_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "DtypeSelector", {global("widgets").attr("VBox")},
                         "Handles the data type selection of several columns and the option section that must be "
                         "shown for the data type the user wants to cast to.");
    cls.method(fl::Fn("__init__", "self, transformation, df, columns", &selector_init));
    cls.method(fl::Fn("_update_options_section", "self, focus_after_init=None", &update_options_section));
    cls.method(fl::Fn("get_description", "self", &selector_get_description));
    cls.method(fl::Fn("get_code", "self", &tc::selector_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &tc::selector_get_metainfos));
    cls.create();
}

// ---------------------------------------------------------------- BulkChangeDatatype

// __init__(self, *args, **kwargs)
py::object plugin_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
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
    if (chosen.equal(py::str(tc::kAdvancedSectionSeparator))) return py::bool_(false);
    tc::refuse_unconvertible_values(global, self.attr("get_df")(), self.attr("columns_input").attr("value"), chosen);
    return py::bool_(true);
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

// test_set_column_names(self, column_names: list)
py::object test_set_column_names(const fl::Args& a) {
    a.self().attr("columns_input").attr("value") = a[1];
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
    cls.method(fl::Fn("get_description", "self", &tc::step_get_description));
    cls.method(fl::Fn("get_code", "self", &plugin_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &tc::step_get_metainfos));
    cls.method(fl::Fn("test_set_column_names", "self, column_names: list", &test_set_column_names));
    cls.method(fl::Fn("test_set_target_dtype", "self, target_dtype: str", &tc::test_set_target_dtype));
    cls.method(fl::Fn("test_set_string_format", "self, string_format: str", &tc::test_set_string_format));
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
    for (const char* name : {"FrameloomError", "string_to_code", "escape", "log_error", "close_widget_tree",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    m.attr("NO_COLUMNS_SELECTED") = fl::from_import("frameloom.transformations.field_chooser", "NO_COLUMNS_SELECTED");
    m.attr("DATETIME_FORMAT_HELP_TEXT") =
        fl::from_import("frameloom.transformations.type_cast_step", "DATETIME_FORMAT_HELP_TEXT");

    m.attr("COLUMN_NAME_PLACEHOLDER") = py::str(kColumnNamePlaceholder);
    tc::build_option_sections(m);
    m.attr("ADVANCED_SECTION_SEPARATOR") = py::str(tc::kAdvancedSectionSeparator);
    tc::build_handlers<Column>(m, {"The code of a conversion of the loop's column to a data type.",
                                   &to_string_get_code, &to_string_get_datetime_code, &nullable_int_get_code,
                                   &float64_get_code, nullptr});
    tc::build_tables(m);
    fl::def(m, fl::Fn("has_na", "df, columns=None", &has_na)
                   .doc("Whether a value of `columns` of `df` (all its columns when None) is missing."));
    build_dtype_selector(m);
    build_bulk_change_datatype(m);
}
