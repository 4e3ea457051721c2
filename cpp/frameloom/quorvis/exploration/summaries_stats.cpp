// summaries_stats.cpp: the exploration module's statistics tables of a numeric column: its
// distribution (numeric_dist_stats_df), its positive, zero and negative values
// (numeric_pos_neg_stats_df), and both as a view (numeric_stats_dense).
#include "summaries.hpp"

#include <array>

namespace fl::quorvis {

namespace {

constexpr std::array<const char*, 7> kDistributionRows = {"Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"};
constexpr std::array<const char*, 3> kSignRows = {"Positive values", "Zero values", "Negative values"};

// The table of the row labels and their values, styled: bold labels, bars on the values,
// white cells, no index.
py::object styled_table(py::list names, py::list values, const char* value_label) {
    py::object pd = global("pd");
    py::dict labels;
    labels["index"] = "";
    labels[py::int_(0)] = value_label;
    py::object result_df = pd.attr("Series")(values, py::arg("index") = names)
                               .attr("to_frame")()
                               .attr("reset_index")()
                               .attr("rename")(py::arg("columns") = labels);
    py::object styled = result_df.attr("style");
    py::object column = result_df[value_label];
    // A bar needs a finite value other than 0 to scale by: a column of only zeros or missing
    // values, or with an infinite one, draws no bar (pandas would divide by zero or infinity).
    py::object np = global("np");
    const bool drawable = fl::truthy(column.attr("fillna")(0).attr("ne")(0).attr("any")()) &&
                          !fl::truthy(np.attr("isinf")(column).attr("any")());
    if (drawable) {
        py::list subset;
        subset.append(value_label);
        styled = styled.attr("bar")(py::arg("subset") = subset, py::arg("color") = global("COLOR_BLUE_LIGHT"),
                                    py::arg("align") = "mid");
    }
    py::dict bold;
    bold[""] = "<b>{}</b>";
    py::dict white;
    white["background-color"] = "white";
    return styled.attr("format")(bold).attr("set_properties")(**white).attr("hide")(py::arg("axis") = "index");
}

// numpy's floating-point warnings are off while one is alive.
class QuietNumpy {
public:
    QuietNumpy() : state_(global("np").attr("errstate")(py::arg("all") = "ignore")) { state_.attr("__enter__")(); }
    ~QuietNumpy() {
        try {
            state_.attr("__exit__")(py::none(), py::none(), py::none());
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("restoring numpy's error state");
        }
    }
    QuietNumpy(const QuietNumpy&) = delete;
    QuietNumpy& operator=(const QuietNumpy&) = delete;

private:
    py::object state_;
};

py::list texts_of(const char* const* begin, const char* const* end) {
    py::list names;
    for (auto it = begin; it != end; ++it) names.append(*it);
    return names;
}

// numeric_dist_stats_df(df, series_name, **kwargs)
py::object numeric_dist_stats_df(const fl::Args& a) {
    py::object column = a.get("df")[a.get("series_name")];
    py::list values;
    if (py::int_(column.attr("count")()).cast<Py_ssize_t>() == 0) {
        // Nothing to reduce: every statistic is missing (pandas would warn of empty slices).
        for (std::size_t i = 0; i < kDistributionRows.size(); ++i) values.append(global("np").attr("nan"));
    } else {
        // Infinite values give infinite or undefined statistics, which is what they are: no
        // warnings of numpy about them.
        QuietNumpy quiet;
        // The three quartiles in one call: one partial sort of the values, not three.
        py::list fractions;
        for (double fraction : {0.25, 0.5, 0.75}) fractions.append(fraction);
        py::object quartiles = column.attr("quantile")(fractions).attr("iloc");
        values.append(column.attr("min")());
        values.append(quartiles[py::int_(0)]);
        values.append(quartiles[py::int_(1)]);
        values.append(quartiles[py::int_(2)]);
        values.append(column.attr("max")());
        values.append(column.attr("mean")());
        values.append(column.attr("std")());
    }
    return styled_table(texts_of(kDistributionRows.begin(), kDistributionRows.end()), values, "Statistics");
}

// numeric_pos_neg_stats_df(df, series_name, **kwargs)
py::object numeric_pos_neg_stats_df(const fl::Args& a) {
    py::object column = a.get("df")[a.get("series_name")];
    py::int_ zero(0);
    // A comparison with a missing value is false, or missing for nullable columns, which the
    // sum skips: a missing value counts in no row.
    py::object zeros = column.attr("eq")(zero).attr("sum")();
    py::object negatives = column.attr("lt")(zero).attr("sum")();
    py::object positives = column.attr("gt")(zero).attr("sum")();
    py::list values;
    values.append(positives);
    values.append(zeros);
    values.append(negatives);
    return styled_table(texts_of(kSignRows.begin(), kSignRows.end()), values, "Value counts");
}

// An Output holding the styled table as one rich display item, as append_display_data makes
// it, without asking IPython's formatter: outside a kernel that would make an IPython shell
// of the process, and frameloom would then take its namespace for the kernel's variables.
py::object shown_in_output(py::object styled) {
    py::dict data;
    data["text/plain"] = py::repr(styled);
    data["text/html"] = styled.attr("to_html")();
    py::dict item;
    item["output_type"] = "display_data";
    item["data"] = data;
    item["metadata"] = py::dict();
    return global("widgets").attr("Output")(py::arg("outputs") = py::make_tuple(item));
}

// numeric_stats_dense(df, series_name, outlet=None, loading=None, **kwargs)
py::object numeric_stats_dense(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    py::object distribution = global("numeric_dist_stats_df")(a.get("df"), a.get("series_name"));
    py::object signs = global("numeric_pos_neg_stats_df")(a.get("df"), a.get("series_name"));
    py::list outputs;
    outputs.append(shown_in_output(distribution));
    outputs.append(shown_in_output(signs));
    outlet.attr("children") = outputs;
    return outlet;
}

}  // namespace

void define_numeric_stats(py::module_& m) {
    define(m,
           fl::Fn("numeric_stats_dense", "df, series_name, outlet=None, loading=None, **kwargs", &numeric_stats_dense)
               .doc("The distribution statistics and the positive, zero and negative values of the numeric column "
                    "`series_name`."),
           {"embeddable_with_outlet_blocking"});
    define(m, fl::Fn("numeric_dist_stats_df", "df, series_name, **kwargs", &numeric_dist_stats_df)
                  .doc("A styled table of the minimum, quartiles, median, maximum, mean and standard deviation of "
                       "the column `series_name`."));
    define(m, fl::Fn("numeric_pos_neg_stats_df", "df, series_name, **kwargs", &numeric_pos_neg_stats_df)
                  .doc("A styled table of the numbers of positive, zero and negative values of the column "
                       "`series_name`."));
}

}  // namespace fl::quorvis
