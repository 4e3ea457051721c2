// predictive_sentences.cpp: the model-score sentence of a score record, and the statement
// that scores one column pair and shows that sentence (the pair views show it above their tabs).
#include "predictive.hpp"

#include <string>

namespace fl::quorvis {
namespace {

// model_score_sentence(score)
py::object model_score_sentence(const fl::Args& a) {
    py::object score = a.get("score");
    // Each entry is read by key, so a record needs `case`, `x` and `y` for every sentence, but the
    // scores and the metric only for the cases that show them.
    auto field = [&](const char* key) { return score[py::str(key)]; };
    const std::string case_ = fl::to_string(field("case"));
    // The sentence ends up in an HTML widget, so a label such as `a<b` has to be escaped or it
    // would be read as markup.
    const py::str x = predictive::escape_html(field("x")), y = predictive::escape_html(field("y"));
    if (case_ == "predict_itself") return py::str("");
    if (case_ == "feature_is_id")
        return fl::join({x, py::str(" cannot predict "), y, py::str(" because "), x, py::str(" is an ID column")});
    if (case_ == "target_is_id")
        return fl::join({x, py::str(" cannot predict "), y, py::str(" because "), y, py::str(" is an ID column")});
    if (case_ == "target_is_constant")
        return fl::join({y, py::str(" can always be predicted perfectly because it only has a single value")});
    // Looked up only now, so the cases answered above do not depend on it. It is joined unescaped
    // because it has to stay markup.
    py::str link = global("link")(global("PREDORA_REPO_LINK"), "PPS");
    // The bracket opened at the end is closed by whichever return below completes the sentence.
    py::str predicts = fl::join({x, py::str(" predicts "), y, py::str(" with "),
                                 predictive::three_decimals(field("predora")), py::str(" "), link, py::str(" (")});
    if (case_ == "regression" || case_ == "classification")
        return fl::join({predicts, predictive::three_decimals(field("model_score")), py::str(" "), predictive::escape_html(field("metric")),
                         py::str(" with "), predictive::three_decimals(field("baseline_score")), py::str(" baseline) ")});
    // Any other case shows its own name in the brackets, so a case `abc` ends the sentence with
    // "(abc) ".
    return fl::join({predicts, predictive::escape_html(field("case")), py::str(") ")});
}

// _model_score_html_statement(df, target, feature, **kwargs)
py::object model_score_html_statement(const fl::Args& a) {
    py::object df = a.get("df"), target = a.get("target"), feature = a.get("feature");
    py::object html = global("widgets").attr("HTML");
    // The feature goes before the target here, the reverse of this function's own parameters;
    // swapping them would score the opposite direction.
    py::object record = predictive::score_record(df, feature, target);
    if (fl::truthy(record[py::str("is_valid_score")])) return html(global("model_score_sentence")(record));
    // The labels come from the arguments, not the record, and so need their own escaping.
    return html(fl::join({py::str("<p>We could not compute a score for '"), predictive::escape_html(feature),
                          py::str("' predicting '"), predictive::escape_html(target), py::str("'</p>")}));
}

}  // namespace

void define_score_sentences(py::module_& m) {
    define(m, fl::Fn("model_score_sentence", "score", &model_score_sentence)
                  .doc("The sentence that tells the user what the score record `score` says (HTML text)."));
    define(m,
           fl::Fn("_model_score_html_statement", "df, target, feature, **kwargs", &model_score_html_statement)
               .doc("How well the column `feature` predicts the column `target`, as a sentence."),
           {"embeddable_plain_async"});
}

}  // namespace fl::quorvis
