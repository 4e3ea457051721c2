// relations_entries.cpp: the relation entries relation_<A>_to_<B> of the exploration module,
// one per directed pair of column classes, found by name when a pair is dispatched; the
// views of special columns (only missing values, empty, constant, id); and the tab
// composers _relation_<A>_to_<B> of the pairs of plain classes.
#include "relations.hpp"

#include <string>

namespace fl::quorvis {
namespace {

using relations::escape_html;
using relations::text;

constexpr auto kNoReasonableVisualization = "There are no reasonable visualizations because the column '";

// ---------------------------------------------------------------- forwarding entries

// An entry that hands its pair to one view, the special column in that view's special role.
struct Forwarding {
    const char* entry;
    const char* callee;
    bool swap;  // the callee takes the second column first
};

constexpr Forwarding kForwarding[] = {
    {"relation_id_to_id", "_relation_any_to_id", false},
    {"relation_id_to_any", "_relation_id_to_any", false},
    {"relation_any_to_id", "_relation_id_to_any", true},
    {"relation_constant_to_any", "_relation_constant_to_any", false},
    {"relation_constant_to_id", "_relation_constant_to_any", true},
    {"relation_any_to_constant", "_relation_constant_to_any", true},
    {"relation_empty_to_any", "_relation_empty_to_any", false},
    {"relation_any_to_empty", "_relation_empty_to_any", true},
    {"relation_only_nans_to_any", "_relation_only_nans_to_any", false},
    {"relation_any_to_only_nans", "_relation_only_nans_to_any", true},
    {"relation_numeric_to_datetime", "_relation_id_to_any", false},
    {"relation_cat2_to_datetime", "_relation_has_no_visualization_yet", false},
    {"relation_cat10_to_datetime", "_relation_has_no_visualization_yet", false},
    {"relation_cat300_to_datetime", "_relation_has_no_visualization_yet", false},
};

// relation_<S>_to_any(df, x, y, **kwargs) and the others of kForwarding
py::object forwarding_entry(const fl::Args& a) {
    const bool swap = a.held(1).cast<bool>();
    py::object first = swap ? a.get("y") : a.get("x"), second = swap ? a.get("x") : a.get("y");
    return relations::call_global(a.held(0).cast<std::string>().c_str(), py::make_tuple(a.get("df"), first, second), a.get("kwargs"));
}

// ---------------------------------------------------------------- pair entries

// The pairs of plain classes: the predictive-power sentence above the pair's tab set.
struct PairEntry {
    const char* entry;
    const char* first;   // parameter of the feature column
    const char* second;  // parameter of the target column
};

constexpr PairEntry kPairEntries[] = {
    {"relation_numeric_to_numeric", "numeric_a", "numeric_b"},
    {"relation_numeric_to_cat2", "numeric", "cat2"},
    {"relation_numeric_to_cat10", "numeric", "cat10"},
    {"relation_numeric_to_cat300", "numeric", "cat300"},
    {"relation_cat2_to_numeric", "cat2", "numeric"},
    {"relation_cat2_to_cat2", "cat2_a", "cat2_b"},
    {"relation_cat2_to_cat10", "cat2", "cat10"},
    {"relation_cat2_to_cat300", "cat2", "cat300"},
    {"relation_cat10_to_numeric", "cat10", "numeric"},
    {"relation_cat10_to_cat2", "cat10", "cat2"},
    {"relation_cat10_to_cat10", "cat10_a", "cat10_b"},
    {"relation_cat10_to_cat300", "cat10", "cat300"},
    {"relation_cat300_to_numeric", "cat300", "numeric"},
    {"relation_cat300_to_cat2", "cat300", "cat2"},
    {"relation_cat300_to_cat10", "cat300", "cat10"},
    {"relation_cat300_to_cat300", "cat300_a", "cat300_b"},
};

// relation_<A>_to_<B>(df, <a>, <b>, outlet=None, loading=None, **kwargs); held: the view's
// name, then the names <a> and <b>, which differ from entry to entry.
py::object pair_entry(const fl::Args& a) {
    py::object df = a.get("df"), outlet = a.get("outlet");
    py::object feature = a.get(a.held(1).cast<std::string>()), target = a.get(a.held(2).cast<std::string>());
    // The sentence is asked for first: it fills in later, while the tabs are built.
    py::object header = global("_model_score_html_statement")(df, target, py::arg("feature") = feature);
    py::object tabs = relations::call_global(a.held(0).cast<std::string>().c_str(), py::make_tuple(df, feature, target), a.get("kwargs"));
    outlet.attr("children") = py::make_tuple(header, tabs);
    return outlet;
}

// ---------------------------------------------------------------- datetime-first entries

constexpr const char* kDatetimeEntries[] = {
    "relation_datetime_to_numeric", "relation_datetime_to_cat2", "relation_datetime_to_cat10",
    "relation_datetime_to_cat300", "relation_datetime_to_datetime",
};

// relation_datetime_to_<B>(df, x, y, outlet=None, loading=None, **kwargs)
py::object datetime_entry(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    py::object view = relations::call_global("BivariateTimeseriesPlot", py::make_tuple(a.get("df"), a.get("x"), a.get("y")), a.get("kwargs"));
    outlet.attr("children") = py::make_tuple(view);
    return outlet;
}

// ---------------------------------------------------------------- special-column views

// _relation_only_nans_to_any / _relation_empty_to_any(df, <special>_col, any_col, outlet=None,
// loading=None, **kwargs): the held text ends the message.
py::object special_message(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    py::object column = a.has("empty_col") ? a.get("empty_col") : a.get("only_nans_col");
    py::str message = fl::join({py::str(kNoReasonableVisualization), escape_html(column), a.held(0)});
    outlet.attr("children") = py::make_tuple(global("widgets").attr("HTML")(message));
    return outlet;
}

// _relation_constant_to_any(df, constant_col, any_col, outlet=None, loading=None, **kwargs)
py::object relation_constant_to_any(const fl::Args& a) {
    py::object df = a.get("df"), constant_col = a.get("constant_col"), outlet = a.get("outlet");
    py::object value = df[constant_col].attr("dropna")().attr("iloc")[py::int_(0)];
    py::str message = fl::join({py::str(kNoReasonableVisualization), escape_html(constant_col),
                                py::str("' only has a single, constant value:<br>"), escape_html(value), py::str("<br>")});
    outlet.attr("children") = py::make_tuple(global("widgets").attr("HTML")(message));
    return outlet;
}

// The id views: the notice, then the frame with the two columns first, then its preview.
py::object id_view(py::handle df, py::handle id_col, py::handle any_col, py::object outlet) {
    py::object notice = global("_user_info_when_one_column_is_id")(id_col);
    py::list top_columns;
    top_columns.append(id_col);
    top_columns.append(any_col);
    py::object reordered = global("change_df_column_order")(df, top_columns);
    py::object grid = global("preview")(reordered);
    outlet.attr("children") = py::make_tuple(notice, grid);
    return outlet;
}

// _relation_id_to_any(df, id_col, any_col, outlet=None, loading=None, **kwargs)
py::object relation_id_to_any(const fl::Args& a) { return id_view(a.get("df"), a.get("id_col"), a.get("any_col"), a.get("outlet")); }

// _relation_any_to_id(df, any_col, id_col, outlet=None, loading=None, **kwargs)
py::object relation_any_to_id(const fl::Args& a) { return id_view(a.get("df"), a.get("id_col"), a.get("any_col"), a.get("outlet")); }

// ---------------------------------------------------------------- tab composers

enum class Extra { None, KindHex, YIsHighCat };

// One tab of a composer: its title ("Top" and the breakpoint N between prefix and suffix
// where with_n), the view that fills it, whether the view sees only the rows of the N most
// frequent values of the first column, and the keyword the view gets besides the caller's.
struct Tab {
    const char* prefix;
    bool with_n;
    const char* suffix;
    const char* view;
    bool top_n;
    Extra extra;
};

struct Composer {
    const char* name;
    std::vector<Tab> tabs;
};

const std::vector<Composer>& composers() {
    static const std::vector<Composer> table = {
        {"_relation_cat300_to_cat300", {{"Drilldown", false, "", "cat_to_cat_uniques_table", true, Extra::None}}},
        {"_relation_cat300_to_cat10", {{"Top", true, "", "cat10_to_cat10_ppplot", true, Extra::None}}},
        {"_relation_cat300_to_cat2",
         {{"Stacked Bar Chart", false, "", "stacked_bar_chart_sorted_by_x", true, Extra::None},
          {"Top ", true, " PP Plot", "cat10_to_cat2_ppplot", true, Extra::None}}},
        {"_relation_cat300_to_numeric", {{"Top", true, "", "boxplot", true, Extra::None}}},
        {"_relation_cat10_to_cat300", {{"Drilldown", false, "", "cat_to_cat_uniques_table", false, Extra::None}}},
        {"_relation_cat10_to_cat10",
         {{"Stacked Bar Chart", false, "", "stacked_bar_chart_sorted_by_x", false, Extra::None},
          {"Predictive Power Plot", false, "", "cat10_to_cat10_ppplot", false, Extra::None}}},
        {"_relation_cat10_to_cat2",
         {{"Stacked Bar Chart", false, "", "stacked_bar_chart_sorted_by_x", false, Extra::None},
          {"Predictive Power Plot", false, "", "cat10_to_cat2_ppplot", false, Extra::None}}},
        {"_relation_cat10_to_numeric", {{"Boxplot", false, "", "boxplot", false, Extra::None}}},
        {"_relation_cat2_to_cat300",
         {{"Drilldown", false, "", "cat_to_cat_uniques_table", false, Extra::YIsHighCat}}},
        {"_relation_cat2_to_cat10", {{"Predictive Power Plot", false, "", "cat2_to_cat10_ppplot", false, Extra::None}}},
        {"_relation_cat2_to_cat2", {{"Mosaic", false, "", "mosaic_plot", false, Extra::None}}},
        {"_relation_cat2_to_numeric", {{"Box Plot", false, "", "boxplot", false, Extra::None}}},
        {"_relation_numeric_to_cat300", {{"Drilldown", false, "", "numeric_to_cat_drilldown", false, Extra::None}}},
        {"_relation_numeric_to_cat10", {{"Stacked Histogram", false, "", "stacked_histogram", false, Extra::None}}},
        {"_relation_numeric_to_cat2",
         {{"Stacked Histogram", false, "", "stacked_histogram", false, Extra::None},
          {"Predictive Power Plot", false, "", "numeric_to_cat2_ppplot", false, Extra::None}}},
        {"_relation_numeric_to_numeric",
         {{"Density plot", false, "", "hexbin", false, Extra::KindHex},
          {"Predictive Power Plot", false, "", "numeric_to_numeric_ppplot", false, Extra::None},
          {"Scatter", false, "", "scatter", false, Extra::None}}},
    };
    return table;
}

// The keywords of a tab's view: its extra keyword first, then the caller's.
py::dict tab_keywords(Extra extra, py::handle kwargs) {
    switch (extra) {
        case Extra::KindHex:
            return relations::with_keyword_first("new_lazy_widget_decorator", "kind", py::str("hex"), kwargs);
        case Extra::YIsHighCat:
            return relations::with_keyword_first("new_lazy_widget_decorator", "y_is_high_cat", py::bool_(true), kwargs);
        case Extra::None:
            break;
    }
    return py::dict(py::reinterpret_borrow<py::dict>(kwargs));
}

// _relation_<A>_to_<B>(df, x, y, **kwargs): the held index names the composer's tabs.
py::object compose_tabs(const fl::Args& a) {
    const Composer& composer = composers().at(a.held(0).cast<std::size_t>());
    py::object df = a.get("df"), x = a.get("x"), y = a.get("y");
    py::list contents;
    for (const Tab& tab : composer.tabs) {
        py::dict entry;
        py::str title(tab.prefix);
        if (tab.with_n) {
            title = fl::join({title, py::str(global("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT")), py::str(tab.suffix)});
        }
        entry["title"] = title;
        py::dict keywords = tab_keywords(tab.extra, a.get("kwargs"));
        py::object view = global(tab.view);
        py::tuple args = tab.top_n ? py::tuple(py::make_tuple(global("cat300_downsample_cat10_plot"), view, df, x, y))
                                   : py::tuple(py::make_tuple(view, df, x, y));
        entry["content"] = relations::call_global("new_lazy_widget_decorator", args, keywords);
        contents.append(entry);
    }
    return global("lazy_tabs")(contents);
}

// _relation_has_no_visualization_yet(df, x, y, **kwargs)
py::object relation_has_no_visualization_yet(const fl::Args& a) {
    py::str contact = escape_html(global("get_option")("global.feature_request_email"));
    py::str message = fl::join({py::str("So far, we don't provide a visualization of '"), escape_html(a.get("x")), py::str("' and '"),
                                escape_html(a.get("y")),
                                py::str("' yet. If you need this kind of visualization, please contact us via "),
                                py::str("<a href=\"mailto:"), contact, py::str("\">"), contact, py::str("</a>")});
    return global("notification")(message, py::arg("type") = "info");
}

}  // namespace

void define_relation_entries(py::module_& m) {
    for (const Forwarding& f : kForwarding) {
        define(m, fl::Fn(f.entry, "df, x, y, **kwargs", &forwarding_entry).hold({py::str(f.callee), py::bool_(f.swap)}),
               {"embeddable_plain_blocking"});
    }
    for (const PairEntry& p : kPairEntries) {
        const std::string signature =
            std::string("df, ") + p.first + ", " + p.second + ", outlet=None, loading=None, **kwargs";
        define(m, fl::Fn(p.entry, signature, &pair_entry).hold({py::str(std::string("_") + p.entry), py::str(p.first), py::str(p.second)}),
               {"embeddable_with_outlet_blocking"});
    }
    for (const char* entry : kDatetimeEntries) {
        define(m, fl::Fn(entry, "df, x, y, outlet=None, loading=None, **kwargs", &datetime_entry),
               {"embeddable_with_outlet_blocking"});
    }

    define(m,
           fl::Fn("_relation_id_to_any", "df, id_col, any_col, outlet=None, loading=None, **kwargs", &relation_id_to_any),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("_relation_any_to_id", "df, any_col, id_col, outlet=None, loading=None, **kwargs", &relation_any_to_id),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("_relation_constant_to_any", "df, constant_col, any_col, outlet=None, loading=None, **kwargs",
                  &relation_constant_to_any),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("_relation_empty_to_any", "df, empty_col, any_col, outlet=None, loading=None, **kwargs",
                  &special_message)
               .hold({py::str("' is empty. It contains no values.")}),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("_relation_only_nans_to_any", "df, only_nans_col, any_col, outlet=None, loading=None, **kwargs",
                  &special_message)
               .hold({py::str("' only contains missing values.")}),
           {"embeddable_with_outlet_blocking"});

    define(m, fl::Fn("_relation_has_no_visualization_yet", "df, x, y, **kwargs", &relation_has_no_visualization_yet),
           {"embeddable_plain_blocking"});
    for (std::size_t i = 0; i < composers().size(); ++i) {
        define(m, fl::Fn(composers()[i].name, "df, x, y, **kwargs", &compose_tabs).hold({py::int_(i)}),
               {"embeddable_plain_blocking"});
    }
}

}  // namespace fl::quorvis
