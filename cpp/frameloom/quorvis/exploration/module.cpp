// module.cpp: frameloom.quorvis.__modules__, the exploration module: column summaries,
// the glimpse and the overview, the views of column pairs, predictive power and
// correlations. This file initialises the module: its imports in their order, its
// constants, then each family of views (see exploration.hpp).
#include "exploration.hpp"

#include <vector>

namespace fl::quorvis {

// The name, qualified name and module are settled on `fn` before `make()` builds the function from
// it; a qualified name that is already set is kept.
py::object define(py::module_& m, fl::Fn fn, std::initializer_list<const char*> decorators) {
    const std::string name = fn.name();
    if (!fn.has_qualname()) fn.qualname(name);
    fn.module(m.attr("__name__"));
    py::object function = fn.make();
    std::vector<const char*> names(decorators);
    // Walking the list backwards gives Python's order: for decorators {"a", "b"} the result is
    // a(b(function)). Each lookup in `m` happens here and raises if the name is not bound yet, so
    // a decorator must be imported or defined before the function that uses it.
    for (auto it = names.rbegin(); it != names.rend(); ++it) function = m.attr(*it)(function);
    m.attr(name.c_str()) = function;
    return function;
}

// Neither cast checks its argument, so `kwargs` must already be a real dict.
py::object call(py::handle function, py::tuple args, py::handle kwargs) {
    return py::reinterpret_borrow<py::object>(function)(*args, **py::reinterpret_borrow<py::dict>(kwargs));
}

py::object replacing_outlet() {
    return global("_closing_what_it_replaces")(global("widgets").attr("VBox")());
}

py::object dense_columns(py::object df) {
    py::object sparse = global("pd").attr("SparseDtype");
    py::object labels = df.attr("columns");
    std::vector<Py_ssize_t> positions;
    Py_ssize_t position = 0;
    // `dtypes` has one entry per column in column order, so the counter is the column's position:
    // for int64, Sparse, object, Sparse the list becomes 1, 3.
    for (py::handle dtype : df.attr("dtypes")) {
        if (fl::is_instance(dtype, sparse)) positions.push_back(position);
        ++position;
    }
    // Here the caller gets its own frame back, not a copy, so the result must not be changed in
    // place.
    if (positions.empty()) return df;
    // The shallow copy shares its data with the caller's frame. `isetitem` below puts a new column
    // into the copy instead of writing into the shared values, so the caller's columns stay
    // sparse.
    df = df.attr("copy")(py::arg("deep") = false);
    py::object all_rows = global("slice")(py::none());
    for (Py_ssize_t at : positions) {
        // By position: a label may name several columns.
        py::object column = df.attr("iloc")[py::make_tuple(all_rows, at)];
        // The `sparse` accessor exists only on sparse columns, which the collected positions
        // guarantee. Replacing a column neither adds nor moves any, so the remaining positions
        // stay valid.
        df.attr("isetitem")(at, column.attr("sparse").attr("to_dense")());
    }
    return df;
}

}  // namespace fl::quorvis

namespace {

// `from module import *`: the names of its __all__, or every public name without one.
void star_import(py::module_& m, const char* module) {
    py::module_ source = py::module_::import(module);
    py::object names;
    if (py::hasattr(source, "__all__")) {
        names = source.attr("__all__");
    } else {
        py::list public_names;
        for (py::handle name : source.attr("__dict__").attr("keys")()) {
            // `rfind` with position 0 can match only at the start: "_x" gives 0 and is skipped,
            // while "x_y" gives npos and is kept.
            if (fl::to_string(name).rfind("_", 0) != 0) public_names.append(name);
        }
        names = public_names;
    }
    // A name already bound in `m` is overwritten, so when two star imports share a name, the later
    // one wins.
    for (py::handle name : names) m.attr(name) = source.attr(name);
}

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    for (const char* name : names) m.attr(name) = fl::from_import(module, name);
}

}  // namespace

PYBIND11_MODULE(__modules__, m) {
    m.doc() = "frameloom's exploration views: glimpse, overview, column summaries, column pairs, "
              "predictive power and correlations.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("cellweave") = py::module_::import("cellweave");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("pps") = py::module_::import("predora");
    m.attr("go") = fl::from_import("frameloom.helper", "plotly_graph_objects")();
    m.attr("interactive") = fl::from_import("ipywidgets", "interactive");
    import_names(m, "pandas.api.types", {"is_numeric_dtype", "is_bool_dtype", "is_datetime64_any_dtype"});
    star_import(m, "frameloom.quorvis.base");
    // Named explicitly because a star import without `__all__` leaves out names with a leading
    // underscore; `replacing_outlet` looks this one up in the module.
    import_names(m, "frameloom.quorvis.base", {"_closing_what_it_replaces"});
    star_import(m, "frameloom.quorvis.constants");
    star_import(m, "frameloom.quorvis.plots");
    import_names(m, "frameloom.helper",
                 {"return_styled_df_as_widget", "DF_OLD", "notification", "VSpace", "string_to_code"});
    import_names(m, "frameloom.config", {"get_option"});
    import_names(m, "frameloom.widgets", {"GlimpseRow", "GlimpseHeader", "Singleselect", "Button"});
    import_names(m, "frameloom.quorvis.live_histogram", {"InteractiveHistogram"});
    import_names(m, "frameloom.quorvis.time_trend_view", {"UnivariateTimeseriesPlot", "BivariateTimeseriesPlot"});
    import_names(m, "frameloom.quorvis.utils",
                 {"_get_bin_settings", "_user_info_when_one_column_is_id", "_update_count_figure_data",
                  "_update_heatmap_figure_data", "create_bin_slider", "create_marginal_density_bar_chart",
                  "create_numeric_heatmap_layout_with_marginal_densities", "compute_numeric_to_cat_heatmap_data",
                  "compute_numeric_to_numeric_heatmap_data", "get_lower_bounds_of_bins", "heatmap_hovertext", "link",
                  "set_zero_to_nan", "value_counts"});
    import_names(m, "frameloom.quorvis.semantic_kinds", {"is_dtype_timedelta", "is_binary", "is_numeric", "is_object"});

    m.attr("SAMPLE_FOR_SCORES") = 5000;
    m.attr("PREDICTIVE_POWER_ERROR_SCORE") = 0;
    m.attr("EXCLUDE_ID_TYPE") = false;

    // The families come after the imports because `define` resolves decorators at once, whereas
    // names read through `global` are looked up only when a function runs.
    fl::quorvis::define_summaries(m);
    fl::quorvis::define_relations(m);
    fl::quorvis::define_predictive(m);
}
