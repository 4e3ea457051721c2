// predictive.hpp: what the sources of the predictive-power, pattern and correlation views
// share (predictive*.cpp): the family's parts in their order of definition, and small helpers.
//
// The views find each other, and every function of the other families (`plot`), by name in
// the module namespace when they run (fl::quorvis::global), never by C++ symbol.
#pragma once

#include "exploration.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

namespace fl::quorvis {

// The parts of the family, defined in this order by define_predictive.
void define_predictor_scores(py::module_& m);  // pp_score_features, PredictorsList ... predictors
void define_score_sentences(py::module_& m);   // model_score_sentence, _model_score_html_statement
void define_score_heatmaps(py::module_& m);    // the score matrix ... patterns, correlations

namespace predictive {

using fl::quorvis::call;

// The keywords of a call of `callee` that sets `own` itself and passes the caller's `kwargs`
// on: `own` first, then the entries of `kwargs`. A key in both is the interpreter's TypeError
// of `callee(key=..., **kwargs)`, never a silent override.
py::dict keywords(const char* callee, std::initializer_list<std::pair<const char*, py::object>> own,
                  py::handle kwargs);

// A label or value as text, escaped for HTML (the package helper's `escape`).
py::str escape_html(py::handle value);
// A label as plotly shows it literally (`plotly_text`): its tags are not read as markup.
py::str plotly(py::handle value);
// A score as the views show it: fixed-point with three decimals (format ".3f").
py::str three_decimals(py::handle number);

// The configured seed of every score and sample, read anew at each call.
py::object random_seed();

// The predictive-power score record of `feature` for `target` on the whole frame, as every
// caller in the module asks for it: errors caught, the configured seed, and `invalid_score`
// when one is given (a null handle gives none).
py::object score_record(py::handle df, py::handle feature, py::handle target, py::handle invalid_score = {});

// `items` (mappings) sorted by their number under `key`, best first; items of equal number
// keep their order.
py::list sorted_best_first(py::handle items, const char* key);

}  // namespace predictive
}  // namespace fl::quorvis
