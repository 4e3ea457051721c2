// summaries.hpp: what the sources of the column summaries, glimpse and overview share: the
// parts of the family, defined in the module's order by define_summaries, small text
// helpers, and the counts of a column that one summary computes once for all its parts.
#pragma once

#include "exploration.hpp"

#include <optional>

namespace fl::quorvis {

// The family's definitions, in the order of the module (see summaries.cpp).
void define_lazy_collections(py::module_& m);   // lazy_collection, lazy_accordion, lazy_tabs
void define_overview(py::module_& m);           // overview
void define_glimpse(py::module_& m);            // missing_values_count ... glimpse
void define_grid_views(py::module_& m);         // preview, qgrid_widget, missing_values, missing_values_rows
void define_column_distributions(py::module_& m);  // column_numeric_distribution, column_object_distribution
void define_tabbed_summary(py::module_& m);     // generic_column_summary_tabbed
void define_small_summaries(py::module_& m);    // column_small_summary ... generic_summary
void define_numeric_stats(py::module_& m);      // numeric_stats_dense, numeric_dist_stats_df, numeric_pos_neg_stats_df
void define_category_count(py::module_& m);     // category_count
void define_column_summary(py::module_& m);     // column_summary ... column_summary_with_tabs
void define_datetime_distribution(py::module_& m);  // datetime_column_distribution
void define_columns_list(py::module_& m);       // columns, ColumnsList, over_time
void define_toggle_output(py::module_& m);      // create_toggle_output

// str(value).
py::str text(py::handle value);
// The type str, as astype takes it.
py::object str_type();
// The value's text, escaped for HTML (the package helper's `escape`).
py::str escape_html(py::handle value);
// A copy of `kwargs` (a view's pass-through keywords), so that a view can add to it.
py::dict copy_of(py::handle kwargs);
// The cell style of the summaries' tables: {"background-color": "white"}.
py::dict white_cells();

// A function that calls the module's view `name` with its arguments, looking the view up
// when it is called: a lazily built tab or toggle finds its view when first opened, so a
// view that is replaced (or not there) changes only what that tab shows.
py::object view_named(const char* name);

// The tab section of a view called in a notebook (`flm.glimpse(df)`), which has no
// interface whose tabs the views it opens (a column's summary) could go into: a new one,
// also set as `parent_tabs` in `kwargs`. None when the caller gave tabs.
py::object own_tabs_of(py::dict& kwargs);
// `tabs` holding `content` (widgets, in order) as its first tab, titled `title`.
py::object in_own_tabs(py::object tabs, const char* title, py::list content);
// `content` shown in `outlet`: as its children, or, for a view with tabs of its own
// (`own_tabs`, from own_tabs_of), in those tabs as the first one, titled `title`.
void show_in_outlet(py::handle outlet, py::object own_tabs, const char* title, py::list content);

// The counts of one column that every part of its summary needs: its number of values
// (valid and missing), its distinct values and how often each occurs. Each is computed on
// first use and kept.
class ColumnFacts {
public:
    explicit ColumnFacts(py::object series);

    const py::object& series() const { return series_; }
    Py_ssize_t rows() const { return rows_; }
    Py_ssize_t valid();
    Py_ssize_t missing() { return rows_ - valid(); }
    // How often each distinct non-missing value occurs, most frequent first, ties in the
    // order of first appearance (the module's `value_counts`). Cells that cannot be hashed
    // (lists, dicts) are counted by their text.
    py::object counts();
    Py_ssize_t distinct();
    // Whether the column holds cells that cannot be hashed: no summary of values fits it.
    bool unhashable();

private:
    bool is_object_dtype() const;

    py::object series_;
    Py_ssize_t rows_;
    std::optional<Py_ssize_t> valid_, distinct_;
    py::object counts_;
    bool unhashable_ = false;
};

// While one column's summary is built, its parts (the views it calls by name on the same
// thread) share one ColumnFacts: a scope opened for a column finds the scope of the
// summary being built when that is about the same column of the same frame (or the same
// series), and otherwise counts anew. A later build (a tab opened afterwards) counts anew,
// so a summary never shows counts of a frame that changed since.
class FactsScope {
public:
    FactsScope(py::handle df, py::handle label);
    explicit FactsScope(py::handle series);
    ~FactsScope();
    FactsScope(const FactsScope&) = delete;
    FactsScope& operator=(const FactsScope&) = delete;

    ColumnFacts& facts() { return *facts_; }

private:
    void open(py::object series);

    py::object df_, label_;
    std::optional<ColumnFacts> own_;
    ColumnFacts* facts_ = nullptr;
    FactsScope* previous_ = nullptr;
    bool pushed_ = false;
};

}  // namespace fl::quorvis
