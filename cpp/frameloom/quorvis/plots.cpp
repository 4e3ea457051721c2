// plots.cpp: frameloom.quorvis.plots, the figures of two category columns: the predictive
// power plots (stacked class shares, a share heatmap, side-by-side count panels), the
// stacked bar chart, the facet bar plot and the mosaic. Each plot is a view decorated with
// embeddable_plain_blocking that returns a plotly FigureWidget.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "frameloom/percent.hpp"

#include "class_pairs.hpp"
#include "marginal_axes.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr auto kModule = "frameloom.quorvis.plots";
const fl::Globals global{kModule};

const char* const kMaybeExpandValueCountsDoc =
    "\n"
    "    The subset_value_count series needs to have all indices that total_value_count has\n"
    "    If an index does not exist, the value should be filled with a 0\n"
    "    ";
const char* const kStackedBarChartDoc =
    "\n    A stacked bar chart, where y is the group variable and x is on the x axis.\n    ";
const char* const kFacetBarPlotDoc = "\n    A bar plot of x, facetted by y.\n    ";
const char* const kMosaicPlotDoc =
    "\n    A figure widget for a mosaic plot (used to display two binary variables).\n    ";

// The plots that compare the first two classes of a column say why they show nothing else.
constexpr auto kTooFewClasses =
    "This plot compares the first two classes of <b>%s</b>, but among the rows in which <b>%s</b> and "
    "<b>%s</b> both have a value it has %s.";

// ---------------------------------------------------------------- small helpers

using Table = std::vector<std::int64_t>;

py::list numbers(std::initializer_list<double> values) {
    py::list out;
    for (double value : values) out.append(value);
    return out;
}

// A label as the figure shows it: its text, escaped for plotly.
py::object text(py::handle value) { return global("plotly_text")(value); }

// The classes of a value count as the figure shows them: every class by its text, so that
// tags in data never reach plotly and any value can be drawn.
py::list shown_classes(py::handle counts) {
    py::list out;
    for (py::handle value : counts.attr("index")) out.append(text(value));
    return out;
}

// `scale` x count / total; 0 for a class without rows, which a value count never lists.
double share(std::int64_t count, std::int64_t total, double scale) {
    return total == 0 ? 0.0 : scale * static_cast<double>(count) / static_cast<double>(total);
}

py::object counts_list(py::handle counts) { return counts.attr("tolist")(); }

py::dict marker_colour() {
    py::dict marker;
    marker["color"] = global("MARGINAL_DENSITY_COLOR");
    return marker;
}

// plotly's objects are made holding the package's plotly lock: figures built on other threads
// at the same time share plotly's templates with them.
py::object plotly_object(const char* kind, py::dict keywords) {
    fl::HeldLock plotly(global("PLOTLY_LOCK"));
    return global("go").attr(kind)(**keywords);
}

py::object bar(py::dict keywords) { return plotly_object("Bar", keywords); }

// The keywords of a bar trace of one class, `name`, in the plots' bar opacity.
py::dict class_bar(py::handle x, py::handle y, const char* orientation, py::handle name) {
    py::dict keywords;
    keywords["x"] = x;
    keywords["y"] = y;
    keywords["orientation"] = orientation;
    keywords["opacity"] = global("BAR_OPACITY");
    keywords["name"] = name;
    return keywords;
}

// The axis of a column's classes beside the count bars: the lower left 70% of the figure.
py::dict category_axis(py::handle column) {
    py::dict axis;
    axis["title"] = text(column);
    axis["domain"] = numbers({0, 0.7});
    axis["type"] = "category";
    return axis;
}

// go.Layout(**keywords, **PLOTLY_BACKGROUND), with the interpreter's checks of that call: the
// background must be a mapping of texts and must not repeat a keyword.
py::object layout(py::dict keywords) {
    fl::merge_keywords("Layout", keywords, global("PLOTLY_BACKGROUND"));
    return plotly_object("Layout", keywords);
}

py::object margin(py::dict keywords) {
    fl::HeldLock plotly(global("PLOTLY_LOCK"));  // a layout part, as for plotly_object
    return global("go").attr("layout").attr("Margin")(**keywords);
}

py::object figure(py::list data, py::object figure_layout) {
    fl::HeldLock plotly(global("PLOTLY_LOCK"));
    return fl::from_import("frameloom.helper", "figure_widget")(data, figure_layout);
}

using Codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Marks = py::array_t<bool>;

// One column of a plot: all of its rows, with the code of each row's value (negative where
// it is missing) and the distinct values the codes stand for.
struct Column {
    py::object series;
    Codes codes;
    py::object values;
};

Column column(py::handle df, py::handle label) {
    py::object series = df.attr("__getitem__")(label);
    py::tuple factorized = series.attr("factorize")();
    return {series, Codes(factorized[0]), factorized[1]};
}

// The two columns of a plot and their complete rows, the rows in which neither is missing:
// every count and share of a plot is taken over these rows only.
struct CompleteRows {
    Column x, y;
    py::object first, second;  // the values of the complete rows
    std::size_t rows = 0;      // all rows
};

// The rows of `series` that `marks` marks.
py::object marked_rows(py::handle series, const Marks& marks) { return series.attr("__getitem__")(marks); }

CompleteRows complete_rows(py::handle df, py::handle first, py::handle second) {
    // The missing values are found with the codes, in the same pass that finds the distinct
    // values: a separate test for missing values costs more than the counting itself.
    CompleteRows out{column(df, first), column(df, second), {}, {}, 0};
    out.rows = static_cast<std::size_t>(out.x.codes.size());
    if (static_cast<std::size_t>(out.y.codes.size()) != out.rows) throw py::value_error("the two columns differ in length");
    Marks complete(static_cast<py::ssize_t>(out.rows));
    std::size_t found = 0;
    {
        fl::LockReleased unlocked;
        found = fl::quorvis::mark_complete_rows(out.x.codes.data(), out.y.codes.data(), out.rows,
                                                complete.mutable_data());
    }
    const bool all = found == out.rows;
    out.first = all ? out.x.series : marked_rows(out.x.series, complete);
    out.second = all ? out.y.series : marked_rows(out.y.series, complete);
    return out;
}

// The class of each distinct value of `column` among the classes of its value count.
struct Classes {
    Codes positions;
    fl::quorvis::CodedColumn coded;
};

Classes classes(const Column& column, py::handle counts) {
    Classes out{Codes(counts.attr("index").attr("get_indexer")(column.values)), {}};
    out.coded = {column.codes.data(), out.positions.data(), static_cast<std::size_t>(out.positions.size()),
                 static_cast<std::size_t>(py::len(counts))};
    return out;
}

// The complete rows of each pair of classes, in the order of the two value counts: one pass
// over the rows, however many classes there are.
struct ClassPairs {
    std::size_t n_x = 0, n_y = 0;
    Table table;
    std::int64_t at(std::size_t x, std::size_t y) const { return table[x * n_y + y]; }
    std::int64_t x_total(std::size_t x) const {
        std::int64_t total = 0;
        for (std::size_t y = 0; y < n_y; ++y) total += at(x, y);
        return total;
    }
    std::vector<std::int64_t> x_totals() const {
        std::vector<std::int64_t> totals(n_x);
        for (std::size_t x = 0; x < n_x; ++x) totals[x] = x_total(x);
        return totals;
    }
    // The rows of the y-th class of y in each class of x.
    py::list y_counts(std::size_t y) const {
        py::list out;
        for (std::size_t x = 0; x < n_x; ++x) out.append(at(x, y));
        return out;
    }
    // The share of the y-th class of y among the rows of each class of x (`x_totals`), times
    // `scale`; 0 where they never meet.
    py::list y_shares(std::size_t y, const std::vector<std::int64_t>& x_totals, double scale) const {
        py::list out;
        for (std::size_t x = 0; x < n_x; ++x) out.append(share(at(x, y), x_totals[x], scale));
        return out;
    }
};

// The complete rows of two columns and the value count of each over them.
struct CountedRows {
    CompleteRows rows;
    py::object x_counts, y_counts;
};

CountedRows counted_rows(py::handle df, py::handle x, py::handle y) {
    CountedRows out{complete_rows(df, x, y), {}, {}};
    py::object value_counts = global("value_counts");
    out.x_counts = value_counts(out.rows.first);
    out.y_counts = value_counts(out.rows.second);
    return out;
}

ClassPairs class_pairs(const CompleteRows& rows, py::handle x_counts, py::handle y_counts) {
    Classes x = classes(rows.x, x_counts), y = classes(rows.y, y_counts);
    ClassPairs pairs;
    pairs.n_x = x.coded.n_classes;
    pairs.n_y = y.coded.n_classes;
    bool counted = false;
    {
        fl::LockReleased unlocked;
        counted = fl::quorvis::count_class_pairs(x.coded, y.coded, rows.rows, pairs.table);
    }
    if (!counted) throw py::value_error("a value could not be matched to its class in the value counts");
    return pairs;
}

ClassPairs class_pairs(const CountedRows& counted) {
    return class_pairs(counted.rows, counted.x_counts, counted.y_counts);
}

// The notice of a plot that needs two classes of `column` among the complete rows.
py::object too_few_classes(py::handle column, py::handle other, std::size_t found) {
    py::object escape = global("escape");
    py::str message = fl::percent(kTooFewClasses, py::make_tuple(escape(column), escape(column), escape(other),
                                                                 found == 0 ? "none" : "only one"));
    return global("notification")(message, py::arg("type") = "info");
}

// ---------------------------------------------------------------- maybe_expand_value_counts

// maybe_expand_value_counts(subset_value_count, total_value_count)
py::object maybe_expand_value_counts(const fl::Args& a) {
    // Always reindexed, also when the sizes agree: the plots lay the counts beside the whole
    // column's classes by position, so the subset must list them in that order.
    return a.get("subset_value_count").attr("reindex")(a.get("total_value_count").attr("index"), py::arg("fill_value") = 0);
}

// ---------------------------------------------------------------- predictive power plots

// mosaic_plot(df, x, y, **kwargs)
py::object mosaic_plot(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y");
    const double MAX_SHARE = 100;
    const int FIGURE_MARGIN = 40;
    CountedRows counted = counted_rows(a.get("df"), x, y);
    py::object x_counts = counted.x_counts, y_counts = counted.y_counts;
    if (py::len(x_counts) < 2) return too_few_classes(x, y, py::len(x_counts));
    ClassPairs pairs = class_pairs(counted);

    const std::vector<std::int64_t> x_totals = pairs.x_totals();
    std::int64_t all_rows = 0;
    for (std::int64_t total : x_totals) all_rows += total;
    py::list weights;
    std::vector<double> weight_values;
    for (std::int64_t total : x_totals) {
        weight_values.push_back(share(total, all_rows, MAX_SHARE));
        weights.append(weight_values.back());
    }
    // bar_x_values: the centres of the two columns, the first from 0 to weights[0], the
    // second from there to MAX_SHARE.
    auto bar_x_values = [&](const std::vector<double>& w) { return numbers({w[0] / 2, MAX_SHARE - w[1] / 2}); };

    py::dict textfont, outline, marker;
    textfont["family"] = "Arial";
    textfont["size"] = 11;
    outline["color"] = "white";
    outline["width"] = 2;
    marker["line"] = outline;
    py::list subset_bars;
    py::list y_classes = shown_classes(y_counts);
    for (std::size_t j = 0; j < pairs.n_y; ++j) {
        py::dict keywords =
            class_bar(bar_x_values(weight_values), pairs.y_shares(j, x_totals, MAX_SHARE), "v", y_classes[j]);
        keywords["width"] = weights;
        keywords["textfont"] = textfont;
        keywords["marker"] = marker;
        subset_bars.append(bar(keywords));
    }

    py::dict xaxis, yaxis, margins, keywords;
    xaxis["title"] = text(x);
    xaxis["range"] = numbers({0, MAX_SHARE});
    xaxis["ticktext"] = shown_classes(x_counts);
    xaxis["tickvals"] = bar_x_values(weight_values);
    yaxis["title"] = text(y);
    yaxis["range"] = numbers({0, MAX_SHARE});
    yaxis["tickvals"] = fl::list_of("", "");
    yaxis["ticksuffix"] = "%";
    yaxis["hoverformat"] = ".1f";
    for (const char* side : {"l", "r", "b", "t"}) margins[side] = FIGURE_MARGIN;
    margins["pad"] = 0;
    keywords["xaxis"] = xaxis;
    keywords["yaxis"] = yaxis;
    keywords["barmode"] = "stack";
    keywords["margin"] = margin(margins);
    keywords["width"] = 500;
    keywords["height"] = 300;
    return figure(subset_bars, layout(keywords));
}

// cat2_to_cat2_facet_bar_plot(df, x, y, **kwargs)
py::object cat2_to_cat2_facet_bar_plot(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y");
    CountedRows counted = counted_rows(a.get("df"), x, y);
    const CompleteRows& rows = counted.rows;
    py::object x_counts = counted.x_counts, y_counts = counted.y_counts;
    if (py::len(x_counts) < 2) return too_few_classes(x, y, py::len(x_counts));
    py::object value_counts = global("value_counts");
    // The panels list the classes of y as value_counts gives them for the panel's rows.
    Classes x_classes_of_values = classes(rows.x, x_counts);
    py::object panel_y_series[2];
    for (std::int64_t panel = 0; panel < 2; ++panel) {
        Marks marked(static_cast<py::ssize_t>(rows.rows));
        {
            fl::LockReleased unlocked;
            fl::quorvis::mark_rows_of_class(x_classes_of_values.coded, rows.y.codes.data(), rows.rows, panel,
                                            marked.mutable_data());
        }
        panel_y_series[panel] = marked_rows(rows.y.series, marked);
    }
    py::object left_y_counts = value_counts(panel_y_series[0]), right_y_counts = value_counts(panel_y_series[1]);
    py::list x_classes = shown_classes(x_counts);

    py::list data;
    py::object panel_counts[] = {left_y_counts, right_y_counts};
    for (std::size_t panel = 0; panel < 2; ++panel) {
        py::dict keywords = class_bar(counts_list(panel_counts[panel]), shown_classes(panel_counts[panel]), "h",
                                      x_classes[panel]);
        keywords["hoverinfo"] = "x";
        if (panel == 1) keywords["xaxis"] = "x2";
        data.append(bar(keywords));
    }
    py::dict x_bar, y_bar;
    x_bar["x"] = x_classes;
    x_bar["y"] = counts_list(x_counts);
    x_bar["yaxis"] = "y2";
    x_bar["xaxis"] = "x3";
    x_bar["opacity"] = global("BAR_OPACITY");
    x_bar["hoverinfo"] = "y";
    x_bar["marker"] = marker_colour();
    data.append(bar(x_bar));
    y_bar["x"] = counts_list(y_counts);
    y_bar["y"] = shown_classes(y_counts);
    y_bar["xaxis"] = "x4";
    y_bar["opacity"] = global("BAR_OPACITY");
    y_bar["hoverinfo"] = "x";
    y_bar["marker"] = marker_colour();
    y_bar["orientation"] = "h";
    data.append(bar(y_bar));

    py::dict xaxis, yaxis, xaxis2, yaxis2, xaxis3, xaxis4, keywords;
    xaxis["title"] = x_classes[0];
    xaxis["domain"] = numbers({0, 0.35});
    yaxis = category_axis(y);
    xaxis2["title"] = x_classes[1];
    xaxis2["domain"] = numbers({0.35, 0.7});
    xaxis2["anchor"] = "y";
    yaxis2["title"] = "Count";
    yaxis2["domain"] = numbers({0.73, 1});
    yaxis2["anchor"] = "x3";
    xaxis3["title"] = text(x);
    xaxis3["domain"] = numbers({0, 0.7});
    xaxis3["side"] = "top";
    xaxis3["anchor"] = "y2";
    xaxis3["tickvals"] = fl::list_of("", "");
    xaxis4["title"] = "Count";
    xaxis4["domain"] = numbers({0.73, 1});
    xaxis4["anchor"] = "y";
    keywords["xaxis"] = xaxis;
    keywords["yaxis"] = yaxis;
    keywords["xaxis2"] = xaxis2;
    keywords["yaxis2"] = yaxis2;
    keywords["xaxis3"] = xaxis3;
    keywords["xaxis4"] = xaxis4;
    keywords["bargap"] = 0.1;
    keywords["showlegend"] = false;
    keywords["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    return figure(data, layout(keywords));
}

// cat2_to_cat10_ppplot(df, cat2, cat10, same_y_axis=False, **kwargs)
py::object cat2_to_cat10_ppplot(const fl::Args& a) {
    py::object cat2 = a.get("cat2"), cat10 = a.get("cat10");
    CountedRows counted = counted_rows(a.get("df"), cat2, cat10);
    py::object cat2_counts = counted.x_counts, cat10_counts = counted.y_counts;
    if (py::len(cat2_counts) < 2) return too_few_classes(cat2, cat10, py::len(cat2_counts));
    ClassPairs pairs = class_pairs(counted);
    py::list cat2_classes = shown_classes(cat2_counts), cat10_classes = shown_classes(cat10_counts);

    // One panel for each of the first two classes of cat2, each listing every class of cat10.
    py::list data;
    const char* const axes[] = {"x1", "x2"};
    for (std::size_t panel = 0; panel < 2; ++panel) {
        py::list counts;
        for (std::size_t j = 0; j < pairs.n_y; ++j) counts.append(pairs.at(panel, j));
        py::dict keywords = class_bar(counts, cat10_classes, "h", cat2_classes[panel]);
        keywords["xaxis"] = axes[panel];
        data.append(bar(keywords));
    }
    py::dict top;
    top["x"] = cat2_classes;
    top["y"] = counts_list(cat2_counts);
    top["xaxis"] = "x3";
    top["yaxis"] = "y2";
    top["name"] = "";
    top["opacity"] = global("BAR_OPACITY");
    top["marker"] = marker_colour();
    data.append(bar(top));

    py::dict layout_left_xaxis, yaxis, xaxis2, yaxis2, xaxis3, keywords;
    layout_left_xaxis["title"] = cat2_classes[0];
    layout_left_xaxis["domain"] = numbers({0, 0.5});
    // The left panel's bars then grow from the middle to the left, mirroring the right one.
    if (fl::truthy(a.get("same_y_axis"))) layout_left_xaxis["autorange"] = "reversed";
    yaxis = category_axis(cat10);
    xaxis2["title"] = cat2_classes[1];
    xaxis2["domain"] = numbers({0.5, 1});
    yaxis2["title"] = "Count";
    yaxis2["domain"] = numbers({0.73, 1});
    yaxis2["anchor"] = "x3";
    xaxis3["title"] = text(cat2);
    xaxis3["domain"] = numbers({0, 1});
    xaxis3["side"] = "top";
    xaxis3["anchor"] = "y2";
    xaxis3["tickvals"] = fl::list_of("", "");
    py::dict margins;
    margins["t"] = 40;
    keywords["xaxis"] = layout_left_xaxis;
    keywords["yaxis"] = yaxis;
    keywords["xaxis2"] = xaxis2;
    keywords["yaxis2"] = yaxis2;
    keywords["xaxis3"] = xaxis3;
    keywords["bargap"] = 0.2;
    keywords["showlegend"] = false;
    keywords["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    keywords["margin"] = margin(margins);
    return figure(data, layout(keywords));
}

// stacked_bar_chart_sorted_by_x(df, x, y, **kwargs)
py::object stacked_bar_chart_sorted_by_x(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y");
    CountedRows counted = counted_rows(a.get("df"), x, y);
    ClassPairs pairs = class_pairs(counted);
    py::list x_classes = shown_classes(counted.x_counts), y_groups = shown_classes(counted.y_counts);

    // One bar trace per class of y, each naming every class of x in the whole column's order.
    py::list data;
    for (std::size_t j = 0; j < pairs.n_y; ++j)
        data.append(bar(class_bar(x_classes, pairs.y_counts(j), "v", y_groups[j])));
    py::dict xaxis, yaxis, margins, keywords;
    xaxis["type"] = "category";
    xaxis["title"] = text(x);
    yaxis["title"] = text(y);
    margins["t"] = 30;
    keywords["barmode"] = "stack";
    keywords["hovermode"] = "x";
    keywords["xaxis"] = xaxis;
    keywords["yaxis"] = yaxis;
    keywords["margin"] = margin(margins);
    return figure(data, layout(keywords));
}

// The count bars beside a plot of two columns: x's classes above it, y's to its right.
// `hover` false: the bars say nothing on hover.
void append_marginal_counts(py::list& data, py::handle x, py::handle x_classes, py::handle x_counts, py::handle y,
                            py::handle y_classes, py::handle y_counts, bool hover) {
    py::dict top, right;
    top["x"] = x_classes;
    top["y"] = counts_list(x_counts);
    top["yaxis"] = "y2";
    top["name"] = text(x);
    if (!hover) top["hoverinfo"] = "none";
    top["opacity"] = global("BAR_OPACITY");
    top["showlegend"] = false;
    top["marker"] = marker_colour();
    data.append(bar(top));
    right["y"] = y_classes;
    right["x"] = counts_list(y_counts);
    right["orientation"] = "h";
    right["yaxis"] = "y3";
    right["xaxis"] = "x3";
    right["opacity"] = global("BAR_OPACITY");
    right["name"] = text(y);
    right["showlegend"] = false;
    if (!hover) right["hoverinfo"] = "none";
    right["marker"] = marker_colour();
    data.append(bar(right));
}

// cat10_to_cat10_ppplot(df, x, y, **kwargs)
py::object cat10_to_cat10_ppplot(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y");
    CountedRows counted = counted_rows(a.get("df"), x, y);
    py::object x_counts = counted.x_counts, y_counts = counted.y_counts;
    ClassPairs pairs = class_pairs(counted);
    py::list x_classes = shown_classes(x_counts), y_classes = shown_classes(y_counts);

    // z[j][i]: the share of the j-th class of y among the rows of the i-th class of x, so
    // every column of the heatmap adds up to 1.
    const std::vector<std::int64_t> x_totals = pairs.x_totals();
    py::list z;
    for (std::size_t j = 0; j < pairs.n_y; ++j) z.append(pairs.y_shares(j, x_totals, 1.0));

    py::list data;
    py::dict heatmap;
    heatmap["z"] = z;
    heatmap["x"] = x_classes;
    heatmap["y"] = y_classes;
    heatmap["xgap"] = global("HEATMAP_TILE_PADDING");
    heatmap["ygap"] = global("HEATMAP_TILE_PADDING");
    heatmap["hoverinfo"] = "z";
    heatmap["colorscale"] = "Reds";
    heatmap["showscale"] = false;
    data.append(plotly_object("Heatmap", heatmap));
    append_marginal_counts(data, x, x_classes, x_counts, y, y_classes, y_counts, false);

    py::dict margins, keywords;
    margins["t"] = 30;
    keywords["xaxis"] = category_axis(x);
    keywords["yaxis"] = category_axis(y);
    fl::quorvis::set_marginal_axes(keywords, text(y));
    keywords["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    keywords["margin"] = margin(margins);
    return figure(data, layout(keywords));
}

// cat10_to_cat2_ppplot(df, cat10, cat2, **kwargs)
py::object cat10_to_cat2_ppplot(const fl::Args& a) {
    py::object cat10 = a.get("cat10"), cat2 = a.get("cat2");
    CountedRows counted = counted_rows(a.get("df"), cat10, cat2);
    py::object cat10_counts = counted.x_counts, cat2_counts = counted.y_counts;
    ClassPairs pairs = class_pairs(counted);
    py::list cat10_classes = shown_classes(cat10_counts), cat2_classes = shown_classes(cat2_counts);

    // For each class of cat2: the percentage of every cat10 class's rows that fall into it.
    const std::vector<std::int64_t> cat10_totals = pairs.x_totals();
    py::list data;
    for (std::size_t j = 0; j < pairs.n_y; ++j)
        data.append(bar(class_bar(cat10_classes, pairs.y_shares(j, cat10_totals, 100.0), "v", cat2_classes[j])));
    append_marginal_counts(data, cat10, cat10_classes, cat10_counts, cat2, cat2_classes, cat2_counts, true);

    py::dict yaxis, xaxis, legend, margins, keywords;
    yaxis["title"] = fl::join({text(cat2), py::str(" (share in %)")});
    yaxis["domain"] = numbers({0, 0.73});
    yaxis["ticksuffix"] = "%";
    yaxis["hoverformat"] = ".1f";
    xaxis = category_axis(cat10);
    legend["orientation"] = "h";
    margins["l"] = 80;
    margins["r"] = 80;
    margins["b"] = 50;
    margins["t"] = 30;
    keywords["yaxis"] = yaxis;
    keywords["xaxis"] = xaxis;
    fl::quorvis::set_marginal_axes(keywords, text(cat2));
    keywords["barmode"] = "stack";
    keywords["bargap"] = 0.2;
    keywords["legend"] = legend;
    keywords["height"] = global("MULTIPLOT_FIGURE_HEIGHT");
    keywords["margin"] = margin(margins);
    return figure(data, layout(keywords));
}

// `from module import *`: the names of its __all__, else every name without a leading "_".
void import_all(py::module_& m, const char* module) {
    py::module_ source = py::module_::import(module);
    py::list names;
    if (py::hasattr(source, "__all__")) {
        names = py::list(source.attr("__all__"));
    } else {
        for (py::handle name : source.attr("__dict__"))
            if (fl::to_string(name).rfind('_', 0) != 0) names.append(name);
    }
    for (py::handle name : names) py::setattr(m, name, source.attr(name));
}

}  // namespace

PYBIND11_MODULE(plots, m) {
    m.doc() = "Figures of two category columns: predictive power plots, stacked bars, facet bars and the mosaic.";
    import_all(m, "frameloom.quorvis.constants");
    m.attr("embeddable_plain_blocking") = fl::from_import("frameloom.quorvis.base", "embeddable_plain_blocking");
    m.attr("value_counts") = fl::from_import("frameloom.quorvis.utils", "value_counts");
    m.attr("np") = py::module_::import("numpy");
    m.attr("go") = fl::from_import("frameloom.helper", "plotly_graph_objects")();
    // Labels reach plotly escaped; a plot that cannot be drawn says why in a notice.
    m.attr("plotly_text") = fl::from_import("frameloom.quorvis.utils", "plotly_text");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("PLOTLY_LOCK") = fl::from_import("frameloom.helper", "PLOTLY_LOCK");

    fl::def(m, fl::Fn("maybe_expand_value_counts", "subset_value_count, total_value_count", &maybe_expand_value_counts)
                   .doc(kMaybeExpandValueCountsDoc));

    // Each plot is bound wrapped by embeddable_plain_blocking, which shows its figure.
    auto plot = [&](fl::Fn fn) {
        const std::string name = fn.name();
        py::object undecorated = fl::def(m, std::move(fn));
        m.attr(name.c_str()) = m.attr("embeddable_plain_blocking")(undecorated);
    };
    plot(fl::Fn("mosaic_plot", "df, x, y, **kwargs", &mosaic_plot).doc(kMosaicPlotDoc));
    plot(fl::Fn("cat2_to_cat2_facet_bar_plot", "df, x, y, **kwargs", &cat2_to_cat2_facet_bar_plot)
             .doc(kFacetBarPlotDoc));
    plot(fl::Fn("cat2_to_cat10_ppplot", "df, cat2, cat10, same_y_axis=False, **kwargs", &cat2_to_cat10_ppplot));
    plot(fl::Fn("stacked_bar_chart_sorted_by_x", "df, x, y, **kwargs", &stacked_bar_chart_sorted_by_x)
             .doc(kStackedBarChartDoc));
    plot(fl::Fn("cat10_to_cat10_ppplot", "df, x, y, **kwargs", &cat10_to_cat10_ppplot));
    plot(fl::Fn("cat10_to_cat2_ppplot", "df, cat10, cat2, **kwargs", &cat10_to_cat2_ppplot));
}
