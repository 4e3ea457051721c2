// summaries_grid.cpp: the exploration module's grid views: a frame in the read-only grid of
// cellweave (qgrid_widget, preview) and the rows in which a column's value is missing
// (missing_values, missing_values_rows).
#include "summaries.hpp"

#include <algorithm>

namespace fl::quorvis {

namespace {

// The grid shows at most this many rows at once; it scrolls through the others.
constexpr Py_ssize_t kMaxShownRows = 10;

// preview(df, **kwargs)
py::object preview(const fl::Args& a) { return global("qgrid_widget")(a.get("df")); }

// qgrid_widget(df, show_rows=None, **kwargs)
py::object qgrid_widget(const fl::Args& a) {
    py::object df = a.get("df");
    // Only the default is capped: a frame of 3 rows shows 3 and one of 500 shows 10, while a
    // show_rows given by the caller is used as it stands, even above 10.
    py::object show_rows = a.get("show_rows").is_none() ? py::object(py::int_(std::min<Py_ssize_t>(py::len(df), kMaxShownRows)))
                                          : a.get("show_rows");
    py::object visible_rows = show_rows + py::int_(2);
    py::dict options;
    options["forceFitColumns"] = false;
    // The grid shows the caller's own frame, not a copy: it must never edit it.
    options["editable"] = false;
    options["enableColumnReorder"] = true;
    // Both bounds get the same number, so the height is fixed by show_rows alone: 10 rows give 12
    // for each, a given 25 gives 27.
    options["minVisibleRows"] = visible_rows;
    options["maxVisibleRows"] = visible_rows;
    return global("cellweave").attr("show_grid")(df, py::arg("show_toolbar") = false, py::arg("grid_options") = options);
}

// missing_values(df, series_name, outlet=None, loading=None, **kwargs)
py::object missing_values(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    py::object widgets = global("widgets");
    py::object progress = widgets.attr("FloatProgress")(py::arg("value") = 0.0, py::arg("min") = 0.0,
                                                        py::arg("max") = 1.0);
    py::list loading;
    // The progress bar and the caller's loading widget fill the outlet while the rows are
    // computed. They are replaced only after missing_values_rows has returned, so if it throws,
    // this function leaves them in place.
    loading.append(progress);
    loading.append(a.get("loading"));
    outlet.attr("children") = loading;
    py::list rows;
    rows.append(global("missing_values_rows")(a.get("df"), a.get("series_name"), **kwargs));
    outlet.attr("children") = rows;
    return outlet;
}

// percent_string(ratio): "25.00%"
py::object percent_string(py::object ratio) {
    // Takes a ratio, not a per cent value: 1 missing of 3 rows comes in as 0.3333 and is written
    // as "33.33%".
    return py::str("{:2.2f}%").format(ratio * py::float_(100.0));
}

// missing_values_rows(df, series_name, **kwargs)
py::object missing_values_rows(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name");
    py::object widgets = global("widgets");
    py::object column = df[series_name];
    // pandas' count() leaves out missing cells, so the difference to the length is the number
    // missing: 8 rows with 6 valid give 2, a ratio of 0.25. The casts to double below keep that
    // division from truncating to 0.
    const Py_ssize_t valid_values_count = py::int_(column.attr("count")()).cast<Py_ssize_t>();
    const Py_ssize_t total_length = py::len(column);
    const Py_ssize_t n_missing = total_length - valid_values_count;
    // A frame without rows misses nothing.
    const double p_missing =
        total_length == 0 ? 0.0 : static_cast<double>(n_missing) / static_cast<double>(total_length);
    py::object mask = column.attr("isnull")();
    py::object detail;
    // A column without rows sums to 0 as well and takes this branch, so its ratio is never shown.
    if (!(mask.attr("sum")() > py::int_(0))) {
        // The label is put into HTML and may contain markup characters, hence the escaping; the
        // count line below is built from numbers only.
        detail = widgets.attr("HTML")(fl::join({escape_html(series_name), py::str(" has no missing values!")}));
    } else {
        py::object count_line = widgets.attr("HTML")(
            fl::join({py::str("<b>"), text(py::int_(n_missing)), py::str("</b> missing values - "),
                      percent_string(py::float_(p_missing)), py::str(" of all rows are missing")}));
        py::list first;
        first.append(series_name);
        // The mask that decided the branch also selects the rows, so the grid agrees with the test
        // above. The selected rows keep their index labels from df.
        py::object preview_df = global("change_df_column_order")(df[mask], first);
        py::list both;
        both.append(count_line);
        // The grid's height follows the selection, not df: 2 missing rows show 2.
        both.append(global("preview")(preview_df));
        detail = widgets.attr("VBox")(both);
    }
    py::list outer;
    outer.append(detail);
    return widgets.attr("VBox")(outer);
}

}  // namespace

// The views look each other up by name when they are called, so preview can be defined before the
// qgrid_widget it relies on.
void define_grid_views(py::module_& m) {
    define(m, fl::Fn("preview", "df, **kwargs", &preview).doc("`df` in the grid."),
           {"high_level_function", "embeddable_plain_async"});
    define(m, fl::Fn("qgrid_widget", "df, show_rows=None, **kwargs", &qgrid_widget)
                  .doc("A read-only grid of `df` that shows `show_rows` rows at once (at most 10 unless given)."));
    define(m,
           fl::Fn("missing_values", "df, series_name, outlet=None, loading=None, **kwargs", &missing_values)
               .doc("How many values of the column `series_name` are missing, and the rows in which they are."),
           {"high_level_function", "embeddable_with_outlet_async"});
    define(m, fl::Fn("missing_values_rows", "df, series_name, **kwargs", &missing_values_rows)
                  .doc("The count of the missing values of the column `series_name` above the grid of their rows."));
}

}  // namespace fl::quorvis
