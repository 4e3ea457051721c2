// predictive.cpp: the exploration module's predictive-power, pattern and correlation views,
// defined in the module's order (see predictive.hpp), and the helpers they share.
#include "predictive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fl::quorvis {

// Registers the family's parts on the module and holds the helpers they share: merging keywords,
// turning values into text, asking the engine for a score and ranking results. The parts read
// AsyncEmbeddable and the default heatmap colours from the module while they are being defined, so
// both must exist before this call. A score comes out of score_record as a record, and
// sorted_best_first then ranks such records by one of their keys.
void define_predictive(py::module_& m) {
    define_predictor_scores(m);
    define_score_sentences(m);
    define_score_heatmaps(m);
}

namespace predictive {

py::dict keywords(const char* callee, std::initializer_list<std::pair<const char*, py::object>> own,
                  py::handle kwargs) {
    py::dict merged;
    for (const auto& [name, value] : own) merged[name] = value;
    if (!kwargs || kwargs.is_none()) return merged;
    fl::merge_keywords(callee, merged, kwargs);
    return merged;
}

py::str escape_html(py::handle value) { return fl::from_import("frameloom.helper", "escape")(value); }

py::str plotly(py::handle value) { return fl::from_import("frameloom.quorvis.utils", "plotly_text")(value); }

py::str three_decimals(py::handle number) { return global("format")(number, ".3f"); }

py::object random_seed() { return global("get_option")("global.random_seed"); }

py::object score_record(py::handle df, py::handle feature, py::handle target, py::handle invalid_score) {
    py::dict kwargs;
    kwargs["x"] = feature;
    kwargs["y"] = target;
    // A null handle alone skips this; a Python None is a non-null handle and would be passed on as
    // the value.
    if (invalid_score) kwargs["invalid_score"] = invalid_score;
    kwargs["random_seed"] = random_seed();
    kwargs["catch_errors"] = true;
    return call(global("pps").attr("score"), py::make_tuple(df), kwargs);
}

py::list sorted_best_first(py::handle items, const char* key) {
    py::list source(py::reinterpret_borrow<py::object>(items));
    std::vector<std::pair<double, py::object>> keyed;
    for (py::handle item : source) {
        // A missing key or a value that float() refuses raises here and ends the whole ranking.
        double number = py::float_(item[py::str(key)]).cast<double>();
        // A score that is no number ranks last, not anywhere: the sort stays well defined.
        if (std::isnan(number)) number = -std::numeric_limits<double>::infinity();
        keyed.emplace_back(number, py::reinterpret_borrow<py::object>(item));
    }
    // Scores 0.2, 0.7 (a), NaN, 0.7 (b) come out as 0.7 (a), 0.7 (b), 0.2, NaN.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    py::list sorted;
    for (auto& [number, item] : keyed) sorted.append(item);
    return sorted;
}

}  // namespace predictive
}  // namespace fl::quorvis
