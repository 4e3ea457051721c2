// result_panel_view.cpp: frameloom.views.result_panel_view, DisplayOutput, the view that
// shows what the notebook would print for any object, under an optional notification.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.result_panel_view";
const fl::Globals global{kModule};

constexpr auto kTitle = "Display output";

const char* const kDisplayOutputDoc = R"(
    A view to display the output/representation of an object

    :param object_: the object that should be displayed
    :param notification: a widget with an optional notification
    )";

// __init__(self, object_, notification=<the module's empty HTML>, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object output = global("widgets").attr("Output")();
    self.attr("output") = output;
    // Formatted now: later changes to the object do not change what the view shows.
    output.attr("append_display_data")(a.get("object_"));
    self.attr("notification") = a.get("notification");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(self.attr("notification"), self.attr("output"));
    return py::none();
}

py::object build_display_output(py::module_& m, py::object default_notification) {
    fl::ClassBuilder cls(m, "DisplayOutput", {m.attr("Viewable")}, kDisplayOutputDoc);
    // One empty notification, made at import, shared by every view built without its own.
    cls.method(fl::Fn("__init__", "self, object_, notification=?, **kwargs", &init).defaults({default_notification}));
    cls.method(fl::Fn("render", "self", &render));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(result_panel_view, m) {
    m.doc() = "The view that shows the output of an object, as a notebook cell would.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("Viewable") = fl::from_import("frameloom.helper", "Viewable");
    build_display_output(m, m.attr("widgets").attr("HTML")(py::arg("value") = ""));
}
