// row_filter_step.cpp: frameloom.transformations.row_filter_step, the row filter: the condition
// kinds (no input, text, formula, contains, date-time, value list), the condition option
// tables by column kind, the condition row, the condition section and FilterTransformer.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <string>

namespace {

constexpr auto kModule = "frameloom.transformations.row_filter_step";
// Names used through this object, such as pd, widgets or the option tables, must be attributes of
// the Python module by the time a method asks for them; the module's init function at the end puts
// them there.
const fl::Globals global{kModule};

// ---------------------------------------------------------------- texts

constexpr auto kFilterTitle = "Filter rows";
constexpr auto kEmptyValueList = "The multiselect input is empty.<br>Please select at least one value";
constexpr auto kNoColumns = "This dataframe has no columns.<br>Please choose a dataframe with at least one column";
constexpr auto kNoColumnsNotice = "This dataframe has no columns, so there is nothing to filter by.";
// The text starts with a closing quote because _show_unusable_column_warning puts "The column '"
// and the escaped label in front. For a label x the notice begins: The column 'x' cannot be
// filtered.
constexpr auto kDuplicateColumnNotice =
    "' cannot be filtered because the dataframe holds more than one column with this name.<br>"
    "Please give the columns distinct names first.";
// This also continues a text that the caller opened with "The column '". The line break and the
// run of blanks do no harm to the display, since HTML shows them as one blank.
constexpr auto kMixedTypesNotice =
    "' cannot be filtered because it has the dtype 'object' and contains values with multiple types.<br>\n"
    "                    If you want to filter this column, <b>please convert the column into a string</b> by "
    "using the <b>\"To String\"</b> transformation.";

// ---------------------------------------------------------------- option tables

struct OptionRow {
    // The label is both the text of the option and its key in the table, so it has to be unique
    // within one table: a second row with the same label would replace the first record.
    const char* label;
    // The name is looked up on the module while the tables are built, so the class must have been
    // created before that.
    const char* kind;         // the condition class, by name
    // The number of %s slots has to match what the class fills in, or Python's % raises.
    // Conditions without input fill one slot, text, formula, date-time and value list fill two,
    // and "contains" fills three here and four in the code.
    const char* description;  // HTML: operator signs are written escaped
    const char* code;         // follows the text of DF_OLD
};

// Typed values are written by string_to_code, so the templates hold no quotes of their own.
const OptionRow kStringOptions[] = {
    {"has value(s)", "MultiColumnValuesCondition", "%s is one of: %s", "[%s].isin(%s)"},
    {"starts with", "SimpleTextfieldCondition", "%s starts with %s", "[%s].str.startswith(%s, na=False)"},
    {"contains", "ContainsFilterTextfieldCondition", "%s contains %s %s",
     "[%s].str.contains(%s, case=%s, regex=%s, na=False)"},
    {"ends with", "SimpleTextfieldCondition", "%s ends with %s", "[%s].str.endswith(%s, na=False)"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// The comparison signs are part of the label, the description and the code, but only the
// description is HTML: "<" is written &lt; there and stays plain in the other two.
const OptionRow kDatetimeOptions[] = {
    {"<", "DatetimeTextfieldCondition", "%s &lt; %s", "[%s] < %s"},
    {"<=", "DatetimeTextfieldCondition", "%s &lt;= %s", "[%s] <= %s"},
    {"==", "DatetimeTextfieldCondition", "%s == %s", "[%s] == %s"},
    {"!=", "DatetimeTextfieldCondition", "%s != %s", "[%s] != %s"},
    {">", "DatetimeTextfieldCondition", "%s &gt; %s", "[%s] > %s"},
    {">=", "DatetimeTextfieldCondition", "%s &gt;= %s", "[%s] >= %s"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// The labels equal those of the date-time table, but the class differs: the right side is a
// formula over columns that goes into the code as an expression, not as a quoted text.
const OptionRow kNumericOptions[] = {
    {"<", "FormulaCondition", "%s &lt; %s", "[%s] < %s"},
    {"<=", "FormulaCondition", "%s &lt;= %s", "[%s] <= %s"},
    {"==", "FormulaCondition", "%s == %s", "[%s] == %s"},
    {"!=", "FormulaCondition", "%s != %s", "[%s] != %s"},
    {">", "FormulaCondition", "%s &gt; %s", "[%s] > %s"},
    {">=", "FormulaCondition", "%s &gt;= %s", "[%s] >= %s"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// No typed input is needed, so the value is part of the label. Comparing a nullable boolean column
// with True gives NA where the value is missing, which is a case _may_give_missing_conditions
// reports.
const OptionRow kBooleanOptions[] = {
    {"is True", "SimpleDropdownDefaultCondition", "%s is True", "[%s] == True"},
    {"is False", "SimpleDropdownDefaultCondition", "%s is False", "[%s] == False"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// This table serves categoricals whose categories are not texts, so it has no text tests.
// Categoricals with text categories are sent to the string table by _get_dropdown_options.
const OptionRow kCategoricalOptions[] = {
    {"has value(s)", "MultiColumnValuesCondition", "%s is one of: %s", "[%s].isin(%s)"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// An option table: label -> {"embeddable_class", "embeddable_kwargs"}, in dropdown order.
template <std::size_t N>
py::dict option_table(py::module_& m, const OptionRow (&rows)[N]) {
    py::dict table;
    // The name of the old frame is joined in once, here. A row with the code "[%s].isna()" becomes
    // the text of DF_OLD followed by that, and its %s is filled later by the condition.
    py::object df_old = m.attr("DF_OLD");
    for (const OptionRow& row : rows) {
        py::dict kwargs;
        kwargs["description_template"] = py::str(row.description);
        kwargs["code_template"] = fl::join({df_old, py::str(row.code)});
        py::dict record;
        record["embeddable_class"] = m.attr(row.kind);
        record["embeddable_kwargs"] = kwargs;
        // Python dicts keep the order of insertion, so list(table) gives the labels in the order
        // in which the rows are written above. The records are shared by the condition rows, which
        // copy the keywords before adding to them.
        table[py::str(row.label)] = record;
    }
    return table;
}

// ---------------------------------------------------------------- helpers

// template % values: Python's own filling of %s slots.
py::str fill(py::handle template_, py::tuple values) {
    // The values come as a tuple, so a lone text and several fill their slots in the same way.
    // Percent signs inside a value are not read as slots, because only the template is parsed.
    return py::str(template_).attr("__mod__")(values);
}

// Labels and typed texts that go into HTML pass through here, and those that become literals in
// the generated code pass through to_code below. The two are not interchangeable: each result is
// right for its own destination.
py::object escape(py::handle value) { return global("escape")(value); }

py::object to_code(py::handle value) { return global("string_to_code")(value); }

py::object html(py::handle text) { return global("widgets").attr("HTML")(text); }

// Replaced widgets are closed: an open widget stays in ipywidgets' registry, and with it the
// step and the frame that its callbacks reach.
void close_tree(py::handle widget) { global("close_widget_tree")(widget); }

// The options are either a table or one of three marker strings. The type is tested first, so a
// dict is not compared with the markers and the answer for a table is false.
bool is_sentinel(py::handle options) {
    for (const char* name :
         {"SHOW_UNSUPPORTED_DTYPE_WARNING", "SHOW_MIXED_OBJECT_COLUMN_WARNING", "SHOW_UNUSABLE_COLUMN_WARNING"})
        if (py::isinstance<py::str>(options) && py::reinterpret_borrow<py::object>(options).equal(global(name)))
            return true;
    return false;
}

// Whether a condition over `df` may give missing values (pandas' nullable types give NA in
// a comparison): then a negated condition must count them as not matching first.
bool may_give_missing_conditions(py::handle df) {
    py::object pd = global("pd");
    py::object extension = pd.attr("api").attr("extensions").attr("ExtensionDtype");
    // These four are extension types as well, but their comparisons give plain True or False for
    // missing values, so they are taken out.
    py::tuple never_missing = py::make_tuple(pd.attr("CategoricalDtype"), pd.attr("DatetimeTZDtype"),
                                             pd.attr("PeriodDtype"), pd.attr("IntervalDtype"));
    // The whole frame is looked at, not just the filtered column, because a formula may name other
    // columns. A frame of int64 and category columns gives false; one Int64 column among them is
    // enough for true.
    for (py::handle dtype : df.attr("dtypes"))
        if (fl::is_instance(dtype, extension) && !fl::is_instance(dtype, never_missing)) return true;
    return false;
}

// A callback registered with a widget: calls `method` on the held object, keyword first_render=False.
py::object call_held_without_first_render(const fl::Args& a) {
    // The held objects are the owner and the name of the method, in the order of callback_on.
    // first_render false marks a change made by the user, on which newly built widgets may ask for
    // the focus.
    a.held(0).attr(py::str(a.held(1)))(py::arg("first_render") = false);
    return py::none();
}

// The owner is borrowed and then held, which adds a reference: the callback keeps the owner alive
// for as long as the widget keeps the callback. That is why replaced widgets are closed.
py::object callback_on(py::handle owner, const char* method, const char* qualname) {
    return fl::Fn("<lambda>", "_", &call_held_without_first_render)
        .qualname(qualname)
        .module(py::str(kModule))
        .hold({py::reinterpret_borrow<py::object>(owner), py::str(method)})
        .make();
}

// ---------------------------------------------------------------- ConditionMixin

// __init__(self, condition_row, description_template="", code_template="", first_render=True, **kwargs)
py::object mixin_init(const fl::Args& a) {
    py::object self = a.self();
    // The base constructor is called without arguments, so keywords that no condition class took
    // are dropped here instead of reaching the widget. In a class derived from this mixin and
    // VBox, the call goes on to VBox.
    a.super_().attr("__init__")();
    py::object row = a.get("condition_row");
    self.attr("condition_row") = row;
    // Frame and column are copied from the row when the condition is made and do not follow the
    // row afterwards. The row makes a new condition after a column change, so the two stay in
    // step.
    self.attr("df") = row.attr("df");
    self.attr("column") = row.attr("column");
    self.attr("description_template") = a.get("description_template");
    self.attr("code_template") = a.get("code_template");
    // The meaning is turned round: a condition built along with its row leaves the focus alone,
    // one built after the user chose another kind asks for it.
    self.attr("focus_after_init") = py::bool_(!fl::truthy(a.get("first_render")));
    return py::none();
}

// This default suits conditions without input, which have nothing to get wrong. Conditions with an
// input replace it and raise a FrameloomError on a bad input, so the user learns the reason.
py::object mixin_is_valid_condition(const fl::Args&) { return py::bool_(true); }

// This stands in for get_description, get_code and test_set_value; a class that does not replace
// one of them raises when that method is called, not when the object is made.
py::object mixin_not_implemented(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }

// value_is_not_empty(self, value, value_name="textfield")
py::object mixin_value_is_not_empty(const fl::Args& a) {
    // Only the text of length zero counts as empty; a single blank passes, because a filter for a
    // blank may be meant. Callers that see blanks differently strip the text first, as the
    // date-time condition does.
    if (a.get("value").equal(py::str("")))
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The "), py::str(a.get("value_name")),
                            py::str(" is empty.<br>Please insert a value")}));
    return py::bool_(true);
}

py::object build_condition_mixin(py::module_& m) {
    // The mixin has no base of its own. The condition classes name it before VBox, so its
    // constructor is the one found first, and it then hands on to the widget's.
    fl::ClassBuilder cls(m, "ConditionMixin", {},
                         "Base of every filter condition.\n\nParameters\n----------\ndescription_template : str\n"
                         "    The string template for the description of a filter condition.\ncode_template : str\n"
                         "    The string code template for the filter condition.");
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
    // The template has one slot, the column. The label is escaped because the description is shown
    // as HTML.
    return fill(self.attr("description_template"), py::make_tuple(escape(self.attr("column"))));
}

py::object no_input_code(const fl::Args& a) {
    py::object self = a.self();
    // The label is written as a Python literal, so a text label comes out quoted and an integer
    // label as a number, and both find their column when the code runs.
    return fill(self.attr("code_template"), py::make_tuple(to_code(self.attr("column"))));
}

py::object build_no_input_condition(py::module_& m) {
    // There is no constructor here: the mixin's does all the work, and the box stays without
    // children because there is nothing to type.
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
    // The condition must have been through mixin_init, since both focus_after_init and
    // condition_row are read from it. The row is passed as the object to execute, and its
    // execute() runs the whole step. Storing the input is left to the caller.
    return global("Text")(py::arg("value") = value, py::arg("placeholder") = placeholder,
                          py::arg("focus_after_init") = self.attr("focus_after_init"),
                          py::arg("execute") = self.attr("condition_row"), py::arg("width") = "sm");
}

// __init__(self, *args, value="", **kwargs)
py::object text_init(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    // The base comes first because text_input reads what it sets. The keyword value is named in
    // this method's signature, so it is not passed on: a default such as value "A" in
    // default_filter_kwargs arrives here through the row and fills the input.
    a.super_().attr("__init__")(*args, **kwargs);
    py::object textfield = text_input(self, a.get("value"), "value");
    self.attr("textfield") = textfield;
    self.attr("children") = py::make_tuple(textfield);
    return py::none();
}

py::object text_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // An empty text raises rather than giving false, so a true result is the only one that
    // returns. Blanks alone are accepted.
    return self.attr("value_is_not_empty")(self.attr("textfield").attr("value"));
}

py::object text_description(const fl::Args& a) {
    py::object self = a.self();
    return fill(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(self.attr("textfield").attr("value"))));
}

// The typed text goes in as a literal of its own: quotes, backslashes and line breaks stay text.
py::object text_code(const fl::Args& a) {
    py::object self = a.self();
    // Both slots get finished literals. With L standing for the column's literal and T for the
    // text's, "starts with" yields [L].str.startswith(T, na=False) behind the frame's name;
    // na=False makes missing texts count as not matching.
    return fill(self.attr("code_template"),
                py::make_tuple(to_code(self.attr("column")), to_code(self.attr("textfield").attr("value"))));
}

py::object text_set_value(const fl::Args& a) {
    // The positional argument after self is the new value. It is written to the widget, from which
    // validity, description and code all read.
    a.self().attr("textfield").attr("value") = a[1];
    return py::none();
}

py::object build_text_condition(py::module_& m) {
    // One class serves both "starts with" and "ends with": what differs between them lies in the
    // two templates that the row passes in.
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
    a.held(0).attr("execute")();
    return py::none();
}

// __init__(self, *args, value="", **kwargs): `value` is accepted; the input starts empty.
py::object formula_init(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(*args, **kwargs);
    // The list is taken once, from the frame the row had at this moment. The same list feeds the
    // input's completion and the replacement in _parse_formula, so a name the input offers is one
    // that the parser knows.
    py::list column_names(self.attr("df").attr("columns"));
    self.attr("column_names") = column_names;
    py::object formula_input = global("FlmAutocompleteTextV1")(
        py::arg("focus_after_init") = self.attr("focus_after_init"), py::arg("placeholder") = "Value",
        py::arg("column_names") = column_names, py::arg("margin_top") = 2, py::arg("nrows") = 1);
    self.attr("formula_input") = formula_input;
    // The input gets the row itself through the callback, so submitting runs row, section and
    // transformation in turn, as Enter does in the plain text inputs.
    formula_input.attr("on_submit")(fl::Fn("<lambda>", "_", &execute_held_row)
                                        .qualname("FormulaCondition.__init__.<locals>.<lambda>")
                                        .module(py::str(kModule))
                                        .hold({self.attr("condition_row")})
                                        .make());
    self.attr("children") = py::make_tuple(formula_input);
    return py::none();
}

py::object formula_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // This tests for an empty input and nothing more; whether the formula can be computed shows
    // when the code runs.
    return self.attr("value_is_not_empty")(self.attr("formula_input").attr("value"));
}

// _parse_formula(self, formula)
py::object formula_parse(const fl::Args& a) {
    py::object formula = a.get("formula");
    // None stands for "no formula". When the code is asked for through the section, this is not
    // reached, because get_valid_conditions has already raised on the empty input.
    if (formula.equal(py::str(""))) return py::none();
    return global("_replace_column_names")(formula, a.self().attr("column_names"));
}

py::object formula_description(const fl::Args& a) {
    py::object self = a.self();
    // The description shows the formula as typed, with the column names the user knows, while the
    // code holds the replaced form. It is escaped because a formula may contain "<".
    return fill(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(self.attr("formula_input").attr("value"))));
}

py::object formula_code(const fl::Args& a) {
    py::object self = a.self();
    py::object formula = self.attr("_parse_formula")(self.attr("formula_input").attr("value"));
    // The formula goes in as an expression and not through to_code: a typed 5 gives a comparison
    // with the number 5, and a typed age_mean one with that column once its name has been
    // replaced. As a literal it would be compared as a text.
    return fill(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), formula));
}

py::object formula_set_value(const fl::Args& a) {
    // The input holds text, so a number given by a test is turned into one: 5 becomes "5".
    a.self().attr("formula_input").attr("value") = py::str(a[1]);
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
    // The box starts unticked, and get_code reads its value directly, so a fresh "contains"
    // condition means case=False and regex=False: the typed text is looked for literally and in
    // either case.
    py::object box = global("widgets").attr("Checkbox")(py::arg("value") = false, py::arg("description") = description);
    box.attr("add_class")("frameloom-checkbox");
    return box;
}

// __init__(self, *args, value="", **kwargs)
py::object contains_init(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(*args, **kwargs);
    // As in the plain text condition, the base constructor must have run before the input is made.
    // The attribute has the same name, textfield, as in the other text conditions.
    py::object textfield = text_input(self, a.get("value"), "text");
    self.attr("textfield") = textfield;
    py::object case_sensitive = checkbox("case-sensitive");
    self.attr("case_sensitive_checkbox") = case_sensitive;
    py::object regexp = checkbox("regular expression");
    self.attr("regexp_checkbox") = regexp;
    // The input and its two options are stacked in a box of their own, and that box is the single
    // child of the condition.
    self.attr("children") =
        py::make_tuple(global("widgets").attr("VBox")(py::make_tuple(textfield, case_sensitive, regexp)));
    return py::none();
}

// A pattern pandas could not compile would fail only when the step runs, with re's bare wording.
py::object contains_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object text = self.attr("textfield").attr("value");
    // The empty text is tested first, since an empty pattern would compile and pass. Without the
    // tick the text is not a pattern, and characters such as "(" are fine.
    self.attr("value_is_not_empty")(text);
    if (!fl::truthy(self.attr("regexp_checkbox").attr("value"))) return py::bool_(true);
    py::object re = global("re");
    try {
        re.attr("compile")(text);
    } catch (py::error_already_set& e) {
        // Only re's own error means a bad pattern, such as a lone "("; other errors go on
        // unchanged. The user gets re's explanation, escaped, inside a sentence that says what to
        // do.
        if (!e.matches(re.attr("error"))) throw;
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The text is no valid regular expression ("), escape(e.value()),
                            py::str(").<br>Please correct it, or untick 'regular expression'")}));
    }
    return py::bool_(true);
}

py::object contains_description(const fl::Args& a) {
    py::object self = a.self();
    // With the regular expression ticked and the case box not, the note reads "(not
    // case-sensitive, regular expression)". It is made of fixed words alone, so unlike the label
    // and the text it needs no escaping.
    std::string note = fl::truthy(self.attr("case_sensitive_checkbox").attr("value")) ? "case-sensitive"
                                                                                      : "not case-sensitive";
    if (fl::truthy(self.attr("regexp_checkbox").attr("value"))) note += ", regular expression";
    return fill(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(self.attr("textfield").attr("value")),
                               py::str("(" + note + ")")));
}

py::object contains_code(const fl::Args& a) {
    py::object self = a.self();
    // Four slots are filled in the order of the template: column, text, case, regex. Python writes
    // a boolean as True or False, which is also its literal, so these two need no to_code.
    return fill(self.attr("code_template"),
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
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    // The input is created empty even when defaults are passed, and the placeholder shows the
    // expected form.
    a.super_().attr("__init__")(*args, **kwargs);
    py::object textfield = text_input(self, py::str(""), "2020-12-31 22:58:10");
    self.attr("textfield") = textfield;
    self.attr("children") = py::make_tuple(textfield);
    return py::none();
}

// Validity, description and code all take the text from here, so what was checked is exactly what
// is shown and run.
py::object stripped_text(py::handle self) { return self.attr("textfield").attr("value").attr("strip")(); }

// A text of blanks is empty; a text pandas cannot read as a time would fail only in the run.
py::object datetime_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object text = stripped_text(self);
    // After the strip, a text of blanks has length zero and is reported as empty, not as an
    // unreadable time.
    self.attr("value_is_not_empty")(text);
    py::object pd = global("pd");
    bool readable = true;
    try {
        // Two failures are joined into one message: Timestamp may raise, or it may give NaT, as it
        // does for the text "NaT". A comparison with NaT would be of no use, so it counts as
        // unreadable.
        readable = !fl::truthy(pd.attr("isna")(pd.attr("Timestamp")(text)));
    } catch (py::error_already_set& e) {
        // The ways in which parsing can fail are caught broadly, but an interrupt by the user is
        // no Exception in Python and is passed on.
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
    // Label and typed text are both escaped, and the text is shown as typed apart from outer
    // blanks, not in the form pandas would give it.
    return fill(self.attr("description_template"),
                py::make_tuple(escape(self.attr("column")), escape(stripped_text(self))));
}

// The time as its text, which pandas reads in the column's own time zone; an Arrow-backed
// column compares only with times, so it gets the Timestamp itself, in its time zone.
py::object datetime_code(const fl::Args& a) {
    py::object self = a.self();
    py::object value = to_code(stripped_text(self));
    py::object dtype = self.attr("df")[self.attr("column")].attr("dtype");
    if (fl::is_instance(dtype, global("pd").attr("ArrowDtype"))) {
        // An Arrow date type has no tz attribute and a time type may have None; both lead to a
        // Timestamp without time zone. For a column in UTC the text 2020-12-31 becomes a
        // pd.Timestamp call with that text and tz set to UTC, because aware and naive times cannot
        // be compared.
        py::object tz = py::getattr(dtype.attr("pyarrow_dtype"), "tz", py::none());
        value = tz.is_none() ? fl::join({py::str("pd.Timestamp("), value, py::str(")")})
                             : fl::join({py::str("pd.Timestamp("), value, py::str(", tz="), to_code(tz), py::str(")")});
    }
    // The value is already code at this point, either a quoted text or a call, so it goes into the
    // slot without another to_code.
    return fill(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), value));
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
    py::dict kwargs = a.get("kwargs");
    // The mixin's constructor comes first, as the delete button placed beside the input below is
    // not made here.
    a.super_().attr("__init__")(**kwargs);
    py::object input = global("Text")(py::arg("focus_after_init") = a.get("focus_after_init"), py::arg("width") = "xs");
    self.attr("text_input") = input;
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
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(*args, **kwargs);
    // The attribute has to be set before init_selector_group, since get_initial_selector reads it
    // when the first input is made.
    self.attr("focus_after_init") = a.get("focus_after_init");
    self.attr("init_selector_group")(py::arg("add_button_text") = "add value");
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
    return py::none();
}

py::object textfield_group_initial(const fl::Args& a) {
    py::object self = a.self();
    // The first input cannot be deleted, which leaves the list with at least one place to type. It
    // asks for the focus only if the condition was told to.
    return self.attr("create_selector")(py::arg("show_delete_button") = false,
                                        py::arg("focus_after_init") = self.attr("focus_after_init"));
}

py::object textfield_group_new(const fl::Args& a) {
    // An added input takes the focus whatever the group's own setting is, as the user has just
    // asked for it and will type next.
    return a.self().attr("create_selector")(py::arg("show_delete_button") = true, py::arg("focus_after_init") = true);
}

// create_selector(self, show_delete_button=None, focus_after_init=False, **kwargs)
py::object textfield_group_create(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    // The group hands itself to the new input as its selector_group, so that the input's mixin
    // knows which list it belongs to.
    return global("TextfieldSelector")(py::arg("selector_group") = a.self(),
                                       py::arg("show_delete_button") = a.get("show_delete_button"),
                                       py::arg("focus_after_init") = a.get("focus_after_init"), **kwargs);
}

// get_value_list(self): every text but the empty ones; blanks are kept as typed.
py::object textfield_group_values(const fl::Args& a) {
    py::list values;
    for (py::handle row : a.self().attr("get_selectors")()) {
        py::object text = row.attr("text_input").attr("value");
        // Inputs left open do not turn into a filter for the empty text: "a", "", " b" gives the
        // list "a", " b". If nothing remains, the empty list makes is_valid_condition raise.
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

py::object build_selectize_value_selector(py::module_& m) {
    // The class adds get_value_list to the multiselect. TextfieldSelectorGroup has a method of the
    // same name, so the condition can ask either input without knowing which one it has.
    fl::ClassBuilder cls(m, "SelectizeValueSelector", {m.attr("Multiselect")},
                         "The value multiselect of the has-value(s) condition.");
    cls.method(fl::Fn("get_value_list", "self", &selectize_values));
    return cls.create();
}

// ---------------------------------------------------------------- MultiColumnValuesCondition

// __init__(self, *args, **kwargs)
py::object values_init(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(*args, **kwargs);
    py::object series = self.attr("df")[self.attr("column")];
    // Counted as nunique() counts (missing values not), from the distinct values that the
    // options are made of: one pass over the column, not two.
    py::object distinct = py::none(), count;
    // A categorical is counted by pandas directly and leaves distinct as None, since its options
    // come from the categories and not from the values found.
    if (fl::is_instance(series.attr("dtype"), global("pd").attr("CategoricalDtype"))) {
        count = series.attr("nunique")();
    } else {
        distinct = series.attr("unique")();
        // unique() keeps a missing value as one of its results, so it is subtracted. For "a", "b",
        // None, "a" there are three distinct results, one of them missing, and the count is 2.
        count = py::int_(py::len(distinct)) - global("pd").attr("isna")(distinct).attr("sum")();
    }
    py::object input;
    // The comparison is strict: 99999 distinct values still get the multiselect, 100000 get the
    // text inputs. Building an option for every value of a huge column would burden the browser.
    if (count < global("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN")) {
        input = global("SelectizeValueSelector")(py::arg("options") = self.attr("_get_value_options")(series, distinct),
                                                 py::arg("width") = "md",
                                                 py::arg("focus_after_init") = self.attr("focus_after_init"));
    } else {
        input = global("TextfieldSelectorGroup")(py::arg("focus_after_init") = self.attr("focus_after_init"));
    }
    // The attribute name is the same for both inputs; _get_value_list reads from it, and
    // _get_column_values tells by its class whether the values were typed or chosen.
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
    // The option shows the category's text and carries the category: 1.5 appears as "1.5" and is
    // chosen as the number. What is chosen can thus go into isin() without being read back from
    // text.
    if (py::str(series.attr("dtype")).equal(py::str("category"))) {
        for (py::handle category : series.attr("cat").attr("categories").attr("tolist")())
            options.append(py::make_tuple(py::str(category), category));
        return options;
    }
    if (distinct.is_none()) distinct = series.attr("unique")();
    // Missing values are no str objects and fall out here, so they are not offered as a value; "is
    // missing" is the option for them.
    for (py::handle value : distinct)
        if (PyUnicode_Check(value.ptr())) options.append(value);
    return options;
}

py::object values_value_list(const fl::Args& a) { return a.self().attr("selector_group").attr("get_value_list")(); }

// The categories of the column when they are not texts (None otherwise).
py::object non_text_categories(py::handle series) {
    py::object pd = global("pd");
    if (!fl::is_instance(series.attr("dtype"), pd.attr("CategoricalDtype"))) return py::none();
    py::object categories = series.attr("cat").attr("categories");
    py::object dtype = categories.attr("dtype");
    // None tells the caller that typed texts can be used as they are, either because the column is
    // no categorical or because its categories are texts themselves.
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
    // Values from the multiselect already have the column's own type, as its options carry the
    // categories themselves. Only typed texts go on to be converted.
    if (!fl::is_instance(self.attr("selector_group"), global("TextfieldSelectorGroup"))) return values;
    py::object series = self.attr("df")[self.attr("column")];
    py::object categories = non_text_categories(series);
    if (categories.is_none()) return values;
    py::object zip = py::module_::import("builtins").attr("zip");
    // The first attempt is by the text that pandas writes for a category. Categories 1.0 and 2.5
    // give the keys "1.0" and "2.5", so a typed "2.5" is found at once and 2.5 is taken.
    py::dict by_text = py::dict(zip(categories.attr("astype")("str"), categories));
    const bool booleans = fl::truthy(global("is_bool_dtype")(categories.attr("dtype")));
    py::list converted;
    for (py::handle value : values) {
        // The strip is done here and not in get_value_list, because blanks around a number mean
        // nothing while in a text column they may matter.
        py::object text = py::reinterpret_borrow<py::object>(value).attr("strip")();
        if (by_text.contains(text)) {
            converted.append(by_text[text]);
            continue;
        }
        // "1" for the category 1.0; any text would read as True, so booleans match by text only.
        if (!booleans) {
            try {
                // The second attempt lets pandas convert the text to the type of the categories. A
                // typed "1" is not among the keys "1.0" and "2.5" but converts to 1.0, which is a
                // category and is taken; "3" converts to 3.0, is none, and falls through to the
                // error.
                py::object read = global("pd").attr("Index")(py::make_tuple(text)).attr("astype")(
                    categories.attr("dtype"))[py::int_(0)];
                if (fl::truthy(categories.attr("__contains__")(read))) {
                    converted.append(read);
                    continue;
                }
            } catch (py::error_already_set& e) {
                // A text that cannot be converted, such as "abc" for numbers, is no failure of its
                // own: the loop goes on to the message below, the same as for a value that is not
                // a category.
                if (!e.matches(PyExc_Exception)) throw;
            }
        }
        // The first unknown value ends the whole conversion, so a filter is not run with part of
        // the list. The message quotes the value as typed, with its blanks.
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The column <b>"), escape(self.attr("column")), py::str("</b> has no value '"),
                            escape(value), py::str("'.<br>Please type the values as the column shows them")}));
    }
    return converted;
}

py::object values_is_valid(const fl::Args& a) {
    py::object self = a.self();
    if (py::len(self.attr("_get_value_list")()) == 0) fl::raise(global("FrameloomError"), py::str(kEmptyValueList));
    // The result is dropped; the call is made because it raises on a typed value that the column
    // does not have. The user then hears of it before the step runs.
    self.attr("_get_column_values")();
    return py::bool_(true);
}

py::object values_description(const fl::Args& a) {
    py::object self = a.self();
    // The converted values are shown, so a typed "1" appears as the category it was read as. The
    // joined list is escaped as a whole.
    py::object shown = global("list_to_string")(self.attr("_get_column_values")(), py::arg("quoted") = false);
    return fill(self.attr("description_template"), py::make_tuple(escape(self.attr("column")), escape(shown)));
}

// The list is written value by value through string_to_code: plain Python literals, and
// times, periods and intervals as the calls that make them.
py::object values_code(const fl::Args& a) {
    py::object self = a.self();
    py::list values(self.attr("_get_column_values")());
    // The whole list fills one slot: the values 1.0 and 2.5 end up as a list literal inside
    // isin(). Description and code start from the same _get_column_values, so they name the same
    // values.
    return fill(self.attr("code_template"), py::make_tuple(to_code(self.attr("column")), to_code(values)));
}

py::object build_values_condition(py::module_& m) {
    // "has value(s)" in both the string table and the categorical table leads to this class; which
    // input it shows depends on the number of distinct values.
    fl::ClassBuilder cls(m, "MultiColumnValuesCondition", {m.attr("ConditionMixin"), m.attr("widgets").attr("VBox")},
                         "Filter condition that selects the rows where a column has one of the values x, y, z.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &values_init));
    cls.method(fl::Fn("_get_value_options", "self, series, distinct=None", &values_options));
    cls.method(fl::Fn("_get_value_list", "self", &values_value_list));
    cls.method(fl::Fn("_get_column_values", "self", &values_column_values));
    cls.method(fl::Fn("is_valid_condition", "self", &values_is_valid));
    cls.method(fl::Fn("get_description", "self", &values_description));
    cls.method(fl::Fn("get_code", "self", &values_code));
    return cls.create();
}

// ---------------------------------------------------------------- ConditionRow

// The connector's change: the column dropdown takes the focus.
py::object focus_column_dropdown(const fl::Args& a) {
    // The row comes from hold({self}) in row_init. After "and" or "or" is chosen, the user can go
    // straight on to the column.
    a.held(0).attr("column_dropdown").attr("focus")();
    return py::none();
}

// __init__(self, df, column=None, default_filter=None, default_filter_kwargs={}, focus_after_init=False,
//          selector_group=None, show_delete_button=False, **kwargs)
py::object row_init(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object show_delete_button = a.get("show_delete_button");
    // The mixin gets the group and the delete button flag before anything else is done, and
    // delete_selector_button can be read once it has run.
    a.super_().attr("__init__")(py::arg("selector_group") = a.get("selector_group"),
                                py::arg("show_delete_button") = show_delete_button, **kwargs);
    py::object df = a.get("df"), column = a.get("column");
    self.attr("df") = df;
    self.attr("condition_section") = a.get("selector_group");
    self.attr("is_added_item") = show_delete_button;
    // An added row has both a delete button and a connector, the first row has neither. The flag
    // decides later whether the row's texts carry a connector in front.
    self.attr("has_connector") = show_delete_button;
    self.attr("column") = py::none();
    self.attr("column_dtype") = py::none();

    // (label, label) pairs: a tuple label would otherwise be read as a pair itself.
    py::list columns;
    // The value of the option is the untouched label, so a column named by a number or a tuple is
    // still found in the frame; only the shown part is turned into text.
    for (py::handle label : df.attr("columns")) columns.append(py::make_tuple(py::str(label), label));
    // A later choice goes through callback_on to _update_selected_column, with first_render false
    // and without the defaults given to this constructor.
    py::object column_dropdown = global("Singleselect")(
        py::arg("options") = columns, py::arg("value") = column, py::arg("placeholder") = "Choose",
        py::arg("focus_after_init") = a.get("focus_after_init"), py::arg("set_soft_value") = column.is_none(),
        py::arg("width") = "xs",
        py::arg("on_change") = callback_on(self, "_update_selected_column", "ConditionRow.__init__.<locals>.<lambda>"));
    self.attr("column_dropdown") = column_dropdown;

    py::object connector;
    if (fl::truthy(show_delete_button)) {
        py::list connectors;
        // The shown word and the code differ: "and" stands for "&" and "or" for "|", as set in the
        // module's init function. get_description reads the label, get_code the value.
        connectors.append(py::make_tuple("and", global("AND_CONNECTOR_STRING")));
        connectors.append(py::make_tuple("or", global("OR_CONNECTOR_STRING")));
        connector = global("Singleselect")(
            py::arg("options") = connectors, py::arg("placeholder") = "Logic", py::arg("focus_after_init") = true,
            py::arg("set_soft_value") = true, py::arg("width") = "xs",
            py::arg("on_change") = fl::Fn("<lambda>", "_", &focus_column_dropdown)
                                       .qualname("ConditionRow.__init__.<locals>.<lambda>")
                                       .module(py::str(kModule))
                                       .hold({self})
                                       .make());
    } else {
        // An empty text takes the connector's place, so the children below can be built in one way
        // for both kinds of row.
        connector = html(py::str(""));
    }
    self.attr("connector") = connector;
    py::object widgets = global("widgets");
    py::object outlet = widgets.attr("HBox")();
    self.attr("condition_outlet") = outlet;
    self.attr("children") = py::make_tuple(
        widgets.attr("HBox")(py::make_tuple(connector, self.attr("delete_selector_button"))), outlet);
    // The dropdown exists but nothing is shown for its value yet. This call fills the outlet, and
    // so must follow the assignment of condition_outlet; the outlet's children are still empty
    // then, and there is nothing to close.
    self.attr("_update_selected_column")(py::arg("default_filter") = a.get("default_filter"),
                                         py::arg("default_filter_kwargs") = a.get("default_filter_kwargs"),
                                         py::arg("first_render") = true);
    return py::none();
}

// _update_selected_column(self, **kwargs). A column label found more than once gives a frame,
// not a column, and a frame without columns gives no label: neither has a dtype.
py::object row_update_selected_column(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object column = self.attr("column_dropdown").attr("value");
    // column and column_dtype are set together before the next step, as _get_dropdown_options and
    // the notices read both from the row.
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
    // No dtype means there is no single column, whether none was chosen or the label is ambiguous.
    // The test stands first because the predicates below expect a type.
    if (dtype.is_none()) return global("SHOW_UNUSABLE_COLUMN_WARNING");
    py::object pd = global("pd");
    auto holds = [&](const char* predicate, py::handle value) { return fl::truthy(global(predicate)(value)); };
    // Categoricals come before the other tests since their own dtype says nothing about the
    // values. The dtype of the categories then separates texts, which get the string table, from
    // numbers, times and the rest.
    if (fl::is_instance(dtype, pd.attr("CategoricalDtype"))) {
        py::object categories = self.attr("df")[self.attr("column")].attr("cat").attr("categories").attr("dtype");
        if (holds("is_object_dtype", categories) || holds("is_string_dtype", categories))
            return global("STRING_DROPDOWN_OPTIONS");
        return global("CATEGORICAL_DROPDOWN_OPTIONS");
    }
    // pandas' is_string_dtype also accepts the plain object dtype, so object must be settled here
    // by looking at the values. Mixed values then lead to the notice and not to text tests that
    // fail on them.
    if (holds("is_object_dtype", dtype)) {
        py::object head = self.attr("df")[self.attr("column")].attr("head")(10000);
        if (pd.attr("api").attr("types").attr("infer_dtype")(head).equal(py::str("string")))
            return global("STRING_DROPDOWN_OPTIONS");
        return global("SHOW_MIXED_OBJECT_COLUMN_WARNING");
    }
    if (holds("is_string_dtype", dtype)) return global("STRING_DROPDOWN_OPTIONS");
    if (holds("is_datetime64_any_dtype", dtype)) return global("DATETIME_DROPDOWN_OPTIONS");
    // is_numeric_dtype is true for booleans as well, so this test has to stay above the numeric
    // one: a bool column would otherwise be offered "<" and ">".
    if (holds("is_bool_dtype", dtype)) return global("BOOLEAN_DROPDOWN_OPTIONS");
    if (holds("is_numeric_dtype", dtype)) return global("NUMERIC_DROPDOWN_OPTIONS");
    return global("SHOW_UNSUPPORTED_DTYPE_WARNING");
}

void show_notice(py::handle self, py::object notice) {
    // Assigning a new tuple replaces the outlet's whole content: the condition dropdown and the
    // details disappear, and the column dropdown remains as the way out.
    self.attr("condition_outlet").attr("children") = py::make_tuple(self.attr("column_dropdown"), notice);
}

// _show_unsupported_column_type_warning(self). The log names the row by its class: a widget's
// repr holds every option of its dropdowns.
py::object row_show_unsupported(const fl::Args& a) {
    py::object self = a.self();
    py::str dtype(self.attr("column_dtype"));
    global("log_error")("missing feature", py::str(py::type::of(self).attr("__name__")),
                        fl::join({py::str("unsupported column dtype: "), dtype}));
    // The contact is read from the configuration when the notice is shown. It is escaped like the
    // dtype, as both are put into HTML.
    py::object contact = py::module_::import("frameloom.config").attr("get_option")("global.feature_request_email");
    show_notice(self, html(fl::join({py::str("Sorry, columns with type <b>"), escape(dtype),
                                     py::str("</b> cannot be filtered yet. If you need this, please contact us via "),
                                     escape(contact)})));
    return py::none();
}

// The "Convert To String" click: the conversion step opens where the shell shows steps; without
// a shell, where the filter step itself is shown, or else below the notice.
py::object open_to_string(const fl::Args& a) {
    py::object row = a.held(0), to_string = a.held(1), notice = a.held(2);
    py::object history = row.attr("condition_section").attr("transformation").attr("frame_history");
    py::object shell = history.attr("wrangler");
    py::object parent_tabs = py::none(), outlet = py::none();
    // With a shell, the step goes to the shell's side window and gets its tabs. Without one,
    // parent_tabs stays None and the filter step's own outlet is tried, which may be None too.
    if (!shell.is_none()) {
        parent_tabs = shell.attr("parent_tabs");
        outlet = shell.attr("side_window_outlet");
    } else {
        outlet = row.attr("condition_section").attr("transformation").attr("outlet");
    }
    // The step is made before the notice is touched, so if its constructor raises, the notice and
    // an earlier opened step remain as they were.
    py::object step = to_string(py::arg("column") = row.attr("column"), py::arg("frame_history") = history,
                                py::arg("parent_tabs") = parent_tabs);
    if (outlet.is_none()) {
        outlet = global("widgets").attr("VBox")();
        // The notice holds text and button, and after one click a box as third child. Another
        // click closes that box first, so at most one conversion step is open below the notice.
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
    py::object to_string = py::module_::import("frameloom.transformations").attr("ToStringTransformer");
    py::object widgets = global("widgets");
    py::object text =
        html(fl::join({py::str("The column '"), escape(self.attr("column")), py::str(kMixedTypesNotice)}));
    // Handler, button and box refer to one another, so the box is created first, held by the
    // handler, and given its children once the button exists.
    py::object notice = widgets.attr("VBox")();
    py::object handler = fl::Fn("open_to_string", "button", &open_to_string)
                             .qualname("ConditionRow._show_mixed_object_column_warning.<locals>.open_to_string")
                             .module(py::str(kModule))
                             .hold({self, to_string, notice})
                             .make();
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
    show_notice(self, html(text));
    return py::none();
}

// _update_condition_dropdown(self, **kwargs)
py::object row_update_condition_dropdown(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    py::object column_dropdown = self.attr("column_dropdown");
    // Closing comes before the new options are worked out and shown, while the outlet still lists
    // the old widgets; after the assignment of new children they could no longer be found there.
    for (py::handle child : self.attr("condition_outlet").attr("children"))
        if (!child.is(column_dropdown)) close_tree(child);
    py::object options = self.attr("_get_dropdown_options")();
    self.attr("dropdown_options") = options;
    // Comparing a table with a marker string gives false, so the tables pass the three tests and
    // reach the last branch. The notices get none of the keywords: a default filter has no use
    // where there is no condition.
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
    // The table is asked by label. "contains" passes for a text column and is dropped for a
    // boolean one, where the dropdown then starts as if no default had been given.
    if (!default_filter.is_none() && !fl::truthy(options.attr("__contains__")(default_filter)))
        default_filter = py::none();
    py::object condition_dropdown = global("Singleselect")(
        py::arg("options") = py::list(options), py::arg("value") = default_filter,
        py::arg("focus_after_init") = !fl::truthy(a.get("first_render")),
        py::arg("set_soft_value") = default_filter.is_none(), py::arg("width") = "xs",
        py::arg("on_change") =
            callback_on(self, "_update_condition_details_outlet",
                        "ConditionRow._render_valid_condition_dropdown.<locals>.<lambda>"));
    self.attr("condition_dropdown") = condition_dropdown;
    py::object details = global("widgets").attr("HBox")();
    self.attr("condition_details_outlet") = details;
    // The details are filled before they are put on show, so the outlet appears with its input in
    // place. The callee looks up the chosen label in condition_dropdown and puts the condition
    // into the box stored just above.
    self.attr("_update_condition_details_outlet")(**kwargs);
    self.attr("condition_outlet").attr("children") =
        py::make_tuple(self.attr("column_dropdown"), condition_dropdown, details);
    return py::none();
}

// _update_condition_details_outlet(self, default_filter_kwargs={}, first_render=True, **kwargs).
// The record's keywords are copied: the tables are shared by every row.
py::object row_update_details(const fl::Args& a) {
    py::object self = a.self();
    // The chosen label leads to the record with the class to build and its templates. A label that
    // is not in the table would raise a KeyError.
    py::object record = self.attr("dropdown_options")[self.attr("condition_dropdown").attr("value")];
    py::dict kwargs;
    kwargs.attr("update")(record["embeddable_kwargs"]);
    // The defaults are laid over the table's keywords, and first_render is written last. For
    // "starts with" with a default value "A", the class gets both templates, the value "A" and
    // first_render.
    kwargs.attr("update")(a.get("default_filter_kwargs"));
    kwargs["first_render"] = a.get("first_render");
    py::object details = self.attr("condition_details_outlet");
    // The former condition is closed before the new one is made, so its typed input is gone
    // whenever the kind changes.
    for (py::handle child : details.attr("children")) close_tree(child);
    py::object condition = record["embeddable_class"](self, **kwargs);
    self.attr("condition") = condition;
    details.attr("children") = py::make_tuple(condition);
    return py::none();
}

py::object row_execute(const fl::Args& a) {
    // The text inputs call this on Enter, as does the formula input through its submit callback.
    // The row does not check validity here; it hands the run to the transformation.
    a.self().attr("condition_section").attr("transformation").attr("execute")();
    return py::none();
}

// After a change to a column that shows a notice, condition and condition_dropdown may be left
// over from the column before, so this test and not their presence tells whether they count.
bool in_notice_state(py::handle row) { return is_sentinel(row.attr("dropdown_options")); }

py::object row_is_valid(const fl::Args& a) {
    py::object self = a.self();
    if (!in_notice_state(self)) return self.attr("condition").attr("is_valid_condition")();
    py::object column = self.attr("column");
    // Raising both blocks the run and tells the reason. A row without a column speaks of the
    // frame, the other of its column, which the user can remove from the filter.
    if (column.is_none()) fl::raise(global("FrameloomError"), py::str(kNoColumns));
    fl::raise(global("FrameloomError"),
              fl::join({py::str("The column '"), escape(column),
                        py::str("' cannot be filtered.<br>Please remove the column from the filter.")}));
}

py::object row_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object code = self.attr("condition").attr("get_code")();
    if (!fl::truthy(self.attr("has_connector"))) return code;
    // The parentheses are needed because "&" and "|" bind tighter than comparisons in Python:
    // without them a > 1 & b < 2 would first compute 1 & b.
    return fl::join({py::str(self.attr("_get_connector_code")()), py::str(" ("), code, py::str(")")});
}

py::object row_connector_code(const fl::Args& a) {
    py::object self = a.self();
    // Asking the first row for a connector is an error of the caller, since its placeholder has a
    // value too, and that would slip into the code unnoticed.
    if (!fl::truthy(self.attr("has_connector"))) fl::raise(PyExc_Exception, py::str("The condition has no connector"));
    return self.attr("connector").attr("value");
}

py::object row_get_description(const fl::Args& a) {
    py::object self = a.self();
    py::object description = self.attr("condition").attr("get_description")();
    if (!fl::truthy(self.attr("has_connector"))) return description;
    // The label is escaped here, while the condition's description goes in as it is: it is HTML
    // already, with its own parts escaped by the condition.
    return fl::join({py::str("<b>"), escape(self.attr("connector").attr("label")), py::str("</b> ("), description,
                     py::str(")")});
}

py::object row_connector_description(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("has_connector"))) return py::str("");
    return py::str(self.attr("connector").attr("label"));
}

py::object row_metadescription(const fl::Args& a) {
    py::object self = a.self();
    // The type of the column and the kind of condition are named, but neither the column nor the
    // typed value. The section asks only rows that passed is_valid_condition, so a condition
    // dropdown is there.
    py::str text = fl::join({py::str(self.attr("column_dtype")), py::str(" "),
                             py::str(self.attr("condition_dropdown").attr("value"))});
    if (!fl::truthy(self.attr("has_connector"))) return text;
    return fl::join({py::str(self.attr("connector").attr("label")), py::str(" "), text});
}

// get_metainfos(self): a row in a notice state has no condition to name.
py::object row_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::dict infos;
    // The dtype is named even for a row with a notice, where it may be None. A first int64 row
    // with ">" gives condition_column_dtype_int64 and condition_type_>.
    infos[fl::join({py::str("condition_column_dtype_"), py::str(self.attr("column_dtype"))})] = true;
    if (!in_notice_state(self))
        infos[fl::join({py::str("condition_type_"), py::str(self.attr("condition_dropdown").attr("value"))})] = true;
    if (fl::truthy(self.attr("has_connector")))
        infos[fl::join({py::str("condition_connector_"), py::str(self.attr("connector").attr("label"))})] = true;
    return infos;
}

py::object row_test_select_column(const fl::Args& a) {
    // Setting the dropdown's value is all that is done; the rest of the row follows through the
    // same change callback as for a user's choice.
    a.self().attr("column_dropdown").attr("value") = a[1];
    return py::none();
}

// test_filter(self, greater_than=None, starts_with=None)
py::object row_test_filter(const fl::Args& a) {
    py::object self = a.self();
    py::object greater_than = a.get("greater_than"), starts_with = a.get("starts_with");
    if (!greater_than.is_none()) {
        // The label must be in the table of the present column, so a test selects the column
        // first. The condition is fetched after the change because the row builds a new one for
        // the new kind.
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
    // The signatures below are the Python face of the functions, and a.get() reads arguments by
    // the names given there, so a name has to be changed in both places.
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
    self.attr("transformation") = a.get("transformation");
    self.attr("df") = a.get("df");
    self.attr("column") = a.get("column");
    self.attr("kwargs") = a.get("kwargs");
    // The rows are made from the attributes set above, so this comes after them; the children
    // follow, as they use the group box and the button that the mixin provides.
    self.attr("init_selector_group")(py::arg("add_button_text") = "add condition");
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
    return py::none();
}

// create_selector(self, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    // Frame and column are the same for all rows of the section. The keywords are those of the
    // caller, so a default filter appears only in a row for which it was passed on.
    return global("ConditionRow")(self.attr("df"), self.attr("column"),
                                  py::arg("show_delete_button") = a.get("show_delete_button"),
                                  py::arg("selector_group") = self, **kwargs);
}

py::object section_initial_selector(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = self.attr("kwargs");
    // The stored keywords are used here and not in create_selector, which keeps a default filter
    // from coming back in every added row.
    return self.attr("create_selector")(py::arg("show_delete_button") = false, **kwargs);
}

// is_valid_condition(self): every row is asked, in order, before any answer is judged.
py::object section_is_valid(const fl::Args& a) {
    py::list answers;
    for (py::handle row : a.self().attr("get_selectors")()) answers.append(row.attr("is_valid_condition")());
    // One true answer is enough, since invalid rows normally raise in the loop above and end the
    // check there. A section with no rows is not valid.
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
    py::object text = py::str("");
    for (py::handle row : a.self().attr("get_valid_conditions")()) {
        py::object row_text = lambda(row);
        // The first text is taken unwrapped. For the rows A, "& (B)" and "| (C)" the code template
        // gives (A) & (B) and then ((A) & (B)) | (C): the second connector applies to the result
        // of the first two rows together.
        if (text.equal(py::str("")))
            text = row_text;
        else
            text = fill(template_, py::make_tuple(text, row_text));
    }
    return text;
}

// A row's text for the fold: the named method of the row.
py::object row_text(const fl::Args& a) { return a[0].attr(py::str(a.held(0)))(); }

py::object fold_by(py::handle section, const char* method, const char* template_) {
    // The method's name is held by the lambda, and row_text calls that method on the row it is
    // given. Going through the Python method keeps the fold itself free of what is being joined.
    py::object lambda = fl::Fn("<lambda>", "condition", &row_text)
                            .qualname("ConditionSection.<lambda>")
                            .module(py::str(kModule))
                            .hold({py::str(method)})
                            .make();
    return section.attr("_build_string_from_valid_conditions")(lambda, template_);
}

py::object section_get_code(const fl::Args& a) { return fold_by(a.self(), "get_code", "(%s) %s"); }

py::object section_get_description(const fl::Args& a) { return fold_by(a.self(), "get_description", "(%s) %s"); }

// Without parentheses in the template, the rows are simply lined up: an int64 row with ">" and a
// float64 row with "<" joined by "and" give "int64 > and float64 <".
py::object section_metaformula(const fl::Args& a) { return fold_by(a.self(), "get_metadescription", "%s %s"); }

py::object section_metaconnections(const fl::Args& a) {
    // The first row's empty text counts as "nothing yet" in the fold, so the second row's word
    // replaces it and no leading blank appears.
    return fold_by(a.self(), "get_connector_description", "%s %s");
}

py::object section_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::list rows = self.attr("get_selectors")();
    py::dict gathered;
    // Rows with the same dtype or kind write the same keys, so the result tells which occur, not
    // how often; the number of rows is kept in its own entry.
    for (py::handle row : rows) gathered.attr("update")(row.attr("get_metainfos")());
    py::dict infos;
    infos["condition_section_count"] = py::len(rows);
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

// Tests act on the last row of the list. The index -1 is Python's, so the selectors have to come
// as a sequence that supports it.
py::object last_row(py::handle section) { return section.attr("get_selectors")()[py::int_(-1)]; }

py::object section_test_select_column(const fl::Args& a) {
    last_row(a.self()).attr("test_select_column")(a[1]);
    return py::none();
}

py::object section_test_filter(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    last_row(a.self()).attr("test_filter")(**kwargs);
    return py::none();
}

py::object build_condition_section(py::module_& m) {
    // ConditionRow is looked up when a row is made, not here, so the base classes are all that
    // must exist when this class is built.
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

// ---------------------------------------------------------------- FilterTransformer

// __init__(self, *args, column=None, **kwargs)
py::object filter_init(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(*args, **kwargs);
    // The transformation passes itself, which gives the rows their way to execute(), frame_history
    // and outlet. The frame is the one get_df() gives now, so the base constructor has to run
    // first.
    self.attr("condition_section") = global("ConditionSection")(self, self.attr("get_df")(), a.get("column"));
    py::list choices;
    choices.append(py::make_tuple("Select rows", "keep"));
    choices.append(py::make_tuple("Drop rows", "drop"));
    self.attr("filter_type") = global("Singleselect")(py::arg("options") = choices, py::arg("focus_after_init") = true,
                                                      py::arg("set_soft_value") = true, py::arg("width") = "sm");
    // None means that no row count has been noted yet; is_valid_transformation sets it, and the
    // insight then copes with either state.
    self.attr("_rows_before") = py::none();
    return py::none();
}

// render(self, **kwargs)
py::object filter_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kFilterTitle);
    // The parts read as a sentence from top to bottom: select or drop rows, where, the conditions.
    // The group for renaming the result is not made here and closes the list.
    self.attr("set_content")(self.attr("filter_type"), html(py::str("where")), self.attr("condition_section"),
                             self.attr("rename_df_group"));
    return py::none();
}

py::object rows_of(py::handle df) { return df.attr("shape")[py::int_(0)]; }

// is_valid_transformation(self). Notes the rows of the frame the run starts from: the insight
// needs them when the history no longer keeps that frame (an undo window of no levels).
py::object filter_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object before = self.attr("get_df")();
    // The count is taken before the conditions are asked, so it is noted even when one of them
    // raises. Without a frame it goes back to None and does not keep an older number.
    self.attr("_rows_before") = before.is_none() ? py::object(py::none()) : rows_of(before);
    return self.attr("condition_section").attr("is_valid_condition")();
}

// get_code(self). Under "drop" a condition that is missing (NA of pandas' nullable types)
// counts as not met, so those rows stay, as rows with NaN in a float column do.
py::object filter_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object section = self.attr("condition_section");
    py::object condition = section.attr("get_code")();
    py::object head = fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD")});
    // With C as the joined condition, "keep" gives .loc[C] on the old frame. A value other than
    // "keep" is treated as drop.
    if (py::str(self.attr("filter_type").attr("value")).equal(py::str("keep")))
        return fl::join({head, py::str(".loc["), condition, py::str("]")});
    // For results True, NA, False, fillna(False) gives True, False, False and the negation False,
    // True, True: the first row goes, the other two stay. The negation alone would leave NA as NA.
    if (fl::truthy(section.attr("_may_give_missing_conditions")()))
        return fl::join({head, py::str(".loc[~("), condition, py::str(").fillna(False)]")});
    // The parentheses around the condition are needed because "~" binds tighter than comparisons
    // and would otherwise apply to the first operand alone.
    return fl::join({head, py::str(".loc[~("), condition, py::str(")]")});
}

py::object filter_get_description(const fl::Args& a) {
    py::object self = a.self();
    const bool keep = py::str(self.attr("filter_type").attr("value")).equal(py::str("keep"));
    // The wording says "Keep" where the dropdown says "Select". The section's text is HTML already
    // and is joined in unescaped.
    return fl::join({py::str(keep ? "<b>Keep rows</b> where " : "<b>Drop rows</b> where "),
                     self.attr("condition_section").attr("get_description")()});
}

py::object filter_get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::dict infos;
    infos["filter_rows_type"] = self.attr("filter_type").attr("value");
    infos.attr("update")(self.attr("condition_section").attr("get_metainfos")());
    return infos;
}

// get_transformation_insight(self): whole percent, rounded down, computed on integers; no
// percentage of a frame that had no rows.
py::object filter_get_insight(const fl::Args& a) {
    py::object self = a.self();
    py::object history = self.attr("frame_history");
    py::object previous = history.attr("get_penultimate_df")();
    // The frame before the last step is preferred; the noted count steps in when the history
    // cannot give it. If neither is there, no insight is shown.
    py::object old_rows = previous.is_none() ? self.attr("_rows_before") : rows_of(previous);
    if (old_rows.is_none()) return py::none();
    const long long before = old_rows.cast<long long>();
    const long long after = rows_of(history.attr("get_current_df")()).cast<long long>();
    const long long removed = before - after;
    // Python's format puts commas between the thousands, so 12345 removed rows are shown as
    // 12,345.
    py::str count = py::module_::import("builtins").attr("format")(removed, ",");
    std::string text = "Filter: removed " + std::string(count) + " rows";
    if (before > 0) {
        // From 3 rows to 2, one is removed: 100 / 3 gives 33. The test before it keeps a frame of
        // zero rows from a division by zero; the text then ends after the count.
        long long percent = removed * 100 / before;
        // C++ division rounds towards zero, so a negative result needs one step down: from 3 rows
        // to 4, -100 / 3 gives -33 with a remainder and becomes -34.
        if ((removed * 100) % before != 0 && removed < 0) --percent;  // floor, as for the count
        text += " (" + std::to_string(percent) + "%)";
    }
    return html(py::str(text));
}

py::object filter_test_select_column(const fl::Args& a) {
    // The call goes down to the section and its last row, whose column dropdown is set.
    a.self().attr("condition_section").attr("test_select_column")(a[1]);
    return py::none();
}

py::object filter_test_filter(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    a.self().attr("condition_section").attr("test_filter")(**kwargs);
    return py::none();
}

py::object build_filter_transformer(py::module_& m) {
    // The transformation is the top of the chain: rows and section refer up to it, and it asks the
    // section for validity, code, description and metainfos.
    fl::ClassBuilder cls(m, "FilterTransformer", {m.attr("Transformation")},
                         "Manages the complete filter transformation.");
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &filter_init));
    cls.method(fl::Fn("render", "self, **kwargs", &filter_render));
    cls.method(fl::Fn("is_valid_transformation", "self", &filter_is_valid));
    cls.method(fl::Fn("get_code", "self", &filter_get_code));
    cls.method(fl::Fn("get_description", "self", &filter_get_description));
    cls.method(fl::Fn("get_metainfos", "self", &filter_get_metainfos));
    cls.method(fl::Fn("get_transformation_insight", "self", &filter_get_insight));
    cls.method(fl::Fn("test_select_column", "self, column", &filter_test_select_column));
    cls.method(fl::Fn("test_filter", "self, **kwargs", &filter_test_filter));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(row_filter_step, m) {
    m.doc() = "The row filter: keep or drop the rows where conditions joined by and/or hold.";
    // pandas' categorical test is deprecated: categoricals are recognised by their dtype class.
    for (const char* name : {"is_numeric_dtype", "is_object_dtype", "is_datetime64_any_dtype", "is_bool_dtype",
                             "is_string_dtype"})
        m.attr(name) = fl::from_import("pandas.api.types", name);
    m.attr("pd") = py::module_::import("pandas");
    m.attr("re") = py::module_::import("re");
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"Transformation", "list_to_string", "DF_OLD", "DF_NEW", "log_error", "FrameloomError",
                             "string_to_code", "escape", "close_widget_tree"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"Singleselect", "Multiselect", "Text", "Button", "FlmAutocompleteTextV1"})
        m.attr(name) = fl::from_import("frameloom.widgets", name);
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
    m.attr("_replace_column_names") =
        fl::from_import("frameloom.transformations.derived_field_step", "_replace_column_names");

    // The limit is exclusive, as values_init compares with "<".
    m.attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN") = 100000;
    // These are pandas' elementwise operators. Python's own "and" and "or" would ask a whole
    // column for one truth value, which pandas refuses with an error.
    m.attr("AND_CONNECTOR_STRING") = "&";
    m.attr("OR_CONNECTOR_STRING") = "|";
    m.attr("CONTAINS") = "contains";

    // The mixin has to be first, since the condition classes read it from the module as their
    // base. The selector classes are looked up when a value list is shown, so their place among
    // the builders is free.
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

    // test_filter puts this text into the condition dropdown, so it has to equal the label in
    // kStringOptions; the same holds for ">" below and kNumericOptions.
    m.attr("STARTS_WITH_LABEL") = "starts with";
    // The tables store the classes themselves, not their names, and so must follow the builders
    // above.
    m.attr("STRING_DROPDOWN_OPTIONS") = option_table(m, kStringOptions);
    m.attr("DATETIME_DROPDOWN_OPTIONS") = option_table(m, kDatetimeOptions);
    m.attr("GREATER_THAN_LABEL") = ">";
    m.attr("NUMERIC_DROPDOWN_OPTIONS") = option_table(m, kNumericOptions);
    m.attr("BOOLEAN_DROPDOWN_OPTIONS") = option_table(m, kBooleanOptions);
    m.attr("CATEGORICAL_DROPDOWN_OPTIONS") = option_table(m, kCategoricalOptions);

    // The markers are strings while the tables are dicts, which is how is_sentinel and the row
    // tell a notice from a set of options. Their values must differ from one another, as the row
    // picks the notice by comparing them.
    m.attr("SHOW_UNSUPPORTED_DTYPE_WARNING") = "SHOW_UNSUPPORTED_DTYPE_WARNING";
    m.attr("SHOW_MIXED_OBJECT_COLUMN_WARNING") = "SHOW_MIXED_OBJECT_COLUMN_WARNING";
    // A frame without columns, or a label found more than once: there is no one column to filter.
    m.attr("SHOW_UNUSABLE_COLUMN_WARNING") = "SHOW_UNUSABLE_COLUMN_WARNING";

    // The three classes reach one another by name at run time, from transformer to section to row.
    // Their base classes were imported above.
    build_condition_row(m);
    build_condition_section(m);
    build_filter_transformer(m);
}
