// relations_plots.cpp: the exploration module's plots of a numeric column against a
// category column (box and violin plots with count bars, share histograms with a bin slider,
// histograms per class side by side, stacked and overlaid histograms) and the scatter plot
// of two numeric columns.
#include "relations.hpp"
#include "../marginal_axes.hpp"

namespace fl::quorvis {
namespace {

using relations::escape_html;
using relations::plotly;
using relations::plotly_built;
using relations::text;

// Plotly reads an axis domain as fractions of the plotting area, from 0 to 1: domain(0, 0.7) on a
// y axis takes the lower 70 percent, and domain(0.73, 1) leaves a gap of 0.03 above that.
py::list domain(double from, double to) { return fl::list_of(py::float_(from), py::float_(to)); }

// Each call looks the colour up again and returns a new dict, so no two traces share a marker
// object.
py::dict marker() {
    py::dict m;
    m["color"] = global("MARGINAL_DENSITY_COLOR");
    return m;
}

// The texts of `values` as plotly shows them: tick labels of a category axis read tags too.
py::list plotly_texts(py::handle values) {
    py::list texts;
    for (py::handle value : values) texts.append(plotly(value));
    return texts;
}

// The count of each of `classes` in the value count `table`, looked up by label: a list of
// booleans given to .loc would be taken as a mask.
py::list counts_of(py::handle table, py::handle classes) {
    // Value counts come in an order of their own, and the callers need the order of `classes`.
    // With counts b: 3 and a: 1, the classes [a, b] give [1, 3].
    py::dict by_label;
    py::object counts = table.attr("tolist")();
    Py_ssize_t position = 0;
    // `position` moves in step with the table's index, so each label is paired with the count at
    // its own place.
    for (py::handle label : table.attr("index")) by_label[label] = counts[py::int_(position++)];
    py::list result;
    // A class that the table does not count raises a KeyError here; it does not become a zero.
    for (py::handle label : classes) result.append(by_label[label]);
    return result;
}

// The two columns of `df` without the rows that miss a value in either, and each of them.
struct CleanPair {
    // All three hold the same rows in the same order, so rows picked by the values of one series
    // can be taken from the other.
    py::object frame, first, second;
};

CleanPair clean_pair(py::handle df, py::handle first, py::handle second) {
    // Both columns go through one dropna, so a row that misses either value leaves both. Dropping
    // from each column alone would leave series of different rows.
    py::object frame = df[fl::list_of(first, second)]
                           .attr("dropna")();
    py::object columns = frame.attr("iloc");
    py::object all_rows = global("slice")(py::none());
    // The columns are taken by position, not by name: if `first` and `second` name the same
    // column, looking it up by name would give a frame of two columns where a series is needed.
    return {frame, columns[py::make_tuple(all_rows, 0)], columns[py::make_tuple(all_rows, 1)]};
}

// A bin slider of the histograms: its first value is the bin count of the first drawing.
py::object bin_slider(py::object n_max_bins, const char* orientation) {
    // The callers read the slider's value for their first bin settings, so the handle and the
    // first drawing agree.
    return global("create_bin_slider")(py::arg("n_bins") = global("DEFAULT_N_BINS"), py::arg("n_min_bins") = 2,
                                       py::arg("n_max_bins") = n_max_bins, py::arg("step") = 1,
                                       py::arg("description") = "Bins", py::arg("readout") = true,
                                       py::arg("readout_format") = "d", py::arg("orientation") = orientation);
}

// ---------------------------------------------------------------- box and violin plots

// box_or_violin_plot(df, x, y, plot_type="violin", **kwargs)
py::object box_or_violin_plot(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y"), plot_type = a.get("plot_type");
    // Only "violin" turns on the violin branch. Another type takes the box's property names and
    // goes to plotly as the trace's type unchanged.
    const bool violin = plot_type.equal(py::str("violin"));
    CleanPair clean = clean_pair(a.get("df"), x, y);
    py::object x_series = clean.first, y_series = clean.second;

    py::list conditional_distributions;
    // The index of these counts drives both the loop over the groups and the count bars, so the
    // two list the same classes in the same order.
    py::object x_counts = global("value_counts")(x_series);
    // A violin shows its points unless told not to: its property is "points", not the box's
    // "boxpoints".
    const char* points = violin ? "points" : "boxpoints";
    // Adds the inner box and the mean line to a trace in place, and leaves the trace of a box plot
    // as it is. It serves the traces of the classes and the total alike.
    auto add_violin_elements = [&](py::dict& trace) {
        if (!violin) return;
        py::dict visible;
        visible["visible"] = true;
        trace["box"] = visible;
        trace["meanline"] = py::dict(visible);
    };
    for (py::handle group : x_counts.attr("index")) {
        // The rows are found in the x column and then taken from the y column, which works because
        // clean_pair gave both the same rows.
        py::object rows = relations::equal_rows(x_series, group);
        py::object y_values = y_series[rows];
        py::str label = plotly(group);
        // A list of one label, multiplied below by the number of values: a class of three rows
        // gets its label three times, one for each y value.
        py::list labels;
        labels.append(label);
        py::dict trace;
        trace["type"] = plot_type;
        // Each row's place on the category axis: the class as shown, like the count bars'.
        trace["x"] = labels.attr("__mul__")(py::len(y_values));
        trace["y"] = y_values;
        trace["name"] = label;
        trace[points] = false;
        add_violin_elements(trace);
        conditional_distributions.append(trace);
    }
    py::object go = global("go");
    // The bars name no x axis, so they share the first one with the boxes or violins, and each
    // count stands right above its class. Only their y axis is separate, because counts and column
    // values have different scales.
    py::object x_bar = plotly_built(go.attr("Bar"), py::arg("x") = plotly_texts(x_counts.attr("index")),
                                    py::arg("y") = x_counts,
                                    py::arg("yaxis") = "y2", py::arg("hoverinfo") = "y", py::arg("showlegend") = false,
                                    py::arg("marker") = marker(), py::arg("opacity") = global("BAR_OPACITY"));
    // The distribution of the whole cleaned y column, drawn to the right of the classes. It has an
    // x axis of its own but stays on the first y axis, so its values line up with those of the
    // classes.
    py::dict y_marginal_distribution;
    y_marginal_distribution["type"] = plot_type;
    y_marginal_distribution["y"] = y_series;
    y_marginal_distribution["xaxis"] = "x2";
    y_marginal_distribution["name"] = plotly(fl::join({text(y), py::str(" (total)")}));
    y_marginal_distribution["showlegend"] = false;
    y_marginal_distribution[points] = false;
    y_marginal_distribution["marker"] = marker();
    add_violin_elements(y_marginal_distribution);

    // This is the same Python list under a second name, not a copy: the two appends below also
    // lengthen conditional_distributions. The traces of the classes come first, then the bars,
    // then the total.
    py::list data = conditional_distributions;
    data.append(x_bar);
    data.append(y_marginal_distribution);

    py::dict layout, xaxis, yaxis, xaxis2, yaxis2;
    xaxis["title"] = plotly(x);
    // Without this, plotly would read labels such as "1" and "10" as numbers and space them by
    // value instead of side by side.
    xaxis["type"] = "category";
    xaxis["domain"] = domain(0, 0.8);
    yaxis["zeroline"] = true;
    yaxis["title"] = plotly(y);
    yaxis["domain"] = domain(0, 0.7);
    xaxis2["title"] = "";
    // The x axes split the width at 0.8 and 0.83, and the y axes split the height at 0.7 and 0.73.
    // The domains must not overlap, or the side plots would be drawn over the main one.
    xaxis2["domain"] = domain(0.83, 1);
    yaxis2["title"] = "Count";
    yaxis2["domain"] = domain(0.73, 1);
    // The count strip is only about a quarter of the height, so its ticks are kept to about four.
    yaxis2["nticks"] = 4;
    // Tall enough, and with a narrow top margin, that the count strip above the boxes has room
    // for its ticks: in plotly's default 450 pixels with 100 above, it was squashed to a sliver.
    layout["height"] = 520;
    py::dict margin;
    margin["t"] = 30;
    margin["b"] = 60;
    layout["margin"] = margin;
    layout["xaxis"] = xaxis;
    layout["yaxis"] = yaxis;
    layout["xaxis2"] = xaxis2;
    layout["yaxis2"] = yaxis2;
    return relations::figure_widget(py::arg("data") = data,
                        py::arg("layout") = relations::with_background(layout));
}

// boxplot(df, x, y, **kwargs) and violin_plot(df, x, y, **kwargs): the held plot type.
py::object box_or_violin_of_type(const fl::Args& a) {
    py::dict keywords(py::reinterpret_borrow<py::dict>(a.get("kwargs")));
    // The held type is written last, so it replaces a plot_type that the caller may have passed
    // among the keywords.
    keywords["plot_type"] = a.held(0);
    return relations::call_global("box_or_violin_plot", py::make_tuple(a.get("df"), a.get("x"), a.get("y")), keywords);
}

// ---------------------------------------------------------------- share histograms

// set_bin_size(change) of a histogram view's bin slider: held numeric_series, the histograms,
// the name of their bins ("xbins" or "ybins"), fig_widget.
py::object rebin_histograms(const fl::Args& a) {
    // Both callers must hold these values in this order, since they are read by position. The
    // `bins` value is the name of the attribute to set, not the bins themselves.
    py::object numeric_series = a.held(0), histograms = a.held(1), bins = a.held(2);
    // The bins are computed from the whole numeric column, not from the rows of one class, so the
    // histograms keep common bin edges after each move of the slider.
    py::object bin_settings = global("_get_bin_settings")(numeric_series, a.get("change")["new"]);
    relations::batch_update(a.held(3), [&] {
        // Each histogram's new bins are a plotly object built here, on the main thread, while
        // views may be building figures in the background.
        fl::HeldLock plotly_lock(global("PLOTLY_LOCK"));
        // One settings object goes to every histogram in the list, so none of them is left with
        // the former bins.
        for (py::handle histogram : histograms) py::setattr(histogram, bins, bin_settings);
    });
    return py::none();
}

// numeric_to_cat2_ppplot(df, numeric, cat, **kwargs)
py::object numeric_to_cat2_ppplot(const fl::Args& a) {
    py::object numeric = a.get("numeric"), cat = a.get("cat");
    CleanPair clean = clean_pair(a.get("df"), numeric, cat);
    py::object numeric_series = clean.first, cat_series = clean.second;
    py::list cat_classes = relations::sorted_classes(cat_series);
    py::object slider = bin_slider(global("MAX_N_BINS"), "horizontal");
    // The value is read from the slider, not from the default constant, so the first bins are
    // those that the handle shows.
    py::object bin_settings = global("_get_bin_settings")(numeric_series, slider.attr("value"));

    py::object go = global("go");
    py::list data;
    for (py::handle cat_class : cat_classes) {
        // The mean of 100 for the rows of the class and 0 for the others: its share in %.
        py::object shares = relations::equal_rows(cat_series, cat_class).attr("__mul__")(100);
        // Plotly averages the 0 and 100 values of the rows in each bin. In a bin of four rows,
        // three of class a and one of class b, the averages are 300 / 4 = 75 and 100 / 4 = 25,
        // which stack to 100. Each trace gets the whole numeric column, because the rows of the
        // other classes are needed as zeros.
        data.append(plotly_built(go.attr("Histogram"), py::arg("histfunc") = "avg", py::arg("y") = shares,
                                 py::arg("x") = numeric_series, py::arg("name") = plotly(cat_class),
                                 py::arg("xbins") = bin_settings, py::arg("orientation") = "v",
                                 py::arg("opacity") = global("BAR_OPACITY")));
    }
    // The shares say nothing about how many rows a bin holds, so this histogram shows the plain
    // counts above them, with the same bins on the same x axis.
    data.append(plotly_built(go.attr("Histogram"), py::arg("x") = numeric_series, py::arg("xbins") = bin_settings,
                             py::arg("yaxis") = "y2", py::arg("name") = plotly(numeric), py::arg("hoverinfo") = "x",
                             py::arg("opacity") = global("BAR_OPACITY"), py::arg("showlegend") = false,
                             py::arg("marker") = marker()));
    // Pandas sorts value counts by frequency, while the bars below are labelled in the order of
    // cat_classes, so the counts are put into that order first.
    py::list cat_counts = counts_of(cat_series.attr("value_counts")(), cat_classes);
    data.append(plotly_built(go.attr("Bar"), py::arg("y") = plotly_texts(cat_classes),
                             py::arg("x") = cat_counts, py::arg("orientation") = "h",
                             py::arg("yaxis") = "y3", py::arg("xaxis") = "x3", py::arg("opacity") = global("BAR_OPACITY"),
                             py::arg("name") = plotly(cat), py::arg("showlegend") = false,
                             py::arg("hoverinfo") = "none", py::arg("marker") = marker()));

    py::dict layout, yaxis, xaxis, legend;
    yaxis["title"] = plotly(fl::join({text(cat), py::str(" (share in %)")}));
    // The main plot ends at 0.73 of the height and at 0.7 of the width, which leaves a strip above
    // for the counts per bin and one at the right for the counts per class.
    yaxis["domain"] = domain(0, 0.73);
    yaxis["ticksuffix"] = "%";
    yaxis["hoverformat"] = ".1f";
    xaxis["title"] = plotly(numeric);
    xaxis["domain"] = domain(0, 0.7);
    legend["orientation"] = "h";
    layout["yaxis"] = yaxis;
    layout["xaxis"] = xaxis;
    fl::quorvis::set_marginal_axes(layout, plotly(cat));
    // Stacking is what makes the shares of a bin add up to one full column; drawn side by side or
    // overlaid, they would not show the whole.
    layout["barmode"] = "stack";
    layout["bargap"] = 0.1;
    layout["legend"] = legend;
    layout["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    layout["margin"] = plotly_built(go.attr("layout").attr("Margin"), py::arg("t") = 30);
    py::dict layout_keywords = relations::with_background(layout);
    py::object fig_widget = relations::figure_widget(py::arg("data") = data,
                                         py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));

    // The figure's own traces: changing them changes what the browser shows.
    py::list histograms;
    py::object traces = fig_widget.attr("data");
    // The loop stops before the last trace, the bar of class counts, which has no bins to change.
    // With two classes there are four traces: 0 and 1 are the shares, 2 is the histogram of all
    // rows, and 3 is left out. A trace appended after the bar would break this.
    for (std::size_t i = 0; i + 1 < py::len(data); ++i) histograms.append(traces[py::int_(i)]);
    // The held values follow the order in which rebin_histograms reads them. Observing only
    // "value" keeps changes of the slider's other properties from redrawing the histograms.
    slider.attr("observe")(fl::nested("numeric_to_cat2_ppplot", kModule,
                                      fl::Fn("set_bin_size", "change", &rebin_histograms)
                                          .hold({numeric_series, histograms, py::str("xbins"), fig_widget})),
                           py::arg("names") = "value");
    return global("widgets").attr("VBox")(fl::list_of(fig_widget, slider));
}

// cat2_to_cat2_ppplot(df, x, y, **kwargs)
py::object cat2_to_cat2_ppplot(const fl::Args& a) {
    // A column of two classes needs no plot of its own: the call goes on to the plot for more
    // categories, with the keywords passed along.
    return relations::call_global("cat10_to_cat10_ppplot", py::make_tuple(a.get("df"), a.get("x"), a.get("y")), a.get("kwargs"));
}

// ---------------------------------------------------------------- histograms per class

// cat2_to_numeric_ppplot(df, cat2, numeric, same_y_axis=False, **kwargs)
py::object cat2_to_numeric_ppplot(const fl::Args& a) {
    py::object cat2 = a.get("cat2"), numeric = a.get("numeric");
    CleanPair clean = clean_pair(a.get("df"), cat2, numeric);
    py::object cat2_series = clean.first, numeric_series = clean.second;
    py::list cat2_classes = relations::sorted_classes(cat2_series);
    if (cat2_classes.size() < 2) {
        // A sample, or dropping the rows that miss a value, may leave one class or none.
        return global("notification")(
            fl::join({py::str("There is nothing to compare: in the rows that have values in both columns, the column '"),
                      escape_html(cat2), py::str("' has fewer than two classes.")}),
            py::arg("type") = "info");
    }
    // The sides follow the sorted order of the classes: the first is drawn at the left and the
    // second at the right. The check above guarantees that both exist.
    py::object left_cat2 = cat2_classes[0], right_cat2 = cat2_classes[1];
    py::object left_num = numeric_series[relations::equal_rows(cat2_series, left_cat2)];
    py::object right_num = numeric_series[relations::equal_rows(cat2_series, right_cat2)];
    py::object slider = bin_slider(py::int_(100), "vertical");
    // Both sides get bins computed from the whole numeric column, so a bar at the left and the one
    // opposite it cover the same range of values.
    py::object bin_settings = global("_get_bin_settings")(numeric_series, slider.attr("value"));

    py::object go = global("go");
    // With orientation "h" the values run up the y axis and the counts run sideways. The left
    // histogram uses the first x axis and the right one x2, while both share the y axis.
    py::object left_histogram =
        plotly_built(go.attr("Histogram"), py::arg("y") = left_num, py::arg("ybins") = bin_settings,
                     py::arg("orientation") = "h", py::arg("hoverinfo") = "none",
                     py::arg("opacity") = global("BAR_OPACITY"), py::arg("name") = plotly(left_cat2));
    py::object right_histogram =
        plotly_built(go.attr("Histogram"), py::arg("y") = right_num, py::arg("ybins") = bin_settings,
                     py::arg("orientation") = "h", py::arg("hoverinfo") = "none", py::arg("name") = plotly(right_cat2),
                     py::arg("xaxis") = "x2", py::arg("opacity") = global("BAR_OPACITY"));
    // The counts are put into the order of cat2_classes, which is also the order of the bar
    // labels.
    py::list cat2_counts = counts_of(cat2_series.attr("value_counts")(), cat2_classes);
    py::object cat2_bar =
        plotly_built(go.attr("Bar"), py::arg("x") = plotly_texts(cat2_classes), py::arg("y") = cat2_counts,
                     py::arg("yaxis") = "y2", py::arg("xaxis") = "x3", py::arg("opacity") = global("BAR_OPACITY"),
                     py::arg("hoverinfo") = "y", py::arg("marker") = marker(), py::arg("name") = "");

    py::dict layout_left_xaxis, yaxis, xaxis2, yaxis2, xaxis3, layout;
    layout_left_xaxis["title"] = plotly(left_cat2);
    layout_left_xaxis["domain"] = domain(0, 0.5);
    // Reversing the left axis puts its zero at the middle of the figure, so the two histograms
    // grow away from a common line, back to back. Otherwise both grow to the right, each from the
    // left end of its own half.
    if (fl::truthy(a.get("same_y_axis"))) layout_left_xaxis["autorange"] = "reversed";
    yaxis["title"] = plotly(numeric);
    yaxis["domain"] = domain(0, 0.7);
    xaxis2["title"] = plotly(right_cat2);
    // The halves meet at 0.5 without a gap, so that reversed left bars and the right bars start
    // from the same line.
    xaxis2["domain"] = domain(0.5, 1);
    yaxis2["title"] = "Count";
    yaxis2["domain"] = domain(0.73, 1);
    // yaxis2 and xaxis3 are anchored to each other, which makes them a separate pair for the count
    // bars: a strip across the full width, above both histograms.
    yaxis2["anchor"] = "x3";
    xaxis3["title"] = plotly(cat2);
    xaxis3["side"] = "top";
    xaxis3["domain"] = domain(0, 1);
    xaxis3["anchor"] = "y2";
    xaxis3["tickvals"] = fl::list_of(py::str(""), py::str(""));
    layout["xaxis"] = layout_left_xaxis;
    layout["yaxis"] = yaxis;
    layout["xaxis2"] = xaxis2;
    layout["yaxis2"] = yaxis2;
    layout["xaxis3"] = xaxis3;
    layout["bargap"] = 0.1;
    layout["showlegend"] = false;
    layout["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    py::dict layout_keywords = relations::with_background(layout);
    py::object fig_widget =
        relations::figure_widget(py::arg("data") = fl::list_of(left_histogram, right_histogram, cat2_bar),
                     py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));
    py::object traces = fig_widget.attr("data");
    // Traces 0 and 1 are the two histograms, in the order of the data list above. Trace 2, the
    // count bar, is left out because it has no bins.
    py::object set_bin_size =
        fl::nested("cat2_to_numeric_ppplot", kModule,
                   fl::Fn("set_bin_size", "change", &rebin_histograms)
                       .hold({numeric_series, fl::list_of(traces[py::int_(0)], traces[py::int_(1)]),
                              py::str("ybins"), fig_widget}));
    slider.attr("observe")(set_bin_size, py::arg("names") = "value");
    return global("widgets").attr("HBox")(fl::list_of(slider, fig_widget));
}

// ---------------------------------------------------------------- stacked and overlaid histograms

// stacked_histogram(df, col_a, col_b, outlet=None, loading=None, **kwargs)
py::object stacked_histogram(const fl::Args& a) {
    py::object df = a.get("df"), col_a = a.get("col_a"), col_b = a.get("col_b"), outlet = a.get("outlet");
    py::object series_col_a = df[col_a].attr("dropna")();
    // One set of bins is computed from all present values of col_a and given to each class. If
    // each class had bins of its own, the stacked bars would not line up.
    py::object bin_settings = global("_get_bin_settings")(series_col_a, global("DEFAULT_N_BINS"));
    py::list cat_classes = relations::sorted_classes(df[col_b]);
    py::object go = global("go");
    py::list cat_class_histograms;
    for (py::handle cat_class : cat_classes) {
        py::object values = df[col_a][relations::equal_rows(df[col_b], cat_class)];
        // The legend entry joins the column and the class, so class 1 of a column "group" reads
        // "group 1"; a bare "1" would not tell what it stands for.
        cat_class_histograms.append(plotly_built(
            go.attr("Histogram"), py::arg("x") = values, py::arg("xbins") = bin_settings,
            py::arg("name") = plotly(fl::join({text(col_b), py::str(" "), text(cat_class)})),
            py::arg("opacity") = global("BAR_OPACITY")));
    }
    py::dict layout, xaxis, yaxis;
    xaxis["title"] = plotly(col_a);
    yaxis["title"] = "Count";
    // The count axis cannot be zoomed, so dragging in the plot zooms only along the values.
    yaxis["fixedrange"] = true;
    layout["barmode"] = "stack";
    layout["xaxis"] = xaxis;
    layout["yaxis"] = yaxis;
    layout["bargap"] = 0.05;
    py::dict layout_keywords = relations::with_background(layout);
    py::object fig = relations::figure_widget(py::arg("data") = cat_class_histograms,
                                  py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));
    // The figure replaces whatever the outlet showed before, and the same outlet is returned. The
    // assignment comes last, so a failure while building the figure leaves the former content in
    // place.
    outlet.attr("children") = py::make_tuple(fig);
    return outlet;
}

// compare_numeric_split_by_cat2(df, numeric, cat2, outlet=None, loading=None, **kwargs)
py::object compare_numeric_split_by_cat2(const fl::Args& a) {
    py::object df = a.get("df"), numeric = a.get("numeric"), cat2 = a.get("cat2"), outlet = a.get("outlet");
    py::list cat_classes = relations::sorted_classes(df[cat2]);
    py::object go = global("go");
    py::list cat_class_histograms;
    for (py::handle cat_class : cat_classes) {
        // No bins are passed here, unlike in stacked_histogram, so plotly chooses them.
        cat_class_histograms.append(plotly_built(
            go.attr("Histogram"), py::arg("x") = df[numeric][relations::equal_rows(df[cat2], cat_class)],
            py::arg("name") = plotly(fl::join({text(cat2), py::str(" "), text(cat_class)})),
            py::arg("opacity") = global("BAR_OPACITY")));
    }
    py::dict layout;
    // Overlaid bars all start at zero, so the heights of the classes can be compared directly; in
    // a stack only the lowest class starts there.
    layout["barmode"] = "overlay";
    layout["hovermode"] = "closest";
    py::dict layout_keywords = relations::with_background(layout);
    py::object fig = relations::figure_widget(py::arg("data") = cat_class_histograms,
                                  py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));
    py::object HTML = global("widgets").attr("HTML");
    // These texts go into HTML widgets, so the column names are escaped as HTML instead of going
    // through plotly(), which serves the figure's labels.
    py::object title = HTML(fl::join({py::str("Answers the question: How do the "), escape_html(numeric),
                                      py::str(" distributions compare if you split them by the "), escape_html(cat2),
                                      py::str(" class?")}));
    py::object subtitle = HTML(fl::join({py::str("For example: for a given "), escape_html(numeric),
                                         py::str(" bin, which is the most frequent "), escape_html(cat2), py::str(" class?")}));
    outlet.attr("children") = py::make_tuple(title, subtitle, fig);
    return outlet;
}

// ---------------------------------------------------------------- scatter plot

constexpr int kScatterMaxRows = 10000;

// scatter_figure(df): held numeric1, numeric2.
py::object scatter_figure(const fl::Args& a) {
    // The frame arrives with the call, while the column names were held when scatter() made the
    // callback. The figure therefore plots the rows it is handed, not those of the original frame.
    py::object df = a.get("df"), numeric1 = a.held(0), numeric2 = a.held(1);
    py::object go = global("go");
    py::dict layout, xaxis, yaxis;
    xaxis["title"] = plotly(numeric1);
    yaxis["title"] = plotly(numeric2);
    layout["hovermode"] = "closest";
    layout["xaxis"] = xaxis;
    layout["yaxis"] = yaxis;
    // With autosize off, the width and height below stay fixed instead of following the space
    // around the figure.
    layout["autosize"] = false;
    layout["width"] = 500;
    layout["height"] = 300;
    layout["margin"] = plotly_built(go.attr("layout").attr("Margin"), py::arg("l") = 50, py::arg("r") = 20,
                                    py::arg("b") = 40, py::arg("t") = 20);
    py::object trace = plotly_built(go.attr("Scatter"), py::arg("x") = df[numeric1], py::arg("y") = df[numeric2],
                                    py::arg("mode") = "markers");
    py::dict layout_keywords = relations::with_background(layout);
    return relations::figure_widget(py::arg("data") = fl::list_of(trace),
                        py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));
}

// scatter(df, numeric1, numeric2, outlet=None, loading=None, **kwargs)
py::object scatter(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    // The "," format groups the thousands, so 10000 reads "10,000". The text uses it twice, since
    // the limit and the size of the sample are the same constant.
    py::str rows = global("format")(kScatterMaxRows, ",");
    py::str notification_text = fl::join(
        {py::str("Plotting scatter plots with more than "), rows,
         py::str(" rows is not recommended because it takes a long time, it might freeze your browser and the plot is "
                 "hardly interpretable due to overplotting. Therefore, we randomly sampled "),
         rows, py::str(" rows.")});
    // No figure is built here. The sampler gets this callback, which takes only a frame, so the
    // two column names have to be held in it.
    py::object on_render = fl::nested("scatter", kModule,
                                      fl::Fn("scatter_figure", "df", &scatter_figure).hold({a.get("numeric1"), a.get("numeric2")}));
    // The sampler gets the full frame together with the limit named in the text; both use
    // kScatterMaxRows, so the message and the limit cannot drift apart.
    outlet.attr("children") = py::make_tuple(global("RowsSampler")(
        py::arg("df") = a.get("df"), py::arg("max_rows") = kScatterMaxRows, py::arg("notification_text") = notification_text,
        py::arg("on_render") = on_render));
    return outlet;
}

}  // namespace

// The functions read their arguments by the names in these signature texts, so a parameter renamed
// here must be renamed in its a.get() calls too. The plots that return their result and those that
// fill an outlet are registered with different decorators.
void define_relation_plots(py::module_& m) {
    define(m, fl::Fn("box_or_violin_plot", "df, x, y, plot_type='violin', **kwargs", &box_or_violin_plot),
           {"embeddable_plain_blocking"});
    // boxplot and violin_plot run the same function and differ only in the held string, which it
    // reads as held(0).
    define(m, fl::Fn("boxplot", "df, x, y, **kwargs", &box_or_violin_of_type).hold({py::str("box")}),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("violin_plot", "df, x, y, **kwargs", &box_or_violin_of_type).hold({py::str("violin")}),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("numeric_to_cat2_ppplot", "df, numeric, cat, **kwargs", &numeric_to_cat2_ppplot),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("cat2_to_cat2_ppplot", "df, x, y, **kwargs", &cat2_to_cat2_ppplot), {"embeddable_plain_blocking"});
    define(m,
           fl::Fn("cat2_to_numeric_ppplot", "df, cat2, numeric, same_y_axis=False, **kwargs", &cat2_to_numeric_ppplot),
           {"embeddable_plain_blocking"});
    define(m, fl::Fn("stacked_histogram", "df, col_a, col_b, outlet=None, loading=None, **kwargs", &stacked_histogram),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("compare_numeric_split_by_cat2", "df, numeric, cat2, outlet=None, loading=None, **kwargs",
                  &compare_numeric_split_by_cat2),
           {"embeddable_with_outlet_blocking"});
    define(m, fl::Fn("scatter", "df, numeric1, numeric2, outlet=None, loading=None, **kwargs", &scatter),
           {"embeddable_with_outlet_blocking"});
}

}  // namespace fl::quorvis
