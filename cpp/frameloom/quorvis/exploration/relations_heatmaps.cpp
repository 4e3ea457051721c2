// relations_heatmaps.cpp: the binned heatmaps of the exploration module: a numeric column
// against the classes of a category column, and two numeric columns (shares per bin, or row
// counts in the density grid `hexbin`), each with count bars beside it and bin sliders that
// re-bin the figure in place.
#include "relations.hpp"

namespace fl::quorvis {
namespace {

using relations::plotly;
using relations::plotly_built;

// Shares are cut to this many decimals before they are drawn, so a share of 0.3333 becomes 0.33 in
// the cell and in the text built from it.
constexpr int kRoundDigits = 2;
constexpr auto kFrequencyLabel = "Col. Freq.";
constexpr auto kCountLabel = "Count";

// An axis domain in plotly is a pair of fractions of the figure's width or height, not data
// values. The pair 0 to 0.7 therefore covers the first 70 percent, whatever the columns hold.
py::list domain(double from, double to) { return fl::list_of(py::float_(from), py::float_(to)); }

// The two columns are picked before dropna, so a gap in some other column of the frame costs no
// row. A row goes as soon as either x or y is missing, which keeps the grid and both sets of bars
// on the same rows.
py::object two_columns_without_missing(py::handle df, py::handle x, py::handle y) {
    return df[fl::list_of(x, y)].attr("dropna")();
}

py::object rounded(py::handle values) { return global("np").attr("round")(values, kRoundDigits); }

// ---------------------------------------------------------------- numeric to category

// set_bin_size(change): held df_notnull, x, y, heatmap_data, top_counts_data, fig_widget.
py::object rebin_numeric_to_cat(const fl::Args& a) {
    // The held positions follow the hold list in numeric_to_cat10_ppplot, so the two must change
    // together. The change's new value is the slider's bin count, and the binning starts again
    // from the held rows, not from the previous bins.
    py::object df_notnull = a.held(0), x = a.held(1), y = a.held(2);
    py::tuple binned = relations::unpack(
        global("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y, a.get("change").attr("new")), 5);
    // The class counts in binned[3] are left unread: re-binning x moves rows between columns of
    // the grid but not between classes, so the bars on the right stay as first drawn.
    py::object x_bins = binned[0], x_counts = binned[1], y_categories = binned[2];
    py::object x_heatmap = global("get_lower_bounds_of_bins")(x_bins);
    py::object z_heatmap = rounded(binned[4]);
    py::object hovertext = global("heatmap_hovertext")(x_bins, y_categories, z_heatmap, x, y, kFrequencyLabel);
    py::object heatmap_data = a.held(3), top_counts_data = a.held(4);
    // All five assignments run as one batch. The positions, cells, hover texts and bar heights all
    // depend on the bin count, so going from 10 to 20 bins must not show new positions with old
    // cells.
    relations::batch_update(a.held(5), [&] {
        heatmap_data.attr("x") = x_heatmap;
        heatmap_data.attr("z") = z_heatmap;
        heatmap_data.attr("hovertext") = hovertext;
        top_counts_data.attr("x") = x_heatmap;
        top_counts_data.attr("y") = x_counts;
    });
    return py::none();
}

// numeric_to_cat10_ppplot(df, x, y, **kwargs)
py::object numeric_to_cat10_ppplot(const fl::Args& a) {
    // The view drops incomplete rows, bins them with the slider's starting value, builds one grid
    // and two bar traces, and wraps them in a live figure. Later slider moves go through
    // rebin_numeric_to_cat, which alters that figure and does not come back here.
    py::object x = a.get("x"), y = a.get("y");
    py::object df_notnull = two_columns_without_missing(a.get("df"), x, y);
    py::object bin_slider = global("create_bin_slider")(
        py::arg("n_bins") = global("DEFAULT_N_BINS"), py::arg("n_min_bins") = 2, py::arg("n_max_bins") = 100,
        py::arg("step") = 1, py::arg("description") = "Bins", py::arg("readout") = true, py::arg("readout_format") = "d",
        py::arg("orientation") = "horizontal");
    // The first drawing has as many bins as the slider shows.
    py::tuple binned = relations::unpack(
        global("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y, bin_slider.attr("value")), 5);
    // The five results are read by position: the x bins, the rows per bin, the classes, the rows
    // per class and the cell values. The same order is relied on when the slider moves.
    py::object x_bins = binned[0], x_counts = binned[1], y_categories = binned[2], y_counts = binned[3];
    py::object x_heatmap = global("get_lower_bounds_of_bins")(x_bins);
    py::object y_heatmap = y_categories;
    py::object z_heatmap = rounded(binned[4]);
    py::object hovertext = global("heatmap_hovertext")(x_bins, y_categories, z_heatmap, x, y, kFrequencyLabel);

    py::object go = global("go");
    py::dict marker;
    marker["color"] = global("MARGINAL_DENSITY_COLOR");
    // With hoverinfo set to text, the hover box shows only the prepared hovertext. New cells
    // therefore need new hover texts as well, or the box would go on showing the old numbers.
    py::object heatmap = plotly_built(
        go.attr("Heatmap"), py::arg("z") = z_heatmap, py::arg("x") = x_heatmap, py::arg("y") = y_heatmap,
        py::arg("xgap") = global("HEATMAP_TILE_PADDING"), py::arg("ygap") = global("HEATMAP_TILE_PADDING"),
        py::arg("hoverinfo") = "text", py::arg("hovertext") = hovertext, py::arg("colorscale") = "Reds",
        py::arg("showscale") = false);
    // The top bars name only a y axis of their own, so they stay on the grid's default x axis.
    // They also take the same x positions as the cells, which puts each bar above its column, also
    // after zooming.
    py::object top_counts = plotly_built(
        go.attr("Bar"), py::arg("x") = x_heatmap, py::arg("y") = x_counts, py::arg("orientation") = "v",
        py::arg("opacity") = global("BAR_OPACITY"), py::arg("showlegend") = false, py::arg("marker") = marker,
        py::arg("name") = plotly(x), py::arg("yaxis") = "y2");
    // For horizontal bars the roles swap: the counts run along x and the classes along y. Both
    // axes are separate from the grid's, so the classes must be given in the same order as for the
    // cells.
    py::object right_counts = plotly_built(
        go.attr("Bar"), py::arg("x") = y_counts, py::arg("y") = y_heatmap, py::arg("orientation") = "h",
        py::arg("opacity") = global("BAR_OPACITY"), py::arg("showlegend") = false, py::arg("marker") = marker,
        py::arg("name") = plotly(y), py::arg("xaxis") = "x3", py::arg("yaxis") = "y3");

    py::dict layout, xaxis, yaxis, yaxis2, xaxis3, yaxis3;
    xaxis["title"] = plotly(x);
    // The grid fills 0 to 0.7 in both directions and the bars get 0.73 to 1, which leaves a gap of
    // 0.03 between them. Changing one bound means changing its neighbours too, or the plots
    // overlap.
    xaxis["domain"] = domain(0, 0.7);
    xaxis["showline"] = false;
    xaxis["zeroline"] = false;
    // The category type spaces the classes evenly even when they look like numbers: 1, 2 and 10
    // get equal steps. The axis of the right bars has the same type and domain, so each bar stays
    // level with its row of cells.
    yaxis["type"] = "category";
    yaxis["title"] = plotly(y);
    yaxis["domain"] = domain(0, 0.7);
    yaxis["showline"] = false;
    yaxis["zeroline"] = false;
    yaxis2["title"] = "Count";
    yaxis2["domain"] = domain(0.73, 1);
    yaxis2["anchor"] = "x2";
    xaxis3["title"] = "Count";
    xaxis3["domain"] = domain(0.73, 1);
    xaxis3["anchor"] = "y3";
    // Tick values that match no class: the classes are labelled on the grid's axis only.
    py::list no_ticks;
    for (std::size_t i = 0; i < py::len(y_counts); ++i) no_ticks.append(py::str(""));
    yaxis3["tickvals"] = no_ticks;
    yaxis3["domain"] = domain(0, 0.7);
    yaxis3["anchor"] = "x3";
    yaxis3["side"] = "right";
    yaxis3["type"] = "category";
    layout["xaxis"] = xaxis;
    layout["yaxis"] = yaxis;
    layout["yaxis2"] = yaxis2;
    layout["xaxis3"] = xaxis3;
    layout["yaxis3"] = yaxis3;
    layout["bargap"] = 0.01;
    layout["height"] = global("MULTIPLOT_FIGURE_HEIGHT");

    py::dict layout_keywords = relations::with_background(layout);
    // The order of the data list fixes the trace indices used below: 0 is the grid, 1 the top bars
    // and 2 the right bars.
    py::object fig_widget =
        relations::figure_widget(py::arg("data") = fl::list_of(heatmap, top_counts, right_counts),
                     py::arg("layout") = plotly_built(go.attr("Layout"), **layout_keywords));
    // The figure's own traces: changing them changes what the browser shows.
    py::object heatmap_data = fig_widget.attr("data")[py::int_(0)];
    py::object top_counts_data = fig_widget.attr("data")[py::int_(1)];
    // Observing only the name "value" keeps other slider changes, such as a new description, from
    // starting a re-binning.
    bin_slider.attr("observe")(fl::nested("numeric_to_cat10_ppplot", kModule,
                                          fl::Fn("set_bin_size", "change", &rebin_numeric_to_cat)
                                              .hold({df_notnull, x, y, heatmap_data, top_counts_data, fig_widget})),
                               py::arg("names") = "value");
    return global("widgets").attr("VBox")(fl::list_of(fig_widget, bin_slider));
}

// ---------------------------------------------------------------- numeric to numeric

// The two views differ in what a cell holds: the share of its x bin's rows, rounded
// (numeric_to_numeric_ppplot), or its number of rows (hexbin).
struct GridKind {
    bool frequencies;
    const char* label;
};

// One Python bool sets both fields, so the label cannot disagree with the cells: True gives shares
// labelled "Col. Freq.", False gives row counts labelled "Count".
GridKind grid_kind(py::handle frequencies) {
    const bool shares = frequencies.cast<bool>();
    return {shares, shares ? kFrequencyLabel : kCountLabel};
}

py::tuple bin_grid(py::handle df_notnull, py::handle x, py::handle y, py::handle x_bins, py::handle y_bins,
                   const GridKind& kind) {
    // The bin counts go in as a pair, x first. For 20 x bins and 35 y bins the list is [20, 35];
    // swapped, the grid would be cut along the wrong axes.
    py::list bin_counts = fl::list_of(x_bins, y_bins);
    py::object compute = global("compute_numeric_to_numeric_heatmap_data");
    // Only the counting view passes the frequencies keyword. The view with shares relies on the
    // function's own default.
    py::object result = kind.frequencies ? compute(df_notnull, x, y, bin_counts)
                                         : compute(df_notnull, x, y, bin_counts, py::arg("frequencies") = false);
    return relations::unpack(result, 5);
}

// set_x_bin_size(change) / set_y_bin_size(change): held df_notnull, x, y, fig_widget,
// heatmap_data, top_counts_data, right_counts_data, x_bin_slider, y_bin_slider, the kind
// (frequencies) and the axis whose slider moved (True for x).
py::object rebin_numeric_grid(const fl::Args& a) {
    py::object df_notnull = a.held(0), x = a.held(1), y = a.held(2), fig_widget = a.held(3);
    py::object heatmap_data = a.held(4), top_counts_data = a.held(5), right_counts_data = a.held(6);
    const GridKind kind = grid_kind(a.held(9));
    const bool x_moved = a.held(10).cast<bool>();
    py::object new_bins = a.get("change").attr("new");
    // The moved axis takes its count from the change, the other one from its slider's current
    // value. If x moves to 20 while the y slider stands at 35, the grid is binned 20 by 35, so
    // earlier moves of the other slider are kept.
    py::tuple binned = bin_grid(df_notnull, x, y, x_moved ? new_bins : a.held(7).attr("value"),
                                x_moved ? a.held(8).attr("value") : new_bins, kind);
    py::object x_bins = binned[0], x_counts = binned[1], y_bins = binned[2], y_counts = binned[3];
    // Row counts are whole numbers and pass through unrounded; only shares are rounded.
    py::object z_heatmap = kind.frequencies ? rounded(binned[4]) : py::object(binned[4]);
    py::object lower_bounds = global("get_lower_bounds_of_bins");
    relations::batch_update(fig_widget, [&] {
        py::object x_lower = lower_bounds(x_bins), y_lower = lower_bounds(y_bins);
        py::object z = relations::plotly_cells(global("set_zero_to_nan")(z_heatmap));
        py::object hovertext = global("heatmap_hovertext")(x_bins, y_bins, z_heatmap, x, y, kind.label);
        global("_update_heatmap_figure_data")(heatmap_data, py::arg("x") = x_lower, py::arg("y") = y_lower,
                                              py::arg("z") = z, py::arg("hovertext") = hovertext);
        // The cells depend on both bin counts, but each set of bars depends on one axis. Moving
        // the x slider therefore refreshes only the top bars, moving the y slider only the right
        // ones, where the counts come first because the bars lie flat.
        if (x_moved) {
            global("_update_count_figure_data")(top_counts_data, lower_bounds(x_bins), x_counts);
        } else {
            global("_update_count_figure_data")(right_counts_data, y_counts, lower_bounds(y_bins));
        }
    });
    return py::none();
}

// numeric_to_numeric_ppplot(df, x, y, **kwargs) and hexbin(df, x, y, **kwargs): held the
// view's name and its kind (frequencies).
py::object numeric_grid(const fl::Args& a) {
    py::object x = a.get("x"), y = a.get("y");
    const GridKind kind = grid_kind(a.held(1));
    py::object df_notnull = two_columns_without_missing(a.get("df"), x, y);
    // Both sliders share the same limits and starting value, so the first grid has equally many
    // bins requested on each axis; only the orientation differs.
    auto slider = [](const char* orientation) {
        return global("create_bin_slider")(py::arg("n_bins") = global("DEFAULT_N_BINS"),
                                           py::arg("n_min_bins") = global("MIN_N_BINS"),
                                           py::arg("n_max_bins") = global("MAX_N_BINS"),
                                           py::arg("orientation") = orientation);
    };
    py::object x_bin_slider = slider("horizontal");
    py::object y_bin_slider = slider("vertical");
    // The first drawing has as many bins as the sliders show.
    py::tuple binned = bin_grid(df_notnull, x, y, x_bin_slider.attr("value"), y_bin_slider.attr("value"), kind);
    py::object x_bins = binned[0], x_counts = binned[1], y_bins = binned[2], y_counts = binned[3];
    py::object lower_bounds = global("get_lower_bounds_of_bins");
    py::object x_heatmap = lower_bounds(x_bins);
    py::object y_heatmap = lower_bounds(y_bins);
    py::object z_heatmap = kind.frequencies ? rounded(binned[4]) : py::object(binned[4]);
    // Hover texts from the values themselves, zeros included; the cells without rows stay
    // uncoloured.
    py::object hovertext = global("heatmap_hovertext")(x_bins, y_bins, z_heatmap, x, y, kind.label);
    z_heatmap = relations::plotly_cells(global("set_zero_to_nan")(z_heatmap));

    py::object go = global("go");
    py::object heatmap = plotly_built(
        go.attr("Heatmap"), py::arg("z") = z_heatmap, py::arg("x") = x_heatmap, py::arg("y") = y_heatmap,
        py::arg("xgap") = global("HEATMAP_TILE_PADDING"), py::arg("ygap") = global("HEATMAP_TILE_PADDING"),
        py::arg("hovertext") = hovertext, py::arg("hoverinfo") = "text", py::arg("colorscale") = "Reds",
        py::arg("showscale") = false);
    py::object bars = global("create_marginal_density_bar_chart");
    // Each set of bars gets its own pair of axes, while the grid stays on the default pair. These
    // axis names have to match the ones the layout below sets up.
    py::object top_counts = bars(x_heatmap, x_counts, "v", x, "x2", "y2");
    py::object right_counts = bars(y_counts, y_heatmap, "h", y, "x3", "y3");
    py::object layout = global("create_numeric_heatmap_layout_with_marginal_densities")(x, y);
    py::object fig_widget = relations::figure_widget(
        py::arg("data") = fl::list_of(heatmap, top_counts, right_counts), py::arg("layout") = layout);
    py::object traces = fig_widget.attr("data");
    py::object heatmap_data = traces[py::int_(0)], top_counts_data = traces[py::int_(1)];
    py::object right_counts_data = traces[py::int_(2)];

    // One body serves two views, so the called view's name is held and handed on as the enclosing
    // name of its slider callbacks.
    const std::string outer = a.held(0).cast<std::string>();
    // The order here is what rebin_numeric_grid reads by index: the sliders at 7 and 8, the kind
    // at 9. The axis flag is appended as number 10, so a new entry placed before it shifts the
    // indices there.
    std::vector<py::object> shared = {df_notnull,        x,          y,        fig_widget, heatmap_data, top_counts_data,
                                      right_counts_data, x_bin_slider, y_bin_slider, a.held(1)};
    // Copying the vector copies references, not the frame or the figure. Both callbacks thus work
    // on the same traces and can read each other's slider.
    std::vector<py::object> x_held = shared, y_held = shared;
    x_held.push_back(py::bool_(true));
    y_held.push_back(py::bool_(false));
    x_bin_slider.attr("observe")(
        fl::nested(outer, kModule, fl::Fn("set_x_bin_size", "change", &rebin_numeric_grid).hold(std::move(x_held))),
        py::arg("names") = "value");
    y_bin_slider.attr("observe")(
        fl::nested(outer, kModule, fl::Fn("set_y_bin_size", "change", &rebin_numeric_grid).hold(std::move(y_held))),
        py::arg("names") = "value");

    py::object widgets = global("widgets");
    // The vertical slider stands beside the figure and the horizontal one below it, each along the
    // axis it re-bins.
    py::object slider_with_plot = widgets.attr("HBox")(fl::list_of(y_bin_slider, fig_widget));
    return widgets.attr("VBox")(fl::list_of(slider_with_plot, x_bin_slider));
}

}  // namespace

void define_relation_heatmaps(py::module_& m) {
    define(m, fl::Fn("numeric_to_cat10_ppplot", "df, x, y, **kwargs", &numeric_to_cat10_ppplot),
           {"embeddable_plain_blocking"});
    // The held values are the view's name, then its kind, in the order numeric_grid reads them.
    // The name must equal the registered one, since the callbacks are nested under it.
    define(m,
           fl::Fn("numeric_to_numeric_ppplot", "df, x, y, **kwargs", &numeric_grid)
               .hold({py::str("numeric_to_numeric_ppplot"), py::bool_(true)}),
           {"embeddable_plain_blocking"});
    // The "Density plot" tab finds this view by the name hexbin, so renaming it here means
    // changing the tab table as well.
    define(m, fl::Fn("hexbin", "df, x, y, **kwargs", &numeric_grid).hold({py::str("hexbin"), py::bool_(false)}),
           {"embeddable_plain_blocking"});
}

}  // namespace fl::quorvis
