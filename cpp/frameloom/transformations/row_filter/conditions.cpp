// conditions.cpp: frameloom.transformations.row_filter_step, the condition framework that
// other steps import (ConditionMixin) and the condition kinds: no input, text, formula,
// contains, date-time and the value list with its text-field and selectize selectors.
#include "row_filter.hpp"

namespace fl::row_filter {
namespace {

// ---------------------------------------------------------------- ConditionMixin

// __init__(self, condition_row, description_template="", code_template="", first_render=True, **kwargs)
py::object mixin_init(const fl::Args& a) {
    py::object self = a.self();
    // Nothing is passed on: the row, the templates and any extra keywords stop here. In the
    // condition kinds the next class in line is the ipywidgets VBox, which therefore starts
    // without children, and each kind that shows an input assigns them afterwards.
    a.super_().attr("__init__")();
    py::object row = a.get("condition_row");
    self.attr("condition_row") = row;
    // Frame and column are read from the row once, at construction. The condition does not follow
    // a later change of the row's column; that takes a new condition.
    self.attr("df") = row.attr("df");
    self.attr("column") = row.attr("column");
    self.attr("description_template") = a.get("description_template");
    self.attr("code_template") = a.get("code_template");
    // A condition built on the first display leaves the focus where it is; one built later, with
    // first_render false, asks for it.
    self.attr("focus_after_init") = py::bool_(!fl::truthy(a.get("first_render")));
    return py::none();
}

// The default accepts, which suits a kind without input. The kinds with an input replace it and
// raise a FrameloomError when the input will not do.
py::object mixin_is_valid_condition(const fl::Args&) { return py::bool_(true); }

// One function serves get_description, get_code and test_set_value. A kind that does not replace
// one of them raises NotImplementedError on that call, as the contains, date-time and value list
// kinds do for test_set_value.
py::object mixin_not_implemented(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }

// value_is_not_empty(self, value, value_name="textfield")
py::object mixin_value_is_not_empty(const fl::Args& a) {
    // Only the exact empty string is refused: a text of blanks passes, since blanks can be a real
    // value to search for. A caller that wants blanks to count as empty strips first, as the
    // date-time kind does.
    if (a.get("value").equal(py::str("")))
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The "), py::str(a.get("value_name")),
                            py::str(" is empty.<br>Please insert a value")}));
    return py::bool_(true);
}

py::object build_condition_mixin(py::module_& m) {
    fl::ClassBuilder cls(m, "ConditionMixin", {},
                         "Base of every filter condition.\n\nParameters\n----------\ndescription_template : str\n"
                         "    The string template for the description of a filter condition.\ncode_template : str\n"
                         "    The string code template for the filter condition.");
    // The defaults live in this signature text, and mixin_init reads the arguments by these names.
    // The trailing **kwargs lets a kind receive keywords it has no use for.
    cls.method(fl::Fn("__init__",
                      "self, condition_row, description_template='', code_template='', first_render=True, **kwargs",
                      &mixin_init));
    cls.method(fl::Fn("is_valid_condition", "self", &mixin_is_valid_condition));
    cls.method(fl::Fn("get_description", "self", &mixin_not_implemented));
    cls.method(fl::Fn("get_code", "self", &mixin_not_implemented));
    cls.method(fl::Fn("test_set_value", "self, value", &mixin_not_implemented));
    cls.method(fl::Fn("value_is_not_empty", "self, value, value_name='textfield'", &mixin_value_is_not_empty));
    return cls.create();
}

// ---------------------------------------------------------------- SimpleDropdownDefaultCondition

py::object no_input_description(const fl::Args& a) {
    py::object self = a.self();
    // The column name is escaped for display in the description, while get_code writes it as a
    // Python literal. The template needs exactly one placeholder, for the column.
    return fl::percent(self.attr("description_template"), py::make_tuple(escape(self.attr("column"))));
}

py::object no_input_code(const fl::Args& a) {
    py::object self = a.self();
    return fl::percent(self.attr("code_template"), py::make_tuple(to_code(self.attr("column"))));
}

// There is no __init__ and no is_valid_condition here: the mixin's own versions run, so the
// condition shows no input of its own and is accepted as it is.
py::object build_no_input_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "SimpleDropdownDefaultCondition",
                         {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that needs no additional input, e.g. select where X is missing.");
    cls.method(fl::Fn("get_description", "self", &no_input_description));
    cls.method(fl::Fn("get_code", "self", &no_input_code));
    return cls.create();
}

// ---------------------------------------------------------------- SimpleTextfieldCondition

// The text input of the text kinds: Enter runs the step through the row. Narrow enough that a
// row (column, condition, input) fits the side window.
py::object text_input(py::handle self, py::handle value, const char* placeholder) {
    // Reads focus_after_init and condition_row from the condition, so the mixin's __init__ must
    // have run before this is called.
    return global("Text")(py::arg("value") = value, py::arg("placeholder") = placeholder,
                          py::arg("focus_after_init") = self.attr("focus_after_init"),
                          py::arg("execute") = self.attr("condition_row"), py::arg("width") = "sm");
}

// __init__(self, *args, value="", **kwargs)
py::object text_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object textfield = text_input(self, a.get("value"), "value");
    self.attr("textfield") = textfield;
    // The box was created empty, so the input shows up only through this assignment.
    self.attr("children") = py::make_tuple(textfield);
    return py::none();
}

py::object text_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // Called through self, so a subclass can change the rule. It returns true or raises; it does
    // not return false.
    return self.attr("value_is_not_empty")(self.attr("textfield").attr("value"));
}

py::object text_description(const fl::Args& a) {
    py::object self = a.self();
    // Column first, then the text: description and code templates of this kind both need two
    // placeholders in this order.
    return fl::percent(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(self.attr("textfield").attr("value"))));
}

// The typed text goes in as a literal of its own: quotes, backslashes and line breaks stay text.
py::object text_code(const fl::Args& a) {
    py::object self = a.self();
    return fl::percent(self.attr("code_template"),
                py::make_tuple(to_code(self.attr("column")), to_code(self.attr("textfield").attr("value"))));
}

py::object text_set_value(const fl::Args& a) {
    // Writes into the widget itself, so the description and the code read the new value just as if
    // it had been typed.
    a.self().attr("textfield").attr("value") = a.get("value");
    return py::none();
}

py::object build_text_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "SimpleTextfieldCondition", {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that needs a text input, e.g. select rows that start with 'X'.");
    cls.method(fl::Fn("__init__", "self, *args, value='', **kwargs", &text_init));
    cls.method(fl::Fn("is_valid_condition", "self", &text_is_valid));
    cls.method(fl::Fn("get_description", "self", &text_description));
    cls.method(fl::Fn("get_code", "self", &text_code));
    cls.method(fl::Fn("test_set_value", "self, value", &text_set_value));
    return cls.create();
}

// ---------------------------------------------------------------- FormulaCondition

// The formula input's submit callback (held: the row); the input passes itself, unused.
py::object execute_held_row(const fl::Args& a) {
    // The row was stored with the callback when it was created, so running it needs no access to
    // the condition.
    a.held(0).attr("execute")();
    return py::none();
}

// __init__(self, *args, value="", **kwargs): `value` is accepted; the input starts empty.
py::object formula_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // Kept on the condition because three places use the same list: the input's completion, the
    // parsing of the formula and its quote in the description.
    py::list column_names(self.attr("df").attr("columns"));
    self.attr("column_names") = column_names;
    py::object formula_input = global("FlmAutocompleteTextV1")(
        py::arg("focus_after_init") = self.attr("focus_after_init"), py::arg("placeholder") = "Value",
        py::arg("column_names") = column_names, py::arg("margin_top") = 2, py::arg("nrows") = 1);
    self.attr("formula_input") = formula_input;
    // The callback is given the row, not the condition, as it only has to execute the row.
    formula_input.attr("on_submit")(fl::nested("FormulaCondition.__init__", kModule,
                                               fl::Fn("<lambda>", "_", &execute_held_row)
                                                   .hold({self.attr("condition_row")})));
    self.attr("children") = py::make_tuple(formula_input);
    return py::none();
}

py::object formula_is_valid(const fl::Args& a) {
    py::object self = a.self();
    return self.attr("value_is_not_empty")(self.attr("formula_input").attr("value"));
}

// _parse_formula(self, formula)
py::object formula_parse(const fl::Args& a) {
    py::object formula = a.get("formula");
    // An empty formula has no code, hence None. get_code would write that None into the template,
    // so it counts on is_valid_condition having refused the empty text beforehand.
    if (formula.equal(py::str(""))) return py::none();
    // Column names in the typed text are replaced by code before the formula goes into the
    // template, which is why the list of names has to be at hand.
    return global("_replace_column_names")(formula, a.self().attr("column_names"));
}

// The formula is code the user typed: its quote follows the names the cell gives the frames.
py::object formula_description(const fl::Args& a) {
    py::object self = a.self();
    py::object formula = global("escape_typed_code")(self.attr("formula_input").attr("value"), self.attr("column_names"));
    return fl::percent(self.attr("description_template"), py::make_tuple(escape(self.attr("column")), formula));
}

py::object formula_code(const fl::Args& a) {
    py::object self = a.self();
    // The column goes in as a literal but the formula as bare code. Quoting it would compare the
    // column with a text instead of with the result of the formula.
    py::object formula = self.attr("_parse_formula")(self.attr("formula_input").attr("value"));
    return fl::percent(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), formula));
}

py::object formula_set_value(const fl::Args& a) {
    // Turned into text first, so a number may be passed as well: 5 becomes "5", which is what the
    // text input holds.
    a.self().attr("formula_input").attr("value") = py::str(a.get("value"));
    return py::none();
}

py::object build_formula_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "FormulaCondition", {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that compares a numeric column with a formula over column names, "
                         "e.g. age != age_mean.");
    cls.method(fl::Fn("__init__", "self, *args, value='', **kwargs", &formula_init));
    cls.method(fl::Fn("is_valid_condition", "self", &formula_is_valid));
    cls.method(fl::Fn("_parse_formula", "self, formula", &formula_parse));
    cls.method(fl::Fn("get_description", "self", &formula_description));
    cls.method(fl::Fn("get_code", "self", &formula_code));
    cls.method(fl::Fn("test_set_value", "self, value", &formula_set_value));
    return cls.create();
}

// ---------------------------------------------------------------- ContainsFilterTextfieldCondition

py::object checkbox(const char* description) {
    // Both boxes start unticked, so a new condition treats the input as plain text and ignores
    // case.
    py::object box = global("widgets").attr("Checkbox")(py::arg("value") = false, py::arg("description") = description);
    box.attr("add_class")("frameloom-checkbox");
    return box;
}

// __init__(self, *args, value="", **kwargs)
py::object contains_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object textfield = text_input(self, a.get("value"), "text");
    self.attr("textfield") = textfield;
    py::object case_sensitive = checkbox("case-sensitive");
    self.attr("case_sensitive_checkbox") = case_sensitive;
    py::object regexp = checkbox("regular expression");
    self.attr("regexp_checkbox") = regexp;
    // The three widgets sit in an inner box of their own, which stacks them below each other as a
    // single child of the condition.
    self.attr("children") =
        py::make_tuple(global("widgets").attr("VBox")(py::make_tuple(textfield, case_sensitive, regexp)));
    return py::none();
}

// A pattern pandas could not compile would fail only when the step runs, with re's bare wording.
py::object contains_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object text = self.attr("textfield").attr("value");
    // The empty text is refused first, in either mode; an empty pattern would compile and pass the
    // check further down.
    self.attr("value_is_not_empty")(text);
    // Plain text needs no more checks: "a(" is a fine text to look for and fails only as a regular
    // expression.
    if (!fl::truthy(self.attr("regexp_checkbox").attr("value"))) return py::bool_(true);
    py::object re = global("re");
    try {
        // Compiled only to see whether it works; the result is dropped. "a(" fails here because
        // its group is never closed, and the user gets the reason together with a way out.
        re.attr("compile")(text);
    } catch (py::error_already_set& e) {
        // Only the error for a bad pattern is reworded; any other exception goes on unchanged.
        if (!e.matches(re.attr("error"))) throw;
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The text is no valid regular expression ("), escape(e.value()),
                            py::str(").<br>Please correct it, or untick 'regular expression'")}));
    }
    return py::bool_(true);
}

py::object contains_description(const fl::Args& a) {
    py::object self = a.self();
    // The note states both settings, with the case always named: an unticked case box and a ticked
    // expression box give "(not case-sensitive, regular expression)".
    std::string note = fl::truthy(self.attr("case_sensitive_checkbox").attr("value")) ? "case-sensitive"
                                                                                      : "not case-sensitive";
    if (fl::truthy(self.attr("regexp_checkbox").attr("value"))) note += ", regular expression";
    return fl::percent(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(self.attr("textfield").attr("value")),
                               py::str("(" + note + ")")));
}

py::object contains_code(const fl::Args& a) {
    py::object self = a.self();
    // Fills four placeholders in this order: column, text, case flag, expression flag. Turned into
    // text, the flags read True or False, which are valid Python in the generated code.
    return fl::percent(self.attr("code_template"),
                py::make_tuple(to_code(self.attr("column")), to_code(self.attr("textfield").attr("value")),
                               py::str(self.attr("case_sensitive_checkbox").attr("value")),
                               py::str(self.attr("regexp_checkbox").attr("value"))));
}

py::object build_contains_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "ContainsFilterTextfieldCondition",
                         {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that selects rows whose text contains a text or matches a regular "
                         "expression, case-sensitive or not.");
    cls.method(fl::Fn("__init__", "self, *args, value='', **kwargs", &contains_init));
    cls.method(fl::Fn("is_valid_condition", "self", &contains_is_valid));
    cls.method(fl::Fn("get_description", "self", &contains_description));
    cls.method(fl::Fn("get_code", "self", &contains_code));
    return cls.create();
}

// ---------------------------------------------------------------- DatetimeTextfieldCondition

// __init__(self, *args, **kwargs): a `value` keyword ends among those the base drops.
py::object datetime_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // The input starts empty, and the sample time is only its placeholder. If the user types
    // nothing, the text is still empty and is refused as such.
    py::object textfield = text_input(self, py::str(""), "2020-12-31 22:58:10");
    self.attr("textfield") = textfield;
    self.attr("children") = py::make_tuple(textfield);
    return py::none();
}

// The check, the description and the code all read the input through this function, so the text
// that was checked is the text that is used: " 2020-12-31 " counts as "2020-12-31" in all three.
py::object stripped_text(py::handle self) { return self.attr("textfield").attr("value").attr("strip")(); }

// A text of blanks is empty; a text pandas cannot read as a time would fail only in the run.
py::object datetime_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object text = stripped_text(self);
    self.attr("value_is_not_empty")(text);
    py::object pd = global("pd");
    bool readable = true;
    try {
        // Parsing without an error is not enough: the text "NaT" gives pandas' missing time, with
        // which no row could be compared usefully, so it counts as unreadable.
        readable = !fl::truthy(pd.attr("isna")(pd.attr("Timestamp")(text)));
    } catch (py::error_already_set& e) {
        // Whatever ordinary error pandas raises, the text is unreadable. Exceptions outside
        // Exception, such as a KeyboardInterrupt, are passed on.
        if (!e.matches(PyExc_Exception)) throw;
        readable = false;
    }
    if (!readable)
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("'"), escape(text),
                            py::str("' is not a date or time.<br>Please type it like 2020-12-31 or "
                                    "2020-12-31 22:58:10")}));
    return py::bool_(true);
}

py::object datetime_description(const fl::Args& a) {
    py::object self = a.self();
    return fl::percent(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(stripped_text(self))));
}

// The time as its text, which pandas reads in the column's own time zone; an Arrow-backed
// column compares only with times, so it gets the Timestamp itself, in its time zone.
py::object datetime_code(const fl::Args& a) {
    py::object self = a.self();
    py::object value = to_code(stripped_text(self));
    // The type is looked up in the frame because the way the time is written depends on how the
    // column stores its values.
    py::object dtype = self.attr("df")[self.attr("column")].attr("dtype");
    if (fl::is_instance(dtype, global("pd").attr("ArrowDtype"))) {
        // Arrow types without a time zone attribute, such as plain dates, fall back to None and
        // are handled like times without a zone.
        py::object tz = py::getattr(dtype.attr("pyarrow_dtype"), "tz", py::none());
        // For the text 2020-12-31 the code becomes pd.Timestamp('2020-12-31'), or
        // pd.Timestamp('2020-12-31', tz='UTC') when the column is in UTC. The generated code thus
        // relies on pandas being known as pd where it runs.
        value = tz.is_none() ? fl::join({py::str("pd.Timestamp("), value, py::str(")")})
                             : fl::join({py::str("pd.Timestamp("), value, py::str(", tz="), to_code(tz), py::str(")")});
    }
    return fl::percent(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), value));
}

py::object build_datetime_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "DatetimeTextfieldCondition", {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition for datetime columns.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &datetime_init));
    cls.method(fl::Fn("is_valid_condition", "self", &datetime_is_valid));
    cls.method(fl::Fn("get_description", "self", &datetime_description));
    cls.method(fl::Fn("get_code", "self", &datetime_code));
    return cls.create();
}

// ---------------------------------------------------------------- TextfieldSelector

// __init__(self, focus_after_init=False, **kwargs): the keywords go to the row mixin.
py::object textfield_selector_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object input = global("Text")(py::arg("focus_after_init") = a.get("focus_after_init"), py::arg("width") = "xs");
    self.attr("text_input") = input;
    // The delete button is not made here but comes from the base classes, so their __init__ has to
    // run before this line.
    self.attr("children") = py::make_tuple(input, self.attr("delete_selector_button"));
    return py::none();
}

py::object build_textfield_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "TextfieldSelector", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "One text input row of a value list.");
    cls.method(fl::Fn("__init__", "self, focus_after_init=False, **kwargs", &textfield_selector_init));
    return cls.create();
}

// ---------------------------------------------------------------- TextfieldSelectorGroup

// __init__(self, *args, focus_after_init=False, **kwargs)
py::object textfield_group_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // Stored before the group is set up, because get_initial_selector reads it when the first row
    // is made.
    self.attr("focus_after_init") = a.get("focus_after_init");
    self.attr("init_selector_group")(py::arg("add_button_text") = "add value");
    // The rows come first and the button that adds one stays below them, however many rows there
    // are.
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
    return py::none();
}

py::object textfield_group_initial(const fl::Args& a) {
    py::object self = a.self();
    // The first row has no delete button, so the list keeps an input to type into. It takes the
    // focus only if the group was told to.
    return self.attr("create_selector")(py::arg("show_delete_button") = false,
                                        py::arg("focus_after_init") = self.attr("focus_after_init"));
}

py::object textfield_group_new(const fl::Args& a) {
    // A row that the user adds can be deleted again and takes the focus at once, so typing can go
    // on without a click.
    return a.self().attr("create_selector")(py::arg("show_delete_button") = true, py::arg("focus_after_init") = true);
}

// create_selector(self, show_delete_button=None, focus_after_init=False, **kwargs)
py::object textfield_group_create(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    // The group passes itself along, so each row knows the group it belongs to. Further keywords
    // go through the row to its base classes.
    return global("TextfieldSelector")(py::arg("selector_group") = a.self(),
                                       py::arg("show_delete_button") = a.get("show_delete_button"),
                                       py::arg("focus_after_init") = a.get("focus_after_init"), **kwargs);
}

// get_value_list(self): every text but the empty ones; blanks are kept as typed.
py::object textfield_group_values(const fl::Args& a) {
    py::list values;
    // The order of the rows is the order of the values, and duplicates stay. Rows holding "a", ""
    // and " " give a list of "a" and " ".
    for (py::handle row : a.self().attr("get_selectors")()) {
        py::object text = row.attr("text_input").attr("value");
        if (!text.equal(py::str(""))) values.append(text);
    }
    return values;
}

py::object build_textfield_selector_group(py::module_& m) {
    fl::ClassBuilder cls(m, "TextfieldSelectorGroup", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "The value list of the has-value(s) condition as text inputs, for columns with too many "
                         "distinct values for a multiselect.");
    cls.method(fl::Fn("__init__", "self, *args, focus_after_init=False, **kwargs", &textfield_group_init));
    cls.method(fl::Fn("get_initial_selector", "self", &textfield_group_initial));
    cls.method(fl::Fn("get_new_selector", "self", &textfield_group_new));
    cls.method(fl::Fn("create_selector", "self, show_delete_button=None, focus_after_init=False, **kwargs",
                      &textfield_group_create));
    cls.method(fl::Fn("get_value_list", "self", &textfield_group_values));
    return cls.create();
}

// ---------------------------------------------------------------- SelectizeValueSelector

py::object selectize_values(const fl::Args& a) { return a.self().attr("value"); }

// Offers get_value_list just as TextfieldSelectorGroup does, so MultiColumnValuesCondition can ask
// either input for its values without knowing which one it has.
py::object build_selectize_value_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "SelectizeValueSelector", {m.attr("Multiselect")},
                         "The value multiselect of the has-value(s) condition.");
    cls.method(fl::Fn("get_value_list", "self", &selectize_values));
    return cls.create();
}

// ---------------------------------------------------------------- MultiColumnValuesCondition

// __init__(self, *args, **kwargs)
py::object values_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object series = self.attr("df")[self.attr("column")];
    // Counted as nunique() counts (missing values not), from the distinct values that the
    // options are made of: one pass over the column, not two.
    py::object distinct = py::none(), count;
    // For a categorical only the categories that occur in the rows are counted, although the
    // options offer all of them: with 3 of 10 categories in use the count is 3 and the list has 10
    // entries.
    if (fl::is_instance(series.attr("dtype"), global("pd").attr("CategoricalDtype"))) {
        count = series.attr("nunique")();
    } else {
        distinct = series.attr("unique")();
        // unique() keeps a missing value as an entry, so missing entries are taken off: "a", "b"
        // and NaN have length 3 and count as 2.
        count = py::int_(py::len(distinct)) - global("pd").attr("isna")(distinct).attr("sum")();
    }
    py::object input;
    // The limit itself is excluded: a column with exactly that many distinct values already gets
    // text inputs.
    if (count < global("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN")) {
        // The distinct values found above are handed over, so the column is not searched again.
        // For a categorical they are None, and the options come from its categories.
        input = global("SelectizeValueSelector")(py::arg("options") = self.attr("_get_value_options")(series, distinct),
                                                 py::arg("width") = "md",
                                                 py::arg("focus_after_init") = self.attr("focus_after_init"));
    } else {
        input = global("TextfieldSelectorGroup")(py::arg("focus_after_init") = self.attr("focus_after_init"));
    }
    // Either input is stored under the same name; _get_column_values checks its type where the
    // difference matters.
    self.attr("selector_group") = input;
    self.attr("children") = py::make_tuple(input);
    return py::none();
}

// _get_value_options(self, series, distinct=None): every category of a categorical, with its
// own type; else the texts among the distinct values (`distinct`, when already at hand), in
// order of appearance.
py::object values_options(const fl::Args& a) {
    py::object series = a.get("series"), distinct = a.get("distinct");
    py::list options;
    if (py::str(series.attr("dtype")).equal(py::str("category"))) {
        // Each option is a pair of label and value: the category 1.5 is shown as "1.5" but stays
        // the number 1.5 when chosen, so it needs no conversion later.
        for (py::handle category : series.attr("cat").attr("categories").attr("tolist")())
            options.append(py::make_tuple(py::str(category), category));
        return options;
    }
    // Callers may leave `distinct` out; the values are then taken from the series here.
    if (distinct.is_none()) distinct = series.attr("unique")();
    // Only Python strings become options, which also keeps missing values out of the list.
    for (py::handle value : distinct)
        if (PyUnicode_Check(value.ptr())) options.append(value);
    return options;
}

py::object values_value_list(const fl::Args& a) { return a.self().attr("selector_group").attr("get_value_list")(); }

// The categories of the column when they are not texts (None otherwise).
py::object non_text_categories(py::handle series) {
    py::object pd = global("pd");
    // A column that is not categorical has no categories to read a text as, so the answer is None
    // as well.
    if (!fl::is_instance(series.attr("dtype"), pd.attr("CategoricalDtype"))) return py::none();
    py::object categories = series.attr("cat").attr("categories");
    py::object dtype = categories.attr("dtype");
    // Categories of object or string type can be compared with the typed texts directly, so they
    // need no conversion.
    if (fl::truthy(global("is_object_dtype")(dtype)) || fl::truthy(global("is_string_dtype")(dtype)))
        return py::none();
    return categories;
}

// _get_column_values(self): the value list as the column holds it. Texts typed for a column
// whose categories are numbers, times or intervals are read as those categories: as typed
// texts they would match nothing.
py::object values_column_values(const fl::Args& a) {
    py::object self = a.self();
    py::object values = self.attr("_get_value_list")();
    // Values picked in the multiselect already have the type of the column; only typed texts may
    // need converting.
    if (!fl::is_instance(self.attr("selector_group"), global("TextfieldSelectorGroup"))) return values;
    py::object series = self.attr("df")[self.attr("column")];
    py::object categories = non_text_categories(series);
    // For these columns the texts stay exactly as typed, blanks included; stripping happens only
    // on the conversion path below.
    if (categories.is_none()) return values;
    py::object zip = py::module_::import("builtins").attr("zip");
    // Maps the text of each category to the category itself, so an interval can be typed the way
    // it is shown: "(0, 10]" finds the interval from 0 to 10.
    py::dict by_text = py::dict(zip(categories.attr("astype")("str"), categories));
    const bool booleans = fl::truthy(global("is_bool_dtype")(categories.attr("dtype")));
    py::list converted;
    for (py::handle value : values) {
        py::object text = py::reinterpret_borrow<py::object>(value).attr("strip")();
        // An exact match with the shown text is tried first. It works for categories of any type
        // and avoids the conversion below.
        if (by_text.contains(text)) {
            converted.append(by_text[text]);
            continue;
        }
        // "1" for the category 1.0; any text would read as True, so booleans match by text only.
        if (!booleans) {
            // The text is converted by pandas to the categories' own type, through an index of one
            // element, and read back from position 0.
            try {
                py::object read = global("pd").attr("Index")(py::make_tuple(text)).attr("astype")(
                    categories.attr("dtype"))[py::int_(0)];
                // A text that converts must still be one of the categories: with categories 1.0
                // and 2.0, "7" becomes 7.0, is not found and ends in the error below.
                if (fl::truthy(categories.attr("__contains__")(read))) {
                    converted.append(read);
                    continue;
                }
            } catch (py::error_already_set& e) {
                // A text that cannot be converted is no failure of its own: control drops to the
                // error below, which names the column and the value. Exceptions outside Exception
                // are passed on.
                if (!e.matches(PyExc_Exception)) throw;
            }
        }
        // Reached when neither way found a category. The message quotes the value as typed, not
        // the stripped text. For booleans "True" is found by its text, while "1" ends here.
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The column <b>"), escape(self.attr("column")), py::str("</b> has no value '"),
                            escape(value), py::str("'.<br>Please type the values as the column shows them")}));
    }
    return converted;
}

py::object values_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // The emptiness test uses the raw list, before any conversion, so an empty list gets its own
    // message.
    if (py::len(self.attr("_get_value_list")()) == 0) fl::raise(global("FrameloomError"), py::str(kEmptyValueList));
    // Called for its refusal, with the result dropped: a typed value that the column does not have
    // is reported now and not while the code is being built.
    self.attr("_get_column_values")();
    return py::bool_(true);
}

py::object values_description(const fl::Args& a) {
    py::object self = a.self();
    // The description lists the converted values, so it shows what the code will look for: "1"
    // typed for the category 1.0 appears as that category. The finished list is escaped as a
    // whole.
    py::object shown = global("list_to_string")(self.attr("_get_column_values")(), py::arg("quoted") = false);
    return fl::percent(self.attr("description_template"), py::make_tuple(escape(self.attr("column")), escape(shown)));
}

// The list is written value by value through string_to_code: plain Python literals, and
// times, periods and intervals as the calls that make them.
py::object values_code(const fl::Args& a) {
    py::object self = a.self();
    // Copied into a list, so the code gets a list literal whichever type of sequence the input
    // returned.
    py::list values(self.attr("_get_column_values")());
    return fl::percent(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), to_code(values)));
}

py::object build_values_condition(py::module_& m) {
    fl::ClassBuilder cls(m, "MultiColumnValuesCondition", {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that selects the rows where a column has one of the values x, y, z.");
    // The underscore methods are registered on the class as well, because the code above calls
    // them through self and a subclass can replace them.
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &values_init));
    cls.method(fl::Fn("_get_value_options", "self, series, distinct=None", &values_options));
    cls.method(fl::Fn("_get_value_list", "self", &values_value_list));
    cls.method(fl::Fn("_get_column_values", "self", &values_column_values));
    cls.method(fl::Fn("is_valid_condition", "self", &values_is_valid));
    cls.method(fl::Fn("get_description", "self", &values_description));
    cls.method(fl::Fn("get_code", "self", &values_code));
    return cls.create();
}


}  // namespace

// ConditionMixin has to be built first, as the condition kinds fetch it from the module as their
// base. The other bases, SelectorMixin, SelectorGroupMixin and Multiselect, and the widgets module
// are not set here, so they must be on the module before this call.
void define_conditions(py::module_& m) {
    build_condition_mixin(m);
    build_no_input_condition(m);
    build_text_condition(m);
    build_formula_condition(m);
    build_contains_condition(m);
    build_datetime_condition(m);
    build_textfield_selector(m);
    build_textfield_selector_group(m);
    build_selectize_value_selector(m);
    build_values_condition(m);
}

}  // namespace fl::row_filter
