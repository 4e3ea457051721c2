// relations_dispatch.cpp: the pair view of the exploration module: the semantic class of a
// column, the dispatch of a pair of classes to its relation entries by name, `compare` with
// its row-sampled tabs, the user call `plot`, the datetime pair tabs, and the two-column
// explorer `bivariate_plot`.
#include "relations.hpp"

#include <string>

namespace fl::quorvis {
namespace {

using relations::escape_html;
using relations::text;

constexpr auto kBivariateContext = "Error when trying to show the Bivariate Plot:";

// The classes that show the view of the special column instead of a relation, in this order.
constexpr const char* kSpecialFunctions[] = {"id", "constant", "empty", "only_nans"};

bool is_special(const std::string& word) {
    for (const char* special : kSpecialFunctions) {
        if (word == special) return true;
    }
    return false;
}

py::dict tab(py::object title, py::object content) {
    py::dict entry;
    entry["title"] = std::move(title);
    entry["content"] = std::move(content);
    return entry;
}

py::object lazy(py::tuple args, py::handle kwargs) {
    return relations::call_global("new_lazy_widget_decorator", std::move(args), kwargs);
}

// ---------------------------------------------------------------- semantic classes

// is_cat2_for_plot(series, category_count, **kwargs)
py::object is_cat2_for_plot(const fl::Args& a) { return py::bool_(a.get("category_count") <= py::int_(2)); }

// is_cat10_for_plot(series, category_count, **kwargs)
py::object is_cat10_for_plot(const fl::Args& a) {
    return py::bool_(a.get("category_count") <= global("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"));
}

// is_id_for_plot(series, category_count, **kwargs)
py::object is_id_for_plot(const fl::Args& a) {
    if (fl::truthy(global("EXCLUDE_ID_TYPE"))) return py::bool_(false);
    return py::bool_(a.get("category_count") >= py::int_(py::len(a.get("series").attr("notna")())));
}

// is_datetime_for_plot(series)
py::object is_datetime_for_plot(const fl::Args& a) { return global("is_datetime64_any_dtype")(a.get("series")); }

struct Classification {
    std::string word;
    bool by_text;  // classed on the text of its values, which cannot be counted as they are
};

// 0, 1 or 2 (two or more) distinct non-missing values. Classes of datetime, boolean and
// numeric columns need no more than that: no hashing of a long column.
int distinct_up_to_two(py::handle series) {
    py::object present = series.attr("dropna")();
    if (py::len(present) == 0) return 0;
    py::object first = present.attr("iloc")[py::int_(0)];
    return fl::truthy(present.attr("__ne__")(first).attr("any")()) ? 2 : 1;
}

// Kinds of object columns whose values are all hashable: only others need the probe.
constexpr const char* kHashableKinds[] = {"string", "bytes", "integer", "floating", "mixed-integer-float", "decimal",
                                          "complex", "boolean", "datetime", "datetime64", "date", "timedelta",
                                          "timedelta64", "time", "period", "interval", "empty", "categorical"};

// The text of each value of `series`, missing values kept missing.
py::object as_text(py::handle series) {
    return series.attr("astype")(global("str")).attr("where")(series.attr("notna")());
}

// Whether `series` holds values that cannot be hashed (lists, dicts): the views group and
// compare values, which these cannot be.
bool holds_unhashable(py::handle series) {
    if (!fl::truthy(global("pd").attr("api").attr("types").attr("is_object_dtype")(series))) return false;
    const std::string kind =
        fl::to_string(global("pd").attr("api").attr("types").attr("infer_dtype")(series, py::arg("skipna") = true));
    for (const char* hashable : kHashableKinds) {
        if (kind == hashable) return false;
    }
    try {
        series.attr("unique")();
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        return true;
    }
    return false;
}

std::string count_word(py::handle series, long long count) {
    if (count == 0) return py::len(series) > 0 ? "only_nans" : "empty";
    return "constant";
}

Classification classify(py::handle series, bool exclude_numeric, bool texts = false) {
    // Complex numbers have no order and no bins: the column is classed, and shown, by the text
    // of its values.
    if (!texts && fl::truthy(global("pd").attr("api").attr("types").attr("is_complex_dtype")(series)))
        return classify(as_text(series), exclude_numeric, true);
    const bool datetime = fl::truthy(global("is_datetime64_any_dtype")(series));
    const bool boolean = !datetime && fl::truthy(global("is_bool_dtype")(series));
    const bool numeric = !datetime && !boolean && !exclude_numeric && fl::truthy(global("is_numeric_dtype")(series));
    if (datetime || boolean || numeric) {
        const int count = distinct_up_to_two(series);
        if (count < 2) return {count_word(series, count), texts};
        return {datetime ? "datetime" : boolean ? "cat2" : "numeric", texts};
    }
    py::object series_cc;
    try {
        series_cc = global("category_count")(series);
    } catch (py::error_already_set& error) {
        // Values that cannot be counted (dicts, lists): the column is classed, and shown, by
        // the text of its values.
        if (texts || !error.matches(PyExc_TypeError)) throw;
        return classify(as_text(series), exclude_numeric, true);
    }
    const long long count = series_cc.cast<long long>();
    if (count < 2) return {count_word(series, count), texts};
    if (fl::truthy(global("is_cat2_for_plot")(series, series_cc))) return {"cat2", texts};
    if (fl::truthy(global("is_cat10_for_plot")(series, series_cc))) return {"cat10", texts};
    if (fl::truthy(global("is_id_for_plot")(series, series_cc))) return {"id", texts};
    return {"cat300", texts};
}

// semantic_column_class(series, exclude_numeric=False, **kwargs)
py::object semantic_column_class(const fl::Args& a) { return py::str(classify(a.get("series"), fl::truthy(a.get("exclude_numeric"))).word); }

// ---------------------------------------------------------------- dispatch

// get_compare_functions(col_a_desc, col_b_desc)
py::object get_compare_functions(const fl::Args& a) {
    const std::string first = fl::to_string(a.get("col_a_desc")), second = fl::to_string(a.get("col_b_desc"));
    std::string to_name, from_name;
    if (is_special(first)) {
        to_name = "relation_" + first + "_to_any";
        from_name = "relation_any_to_" + first;
    } else if (is_special(second)) {
        to_name = "relation_any_to_" + second;
        from_name = "relation_" + second + "_to_any";
    } else {
        to_name = "relation_" + first + "_to_" + second;
        from_name = "relation_" + second + "_to_" + first;
    }
    py::object compare_to_func = global(to_name.c_str());
    py::object compare_from_func = global(from_name.c_str());
    return py::make_tuple(compare_to_func, compare_from_func);
}

// The sample as the views see it: a column classed by its text, or holding values that
// cannot be hashed, holds their text. The user's frame is never changed.
py::object views_frame(py::object sample, py::handle columns, py::handle text_columns) {
    py::list converted;
    for (py::handle column : columns) {
        if (fl::truthy(py::reinterpret_borrow<py::object>(text_columns).attr("__contains__")(column)) ||
            holds_unhashable(sample[column]))
            converted.append(column);
    }
    if (py::len(converted) == 0) return sample;
    sample = sample.attr("copy")(py::arg("deep") = false);
    for (py::handle column : converted) relations::set_column(sample, column, as_text(sample[column]));
    return sample;
}

// on_render(sample) of the datetime pair: held x, y, x_desc, y_desc, kwargs, text_columns.
py::object render_datetime_pair(const fl::Args& a) {
    py::object sample = views_frame(a.get("sample"), fl::list_of(a.held(0), a.held(1)), a.held(5));
    return relations::call_global("_datetime_bivariate_plot", py::make_tuple(sample, a.held(0), a.held(1), a.held(2), a.held(3)),
                            a.held(4));
}

// on_render(sample) of one direction: held x, y, kwargs, compare_to_func, text_columns.
py::object render_direction(const fl::Args& a) {
    py::object sample = views_frame(a.get("sample"), fl::list_of(a.held(0), a.held(1)), a.held(4));
    return relations::call(a.held(3), py::make_tuple(sample, a.held(0), a.held(1)), a.held(2));
}

// on_render(sample) of the four tabs: held x, y, kwargs, compare_to_func, compare_from_func,
// text_columns. The tab_contents of the pair: both relations, then each column's summary.
py::object render_pair_tabs(const fl::Args& a) {
    py::object sample = views_frame(a.get("sample"), fl::list_of(a.held(0), a.held(1)), a.held(5));
    py::object x = a.held(0), y = a.held(1), kwargs = a.held(2);
    py::object column_summary = global("_column_summary");
    py::list tab_contents = fl::list_of(
        tab(py::str("A predicts B"), lazy(py::make_tuple(a.held(3), sample, x, y), kwargs)),
        tab(py::str("B predicts A"), lazy(py::make_tuple(a.held(4), sample, y, x), kwargs)),
        tab(text(x), lazy(py::make_tuple(column_summary, sample, x), kwargs)),
        tab(text(y), lazy(py::make_tuple(column_summary, sample, y), kwargs)));
    return global("lazy_tabs")(tab_contents);
}

py::object rows_sampler(py::handle df, py::object on_render) {
    return global("RowsSampler")(py::arg("df") = df, py::arg("max_rows") = global("get_option")("plotly.row_limit"),
                                 py::arg("on_render") = on_render);
}

// Whether the frame's labels hold all `columns`: no selection of a long frame's columns is
// needed to know that. Labels it cannot look up are for columns_do_not_exist to judge.
bool names_present(py::handle df, py::handle columns) {
    py::object labels = df.attr("columns");
    try {
        for (py::handle column : columns) {
            if (!fl::truthy(labels.attr("__contains__")(column))) return false;
        }
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_TypeError)) throw;
        return false;
    }
    return true;
}

// A label that names several columns selects a frame, not a column: nothing to class.
bool names_one_column(py::handle df, py::handle column) {
    return fl::is_instance(df[column], global("pd").attr("Series"));
}

// compare(df, x, y, directional=False, x_not_numeric=False, y_not_numeric=False, **kwargs)
py::object compare(const fl::Args& a) {
    py::object df = a.get("df"), x = a.get("x"), y = a.get("y"), kwargs = a.get("kwargs");
    py::object string_to_code = global("string_to_code");
    py::str code = fl::join({py::str("flm.plot("), py::str(global("DF_OLD")), py::str(", "), string_to_code(x),
                             py::str(", "), string_to_code(y), py::str(")")});
    py::object function_hint_ = relations::call_global("get_function_hint", py::make_tuple(code), kwargs);

    py::list columns = fl::list_of(x, y);
    if (!names_present(df, columns) && fl::truthy(global("columns_do_not_exist")(df, columns))) {
        return global("columns_missing_error")(df, columns, kBivariateContext);
    }
    if (x.equal(y)) return relations::call_global("_column_summary", py::make_tuple(df, x), kwargs);
    for (py::handle column : columns) {
        if (!names_one_column(df, column)) {
            return global("notification")(
                fl::join({py::str("<b>"), py::str(kBivariateContext), py::str("</b><br>The name '"), escape_html(column),
                          py::str("' belongs to more than one column of the dataframe.<br>"
                                  "Please give each column a name of its own")}),
                py::arg("type") = "error");
        }
    }

    df = dense_columns(df);
    // Classes of the whole columns, once: the views then see a sample.
    const Classification x_class = classify(df[x], fl::truthy(a.get("x_not_numeric")));
    const Classification y_class = classify(df[y], fl::truthy(a.get("y_not_numeric")));
    py::str x_desc(x_class.word), y_desc(y_class.word);
    py::list text_columns;
    if (x_class.by_text) text_columns.append(x);
    if (y_class.by_text) text_columns.append(y);

    if (x_class.word == "datetime" || y_class.word == "datetime") {
        py::object on_render = fl::nested("compare", kModule,
                                          fl::Fn("on_render", "sample", &render_datetime_pair)
                                              .hold({x, y, x_desc, y_desc, kwargs, text_columns}));
        return py::make_tuple(function_hint_, rows_sampler(df, on_render));
    }
    py::tuple functions = global("get_compare_functions")(x_desc, y_desc);
    py::object compare_to_func = functions[0], compare_from_func = functions[1];
    if (fl::truthy(a.get("directional"))) {
        py::object on_render = fl::nested("compare", kModule,
                                          fl::Fn("on_render", "sample", &render_direction)
                                              .hold({x, y, kwargs, compare_to_func, text_columns}));
        return py::make_tuple(function_hint_, rows_sampler(df, on_render));
    }
    py::object on_render = fl::nested("compare", kModule,
                                      fl::Fn("on_render", "sample", &render_pair_tabs)
                                          .hold({x, y, kwargs, compare_to_func, compare_from_func, text_columns}));
    return py::make_tuple(function_hint_, rows_sampler(df, on_render));
}

// plot(df, x=None, y=None, **kwargs): a column counts as given unless it is None, so that
// the label 0 of a frame with numbered columns is a column like any other.
py::object plot(const fl::Args& a) {
    py::object df = a.get("df"), x = a.get("x"), y = a.get("y"), kwargs = a.get("kwargs");
    const bool x_given = !x.is_none(), y_given = !y.is_none();
    if (x_given && y_given) return relations::call_global("compare", py::make_tuple(df, x, y), kwargs);
    if (x_given) return relations::call_global("_column_summary", py::make_tuple(df, x), kwargs);
    if (y_given) return relations::call_global("_column_summary", py::make_tuple(df, y), kwargs);
    return relations::call_global("overview", py::make_tuple(df), kwargs);
}

// _datetime_bivariate_plot(df, x, y, x_desc, y_desc, **kwargs)
py::object datetime_bivariate_plot(const fl::Args& a) {
    py::object df = a.get("df"), x = a.get("x"), y = a.get("y"), x_desc = a.get("x_desc"), y_desc = a.get("y_desc"), kwargs = a.get("kwargs");
    py::str datetime("datetime");
    if (!x_desc.equal(datetime)) {
        std::swap(x, y);
        std::swap(x_desc, y_desc);
    }
    py::object compare_to_func = py::tuple(global("get_compare_functions")(x_desc, y_desc))[0];
    py::list tab_contents;
    if (x_desc.equal(datetime) && y_desc.equal(datetime)) {
        tab_contents.append(tab(py::str("A predicts B"), lazy(py::make_tuple(compare_to_func, df, x, y), kwargs)));
        tab_contents.append(tab(py::str("B predicts A"), lazy(py::make_tuple(compare_to_func, df, y, x), kwargs)));
    } else {
        tab_contents.append(tab(py::str("Over time"), lazy(py::make_tuple(compare_to_func, df, x, y), kwargs)));
    }
    py::object column_summary = global("_column_summary");
    tab_contents.append(tab(text(x), lazy(py::make_tuple(column_summary, df, x), kwargs)));
    tab_contents.append(tab(text(y), lazy(py::make_tuple(column_summary, df, y), kwargs)));
    return global("lazy_tabs")(tab_contents);
}


// ---------------------------------------------------------------- bivariate_plot

// update_comparison_outlet(col_a, col_b): the pair view of the two columns, built at once,
// in place of the one shown before.
void update_comparison_outlet(py::handle df, py::handle kwargs, py::handle comparison_outlet, py::handle col_a,
                              py::handle col_b) {
    py::tuple lazy_pair = global("lazy_widget_old")(global("compare"), py::make_tuple(df, col_a, col_b), kwargs);
    comparison_outlet.attr("children") = py::make_tuple(lazy_pair[0]);
    lazy_pair[1]();
}

// dropdown_changed(dropdown): held df, kwargs, comparison_outlet, dd_col_a, dd_col_b.
py::object dropdown_changed(const fl::Args& a) {
    update_comparison_outlet(a.held(0), a.held(1), a.held(2), a.held(3).attr("value"), a.held(4).attr("value"));
    return py::none();
}

// create_dropdown(values, default): a column outside the frame leaves the choice to the
// widget (its first option), which could not hold it.
py::object create_dropdown(py::handle values, py::handle default_) {
    const bool offered = fl::truthy(py::reinterpret_borrow<py::object>(values).attr("__contains__")(default_));
    return global("Singleselect")(py::arg("value") = offered ? py::reinterpret_borrow<py::object>(default_) : py::none(),
                                  py::arg("options") = values, py::arg("placeholder") = "Choose column",
                                  py::arg("width") = "md", py::arg("set_soft_value") = true);
}

// The first label of `values` unequal to `other` (the first of all when `other` is None);
// None when there is none.
py::object first_other(py::handle values, py::handle other) {
    for (py::handle value : values) {
        if (other.is_none() || py::reinterpret_borrow<py::object>(value).not_equal(py::reinterpret_borrow<py::object>(other)))
            return py::reinterpret_borrow<py::object>(value);
    }
    return py::none();
}

// bivariate_plot(df, col_a=None, col_b=None, **kwargs)
py::object bivariate_plot(const fl::Args& a) {
    py::object df = a.get("df"), col_a = a.get("col_a"), col_b = a.get("col_b"), kwargs = a.get("kwargs");
    py::object string_to_code = global("string_to_code");
    py::str df_old(global("DF_OLD"));
    py::str code;
    if (col_a.is_none()) {
        code = fl::join({py::str("flm.bivariate_plot("), df_old, py::str(")")});
    } else if (col_b.is_none()) {
        code = fl::join({py::str("flm.bivariate_plot("), df_old, py::str(", "), string_to_code(col_a), py::str(")")});
    } else {
        code = fl::join({py::str("flm.bivariate_plot("), df_old, py::str(", "), string_to_code(col_a), py::str(", "),
                         string_to_code(col_b), py::str(")")});
    }
    py::object function_hint_ = relations::call_global("get_function_hint", py::make_tuple(code), kwargs);

    py::list values = global("list")(df.attr("columns"));
    if (col_a.is_none()) col_a = first_other(values, col_b);
    if (col_b.is_none() && !col_a.is_none()) col_b = first_other(values, col_a);
    if (col_a.is_none() || col_b.is_none()) {
        return py::make_tuple(function_hint_, global("notification")(
            "There are no two columns to plot: the dataframe has fewer than two columns with different names.<br>"
            "Please use a dataframe with at least two columns",
            py::arg("type") = "info"));
    }

    py::object widgets = global("widgets");
    py::object comparison_outlet = replacing_outlet();
    py::object dd_col_a = create_dropdown(values, col_a);
    py::object dd_col_b = create_dropdown(values, col_b);
    for (py::handle dropdown : {dd_col_a, dd_col_b}) {
        dropdown.attr("on_change")(fl::nested("bivariate_plot", kModule,
                                              fl::Fn("dropdown_changed", "dropdown", &dropdown_changed)
                                                  .hold({df, kwargs, comparison_outlet, dd_col_a, dd_col_b})));
    }
    // The columns asked for, also one that the frame lacks: its error is then what shows.
    update_comparison_outlet(df, kwargs, comparison_outlet, col_a, col_b);

    py::object spacer = widgets.attr("HTML")("<br>");
    auto row = [&](const char* label, py::handle dropdown) {
        py::object caption = widgets.attr("HTML")(label, py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "40px"));
        py::object box = widgets.attr("HBox")(fl::list_of(caption, dropdown));
        box.attr("add_class")("frameloom-overflow-visible");
        return box;
    };
    return py::make_tuple(function_hint_, row("Plot", dd_col_a), row("and", dd_col_b), spacer, comparison_outlet);
}

}  // namespace

void define_relation_dispatch(py::module_& m) {
    define(m, fl::Fn("is_cat2_for_plot", "series, category_count, **kwargs", &is_cat2_for_plot));
    define(m, fl::Fn("is_cat10_for_plot", "series, category_count, **kwargs", &is_cat10_for_plot));
    define(m, fl::Fn("is_id_for_plot", "series, category_count, **kwargs", &is_id_for_plot));
    define(m, fl::Fn("is_datetime_for_plot", "series", &is_datetime_for_plot));
    define(m, fl::Fn("semantic_column_class", "series, exclude_numeric=False, **kwargs", &semantic_column_class)
                  .doc("The semantic class of a column: \"numeric\", \"datetime\", \"cat2\", \"cat10\", \"cat300\", "
                       "\"id\", \"constant\", \"only_nans\" or \"empty\"."));
    define(m, fl::Fn("get_compare_functions", "col_a_desc, col_b_desc", &get_compare_functions));
    define(m,
           fl::Fn("compare", "df, x, y, directional=False, x_not_numeric=False, y_not_numeric=False, **kwargs", &compare)
               .doc("How the columns x and y of df relate: each predicting the other, and each column's summary."),
           {"log_function", "maybe_show_notifications", "embeddable_plain_blocking"});
    define(m,
           fl::Fn("plot", "df, x=None, y=None, **kwargs", &plot)
               .doc("Explore df: its overview, the summary of column x (or y), or how the columns x and y relate."),
           {"user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"});
    define(m, fl::Fn("_datetime_bivariate_plot", "df, x, y, x_desc, y_desc, **kwargs", &datetime_bivariate_plot),
           {"embeddable_plain_blocking"});
}

}  // namespace fl::quorvis

namespace fl::quorvis {

void define_bivariate_plot(py::module_& m) {
    define(m,
           fl::Fn("bivariate_plot", "df, col_a=None, col_b=None, **kwargs", &bivariate_plot)
               .doc("Choose two columns of df and see how they relate; the view follows every new choice."),
           {"log_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"});
}

}  // namespace fl::quorvis
