// relations.hpp: what the sources of the column-pair views share (relations*.cpp): the
// family's parts in their order of definition, and small helpers of the views.
//
// The views find each other, and every function of the other families, by name in the
// module namespace when they run (fl::quorvis::global), never by C++ symbol.
#pragma once

#include "exploration.hpp"

#include <utility>
#include <vector>

namespace fl::quorvis {

// The parts of the family, defined in this order by define_relations.
void define_relation_entries(py::module_& m);   // relation_<A>_to_<B>, special views, composers
void define_relation_tables(py::module_& m);    // drill-down tables, column order, top-N filter
void define_relation_plots(py::module_& m);     // box/violin, share and stacked histograms, scatter
void define_relation_heatmaps(py::module_& m);  // binned heatmaps with bin sliders, hexbin
void define_relation_dispatch(py::module_& m);  // classes, compare, plot, datetime pair tabs
void define_bivariate_plot(py::module_& m);     // flm.bivariate_plot

namespace relations {

using fl::quorvis::call;

// The function of the module called `name` with (*args, **kwargs), looked up now.
py::object call_global(const char* name, py::tuple args, py::handle kwargs);

// frame[label] = values, as a Python caller does it.
void set_column(py::handle frame, py::handle label, py::handle values);

// Heatmap cells for plotly: a nested list with None where a value is missing. The browser
// gets the cells as JSON, which has no NaN.
py::object plotly_cells(py::handle cells);

// `values` unpacked into exactly `count` items, with the interpreter's unpacking errors.
py::tuple unpack(py::handle values, std::size_t count);

// A label or value as text (str), escaped for HTML, and as plotly shows it literally.
py::str text(py::handle value);
py::str escape_html(py::handle value);
py::str plotly(py::handle value);

// The layout entries of a view followed by those of PLOTLY_BACKGROUND; an entry that both
// give is the interpreter's duplicate-keyword TypeError, as in go.Layout(**a, **b).
py::dict with_background(py::dict layout);

// The distinct values of `series` (missing values included) sorted ascending, or in their
// order of first appearance when they cannot be compared (texts mixed with numbers).
py::list sorted_classes(py::handle series);

// The rows of `series` that hold `value`: none for a missing value (it equals nothing), and
// a tuple is one value, not a sequence to compare element by element.
py::object equal_rows(py::handle series, py::handle value);

// `mapping` as a new dict with `name` = `value` first; `name` already in it is the
// duplicate-keyword TypeError that `callee` would raise.
py::dict with_keyword_first(const char* callee, const char* name, py::handle value, py::handle mapping);

// maker(args...), a plotly figure, trace or layout part, built holding PLOTLY_LOCK: views build
// their figures off the main thread, and plotly's shared templates are not safe to build from
// two threads at once. The arguments are worked out before the lock is taken, and it is held
// for this one construction only, never while other code of the views runs.
template <class... Args>
py::object plotly_built(py::object maker, Args&&... args) {
    fl::HeldLock plotly_lock(global("PLOTLY_LOCK"));
    return maker(std::forward<Args>(args)...);
}

// The platform's figure widget (frameloom.helper.figure_widget) of `data=` and `layout=`,
// built as plotly_built builds.
template <class... Args>
py::object figure_widget(Args&&... args) {
    return plotly_built(fl::from_import("frameloom.helper", "figure_widget"), std::forward<Args>(args)...);
}

// Runs `changes` inside fig.batch_update(), so that the browser gets them as one update.
template <class Changes>
void batch_update(py::handle figure, Changes&& changes) {
    fl::within(figure.attr("batch_update")(), std::forward<Changes>(changes));
}

}  // namespace relations
}  // namespace fl::quorvis
