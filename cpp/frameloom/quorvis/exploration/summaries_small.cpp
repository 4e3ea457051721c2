// summaries_small.cpp: the exploration module's top of every column summary: the small
// summary of a column (column_small_summary), the summary that puts it above a distribution
// view (generic_summary), and the distribution views of two-valued columns
// (column_boolean_distribution) and of data types without a summary
// (unsupported_dtype_distribution).
#include "summaries.hpp"

#include <algorithm>
#include <string>

namespace fl::quorvis {

namespace {

// Both names serve twice in column_small_summary, as row labels and as the Styler subsets that
// pick their cells, so the two uses must stay equal.
constexpr auto kMissingValuesColumn = "Missing values";
constexpr auto kUniquesColumn = "Uniques";

// fill_background(data, color='yellow', **kwargs)
py::object fill_background(const fl::Args& a) {
    py::str css = fl::join({py::str("background-color: "), text(a.get("color"))});
    py::list styles;
    // With axis=1 pandas passes one row, cut down to the subset, and expects one style per cell
    // back. For the single missing-values cell the shape is (1,), so one style is returned.
    const Py_ssize_t cells = py::tuple(a.get("data").attr("shape"))[0].cast<Py_ssize_t>();
    for (Py_ssize_t i = 0; i < cells; ++i) styles.append(css);
    return styles;
}

// column_small_summary(df, series_name, outlet=None, loading=None, **kwargs)
py::object column_small_summary(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name"), outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    FactsScope scope(df, series_name);
    ColumnFacts& facts = scope.facts();
    py::object widgets = global("widgets");
    py::object header = widgets.attr("HTML")(fl::join({py::str("<h4>\""), escape_html(series_name), py::str("\"</h4>")}));

    py::object dtype = facts.series().attr("dtype");
    const Py_ssize_t unique_n = facts.distinct();
    py::object missing_count = global("missing_values_count")(df, series_name);
    py::object rows = py::tuple(df.attr("shape"))[0];
    // Missing and valid always add up to the rows: 10 rows with 3 missing give 7 valid.
    py::object valid_count = rows - missing_count;
    py::list values, labels;
    // The values pair with the labels of the next loop by position, so a change of order in one
    // needs the same change in the other.
    for (py::object value : {dtype, valid_count, py::object(py::int_(unique_n)), missing_count}) values.append(value);
    for (const char* label : {"Pandas dtype", "Valid", kUniquesColumn, kMissingValuesColumn}) labels.append(label);
    // An unnamed Series becomes a frame whose only column is called 0. That key is renamed to the
    // column's name, which the transpose turns into the row label.
    py::dict column_name;
    column_name[py::int_(0)] = text(series_name);
    // The transposed row holds the data type among the numbers: every column is "object"
    // until the numbers are told apart, and pandas draws no bars on "object" columns.
    py::object summary = global("pd").attr("Series")(values, py::arg("index") = labels)
                             .attr("to_frame")()
                             .attr("rename")(py::arg("columns") = column_name)
                             .attr("T")
                             .attr("infer_objects")();

    // This flag decides three things together: whether the green bar is drawn, whether the cell is
    // filled green or red, and whether the toggle for the missing values is added.
    const bool nothing_missing = missing_count.equal(py::int_(0));
    py::object styled = summary.attr("style").attr("hide")(py::arg("axis") = "index");
    // A bar scales by its value: a value of 0 draws none (and would make pandas divide by 0).
    if (!nothing_missing) {
        // The bar's width is what remains of 100 after the missing share. A share of 25 gives a
        // green bar over 75% of the cell, and the red fill set below shows through the other 25%.
        py::object missing_share = global("percent_of_max")(fl::list_of(missing_count), rows);
        styled = styled.attr("bar")(py::arg("subset") = fl::list_of(kMissingValuesColumn),
                                    py::arg("color") = global("COLOR_GREEN"), py::arg("align") = "mid",
                                    py::arg("width") = py::int_(100) - missing_share);
    }
    // The fill comes after the bar on purpose. pandas writes a bar as a `background` gradient, and
    // that shorthand would reset a background colour set before it. It also follows
    // set_properties, which covers all cells, so that its colour wins in this one.
    py::object fill = fl::nested(a, fl::Fn("fill_background", "data, color='yellow', **kwargs", &fill_background));
    styled = styled.attr("set_properties")(**white_cells())
                 .attr("apply")(fill, py::arg("color") = global(nothing_missing ? "COLOR_GREEN" : "COLOR_RED"),
                                py::arg("axis") = 1, py::arg("subset") = fl::list_of(kMissingValuesColumn));
    // A distinct value implies a valid one, so this test also keeps the divisor above 0. 3
    // distinct among 12 valid values give a width of 25; the cap is there because pandas rejects
    // widths above 100.
    if (unique_n > 0) {
        const double valid = py::float_(valid_count).cast<double>();
        styled = styled.attr("bar")(py::arg("subset") = fl::list_of(kUniquesColumn),
                                    py::arg("color") = global("COLOR_BLUE_LIGHT"), py::arg("align") = "mid",
                                    py::arg("width") = std::min(100.0, static_cast<double>(unique_n) / valid * 100.0));
    }

    py::list final_output;
    final_output.append(header);
    final_output.append(global("VSpace")("sm"));
    final_output.append(global("return_styled_df_as_widget")(styled));
    if (!nothing_missing) {
        // The lazy result must be a (widget, loader) pair, or create_toggle_output raises. The
        // loader runs on the first click on "show missing values", not while the summary is built.
        py::object lazy = global("new_lazy_widget_decorator")(view_named("missing_values"), df, series_name, **kwargs);
        py::object toggle = global("create_toggle_output")("missing values", lazy);
        final_output.append(widgets.attr("VBox")(toggle));
    }
    // The children are set in one step at the end, so an exception further up leaves the outlet as
    // it was.
    outlet.attr("children") = final_output;
    return outlet;
}

// column_boolean_distribution(df, series_name, target=None, outlet=None, loading=None, **kwargs)
py::object column_boolean_distribution(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name"), outlet = a.get("outlet");
    FactsScope scope(df, series_name);
    ColumnFacts& facts = scope.facts();
    const Py_ssize_t count = facts.valid();
    // The quotes and the suffix keep this key apart from the two fixed ones: a column called Count
    // becomes "'Count' value" and does not overwrite "Count".
    py::str value_label = fl::join({py::str("'"), text(series_name), py::str("' value")});
    py::object counts = facts.counts();
    // A plain array drops the index of the counts, so the frame pairs values and counts by
    // position and numbers its rows itself.
    py::object count_values = counts.attr("to_numpy")();
    py::dict columns;
    columns[value_label] = counts.attr("index");
    columns["Count"] = count_values;
    // Counts of 3 and 1 among 4 valid values give 75.0 and 25.0. An empty array has no element to
    // divide, even when the count is 0.
    columns["%"] = count_values * py::float_(100.0) / py::int_(count);
    py::object values_df = global("pd").attr("DataFrame")(columns);
    py::object styled = values_df.attr("style");
    // Bars scale by the smallest and largest count, which an empty table does not have.
    if (py::len(values_df) > 0) {
        styled = styled.attr("bar")(py::arg("subset") = fl::list_of("Count"), py::arg("color") = global("COLOR_BLUE_LIGHT"),
                                    py::arg("align") = "mid");
    }
    styled = styled.attr("set_properties")(**white_cells()).attr("hide")(py::arg("axis") = "index");
    outlet.attr("children") = fl::list_of(global("return_styled_df_as_widget")(styled));
    return outlet;
}

// unsupported_dtype_distribution(df, series_name, target=None, outlet=None, loading=None, **kwargs)
py::object unsupported_dtype_distribution(const fl::Args& a) {
    py::object outlet = a.get("outlet");
    // The raw text goes into the mail link, where it is percent-encoded, and the escaped one into
    // the HTML. Mixing them would show entities in the mail.
    py::str dtype_text = text(a.get("df")[a.get("series_name")].attr("dtype"));
    py::str dtype_html = escape_html(dtype_text);
    py::object quote = fl::from_import("urllib.parse", "quote");
    // An empty `safe` encodes "/" too, which quote otherwise keeps. "datetime64[ns]" becomes
    // "datetime64%5Bns%5D", and an "&" in a type's name cannot end the subject early.
    auto url_part = [&](py::object value) -> py::object { return quote(value, py::arg("safe") = ""); };
    py::str href = fl::join(
        {py::str("mailto:"), text(global("get_option")("global.feature_request_email")), py::str("?subject="),
         url_part(fl::join({py::str("Support of "), dtype_text})), py::str("&body="),
         url_part(fl::join({py::str("Please add support for "), dtype_text, py::str(". For data type "), dtype_text,
                            py::str(", I'd like to see [what would you like to see?]")}))});
    // The parentheses matter: braces would make a string of two characters instead of 12 or 16
    // spaces.
    const std::string indent(12, ' '), link_indent(16, ' ');
    // The finished link is escaped once more as an attribute value, because the "&" before "body"
    // is part of the URL and not of the markup.
    py::str message = fl::join(
        {py::str("Column <b>"), escape_html(a.get("series_name")), py::str("</b> is of data type <b>"), dtype_html,
         py::str("</b>.\n" + indent + "We currently don't support the data type <b>"), dtype_html,
         py::str("</b>. If you'd\n" + indent + "like us to support it, please\n" + indent), py::str("<a href=\""),
         escape_html(href), py::str("\">\n" + link_indent + "send us an email\n" + indent + "</a>.")});
    outlet.attr("children") = fl::list_of(global("notification")(py::arg("message") = message, py::arg("type") = "error"));
    return outlet;
}

// generic_summary(df, series_name, target=None, outlet=None, loading=None, **kwargs):
// held (column_distribution_function)
py::object generic_summary_view(const fl::Args& a) {
    py::object df = a.get("df"), series_name = a.get("series_name"), target = a.get("target"), outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    FactsScope scope(df, series_name);
    ColumnFacts& facts = scope.facts();
    // This calls the bound, decorated function, not the C++ one above. The outlet is not handed
    // on, since it is to hold the whole summary; the target goes to the distribution alone.
    py::object summary = global("column_small_summary")(df, series_name, **kwargs);
    py::object spacer = global("VSpace")("xxxl");
    // The class words "empty", "only_nans" and "constant" are told by the counts the small
    // summary took already: the column's values are counted once per summary.
    py::object html = global("widgets").attr("HTML");
    py::object distribution;
    // The order of the tests matters: an empty column has 0 distinct values as well, so the rows
    // are checked first. Missing values do not count as distinct, so four times "a" and two
    // missing values still make a constant column.
    if (facts.rows() == 0) {
        distribution = html("The column is empty - there are no values<br><br>");
    } else if (facts.distinct() == 0) {
        distribution = html("There are only missing values<br><br>");
    } else if (facts.distinct() == 1) {
        // The first row may be missing, so the missing ones are dropped before the first value is
        // taken; one distinct value guarantees that something is left.
        py::object value = facts.series().attr("dropna")().attr("iloc")[py::int_(0)];
        distribution = html(fl::join({py::str("The column only contains a single, constant value:<br><code>"),
                                      escape_html(value), py::str("</code><br><br>")}));
    } else {
        // The held function runs only for two or more distinct values, so it need not handle the
        // cases above. It must accept `target` as a keyword.
        distribution = a.held(0)(df, series_name, py::arg("target") = target, **kwargs);
    }
    py::list children;
    for (py::handle widget : {summary, spacer, distribution}) children.append(widget);
    outlet.attr("children") = children;
    return outlet;
}

// generic_summary(column_distribution_function, **kwargs)
py::object generic_summary(const fl::Args& a) {
    // Each call builds a new view that holds its own distribution function, so views of different
    // kinds of columns can exist side by side.
    py::object view = fl::nested(
        "generic_summary", kModule,
        fl::Fn("generic_summary", "df, series_name, target=None, outlet=None, loading=None, **kwargs",
               &generic_summary_view)
            .hold({a.get("column_distribution_function")})
            .doc("The small summary of the column `series_name`, and its distribution below it."));
    return global("embeddable_with_outlet_blocking")(view);
}

}  // namespace

void define_small_summaries(py::module_& m) {
    // The parameter names must match those the functions read with a.get. Both distribution views
    // share this signature, which fits the way generic_summary calls the function it holds.
    const char* outlet_view = "df, series_name, target=None, outlet=None, loading=None, **kwargs";
    define(m,
           fl::Fn("column_small_summary", "df, series_name, outlet=None, loading=None, **kwargs", &column_small_summary)
               .doc("The name of the column `series_name` above a table of its data type and its numbers of valid, "
                    "distinct and missing values."),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("column_boolean_distribution", outlet_view, &column_boolean_distribution)
               .doc("The counts of the values of a column of two values."),
           {"embeddable_with_outlet_blocking"});
    define(m,
           fl::Fn("unsupported_dtype_distribution", outlet_view, &unsupported_dtype_distribution)
               .doc("The notice that the data type of the column `series_name` has no summary yet."),
           {"embeddable_with_outlet_blocking"});
    // No decorator is listed here because this function returns a view, not a widget; it wraps
    // that view itself.
    define(m, fl::Fn("generic_summary", "column_distribution_function, **kwargs", &generic_summary)
                  .doc("A view of a column: its small summary, then a note for an empty, all-missing or constant "
                       "column, else `column_distribution_function` of it."));
}

}  // namespace fl::quorvis
