// unpivot_step.cpp: frameloom.transformations.unpivot_step, MeltTransformation, the step that
// melts a wide frame into a long one around the chosen id columns, with a picture of how.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Defines a Transformation subclass that melts a frame around the id columns a user picks. Its
// __init__ builds the column chooser and the explanation picture, render lays them out together
// with the rename group, and get_description and get_code both read the chooser's value at the
// moment they are called. The choice is therefore kept in the widget alone. The functions find
// their Python names through the module, so the module init has to set those names before a step
// is created.
constexpr auto kModule = "frameloom.transformations.unpivot_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Unpivot / Melt wide to long format";
constexpr auto kDescriptionPrefix = "<b>Melt columns</b> based on the id columns ";

// __init__(self, *args, column=None, **kwargs): `column` presets the id column.
py::object init(const fl::Args& a) {
    py::object self = a.self();
    // Runs before the rest because the chooser's options come from self.get_df().
    fl::init_super(a);
    py::object column = a.get("column");
    py::list preset;
    // No id column chosen is an empty choice, never a choice of None.
    if (!column.is_none()) preset.append(column);
    self.attr("field_chooser") = global("Multiselect")(
        py::arg("options") = py::list(self.attr("get_df")().attr("columns")),
        py::arg("placeholder") = "Choose column(s)",
        py::arg("value") = preset, py::arg("focus_after_init") = true);
    py::object path = global("FRAMELOOM_LIBRARY_ROOT_PATH");
    // Joins the parts with the path's own "/" operator, giving assets/img/wide_to_long.png below
    // the library root.
    for (const char* part : {"assets", "img", "wide_to_long.png"}) path = path.attr("__truediv__")(part);
    py::object image = global("widgets").attr("Image")(py::arg("value") = path.attr("read_bytes")(),
                                                       py::arg("format") = "png");
    image.attr("add_class")("frameloom-hint-img");
    self.attr("explanation_image") = image;
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object html = global("widgets").attr("HTML");
    self.attr("set_title")(kTitle);
    self.attr("set_content")(self.attr("explanation_image"), html("Melts all columns except the id column(s)."),
                             html("<h4>Select id column(s):</h4>"), self.attr("field_chooser"),
                             self.attr("rename_df_group"));
    return py::none();
}

// get_description(self): each name as text, escaped.
py::object get_description(const fl::Args& a) {
    py::object escape = global("escape");
    py::list names;
    // The description is HTML, as its prefix shows, so a column named a<b must not be read as a
    // tag.
    for (py::handle name : a.self().attr("field_chooser").attr("value")) names.append(escape(name));
    return fl::join({py::str(kDescriptionPrefix), fl::join(", ", names)});
}

// get_code(self)
py::object get_code(const fl::Args& a) {
    // For the ids id and year the code ends in .melt(id_vars=['id', 'year']). With nothing chosen
    // the list is empty, and pandas then melts every column.
    py::list id_columns(a.self().attr("field_chooser").attr("value"));
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".melt(id_vars="),
                     global("string_to_code")(id_columns), py::str(")")});
}

py::object build_melt_transformation(py::module_& m) {
    fl::ClassBuilder cls(m, "MeltTransformation", {m.attr("Transformation")},
                         "Melt a wide dataframe into a long one: every column but the id columns becomes rows.");
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(unpivot_step, m) {
    m.doc() = "The step that melts a wide frame into a long one.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    // Has to come before build_melt_transformation, which reads Transformation from the module as
    // the base class.
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "string_to_code", "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("FRAMELOOM_LIBRARY_ROOT_PATH") = fl::from_import("frameloom._path", "FRAMELOOM_LIBRARY_ROOT_PATH");
    m.attr("Multiselect") = fl::from_import("frameloom.widgets.selectize", "Multiselect");
    build_melt_transformation(m);
}
