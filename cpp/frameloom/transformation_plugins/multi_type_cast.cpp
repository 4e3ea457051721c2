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

// Writes the code that converts several columns to one target type, and builds the widgets that
// steer it. The plugin holds a column picker, a suffix field and a type selector; each change of
// the picked columns builds a new selector, because source dtype and missing values are worked out
// once, when a selector is constructed. To produce code, the plugin writes a `for` loop and an
// assignment target, and the selector supplies the expression on the right, written for the loop
// variable and not for a real column. Methods look their collaborators up by name in this module
// through `global`, so the module initialiser has to fill in those names before they are used.
constexpr auto kModule = "frameloom.transformation_plugins.multi_type_cast";
const fl::Globals global{kModule};


// The loop variable of the generated code. It is written without quotes both in the loop header
// and, through Column::literal, in the conversions, so it has to be a valid Python identifier, and
// both places have to read the same constant.
constexpr auto kColumnNamePlaceholder = "column_name";
constexpr auto kName = "Bulk change data types";
constexpr auto kDescription =
    "Change data types of multiple columns e.g. to boolean, to integer, to float, to string, to category, to "
    "datetime, to timedelta";

// ---------------------------------------------------------------- handlers

// The handlers' columns: several, each written as the loop variable.
struct Column {
    // Policy argument of the type_cast templates: they take from it what depends on handling
    // several columns instead of one.
    static constexpr const char* module = kModule;
    static constexpr const char* parameter = "columns";
    // Returns the bare name, not passed through string_to_code: quoted, it would select a column
    // actually called "column_name" instead of the loop's current one.
    static py::object literal(const fl::Args&) { return global("COLUMN_NAME_PLACEHOLDER"); }
    static py::object heading(py::handle selector) { return selector.attr("dropdown"); }
    // The text form of the Python list, so two columns a and b read as ['a', 'b'].
    static py::object described(py::handle selector) { return py::str(selector.attr("columns")); }
};

// ToString.get_code(self, option_section): an empty format input keeps the values' own
// text; only a typed format is written as `strftime` (with its literal).
py::object to_string_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The "" default covers option sections whose kwargs have no date_format; they then take the
    // plain astype path below.
    py::object date_format = a.get("option_section").attr("get_kwargs")().attr("get")("date_format", "");
    // Both conditions are needed: `.dt.strftime` works only on datetime-like values, and an empty
    // format would discard their text. The pandas check accepts datetimes with and without a time
    // zone.
    if (fl::type_cast::dtype_is(global, "is_datetime64_any_dtype", self.attr("source_dtype")) && fl::truthy(date_format))
        return self.attr("_get_datetime_code")(py::arg("date_format") = global("string_to_code")(date_format));
    return py::str(fl::type_cast::column_code<Column>(a) + ".astype('string')");
}

// ToString._get_datetime_code(self, date_format): `date_format` is a code literal.
py::object to_string_get_datetime_code(const fl::Args& a) {
    // The format is pasted in as it stands, so a caller has to pass it through string_to_code
    // first, as get_code does; a raw %Y would not be valid Python. strftime gives plain Python
    // strings, and the closing astype brings the result to the same 'string' dtype as the path
    // without a format.
    return py::str(fl::type_cast::column_code<Column>(a) + ".dt.strftime(" + fl::to_string(a.get("date_format")) + ").astype('string')");
}

// ToNullableInt.get_code(self, option_section, *args, **kwargs): 64 bits are written 'int'.
py::object nullable_int_get_code(const fl::Args& a) {
    // The size is read from the handler, so this one function can serve handlers of different
    // widths.
    py::object bit_size = fl::type_cast::class_attr(a.self(), "bit_size");
    const std::string bits = fl::to_string(bit_size);
    // A bit_size of 32 gives "int32" here and "Int32" below; 64 gives "int" and "Int64". The
    // capital letter matters: pandas' "Int" types can hold missing values, numpy's "int" types
    // cannot.
    const std::string plain = bit_size.equal(py::int_(64)) ? "int" : "int" + bits;
    return fl::type_cast::integer_handler_code(global, a.self(), a.get("option_section"), fl::type_cast::column_code<Column>(a), plain, "Int" + bits, {});
}

// ToFloat64.get_code(self, option_section, *args, **kwargs): values that are no numbers make
// the conversion fail.
py::object float64_get_code(const fl::Args& a) {
    py::object self = a.self();
    const std::string keywords = fl::type_cast::keyword_suffix(self, a.get("option_section"));
    // Mixed is passed whatever the picked columns hold, because one expression runs for each
    // column of the loop and their dtypes may differ.
    return py::str(fl::type_cast::float64_code(fl::type_cast::column_code<Column>(a), fl::type_cast::Source::Mixed, false, keywords));
}

// ---------------------------------------------------------------- has_na and DtypeSelector

// has_na(df, columns=None): whether a value of `columns` (all when None) of `df` is missing.
// Column by column, stopping at the first: the selection is never copied as a whole.
py::object has_na(const fl::Args& a) {
    py::object df = a.get("df");
    // None means the whole frame, while an empty list means no column and gives False.
    py::object columns = a.get("columns").is_none() ? py::object(df.attr("columns")) : a.get("columns");
    for (auto column : columns) {
        if (fl::truthy(df[column].attr("isna")().attr("any")())) return py::bool_(true);
    }
    return py::bool_(false);
}

// get_source_dtype(df, columns): the one dtype of the columns, or the text "string" for
// several (read from the frame's dtypes, without copying the columns).
py::object get_source_dtype(py::handle df, py::handle columns) {
    // Indexing the dtypes Series with a list of labels keeps the result a Series, which `unique`
    // needs. Two int64 columns leave one entry, and that dtype is returned; int64 and float64
    // leave two, and the answer is "string".
    py::object dtypes = df.attr("dtypes")[columns].attr("unique")();
    // The test is for exactly one, so an empty selection, with no dtypes, also gives "string" and
    // never reaches the index below.
    if (py::len(dtypes) != 1) return py::str("string");
    return dtypes[py::int_(0)];
}

// DtypeSelector(transformation, df, columns)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    // The VBox base has to be initialised before attributes are set or children are added.
    a.super_().attr("__init__")();
    self.attr("transformation") = a.get("transformation");
    self.attr("df") = df;
    py::list columns(a.get("columns"));
    py::object labels = df.attr("columns");
    // With nothing picked, the frame's first column stands in, so that there is a dtype to start
    // from. A frame without columns leaves the list empty, and get_source_dtype handles that.
    if (py::len(columns) == 0 && py::len(labels) > 0) columns.append(labels[py::int_(0)]);
    self.attr("columns") = columns;
    self.attr("has_na") = global("has_na")(df, columns);
    py::object dtype = get_source_dtype(df, columns);
    self.attr("old_column_dtype") = dtype;
    // Made before the dropdown, which takes the callback as a constructor argument.
    py::object on_change = fl::type_cast::selector_on_change(global, kModule, self, dtype);
    self.attr("dropdown") =
        global("Singleselect")(py::arg("options") = global("DTYPE_CHOICES"), py::arg("set_soft_value") = true,
                               py::arg("focus_after_init") = false, py::arg("width") = "md",
                               py::arg("on_change") = on_change);
    // Called once by hand so that the section for the initial choice is there before the user
    // changes anything. The dropdown has to be stored by now, since Column::heading reads it from
    // the selector. Focus is declined here and in the dropdown because the plugin's column picker
    // asks for it.
    self.attr("_update_options_section")(py::arg("focus_after_init") = false);
    return py::none();
}

// The base class is read from the module while this runs, so `widgets` has to be set there
// beforehand.
void build_dtype_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "DtypeSelector", {global("widgets").attr("VBox")},
                         "Handles the data type selection of several columns and the option section that must be "
                         "shown for the data type the user wants to cast to.");
    cls.method(fl::Fn("__init__", "self, transformation, df, columns", &selector_init));
    cls.method(fl::Fn("_update_options_section", "self, focus_after_init=None", &fl::type_cast::update_options_section<Column>));
    cls.method(fl::Fn("get_description", "self", &fl::type_cast::selector_get_description<Column>));
    cls.method(fl::Fn("get_code", "self", &fl::type_cast::selector_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &fl::type_cast::selector_get_metainfos));
    cls.create();
}

// ---------------------------------------------------------------- BulkChangeDatatype

// __init__(self, *args, **kwargs)
py::object plugin_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object widgets = global("widgets");
    // Made once and placed by render, while the selector itself is replaced on every column
    // change; the step's layout therefore never has to be rebuilt.
    self.attr("dtype_selector_wrapper") = widgets.attr("VBox")();
    self.attr("new_column_name_suffix_input") =
        global("Text")(py::arg("description") = "Suffix of new column name - empty for overwriting column(s)",
                       py::arg("value") = "", py::arg("placeholder") = "Suffix of new column name(s)",
                       py::arg("execute") = self, py::arg("width") = "lg");
    // The callback is fetched by attribute name, so it has to match the name under which the class
    // builder registers the method.
    self.attr("columns_input") = global("ColumnsSelector")(
        py::arg("transformation") = self, py::arg("focus_after_init") = true,
        py::arg("set_all_columns_as_default") = false, py::arg("on_change") = self.attr("_update_dtype_selector"));
    py::list header;
    header.append(widgets.attr("HTML")("Change data type of column(s)"));
    header.append(self.attr("columns_input"));
    header.append(widgets.attr("HTML")("to"));
    self.attr("column_header") = widgets.attr("VBox")(header);
    // Builds the first selector. It has to come after columns_input is stored, because the method
    // reads the picked columns from there.
    self.attr("_update_dtype_selector")();
    return py::none();
}

// _update_dtype_selector(self, *args, **kwargs)
py::object update_dtype_selector(const fl::Args& a) {
    py::object self = a.self();
    // On the first call, from __init__, there is no selector yet, hence the None default.
    py::object previous = py::getattr(self, "dtype_selector", py::none());
    // The frame is fetched anew each time, so the selector's dtype and missing-value check match
    // the current data.
    py::object selector = global("DtypeSelector")(py::arg("transformation") = self,
                                                  py::arg("df") = self.attr("get_df")(),
                                                  py::arg("columns") = self.attr("columns_input").attr("value"));
    fl::type_cast::show_selector(global, self, previous, selector);
    return py::none();
}

// render(self)
py::object plugin_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(fl::type_cast::class_attr(self, "name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
    return py::none();
}

// is_valid_transformation(self): no columns picked is refused with the picker's own message.
py::object plugin_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // Asks the picker and not the selector, whose own list holds the frame's first column when
    // nothing is picked.
    if (py::len(self.attr("columns_input").attr("value")) == 0)
        fl::raise(global("FrameloomError"), global("NO_COLUMNS_SELECTED"));
    return fl::type_cast::check_target(global, self, self.attr("columns_input").attr("value"));
}

// get_code(self): a loop over the picked columns that converts each in place, or into a
// column named by the old name and the suffix.
py::object plugin_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    py::object suffix_literal = global("string_to_code")(suffix);
    py::str placeholder(global("COLUMN_NAME_PLACEHOLDER"));
    // With the suffix _new the target is the expression column_name + '_new', evaluated on each
    // pass of the loop; an empty suffix leaves column_name alone, which overwrites the column. The
    // suffix goes in as a literal, so quotes in it cannot break the code.
    py::str target =
        fl::truthy(suffix) ? fl::join({placeholder, py::str(" + "), py::str(suffix_literal)}) : placeholder;
    // The loop body is a single indented assignment, so the selector's code has to be one
    // expression that fits on the right of the equals sign.
    return fl::join({py::str("for "), placeholder, py::str(" in "),
                     py::str(self.attr("columns_input").attr("get_columns_code")()), py::str(":\n    "),
                     global("DF_OLD"), py::str("["), target, py::str("] = "),
                     py::str(self.attr("dtype_selector").attr("get_code")())});
}

// get_result_notice(self, df, result_df): each picked column, converted in place or into the
// column named by its name and the suffix.
py::object plugin_get_result_notice(const fl::Args& a) {
    py::object self = a.self();
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    std::vector<std::pair<py::object, py::object>> pairs;
    for (py::handle column : self.attr("columns_input").attr("value")) {
        // Iteration yields a borrowed handle; the pairs outlive the loop step, so each takes its
        // own reference.
        py::object source = py::reinterpret_borrow<py::object>(column);
        // Has to name the same target as plugin_get_code. For column price and suffix _new the
        // pair is (price, price_new); without a suffix it is (price, price).
        pairs.emplace_back(source, fl::truthy(suffix) ? source + suffix : source);
    }
    return fl::type_cast::lost_values_notice(global, self, a.get("df"), a.get("result_df"), pairs);
}

// test_set_column_names(self, column_names: list)
py::object test_set_column_names(const fl::Args& a) {
    a.self().attr("columns_input").attr("value") = a.get("column_names");
    return py::none();
}

void build_bulk_change_datatype(py::module_& m) {
    // TransformationPlugin is resolved here, at build time, so the imports have to run before this
    // function.
    fl::ClassBuilder cls(m, "BulkChangeDatatype", {global("TransformationPlugin")},
                         "Change the data type of several columns at once.");
    cls.attr("name", py::str(kName));
    cls.attr("description", py::str(kDescription));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &plugin_init));
    cls.method(fl::Fn("_update_dtype_selector", "self, *args, **kwargs", &update_dtype_selector));
    cls.method(fl::Fn("render", "self", &plugin_render));
    cls.method(fl::Fn("is_valid_transformation", "self", &plugin_is_valid));
    cls.method(fl::Fn("get_description", "self", &fl::type_cast::step_get_description));
    cls.method(fl::Fn("get_code", "self", &plugin_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &fl::type_cast::step_get_metainfos));
    cls.method(fl::Fn("get_result_notice", "self, df, result_df", &plugin_get_result_notice)
                   .doc("How many values of each column the conversion made missing, else None; a conversion "
                        "that makes every value of a column missing is refused."));
    cls.method(fl::Fn("test_set_column_names", "self, column_names: list", &test_set_column_names));
    cls.method(fl::Fn("test_set_target_dtype", "self, target_dtype: str", &fl::type_cast::test_set_target_dtype));
    cls.method(fl::Fn("test_set_string_format", "self, string_format: str", &fl::type_cast::test_set_string_format));
    cls.create();
}

}  // namespace

PYBIND11_MODULE(multi_type_cast, m) {
    m.doc() = "Change the data types of several columns at once.";
    fl::type_cast::import_modules(m);
    // Each name becomes a module attribute, which is where `global` finds it later.
    for (const char* name : {"TransformationPlugin", "DF_OLD", "Singleselect", "Text"})
        m.attr(name) = fl::from_import("frameloom.plugins", name);
    for (const char* name : {"FrameloomError", "string_to_code", "escape", "log_error", "close_widget_tree",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    m.attr("NO_COLUMNS_SELECTED") = fl::from_import("frameloom.transformations.field_chooser", "NO_COLUMNS_SELECTED");
    m.attr("DATETIME_FORMAT_HELP_TEXT") =
        fl::from_import("frameloom.transformations.type_cast_step", "DATETIME_FORMAT_HELP_TEXT");

    // Set as a module attribute because Column::literal and plugin_get_code read it through
    // `global`, not from the C++ constant.
    m.attr("COLUMN_NAME_PLACEHOLDER") = py::str(kColumnNamePlaceholder);
    // The entries are matched by position. All four functions have the same signature, so swapping
    // two of them would still compile and only show up in the generated code.
    fl::type_cast::build_conversions<Column>(m, {"The code of a conversion of the loop's column to a data type.",
                                      &to_string_get_code, &to_string_get_datetime_code, &nullable_int_get_code,
                                      &float64_get_code, nullptr});
    // selector_init calls this through the module under the name has_na, so renaming it here
    // breaks the selector.
    fl::def(m, fl::Fn("has_na", "df, columns=None", &has_na)
                   .doc("Whether a value of `columns` of `df` (all its columns when None) is missing."));
    build_dtype_selector(m);
    build_bulk_change_datatype(m);
}
