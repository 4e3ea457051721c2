// kernel_wakeup.cpp: frameloom.widgets.kernel_wakeup, MainThreadTrigger, which runs callbacks on
// the kernel's main thread through a round trip to its view (front end:
// FlmMainThreadTriggerModel/FlmMainThreadTriggerView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

constexpr auto kModel = "FlmMainThreadTriggerModel";  // must match the front end's names
constexpr auto kView = "FlmMainThreadTriggerView";

const char* const kTriggerDoc = R"(A widget that runs its on_trigger callbacks on the kernel's main thread.

Code that runs off the main thread, such as a background task, calls trigger(); the view
answers, and the kernel runs the callbacks when it handles that answer on its main thread.
The view also answers once when it is displayed.

Attention: the MainThreadTrigger only works when it is currently displayed in the Jupyter notebook/lab.)";

const char* const kOnTriggerDoc = R"(Add or remove an on_trigger callback.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean
)";

// Every message from the view is an answer, whatever it holds: no "type" is read.
py::object handle_message_from_js(const fl::Args& a) {
    a.self().attr("_trigger_callbacks")(a.self());
    return py::none();
}

py::object build_main_thread_trigger(py::module_& m, py::object box) {
    fl::ClassBuilder cls(m, "MainThreadTrigger", {box}, kTriggerDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.method(fl::widget_init(fl::BaseArgs::PositionalAndKeywords, nullptr, {"_trigger_callbacks"}));
    cls.method(fl::callback_registration("on_trigger", "_trigger_callbacks", kOnTriggerDoc));
    cls.method(fl::empty_message_sender(
        "trigger", "Ask the view for an answer that runs the on_trigger callbacks on the main thread. "
                   "Returns at once."));
    cls.method(fl::Fn("_handle_message_from_js", "self, widget, content, buffers=None", &handle_message_from_js));
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(kernel_wakeup, m) {
    m.doc() = "Run callbacks on the kernel's main thread from a background task.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_main_thread_trigger(m, widgets.attr("Box"));
}
