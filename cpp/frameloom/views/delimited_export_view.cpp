// delimited_export_view.cpp: frameloom.views.delimited_export_view, ExportToCSVView, the view
// that writes the interface's current frame to a CSV file, without its index.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.delimited_export_view";
const fl::Globals global{kModule};

constexpr auto kTitle = "Export to CSV";
constexpr auto kHeader = "Export to CSV file in local directory";
constexpr auto kDefaultFileName = "df.csv";
constexpr auto kEmptyName = "The file/path name cannot be empty";

void show(py::handle self, py::object html, const char* type) {
    self.attr("warning").attr("children") = fl::list_of(global("notification")(html, py::arg("type") = type));
}

// The button's click: held (view); the button itself is of no matter.
py::object on_execute_click(const fl::Args& a) {
    a.held(0).attr("execute")();
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object widgets = global("widgets");
    py::object header = widgets.attr("HTML")(kHeader);
    self.attr("file_name_input") = global("Text")(py::arg("value") = kDefaultFileName, py::arg("execute") = self);
    self.attr("warning") = widgets.attr("VBox")();
    // The function holds the view where the collector sees it (view <-> button cycle).
    py::object on_click = fl::nested(a, fl::Fn("on_click", "button", &on_execute_click).hold({self}));
    self.attr("execute_button") =
        global("Button")(py::arg("description") = "Execute", py::arg("style") = "primary", py::arg("on_click") = on_click);
    // The file the user was told exists: a second Execute for it replaces it.
    self.attr("_confirmed_overwrite") = py::none();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(header, self.attr("file_name_input"), self.attr("warning"), widgets.attr("HTML")("<br>"),
                             self.attr("execute_button"));
    return py::none();
}

// execute(self): False when the name is refused or an existing file waits for a second
// Execute; True after an export.
py::object execute(const fl::Args& a) {
    py::object self = a.self();
    py::object name = self.attr("file_name_input").attr("value");
    if (py::str(name).equal(py::str(""))) {
        show(self, py::str(kEmptyName), "error");
        return py::bool_(false);
    }
    py::object paths = global("os").attr("path");
    py::object target = paths.attr("abspath")(name);
    py::object escape = global("escape");
    // Said at once: offering to replace a folder would only fail when confirmed.
    if (fl::truthy(paths.attr("isdir")(target))) {
        show(self,
             fl::join({py::str("<code>"), escape(target),
                       py::str("</code> is a folder.<br>Please add a file name, such as <code>"),
                       escape(paths.attr("join")(name, kDefaultFileName)), py::str("</code>")}),
             "error");
        return py::bool_(false);
    }
    const bool exists = fl::truthy(paths.attr("exists")(target));
    // An existing file is never replaced unseen: the user is told, and a second Execute for
    // the same file replaces it.
    if (exists && !target.equal(self.attr("_confirmed_overwrite"))) {
        self.attr("_confirmed_overwrite") = target;
        show(self,
             fl::join({py::str("The file <code>"), escape(target),
                       py::str("</code> already exists.<br>Click Execute again to replace it, or choose another name.")}),
             "warning");
        return py::bool_(false);
    }
    self.attr("warning").attr("children") = py::list();
    self.attr("_delimited_export_view")();
    self.attr("_confirmed_overwrite") = py::none();
    show(self,
         fl::join({py::str(exists ? "The existing file was replaced: " : "The dataframe was exported to "),
                   py::str("<code>"), escape(target), py::str("</code>")}),
         "success");
    return py::bool_(true);
}

// _delimited_export_view(self)
py::object delimited_export_view(const fl::Args& a) {
    py::object self = a.self();
    py::object df = self.attr("frame_history").attr("get_current_df")();
    df.attr("to_csv")(py::str(self.attr("file_name_input").attr("value")), py::arg("index") = false);
    global("log_action")("export", self, "export to csv");
    return py::none();
}

py::object build_export_to_csv_view(py::module_& m) {
    fl::ClassBuilder cls(m, "ExportToCSVView", {m.attr("Viewable")},
                         "Write the current dataframe to a CSV file, without its index.");
    cls.method(fl::Fn("render", "self", &render));
    cls.decorated_method(fl::Fn("execute", "self", &execute), m.attr("show_loader_and_maybe_error_modal"));
    cls.method(fl::Fn("_delimited_export_view", "self", &delimited_export_view));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(delimited_export_view, m) {
    m.doc() = "The view that exports the current dataframe to a CSV file.";
    m.attr("os") = py::module_::import("os");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("Viewable") = fl::from_import("frameloom.helper", "Viewable");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("log_action") = fl::from_import("frameloom.helper", "log_action");
    m.attr("show_loader_and_maybe_error_modal") = fl::from_import("frameloom.helper", "show_loader_and_maybe_error_modal");
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    build_export_to_csv_view(m);
}
