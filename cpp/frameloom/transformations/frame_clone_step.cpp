// frame_clone_step.cpp: frameloom.transformations.frame_clone_step, CopyDataframe, the step
// that copies the current frame under the name the user gives it.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.transformations.frame_clone_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Copy Dataframe";

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(self.attr("new_df_name_input"));
    return py::none();
}

// get_code(self): the name reaches the code only through DF_NEW, which the base replaces.
py::object get_code(const fl::Args&) {
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".copy()")});
}

// default_new_df_name(self): the copy stands beside the current frame, under a name that
// holds nothing ("df_copy", else "df_copy_1" ...): the default never replaces a variable.
py::object default_new_df_name(const fl::Args& a) {
    py::object history = a.self().attr("frame_history");
    py::str stem = fl::join({py::str(history.attr("get_current_df_name")()), py::str("_copy")});
    return global("free_variable_name")(history.attr("symbols"), stem);
}

// get_description(self)
py::object get_description(const fl::Args&) { return py::str(kTitle); }

py::object build_copy_dataframe(py::module_& m) {
    fl::ClassBuilder cls(m, "CopyDataframe", {m.attr("Transformation")}, "Create a copy of the current dataframe.");
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("default_new_df_name", "self", &default_new_df_name)
                   .doc("A name for the copy that holds nothing: the current frame's name with \"_copy\"."));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(frame_clone_step, m) {
    m.doc() = "The step that copies the current dataframe.";
    m.attr("Transformation") = fl::from_import("frameloom.helper", "Transformation");
    m.attr("DF_OLD") = fl::from_import("frameloom.helper", "DF_OLD");
    m.attr("DF_NEW") = fl::from_import("frameloom.helper", "DF_NEW");
    m.attr("free_variable_name") = fl::from_import("frameloom.helper", "free_variable_name");
    build_copy_dataframe(m);
}
