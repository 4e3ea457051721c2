// discard_sparse_columns.cpp: frameloom.transformation_plugins.discard_sparse_columns,
// DropColumnsWithMissingValues, the plugin that drops the columns with only missing values
// or with at least one.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.transformation_plugins.discard_sparse_columns";
const fl::Globals global{kModule};

constexpr auto kTitle = "Drop columns with missing values";

const char* const kDoc = R"(Plugin for dropping columns that contain only missing values or that contain at least 1 missing
value.)";

// (label, value): the value is the `how` of DataFrame.dropna.
py::tuple drop_na_columns_options() {
    return py::make_tuple(py::make_tuple("only missing values", "all"),
                          py::make_tuple("at least 1 missing value", "any"));
}

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // Without a value, a soft-valued dropdown starts on its first option: "all".
    self.attr("drop_na_option") = global("Singleselect")(
        py::arg("options") = global("DROP_NA_COLUMNS_OPTIONS"), py::arg("placeholder") = "Choose ...",
        py::arg("focus_after_init") = true, py::arg("set_soft_value") = true);
    return py::none();
}

// render(self): the fixed title, not `name`, so subclasses keep it.
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(global("widgets").attr("HTML")("Drop all columns that contain"),
                             self.attr("drop_na_option"), self.attr("rename_df_group"));
    return py::none();
}

// get_description(self)
py::object get_description(const fl::Args&) { return fl::join({py::str("<b>"), py::str(kTitle), py::str("</b>")}); }

// get_code(self): rows are never dropped (axis=1); `how` is written as a literal.
py::object get_code(const fl::Args& a) {
    py::object how = global("string_to_code")(a.self().attr("drop_na_option").attr("value"));
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".dropna(how="), py::str(how),
                     py::str(", axis=1)")});
}

py::object build_drop_columns_with_missing_values(py::module_& m) {
    fl::ClassBuilder cls(m, "DropColumnsWithMissingValues", {m.attr("TransformationPlugin")}, kDoc);
    cls.attr("name", py::str("Drop columns with missing values"));
    cls.attr("description", py::str("Drop columns that contain at least one missing value or only missing values"));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(discard_sparse_columns, m) {
    m.doc() = "The plugin that drops columns with missing values.";
    m.attr("TransformationPlugin") = fl::from_import("frameloom.plugins", "TransformationPlugin");
    m.attr("DF_OLD") = fl::from_import("frameloom.plugins", "DF_OLD");
    m.attr("DF_NEW") = fl::from_import("frameloom.plugins", "DF_NEW");
    m.attr("Singleselect") = fl::from_import("frameloom.plugins", "Singleselect");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("string_to_code") = fl::from_import("frameloom.helper", "string_to_code");
    m.attr("DROP_NA_COLUMNS_OPTIONS") = drop_na_columns_options();
    build_drop_columns_with_missing_values(m);
}
