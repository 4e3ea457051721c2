// clickable.cpp: frameloom.widgets.clickable, ClickableWidget, a box that reports every click
// inside it (front end: FlmClickableModel/FlmClickableView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

// Builds a Box subclass that carries clicks from the browser to Python callbacks. Callers register
// functions through on_click, which keeps them under one attribute of the widget; a click message
// from the front end is then routed to that same attribute.
constexpr auto kModel = "FlmClickableModel";  // must match the front end's names
constexpr auto kView = "FlmClickableView";

const char* const kClickableDoc =
    "A wrapper widget that triggers its on_click callback whenever the user clicks anywhere within the "
    "wrapped scope.";

const char* const kOnClickDoc = R"(Add or remove an on_click callback.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean

Examples
--------
>>> def callback(widget):
...     print("The user clicked inside the widget")
>>> clickable.on_click(callback)
)";

py::object build_clickable_widget(py::module_& m, py::object box) {
    fl::ClassBuilder cls(m, "ClickableWidget", {box}, kClickableDoc);
    fl::identity_traits(cls, kModel, kView);
    // The initializer, the registration method and the message handler meet through the name
    // _click_callbacks. Changing it in one of them would part the registered callbacks from those
    // looked up on a click.
    cls.method(fl::widget_init(fl::BaseArgs::PositionalAndKeywords, "frameloom-clickable", {"_click_callbacks"}));
    cls.method(fl::callback_registration("on_click", "_click_callbacks", kOnClickDoc));
    // The pair maps a message name to a callback attribute. This "on_click" is what the front end
    // sends, separate from the Python method spelled the same.
    cls.method(fl::message_handler("_handle_message_from_js", {{"on_click", "_click_callbacks"}}));
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(clickable, m) {
    m.doc() = "A box that reports clicks anywhere inside it.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_clickable_widget(m, widgets.attr("Box"));
}
