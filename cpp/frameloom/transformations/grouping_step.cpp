// grouping_step.cpp: frameloom.transformations.grouping_step, the step "Aggregate/Group by":
// the aggregation functions, calculation rows (aggregations of columns), the aggregation
// section that writes their pandas code, and the step GroupbyWithMultiselect. Front end:
// stock ipywidgets boxes and the package's selection widgets.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

#include "grouping_common.hpp"

namespace {


// Calls such as global("CalculationSelector") or global("AGGREGATION_OPTIONS") look names up when
// a method runs, not when the module is built. A name changed in the module set-up at the end, or
// in a ClassBuilder, must therefore be changed in these lookups too.
constexpr auto kModule = "frameloom.transformations.grouping_step";
const fl::Globals global{kModule};

// (label, pandas aggregation) in the order of the dropdown.
constexpr const char* kAggregationOptions[][2] = {
    {"Count (size)", "size"},
    {"Count (excl. missings)", "count"},
    {"Sum", "sum"},
    {"Mean/Average", "mean"},
    {"Median", "median"},
    {"Min", "min"},
    {"Max", "max"},
    {"First value", "first"},
    {"Last value", "last"},
    {"Number of unique values", "nunique"},
    {"Standard deviation - std", "std"},
    {"Variance", "var"},
    {"Standard error of the mean - sem", "sem"},
    {"Mean absolute deviation - mad", "mad"},
    {"Skew", "skew"},
    {"Group number - 0 to n", "ngroup"},
    {"All (boolean operator)", "all"},
    {"Any (boolean operator)", "any"},
    {"Index of max value", "idxmax"},
    {"Index of min value", "idxmin"},
    {"Product of all values", "prod"},
};

constexpr auto kTitle = "Aggregate/Group by";
constexpr auto kDescription = "<b>Group by and aggregate</b>";
// Ends in a space because step_get_description joins it directly to kDescription: "<b>Add new
// column(s)</b> based on <b>Group by and aggregate</b>".
constexpr auto kMergeDescription = "<b>Add new column(s)</b> based on ";
// Shown by step_get_exception_message when the exception text holds one of the fragments in
// kTypeFailures.
constexpr auto kNumericAggregationMessage =
    "You tried to apply a numeric aggregation (e.g. mean or sum) to a non-numeric column (e.g. a String "
    "column).<br><br>Please review your aggregations and the data types of your columns and make sure that they "
    "are compatible";
// Shown when the exception text holds "No objects to concatenate", which pandas says when a
// column's list of aggregations is empty, as in {'price': []}.
constexpr auto kNoAggregationMessage =
    "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation";
constexpr auto kExistingColumnAdvice =
    "Please rename or drop that column first, or store the result as a New Table";

// What pandas says when an aggregation does not fit a column's data: pandas 1 dropped
// such columns and said the first; pandas 2 fails with the others.
constexpr const char* kTypeFailures[] = {
    "No numeric types to aggregate", "agg function failed", "does not support", "could not convert",
    "not supported between instances of", "unsupported operand type", "Cannot perform",
};

// Each pair becomes a Python tuple such as ("Sum", "sum"). The second part is what the rows later
// hand to the code writers, so it must stay a name that they and pandas accept; the label can be
// reworded freely.
py::list aggregation_options() {
    py::list options;
    for (const auto& row : kAggregationOptions) options.append(py::make_tuple(row[0], row[1]));
    return options;
}

// The values are real booleans, so the choice itself says whether the result is merged back into
// the input: False for a new table, True for new columns.
py::list merge_result_options() {
    py::list options;
    options.append(py::make_tuple("New Table", false));
    options.append(py::make_tuple("New Columns", true));
    return options;
}

py::object none() { return py::none(); }

// Works through Python's len, so the same test serves lists, tuples and strings; an empty code
// string counts as having no items. A value without a length, such as None, raises instead of
// giving false.
bool has_items(py::handle value) { return py::len(value) > 0; }

// The aggregations of `aggregations` that pandas computes: all but the group number, which
// the step inserts after the aggregation.
py::list computed(py::handle aggregations) {
    // Builds a new list and leaves the widget's own value untouched. The order is kept: sum, group
    // number, mean becomes sum, mean. The result may be empty although something was chosen, and
    // the callers test for that case.
    py::list out;
    for (py::handle aggregation : aggregations)
        if (!fl::grouping::is_group_number(aggregation)) out.append(aggregation);
    return out;
}

// `[item, ...]` of the aggregations as list items.
py::str aggregation_list_code(py::handle aggregations) {
    // Every aggregation is turned into code by the shared helper before joining, so the text reads
    // like ['sum', 'mean']. An empty input gives "[]", not an empty string.
    py::list items;
    for (py::handle aggregation : aggregations) items.append(fl::grouping::aggregation_list_item(global, aggregation));
    return fl::join({py::str("["), fl::join(", ", items), py::str("]")});
}

using fl::grouping::contains;

// ---------------------------------------------------------------- SimpleCalculation

// __init__(self, calculation_selector)
py::object simple_init(const fl::Args& a) {
    // The row itself is kept, not its current choice. Column and aggregation are read again at
    // each call, so a later change in the row shows in the name and in the code.
    a.self().attr("selector") = a.get("calculation_selector");
    return none();
}

// get_new_column_name(self)
py::object simple_get_new_column_name(const fl::Args& a) {
    // Both getters raise unless the row has exactly one named column and one aggregation, so
    // asking for a name is only possible for a simple row. Column price with sum gives price_sum.
    py::object selector = a.self().attr("selector");
    return fl::grouping::result_name(selector.attr("get_column")(), selector.attr("get_aggregation")());
}

// get_robust_aggregation_dict(self)
py::object simple_get_robust_aggregation_dict(const fl::Args& a) {
    py::object self = a.self(), selector = self.attr("selector");
    // The name is asked for through the Python method, not computed here, so the dictionary form,
    // the keyword form and get_result_columns all agree on it, also when a subclass overrides
    // get_new_column_name.
    py::object name = self.attr("get_new_column_name")();
    return fl::grouping::robust_aggregation_dict(name, selector.attr("get_column")(), selector.attr("get_aggregation")());
}

// get_simple_aggregation_code(self)
py::object simple_get_simple_aggregation_code(const fl::Args& a) {
    py::object self = a.self(), selector = self.attr("selector");
    py::object name = self.attr("get_new_column_name")();
    return fl::grouping::simple_aggregation_code(global, name, selector.attr("get_column")(),
                                                 selector.attr("get_aggregation")());
}

py::object build_simple_calculation(py::module_& m) {
    fl::ClassBuilder cls(m, "SimpleCalculation", {},
                         "One calculation row of exactly one column and one aggregation, seen as a named aggregation.");
    cls.method(fl::Fn("__init__", "self, calculation_selector", &simple_init));
    // The check comes straight from the shared grouping helpers. SimpleCodeExporter uses its
    // answer to choose between the keyword form and the dictionary form below.
    cls.method(fl::Fn("has_valid_simple_syntax", "self", &fl::grouping::has_valid_simple_syntax)
                   .doc("True when the new column name can stand as a keyword argument."));
    cls.method(fl::Fn("get_new_column_name", "self", &simple_get_new_column_name)
                   .doc("The result column's name: the column, '_' and the aggregation."));
    cls.method(fl::Fn("get_robust_aggregation_dict", "self", &simple_get_robust_aggregation_dict)
                   .doc("{new name: (column, aggregation)}."));
    cls.method(fl::Fn("get_simple_aggregation_code", "self", &simple_get_simple_aggregation_code)
                   .doc("The keyword form, e.g. price_sum=('price', 'sum')."));
    return cls.create();
}

// ---------------------------------------------------------------- SimpleCodeExporter

// __init__(self, calculations)
py::object exporter_init(const fl::Args& a) {
    // get_code walks this twice, once to check the names and once to write the code, so it must be
    // a list or another collection that can be iterated again, not a generator. An empty list is
    // allowed.
    a.self().attr("calculations") = a.get("calculations");
    return none();
}

// _get_simple_aggregation_code(self)
py::object exporter_get_simple_aggregation_code(const fl::Args& a) {
    // Two calculations give price_sum=('price', 'sum'), qty_max=('qty', 'max'). With no
    // calculations the join yields an empty string, which the section relies on to say that pandas
    // has nothing to aggregate.
    py::list parts;
    for (py::handle calculation : a.self().attr("calculations"))
        parts.append(calculation.attr("get_simple_aggregation_code")());
    return fl::join(", ", parts);
}

// _get_robust_aggregation_code(self)
py::object exporter_get_robust_aggregation_code(const fl::Args& a) {
    // All calculations go to the helper together, because the result is one dictionary for the
    // whole call and not one piece per calculation.
    return fl::grouping::robust_aggregation_code(global, a.self().attr("calculations"));
}

// get_code(self)
py::object exporter_get_code(const fl::Args& a) {
    py::object self = a.self();
    // Starts as true so that an empty list takes the keyword form and ends as an empty string.
    bool all_valid = true;
    // Every calculation is asked, also after a False.
    for (py::handle calculation : self.attr("calculations"))
        all_valid = fl::truthy(calculation.attr("has_valid_simple_syntax")()) && all_valid;
    // One name that cannot be a keyword moves every calculation to the dictionary form; the two
    // forms are not mixed. With price_sum and "unit price_sum", the space in the second name sends
    // both into the dictionary.
    return all_valid ? self.attr("_get_simple_aggregation_code")() : self.attr("_get_robust_aggregation_code")();
}

py::object build_simple_code_exporter(py::module_& m) {
    fl::ClassBuilder cls(m, "SimpleCodeExporter", {},
                         "Writes simple calculations as named aggregations: keyword arguments when every new name "
                         "allows it, else one unpacked dictionary.");
    cls.method(fl::Fn("__init__", "self, calculations", &exporter_init));
    cls.method(fl::Fn("_get_simple_aggregation_code", "self", &exporter_get_simple_aggregation_code));
    cls.method(fl::Fn("_get_robust_aggregation_code", "self", &exporter_get_robust_aggregation_code));
    cls.method(fl::Fn("get_code", "self", &exporter_get_code).doc("The code of all calculations, for .agg(...)."));
    return cls.create();
}

// ---------------------------------------------------------------- CalculationSelector

// __init__(self, transformation, show_delete_button=True, **kwargs)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self(), transformation = a.get("transformation"), show_delete_button = a.get("show_delete_button");
    py::dict kwargs = a.get("kwargs");
    // The base initialiser runs first, since a widget must be set up before its traits are
    // assigned, and delete_selector_button, read below, is not made in this function. The
    // remaining kwargs, such as selector_group from the section, go to the base unchanged.
    a.super_().attr("__init__")(py::arg("show_delete_button") = show_delete_button, **kwargs);
    self.attr("transformation") = transformation;
    // focus_after_init follows show_delete_button: a row made without a delete button does not ask
    // for the focus, while a row made with one does. The options are read from the module each
    // time a row is created.
    self.attr("aggregation_dropdown") =
        global("Multiselect")(py::arg("options") = global("AGGREGATION_OPTIONS"),
                              py::arg("focus_after_init") = show_delete_button, py::arg("placeholder") = "Value(s)",
                              py::arg("width") = "xs");
    self.attr("field_chooser") = global("ColumnsSelector")(transformation);
    // Assigning children lays out the row from left to right, so that it reads as a sentence: the
    // aggregations, "of", the columns, then the delete button.
    self.attr("children") =
        py::make_tuple(self.attr("aggregation_dropdown"), global("widgets").attr("HTML")(" of "),
                       self.attr("field_chooser"), self.attr("delete_selector_button"));
    return none();
}

// has_valid_value(self)
py::object selector_has_valid_value(const fl::Args& a) {
    py::object self = a.self();
    // This is a weaker test than is_simple_calculation: several columns or several aggregations
    // are fine, but neither side may be empty. _valid_selectors filters rows with it.
    return py::bool_(has_items(self.attr("field_chooser").attr("value")) &&
                     has_items(self.attr("aggregation_dropdown").attr("value")));
}

// get_all_columns(self)
py::object selector_get_all_columns(const fl::Args& a) { return a.self().attr("field_chooser").attr("value"); }

// get_all_aggregations(self)
py::object selector_get_all_aggregations(const fl::Args& a) {
    return a.self().attr("aggregation_dropdown").attr("value");
}

// Guards the getters that take item 0. Without it a row with columns price and qty would quietly
// answer price, and qty would vanish from the generated code. The test goes through the Python
// method, so an override counts.
void require_simple(py::handle self, const char* message) {
    if (!fl::truthy(self.attr("is_simple_calculation")())) fl::raise(PyExc_Exception, py::str(message));
}

// get_column(self)
py::object selector_get_column(const fl::Args& a) {
    require_simple(a.self(), "Cannot call get_column when the calculation is not a simple calculation");
    return py::object(a.self().attr("field_chooser").attr("value"))[py::int_(0)];
}

// get_aggregation(self)
py::object selector_get_aggregation(const fl::Args& a) {
    require_simple(a.self(), "Cannot call get_aggregation when the calculation is not a simple calculation");
    return py::object(a.self().attr("aggregation_dropdown").attr("value"))[py::int_(0)];
}

// get_complex_calculation_dict_code(self): the row's aggregations that pandas computes,
// {'price': ['sum', 'mean']} or {col: [...] for col in [...]}.
py::object selector_get_complex_calculation_dict_code(const fl::Args& a) {
    py::object self = a.self(), chooser = self.attr("field_chooser");
    // Group numbers are dropped here, so a row that holds nothing else would give {'price': []}.
    // The section checks for such rows before it calls this method.
    py::str aggregations = aggregation_list_code(computed(self.attr("aggregation_dropdown").attr("value")));
    py::object columns = chooser.attr("value");
    // A single column is written out as a key: {'price': ['sum']}. Any other count becomes a
    // comprehension over the chooser's own code for its columns, which gives each column the same
    // list of aggregations.
    if (py::len(columns) == 1)
        return fl::join({py::str("{"), global("string_to_code")(columns[py::int_(0)]), py::str(": "), aggregations,
                         py::str("}")});
    return fl::join({py::str("{col: "), aggregations, py::str(" for col in "), chooser.attr("get_columns_code")(),
                     py::str("}")});
}

// is_simple_calculation(self)
py::object selector_is_simple_calculation(const fl::Args& a) {
    py::object self = a.self(), chooser = self.attr("field_chooser");
    // A falsy answer from the chooser is handed back as it is, so the result need not be a real
    // bool; callers test it with truthy. It also comes before the count, so a choice that is not
    // made of column names is never simple, even if it amounts to one column.
    py::object names = chooser.attr("has_column_names")();
    if (!fl::truthy(names)) return names;
    return py::bool_(py::len(chooser.attr("value")) == 1 && py::len(self.attr("aggregation_dropdown").attr("value")) == 1);
}

// get_metainfos(self)
py::object selector_get_metainfos(const fl::Args& a) {
    // Each chosen aggregation adds a flag: sum and mean give aggregation_type_sum,
    // aggregation_type_mean and multiple_aggregations_per_column, all True. An empty choice gives
    // an empty dictionary.
    py::dict metainfos;
    py::object aggregations = a.self().attr("aggregation_dropdown").attr("value");
    for (py::handle aggregation : aggregations)
        metainfos[fl::join({py::str("aggregation_type_"), py::str(aggregation)})] = true;
    if (py::len(aggregations) > 1) metainfos["multiple_aggregations_per_column"] = true;
    return metainfos;
}

// test_select_aggregation_functions(self, aggregation_functions: list)
py::object selector_test_select_aggregation_functions(const fl::Args& a) {
    a.self().attr("aggregation_dropdown").attr("value") = a.get("aggregation_functions");
    return none();
}

// test_select_columns_to_aggregate(self, columns_to_aggregate: list)
py::object selector_test_select_columns_to_aggregate(const fl::Args& a) {
    a.self().attr("field_chooser").attr("value") = a.get("columns_to_aggregate");
    return none();
}

py::object build_calculation_selector(py::module_& m) {
    // The mixin stands before HBox, so its methods win where both define the same name, and the
    // super().__init__ call in selector_init reaches it first.
    fl::ClassBuilder cls(m, "CalculationSelector", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "One calculation row: aggregation function(s) of column(s), with its delete button.");
    cls.method(fl::Fn("__init__", "self, transformation, show_delete_button=True, **kwargs", &selector_init));
    cls.method(fl::Fn("has_valid_value", "self", &selector_has_valid_value)
                   .doc("True when at least one column and one aggregation are chosen."));
    cls.method(fl::Fn("get_all_columns", "self", &selector_get_all_columns));
    cls.method(fl::Fn("get_all_aggregations", "self", &selector_get_all_aggregations));
    cls.method(fl::Fn("get_column", "self", &selector_get_column));
    cls.method(fl::Fn("get_aggregation", "self", &selector_get_aggregation));
    cls.method(fl::Fn("get_complex_calculation_dict_code", "self", &selector_get_complex_calculation_dict_code)
                   .doc("The row as a dictionary of column to its list of aggregations, as code."));
    cls.method(fl::Fn("is_simple_calculation", "self", &selector_is_simple_calculation)
                   .doc("True for exactly one named column with exactly one aggregation."));
    cls.method(fl::Fn("get_metainfos", "self", &selector_get_metainfos));
    cls.method(fl::Fn("test_select_aggregation_functions", "self, aggregation_functions: list",
                      &selector_test_select_aggregation_functions));
    cls.method(fl::Fn("test_select_columns_to_aggregate", "self, columns_to_aggregate: list",
                      &selector_test_select_columns_to_aggregate));
    return cls.create();
}

// ---------------------------------------------------------------- AggregationSection

// __init__(self, transformation)
py::object section_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    // create_selector reads self.transformation, so it has to be set before the next call prepares
    // the section's rows.
    self.attr("transformation") = a.get("transformation");
    fl::grouping::init_section_rows(global, self, "and calculate");
    return none();
}

// create_selector(self, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    // selector_group is not a named parameter of the row; it travels through the row's kwargs to
    // its base class and ties the row to this section. The delete button setting is always passed,
    // so the row's own default of True does not apply to rows made here.
    return global("CalculationSelector")(self.attr("transformation"), py::arg("selector_group") = self,
                                         py::arg("show_delete_button") = a.get("show_delete_button"));
}

py::object simple_calculation(py::handle row) { return global("SimpleCalculation")(row); }

py::object export_code(py::list calculations) { return global("SimpleCodeExporter")(calculations).attr("get_code")(); }

// _get_single_calculation_code(self)
py::object section_get_single_calculation_code(const fl::Args& a) {
    // Takes the first row without asking whether it is complete. get_code comes here only when
    // there is exactly one row, so index 0 exists.
    py::object row = py::object(a.self().attr("get_selectors")())[py::int_(0)];
    if (fl::truthy(row.attr("is_simple_calculation")())) {
        // For a simple row that asks for the group number, the list stays empty and the exporter
        // returns an empty string. Otherwise it holds the one calculation, e.g.
        // price_sum=('price', 'sum').
        py::list calculations;
        if (!fl::grouping::is_group_number(row.attr("get_aggregation")())) calculations.append(simple_calculation(row));
        return export_code(calculations);
    }
    // Two cases leave nothing for pandas and are kept apart. With only group numbers chosen, e.g.
    // for two columns, the code is empty on purpose. With no aggregation chosen, the row is still
    // written with an empty list, so a forgotten choice is not mistaken for a group number.
    py::object aggregations = row.attr("get_all_aggregations")();
    // Only the group number: nothing for pandas to aggregate.
    if (has_items(aggregations) && !has_items(computed(aggregations))) return py::str("");
    return row.attr("get_complex_calculation_dict_code")();
}

// _valid_selectors(self)
py::object section_valid_selectors(const fl::Args& a) {
    // Keeps the rows in their displayed order, on which the order of the result columns rests.
    // Rows still missing a column or an aggregation are skipped.
    py::list valid;
    for (py::handle row : a.self().attr("get_selectors")())
        if (fl::truthy(row.attr("has_valid_value")())) valid.append(row);
    return valid;
}

// _get_multiple_calculations_code(self)
py::object section_get_multiple_calculations_code(const fl::Args& a) {
    py::object self = a.self();
    py::object valid = self.attr("_valid_selectors")();
    // This looks at all rows, not only the valid ones. With price/sum in one row and a second row
    // left blank, the answer is false and the code becomes {**{'price': ['sum']}}, not
    // price_sum=('price', 'sum'). columns_need_flattening uses the same test, so both agree on the
    // shape of the result.
    if (fl::truthy(self.attr("_all_calculations_are_simple")())) {
        py::list calculations;
        for (py::handle row : valid)
            if (!fl::grouping::is_group_number(row.attr("get_aggregation")())) calculations.append(simple_calculation(row));
        return export_code(calculations);
    }
    // Must be decided before the rows are unpacked: {**{'price': ['sum']}, **{'price': ['mean']}}
    // would keep only the mean. Rows that share a column are merged column by column instead.
    if (fl::truthy(self.attr("_dicts_override_each_other")())) return self.attr("_get_tuple_code")();
    // A row of only group numbers is left out, since it would add a column with an empty list. Two
    // rows, price with sum and mean and qty with max, give {**{'price': ['sum', 'mean']},
    // **{'qty': ['max']}}.
    py::list parts;
    for (py::handle row : valid)
        if (has_items(computed(row.attr("get_all_aggregations")())))
            parts.append(fl::join({py::str("**"), row.attr("get_complex_calculation_dict_code")()}));
    // Valid rows without any part means that only group numbers were asked for, so the code is
    // empty. If no row is valid, the result is "{}" instead, which keeps an unfinished section
    // distinct from a deliberate one.
    if (has_items(valid) && !has_items(parts)) return py::str("");
    return fl::percent("{%s}", fl::join(", ", parts));
}

// _dicts_override_each_other(self): a column shared by two rows would keep only the later
// row's aggregations when the rows' dictionaries are unpacked into one.
py::object section_dicts_override_each_other(const fl::Args& a) {
    py::list seen;
    for (py::handle row : a.self().attr("_valid_selectors")()) {
        // The columns are checked against earlier rows before any of them is added, so a column
        // repeated within one row is no clash. With price and qty in the first row and qty in the
        // second, the second row gives True.
        py::list columns(row.attr("get_all_columns")());
        for (py::handle column : columns)
            if (contains(seen, column)) return py::bool_(true);
        for (py::handle column : columns) seen.append(column);
    }
    return py::bool_(false);
}

// Column -> aggregations of the valid rows, first seen first, without repeats.
py::dict merged_aggregations(py::handle section) {
    py::dict mapping;
    for (py::handle row : section.attr("_valid_selectors")()) {
        py::object aggregations = row.attr("get_all_aggregations")();
        for (py::handle column : row.attr("get_all_columns")()) {
            // An entry is made when a column is first met, which fixes its place in the result
            // even if later rows add more aggregations to it.
            if (!mapping.contains(column)) mapping[column] = py::list();
            // This is the same Python list that the dictionary holds, not a copy, so the appends
            // below change the mapping. Rows price: sum and price: sum, mean end as price: [sum,
            // mean]. Group numbers stay in; _get_tuple_code filters them out, while
            // get_result_columns needs them.
            py::list list = mapping[column];
            for (py::handle aggregation : aggregations)
                if (!contains(list, aggregation)) list.append(aggregation);
        }
    }
    return mapping;
}

// _get_tuple_code(self)
py::object section_get_tuple_code(const fl::Args& a) {
    py::list entries;
    py::object string_to_code = global("string_to_code");
    // Records whether any valid row supplied a column at all. Together with an empty entries list
    // it separates "only group numbers", which gives an empty string, from "nothing chosen", which
    // gives "{}".
    bool any_row = false;
    for (auto item : merged_aggregations(a.self())) {
        any_row = true;
        // Filtering happens per column after the merge, so a column loses its entry only if no row
        // asks pandas for anything on it. Price with the group number in one row and sum in
        // another is still written as 'price': ['sum'].
        py::list aggregations = computed(item.second);
        if (!has_items(aggregations)) continue;
        entries.append(fl::join({string_to_code(item.first), py::str(": "), aggregation_list_code(aggregations)}));
    }
    if (any_row && !has_items(entries)) return py::str("");
    return fl::join({py::str("{"), fl::join(", ", entries), py::str("}")});
}

// get_code(self)
py::object section_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The count includes unfinished rows. A lone unfinished row is therefore still written by the
    // single form, while with two or more rows the unfinished ones are dropped.
    if (fl::truthy(self.attr("_only_has_single_calculation")())) return self.attr("_get_single_calculation_code")();
    return self.attr("_get_multiple_calculations_code")();
}

// _only_has_single_calculation(self)
py::object section_only_has_single_calculation(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr("get_selectors")()) == 1);
}

// _all_calculations_are_simple(self)
py::object section_all_calculations_are_simple(const fl::Args& a) {
    // Unfinished rows count as not simple, as they lack one column or one aggregation. With no
    // rows at all the answer is True.
    for (py::handle row : a.self().attr("get_selectors")())
        if (!fl::truthy(row.attr("is_simple_calculation")())) return py::bool_(false);
    return py::bool_(true);
}

// columns_need_flattening(self)
py::object section_columns_need_flattening(const fl::Args& a) {
    // Named aggregations give plain column labels, while a dictionary of lists makes pandas return
    // labels of two levels such as ('price', 'sum'). Whatever is not written in the named form has
    // to be flattened afterwards.
    return py::bool_(!fl::truthy(a.self().attr("_all_calculations_are_simple")()));
}

// The result columns of a row written in dictionary form: each column once, each with every
// aggregation of the row, as pandas lays them out.
void add_dict_columns(py::handle row, std::vector<fl::grouping::ResultColumn>& out) {
    // A dictionary holds a key once, so a column chosen twice in the row still makes a single set
    // of result columns.
    py::list columns;
    for (py::handle column : row.attr("get_all_columns")())
        if (!contains(columns, column)) columns.append(column);
    py::object aggregations = row.attr("get_all_aggregations")();
    // The column is the outer loop: price and qty with sum and mean give price_sum, price_mean,
    // qty_sum, qty_mean. The loop handles only borrow their objects, so each one is turned into an
    // owning reference before it is stored in the vector.
    for (py::handle column : columns)
        for (py::handle aggregation : aggregations)
            out.push_back({py::reinterpret_borrow<py::object>(column), py::reinterpret_borrow<py::object>(aggregation),
                           fl::grouping::result_name(column, aggregation)});
}

void add_simple_column(py::handle row, std::vector<fl::grouping::ResultColumn>& out) {
    // The name comes from SimpleCalculation, the same object that writes the code, so the listed
    // name and the name in the generated call cannot drift apart.
    out.push_back({row.attr("get_column")(), row.attr("get_aggregation")(),
                   simple_calculation(row).attr("get_new_column_name")()});
}

// get_result_columns(self): the (column, aggregation, name) of every column of the
// aggregated table, in its order, for the code form that get_code writes.
py::object section_get_result_columns(const fl::Args& a) {
    py::object self = a.self();
    std::vector<fl::grouping::ResultColumn> out;
    // The branches follow get_code and _get_multiple_calculations_code in the same order and with
    // the same tests. A change to how code is chosen there has to be repeated here, or the list no
    // longer describes the table. Unlike the code, this list keeps the group numbers, since they
    // too end up as columns.
    if (fl::truthy(self.attr("_only_has_single_calculation")())) {
        py::object row = py::object(self.attr("get_selectors")())[py::int_(0)];
        if (fl::truthy(row.attr("is_simple_calculation")()))
            add_simple_column(row, out);
        else
            add_dict_columns(row, out);
    } else if (fl::truthy(self.attr("_all_calculations_are_simple")())) {
        for (py::handle row : self.attr("_valid_selectors")()) add_simple_column(row, out);
    } else if (fl::truthy(self.attr("_dicts_override_each_other")())) {
        // Uses the merged mapping, as _get_tuple_code does, so a column shared by two rows is
        // listed once with all its aggregations side by side.
        for (auto item : merged_aggregations(self))
            for (py::handle aggregation : item.second)
                out.push_back({py::reinterpret_borrow<py::object>(item.first),
                               py::reinterpret_borrow<py::object>(aggregation),
                               fl::grouping::result_name(item.first, aggregation)});
    } else {
        for (py::handle row : self.attr("_valid_selectors")()) add_dict_columns(row, out);
    }
    return fl::grouping::to_python(out);
}

// get_metainfos(self)
py::object section_get_metainfos(const fl::Args& a) {
    py::object rows = a.self().attr("get_selectors")();
    // The flags of the rows are all True, so merging amounts to a union: two rows that both use
    // sum leave one aggregation_type_sum. How often a function is used is not recorded.
    py::dict merged;
    for (py::handle row : rows)
        // As {**merged, **row}: an equal key keeps its first place.
        for (auto item : py::dict(row.attr("get_metainfos")())) merged[item.first] = item.second;
    py::dict metainfos;
    // Counts every row, including unfinished ones, and is entered first so that it leads the
    // dictionary.
    metainfos["aggregation_section_count"] = py::len(rows);
    for (auto item : merged) metainfos[item.first] = item.second;
    return metainfos;
}

// Index -1 is the newest row when rows are appended at the end, so the test helpers can add a row
// and then fill it. An empty section raises an IndexError.
py::object last_row(py::handle section) { return py::object(section.attr("get_selectors")())[py::int_(-1)]; }

// test_select_aggregation_functions(self, aggregation_functions: list)
py::object section_test_select_aggregation_functions(const fl::Args& a) {
    last_row(a.self()).attr("test_select_aggregation_functions")(a.get("aggregation_functions"));
    return none();
}

// test_select_columns_to_aggregate(self, columns_to_aggregate: list)
py::object section_test_select_columns_to_aggregate(const fl::Args& a) {
    last_row(a.self()).attr("test_select_columns_to_aggregate")(a.get("columns_to_aggregate"));
    return none();
}

py::object build_aggregation_section(py::module_& m) {
    // Like the row class, the section puts its mixin before the ipywidgets box, so that the
    // mixin's methods take precedence over those of VBox.
    fl::ClassBuilder cls(m, "AggregationSection", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "The calculation rows of the group-by step and the code they take together.");
    cls.method(fl::Fn("__init__", "self, transformation", &section_init));
    cls.method(fl::Fn("create_selector", "self, show_delete_button=None, **kwargs", &section_create_selector));
    cls.method(fl::Fn("_get_single_calculation_code", "self", &section_get_single_calculation_code));
    cls.method(fl::Fn("_valid_selectors", "self", &section_valid_selectors));
    cls.method(fl::Fn("_get_multiple_calculations_code", "self", &section_get_multiple_calculations_code));
    cls.method(fl::Fn("_dicts_override_each_other", "self", &section_dicts_override_each_other));
    cls.method(fl::Fn("_get_tuple_code", "self", &section_get_tuple_code));
    cls.method(fl::Fn("get_code", "self", &section_get_code)
                   .doc("The code between the parentheses of .agg(...); empty when only group numbers are asked for."));
    cls.method(fl::Fn("_only_has_single_calculation", "self", &section_only_has_single_calculation));
    cls.method(fl::Fn("_all_calculations_are_simple", "self", &section_all_calculations_are_simple));
    cls.method(fl::Fn("columns_need_flattening", "self", &section_columns_need_flattening)
                   .doc("True when the aggregated columns have two-level labels (a row is not simple)."));
    cls.method(fl::Fn("get_result_columns", "self", &section_get_result_columns)
                   .doc("(column, aggregation, new name) of every result column, in the result's order."));
    cls.method(fl::Fn("get_metainfos", "self", &section_get_metainfos));
    cls.method(fl::Fn("test_select_aggregation_functions", "self, aggregation_functions: list",
                      &section_test_select_aggregation_functions));
    cls.method(fl::Fn("test_select_columns_to_aggregate", "self, columns_to_aggregate: list",
                      &section_test_select_columns_to_aggregate));
    return cls.create();
}

// ---------------------------------------------------------------- GroupbyWithMultiselect

using fl::grouping::groupby_keys;
using fl::grouping::merges;

// __init__(self, *args, **kwargs)
py::object step_init(const fl::Args& a) {
    fl::grouping::init_step(a, global, "lg");
    return none();
}

// render(self)
py::object step_render(const fl::Args& a) {
    fl::grouping::render_step(global, a.self(), kTitle, "Group by", nullptr);
    return none();
}

// get_description(self)
py::object step_get_description(const fl::Args& a) {
    // The description is rebuilt on each call from the current merge choice, so it follows a
    // switch between new table and new columns.
    if (merges(a.self())) return fl::join({py::str(kMergeDescription), py::str(kDescription)});
    return py::str(kDescription);
}

// _get_normalization_code(self, new_df)
py::object step_get_normalization_code(const fl::Args& a) {
    py::object self = a.self(), section = self.attr("aggregation_section");
    // Without aggregation code, pandas is not asked to make any two-level labels, so nothing is
    // flattened even if the rows are not simple. A single row with the group number for two
    // columns is such a case: columns_need_flattening says True, but flatten stays false.
    const bool has_aggregation = has_items(section.attr("get_code")());
    const bool flatten = has_aggregation && fl::truthy(section.attr("columns_need_flattening")());
    auto columns = fl::grouping::result_columns(section.attr("get_result_columns")());
    // New columns keep the groups as the index: the join matches the input rows by it.
    return fl::grouping::normalization_code(global, a.get("new_df"), flatten, columns, !merges(self));
}

// _get_agg_code(self)
py::object step_get_agg_code(const fl::Args& a) {
    py::object self = a.self();
    // The name of the result depends on whether it is merged back. The same target is passed on to
    // _get_normalization_code, so the clean-up code works on the variable that this statement
    // assigns.
    py::object target = fl::grouping::aggregation_target(global, merges(self));
    py::object keys = groupby_keys(self);
    fl::grouping::FrameColumns frame(global, fl::grouping::input_df(self));
    // The pieces form one text in the order in which they run: the assignment with its groupby
    // call, the aggregation, then the normalization. The section's code may be empty here, when
    // only group numbers are wanted.
    return fl::join({py::str(target), py::str(" = "), fl::grouping::groupby_call(global, frame, keys),
                     fl::grouping::aggregation_call(self.attr("aggregation_section").attr("get_code")()),
                     self.attr("_get_normalization_code")(target)});
}

// is_valid_transformation(self): everything that would make the code fail or lose a
// column is refused here, before anything runs.
py::object step_is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object keys = groupby_keys(self);
    // What the checks learn of a column serves every check of this call.
    fl::grouping::FrameColumns frame(global, fl::grouping::input_df(self));
    const bool merge = merges(self);
    // The results of the checks are not used, so a refusal can only come as an exception, and True
    // is returned once all have passed. The group columns are checked first, then the
    // aggregations, then the names of the result.
    fl::grouping::check_group_columns(global, frame, keys);
    // The list includes group number columns, so their names take part in the check for clashes
    // although pandas does not compute them in the aggregation.
    auto columns = fl::grouping::result_columns(self.attr("aggregation_section").attr("get_result_columns")());
    fl::grouping::check_aggregations(global, frame, columns);
    fl::grouping::check_result_names(global, frame.df(), keys, columns, merge, kExistingColumnAdvice);
    return py::bool_(true);
}

// get_exception_message(self, exception)
py::object step_get_exception_message(const fl::Args& a) {
    // Only the text of the exception is examined, not its type. "agg function failed
    // [how->mean,dtype->object]" contains the second fragment of kTypeFailures and gives the
    // numeric message. The fragments must therefore stay exact pieces of what pandas writes,
    // including upper and lower case.
    py::str text(a.get("exception"));
    for (const char* failure : kTypeFailures)
        if (contains(text, py::str(failure)))
            return global("notification")(kNumericAggregationMessage, py::arg("type") = "error");
    if (contains(text, py::str("No objects to concatenate")))
        return global("notification")(kNoAggregationMessage, py::arg("type") = "error");
    // None means that this step has no better explanation for the error.
    return none();
}

// get_code(self)
py::object step_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The aggregation code comes first because a join needs the table that it creates. The group
    // keys are passed along as the columns by which the results are matched to the input rows.
    py::object code = self.attr("_get_agg_code")();
    return fl::grouping::with_join(global, code, merges(self), groupby_keys(self));
}

// get_metainfos(self)
py::object step_get_metainfos(const fl::Args& a) {
    py::object self = a.self();
    py::dict metainfos = fl::grouping::step_metainfos(self);
    // Entries of the section are written over those of the step, so on an equal key the section's
    // value wins.
    for (auto item : py::dict(self.attr("aggregation_section").attr("get_metainfos")()))
        metainfos[item.first] = item.second;
    return metainfos;
}

// test_select_groupby_columns(self, groupby_columns: list)
py::object step_test_select_groupby_columns(const fl::Args& a) {
    a.self().attr("groupby_columns").attr("value") = a.get("groupby_columns");
    return none();
}

// test_select_aggregation_functions(self, aggregation_functions: list)
py::object step_test_select_aggregation_functions(const fl::Args& a) {
    // Passes the choice to the section, which passes it to its last row; rows above stay as they
    // are.
    a.self().attr("aggregation_section").attr("test_select_aggregation_functions")(a.get("aggregation_functions"));
    return none();
}

// test_select_columns_to_aggregate(self, columns_to_aggregate: list)
py::object step_test_select_columns_to_aggregate(const fl::Args& a) {
    a.self().attr("aggregation_section").attr("test_select_columns_to_aggregate")(a.get("columns_to_aggregate"));
    return none();
}

py::object build_groupby_with_multiselect(py::module_& m) {
    // The base Transformation is read from the module while the class is being built, so it must
    // already be there when this function is called.
    fl::ClassBuilder cls(m, "GroupbyWithMultiselect", {m.attr("Transformation")},
                         "Group the dataframe by columns and calculate aggregations, as a new table or as new "
                         "columns of the dataframe.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &step_init));
    cls.method(fl::Fn("render", "self", &step_render));
    cls.method(fl::Fn("get_description", "self", &step_get_description));
    cls.method(fl::Fn("_get_normalization_code", "self, new_df", &step_get_normalization_code));
    cls.method(fl::Fn("_get_agg_code", "self", &step_get_agg_code));
    cls.method(fl::Fn("is_valid_transformation", "self", &step_is_valid_transformation));
    cls.method(fl::Fn("get_exception_message", "self, exception", &step_get_exception_message));
    cls.method(fl::Fn("get_code", "self", &step_get_code));
    cls.method(fl::Fn("reset_preview_columns_selection", "self", &fl::grouping::reset_preview_columns_selection));
    cls.method(fl::Fn("get_metainfos", "self", &step_get_metainfos));
    cls.method(fl::Fn("test_select_groupby_columns", "self, groupby_columns: list", &step_test_select_groupby_columns));
    cls.method(fl::Fn("test_select_aggregation_functions", "self, aggregation_functions: list",
                      &step_test_select_aggregation_functions));
    cls.method(fl::Fn("test_select_columns_to_aggregate", "self, columns_to_aggregate: list",
                      &step_test_select_columns_to_aggregate));
    cls.method(fl::Fn("test_select_merge_result", "self, merge_result", &fl::grouping::test_select_merge_result));
    return cls.create();
}

}  // namespace

// The name must equal the last part of kModule and the file name of the built extension, because
// Python looks for an init function of that name when it imports the module.
PYBIND11_MODULE(grouping_step, m) {
    m.doc() = "The group-by step: aggregations of columns per group, as a new table or as new columns.";
    // Has to run before the classes are built: they take SelectorMixin, SelectorGroupMixin,
    // widgets and Transformation from the module as bases, and a missing one would make the import
    // fail.
    fl::grouping::import_common(m);
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");

    // Stored on the module because the rows read their options from there when they are created,
    // not from the C++ table.
    m.attr("AGGREGATION_OPTIONS") = aggregation_options();
    m.attr("MERGE_RESULT_OPTIONS") = merge_result_options();

    // None of these five classes is a base of another, and they find each other by name only when
    // their methods run. Their order here can change, as long as all are built before the step is
    // used.
    build_simple_calculation(m);
    build_simple_code_exporter(m);
    build_calculation_selector(m);
    build_aggregation_section(m);
    build_groupby_with_multiselect(m);
}
