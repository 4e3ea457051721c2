// grouping_rename_step.cpp: frameloom.transformations.grouping_rename_step, the step "Group by
// with column rename": aggregation rows of one aggregation of one column with an optional
// name for the result, their section, and the step GroupbyWithRename. Front end: stock
// ipywidgets boxes and the package's selection and text widgets.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include "grouping_common.hpp"

namespace {


// Lets a user build named aggregations row by row and turns them into one pandas group-by
// statement. The step owns a section, the section owns the rows, and each row knows its column,
// aggregation and result name. Pressing Enter in a name field travels the other way, from row to
// section to step. For code generation the section first validates its rows and picks keyword or
// dictionary form; the step then checks the result against the input frame and wraps the text in a
// group-by, plus a join or an index reset. Methods call each other through Python attributes, so
// overrides take effect.
constexpr auto kModule = "frameloom.transformations.grouping_rename_step";
// Passed to every shared grouping function that takes globals, so that names such as DF_NEW or
// FrameloomError are looked up in this module and not in the other group-by module.
const fl::Globals global{kModule};

constexpr auto kTitle = "Group by with column rename";
constexpr auto kNoColumn =
    "You didn't specify a <b>column</b> what you want to aggregate.\n"
    "                Please select a column to aggregate.";
constexpr auto kNoAggregation =
    "You didn't specify an <b>aggregation function</b> (e.g. sum or mean)\n"
    "                for your column(s).";
constexpr auto kExistingColumnAdvice = "Please give the new column another name, or store the result as a New Table";

py::object none() { return py::none(); }

// The rows whose aggregation pandas computes: all but group numbers, which are inserted
// after the aggregation.
bool is_computed(py::handle row) {
    // Reads the dropdown at the time of the call, so a row changes sides as soon as its
    // aggregation changes. Callers validate the row first, which rules out a row with nothing
    // chosen.
    return !fl::grouping::is_group_number(row.attr("aggregation_dropdown").attr("value"));
}

// ---------------------------------------------------------------- AggregationSelector

// __init__(self, df_columns, show_delete_button=True, **kwargs)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self(), df_columns = a.get("df_columns"), show_delete_button = a.get("show_delete_button");
    py::dict kwargs = a.get("kwargs");
    // Has to run before the rest: the lines below read selector_group and delete_selector_button,
    // which this function never sets itself. The section passes selector_group as an extra
    // keyword, so it reaches the base through kwargs.
    a.super_().attr("__init__")(py::arg("show_delete_button") = show_delete_button, **kwargs);
    py::object widgets = global("widgets");
    // The delete button's flag also decides the focus: a row that can be deleted asks for the
    // cursor when it appears, while one built without the button leaves the focus where it is.
    self.attr("aggregation_dropdown") = global("Singleselect")(
        py::arg("options") = global("AGGREGATION_OPTIONS"), py::arg("focus_after_init") = show_delete_button,
        py::arg("placeholder") = "Choose aggregation", py::arg("set_soft_value") = true, py::arg("width") = "sm");
    self.attr("column_dropdown") =
        global("SingleColumnSelector")(py::arg("options") = df_columns, py::arg("width") = "md");
    // Enter in the name runs the whole step (through the group's execute).
    self.attr("new_column_name") =
        global("Text")(py::arg("placeholder") = "Column name (optional)",
                       py::arg("execute") = self.attr("selector_group"), py::arg("width") = "md");
    py::object of_line = widgets.attr("HBox")(py::make_tuple(widgets.attr("HTML")(" of "), self.attr("column_dropdown")));
    py::object as_line = widgets.attr("HBox")(py::make_tuple(widgets.attr("HTML")("as"), self.attr("new_column_name")));
    // Children can be set only now, when all three inputs exist. The aggregation stands first, the
    // column and name lines are stacked beside it, and the delete button closes the row.
    self.attr("children") = py::make_tuple(self.attr("aggregation_dropdown"),
                                           widgets.attr("VBox")(py::make_tuple(of_line, as_line)),
                                           self.attr("delete_selector_button"));
    return none();
}

// has_valid_value(self): True, or FrameloomError for the first thing missing.
py::object selector_has_valid_value(const fl::Args& a) {
    // The column is tested before the aggregation, so a wholly empty row reports the missing
    // column first. A group-number row needs a column too, although its result is no reduction of
    // that column.
    py::object self = a.self();
    // The index, not the value: a column labelled 0 or None is chosen all the same.
    if (py::object(self.attr("column_dropdown").attr("index")).is_none())
        fl::raise(global("FrameloomError"), py::str(kNoColumn));
    // Again the index, so that having no choice is told apart from any option's value.
    if (py::object(self.attr("aggregation_dropdown").attr("index")).is_none())
        fl::raise(global("FrameloomError"), py::str(kNoAggregation));
    return py::bool_(true);
}

// get_new_column_name(self): the typed name, else the column, "_" and the aggregation.
py::object selector_get_new_column_name(const fl::Args& a) {
    py::object self = a.self();
    py::object typed = self.attr("new_column_name").attr("value");
    // Only an empty name falls through to the default. A name of one space counts as typed and is
    // returned as it is.
    if (fl::truthy(typed)) return typed;
    // With column price and aggregation sum this gives price_sum. Two unnamed rows with the same
    // column and aggregation therefore get the same name, which check_result_names refuses later
    // in get_code.
    return fl::grouping::result_name(self.attr("column_dropdown").attr("value"), self.attr("aggregation_dropdown").attr("value"));
}

// get_robust_aggregation_dict(self)
py::object selector_get_robust_aggregation_dict(const fl::Args& a) {
    py::object self = a.self();
    // Does not validate the row. The section reaches this through computed_rows, which has already
    // raised for an incomplete row.
    return fl::grouping::robust_aggregation_dict(self.attr("get_new_column_name")(),
                                             self.attr("column_dropdown").attr("value"),
                                             self.attr("aggregation_dropdown").attr("value"));
}

// get_simple_aggregation_syntax(self)
py::object selector_get_simple_aggregation_syntax(const fl::Args& a) {
    py::object self = a.self();
    // Gives usable code only when the name can be a keyword argument, which this method does not
    // test. get_aggregation_code asks has_valid_simple_syntax of the computed rows before it picks
    // this form.
    return fl::grouping::simple_aggregation_code(global, self.attr("get_new_column_name")(),
                                                 self.attr("column_dropdown").attr("value"),
                                                 self.attr("aggregation_dropdown").attr("value"));
}

// test_select_aggregation_functions(self, aggregation_function: str, column_name: str, new_column_name: str)
py::object selector_test_select_aggregation_functions(const fl::Args& a) {
    py::object self = a.self();
    self.attr("aggregation_dropdown").attr("value") = a.get("aggregation_function");
    self.attr("column_dropdown").attr("value") = a.get("column_name");
    // None becomes the empty text, so the row falls back to its default name. Other values go
    // through str, so 5 is entered as the text 5.
    self.attr("new_column_name").attr("value") = a.get("new_column_name").is_none() ? py::str("") : py::str(a.get("new_column_name"));
    return none();
}

py::object build_aggregation_selector(py::module_& m) {
    // The mixin stands before HBox, so Python's method resolution finds the mixin's methods first,
    // including the __init__ that selector_init calls through super.
    fl::ClassBuilder cls(m, "AggregationSelector", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "Manages one (column to aggregate, aggregation function, new column name) group plus the "
                         "delete button that removes the row.");
    cls.method(fl::Fn("__init__", "self, df_columns, show_delete_button=True, **kwargs", &selector_init));
    cls.method(fl::Fn("has_valid_value", "self", &selector_has_valid_value)
                   .doc("True when a column and an aggregation are chosen; else FrameloomError says what is missing."));
    cls.method(fl::Fn("has_valid_simple_syntax", "self", &fl::grouping::has_valid_simple_syntax)
                   .doc("True when the result column's name can stand as a keyword argument."));
    cls.method(fl::Fn("get_new_column_name", "self", &selector_get_new_column_name)
                   .doc("The result column's name: the typed one, else column, '_' and aggregation."));
    cls.method(fl::Fn("get_robust_aggregation_dict", "self", &selector_get_robust_aggregation_dict));
    cls.method(fl::Fn("get_simple_aggregation_syntax", "self", &selector_get_simple_aggregation_syntax));
    cls.method(fl::Fn("test_select_aggregation_functions",
                      "self, aggregation_function: str, column_name: str, new_column_name: str",
                      &selector_test_select_aggregation_functions));
    return cls.create();
}

// ---------------------------------------------------------------- AggregationSection

// __init__(self, transformation)
py::object section_init(const fl::Args& a) {
    py::object self = a.self(), transformation = a.get("transformation");
    a.super_().attr("__init__")();
    self.attr("transformation") = transformation;
    // The labels are read once, when the section is built. Rows added later offer this same list,
    // even if the step's frame has changed its columns since.
    self.attr("df_columns") = py::list(transformation.attr("get_df")().attr("columns"));
    // Comes last because it creates the first row, and create_selector reads df_columns from the
    // section.
    fl::grouping::init_section_rows(global, self, "<h4>and Calculate</h4>");
    return none();
}

// create_selector(self, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    // Passing the section as selector_group is what connects a row's name field to
    // section_execute. The class is looked up at call time, so replacing AggregationSelector in
    // the module changes the rows made from then on.
    return global("AggregationSelector")(self.attr("df_columns"), py::arg("selector_group") = self,
                                         py::arg("show_delete_button") = a.get("show_delete_button"));
}

// The rows, each validated (an incomplete row raises), whose aggregation pandas computes.
py::list computed_rows(py::handle section) {
    py::list rows;
    for (py::handle row : section.attr("get_selectors")()) {
        // Validation comes before the filter, so an incomplete group-number row raises as well and
        // is not silently left out.
        row.attr("has_valid_value")();
        if (is_computed(row)) rows.append(row);
    }
    return rows;
}

// _get_simple_aggregation_syntax(self)
py::object section_get_simple_aggregation_syntax(const fl::Args& a) {
    py::list parts;
    // A row with name total, column price and aggregation sum adds a part like total=('price',
    // 'sum'). If all rows are group numbers there are no parts, and aggregation_call then has to
    // produce the groups without columns.
    for (py::handle row : computed_rows(a.self())) parts.append(row.attr("get_simple_aggregation_syntax")());
    return fl::join(", ", parts);
}

// _get_robust_aggregation_syntax(self)
py::object section_get_robust_aggregation_syntax(const fl::Args& a) {
    return fl::grouping::robust_aggregation_code(global, computed_rows(a.self()));
}

// get_aggregation_code(self): every row is validated and tested before the form is chosen.
py::object section_get_aggregation_code(const fl::Args& a) {
    py::object self = a.self();
    // One unsuitable name switches the whole call to the dictionary form. With the names total and
    // total price, the second is no identifier because of its space, so both rows are written as
    // dictionary entries.
    bool all_valid = true;
    for (py::handle row : self.attr("get_selectors")()) {
        row.attr("has_valid_value")();
        // Group-number rows have no say here, because their names never stand inside the agg call.
        // The row's test is the left operand, so it still runs after an earlier row has failed.
        if (is_computed(row)) all_valid = fl::truthy(row.attr("has_valid_simple_syntax")()) && all_valid;
    }
    return all_valid ? self.attr("_get_simple_aggregation_syntax")() : self.attr("_get_robust_aggregation_syntax")();
}

// get_result_columns(self): (column, aggregation, name) of every row, in row order; an
// incomplete row raises.
py::object section_get_result_columns(const fl::Args& a) {
    py::list out;
    // Unlike computed_rows this keeps the group-number rows: the step needs their names for the
    // duplicate check and their positions for inserting the numbers.
    for (py::handle row : a.self().attr("get_selectors")()) {
        row.attr("has_valid_value")();
        // The order inside the tuple is fixed: result_columns reads it as column, aggregation,
        // name.
        out.append(py::make_tuple(row.attr("column_dropdown").attr("value"), row.attr("aggregation_dropdown").attr("value"),
                                  row.attr("get_new_column_name")()));
    }
    return out;
}

// execute(self): what Enter in a row's name input does.
py::object section_execute(const fl::Args& a) {
    a.self().attr("transformation").attr("execute")();
    return none();
}

// test_select_aggregation_functions(self, aggregation_function: str, column_name: str, new_column_name: str)
py::object section_test_select_aggregation_functions(const fl::Args& a) {
    // The index is a Python integer so that -1 means the last row, as in Python. To fill a second
    // row, a test must add that row first; the call then goes to the new one.
    py::object last = py::object(a.self().attr("get_selectors")())[py::int_(-1)];
    last.attr("test_select_aggregation_functions")(a.get("aggregation_function"), a.get("column_name"), a.get("new_column_name"));
    return none();
}

py::object build_aggregation_section(py::module_& m) {
    fl::ClassBuilder cls(m, "AggregationSection", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "Manages a group of AggregationSelector rows.");
    cls.method(fl::Fn("__init__", "self, transformation", &section_init));
    cls.method(fl::Fn("create_selector", "self, show_delete_button=None, **kwargs", &section_create_selector));
    cls.method(fl::Fn("_get_simple_aggregation_syntax", "self", &section_get_simple_aggregation_syntax));
    cls.method(fl::Fn("_get_robust_aggregation_syntax", "self", &section_get_robust_aggregation_syntax));
    cls.method(fl::Fn("get_aggregation_code", "self", &section_get_aggregation_code)
                   .doc("The code between the brackets of .agg(...); FrameloomError for an incomplete row."));
    cls.method(fl::Fn("get_result_columns", "self", &section_get_result_columns)
                   .doc("(column, aggregation, new name) of every row, in row order."));
    cls.method(fl::Fn("execute", "self", &section_execute).doc("Run the step."));
    cls.method(fl::Fn("test_select_aggregation_functions",
                      "self, aggregation_function: str, column_name: str, new_column_name: str",
                      &section_test_select_aggregation_functions));
    return cls.create();
}

// ---------------------------------------------------------------- GroupbyWithRename

using fl::grouping::groupby_keys;
using fl::grouping::merges;

// __init__(self, *args, **kwargs)
py::object step_init(const fl::Args& a) {
    fl::grouping::init_step(a, global, "md");
    return none();
}

// render(self)
py::object step_render(const fl::Args& a) {
    fl::grouping::render_step(global, a.self(), kTitle, "<h4>Group By</h4>", "<br>");
    return none();
}

// get_description(self)
py::object step_get_description(const fl::Args& a) {
    py::object self = a.self();
    // The labels are joined without quotes for reading, and escape is applied to this text alone.
    // A column name that contains markup characters is thus shown literally, while the step's own
    // bold tags keep working.
    py::object columns = global("list_to_string")(self.attr("groupby_columns").attr("value"), py::arg("quoted") = false);
    py::str description = fl::join({py::str("<b>Group by</b> "), global("escape")(columns),
                                    py::str(" <b>and calculate new column(s)</b>")});
    if (merges(self)) return fl::join({py::str("<b>Add new column(s)</b> based on "), description});
    return description;
}

// is_valid_transformation(self): the group-by columns; the rows are checked by get_code.
py::object step_is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // Never returns false: a missing, ambiguous or repeated group-by column leaves as a
    // FrameloomError from check_group_columns.
    fl::grouping::FrameColumns frame(global, fl::grouping::input_df(self));
    fl::grouping::check_group_columns(global, frame, groupby_keys(self));
    return py::bool_(true);
}

// get_code(self)
py::object step_get_code(const fl::Args& a) {
    py::object self = a.self(), section = self.attr("aggregation_section");
    // Runs first, so an incomplete row raises before the input frame is fetched or any column is
    // scanned.
    py::object aggregation = section.attr("get_aggregation_code")();
    auto columns = fl::grouping::result_columns(section.attr("get_result_columns")());
    py::object keys = groupby_keys(self);
    // What the checks learn of a column serves the code too.
    fl::grouping::FrameColumns frame(global, fl::grouping::input_df(self));
    const bool merge = merges(self);
    // Both checks must precede the code below, which takes their rules for granted. This one also
    // refuses a section without rows.
    fl::grouping::check_aggregations(global, frame, columns);
    fl::grouping::check_result_names(global, frame.df(), keys, columns, merge, kExistingColumnAdvice);

    // Only an expression so far, without assignment. For key city and a row total, price, sum it
    // reads like DF_OLD.groupby('city').agg(total=('price', 'sum')), with the keys in the index of
    // the result.
    py::str table = fl::join({fl::grouping::groupby_call(global, frame, keys),
                              fl::grouping::aggregation_call(aggregation)});
    bool numbered = false;
    for (const auto& c : columns) numbered = numbered || fl::grouping::is_group_number(c.aggregation);
    if (!numbered) {
        py::object df_new = global("DF_NEW");
        // The join matches the key columns of the input against the index of the table, so the
        // index must not be reset here. A new table has no such need and gets its keys back as
        // columns.
        if (merge) return fl::grouping::join_code(df_new, global("DF_OLD"), table, global("string_to_code")(keys));
        return fl::join({py::str(df_new), py::str(" = "), table, py::str(".reset_index()")});
    }
    // Group numbers go into the table before it is joined or its index reset.
    py::object target = fl::grouping::aggregation_target(global, merge);
    // Flattening is off because named aggregations already give one-level labels. The index is
    // reset only for a new table, since with_join still needs the keys there when merging.
    py::str code = fl::join({py::str(target), py::str(" = "), table,
                             fl::grouping::normalization_code(global, target, false, columns, !merge)});
    return fl::grouping::with_join(global, code, merge, keys);
}

// get_metainfos(self)
py::object step_get_metainfos(const fl::Args& a) { return fl::grouping::step_metainfos(a.self()); }

// test_select_groupby_columns(self, groupby_columns: list)
py::object step_test_select_groupby_columns(const fl::Args& a) {
    // Returns the step itself, so a test can chain its next call. The aggregation hook below
    // returns None and ends such a chain.
    a.self().attr("groupby_columns").attr("value") = a.get("groupby_columns");
    return a.self();
}

// test_select_aggregation(self, aggregation_function: str = '', column_name: str = '', new_column_name: str = '')
py::object step_test_select_aggregation(const fl::Args& a) {
    a.self().attr("aggregation_section").attr("test_select_aggregation_functions")(a.get("aggregation_function"), a.get("column_name"), a.get("new_column_name"));
    return none();
}

py::object build_groupby_with_rename(py::module_& m) {
    fl::ClassBuilder cls(m, "GroupbyWithRename", {m.attr("Transformation")},
                         "Groups rows by columns and calculates a single aggregation per row that can be named, and "
                         "manages the whole transformation: each aggregation row holds one aggregation function of "
                         "one column, where a calculation row of the group-by step holds several of each.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &step_init));
    cls.method(fl::Fn("render", "self", &step_render));
    cls.method(fl::Fn("get_description", "self", &step_get_description));
    cls.method(fl::Fn("is_valid_transformation", "self", &step_is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &step_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &step_get_metainfos));
    cls.method(fl::Fn("reset_preview_columns_selection", "self", &fl::grouping::reset_preview_columns_selection));
    cls.method(fl::Fn("test_select_groupby_columns", "self, groupby_columns: list", &step_test_select_groupby_columns));
    // The default for the name is empty text, so a test that leaves it out gets the column and
    // aggregation name.
    cls.method(fl::Fn("test_select_aggregation",
                      "self, aggregation_function: str = '', column_name: str = '', new_column_name: str = ''",
                      &step_test_select_aggregation));
    cls.method(fl::Fn("test_select_merge_result", "self, merge_result", &fl::grouping::test_select_merge_result));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(grouping_rename_step, m) {
    m.doc() = "The group-by step whose rows each name their result column.";
    // Must come before the class builders: they read SelectorMixin, SelectorGroupMixin, widgets
    // and Transformation from the module, and nothing else in this function sets them.
    fl::grouping::import_common(m);
    m.attr("list_to_string") = fl::from_import("frameloom.helper", "list_to_string");
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("SingleColumnSelector") = fl::from_import("frameloom.transformations.step_scaffolding", "SingleColumnSelector");
    // Both tables are the group-by step's own: one list of each in the process.
    m.attr("AGGREGATION_OPTIONS") = fl::from_import("frameloom.transformations.grouping_step", "AGGREGATION_OPTIONS");
    m.attr("MERGE_RESULT_OPTIONS") = fl::from_import("frameloom.transformations.grouping_step", "MERGE_RESULT_OPTIONS");

    // The builders run after all imports. Base classes are read from the module at once, whereas
    // the names used inside methods are looked up only when a method runs.
    build_aggregation_selector(m);
    build_aggregation_section(m);
    build_groupby_with_rename(m);
}
