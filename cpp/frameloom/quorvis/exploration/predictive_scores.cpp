// predictive_scores.cpp: the predictive-power scores of a frame's columns for one target
// (`pp_score_features`) and the predictors list (`flm.predictors`): the columns that predict a
// target best, one row per column with its score and a button that opens the pair's view.
#include "predictive.hpp"

namespace fl::quorvis {
namespace {

// Ranks the columns of a frame by how well they predict a target and shows the result as a list of
// rows. Control starts in predictors, which hands a column chooser the callback render_list; that
// callback builds a PredictorsList for the chosen columns. The list scores them one by one, sorts
// the valid records and adds a row for each, whose button opens the pair's view through
// open_relation. The caller's kwargs travel along this whole path and carry frame_history and
// parent_tabs to the rows. pp_score_features is a separate entry that returns plain data and that
// the list does not use.
constexpr auto kNoPredictors = "It was not possible to calculate predictors.";
// The trailing space matters, as the column names are joined on directly behind it.
constexpr auto kFailedColumns = "It was not possible to calculate a score for the following columns: ";

// ---------------------------------------------------------------- pp_score_features

// pp_score_features(df, target, progress=None, **kwargs)
py::object pp_score_features(const fl::Args& a) {
    py::object df = a.get("df"), target = a.get("target"), progress = a.get("progress");
    // The target is among these columns and gets a score as well; the predictors list, in
    // contrast, leaves it out.
    py::list columns(df.attr("columns"));
    const double count = static_cast<double>(py::len(columns));
    py::list scores;
    std::size_t index = 0;
    for (py::handle column : columns) {
        // With an error score given, a column that fails stays in the result and is ranked by that
        // number instead of being dropped.
        py::object record = predictive::score_record(df, column, target, global("PREDICTIVE_POWER_ERROR_SCORE"));
        py::dict entry;
        entry["score"] = record[py::str("predora")];
        entry["feature"] = column;
        scores.append(entry);
        // The index is read before it is raised, so four columns show 0, 0.25, 0.5 and 0.75. The
        // bar does not reach 1 here. An empty frame skips the loop, so there is no division by
        // zero.
        if (fl::truthy(progress)) progress.attr("value") = py::float_(static_cast<double>(index) / count);
        ++index;
    }
    return predictive::sorted_best_first(scores, "score");
}

// ---------------------------------------------------------------- focus rows

// The row's button: held (RelateColumns, feature, target, frame_history, parent_tabs, df).
py::object open_relation(const fl::Args& a) {
    py::object frame_history = a.held(3), parent_tabs = a.held(4);
    py::dict kwargs;
    kwargs["x"] = a.held(1);
    kwargs["y"] = a.held(2);
    kwargs["frame_history"] = frame_history;
    kwargs["parent_tabs"] = parent_tabs;
    // Without the interface (a call in a notebook) the view has no current frame to read.
    if (frame_history.is_none()) kwargs["df"] = a.held(5);
    // Builds the view from keywords alone, then renders it into the tabs the row was given.
    predictive::call(a.held(0), py::tuple(), kwargs).attr("render_in")(parent_tabs);
    return py::none();
}

// create_dt_score_focus_row(df, feature, score, target, frame_history, parent_tabs, **kwargs)
py::object create_dt_score_focus_row(const fl::Args& a) {
    py::object df = a.get("df"), feature = a.get("feature"), score = a.get("score"), target = a.get("target"), frame_history = a.get("frame_history"), parent_tabs = a.get("parent_tabs");
    py::object widgets = global("widgets");
    // The widget reads its text as HTML, so the feature's name is escaped. A score of 0.71234 for
    // the column age reads: 0.712 using 'age'.
    py::object label = widgets.attr("HTML")(
        fl::join({predictive::three_decimals(score), py::str(" using '"), predictive::escape_html(feature), py::str("'")}),
        py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "300px"));
    py::object relate_columns = fl::from_import("frameloom.viz", "RelateColumns");
    // open_relation reads these held values by index, 0 for the class up to 5 for the frame, so a
    // change of order here must be made there too.
    py::object callback = fl::nested("create_dt_score_focus_row", kModule,
                                     fl::Fn("open_details", "button", &open_relation)
                                         .hold({relate_columns, feature, target, frame_history, parent_tabs, df}));
    py::object button = global("Button")(py::arg("description") = "show details", py::arg("icon") = "external-link",
                                         py::arg("on_click") = callback);
    return widgets.attr("HBox")(fl::list_of(label, button));
}

// ---------------------------------------------------------------- PredictorsList

// init_embeddable(self, df=None, target=None, df_column_indices=None, **kwargs)
py::object predictors_list_init_embeddable(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), target = a.get("target");
    py::dict kwargs = a.get("kwargs");
    py::object widgets = global("widgets");
    py::object progress = widgets.attr("FloatProgress")(py::arg("value") = 0.0, py::arg("min") = 0.0,
                                                        py::arg("max") = 1.0);
    // Put up before the scoring loop, so that the bar is there while the columns are being scored.
    self.attr("set_content")(progress, self.attr("loading"));

    // The default None cannot be turned into a list and raises a TypeError, so callers must pass
    // the labels, as render_list does.
    py::list columns(a.get("df_column_indices"));
    const double max_calculation_steps = static_cast<double>(py::len(columns));
    py::list scores, excluded_features;
    std::size_t index = 0;
    for (py::handle feature : columns) {
        // Taken before the target is skipped, so that the target counts as a step too. With the
        // target first and three features, the bar shows 0.25, 0.5 and 0.75.
        const std::size_t position = index++;
        // render_list puts the target at the front of the labels, so this branch is taken in the
        // normal flow.
        if (feature.equal(target)) continue;
        // No error score is passed here: validity is read from the record itself, and a failed
        // column goes to the list of names below instead of into the ranking.
        py::object record = predictive::score_record(df, feature, target);
        if (fl::truthy(record[py::str("is_valid_score")])) scores.append(record);
        else excluded_features.append(feature);
        progress.attr("value") = py::float_(static_cast<double>(position) / max_calculation_steps);
    }
    // These are the engine's own records, so the key is "predora" and not the "score" of
    // pp_score_features. The rows also need the record's "x", the feature.
    py::list sorted_scores = predictive::sorted_best_first(scores, "predora");

    py::object hint = predictive::call(
        global("get_function_hint"),
        py::make_tuple(fl::join({py::str("flm.predictors("), py::str(global("DF_OLD")), py::str(", target="),
                                 py::str(global("string_to_code")(target)), py::str(")")})),
        kwargs);
    py::object header;
    if (py::len(sorted_scores) > 0) {
        py::object link = global("link")(global("PREDORA_REPO_LINK"), "Predictive Power Score");
        header = widgets.attr("HTML")(fl::join({py::str("<h3>'"), predictive::escape_html(target),
                                                py::str("' is predicted with 1 feature</h3><p>Score metric: <b>"),
                                                py::str(link), py::str("</b></p>")}));
    } else {
        header = widgets.attr("HTML")(kNoPredictors);
    }
    py::list result_children = fl::list_of(hint, header);
    // Hands over the full set of children so far as positional arguments. After two rows that is
    // the hint, the header and both rows.
    auto show = [&] { predictive::call(self.attr("set_content"), py::tuple(result_children), py::none()); };
    show();

    // Rows need the interface's history and tabs; a list built in a notebook may have neither.
    py::dict row_kwargs(kwargs);
    // create_dt_score_focus_row declares both parameters without a default, so the keys must be
    // present. A value from the caller is kept.
    row_kwargs.attr("setdefault")("frame_history", py::none());
    row_kwargs.attr("setdefault")("parent_tabs", py::none());
    py::object create_row = global("create_dt_score_focus_row");
    for (py::handle record : sorted_scores) {
        result_children.append(predictive::call(
            create_row, py::make_tuple(df, record[py::str("x")], record[py::str("predora")], target), row_kwargs));
        // Shown again after each row, so the list grows on screen while later rows are still being
        // built.
        show();
    }
    if (py::len(excluded_features) > 0) {
        py::list names;
        // Names are escaped one at a time, before the join: escaping the joined text would also
        // turn the bold tags between the names into visible characters.
        for (py::handle feature : excluded_features) names.append(predictive::escape_html(feature));
        result_children.append(widgets.attr("HTML")(
            fl::join({py::str(kFailedColumns), py::str("<b>"), fl::join("</b>, <b>", names), py::str("</b>")})));
    }
    // The line of failed columns is appended after the last row was shown and would not appear
    // without this call.
    show();
    return py::none();
}

void build_predictors_list(py::module_& m) {
    fl::ClassBuilder cls(m, "PredictorsList", {m.attr("AsyncEmbeddable")},
                         "The columns of a frame that predict a target best, with their predictive power "
                         "scores and a button per column that opens the pair's view; the columns that could "
                         "not be scored are named below.");
    cls.method(fl::Fn("init_embeddable", "self, df=None, target=None, df_column_indices=None, **kwargs",
                      &predictors_list_init_embeddable));
    cls.create();
}

// ---------------------------------------------------------------- predictors

// render_list(df_column_indices): held (df, target, kwargs).
py::object render_list(const fl::Args& a) {
    py::object df = a.held(0), target = a.held(1);
    // A new list, so the chooser's selection is not changed. For the target city and the choices
    // age and income it holds city, age, income.
    py::list target_and_feature_columns = fl::list_of(target);
    for (py::handle label : a.get("df_column_indices")) target_and_feature_columns.append(label);
    return predictive::call(global("PredictorsList"), py::make_tuple(df, target),
                      predictive::keywords("PredictorsList", {{"df_column_indices", target_and_feature_columns}}, a.held(2)));
}

// predictors(df, target, **kwargs)
py::object predictors(const fl::Args& a) {
    py::object df = a.get("df"), target = a.get("target");
    py::dict kwargs = a.get("kwargs");
    // Ten rows are enough for the chooser, which gets this frame, while render_list holds the full
    // one for scoring. Dropping the target keeps it from being offered as its own predictor, and
    // pandas raises a KeyError here if the frame has no such column.
    py::object features_df = df.attr("head")(10).attr("drop")(py::arg("columns") = fl::list_of(target));
    // Called in a notebook, the list has no interface whose tabs its rows could open the pairs
    // in: it brings tabs of its own, with itself as the first.
    py::object own_tabs = py::none();
    if (!kwargs.contains("parent_tabs") || kwargs["parent_tabs"].is_none()) {
        own_tabs = fl::from_import("frameloom.viz", "NotebookTabs")();
        // Set before kwargs is held by the callback and merged for the chooser, so that both carry
        // the same tabs.
        kwargs["parent_tabs"] = own_tabs;
    }
    py::object on_render = fl::nested("predictors", kModule,
                                      fl::Fn("render_list", "df_column_indices", &render_list)
                                          .hold({df, target, kwargs}));
    py::object reducer = predictive::call(
        global("ColumnsReducer"), py::tuple(),
        predictive::keywords("ColumnsReducer",
                       {{"df", features_df}, {"max_columns", py::int_(100)}, {"on_render", on_render}}, kwargs));
    // With tabs from the caller, the chooser is returned bare and the caller places it. Otherwise
    // the new tabs are returned, with the chooser in a first tab that cannot be closed.
    if (own_tabs.is_none()) return reducer;
    own_tabs.attr("open_tab")("Predictors", global("widgets").attr("VBox")(fl::list_of(reducer)),
                              py::arg("closable") = false);
    return own_tabs;
}

}  // namespace

// render_list and the list look up PredictorsList and create_dt_score_focus_row by these names at
// run time, so renaming one here breaks the views when they run, not when they are built.
void define_predictor_scores(py::module_& m) {
    define(m, fl::Fn("pp_score_features", "df, target, progress=None, **kwargs", &pp_score_features)
                  .doc("The predictive power score of every column of `df` for the column `target`, best first: "
                       "a list of {\"score\": ..., \"feature\": ...}. A column that cannot be scored has the "
                       "score 0. `progress`, a progress bar, shows how far the scoring is."));
    build_predictors_list(m);
    define(m, fl::Fn("create_dt_score_focus_row", "df, feature, score, target, frame_history, parent_tabs, **kwargs",
                     &create_dt_score_focus_row)
                  .doc("One row of the predictors list: the score of `feature` for `target` and a button that "
                       "opens the view of the pair in a new tab."));
    define(m,
           fl::Fn("predictors", "df, target, **kwargs", &predictors)
               .doc("The columns of `df` that predict the column `target` best, by their predictive power "
                    "score: choose the candidate columns, then see them ranked."),
           {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"});
}

}  // namespace fl::quorvis
