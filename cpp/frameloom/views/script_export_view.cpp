// script_export_view.cpp: frameloom.views.script_export_view, ExportCodeView, the view that
// shows the code of all steps in a text area with a button that copies it, as the cell's code reads
// while it is open.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.script_export_view";
const fl::Globals global{kModule};

constexpr auto kNoCode = "Currently, there is no code to export. Please add some transformations";

// The copy button's click: held (view). Reports the copy; the copy itself is the button's.
py::object on_copy_click(const fl::Args& a) {
    global("log_action")("export", a.held(0), "click copy code");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object code = self.attr("frame_history").attr("get_transformations_code")();
    self.attr("code") = code;
    // The function holds the view where the collector sees it (view <-> button cycle).
    py::object on_click = fl::nested(a, fl::Fn("on_click", "button", &on_copy_click).hold({self}));
    self.attr("clipboard_control") =
        global("CopyButton")(py::arg("copy_string") = code, py::arg("style") = "primary", py::arg("on_click") = on_click);
    py::object widgets = global("widgets");
    py::object textarea =
        widgets.attr("Textarea")(py::arg("value") = code, py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "auto"));
    textarea.attr("add_class")("frameloom-code-export");
    self.attr("textarea") = textarea;
    self.attr("set_title")("Export code");
    if (py::str(code).equal(py::str("")))
        self.attr("set_content")(widgets.attr("HTML")(kNoCode));
    else
        self.attr("set_content")(self.attr("clipboard_control"), textarea);
    // The cell may give its frames other names while the view is open (a binding above): a frame
    // history that renames them says so.
    py::object follow = py::getattr(self.attr("frame_history"), "_follow_names", py::none());
    if (!follow.is_none()) follow(self);
    return py::none();
}

// names_did_change(self): the code shown and copied is the cell's as it reads now, changed in
// place. A view whose window was closed shows nothing any more.
py::object names_did_change(const fl::Args& a) {
    py::object self = a.self();
    if (!py::hasattr(self, "textarea") || py::object(self.attr("widget").attr("comm")).is_none()) return py::none();
    py::object code = self.attr("frame_history").attr("get_transformations_code")();
    py::object shown = self.attr("code");
    if (code.equal(shown)) return py::none();
    // Code where there was none, or none left: the window says so.
    if (code.equal(py::str("")) || shown.equal(py::str(""))) return self.attr("render")();
    self.attr("code") = code;
    self.attr("textarea").attr("value") = code;
    self.attr("clipboard_control").attr("copy_string") = code;
    return py::none();
}

py::object build_export_code_view(py::module_& m) {
    fl::ClassBuilder cls(m, "ExportCodeView", {m.attr("Viewable")}, "A view to export the current transformations code");
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("names_did_change", "self", &names_did_change)
                   .doc("The cell gave a frame another name: show and copy the code as the cell reads now."));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(script_export_view, m) {
    m.doc() = "The view that exports the code of all steps.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("Viewable") = fl::from_import("frameloom.helper", "Viewable");
    m.attr("log_action") = fl::from_import("frameloom.helper", "log_action");
    m.attr("CopyButton") = fl::from_import("frameloom.widgets", "CopyButton");
    build_export_code_view(m);
}
