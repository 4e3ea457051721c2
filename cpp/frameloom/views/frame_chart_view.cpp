// frame_chart_view.cpp: frameloom.views.frame_chart_view, DfVisualization, the interface's
// "Exploration" tab: the overview of the current frame, built in the background.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.frame_chart_view";
const fl::Globals global{kModule};

constexpr auto kTitle = "Exploration";
// Keeps the tab tall while the overview is built.
constexpr auto kLineBreaks = "<br><br><br><br><br><br><br><br><br><br><br>";

// show_plot(): held (view, frame). Runs on the background runner.
py::object show_plot(const fl::Args& a) {
    py::object view = a.held(0), df = a.held(1);
    py::object overview;
    try {
        // Read now: the preview's columns as the interface shows them when the task runs.
        py::object selection = view.attr("frame_history").attr("get_preview_columns_selection")();
        overview = global("plot")(df, py::arg("frame_history") = view.attr("frame_history"),
                                  py::arg("parent_tabs") = view.attr("parent_tabs"),
                                  py::arg("preview_columns_selection") = selection);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        // Said in the tab, which would otherwise show its loading indicator for good.
        global("_log_failure")("DfVisualization", e.value());
        view.attr("set_content")(global("_failure_notice")(e.value(), "The overview"));
        return py::none();
    }
    view.attr("set_content")(overview);
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object df = self.attr("frame_history").attr("get_current_df")();
    self.attr("df") = df;
    self.attr("set_title")(kTitle);
    py::object widgets = global("widgets");
    py::list loading;
    loading.append(global("get_loading_widget")());
    loading.append(widgets.attr("HTML")(kLineBreaks));
    self.attr("set_content")(widgets.attr("VBox")(loading));
    // The task holds the view and the frame where the collector sees them.
    py::object task = fl::nested("DfVisualization.render", kModule,
                                 fl::Fn("show_plot", "", &show_plot).hold({self, df}));
    // Display work: the interpreter's exit stops it.
    global("execute_asynchronously")(global("display_work")(task));
    return py::none();
}

py::object build_df_visualization(py::module_& m) {
    fl::ClassBuilder cls(m, "DfVisualization", {m.attr("TabViewable")}, "A view to explore the Dataframe");
    cls.method(fl::Fn("render", "self", &render));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(frame_chart_view, m) {
    m.doc() = "The interface's Exploration tab.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("TabViewable") = fl::from_import("frameloom.helper", "TabViewable");
    m.attr("execute_asynchronously") = fl::from_import("frameloom.helper", "execute_asynchronously");
    m.attr("display_work") = fl::from_import("frameloom.helper", "display_work");
    m.attr("plot") = fl::from_import("frameloom.quorvis.__modules__", "plot");
    m.attr("get_loading_widget") = fl::from_import("frameloom.quorvis.__modules__", "get_loading_widget");
    // The notice and the error log entry of an overview that failed.
    m.attr("_failure_notice") = fl::from_import("frameloom.quorvis.base", "_failure_notice");
    m.attr("_log_failure") = fl::from_import("frameloom.quorvis.base", "_log_failure");
    build_df_visualization(m);
}
