// dedupe_rows_step.cpp: frameloom.transformations.dedupe_rows_step, DropDuplicatesTransformer,
// the step that keeps one row (the first or the last) of each group of duplicate rows.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Defines a notebook step as a Python class whose methods are the C++ functions below. The
// constructor stores two widgets on the instance, a column chooser and a keep dropdown, and they
// hold the step's whole state: validation, code, description and metadata each read the current
// widget values instead of a saved copy. The step never touches rows itself; it produces the text
// of a pandas drop_duplicates call. The helpers it looks up by name are attributes that the module
// initializer sets.
constexpr auto kModule = "frameloom.transformations.dedupe_rows_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Remove Duplicates";
constexpr auto kNoColumns = "No columns are selected.<br>Please select one or multiple columns";
constexpr auto kDescriptionPrefix = "<b>Drop duplicates</b> based on ";

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // The values are pandas' `keep` argument.
    py::list keep_options;
    // Each pair is the label shown and the value behind it; get_code writes that value into the
    // generated call, so it must stay a word pandas accepts.
    keep_options.append(py::make_tuple("keep first duplicate", "first"));
    keep_options.append(py::make_tuple("keep last duplicate", "last"));
    // Asks for all columns as the default, the case in which get_code writes no subset.
    self.attr("column_selectize") = global("ColumnsSelector")(
        py::arg("transformation") = self, py::arg("focus_after_init") = true,
        py::arg("set_all_columns_as_default") = true);
    self.attr("keep_dropdown") = global("Singleselect")(py::arg("options") = keep_options,
                                                        py::arg("set_soft_value") = true, py::arg("width") = "lg");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object html = global("widgets").attr("HTML");
    self.attr("set_title")(kTitle);
    self.attr("set_content")(html("Identify duplicates based on"), self.attr("column_selectize"), html("and"),
                             self.attr("keep_dropdown"), self.attr("rename_df_group"));
    return py::none();
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::list columns(self.attr("column_selectize").attr("value"));
    // An empty choice is refused first, so the column check below has at least one column to look
    // at.
    if (py::len(columns) == 0) fl::raise(global("FrameloomError"), py::str(kNoColumns));
    // pandas hashes the values to find duplicates, so a column of lists, for example, would fail
    // when the code runs. The result is ignored: a refusal has to arrive as an exception.
    global("refuse_unhashable_columns")(self.attr("get_df")(), columns, "cannot be compared for duplicates");
    return py::bool_(true);
}

// get_code(self): with every column chosen the call needs no subset.
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::list names(self.attr("column_selectize").attr("value"));
    py::object to_code = global("string_to_code");
    py::object columns = self.attr("frame_history").attr("get_current_df")().attr("columns");
    py::str subset("");
    // Only the counts are compared, which relies on the chosen names coming from this frame. With
    // 2 of 3 columns chosen the call gets subset= with both names, then keep=; with 3 of 3 it
    // holds keep= alone, and pandas compares whole rows.
    if (py::len(names) != py::len(columns))
        subset = fl::join({py::str("subset="), to_code(names), py::str(", ")});
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".drop_duplicates("), subset,
                     py::str("keep="), to_code(self.attr("keep_dropdown").attr("value")), py::str(")")});
}

// get_description(self)
py::object get_description(const fl::Args& a) {
    py::object value = a.self().attr("column_selectize").attr("value");
    // The list is turned into text first and then escaped as a whole, since column names may hold
    // markup; the prefix stays outside so that its bold tag works.
    return fl::join({py::str(kDescriptionPrefix), global("escape")(py::str(value))});
}

// get_metainfos(self)
py::object get_metainfos(const fl::Args& a) {
    py::dict infos;
    // Reports just the keep choice, no column names.
    infos["dedupe_rows_step_keep"] = a.self().attr("keep_dropdown").attr("value");
    return infos;
}

py::object build_drop_duplicates_transformer(py::module_& m) {
    fl::ClassBuilder cls(m, "DropDuplicatesTransformer", {m.attr("Transformation")},
                         "Remove duplicated rows in a dataframe, i.e. only keep distinct rows.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_metainfos", "self", &get_metainfos));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(dedupe_rows_step, m) {
    m.doc() = "The step that drops duplicate rows.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "FrameloomError", "string_to_code", "escape",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Singleselect") = fl::from_import("frameloom.widgets.selectize", "Singleselect");
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    // Must come last: the class takes its base, Transformation, from the module's attributes.
    build_drop_duplicates_transformer(m);
}
