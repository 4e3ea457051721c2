// attention_frame.cpp: frameloom.widgets.attention_frame, FocusBox, a box that keeps keyboard
// events inside it away from the notebook (front end: FlmFocusBoxModel/FlmFocusBoxView of the
// module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

constexpr auto kModel = "FlmFocusBoxModel";  // must match the front end's names
constexpr auto kView = "FlmFocusBoxView";

const char* const kFocusBoxDoc = R"(A box that stops keyboard events from propagating out of it while the
focus lies on an element inside it, so that typing in it does not set off the notebook's own
keyboard commands. The user can still move the focus out of it, for example by tabbing.)";

py::object build_focus_box(py::module_& m, py::object box) {
    fl::ClassBuilder cls(m, "FocusBox", {box}, kFocusBoxDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.method(fl::widget_init(fl::BaseArgs::PositionalAndKeywords, "frameloom-focusbox"));
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(attention_frame, m) {
    m.doc() = "A box that keeps keyboard events away from the notebook.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_focus_box(m, widgets.attr("Box"));
}
