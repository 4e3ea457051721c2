// duplicate_field_step.cpp: frameloom.transformations.duplicate_field_step, CopyColumn, the
// step that copies a column of the current frame under a new name.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Builds a Python step class that copies one column under a new name by generating a pandas
// assignment. The constructor offers the current frame's labels in a single-select, and render
// shows it beside the new-name input, which this class uses but does not create.
// is_valid_transformation raises on missing input, while get_code reads both widgets without
// checking them.
constexpr auto kModule = "frameloom.transformations.duplicate_field_step";
const fl::Globals global{kModule};

constexpr auto kBlankNameError = "New column name cannot be blank";
constexpr auto kNoColumnError = "No column is chosen.<br>Please choose the column to copy";

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("column_to_copy") = global("Singleselect")(
        py::arg("options") = self.attr("get_options")(), py::arg("placeholder") = "Choose column",
        py::arg("set_soft_value") = true, py::arg("width") = "xl", py::arg("focus_after_init") = true);
    return py::none();
}

// get_options(self): the current frame's labels, as the frame history holds it.
py::object get_options(const fl::Args& a) {
    return py::list(a.self().attr("frame_history").attr("get_current_df")().attr("columns"));
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")("Copy Column");
    self.attr("set_content")(self.attr("column_to_copy"), self.attr("new_column_name_input"));
    return py::none();
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // The name is checked first, so with both inputs missing the user sees only the message about
    // the name.
    if (py::object(self.attr("new_column_name_input").attr("value")).equal(py::str("")))
        fl::raise(global("FrameloomError"), py::str(kBlankNameError));
    // Tests for None rather than truthiness, so a column labelled 0 still counts as chosen.
    if (py::object(self.attr("column_to_copy").attr("value")).is_none())
        fl::raise(global("FrameloomError"), py::str(kNoColumnError));
    // There is no false result: a refusal is always an exception carrying the message to show.
    return py::bool_(true);
}

// Reads no widget, so the text is the same whichever column is chosen.
py::object get_description(const fl::Args&) { return py::str("Copy a dataframe column"); }

// get_code(self)
py::object get_code(const fl::Args& a) {
    py::object self = a.self(), df_old = global("DF_OLD"), string_to_code = global("string_to_code");
    // For new name b and source a the text assigns column a of DF_OLD to column b of DF_OLD. Both
    // sides use the same frame, so the step adds to it in place and needs no DF_NEW.
    return fl::join({df_old, py::str("["), string_to_code(self.attr("new_column_name_input").attr("value")),
                     py::str("] = "), df_old, py::str("["), string_to_code(self.attr("column_to_copy").attr("value")),
                     py::str("]")});
}

py::object build_copy_column(py::module_& m) {
    fl::ClassBuilder cls(m, "CopyColumn", {m.attr("Transformation")}, "Copy a Dataframe column.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("get_options", "self", &get_options));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(duplicate_field_step, m) {
    m.doc() = "Copying a column under a new name.";
    // Transformation has to be on the module before build_copy_column reads it as the base class;
    // the other names are looked up when the methods run.
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code", "FrameloomError"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Singleselect") = fl::from_import("frameloom.widgets", "Singleselect");
    build_copy_column(m);
}
