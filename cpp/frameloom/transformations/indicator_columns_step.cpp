// indicator_columns_step.cpp: frameloom.transformations.indicator_columns_step,
// OneHotEncoderTransformation, the step that replaces chosen columns by 0/1 indicator columns.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "encoding_common.hpp"

namespace {

// Turns a choice of columns and two checkboxes into one pd.get_dummies statement. The constructor
// makes the three widgets, render lays them out, and the validity check, description and code read
// their values afresh at each call, so no copy of the choice has to be kept in step. The names the
// methods fetch through global are put into the module at import.
constexpr auto kModule = "frameloom.transformations.indicator_columns_step";
const fl::Globals global{kModule};

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("column") = py::none();
    self.attr("field_chooser") = global("Multiselect")(
        py::arg("options") = py::list(self.attr("get_df")().attr("columns")),
        py::arg("placeholder") = "Choose column(s)", py::arg("focus_after_init") = true);
    self.attr("drop_first_dummy_checkbox") =
        fl::encoding::checkbox(global, false, "Remove the first dummy (k-1 instead of k dummies)");
    self.attr("create_na_dummy_checkbox") = fl::encoding::checkbox(global, false, "Create dummy for missing values");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("field_chooser"), global("HTML")("<br>"), self.attr("drop_first_dummy_checkbox"),
                             self.attr("create_na_dummy_checkbox"));
    return py::none();
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // The result is ignored: a refusal can only come as an exception, and true is returned when
    // none is raised.
    fl::encoding::check_columns(global, self, self.attr("field_chooser").attr("value"),
                                "cannot become indicator columns");
    return py::bool_(true);
}

// get_description(self)
py::object get_description(const fl::Args& a) {
    py::object escape = global("escape");
    py::list names;
    // Names are escaped because the description is HTML, as its bold prefix shows; a name holding
    // a < would otherwise be read as markup.
    for (py::handle name : a.self().attr("field_chooser").attr("value")) names.append(escape(name));
    return fl::join({py::str("<b>OneHotEncode column(s)</b> "), fl::join(", ", names)});
}

// get_code(self): 0/1 columns, as the step promises (pandas 2 would give True/False).
py::object get_code(const fl::Args& a) {
    py::object self = a.self(), df_old = global("DF_OLD");
    // For values a, b and c, drop_first leaves indicators for b and c only; a row of a is then 0
    // in both.
    const bool drop_first = fl::truthy(self.attr("drop_first_dummy_checkbox").attr("value"));
    // With dummy_na, pandas adds an indicator for missing values to each encoded column, even one
    // that has none missing.
    const bool missing_dummy = fl::truthy(self.attr("create_na_dummy_checkbox").attr("value"));
    py::list columns(self.attr("field_chooser").attr("value"));
    // The statement assigns to the same name it reads, so the encoded frame takes the place of the
    // old one.
    return fl::join({df_old, py::str(" = pd.get_dummies("), df_old, py::str(", columns="),
                     global("string_to_code")(columns), py::str(", drop_first="),
                     py::str(drop_first ? "True" : "False"), py::str(", dummy_na="),
                     py::str(missing_dummy ? "True" : "False"), py::str(", dtype=int)")});
}

py::object build_one_hot_encoder(py::module_& m) {
    fl::ClassBuilder cls(m, "OneHotEncoderTransformation", {m.attr("Transformation")},
                         "Create a column for each unique value indicating its presence or absence.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(indicator_columns_step, m) {
    m.doc() = "One-hot encoding: indicator columns for the values of chosen columns.";
    // Comes before the class is built, since the builder reads the base class Transformation from
    // the module.
    fl::encoding::import_common(m);
    m.attr("Multiselect") = fl::from_import("frameloom.widgets", "Multiselect");
    build_one_hot_encoder(m);
}
