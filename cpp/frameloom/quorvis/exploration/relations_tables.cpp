// relations_tables.cpp: the drill-down tables of the exploration module (a grid of the
// values of one column, whose selected rows open the subset of the frame below it; the same
// over a numeric column cut into bins, with a bin slider), moving columns to the front of a
// frame, and the top-N filter that lets a view made for few categories show a column of many.
#include "relations.hpp"

#include <limits>

namespace fl::quorvis {
namespace {

using relations::escape_html;
using relations::text;

constexpr auto kNumericDrilldownDoc =
    "Interactive widget. Create a slider and a table that lets the user bin values in columns x and then displays the "
    "distribution of y for the selected bins.";

// ---------------------------------------------------------------- drill-down table

// The grid's frame: one row per distinct value of `cat300` with the number of distinct values
// of `y_any` and of rows in its group, sorted by the value.
py::object uniques_overview(py::handle df, py::handle cat300, py::handle y_any) {
    py::object keys = df[cat300], values = df[y_any];
    // observed: bins that pd.cut made but no row falls into are no groups.
    auto by_keys = [&](py::handle series) {
        return series.attr("groupby")(keys, py::arg("sort") = false, py::arg("observed") = true);
    };
    py::object uniques =
        by_keys(values).attr("nunique")().attr("rename")(fl::join({py::str("Unique values of "), text(y_any)}));
    py::object counts = by_keys(keys).attr("count")().attr("rename")("Subset row count");
    py::object overview = global("pd").attr("concat")(py::make_tuple(uniques, counts), py::arg("axis") = 1);
    try {
        overview = overview.attr("sort_index")(py::arg("kind") = "stable");
    } catch (py::error_already_set& error) {
        // Values of different kinds (texts and numbers) cannot be ordered: their order in
        // the frame serves.
        if (!error.matches(PyExc_TypeError)) throw;
    }
    return overview.attr("reset_index")();
}

// handle_selection_changed(event, qgrid_widget, **kwargs): held df, cat300, y_any,
// filter_outlet, show_df_subset_string_list.
py::object handle_selection_changed(const fl::Args& a) {
    py::object positions = a.get("event")["new"];
    if (py::len(positions) < 1) return py::none();  // a cleared selection keeps the subset shown
    py::object df = a.held(0), cat300 = a.held(1), y_any = a.held(2), filter_outlet = a.held(3);
    py::object kwargs = a.get("kwargs");

    // Positions count in the frame the grid shows now, which the user may have sorted.
    py::object selected = a.get("qgrid_widget").attr("get_changed_df")().attr("iloc")[positions];
    // Boxed values (Timestamps, Intervals ...), in the order of the selected rows.
    py::list uniques = selected.attr("iloc")[py::make_tuple(global("slice")(py::none()), 0)]
                           .attr("drop_duplicates")()
                           .attr("tolist")();

    // The code line selects exactly the rows shown below: every value as the literal of its
    // own type, the column as a literal too.
    py::object string_to_code = global("string_to_code");
    py::list literals;
    for (py::handle value : uniques) literals.append(string_to_code(value));
    py::str subset_df_string = fl::join({py::str("df[df["), string_to_code(cat300), py::str("].isin(["),
                                         fl::join(", ", literals), py::str("])]")});
    py::object header;
    if (fl::truthy(a.held(4)[py::int_(0)])) {
        header = global("widgets").attr("HTML")(
            fl::join({py::str("<h3>Selected subset:</h3><br>"), escape_html(subset_df_string)}));
    } else {
        header = global("widgets").attr("HTML")("<h3>Selected subset:</h3>");
    }

    py::object subset_df = df[df[cat300].attr("isin")(uniques)];
    py::list top_columns;
    top_columns.append(cat300);
    top_columns.append(y_any);
    subset_df = global("change_df_column_order")(subset_df, top_columns);

    py::object object_overview = relations::call_global("generic_summary", py::make_tuple(global("column_object_distribution")), kwargs);
    py::dict subset_tab, raw_tab;
    subset_tab["title"] = fl::join({py::str("Subset "), text(y_any)});
    subset_tab["content"] =
        relations::call_global("new_lazy_widget_decorator", py::make_tuple(object_overview, subset_df, y_any), kwargs);
    raw_tab["title"] = "Raw data view";
    raw_tab["content"] = relations::call_global("new_lazy_widget_decorator", py::make_tuple(global("preview"), subset_df), kwargs);
    py::list tab_contents;
    tab_contents.append(subset_tab);
    tab_contents.append(raw_tab);
    py::object tabs = global("lazy_tabs")(tab_contents);

    filter_outlet.attr("children") = py::make_tuple(header, tabs);
    return py::none();
}

// cat_to_cat_uniques_table(df, cat300, y_any, show_df_subset_string=True, **kwargs)
py::object cat_to_cat_uniques_table(const fl::Args& a) {
    py::object df = a.get("df"), cat300 = a.get("cat300"), y_any = a.get("y_any");
    py::object overview_df = uniques_overview(df, cat300, y_any);
    py::object qwidget = global("qgrid_widget")(overview_df);
    py::object filter_outlet = replacing_outlet();
    filter_outlet.attr("children") = py::make_tuple(global("notification")(
        fl::join({py::str("Click on a row in the interactive table to see the distribution of "), escape_html(y_any),
                  py::str(" in the selected subset.")})));
    py::list show_df_subset_string_list;
    show_df_subset_string_list.append(a.get("show_df_subset_string"));
    // The frame is read, never changed: the grid shows the overview, the subset is a new frame.
    qwidget.attr("on")("selection_changed",
                       fl::nested("cat_to_cat_uniques_table", kModule,
                                  fl::Fn("handle_selection_changed", "event, qgrid_widget, **kwargs",
                                         &handle_selection_changed)
                                      .hold({df, cat300, y_any, filter_outlet, show_df_subset_string_list})));
    return py::make_tuple(qwidget, filter_outlet);
}

// ---------------------------------------------------------------- numeric drill-down

// set_bin_size(bins=10): held df (the view's own copy), x, y, kwargs, bin_size, new_x_name,
// plot_outlet.
py::object set_bin_size(const fl::Args& a) {
    py::object bins = a.get("bins");
    py::object df = a.held(0), x = a.held(1), y = a.held(2), kwargs = a.held(3), bin_size = a.held(4);
    py::object new_x_name = a.held(5), plot_outlet = a.held(6);
    // The slider's first run comes when the table for its value is in place already.
    if (py::object(bin_size[py::int_(0)]).equal(bins) && py::len(plot_outlet.attr("children")) > 0) return py::none();
    bin_size[py::int_(0)] = bins;
    // Infinite values fall into no bin: pd.cut cannot bin a range that has no end.
    const double infinity = std::numeric_limits<double>::infinity();
    py::list infinities;
    infinities.append(infinity);
    infinities.append(-infinity);
    py::object values = df[x].attr("replace")(infinities, global("np").attr("nan"));
    py::object binned = global("pd").attr("cut")(values, py::arg("bins") = bin_size[py::int_(0)],
                                                  py::arg("right") = false, py::arg("retbins") = true)[py::int_(0)];
    relations::set_column(df, new_x_name, binned);
    py::dict keywords;
    keywords["show_df_subset_string"] = false;
    for (auto item : py::reinterpret_borrow<py::dict>(kwargs)) keywords[item.first] = item.second;
    plot_outlet.attr("children") =
        py::make_tuple(relations::call_global("cat_to_cat_uniques_table", py::make_tuple(df, new_x_name, y), keywords));
    return py::none();
}

// numeric_to_cat_drilldown(df, x, y, **kwargs)
py::object numeric_to_cat_drilldown(const fl::Args& a) {
    // The binned column goes into a copy: the caller's frame never gains it.
    py::object df = a.get("df").attr("copy")();
    py::list bin_size;
    bin_size.append(10);
    py::str new_x_name = fl::join({py::str("binned "), text(a.get("x"))});
    py::object plot_outlet = replacing_outlet();
    py::object callback = fl::nested("numeric_to_cat_drilldown", kModule,
                                     fl::Fn("set_bin_size", "bins=10", &set_bin_size)
                                         .hold({df, a.get("x"), a.get("y"), a.get("kwargs"), bin_size, new_x_name, plot_outlet}));
    // Built here, so that its failure reaches the caller; interactive() runs the callback
    // with the slider's first value, its signature's default, and finds the table built.
    callback();
    py::object bin_slider = global("interactive")(callback, py::arg("bins") = py::make_tuple(2, 100, 1));
    // Each value rebuilds the table: only where the user lets go of the handle.
    for (py::handle control : bin_slider.attr("kwargs_widgets")) control.attr("continuous_update") = false;
    return py::make_tuple(bin_slider, plot_outlet);
}

// ---------------------------------------------------------------- column order

// change_df_column_order(df, top_columns, **kwargs)
py::object change_df_column_order(const fl::Args& a) {
    py::object df = a.get("df");
    py::list old_columns_list = df.attr("columns").attr("tolist")();
    for (py::handle column : a.get("top_columns")) old_columns_list.attr("remove")(column);
    py::list resorted_columns_list = global("list")(a.get("top_columns"));
    for (py::handle column : old_columns_list) resorted_columns_list.append(column);
    return df[resorted_columns_list];
}

// ---------------------------------------------------------------- top-N filter

// cat300_downsample_cat10_plot(base_plot, df, x, y, **kwargs)
py::object cat300_downsample_cat10_plot(const fl::Args& a) {
    py::object base_plot = a.get("base_plot"), df = a.get("df"), x = a.get("x"), y = a.get("y");
    py::object limit = global("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT");
    py::str message_html = fl::join(
        {py::str("The column '"), escape_html(x),
         py::str("' has many unique values. In order to provide a suitable analysis, we filtered the "), text(limit),
         py::str(" most common values of '"), escape_html(x), py::str("'")});
    py::object top_hint = global("notification")(message_html, py::arg("type") = "warning");
    py::object top_list = df[x].attr("value_counts")().attr("index").attr("tolist")()[global("slice")(
        0, global("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"))];
    py::object top_df = df[df[x].attr("isin")(top_list)];
    return py::make_tuple(top_hint, relations::call(base_plot, py::make_tuple(top_df, x, y), a.get("kwargs")));
}

}  // namespace

void define_relation_tables(py::module_& m) {
    define(m, fl::Fn("change_df_column_order", "df, top_columns, **kwargs", &change_df_column_order)
                  .doc("Change column order of df, moving top_columns to the front of df."));
    define(m,
           fl::Fn("cat_to_cat_uniques_table", "df, cat300, y_any, show_df_subset_string=True, **kwargs",
                  &cat_to_cat_uniques_table),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("numeric_to_cat_drilldown", "df, x, y, **kwargs", &numeric_to_cat_drilldown).doc(kNumericDrilldownDoc),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("cat300_downsample_cat10_plot", "base_plot, df, x, y, **kwargs", &cat300_downsample_cat10_plot),
           {"embeddable_plain_blocking"});
}

}  // namespace fl::quorvis
