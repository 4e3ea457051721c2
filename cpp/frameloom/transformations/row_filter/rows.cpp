// rows.cpp: frameloom.transformations.row_filter_step, a condition row (column, condition
// kind and its input, connector) and the section of rows joined by and/or.
#include "row_filter.hpp"

namespace fl::row_filter {
namespace {

// ---------------------------------------------------------------- ConditionRow

// The connector's change: the column dropdown takes the focus.
py::object focus_column_dropdown(const fl::Args& a) {
    // The callback holds one object, the row, handed over in row_init with hold({self}). The
    // dropdown is looked up on the row at the moment of the change, and the event argument is not
    // used.
    a.held(0).attr("column_dropdown").attr("focus")();
    return py::none();
}

// __init__(self, df, column=None, default_filter=None, default_filter_kwargs={}, focus_after_init=False,
//          selector_group=None, show_delete_button=False, **kwargs)
py::object row_init(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object show_delete_button = a.get("show_delete_button");
    // The base constructor runs before the rest because delete_selector_button, which goes into
    // the children further down, is set nowhere in this function.
    a.super_().attr("__init__")(py::arg("selector_group") = a.get("selector_group"),
                                py::arg("show_delete_button") = show_delete_button, **kwargs);
    py::object df = a.get("df"), column = a.get("column");
    self.attr("df") = df;
    self.attr("condition_section") = a.get("selector_group");
    // Both flags follow the delete button. The section makes its first row with show_delete_button
    // false, so that row has no connector, and the methods that build code or texts test
    // has_connector before they read the connector.
    self.attr("is_added_item") = show_delete_button;
    self.attr("has_connector") = show_delete_button;
    self.attr("column") = py::none();
    self.attr("column_dtype") = py::none();

    // (label, label) pairs: a tuple label would otherwise be read as a pair itself.
    py::list columns;
    // An option shows the label's text but carries the label itself as its value: an integer label
    // 3 appears as "3", while the later lookup in the frame still gets the number 3 and finds the
    // column.
    for (py::handle label : df.attr("columns")) columns.append(py::make_tuple(py::str(label), label));
    py::object column_dropdown = global("Singleselect")(
        py::arg("options") = columns, py::arg("value") = column, py::arg("placeholder") = "Choose",
        py::arg("focus_after_init") = a.get("focus_after_init"), py::arg("set_soft_value") = column.is_none(),
        py::arg("width") = "xs",
        py::arg("on_change") = callback_on(self, "_update_selected_column", "ConditionRow.__init__"));
    self.attr("column_dropdown") = column_dropdown;

    py::object connector;
    // The two halves of a pair go to different places: the label "and" or "or" is read for
    // descriptions and metainfos, the value for the generated code.
    if (fl::truthy(show_delete_button)) {
        py::list connectors;
        connectors.append(py::make_tuple("and", global("AND_CONNECTOR_STRING")));
        connectors.append(py::make_tuple("or", global("OR_CONNECTOR_STRING")));
        connector = global("Singleselect")(
            py::arg("options") = connectors, py::arg("placeholder") = "Logic", py::arg("focus_after_init") = true,
            py::arg("set_soft_value") = true, py::arg("width") = "xs",
            py::arg("on_change") = fl::nested("ConditionRow.__init__", kModule,
                                              fl::Fn("<lambda>", "_", &focus_column_dropdown).hold({self})));
    } else {
        // The placeholder keeps the children of the first row in the same shape as those of added
        // rows. It is no dropdown, so it must not be asked for a connector label.
        connector = html_widget(py::str(""));
    }
    self.attr("connector") = connector;
    py::object widgets = global("widgets");
    py::object outlet = widgets.attr("HBox")();
    self.attr("condition_outlet") = outlet;
    self.attr("children") = py::make_tuple(
        widgets.attr("HBox")(py::make_tuple(connector, self.attr("delete_selector_button"))), outlet);
    // This comes last because the chain it starts reads column_dropdown and both reads and fills
    // condition_outlet. The defaults travel along as keywords, and first_render true keeps the new
    // condition dropdown from asking for the focus.
    self.attr("_update_selected_column")(py::arg("default_filter") = a.get("default_filter"),
                                         py::arg("default_filter_kwargs") = a.get("default_filter_kwargs"),
                                         py::arg("first_render") = true);
    return py::none();
}

// _update_selected_column(self, **kwargs). A column label found more than once gives a frame,
// not a column, and a frame without columns gives no label: neither has a dtype.
py::object row_update_selected_column(const fl::Args& a) {
    py::object self = a.self();
    // The keywords are passed through unread. On the first call they carry the default filter and
    // its input; from the dropdown's change they carry no defaults, so the new column starts
    // without them.
    py::dict kwargs = a.get("kwargs");
    py::object column = self.attr("column_dropdown").attr("value");
    self.attr("column") = column;
    py::object dtype = py::none();
    if (!column.is_none()) {
        py::object series = self.attr("df")[column];
        if (fl::is_instance(series, global("pd").attr("Series"))) dtype = series.attr("dtype");
    }
    self.attr("column_dtype") = dtype;
    self.attr("_update_condition_dropdown")(**kwargs);
    return py::none();
}

// _get_dropdown_options(self): the first test that holds decides; object columns never reach
// the plain string test and booleans never the numeric one.
py::object row_get_dropdown_options(const fl::Args& a) {
    py::object self = a.self();
    py::object dtype = self.attr("column_dtype");
    if (dtype.is_none()) return global("SHOW_UNUSABLE_COLUMN_WARNING");
    py::object pd = global("pd");
    auto holds = [&](const char* predicate, py::handle value) { return fl::truthy(global(predicate)(value)); };
    // For a categorical the type of its categories decides. Text categories get the full text
    // table, while categories such as the numbers 1 and 2 get the short table with the value list
    // and the two tests for missing.
    if (fl::is_instance(dtype, pd.attr("CategoricalDtype"))) {
        py::object categories = self.attr("df")[self.attr("column")].attr("cat").attr("categories").attr("dtype");
        if (holds("is_object_dtype", categories) || holds("is_string_dtype", categories))
            return global("STRING_DROPDOWN_OPTIONS");
        return global("CATEGORICAL_DROPDOWN_OPTIONS");
    }
    if (holds("is_object_dtype", dtype)) {
        // Looking at the first 10000 rows bounds the cost on long columns. infer_dtype skips
        // missing values, so texts mixed with None still count as "string"; a column that holds
        // nothing but missing values gives another answer and gets the mixed notice.
        py::object head = self.attr("df")[self.attr("column")].attr("head")(10000);
        if (pd.attr("api").attr("types").attr("infer_dtype")(head).equal(py::str("string")))
            return global("STRING_DROPDOWN_OPTIONS");
        return global("SHOW_MIXED_OBJECT_COLUMN_WARNING");
    }
    if (holds("is_string_dtype", dtype)) return global("STRING_DROPDOWN_OPTIONS");
    if (holds("is_datetime64_any_dtype", dtype)) return global("DATETIME_DROPDOWN_OPTIONS");
    if (holds("is_bool_dtype", dtype)) return global("BOOLEAN_DROPDOWN_OPTIONS");
    if (holds("is_numeric_dtype", dtype)) return global("NUMERIC_DROPDOWN_OPTIONS");
    return global("SHOW_UNSUPPORTED_DTYPE_WARNING");
}

// The column dropdown stays beside the notice, so the user can choose another column and leave the
// notice state. The former children are already closed by _update_condition_dropdown when the
// notices are shown through it.
void show_notice(py::handle self, py::object notice) {
    self.attr("condition_outlet").attr("children") = py::make_tuple(self.attr("column_dropdown"), notice);
}

// _show_unsupported_column_type_warning(self). The log names the row by its class: a widget's
// repr holds every option of its dropdowns.
py::object row_show_unsupported(const fl::Args& a) {
    py::object self = a.self();
    py::str dtype(self.attr("column_dtype"));
    global("log_error")("missing feature", py::str(py::type::of(self).attr("__name__")),
                        fl::join({py::str("unsupported column dtype: "), dtype}));
    py::object contact = py::module_::import("frameloom.config").attr("get_option")("global.feature_request_email");
    show_notice(self, html_widget(fl::join({py::str("Sorry, columns with type <b>"), escape(dtype),
                                     py::str("</b> cannot be filtered yet. If you need this, please contact us via "),
                                     escape(contact)})));
    return py::none();
}

// The "Convert To String" click: the conversion step opens where the shell shows steps; without
// a shell, where the filter step itself is shown, or else below the notice.
py::object open_to_string(const fl::Args& a) {
    // The three held objects come in the order of the hold() call in row_show_mixed; changing one
    // list means changing the other.
    py::object row = a.held(0), to_string = a.held(1), notice = a.held(2);
    py::object history = row.attr("condition_section").attr("transformation").attr("frame_history");
    py::object shell = history.attr("wrangler");
    py::object parent_tabs = py::none(), outlet = py::none();
    if (!shell.is_none()) {
        parent_tabs = shell.attr("parent_tabs");
        outlet = shell.attr("side_window_outlet");
    } else {
        outlet = row.attr("condition_section").attr("transformation").attr("outlet");
    }
    py::object step = to_string(py::arg("column") = row.attr("column"), py::arg("frame_history") = history,
                                py::arg("parent_tabs") = parent_tabs);
    // With no place to show the step, a box is added as the third child of the notice. The first
    // click finds two children (text, button) and makes three; a second click finds three, closes
    // the old box with its step and puts a new one there.
    if (outlet.is_none()) {
        outlet = global("widgets").attr("VBox")();
        py::list children(notice.attr("children"));
        if (children.size() > 2) close_tree(children[2]);
        notice.attr("children") = py::make_tuple(children[0], children[1], outlet);
    }
    step.attr("add_to")(outlet);
    return py::none();
}

// _show_mixed_object_column_warning(self)
py::object row_show_mixed(const fl::Args& a) {
    py::object self = a.self();
    // The class is fetched when the notice is built, so loading this module does not depend on the
    // transformations package already offering it.
    py::object to_string = py::module_::import("frameloom.transformations").attr("ToStringTransformer");
    py::object widgets = global("widgets");
    py::object text =
        html_widget(fl::join({py::str("The column '"), escape(self.attr("column")), py::str(kMixedTypesNotice)}));
    // The box is created empty because of a circle: the button needs the handler, the handler
    // holds the box, and the box is to contain the button. Filling the children afterwards breaks
    // it.
    py::object notice = widgets.attr("VBox")();
    py::object handler = fl::nested("ConditionRow._show_mixed_object_column_warning", kModule,
                                    fl::Fn("open_to_string", "button", &open_to_string)
                                        .hold({self, to_string, notice}));
    py::object button = global("Button")(py::arg("description") = "Convert To String", py::arg("on_click") = handler,
                                         py::arg("style") = "primary");
    notice.attr("children") = py::make_tuple(text, button);
    show_notice(self, notice);
    return py::none();
}

// _show_unusable_column_warning(self)
py::object row_show_unusable(const fl::Args& a) {
    py::object self = a.self();
    py::object column = self.attr("column");
    py::object text =
        column.is_none()
            ? py::object(py::str(kNoColumnsNotice))
            : py::object(fl::join({py::str("The column '"), escape(column), py::str(kDuplicateColumnNotice)}));
    show_notice(self, html_widget(text));
    return py::none();
}

// _update_condition_dropdown(self, **kwargs)
py::object row_update_condition_dropdown(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object column_dropdown = self.attr("column_dropdown");
    // The condition dropdown, its details or a former notice are closed before the outlet gets new
    // children. The column dropdown is spared, since it is shown again and may be the very widget
    // whose change led here.
    for (py::handle child : self.attr("condition_outlet").attr("children"))
        if (!child.is(column_dropdown)) close_tree(child);
    py::object options = self.attr("_get_dropdown_options")();
    // The result is stored before it is acted on: _render_valid_condition_dropdown reads the table
    // from here, and is_valid_condition and get_metainfos later tell from it whether the row shows
    // a notice.
    self.attr("dropdown_options") = options;
    if (options.equal(global("SHOW_UNSUPPORTED_DTYPE_WARNING"))) {
        self.attr("_show_unsupported_column_type_warning")();
    } else if (options.equal(global("SHOW_MIXED_OBJECT_COLUMN_WARNING"))) {
        self.attr("_show_mixed_object_column_warning")();
    } else if (options.equal(global("SHOW_UNUSABLE_COLUMN_WARNING"))) {
        self.attr("_show_unusable_column_warning")();
    } else {
        self.attr("_render_valid_condition_dropdown")(**kwargs);
    }
    return py::none();
}

// _render_valid_condition_dropdown(self, default_filter=None, first_render=True, **kwargs). A
// default that the column's table lacks is taken as none.
py::object row_render_condition_dropdown(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object options = self.attr("dropdown_options");
    py::object default_filter = a.get("default_filter");
    // A default of "starts with" on a numeric column is not in the numeric table, so the dropdown
    // is built with no value and asks for a soft one instead.
    if (!default_filter.is_none() && !fl::truthy(options.attr("__contains__")(default_filter)))
        default_filter = py::none();
    py::object condition_dropdown = global("Singleselect")(
        py::arg("options") = py::list(options), py::arg("value") = default_filter,
        py::arg("focus_after_init") = !fl::truthy(a.get("first_render")),
        py::arg("set_soft_value") = default_filter.is_none(), py::arg("width") = "xs",
        py::arg("on_change") =
            callback_on(self, "_update_condition_details_outlet",
                        "ConditionRow._render_valid_condition_dropdown"));
    self.attr("condition_dropdown") = condition_dropdown;
    py::object details = global("widgets").attr("HBox")();
    self.attr("condition_details_outlet") = details;
    // The row's dropdown and the empty details box must be stored first, as the callee reads both.
    // first_render was taken by this method's own signature and is not among the keywords, so the
    // new condition gets the default true and leaves the focus to the condition dropdown.
    self.attr("_update_condition_details_outlet")(**kwargs);
    self.attr("condition_outlet").attr("children") =
        py::make_tuple(self.attr("column_dropdown"), condition_dropdown, details);
    return py::none();
}

// _update_condition_details_outlet(self, default_filter_kwargs={}, first_render=True, **kwargs).
// The record's keywords are copied: the tables are shared by every row.
py::object row_update_details(const fl::Args& a) {
    py::object self = a.self();
    py::object record = self.attr("dropdown_options")[self.attr("condition_dropdown").attr("value")];
    py::object details = self.attr("condition_details_outlet");
    // Another kind of the same input (">" after "<"): the input stays, with what is typed in it,
    // also what the user types before the kernel hears of the change, which a new input would
    // lose to the closed one. Its kind lies wholly in the templates.
    py::object shown = py::getattr(self, "condition", py::none());
    // Four things must hold to reuse the input: one child is shown, it is the row's current
    // condition, its class is exactly that of the new record, and no default input was passed.
    // From "<" to ">" both are formula inputs and the input stays; from "starts with" to
    // "contains" the classes differ and a new one is built. After a column change the details box
    // is new and empty, so the old condition is not taken over.
    py::tuple children(details.attr("children"));
    if (children.size() == 1 && shown.is(children[0]) && py::type::of(shown).is(record["embeddable_class"]) &&
        py::len(a.get("default_filter_kwargs")) == 0) {
        for (auto item : py::dict(record["embeddable_kwargs"])) py::setattr(shown, item.first, item.second);
        // No widget is constructed on this path, so the focus that a new input would ask for at
        // its creation is set by hand. A condition with neither attribute, such as "is missing",
        // has nothing to focus.
        if (!fl::truthy(a.get("first_render")))
            for (const char* input : {"formula_input", "textfield"})
                if (py::hasattr(shown, input)) shown.attr(input).attr("focus")();
        return py::none();
    }
    // Later updates win: the table's templates first, then the caller's defaults, then
    // first_render, which thus cannot be changed by a default.
    py::dict kwargs;
    kwargs.attr("update")(record["embeddable_kwargs"]);
    kwargs.attr("update")(a.get("default_filter_kwargs"));
    kwargs["first_render"] = a.get("first_render");
    for (py::handle child : details.attr("children")) close_tree(child);
    py::object condition = record["embeddable_class"](self, **kwargs);
    self.attr("condition") = condition;
    details.attr("children") = py::make_tuple(condition);
    return py::none();
}

py::object row_execute(const fl::Args& a) {
    // An input hands its Enter to the row, and the row passes it up through the section to the
    // transformation, which runs the whole step.
    a.self().attr("condition_section").attr("transformation").attr("execute")();
    return py::none();
}

// In a notice state no new condition is made, so self.condition may be unset or still belong to
// the column chosen before. Callers test this before they use it.
bool in_notice_state(py::handle row) { return is_sentinel(row.attr("dropdown_options")); }

py::object row_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // A row with a condition leaves the answer to it. A row that shows a notice gives no answer at
    // all but raises, so the step cannot run past a column that has no filter.
    if (!in_notice_state(self)) return self.attr("condition").attr("is_valid_condition")();
    py::object column = self.attr("column");
    if (column.is_none()) fl::raise(global("FrameloomError"), py::str(kNoColumns));
    fl::raise(global("FrameloomError"),
              fl::join({py::str("The column '"), escape(column),
                        py::str("' cannot be filtered.<br>Please remove the column from the filter.")}));
}

py::object row_get_code(const fl::Args& a) {
    py::object self = a.self();
    // For a condition C, the first row gives C and an added row gives its connector followed by
    // (C). The section puts the text of the rows before it in front.
    py::object code = self.attr("condition").attr("get_code")();
    if (!fl::truthy(self.attr("has_connector"))) return code;
    return fl::join({py::str(self.attr("_get_connector_code")()), py::str(" ("), code, py::str(")")});
}

py::object row_connector_code(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("has_connector"))) fl::raise(PyExc_Exception, py::str("The condition has no connector"));
    return self.attr("connector").attr("value");
}

py::object row_get_description(const fl::Args& a) {
    py::object self = a.self();
    py::object description = self.attr("condition").attr("get_description")();
    if (!fl::truthy(self.attr("has_connector"))) return description;
    return fl::join({py::str("<b>"), escape(self.attr("connector").attr("label")), py::str("</b> ("), description,
                     py::str(")")});
}

py::object row_connector_description(const fl::Args& a) {
    py::object self = a.self();
    // Unlike _get_connector_code, a row without connector answers with an empty text here, because
    // the section asks its first row as well.
    if (!fl::truthy(self.attr("has_connector"))) return py::str("");
    return py::str(self.attr("connector").attr("label"));
}

py::object row_metadescription(const fl::Args& a) {
    py::object self = a.self();
    // A first row on an int64 column with ">" gives "int64 >"; the same row added with "and" gives
    // "and int64 >".
    py::str text = fl::join({py::str(self.attr("column_dtype")), py::str(" "),
                             py::str(self.attr("condition_dropdown").attr("value"))});
    if (!fl::truthy(self.attr("has_connector"))) return text;
    return fl::join({py::str(self.attr("connector").attr("label")), py::str(" "), text});
}

// get_metainfos(self): a row in a notice state has no condition to name.
py::object row_metainfos(const fl::Args& a) {
    py::object self = a.self();
    // The facts are put into the keys, with true as the value, so the section can merge the dicts
    // of its rows and equal facts fall together.
    py::dict infos;
    infos[fl::join({py::str("condition_column_dtype_"), py::str(self.attr("column_dtype"))})] = true;
    if (!in_notice_state(self))
        infos[fl::join({py::str("condition_type_"), py::str(self.attr("condition_dropdown").attr("value"))})] = true;
    if (fl::truthy(self.attr("has_connector")))
        infos[fl::join({py::str("condition_connector_"), py::str(self.attr("connector").attr("label"))})] = true;
    return infos;
}

py::object row_test_select_column(const fl::Args& a) {
    a.self().attr("column_dropdown").attr("value") = a.get("column");
    return py::none();
}

// test_filter(self, greater_than=None, starts_with=None)
py::object row_test_filter(const fl::Args& a) {
    py::object self = a.self();
    py::object greater_than = a.get("greater_than"), starts_with = a.get("starts_with");
    // The condition is read from the row after the dropdown was set, as the change may have
    // replaced it. If both arguments are given, both blocks run and the second one decides the
    // final state.
    if (!greater_than.is_none()) {
        self.attr("condition_dropdown").attr("value") = global("GREATER_THAN_LABEL");
        self.attr("condition").attr("test_set_value")(greater_than);
    }
    if (!starts_with.is_none()) {
        self.attr("condition_dropdown").attr("value") = global("STARTS_WITH_LABEL");
        self.attr("condition").attr("test_set_value")(starts_with);
    }
    return py::none();
}

py::object build_condition_row(py::module_& m) {
    fl::ClassBuilder cls(m, "ConditionRow", {m.attr("SelectorMixin"), m.attr("widgets").attr("VBox")},
                         "One condition row: connector, column, condition dropdown and condition widget.");
    cls.method(fl::Fn("__init__",
                      "self, df, column=None, default_filter=None, default_filter_kwargs={}, focus_after_init=False, "
                      "selector_group=None, show_delete_button=False, **kwargs",
                      &row_init));
    cls.method(fl::Fn("_update_selected_column", "self, **kwargs", &row_update_selected_column));
    cls.method(fl::Fn("_get_dropdown_options", "self", &row_get_dropdown_options));
    cls.method(fl::Fn("_show_unsupported_column_type_warning", "self", &row_show_unsupported));
    cls.method(fl::Fn("_show_mixed_object_column_warning", "self", &row_show_mixed));
    cls.method(fl::Fn("_show_unusable_column_warning", "self", &row_show_unusable));
    cls.method(fl::Fn("_update_condition_dropdown", "self, **kwargs", &row_update_condition_dropdown));
    cls.method(fl::Fn("_render_valid_condition_dropdown", "self, default_filter=None, first_render=True, **kwargs",
                      &row_render_condition_dropdown));
    cls.method(fl::Fn("_update_condition_details_outlet", "self, default_filter_kwargs={}, first_render=True, **kwargs",
                      &row_update_details));
    cls.method(fl::Fn("execute", "self", &row_execute));
    cls.method(fl::Fn("is_valid_condition", "self", &row_is_valid));
    cls.method(fl::Fn("get_code", "self", &row_get_code));
    cls.method(fl::Fn("_get_connector_code", "self", &row_connector_code));
    cls.method(fl::Fn("get_description", "self", &row_get_description));
    cls.method(fl::Fn("get_connector_description", "self", &row_connector_description));
    cls.method(fl::Fn("get_metadescription", "self", &row_metadescription));
    cls.method(fl::Fn("get_metainfos", "self", &row_metainfos));
    cls.method(fl::Fn("test_select_column", "self, column", &row_test_select_column));
    cls.method(fl::Fn("test_filter", "self, greater_than=None, starts_with=None", &row_test_filter));
    return cls.create();
}

// ---------------------------------------------------------------- ConditionSection

// __init__(self, transformation, df, column=None, **kwargs): the keywords reach the first row only.
py::object section_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    // These attributes come before init_selector_group because get_initial_selector and
    // create_selector read them when a row is made.
    self.attr("transformation") = a.get("transformation");
    self.attr("df") = a.get("df");
    self.attr("column") = a.get("column");
    self.attr("kwargs") = a.get("kwargs");
    self.attr("init_selector_group")(py::arg("add_button_text") = "add condition");
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
    return py::none();
}

// create_selector(self, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    // The section passes itself as selector_group, which the row keeps as condition_section: that
    // is its way up to the transformation. The section's column preselects added rows too.
    return global("ConditionRow")(self.attr("df"), self.attr("column"),
                                  py::arg("show_delete_button") = a.get("show_delete_button"),
                                  py::arg("selector_group") = self, **kwargs);
}

py::object section_initial_selector(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = self.attr("kwargs");
    return self.attr("create_selector")(py::arg("show_delete_button") = false, **kwargs);
}

// is_valid_condition(self): every row is asked, in order, before any answer is judged.
py::object section_is_valid(const fl::Args& a) {
    // A row may raise instead of answering. Collecting first lets an error in the second row come
    // out even when the first is valid. Without rows the answer is false.
    py::list answers;
    for (py::handle row : a.self().attr("get_selectors")()) answers.append(row.attr("is_valid_condition")());
    for (py::handle answer : answers)
        if (fl::truthy(answer)) return py::bool_(true);
    return py::bool_(false);
}

py::object section_valid_conditions(const fl::Args& a) {
    py::list rows;
    for (py::handle row : a.self().attr("get_selectors")())
        if (fl::truthy(row.attr("is_valid_condition")())) rows.append(row);
    return rows;
}

// _build_string_from_valid_conditions(self, lambda_, template): each further row wraps all above.
py::object section_fold(const fl::Args& a) {
    py::object lambda = a.get("lambda_"), template_ = a.get("template");
    // With rows A, "& (B)" and "| (C)" and the template "(%s) %s", the text grows from A to (A) &
    // (B) to ((A) & (B)) | (C). The rows thus apply from top to bottom, whatever precedence the
    // operators have in Python.
    py::object text = py::str("");
    for (py::handle row : a.self().attr("get_valid_conditions")()) {
        py::object row_text = lambda(row);
        if (text.equal(py::str("")))
            text = row_text;
        else
            text = fl::percent(template_, py::make_tuple(text, row_text));
    }
    return text;
}

// A row's text for the fold: the named method of the row.
py::object row_text(const fl::Args& a) { return a.get("condition").attr(py::str(a.held(0)))(); }

// The method goes in as a name and is looked up on the row when the fold calls the lambda, so one
// function serves the code, the description and both meta texts.
py::object fold_by(py::handle section, const char* method, const char* template_) {
    py::object lambda = fl::Fn("<lambda>", "condition", &row_text)
                            .qualname("ConditionSection.<lambda>")
                            .module(py::str(kModule))
                            .hold({py::str(method)})
                            .make();
    return section.attr("_build_string_from_valid_conditions")(lambda, template_);
}

py::object section_get_code(const fl::Args& a) { return fold_by(a.self(), "get_code", "(%s) %s"); }

py::object section_get_description(const fl::Args& a) { return fold_by(a.self(), "get_description", "(%s) %s"); }

py::object section_metaformula(const fl::Args& a) { return fold_by(a.self(), "get_metadescription", "%s %s"); }

// The first row gives an empty text, which the fold replaces instead of wrapping: three rows
// joined by "and" and "or" give "and or".
py::object section_metaconnections(const fl::Args& a) {
    return fold_by(a.self(), "get_connector_description", "%s %s");
}

py::object section_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::list rows = self.attr("get_selectors")();
    py::dict gathered;
    for (py::handle row : rows) gathered.attr("update")(row.attr("get_metainfos")());
    py::dict infos;
    infos["condition_section_count"] = py::len(rows);
    // The count covers the rows of the section, while the two texts go through
    // get_valid_conditions and therefore raise if a row does.
    infos["condition_metaformula"] = self.attr("_get_condition_metaformula")();
    infos["condition_metaconnections"] = self.attr("_get_condition_metaconnections")();
    infos.attr("update")(gathered);
    return infos;
}

// _may_give_missing_conditions(self): whether a condition over the section's frame may be
// missing (NA) in some rows, as comparisons of pandas' nullable types are.
py::object section_may_give_missing(const fl::Args& a) {
    return py::bool_(may_give_missing_conditions(a.self().attr("df")));
}

// An empty section has no last row, and Python raises an IndexError.
py::object last_row(py::handle section) { return section.attr("get_selectors")()[py::int_(-1)]; }

py::object section_test_select_column(const fl::Args& a) {
    last_row(a.self()).attr("test_select_column")(a.get("column"));
    return py::none();
}

py::object section_test_filter(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    last_row(a.self()).attr("test_filter")(**kwargs);
    return py::none();
}

py::object build_condition_section(py::module_& m) {
    fl::ClassBuilder cls(m, "ConditionSection", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "The list of condition rows and their joining into one condition.");
    cls.method(fl::Fn("__init__", "self, transformation, df, column=None, **kwargs", &section_init));
    cls.method(fl::Fn("create_selector", "self, show_delete_button=None, **kwargs", &section_create_selector));
    cls.method(fl::Fn("get_initial_selector", "self", &section_initial_selector));
    cls.method(fl::Fn("is_valid_condition", "self", &section_is_valid));
    cls.method(fl::Fn("get_valid_conditions", "self", &section_valid_conditions));
    cls.method(fl::Fn("get_code", "self", &section_get_code));
    cls.method(fl::Fn("get_description", "self", &section_get_description));
    cls.method(fl::Fn("get_metainfos", "self", &section_metainfos));
    cls.method(fl::Fn("_build_string_from_valid_conditions", "self, lambda_, template", &section_fold));
    cls.method(fl::Fn("_get_condition_metaformula", "self", &section_metaformula));
    cls.method(fl::Fn("_get_condition_metaconnections", "self", &section_metaconnections));
    cls.method(fl::Fn("_may_give_missing_conditions", "self", &section_may_give_missing));
    cls.method(fl::Fn("test_select_column", "self, column", &section_test_select_column));
    cls.method(fl::Fn("test_filter", "self, **kwargs", &section_test_filter));
    return cls.create();
}


}  // namespace

// The mixins and widgets must already be attributes of the module, since both builders read them
// as base classes.
void define_rows_and_section(py::module_& m) {
    build_condition_row(m);
    build_condition_section(m);
}

}  // namespace fl::row_filter
