// predictive_heatmaps.cpp: the pairwise predictive-power matrix of chosen columns, the score
// heatmap widget whose cell click shows the pair's view, the patterns view (`flm.patterns`)
// and the correlations view (`flm.correlations`).
#include "predictive.hpp"
#include "relations.hpp"

#include <algorithm>
#include <optional>

namespace fl::quorvis {
namespace {

constexpr auto kClickHint = "Click on a heatmap cell to inspect the relationship";

// A heatmap names every row and column: plotly on its own drops the labels it finds too close,
// and a row without its name cannot be read. So each row gets room for its label (about 14 px
// at plotly's 12 px font, with a gap), and the figure grows past its 300 px with the rows.
constexpr int kHeatmapHeight = 300;
constexpr int kHeatmapTopMargin = 30;
constexpr int kRowHeight = 20;
// Below the cells: the column labels, which plotly turns upright where they do not fit side by
// side (a generous width per character of its font), and the axis title. Never less than
// plotly's own bottom margin, which it keeps for short labels too. A label takes at most 150 px
// of the height: the page shortens longer names with an ellipsis, and room kept for their whole
// length stood empty below the cells.
constexpr int kLabelCharWidth = 8;
constexpr std::size_t kLongestLabel = 19;
constexpr int kAxisTitleHeight = 40;
constexpr int kPlotlyBottomMargin = 80;

// ---------------------------------------------------------------- the score matrix

// _scores_for_pp_scores_heatmap_(df, df_column_indices=None, progress=None, **kwargs)
py::object scores_for_pp_scores_heatmap(const fl::Args& a) {
    py::object df = a.get("df"), progress = a.get("progress");
    if (a.get("df_column_indices").is_none())
        throw py::type_error("_scores_for_pp_scores_heatmap_() needs df_column_indices, the chosen column labels");
    py::list selected(a.get("df_column_indices"));
    py::object columns = df.attr("columns");
    for (py::handle name : selected) {
        if (!fl::truthy(columns.attr("__contains__")(name)))
            throw py::key_error(py::str("{!r} is not a column of the dataframe").format(name));
    }
    // Only the chosen columns are scored, all pairs in one call of the engine, which shares the
    // work of the pairs and the cores; it moves the bar as the targets are done.
    py::dict options;
    options["random_seed"] = predictive::random_seed();
    options["catch_errors"] = true;
    options["invalid_score"] = global("PREDICTIVE_POWER_ERROR_SCORE");
    options["progress"] = progress.is_none()
                              ? py::object(py::none())
                              : py::module_::import("functools").attr("partial")(global("setattr"), progress, "value");
    py::object records = predictive::call(global("pps").attr("matrix"), py::make_tuple(df, selected), options);
    // x-major: the pair (feature i, target j) is row i * n + j.
    py::list score = records[py::str("predora")].attr("tolist")();
    const std::size_t n = py::len(selected);
    py::list heatmap_scores;
    for (std::size_t j = 0; j < n; ++j) {
        py::list scores;
        for (std::size_t i = 0; i < n; ++i) {
            py::dict entry;
            entry["score"] = score[i * n + j];
            entry["feature"] = selected[i];
            scores.append(entry);
        }
        py::dict target;
        target["target"] = selected[j];
        target["scores"] = scores;
        heatmap_scores.append(target);
    }
    return heatmap_scores;
}

// _coordinates_for_pp_scores_heatmap_(df, heatmap_scores, df_column_indices=None, **kwargs)
py::object coordinates_for_pp_scores_heatmap(const fl::Args& a) {
    py::list z;
    for (py::handle entry : a.get("heatmap_scores")) {
        py::list row;
        for (py::handle score : entry[py::str("scores")]) row.append(score[py::str("score")]);
        z.append(row);
    }
    z.attr("reverse")();
    // New lists: the caller's selection stays as it is.
    py::list x = global("list")(a.get("df_column_indices"));
    py::list y = global("list")(a.get("df_column_indices"));
    y.attr("reverse")();
    return py::make_tuple(x, y, z);
}

// ---------------------------------------------------------------- bivariate_scores_heatmap

// The label of the clicked category: the axis shows texts, the views need the labels (a
// number stays a number). The point's position on the axis decides, where the front end
// reports one; else its text.
py::object clicked_label(py::handle labels, py::handle texts, py::handle value, std::optional<Py_ssize_t> position) {
    const Py_ssize_t size = py::len(texts);
    py::str text = py::str(value);
    if (position && *position >= 0 && *position < size && py::str(texts[py::int_(*position)]).equal(text))
        return labels[py::int_(*position)];
    for (Py_ssize_t k = 0; k < size; ++k)
        if (py::str(texts[py::int_(k)]).equal(text)) return labels[py::int_(k)];
    return py::reinterpret_borrow<py::object>(value);
}

// A heatmap point's (row, column), as plotly reports the cell of a click.
std::pair<std::optional<Py_ssize_t>, std::optional<Py_ssize_t>> cell_of(py::handle points) {
    py::object inds = py::getattr(points, "point_inds", py::none());
    if (inds.is_none() || py::len(inds) == 0) return {};
    py::object first = inds[py::int_(0)];
    if (!py::isinstance<py::sequence>(first) || py::isinstance<py::str>(first) || py::len(first) != 2) return {};
    py::object row = first[py::int_(0)], column = first[py::int_(1)];
    if (!PyLong_Check(row.ptr()) || !PyLong_Check(column.ptr())) return {};
    return {row.cast<Py_ssize_t>(), column.cast<Py_ssize_t>()};
}

// handle_click(trace, points, state): held (df, compare_outlet, kwargs, x labels, y labels,
// x texts, y texts).
py::object handle_click(const fl::Args& a) {
    py::object points = a.get("points"), df = a.held(0), compare_outlet = a.held(1), kwargs = a.held(2);
    py::object xs = points.attr("xs"), ys = points.attr("ys");
    // The figure calls its trace's handlers for clicks elsewhere too, without points.
    if (py::len(xs) == 0 || py::len(ys) == 0 || compare_outlet.is_none()) return py::none();
    compare_outlet.attr("children") = fl::list_of(global("get_loading_widget")());
    auto [row, column] = cell_of(points);
    py::object feature = clicked_label(a.held(3), a.held(5), xs[py::int_(0)], column);
    py::object target = clicked_label(a.held(4), a.held(6), ys[py::int_(0)], row);
    py::object view;
    try {
        view = predictive::call(global("plot"), py::make_tuple(df, feature, target), kwargs);
    } catch (py::error_already_set& e) {
        // A click is a widget event: its failure is shown where the view would be, not lost.
        if (!e.matches(PyExc_Exception)) throw;
        fl::from_import("frameloom.quorvis.base", "_log_failure")("bivariate_scores_heatmap", e.value());
        view = fl::from_import("frameloom.quorvis.base", "_failure_notice")(e.value());
    }
    compare_outlet.attr("children") = fl::list_of(view);
    return py::none();
}

// The texts of an axis's labels, one category each: plotly draws equal texts (a label that
// occurs twice, 1 and "1") as one category, and the cells would slide out of their rows.
py::list axis_texts(py::handle labels) {
    py::list texts;
    py::dict seen;
    for (py::handle label : labels) {
        py::str text = predictive::plotly(label);
        py::str unique = text;
        for (int k = 2; seen.contains(unique); ++k) unique = py::str("{} ({})").format(text, k);
        seen[unique] = true;
        texts.append(unique);
    }
    return texts;
}

// The figure's height: each of `rows` rows kRowHeight px high below the top margin, above the
// column labels `x_texts` and the axis title; 300 px at least.
int heatmap_height(py::handle x_texts, std::size_t rows) {
    std::size_t longest = 0;
    for (py::handle text : x_texts) longest = std::max(longest, std::min(py::len(text), kLongestLabel));
    const int bottom = std::max(kPlotlyBottomMargin, static_cast<int>(longest) * kLabelCharWidth + kAxisTitleHeight);
    return std::max(kHeatmapHeight, kHeatmapTopMargin + static_cast<int>(rows) * kRowHeight + bottom);
}

// An axis of categories that names each of its `texts`.
void label_every_category(py::dict& axis, py::handle texts) {
    axis["type"] = "category";
    axis["tickmode"] = "array";
    axis["tickvals"] = texts;
}

// bivariate_scores_heatmap(x, y, heatmap_z, colorscale=PATTERNS_HEATMAP_COLORSCALE, zmin=None,
//     zmax=None, df=None, compare_outlet=None, outlet=None, loading=None, x_axis_title="features",
//     y_axis_autorange=None, **kwargs)
py::object bivariate_scores_heatmap(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    py::list x_labels = global("list")(a.get("x")), y_labels = global("list")(a.get("y"));
    py::list x_texts = axis_texts(x_labels), y_texts = axis_texts(y_labels);
    py::object go = global("go");
    py::dict xaxis, yaxis;
    xaxis["title"] = a.get("x_axis_title");
    label_every_category(xaxis, x_texts);
    yaxis["autorange"] = a.get("y_axis_autorange");
    label_every_category(yaxis, y_texts);
    py::object figure;
    {
        // Views build their figures off the main thread, and plotly's shared templates are not
        // safe to build from two threads at once. Held for the building only: the figure is
        // shown once it is released.
        fl::HeldLock plotly_lock(fl::from_import("frameloom.helper", "PLOTLY_LOCK"));
        // A pair without common rows has no correlation: its cell is missing, not NaN, which
        // the message to the browser cannot carry.
        py::object z = relations::plotly_cells(a.get("heatmap_z"));
        py::object trace = go.attr("Heatmap")(py::arg("x") = x_texts, py::arg("y") = y_texts, py::arg("z") = z,
                                              py::arg("colorscale") = a.get("colorscale"), py::arg("zmin") = a.get("zmin"),
                                              py::arg("zmax") = a.get("zmax"), py::arg("reversescale") = false);
        py::object layout = predictive::call(
            go.attr("Layout"), py::tuple(),
            predictive::keywords("Layout",
                           {{"xaxis", xaxis},
                            {"yaxis", yaxis},
                            {"autosize", py::bool_(true)},
                            {"height", py::int_(heatmap_height(x_texts, py::len(y_texts)))},
                            {"margin", go.attr("layout").attr("Margin")(py::arg("t") = kHeatmapTopMargin)}},
                           global("dict")(global("PLOTLY_BACKGROUND"))));
        figure = fl::from_import("frameloom.helper", "figure_widget")(fl::list_of(trace), layout);
    }
    py::object handler = fl::nested("bivariate_scores_heatmap", kModule,
                                    fl::Fn("handle_click", "trace, points, state", &handle_click)
                                        .hold({a.get("df"), a.get("compare_outlet"), a.get("kwargs"), x_labels, y_labels, x_texts, y_texts}));
    figure.attr("data")[py::int_(0)].attr("on_click")(handler);
    outlet.attr("children") = fl::list_of(figure);
    return outlet;
}

// ---------------------------------------------------------------- PredoraHeatmap

// init_embeddable(self, df=None, df_column_indices=None, **kwargs)
py::object predora_heatmap_init_embeddable(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), df_column_indices = a.get("df_column_indices");
    py::object widgets = global("widgets");
    py::object progress = widgets.attr("FloatProgress")(py::arg("value") = 0.0, py::arg("min") = 0.0,
                                                        py::arg("max") = 1.0);
    self.attr("set_content")(progress, self.attr("loading"));
    py::object compare_outlet = replacing_outlet();
    py::object heatmap_scores = global("_scores_for_pp_scores_heatmap_")(
        df, py::arg("df_column_indices") = df_column_indices, py::arg("progress") = progress);
    py::tuple xyz = global("_coordinates_for_pp_scores_heatmap_")(df, heatmap_scores,
                                                                  py::arg("df_column_indices") = df_column_indices);
    py::object heatmap = predictive::call(global("bivariate_scores_heatmap"), py::make_tuple(xyz[0], xyz[1], xyz[2]),
                                    predictive::keywords("bivariate_scores_heatmap",
                                                   {{"df", df}, {"compare_outlet", compare_outlet}}, a.get("kwargs")));
    py::object link = global("link")(global("PREDORA_REPO_LINK"), "Predictive Power Score");
    py::object explanation = widgets.attr("HTML")(
        fl::join({py::str("Each cell shows the <b>"), py::str(link),
                  py::str("</b> of the feature on the x axis for the target on the y axis.")}));
    compare_outlet.attr("children") = fl::list_of(global("notification")(kClickHint));
    self.attr("set_content")(explanation, heatmap, compare_outlet);
    return py::none();
}

void build_predora_heatmap(py::module_& m) {
    fl::ClassBuilder cls(m, "PredoraHeatmap", {m.attr("AsyncEmbeddable")},
                         "Given a selection of columns in a dataset, show the pairwise predictive power scores "
                         "of the columns in an interactive heatmap.");
    cls.method(fl::Fn("init_embeddable", "self, df=None, df_column_indices=None, **kwargs",
                      &predora_heatmap_init_embeddable));
    cls.create();
}

// ---------------------------------------------------------------- patterns

// The reducer's render: held (df, kwargs).
py::object render_patterns(const fl::Args& a) {
    return predictive::call(global("PredoraHeatmap"), py::make_tuple(a.held(0)),
                      predictive::keywords("PredoraHeatmap", {{"df_column_indices", a.get("df_column_indices")}}, a.held(1)));
}

// patterns(df, *args, **kwargs)
py::object patterns(const fl::Args& a) {
    py::object df = a.get("df");
    py::dict kwargs = a.get("kwargs");
    py::object hint = predictive::call(global("get_function_hint"),
                                 py::make_tuple(fl::join({py::str("flm.patterns("), py::str(global("DF_OLD")), py::str(")")})),
                                 kwargs);
    py::object on_render = fl::nested("patterns", kModule,
                                      fl::Fn("render", "df_column_indices", &render_patterns).hold({df, kwargs}));
    py::object reducer = predictive::call(global("ColumnsReducer"), py::tuple(),
                                    predictive::keywords("ColumnsReducer",
                                                   {{"df", df},
                                                    {"max_columns", py::int_(100)},
                                                    {"on_render", on_render},
                                                    {"render_content_after_init", py::bool_(false)}},
                                                   kwargs));
    return py::make_tuple(hint, reducer);
}

// ---------------------------------------------------------------- correlations

// The rows a correlation matrix is computed on: a seeded sample when there are more than
// SAMPLE_FOR_SCORES, else all of them.
py::object maybe_sample_for_scores(py::handle df) {
    py::object limit = global("SAMPLE_FOR_SCORES");
    if (!(py::int_(py::len(df)) > limit)) return py::reinterpret_borrow<py::object>(df);
    return df.attr("sample")(limit, py::arg("random_state") = predictive::random_seed());
}

// correlation_heatmap(df, df_column_indices=None, compare_outlet=None, outlet=None,
//     loading=None, **kwargs)
py::object correlation_heatmap(const fl::Args& a) {
    py::object df = a.get("df"), outlet = a.get("outlet");
    py::object rows = maybe_sample_for_scores(df);
    // Each chosen label once: a label that the frame holds twice already selects both columns.
    py::object chosen = global("list")(global("dict").attr("fromkeys")(a.get("df_column_indices")));
    py::object df_corr = rows[chosen].attr("corr")();
    df_corr = df_corr.attr("dropna")(py::arg("how") = "all");
    df_corr = df_corr.attr("dropna")(py::arg("axis") = 1, py::arg("how") = "all");
    py::list labels(df_corr.attr("columns"));
    // Its numbers, not the frame: plotly refuses a frame whose labels repeat.
    py::object heatmap = predictive::call(global("bivariate_scores_heatmap"),
                                    py::make_tuple(labels, labels, df_corr.attr("to_numpy")()),
                                    predictive::keywords("bivariate_scores_heatmap",
                                                   {{"zmin", py::int_(-1)},
                                                    {"zmax", py::int_(1)},
                                                    {"colorscale", global("CORRELATION_HEATMAP_COLORSCALE")},
                                                    {"df", df},
                                                    {"compare_outlet", a.get("compare_outlet")},
                                                    {"x_axis_title", py::str("")},
                                                    {"y_axis_autorange", py::str("reversed")}},
                                                   a.get("kwargs")));
    outlet.attr("children") = fl::list_of(global("widgets").attr("HTML")("Pearson correlation"), heatmap);
    return outlet;
}

// The reducer's render: held (numeric frame, compare outlet, kwargs).
py::object render_correlations(const fl::Args& a) {
    return predictive::call(global("correlation_heatmap"), py::make_tuple(a.held(0)),
                      predictive::keywords("correlation_heatmap",
                                     {{"df_column_indices", a.get("df_column_indices")}, {"compare_outlet", a.held(1)}}, a.held(2)));
}

// correlations(df, *args, **kwargs)
py::object correlations(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    py::object hint = predictive::call(
        global("get_function_hint"),
        py::make_tuple(fl::join({py::str("flm.correlations("), py::str(global("DF_OLD")), py::str(")")})), kwargs);
    py::object compare_outlet = replacing_outlet();
    // Numbers only: booleans are no numbers here, and complex numbers have no Pearson
    // correlation (pandas would drop their imaginary parts).
    py::object numeric = a.get("df").attr("select_dtypes")(py::arg("include") = "number", py::arg("exclude") = "complex");
    py::object on_render = fl::nested("correlations", kModule,
                                      fl::Fn("render", "df_column_indices", &render_correlations)
                                          .hold({numeric, compare_outlet, kwargs}));
    py::object reducer = predictive::call(global("ColumnsReducer"), py::tuple(),
                                    predictive::keywords("ColumnsReducer",
                                                   {{"df", numeric},
                                                    {"max_columns", py::int_(100)},
                                                    {"columns_name", py::str("numeric columns")},
                                                    {"on_render", on_render}},
                                                   kwargs));
    compare_outlet.attr("children") = fl::list_of(global("notification")(kClickHint));
    return py::make_tuple(hint, reducer, compare_outlet);
}

}  // namespace

void define_score_heatmaps(py::module_& m) {
    define(m, fl::Fn("_scores_for_pp_scores_heatmap_", "df, df_column_indices=None, progress=None, **kwargs",
                     &scores_for_pp_scores_heatmap)
                  .doc("The predictive power score of every chosen column for every chosen column: one entry "
                       "{\"target\": ..., \"scores\": [{\"score\": ..., \"feature\": ...}, ...]} per target, in "
                       "the order of `df_column_indices`."));
    define(m, fl::Fn("_coordinates_for_pp_scores_heatmap_", "df, heatmap_scores, df_column_indices=None, **kwargs",
                     &coordinates_for_pp_scores_heatmap)
                  .doc("The heatmap's (x, y, z) of the score matrix: features along x, targets along y from the "
                       "bottom up, one row of scores per target."));
    define(m,
           fl::Fn("bivariate_scores_heatmap",
                  "x, y, heatmap_z, colorscale=?, zmin=None, zmax=None, df=None, compare_outlet=None, outlet=None, "
                  "loading=None, x_axis_title='features', y_axis_autorange=None, **kwargs",
                  &bivariate_scores_heatmap)
               .defaults({m.attr("PATTERNS_HEATMAP_COLORSCALE")})
               .doc("A heatmap of scores between columns; a click on a cell shows the view of that pair of "
                    "columns in `compare_outlet`."),
           {"embeddable_with_outlet_blocking"});
    build_predora_heatmap(m);
    define(m,
           fl::Fn("patterns", "df, *args, **kwargs", &patterns)
               .doc("Which columns of `df` predict which: the predictive power scores of the chosen columns as "
                    "a heatmap."),
           {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async"});
    define(m,
           fl::Fn("correlation_heatmap",
                  "df, df_column_indices=None, compare_outlet=None, outlet=None, loading=None, **kwargs",
                  &correlation_heatmap)
               .doc("The Pearson correlations of the chosen numeric columns as a heatmap, on a sample of at most "
                    "SAMPLE_FOR_SCORES rows."),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("correlations", "df, *args, **kwargs", &correlations)
               .doc("The Pearson correlations between the numeric columns of `df` as a heatmap."),
           {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async"});
}

}  // namespace fl::quorvis
