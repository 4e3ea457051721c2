// attention_marker.cpp: frameloom.widgets.attention_marker, FocusPoint, an element that takes
// the keyboard focus (front end: FlmFocusPointModel/FlmFocusPointView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

// Builds a Box subclass when the module is imported and registers it as a widget. The module entry
// fetches Box from ipywidgets and passes it to the builder, which ties the class to its front-end
// model and view by name. After that, Python's part is to ask for the focus; moving it happens in
// the browser.
constexpr auto kModel = "FlmFocusPointModel";  // must match the front end's names
constexpr auto kView = "FlmFocusPointView";

const char* const kFocusPointDoc = R"(An element that takes the keyboard focus when it is first displayed
and again whenever focus() is called.

It steers the user's focus within the page, for example to put the focus just before an
element that the user should then reach with the TAB key.)";

py::object build_focus_point(py::module_& m, py::object box) {
    fl::ClassBuilder cls(m, "FocusPoint", {box}, kFocusPointDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.method(fl::widget_init(fl::BaseArgs::PositionalAndKeywords, "frameloom-focuspoint"));
    cls.method(fl::empty_message_sender(
        "focus", "Request focus to the FocusPoint. Only works when FocusPoint is already displayed."));
    // Registration takes the finished class, so it follows create(), once the traits and methods
    // are in place.
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(attention_marker, m) {
    m.doc() = "An element that takes the keyboard focus.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_focus_point(m, widgets.attr("Box"));
}
