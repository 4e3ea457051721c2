// discard_blank_rows_step.cpp: frameloom.transformations.discard_blank_rows_step,
// DropNaTransformation, the step that drops the rows with a missing value in any column or
// in the chosen ones.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Builds a Python step class that asks for columns in a multi-select and turns the choice into
// pandas code. No rows are dropped here: get_code only returns text. The constructor fills
// column_selectize, and the flag, code, description and metainfos read its value afresh on each
// call. The names fetched through global are attributes that the module init sets.
constexpr auto kModule = "frameloom.transformations.discard_blank_rows_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Drop missing values";
constexpr auto kDescriptionPrefix = "<b>Drop missing values</b> in ";

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object all_columns = global("ALL_COLUMNS_DESCRIPTOR");
    py::list options;
    // The all-columns entry goes first in the options and is also the preselected value, so an
    // untouched step covers the whole frame.
    options.append(all_columns);
    // The labels are read once, at construction; the widget's options do not follow later changes
    // to the frame.
    for (py::handle column : self.attr("get_df")().attr("columns")) options.append(column);
    py::list value;
    value.append(all_columns);
    self.attr("column_selectize") = global("Multiselect")(py::arg("options") = options,
                                                          py::arg("placeholder") = "Choose column(s)",
                                                          py::arg("value") = value, py::arg("focus_after_init") = true,
                                                          py::arg("width") = "lg");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(global("widgets").attr("HTML")("Drop rows with any missing value in"),
                             self.attr("column_selectize"), self.attr("rename_df_group"));
    return py::none();
}

// _drop_na_in_all_columns(self): "[All columns]" chosen, or nothing chosen.
py::object drop_na_in_all_columns(const fl::Args& a) {
    py::list chosen(a.self().attr("column_selectize").attr("value"));
    // Nothing chosen counts as all, so get_code does not write a subset for an empty list. The
    // all-columns entry also wins over columns chosen beside it: ["[All columns]", "a"] gives
    // true.
    return py::bool_(py::len(chosen) == 0 || chosen.contains(global("ALL_COLUMNS_DESCRIPTOR")));
}

// get_code(self)
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    // Stays empty for all columns, which leaves a bare .dropna(); pandas then looks at each
    // column. Otherwise it becomes subset= and the chosen labels as code.
    py::str arguments("");
    if (!fl::truthy(self.attr("_drop_na_in_all_columns")()))
        arguments = fl::join({py::str("subset="),
                              global("string_to_code")(py::list(self.attr("column_selectize").attr("value")))});
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".dropna("), arguments, py::str(")")});
}

// get_description(self): an empty choice stays the empty list's text.
py::object get_description(const fl::Args& a) {
    py::object chosen = a.self().attr("column_selectize").attr("value");
    py::object all_columns = global("ALL_COLUMNS_DESCRIPTOR");
    // The all-columns entry is shown alone even when columns are chosen with it; otherwise
    // Python's text of the choice appears, such as ['a', 'b'].
    py::object shown = py::list(chosen).contains(all_columns) ? all_columns : py::object(py::str(chosen));
    // Only the variable part is escaped: the prefix carries its own bold tags, while a column
    // label may hold characters that HTML would read as markup.
    return fl::join({py::str(kDescriptionPrefix), global("escape")(shown)});
}

// get_metainfos(self)
py::object get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::dict infos;
    // Counts entries, not columns: the default choice gives 1 and an empty one 0, both with the
    // flag below true. It is a number of columns only when that flag is false.
    infos["drop_na_columns_count"] = py::len(self.attr("column_selectize").attr("value"));
    infos["drop_na_in_all_columns"] = self.attr("_drop_na_in_all_columns")();
    return infos;
}

py::object build_drop_na_transformation(py::module_& m) {
    fl::ClassBuilder cls(m, "DropNaTransformation", {m.attr("Transformation")},
                         "Remove rows with missing values (NAs) in one or more columns.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("_drop_na_in_all_columns", "self", &drop_na_in_all_columns));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_metainfos", "self", &get_metainfos));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(discard_blank_rows_step, m) {
    m.doc() = "The step that drops rows with missing values.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    // Must run before the class is built, because the builder takes Transformation from the module
    // as its base.
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "string_to_code", "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Multiselect") = fl::from_import("frameloom.widgets.selectize", "Multiselect");
    // The entry of the column choice that stands for all columns.
    m.attr("ALL_COLUMNS_DESCRIPTOR") = py::str("[All columns]");
    build_drop_na_transformation(m);
}
