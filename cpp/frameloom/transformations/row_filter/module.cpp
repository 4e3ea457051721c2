// module.cpp: frameloom.transformations.row_filter_step, the row filter: the step
// (FilterTransformer), the condition option tables by column kind, and the module's
// initialisation: its imports, its constants and each family of classes in the order of
// definition (see row_filter.hpp).
#include "row_filter.hpp"

namespace fl::row_filter {
namespace {

// ---------------------------------------------------------------- option tables

struct OptionRow {
    // Shown in the dropdown and used as the key of the option table, so labels must be distinct
    // within one table: a second row with the same label would replace the first record.
    const char* label;
    // Resolved with m.attr when the tables are built, so the named class must already be an
    // attribute of the module by then.
    const char* kind;         // the condition class, by name
    const char* description;  // HTML: operator signs are written escaped
    // The first %s stands for the column and a second one for the value. Operators stay unescaped
    // here because this text becomes Python code, unlike the description beside it.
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

// Same operators and templates as the numeric table. Only the condition class differs, so a change
// to a comparison template usually belongs in both tables.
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

// The compared value is part of the template, so these rows have a single %s for the column and
// use the condition class that the missing-value rows use.
const OptionRow kBooleanOptions[] = {
    {"is True", "SimpleDropdownDefaultCondition", "%s is True", "[%s] == True"},
    {"is False", "SimpleDropdownDefaultCondition", "%s is False", "[%s] == False"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// Offers the value list and the missing checks but no text matching. The three rows repeat those
// of the string table word for word.
const OptionRow kCategoricalOptions[] = {
    {"has value(s)", "MultiColumnValuesCondition", "%s is one of: %s", "[%s].isin(%s)"},
    {"is missing", "SimpleDropdownDefaultCondition", "%s is missing", "[%s].isna()"},
    {"is not missing", "SimpleDropdownDefaultCondition", "%s is not missing", "[%s].notna()"},
};

// An option table: label -> {"embeddable_class", "embeddable_kwargs"}, in dropdown order.
template <std::size_t N>
py::dict option_table(py::module_& m, const OptionRow (&rows)[N]) {
    py::dict table;
    // Read from the module rather than written out, so the import that sets DF_OLD has to run
    // before any table is built.
    py::object df_old = m.attr("DF_OLD");
    for (const OptionRow& row : rows) {
        py::dict kwargs;
        kwargs["description_template"] = py::str(row.description);
        // The code template is DF_OLD followed directly by the row's text: if DF_OLD were "df",
        // the numeric "<" row would become "df[%s] < %s", with both placeholders left to be filled
        // in later.
        kwargs["code_template"] = fl::join({df_old, py::str(row.code)});
        py::dict record;
        // Stores the class object itself, not its name. The lookup raises AttributeError, and the
        // import fails, if the class has not been defined yet.
        record["embeddable_class"] = m.attr(row.kind);
        record["embeddable_kwargs"] = kwargs;
        // A Python dict keeps insertion order, so the order of the rows in the C++ array is the
        // order of the table.
        table[py::str(row.label)] = record;
    }
    return table;
}

// ---------------------------------------------------------------- FilterTransformer

// __init__(self, *args, column=None, **kwargs)
py::object filter_init(const fl::Args& a) {
    py::object self = a.self();
    // The base initialiser runs first because the next line already calls get_df on the instance.
    fl::init_super(a);
    self.attr("condition_section") = global("ConditionSection")(self, self.attr("get_df")(), a.get("column"));
    py::list choices;
    // Pairs of shown label and stored value. The code and description methods compare the stored
    // value with "keep" and treat anything else as dropping, so "keep" must stay the same in all
    // three places.
    choices.append(py::make_tuple("Select rows", "keep"));
    choices.append(py::make_tuple("Drop rows", "drop"));
    self.attr("filter_type") = global("Singleselect")(py::arg("options") = choices, py::arg("focus_after_init") = true,
                                                      py::arg("set_soft_value") = true, py::arg("width") = "sm");
    // Stays None until is_valid_transformation runs. The insight takes None to mean that the
    // starting row count is unknown.
    self.attr("_rows_before") = py::none();
    return py::none();
}

// render(self, **kwargs)
py::object filter_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kFilterTitle);
    // The widgets read as one sentence, "Select rows where" followed by the conditions, so their
    // order matters.
    self.attr("set_content")(self.attr("filter_type"), html_widget(py::str("where")), self.attr("condition_section"),
                             self.attr("rename_df_group"));
    return py::none();
}

py::object rows_of(py::handle df) { return df.attr("shape")[py::int_(0)]; }

// is_valid_transformation(self). Notes the rows of the frame the run starts from: the insight
// needs them when the history no longer keeps that frame (an undo window of no levels).
py::object filter_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object before = self.attr("get_df")();
    // Recorded before the condition is checked, so the count is updated even when the condition
    // turns out to be invalid. Without a frame it is reset to None, which leaves no count from an
    // earlier run.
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
    // No fillna is needed when keeping: pandas treats NA in a boolean mask as False, so such rows
    // are left out, as a condition that is not met should be.
    if (py::str(self.attr("filter_type").attr("value")).equal(py::str("keep")))
        return fl::join({head, py::str(".loc["), condition, py::str("]")});
    // The method call binds tighter than ~, so NA becomes False first and is then negated to True,
    // which keeps the row. Without fillna, ~NA stays NA and .loc would leave the row out.
    if (fl::truthy(section.attr("_may_give_missing_conditions")()))
        return fl::join({head, py::str(".loc[~("), condition, py::str(").fillna(False)]")});
    // The parentheses are needed because ~ binds tighter than comparisons and than & and |:
    // without them only the first operand would be negated.
    return fl::join({head, py::str(".loc[~("), condition, py::str(")]")});
}

py::object filter_get_description(const fl::Args& a) {
    py::object self = a.self();
    const bool keep = py::str(self.attr("filter_type").attr("value")).equal(py::str("keep"));
    return fl::join({py::str(keep ? "<b>Keep rows</b> where " : "<b>Drop rows</b> where "),
                     self.attr("condition_section").attr("get_description")()});
}

py::object filter_get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::dict infos;
    infos["filter_rows_type"] = self.attr("filter_type").attr("value");
    // Merged after the step's own entry, so a section entry with the key filter_rows_type would
    // replace it.
    infos.attr("update")(self.attr("condition_section").attr("get_metainfos")());
    return infos;
}

// get_transformation_insight(self): whole percent, rounded down, computed on integers; no
// percentage of a frame that had no rows.
py::object filter_get_insight(const fl::Args& a) {
    py::object self = a.self();
    py::object history = self.attr("frame_history");
    py::object previous = history.attr("get_penultimate_df")();
    // The history is preferred, and the count noted at validation is the fallback. If both are
    // missing there is no insight at all.
    py::object old_rows = previous.is_none() ? self.attr("_rows_before") : rows_of(previous);
    if (old_rows.is_none()) return py::none();
    const long long before = old_rows.cast<long long>();
    const long long after = rows_of(history.attr("get_current_df")()).cast<long long>();
    // Negative when the current frame has more rows than the previous one, which the rounding
    // below allows for.
    const long long removed = before - after;
    // Python's format with "," groups thousands, so 12345 is shown as 12,345.
    py::str count = py::module_::import("builtins").attr("format")(removed, ",");
    std::string text = "Filter: removed " + std::string(count) + " rows";
    if (before > 0) {
        long long percent = removed * 100 / before;
        // C++ division truncates toward zero, so a negative inexact result is lowered by one. From
        // 3 rows to 4, removed is -1 and -100 / 3 gives -33, corrected to -34. From 3 rows to 2,
        // 100 / 3 gives 33 and needs no correction.
        if ((removed * 100) % before != 0 && removed < 0) --percent;  // floor, as for the count
        text += " (" + std::to_string(percent) + "%)";
    }
    return html_widget(py::str(text));
}

py::object filter_test_select_column(const fl::Args& a) {
    a.self().attr("condition_section").attr("test_select_column")(a.get("column"));
    return py::none();
}

py::object filter_test_filter(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    // The collected keywords are unpacked again, so the section receives them as named arguments.
    a.self().attr("condition_section").attr("test_filter")(**kwargs);
    return py::none();
}

py::object build_filter_transformer(py::module_& m) {
    // The base class is read from the module, so Transformation must have been imported before
    // this runs.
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

void define_step(py::module_& m) { build_filter_transformer(m); }

}  // namespace fl::row_filter

using namespace fl::row_filter;

// The order of the steps matters: imports first, then the condition classes, then the option
// tables that hold those classes, and the step last. Names set on the module here are also the
// ones the C++ code looks up through global(...), so renaming one means changing its lookups too.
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
                             "string_to_code", "escape", "escape_typed_code", "close_widget_tree"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"Singleselect", "Multiselect", "Text", "Button", "FlmAutocompleteTextV1"})
        m.attr(name) = fl::from_import("frameloom.widgets", name);
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
    m.attr("_replace_column_names") =
        fl::from_import("frameloom.transformations.derived_field_step", "_replace_column_names");

    m.attr("MAX_UNIQUE_COLUMN_VALUES_FOR_DROPDOWN") = 100000;
    // Element-wise operators of pandas: Python's "and" and "or" raise on a Series, whose truth
    // value is ambiguous.
    m.attr("AND_CONNECTOR_STRING") = "&";
    m.attr("OR_CONNECTOR_STRING") = "|";
    m.attr("CONTAINS") = "contains";

    // Has to come before the option tables, which fetch the condition classes from the module.
    define_conditions(m);

    // Repeats a label of the string table, so both must change together. The same holds for
    // CONTAINS, and for GREATER_THAN_LABEL with the date-time and numeric tables.
    m.attr("STARTS_WITH_LABEL") = "starts with";
    m.attr("STRING_DROPDOWN_OPTIONS") = option_table(m, kStringOptions);
    m.attr("DATETIME_DROPDOWN_OPTIONS") = option_table(m, kDatetimeOptions);
    m.attr("GREATER_THAN_LABEL") = ">";
    m.attr("NUMERIC_DROPDOWN_OPTIONS") = option_table(m, kNumericOptions);
    m.attr("BOOLEAN_DROPDOWN_OPTIONS") = option_table(m, kBooleanOptions);
    m.attr("CATEGORICAL_DROPDOWN_OPTIONS") = option_table(m, kCategoricalOptions);

    // These markers are strings whereas the option tables are dicts, so is_sentinel can tell them
    // apart by type and then by equality.
    m.attr("SHOW_UNSUPPORTED_DTYPE_WARNING") = "SHOW_UNSUPPORTED_DTYPE_WARNING";
    m.attr("SHOW_MIXED_OBJECT_COLUMN_WARNING") = "SHOW_MIXED_OBJECT_COLUMN_WARNING";
    // A frame without columns, or a label found more than once: there is no one column to filter.
    m.attr("SHOW_UNUSABLE_COLUMN_WARNING") = "SHOW_UNUSABLE_COLUMN_WARNING";

    // FilterTransformer looks up ConditionSection by name only when an instance is created,
    // whereas its base class must exist when the class is built.
    define_rows_and_section(m);
    define_step(m);
}
