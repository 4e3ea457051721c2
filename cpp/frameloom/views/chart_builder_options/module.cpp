// module.cpp: frameloom.views.chart_builder_options, the chart builder's blocks and options.
// This file initialises the module: its imports in their order, the first constants, then
// each family of classes in the order of definition (see chart_options.hpp).
#include "chart_options.hpp"

#include "frameloom/class_builder.hpp"

namespace {

// Binds each name on `m` under the same spelling it has in its source module. Code such as
// `global("ListInput")` in styles.cpp finds it by that text, so renaming one here breaks the
// lookup when the option is used, not at build time.
void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    for (const char* name : names) m.attr(name) = fl::from_import(module, name);
}

}  // namespace

PYBIND11_MODULE(chart_builder_options, m) {
    m.doc() = "The chart builder's blocks: the result renderer, the property search, the code record "
              "and every chart option.";
    m.attr("inspect") = py::module_::import("inspect");
    m.attr("textwrap") = py::module_::import("textwrap");
    m.attr("traceback") = py::module_::import("traceback");
    import_names(m, "IPython.display", {"Markdown"});
    m.attr("attr") = py::module_::import("attr");
    m.attr("widgets") = py::module_::import("ipywidgets");
    // The trailing call matters: `go` is what the helper returns, not the helper itself.
    m.attr("go") = fl::from_import("frameloom.helper", "plotly_graph_objects")();
    m.attr("env") = py::module_::import("frameloom._environment");
    import_names(m, "frameloom.config", {"get_option"});
    import_names(m, "frameloom.helper",
                 {"DF_OLD", "execute_asynchronously", "exec_code", "notification", "string_to_code"});
    import_names(m, "frameloom.widgets.panel_stack", {"Block"});
    import_names(m, "frameloom.widgets",
                 {"Singleselect", "Multiselect", "CopyButton", "Button", "CloseButton", "Text"});
    import_names(m, "frameloom.widget_combinations",
                 {"ListInput", "DictInput", "IndentationDictItem", "SideBySideDictItem"});
    m.attr("palette_catalog") = py::module_::import("frameloom.views.palette_catalog");
    m.attr("marker_symbol_table") = py::module_::import("frameloom.views.marker_symbol_table");

    py::list linestyles;
    for (const char* style : {"solid", "dot", "dash", "longdash", "dashdot", "longdashdot"}) linestyles.append(style);
    // One list shared by the line-type options and the drawn line; a picked entry goes into the
    // chart code as a literal, so each must be a dash name plotly accepts.
    m.attr("PLOTLY_LINESTYLE_OPTIONS") = linestyles;
    m.attr("SHOW_CODE") = false;
    m.attr("LABEL_WIDTH") = "180px";
    m.attr("ALL_COLUMNS") = "frameloom_all_columns_placeholder";
    // Stands for the figure in generated code: an x-axis type gives
    // `figure__frameloom_template_name.update_xaxes(type=...)`.
    m.attr("FIGURE") = "figure__frameloom_template_name";

    // Must run first: define_styles reads `Configuration` from `m` as the base of its classes
    // while building them.
    fl::chart::define_framework(m);
    fl::chart::define_styles(m);
    fl::chart::define_axis_layout(m);
    fl::chart::define_arguments(m);
}
