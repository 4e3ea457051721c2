// output_menu_view.cpp: frameloom.views.output_menu_view, ExportOptionsView, the "Export
// options" menu whose buttons open the code, variable and CSV export views in the side window.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.output_menu_view";
const fl::Globals global{kModule};

constexpr auto kTitle = "Export options";
// How long a menu shown in another outlet stays after it opened a view in the side window.
constexpr double kHideDelaySeconds = 1.0;

struct MenuRow {
    const char* label;
    const char* view;  // the module global that holds the view class
};

constexpr MenuRow kMenuRows[] = {
    {"Export code", "ExportCodeView"},
    {"Export to variable", "ExportToVariableView"},
    {"Export to CSV", "ExportToCSVView"},
};

// __init__(self, full_parent_modal_outlet, side_window_outlet, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("full_parent_modal_outlet") = a.get("full_parent_modal_outlet");
    self.attr("side_window_outlet") = a.get("side_window_outlet");
    return py::none();
}

// render(self, column=None): `column` is accepted and not used.
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::list buttons;
    self.attr("buttons") = buttons;
    for (const MenuRow& row : kMenuRows) buttons.append(self.attr("_make_button")(row.label, global(row.view)));
    self.attr("set_title")(kTitle);
    self.attr("set_content")(global("widgets").attr("VBox")(buttons));
    return py::none();
}

// _make_button(self, description, view): the target outlet is the side window as it is now.
py::object make_button(const fl::Args& a) {
    py::object self = a.self();
    py::object outlet = self.attr("side_window_outlet");
    py::object on_click = global("functools").attr("partial")(
        self.attr("render_new_view_and_maybe_close_current_view"), a.get("view"), outlet);
    return global("Button")(py::arg("description") = a.get("description"), py::arg("on_click") = on_click);
}

// render_new_view_and_maybe_close_current_view(self, view, outlet, button=None)
py::object render_new_view_and_maybe_close_current_view(const fl::Args& a) {
    py::object self = a.self(), outlet = a.get("outlet");
    a.get("view")(py::arg("frame_history") = self.attr("frame_history")).attr("add_to")(outlet);
    py::object own_outlet = self.attr("outlet");
    if (own_outlet.equal(outlet)) return py::none();  // the new view has taken the menu's place
    // The menu gives way a moment later, on a timer: the kernel keeps handling messages
    // meanwhile instead of sleeping through them.
    fl::call_later(kHideDelaySeconds, own_outlet.attr("hide"));
    return py::none();
}

py::object build_export_options_view(py::module_& m) {
    fl::ClassBuilder cls(m, "ExportOptionsView", {m.attr("Viewable")},
                         "The menu of the export views: code, variable and CSV.");
    cls.method(fl::Fn("__init__", "self, full_parent_modal_outlet, side_window_outlet, **kwargs", &init));
    cls.method(fl::Fn("render", "self, column=None", &render));
    cls.method(fl::Fn("_make_button", "self, description, view", &make_button));
    cls.method(fl::Fn("render_new_view_and_maybe_close_current_view", "self, view, outlet, button=None",
                      &render_new_view_and_maybe_close_current_view)
                   .doc("Show a new `view` in `outlet`; a menu shown elsewhere hides a second later."));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(output_menu_view, m) {
    m.doc() = "The menu of the export views.";
    m.attr("functools") = py::module_::import("functools");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("Viewable") = fl::from_import("frameloom.helper", "Viewable");
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    m.attr("ExportCodeView") = fl::from_import("frameloom.views.script_export_view", "ExportCodeView");
    m.attr("ExportToVariableView") = fl::from_import("frameloom.views.variable_export_view", "ExportToVariableView");
    m.attr("ExportToCSVView") = fl::from_import("frameloom.views.delimited_export_view", "ExportToCSVView");
    build_export_options_view(m);
}
