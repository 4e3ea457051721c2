// summaries_columns.cpp: the exploration module's list of column buttons, each opening its
// column's summary (columns, ColumnsList), and a column over every datetime column of the
// frame (over_time).
#include "summaries.hpp"

namespace fl::quorvis {

namespace {

// The list is shown again after every this many buttons, so the first ones can be used
// while the rest are built.
constexpr Py_ssize_t kButtonsPerUpdate = 10;

// Becomes the Python docstring of ColumnsList, so its wording is visible to users of the module.
const char* const kColumnsListDoc = R"(
    Create a list of buttons, one button for each column. With a click on a button, a summary
    for that column opens up.
    )";

// The docstring of over_time. With exactly one datetime column the plot is returned directly,
// without a toggle.
const char* const kOverTimeDoc = R"(
    Displays the values of column x over time: a bivariate plot with column x on the y axis
    and the values of a datetime column on the x axis, for each datetime column of df.
    )";

// render_columns_list(df_column_indices): held (df, kwargs)
py::object render_columns_list(const fl::Args& a) {
    // The held positions follow the order given to hold in columns: 0 is the frame, 1 the
    // keywords. Change both places together.
    py::dict kwargs = a.held(1);
    return global("ColumnsList")(a.held(0), py::arg("df_column_indices") = a.get("df_column_indices"), **kwargs);
}

// columns(df, target=None, outlet=None, loading=None, **kwargs)
py::object columns(const fl::Args& a) {
    py::object df = a.get("df"), target = a.get("target"), outlet = a.get("outlet");
    // A copy, because own_tabs_of on the next line may add parent_tabs to it. That call has to
    // precede every use of kwargs below, so that the list and its buttons receive the new tabs.
    py::dict kwargs = copy_of(a.get("kwargs"));
    py::object own_tabs = own_tabs_of(kwargs);
    const bool has_target = fl::truthy(target);
    py::str code = has_target ? fl::join({py::str("flm.columns("), text(global("DF_OLD")), py::str(", target="),
                                          text(global("string_to_code")(target)), py::str(")")})
                              : fl::join({py::str("flm.columns("), text(global("DF_OLD")), py::str(")")});
    py::object function_hint = global("get_function_hint")(code, **kwargs);
    py::object df_columns = df.attr("columns");
    // An unknown target is refused before any widget is built. The test is on the frame's labels,
    // and the message lists them.
    if (has_target && !df_columns.attr("__contains__")(target).cast<bool>()) {
        fl::raise(PyExc_Exception, fl::join({py::str("Target column "), text(target),
                                             py::str(" is not included in the dataframe columns "), text(df_columns)}));
    }
    // The nested function keeps the frame and the completed keywords, so the reducer need supply
    // just the column indices when it asks for the list.
    py::object render =
        fl::nested(a, fl::Fn("render_columns_list", "df_column_indices", &render_columns_list).hold({df, kwargs}));
    py::object columns_list = global("ColumnsReducer")(py::arg("df") = df, py::arg("max_columns") = 100,
                                                       py::arg("on_render") = render, **kwargs);
    py::list content;
    content.append(function_hint);
    content.append(columns_list);
    // In a notebook call the hint and the list become the first tab, "Columns", of the view's own
    // tabs; otherwise they become the outlet's children.
    show_in_outlet(outlet, own_tabs, "Columns", content);
    return outlet;
}

// init_embeddable(self, df=None, df_column_indices=None, frame_history=None, parent_tabs=None, **kwargs)
py::object columns_list_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), frame_history = a.get("frame_history"), parent_tabs = a.get("parent_tabs");
    // Without indices the list is empty: the loop is skipped, so the division by total is not
    // reached, and the final content is an empty box.
    py::list labels = a.get("df_column_indices").is_none() ? py::list() : py::list(a.get("df_column_indices"));
    py::object widgets = global("widgets");
    py::object progress = widgets.attr("FloatProgress")(py::arg("value") = 0.0, py::arg("min") = 0.0,
                                                        py::arg("max") = 1.0);
    // Shown before the first button is built, so that there is something to see during the first
    // batch.
    self.attr("set_content")(progress, self.attr("loading"));
    // A call from a notebook has no frame history that the summary could take the frame from.
    py::object click_df = frame_history.is_none() ? df : py::object(py::none());
    py::object button_class = global("Button"), on_click_of = global("open_univariate_summary_callback");
    py::list column_buttons;
    const Py_ssize_t total = py::len(labels);
    Py_ssize_t index = 0;
    for (py::handle column : labels) {
        // on_click_of is called now, once per column, and returns the handler bound to that label;
        // the summary itself waits for the click.
        column_buttons.append(button_class(
            py::arg("description") = fl::join({py::str("show '"), text(column), py::str("'")}),
            py::arg("icon") = "external-link", py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "200px"),
            py::arg("on_click") = on_click_of(column, frame_history, parent_tabs, py::arg("df") = click_df)));
        // Uses the index before it is raised, so four columns give 0, 0.25, 0.5 and 0.75. The bar
        // does not reach 1; the last set_content removes it. The casts avoid an integer division,
        // which would give 0 each time.
        progress.attr("value") = static_cast<double>(index) / static_cast<double>(total);
        // True at index 9, 19 and so on, that is after the 10th and 20th button. With 25 columns
        // the list is shown at 10 and 20, and the last five appear with the final set_content.
        if (index % kButtonsPerUpdate == kButtonsPerUpdate - 1) {
            self.attr("set_content")(progress, widgets.attr("VBox")(column_buttons));
        }
        ++index;
    }
    self.attr("set_content")(widgets.attr("VBox")(column_buttons));
    return py::none();
}

// AsyncEmbeddable is read from the module here, so it must already be defined.
py::object build_columns_list(py::module_& m) {
    fl::ClassBuilder cls(m, "ColumnsList", {m.attr("AsyncEmbeddable")}, kColumnsListDoc);
    cls.method(fl::Fn("init_embeddable",
                      "self, df=None, df_column_indices=None, frame_history=None, parent_tabs=None, **kwargs",
                      &columns_list_init));
    return cls.create();
}

// over_time(df, x, **kwargs)
py::object over_time(const fl::Args& a) {
    py::object df = a.get("df"), x = a.get("x");
    // Pair views show a column against itself as its summary, whose "Over time" tab comes
    // here again with `border` among the keywords: set it once, not twice.
    py::dict kwargs = copy_of(a.get("kwargs"));
    kwargs["border"] = false;
    py::object df_columns = df.attr("columns");
    if (!df_columns.attr("__contains__")(x).cast<bool>()) {
        fl::raise(PyExc_Exception, fl::join({py::str("Column "), text(x),
                                             py::str(" is not included in the dataframe columns "), text(df_columns)}));
    }
    // By the data types, in column order: a label may name several columns.
    py::list datetime_columns;
    // The data types are read by position, in step with the labels. Looking one up by a label that
    // occurs twice would give a series of types instead of a single one.
    py::object is_datetime = global("is_datetime64_any_dtype");
    py::object dtypes = df.attr("dtypes");
    Py_ssize_t position = 0;
    for (py::handle column : df_columns) {
        if (fl::truthy(is_datetime(dtypes.attr("iloc")[py::int_(position++)]))) datetime_columns.append(column);
    }
    // With a single datetime column there is nothing to choose between, so its plot is returned as
    // it is, with the datetime column on the x axis. With none, the code below returns the hint
    // and an empty box.
    if (py::len(datetime_columns) == 1) {
        return global("plot")(df, datetime_columns[0], x, **kwargs);
    }

    py::list column_buttons;
    py::object lazy = global("new_lazy_widget_decorator"), toggle = global("create_toggle_output");
    for (py::handle column : datetime_columns) {
        // The plot is wrapped lazily, so a frame with many datetime columns does not build all its
        // plots at once.
        py::object pair = lazy(view_named("plot"), df, column, x, **kwargs);
        column_buttons.append(global("widgets").attr("VBox")(toggle(text(column), pair)));
    }
    // Copied from the caller's keywords again, not from kwargs, so that the border set above does
    // not reach the hint.
    py::dict hint_kwargs = copy_of(a.get("kwargs"));
    py::object function_hint = global("get_function_hint")(
        fl::join({py::str("flm.over_time("), text(global("DF_OLD")), py::str(", "), text(global("string_to_code")(x)),
                  py::str(")")}),
        **hint_kwargs);
    return py::make_tuple(function_hint, global("widgets").attr("VBox")(column_buttons));
}

}  // namespace

// columns finds ColumnsList by name when its list is rendered, so it can be defined before the
// class is built.
void define_columns_list(py::module_& m) {
    define(m,
           fl::Fn("columns", "df, target=None, outlet=None, loading=None, **kwargs", &columns)
               .doc("A button for each column of `df` that opens the column's summary."),
           {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async"});
    build_columns_list(m);
    define(m, fl::Fn("over_time", "df, x, **kwargs", &over_time).doc(kOverTimeDoc),
           {"high_level_function", "embeddable_plain_async"});
}

}  // namespace fl::quorvis
