// summaries_column.cpp: the exploration module's summary of one column: its entry points
// (column_summary, _column_summary, df_column_summary, series_column_summary), the view that
// picks the summary by the column's kind (column_summary_with_tabs), its tab set
// (generic_column_summary_tabbed), and the notice of a column that does not exist
// (columns_do_not_exist, columns_missing_error).
#include "summaries.hpp"

namespace fl::quorvis {

namespace {

// Builds one entry of the list that generic_column_summary_tabbed hands to lazy_tabs, which takes
// every tab as a dict with these two keys.
py::dict tab(const char* title, py::object content) {
    py::dict entry;
    entry["title"] = title;
    entry["content"] = std::move(content);
    return entry;
}

// number_of_datetime_columns(df): the columns whose data type's text begins with
// "datetime", with or without a time zone.
Py_ssize_t number_of_datetime_columns(py::handle df) {
    // Iterating over dtypes yields one data type per column, so columns that share a label are
    // counted separately.
    Py_ssize_t count = 0;
    for (py::handle dtype : df.attr("dtypes")) {
        // With a start position of 0, rfind can match at the beginning of the text and nowhere
        // else: "datetime64[ns, UTC]" counts, "timedelta64[ns]" does not.
        if (fl::to_string(dtype).rfind("datetime", 0) == 0) ++count;
    }
    return count;
}

bool has_any_datetime_columns(py::handle df) { return number_of_datetime_columns(df) > 0; }

// generic_column_summary_tabbed(df, series_name, summary_function, target=None, outlet=None,
//                               loading=None, **kwargs)
py::object generic_column_summary_tabbed(const fl::Args& a) {
    // The body sets the outlet's children without testing for None, so an outlet widget has to be
    // in place by the time it runs, although the signature defaults it to None.
    py::object df = a.get("df"), series_name = a.get("series_name"), summary_function = a.get("summary_function"), target = a.get("target"), outlet = a.get("outlet");
    py::dict kwargs = a.get("kwargs");
    // When column_summary_with_tabs is building this column, its scope is found here and its
    // counts are reused; a direct call counts for itself. The facts reference is valid as long as
    // this scope lives, so it must not be handed to the lazy tabs, which may open later.
    FactsScope scope(df, series_name);
    ColumnFacts& facts = scope.facts();
    py::object series = facts.series();
    py::object lazy = global("new_lazy_widget_decorator");

    // Exactly two distinct values make a column binary: its summary is the boolean one.
    const bool is_numeric_column = fl::truthy(global("is_numeric")(series)) && facts.distinct() != 2;
    // Unlike the numeric test, this one ignores the number of distinct values. A datetime column
    // with two dates therefore gets the boolean view from distribution_view_for in its first tab,
    // yet is treated as datetime for the tabs below.
    const bool is_datetime_column = fl::truthy(global("is_datetime64_any_dtype")(series));
    // A numeric column holding just 0 and 1 has two distinct values, so it is not numeric here and
    // gets no categoric tab.
    const bool show_categoric_overview = is_numeric_column || is_datetime_column;

    // The order of the appends is the order of the tabs.
    py::list tab_contents;
    // target is a named parameter and so not part of kwargs; it has to be passed on explicitly.
    // The tabs are wrapped lazily, so their views are not built here.
    tab_contents.append(tab("Overview", lazy(summary_function, df, series_name, py::arg("target") = target, **kwargs)));
    if (show_categoric_overview) {
        // Object and timedelta columns normally have column_object_distribution in their first tab
        // already, so this tab is added for numeric and datetime columns, whose first tab shows
        // something else.
        py::object categoric_summary_function = global("generic_summary")(global("column_object_distribution"), **kwargs);
        tab_contents.append(tab("Categoric overview", lazy(categoric_summary_function, df, series_name,
                                                           py::arg("target") = target, **kwargs)));
    }
    if (global("missing_values_count")(df, series_name) > py::int_(0)) {
        tab_contents.append(tab("Missing values", lazy(view_named("missing_values"), df, series_name, **kwargs)));
    }
    // not_equal compares by value as Python does, so two separate strings with the same text are
    // the same column. A column that is itself the target gets no comparison with itself.
    if (fl::truthy(target) && target.not_equal(series_name)) {
        tab_contents.append(tab("vs Target", lazy(view_named("compare"), df, series_name, target, **kwargs)));
    }
    // over_time needs a datetime column for its x axis, hence the test on the whole frame; a
    // datetime column gets no such tab for itself.
    if (has_any_datetime_columns(df) && !is_datetime_column) {
        tab_contents.append(tab("Over time", lazy(view_named("over_time"), df, series_name, **kwargs)));
    }
    tab_contents.append(tab("Bivariate plots", lazy(view_named("bivariate_plot"), df, series_name, **kwargs)));
    if (!is_datetime_column) {
        tab_contents.append(tab("Predictors", lazy(view_named("predictors"), df, series_name, **kwargs)));
    }
    // Assigning children replaces whatever the outlet showed before.
    outlet.attr("children") = fl::list_of(global("lazy_tabs")(tab_contents));
    return outlet;
}

// column_summary(*args, **kwargs)
py::object column_summary(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    return global("_column_summary")(*a.get("args"), **kwargs);
}

// _column_summary(*args, **kwargs)
py::object column_summary_of_first(const fl::Args& a) {
    // The arguments stay unnamed here because the two forms differ: a frame is followed by a
    // column label, a series is not. The type of the first positional argument decides, and all
    // arguments are passed on unchanged.
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    py::object pd = global("pd");
    py::object first = args[0];  // no argument: the interpreter's IndexError
    if (fl::is_instance(first, pd.attr("DataFrame"))) return global("df_column_summary")(*args, **kwargs);
    if (fl::is_instance(first, pd.attr("Series"))) return global("series_column_summary")(*args, **kwargs);
    // Anything that is neither a frame nor a series gives None instead of an error.
    return py::none();
}

// df_column_summary(*args, **kwargs)
py::object df_column_summary(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    return global("column_summary_with_tabs")(*a.get("args"), **kwargs);
}

// series_column_summary(series, **kwargs)
py::object series_column_summary(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    py::object df = a.get("series").attr("to_frame")();
    // The label is read back from the frame because to_frame names the column of an unnamed series
    // 0, while the name of that series is None.
    py::object column = df.attr("columns")[py::int_(0)];
    return global("df_column_summary")(df, column, **kwargs);
}

// columns_do_not_exist(df, columns_list)
py::object columns_do_not_exist(const fl::Args& a) {
    // Selecting with a list raises KeyError as soon as one of its labels is missing, so a single
    // lookup tests them all. An empty list selects nothing and gives False.
    try {
        py::object selected = a.get("df")[a.get("columns_list")];  // an accessor reads only when converted
        (void)selected;
    } catch (py::error_already_set& e) {
        // Other errors are not evidence of a missing column and go on to the caller.
        if (!e.matches(PyExc_KeyError)) throw;
        return py::bool_(true);
    }
    return py::bool_(false);
}

// columns_missing_error(df, columns_list, context='Error:')
py::object columns_missing_error(const fl::Args& a) {
    // Labels are tried one at a time, since a lookup of the whole list would not tell which one to
    // name. The caller must know that one is missing, as column_summary_with_tabs does from
    // columns_do_not_exist; if all are found, the loop ends and the exception below is raised.
    for (py::handle column : a.get("columns_list")) {
        try {
            py::object selected = a.get("df")[fl::list_of(column)];
            (void)selected;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_KeyError)) throw;
            // The message is HTML, so the label is escaped: a name such as "a<b" could otherwise
            // be read as the start of a tag.
            py::str message = fl::join({py::str("<b>"), text(a.get("context")), py::str("</b><br>The column '"), escape_html(column),
                                        py::str("' does not exist in the dataframe (anymore).")});
            return global("notification")(py::arg("message") = message, py::arg("type") = "error");
        }
    }
    fl::raise(PyExc_Exception, py::str("Could not create the columns_missing_error"));
}

// The distribution view of the column by its kind; the first test that holds wins.
py::object distribution_view_for(ColumnFacts& facts) {
    py::object series = facts.series();
    // Lists or dicts in the cells: no summary of values fits them, and pandas cannot count
    // them as values.
    if (facts.unhashable()) return global("unsupported_dtype_distribution");
    // Two distinct values outrank the data type, so a float column of 1.0 and 2.0 gets the boolean
    // view. The data type test adds boolean columns with fewer values, such as one that is True
    // throughout.
    if (facts.distinct() == 2 || fl::truthy(global("is_bool_dtype")(series))) {
        return global("column_boolean_distribution");
    }
    if (fl::truthy(global("is_datetime64_any_dtype")(series))) return global("datetime_column_distribution");
    if (fl::truthy(global("is_numeric")(series))) return global("column_numeric_distribution");
    if (fl::truthy(global("is_object")(series)) || fl::truthy(global("is_dtype_timedelta")(series))) {
        return global("column_object_distribution");
    }
    return global("unsupported_dtype_distribution");
}

// init_embeddable(self, df, column, target=None, **kwargs)
py::object column_summary_with_tabs_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), column = a.get("column"), target = a.get("target");
    py::dict kwargs = a.get("kwargs");
    py::object target_function_hint =
        fl::truthy(target) ? py::object(fl::join({py::str(", target="), global("string_to_code")(target)}))
                           : py::object(py::str(""));
    py::object function_hint = global("get_function_hint")(
        fl::join({py::str("flm.plot("), text(global("DF_OLD")), py::str(", "), global("string_to_code")(column),
                  target_function_hint, py::str(")")}),
        **kwargs);
    // This must come before df[column] below, which would raise KeyError for a missing label
    // instead of showing the notice.
    if (fl::truthy(global("columns_do_not_exist")(df, fl::list_of(column)))) {
        self.attr("set_content")(
            global("columns_missing_error")(df, fl::list_of(column), "Error when trying to show the Column Summary:"));
        return py::none();
    }
    py::object series = df[column];
    if (!fl::is_instance(series, global("pd").attr("Series"))) {
        // Several columns carry this label: which one is meant cannot be told.
        self.attr("set_content")(global("notification")(
            py::arg("message") = fl::join({py::str("<b>Error when trying to show the Column Summary:</b><br>The "
                                                   "dataframe has several columns named '"),
                                           escape_html(column),
                                           py::str("'.<br>Please give its columns different names")}),
            py::arg("type") = "error"));
        return py::none();
    }
    // From here on the replaced frame is used throughout: generic_column_summary_tabbed shares the
    // counts when it is given the same frame as the scope, so both must receive this df.
    df = dense_columns(df);
    // The kind tests, the tabs and the first tab share one count of the column's values.
    FactsScope scope(df, column);
    // The kind is decided once here; the chosen view, wrapped by generic_summary, becomes the
    // content of the "Overview" tab.
    py::object summary_function = global("generic_summary")(distribution_view_for(scope.facts()), **kwargs);
    py::object tabbed_layout = global("generic_column_summary_tabbed")(df, column, summary_function, target, **kwargs);
    self.attr("set_content")(function_hint, tabbed_layout);
    return py::none();
}

// The base class is read from the module at definition time, so Embeddable must be defined before
// define_column_summary runs.
py::object build_column_summary_with_tabs(py::module_& m) {
    fl::ClassBuilder cls(m, "column_summary_with_tabs", {m.attr("Embeddable")});
    cls.method(fl::Fn("init_embeddable", "self, df, column, target=None, **kwargs", &column_summary_with_tabs_init));
    return cls.create();
}

}  // namespace

// Runs before define_column_summary, although column_summary_with_tabs is what calls this view:
// the views find one another by name when called.
void define_tabbed_summary(py::module_& m) {
    define(m,
           fl::Fn("generic_column_summary_tabbed",
                  "df, series_name, summary_function, target=None, outlet=None, loading=None, **kwargs",
                  &generic_column_summary_tabbed)
               .doc("Creates extensive summary information of column series_name."),
           {"embeddable_with_outlet_blocking"});
}

// These functions also look each other up when called, so _column_summary may be defined ahead of
// the two it chooses between.
void define_column_summary(py::module_& m) {
    define(m, fl::Fn("column_summary", "*args, **kwargs", &column_summary).doc("The summary of a column."),
           {"embeddable_plain_blocking"});
    define(m,
           fl::Fn("_column_summary", "*args, **kwargs", &column_summary_of_first)
               .doc("The summary of a column: `(df, column, ...)` for a column of a frame, `(series, ...)` for a "
                    "series."),
           {"high_level_function", "embeddable_plain_blocking"});
    define(m, fl::Fn("df_column_summary", "*args, **kwargs", &df_column_summary)
                  .doc("The summary of the column `column` of `df`, with its tabs."),
           {"embeddable_plain_blocking"});
    // This and the two helpers below are defined without decorators; series_column_summary returns
    // what the decorated df_column_summary gives it.
    define(m, fl::Fn("series_column_summary", "series, **kwargs", &series_column_summary)
                  .doc("The summary of `series`, as the column of a one-column frame."));
    define(m, fl::Fn("columns_do_not_exist", "df, columns_list", &columns_do_not_exist)
                  .doc("Whether a column of `columns_list` is missing from `df`."));
    define(m, fl::Fn("columns_missing_error", "df, columns_list, context='Error:'", &columns_missing_error)
                  .doc("An error notice that names the first column of `columns_list` that `df` does not have."));
    build_column_summary_with_tabs(m);
}

}  // namespace fl::quorvis
