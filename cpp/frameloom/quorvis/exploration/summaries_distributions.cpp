// summaries_distributions.cpp: the exploration module's distributions of one column by its
// kind: the value counts of a categorical column (column_object_distribution), the
// histogram and statistics of a numeric column (column_numeric_distribution), the rows over
// time of a datetime column (datetime_column_distribution), and the number of distinct
// values of a series (category_count).
#include "summaries.hpp"

#include <algorithm>

namespace fl::quorvis {

namespace {

// The value table shows this many of the most frequent values; the grid behind its toggle
// shows all.
constexpr Py_ssize_t kShownValues = 10;

py::object column_list(const char* label) {
    py::list labels;
    labels.append(label);
    return labels;
}

// column_numeric_distribution(df, series_name, target=None, outlet=None, loading=None, **kwargs)
py::object column_numeric_distribution(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name"), outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    py::object stats = global("numeric_stats_dense")(df, series_name);
    py::object histogram;
    {
        // Summaries are built off the main thread, maybe two at once: plotly's shared
        // templates must not be read half-made.
        fl::HeldLock plotly(fl::from_import("frameloom.helper", "PLOTLY_LOCK"));
        histogram = global("InteractiveHistogram")(df, series_name, **kwargs);
    }
    py::object row = global("widgets").attr("HBox")(py::make_tuple(histogram, stats));
    // Side by side where the notebook is wide enough for both, else the statistics below the
    // histogram: beside it in a narrow row they stood over its right bars.
    row.attr("add_class")("frameloom-figure-row");
    py::list side_by_side;
    side_by_side.append(row);
    outlet.attr("children") = side_by_side;
    return outlet;
}

// column_object_distribution(df, series_name, target=None, outlet=None, loading=None, **kwargs)
py::object column_object_distribution(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name"), outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    FactsScope scope(df, series_name);
    ColumnFacts& facts = scope.facts();
    const Py_ssize_t categories_count = global("category_count")(facts.series()).cast<Py_ssize_t>();
    const bool more_than_shown = categories_count > kShownValues;
    const Py_ssize_t shown_categories = more_than_shown ? kShownValues : categories_count;
    py::str header = more_than_shown
                         ? fl::join({py::str("Top "), text(py::int_(kShownValues)), py::str(" values of column")})
                         : py::str("All value counts of column");
    const Py_ssize_t count = facts.valid();
    // Built column by column: pandas 2 calls the counts "count" and names their index after
    // the column, so renaming what reset_index gives would miss (and a column named "count"
    // would collide with them).
    py::object counts = facts.counts();
    py::object count_values = counts.attr("to_numpy")();
    py::object percents = count_values * py::float_(100.0) / py::int_(count);
    py::dict columns;
    columns[header] = counts.attr("index");
    columns["Count"] = count_values;
    columns["%"] = percents;
    columns["Cum. count"] = count_values.attr("cumsum")();
    columns["Cum. %"] = percents.attr("cumsum")();
    py::object values_df = global("pd").attr("DataFrame")(columns);

    py::object styled = values_df.attr("head")(kShownValues).attr("style");
    if (shown_categories > 0) {
        py::object color = global("COLOR_BLUE_LIGHT");
        // The last shown row's cumulative share: each bar then covers as much of its cell as
        // its value says. Sums of shares can exceed 100 by a rounding error, which the bar refuses.
        const double cumulative = values_df["Cum. %"].attr("iloc")[py::int_(shown_categories - 1)].cast<double>();
        styled = styled.attr("bar")(py::arg("subset") = column_list("Count"), py::arg("color") = color,
                                    py::arg("align") = "mid")
                     .attr("bar")(py::arg("subset") = column_list("Cum. %"),
                                  py::arg("width") = std::clamp(cumulative, 0.0, 100.0), py::arg("color") = color,
                                  py::arg("align") = "mid");
    }
    py::dict formats;
    formats["%"] = "{:.1f}";
    formats["Cum. %"] = "{:.1f}";
    styled = styled.attr("format")(formats)
                 .attr("set_properties")(**white_cells())
                 .attr("hide")(py::arg("axis") = "index");
    py::list final_output;
    final_output.append(global("return_styled_df_as_widget")(styled));
    if (more_than_shown) {
        py::object lazy = global("new_lazy_widget_decorator")(view_named("preview"), values_df, **kwargs);
        py::object toggle = global("create_toggle_output")("all value counts", lazy);
        final_output.append(global("widgets").attr("VBox")(toggle));
    }
    outlet.attr("children") = final_output;
    return outlet;
}

// category_count(series, **kwargs)
py::object category_count(const fl::Args& a) {
    FactsScope scope(a.get("series"));
    return py::int_(scope.facts().distinct());
}

// content(df): held (series_name, kwargs)
py::object datetime_content(const fl::Args& a) {
    py::dict kwargs = a.held(1);
    return global("UnivariateTimeseriesPlot")(a.get("df"), a.held(0), **kwargs);
}

// datetime_column_distribution(df, series_name, **kwargs)
py::object datetime_column_distribution(const fl::Args& a) {
    py::object content = fl::nested(a, fl::Fn("content", "df", &datetime_content).hold({a.get("series_name"), a.get("kwargs")}));
    return global("RowsSampler")(py::arg("df") = a.get("df"), py::arg("max_rows") = global("get_option")("plotly.row_limit"),
                                 py::arg("on_render") = content);
}

}  // namespace

void define_column_distributions(py::module_& m) {
    const char* outlet_view = "df, series_name, target=None, outlet=None, loading=None, **kwargs";
    define(m,
           fl::Fn("column_numeric_distribution", outlet_view, &column_numeric_distribution)
               .doc("Summary statistics and univariate plot for numeric column series_name."),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("column_object_distribution", outlet_view, &column_object_distribution)
               .doc("Categorical univariate summary of column series_name."),
           {"embeddable_with_outlet_blocking"});
}

void define_category_count(py::module_& m) {
    define(m, fl::Fn("category_count", "series, **kwargs", &category_count)
                  .doc("The number of distinct non-missing values of `series`."));
}

void define_datetime_distribution(py::module_& m) {
    define(m,
           fl::Fn("datetime_column_distribution", "df, series_name, **kwargs", &datetime_column_distribution)
               .doc("The rows of `df` over time along the datetime column `series_name`, on a sample of at most "
                    "the option \"plotly.row_limit\" rows."),
           {"embeddable_plain_blocking"});
}

}  // namespace fl::quorvis
