// order_rows_step.cpp: frameloom.transformations.order_rows_step, SortTransformer, the step
// that sorts the frame by one or more columns, with its group of sort keys (SortSection) and
// the key rows (SortDimension: a column, a direction, a delete button).
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Collects sort keys in rows of widgets and writes them as one pandas sort_values call. The step
// owns a section, the section makes the rows, and each row holds a column dropdown and a direction
// dropdown. Code, description and validation ask the section for lists read from the rows at that
// moment; the lists share the row order, so equal positions belong to the same key. Validation
// checks the real data, so that a column that cannot be ordered is refused with a readable
// message. The test_ methods pass a choice down the same chain to the last row.
constexpr auto kModule = "frameloom.transformations.order_rows_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Sort column(s)";
constexpr auto kDescriptionPrefix = "<b>Sort column(s)</b> ";
constexpr auto kAddButtonText = "add column";
constexpr auto kMissingColumn = "A sort key has no column.<br>Please choose a column in every row, or delete the row";
// The %s is filled with the escaped column name, because the message itself carries markup.
constexpr auto kUnorderable =
    "The column <b>%s</b> holds values of different types (such as numbers and texts) that cannot be put in "
    "order.<br>Please convert the column to one data type first, e.g. to text";

// ---------------------------------------------------------------- SortDimension

// __init__(self, column_options, default_column=None, **kwargs): the keywords (selector_group,
// show_delete_button) go to the row mixin.
py::object dimension_init(const fl::Args& a) {
    py::object self = a.self();
    // Runs first: delete_selector_button, used for the children below, is not set in this method
    // and has to come from the bases.
    fl::init_super(a);
    py::object column_dropdown = global("SingleColumnSelector")(
        py::arg("options") = a.get("column_options"), py::arg("value") = a.get("default_column"),
        py::arg("focus_after_init") = true, py::arg("set_soft_value") = true, py::arg("width") = "sm");
    py::list directions;
    // Each option is a pair of label and flag. The flag is what get_directions later returns, the
    // label what get_directions_string returns.
    directions.append(global("SORT_ASCENDING"));
    directions.append(global("SORT_DESCENDING"));
    py::object direction_dropdown = global("Singleselect")(py::arg("options") = directions,
                                                           py::arg("set_soft_value") = true, py::arg("width") = "sm");
    self.attr("column_dropdown") = column_dropdown;
    self.attr("direction_dropdown") = direction_dropdown;
    // An HBox shows its children from left to right: column, direction, delete button.
    self.attr("children") = py::make_tuple(column_dropdown, direction_dropdown, self.attr("delete_selector_button"));
    return py::none();
}

// test_select_column(self, column_name)
py::object dimension_select_column(const fl::Args& a) {
    a.self().attr("column_dropdown").attr("value") = a.get("column_name");
    return py::none();
}

// test_select_sort_direction(self, sort_direction): True ascending, False descending.
py::object dimension_select_direction(const fl::Args& a) {
    // Takes the flag of an option, not its label. The step's own method of the same name takes a
    // word and converts it before it gets here.
    a.self().attr("direction_dropdown").attr("value") = a.get("sort_direction");
    return py::none();
}

py::object build_sort_dimension(py::module_& m) {
    // The mixin stands before HBox, so in Python's method resolution order its __init__ is reached
    // first and can take the keywords meant for it.
    fl::ClassBuilder cls(m, "SortDimension", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "Manages a column to sort and its sort direction (A->Z or Z->A).");
    cls.method(fl::Fn("__init__", "self, column_options, default_column=None, **kwargs", &dimension_init));
    cls.method(fl::Fn("test_select_column", "self, column_name", &dimension_select_column));
    cls.method(fl::Fn("test_select_sort_direction", "self, sort_direction", &dimension_select_direction));
    return cls.create();
}

// ---------------------------------------------------------------- SortSection

// __init__(self, df, default_column=None): the initial row is built from df and default_column.
py::object section_init(const fl::Args& a) {
    py::object self = a.self();
    // Called without arguments: df and default_column belong to this class and are not handed to
    // the bases.
    a.super_().attr("__init__")();
    // Both attributes are set before init_selector_group, because making a row reads them:
    // create_selector needs df, get_initial_selector needs default_column.
    self.attr("df") = a.get("df");
    self.attr("default_column") = a.get("default_column");
    self.attr("init_selector_group")(kAddButtonText);
    // Has to follow init_selector_group, since neither the group nor the add button is set by this
    // method.
    self.attr("children") = py::make_tuple(self.attr("selector_group"), self.attr("add_selector_button"));
    return py::none();
}

// create_selector(self, default_column=None, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    // The options are read from the stored frame each time a row is made, and each row gets a list
    // of its own.
    py::list column_options(self.attr("df").attr("columns"));
    // The row receives the section as its selector_group. Without a default_column it gets None,
    // so the preset reaches a row only through get_initial_selector.
    return global("SortDimension")(column_options, py::arg("default_column") = a.get("default_column"),
                                   py::arg("selector_group") = self,
                                   py::arg("show_delete_button") = a.get("show_delete_button"));
}

// get_initial_selector(self): the preset column, and no delete button.
py::object section_initial_selector(const fl::Args& a) {
    py::object self = a.self();
    // Called through the Python attribute, so a subclass that overrides create_selector also
    // changes the initial row.
    return self.attr("create_selector")(py::arg("default_column") = self.attr("default_column"),
                                        py::arg("show_delete_button") = false);
}

// The attribute `widget` . `member` of every row, in row order.
py::list of_rows(py::handle section, const char* widget, const char* member) {
    // Builds a new list at each call and skips no row, not even one without a column. This keeps
    // the lists for columns, flags and labels equally long and aligned, as get_code and
    // get_description need.
    py::list values;
    for (py::handle row : section.attr("get_selectors")()) values.append(row.attr(widget).attr(member));
    return values;
}

// A row in which no column is chosen contributes None; is_valid_transformation looks for exactly
// that.
py::object section_get_columns(const fl::Args& a) { return of_rows(a.self(), "column_dropdown", "value"); }

py::object section_get_directions(const fl::Args& a) { return of_rows(a.self(), "direction_dropdown", "value"); }

// Gives the texts for the description, such as "ascending (A-Z)", where get_directions gives the
// flags for the code.
py::object section_get_directions_string(const fl::Args& a) {
    return of_rows(a.self(), "direction_dropdown", "label");
}

// The index is a Python int, so -1 counts from the end as in Python. The group must hold at least
// one row; an empty list would raise IndexError.
py::object last_row(py::handle section) { return section.attr("get_selectors")()[py::int_(-1)]; }

// test_select_column(self, column_name): acts on the last row.
py::object section_select_column(const fl::Args& a) {
    last_row(a.self()).attr("test_select_column")(a.get("column_name"));
    return py::none();
}

// test_select_sort_direction(self, sort_direction): acts on the last row.
py::object section_select_direction(const fl::Args& a) {
    last_row(a.self()).attr("test_select_sort_direction")(a.get("sort_direction"));
    return py::none();
}

py::object build_sort_section(py::module_& m) {
    fl::ClassBuilder cls(m, "SortSection", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "Manages a group of `SortDimension`s.");
    cls.method(fl::Fn("__init__", "self, df, default_column=None", &section_init));
    cls.method(fl::Fn("create_selector", "self, default_column=None, show_delete_button=None, **kwargs",
                      &section_create_selector));
    cls.method(fl::Fn("get_initial_selector", "self", &section_initial_selector));
    cls.method(fl::Fn("get_columns", "self", &section_get_columns));
    cls.method(fl::Fn("get_directions", "self", &section_get_directions));
    cls.method(fl::Fn("get_directions_string", "self", &section_get_directions_string));
    cls.method(fl::Fn("test_select_column", "self, column_name", &section_select_column));
    cls.method(fl::Fn("test_select_sort_direction", "self, sort_direction", &section_select_direction));
    return cls.create();
}

// ---------------------------------------------------------------- SortTransformer

// __init__(self, *args, column=None, **kwargs): `column` presets the initial row.
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // The section works on the frame that get_df returns at this point. A column of None leaves
    // the initial row without a preset.
    self.attr("sort_section") =
        global("SortSection")(self.attr("get_df")(), py::arg("default_column") = a.get("column"));
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(self.attr("sort_section"), self.attr("rename_df_group"));
    return py::none();
}

// is_valid_transformation(self): every row names a column, and each column can be put in order.
// A mixed column (numbers beside texts) would fail inside pandas with a bare TypeError.
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::list columns = self.attr("sort_section").attr("get_columns")();
    // All rows are checked for a column before any data is read, so None never reaches the lookup
    // in the frame below.
    for (py::handle column : columns)
        if (column.is_none()) fl::raise(global("FrameloomError"), py::str(kMissingColumn));
    py::object df = self.attr("get_df")();
    py::object types = global("pd").attr("api").attr("types");
    // Holds the distinct columns. It spares a repeated column a second check, and its size decides
    // on the hash check at the end: rows a, b, a count as 2, rows a, a as 1.
    py::set seen;
    for (py::handle column : columns) {
        if (seen.contains(column)) continue;
        seen.add(column);
        py::object series = df[column];
        // Only object columns go on to the slower checks; those of other dtypes are passed over
        // here.
        if (!fl::truthy(types.attr("is_object_dtype")(series))) continue;
        // Missing values are left out, so texts with a None among them count as "string", not as
        // mixed. [1, "a"] gives "mixed-integer" and ["a", 1.5] gives "mixed"; integers beside
        // floats have a kind of their own and are not held back.
        py::object kind = types.attr("infer_dtype")(series, py::arg("skipna") = true);
        if (!kind.equal(py::str("mixed")) && !kind.equal(py::str("mixed-integer"))) continue;
        // Mixed values may still compare (tuples, say): only a failed ordering refuses.
        try {
            // A trial run: sort_values returns a new series, which is dropped, and the frame stays
            // as it was. The price is one full sort of the column.
            series.attr("sort_values")();
        } catch (py::error_already_set& e) {
            // Only a TypeError means that values could not be compared. Other exceptions go on
            // unchanged, so they are not reported as a problem of mixed types.
            if (!e.matches(PyExc_TypeError)) throw;
            fl::raise(global("FrameloomError"),
                      fl::percent(kUnorderable, global("escape")(column)));
        }
    }
    // Sorting by several columns ranks each column's values by their hash: lists, dicts and
    // sets have none.
    if (py::len(seen) > 1)
        global("refuse_unhashable_columns")(df, columns, "cannot be sorted together with other columns");
    return py::bool_(true);
}

// get_code(self): one sort_values call with parallel lists of columns and flags.
py::object get_code(const fl::Args& a) {
    py::object section = a.self().attr("sort_section");
    py::object to_code = global("string_to_code");
    // For rows a ascending and b descending, by lists a and b and ascending lists True and False.
    // The first row is the main key; b only orders rows that are equal in a. The result goes to
    // DF_NEW, while DF_OLD is only read.
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".sort_values(by="),
                     to_code(section.attr("get_columns")()), py::str(", ascending="),
                     to_code(section.attr("get_directions")()), py::str(")")});
}

// get_description(self)
py::object get_description(const fl::Args& a) {
    py::object section = a.self().attr("sort_section");
    py::list columns = section.attr("get_columns")();
    py::list labels = section.attr("get_directions_string")();
    py::object escape = global("escape");
    py::list keys;
    // One index serves both lists because both come from the same rows in the same order. The two
    // rows a and b above read "a ascending (A-Z), b descending (Z-A)".
    for (std::size_t i = 0; i < columns.size(); ++i)
        keys.append(fl::join({escape(columns[i]), py::str(" "), escape(labels[i])}));
    return fl::join({py::str(kDescriptionPrefix), fl::join(", ", keys)});
}

// get_metainfos(self)
py::object get_metainfos(const fl::Args& a) {
    py::dict infos;
    // Counts rows, not distinct columns: two rows with the same column count as 2.
    infos["sort_dimensions_count"] = py::len(a.self().attr("sort_section").attr("get_columns")());
    return infos;
}

// test_select_column(self, column_name)
py::object select_column(const fl::Args& a) {
    a.self().attr("sort_section").attr("test_select_column")(a.get("column_name"));
    return py::none();
}

// test_select_sort_direction(self, sort_direction: str): "ascending" or "descending".
py::object select_sort_direction(const fl::Args& a) {
    py::object direction = a.get("sort_direction");
    bool ascending = true;
    // The match is exact, so "Ascending" with a capital is refused. The word becomes the flag that
    // the direction options carry.
    if (direction.equal(py::str("ascending"))) {
        ascending = true;
    } else if (direction.equal(py::str("descending"))) {
        ascending = false;
    } else {
        fl::raise(PyExc_Exception, py::str("Invalid sort direction"));
    }
    a.self().attr("sort_section").attr("test_select_sort_direction")(py::bool_(ascending));
    return py::none();
}

py::object build_sort_transformer(py::module_& m) {
    fl::ClassBuilder cls(m, "SortTransformer", {m.attr("Transformation")},
                         "Sort one of multiple columns ascending or descending.");
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_metainfos", "self", &get_metainfos));
    cls.method(fl::Fn("test_select_column", "self, column_name", &select_column));
    cls.method(fl::Fn("test_select_sort_direction", "self, sort_direction: str", &select_sort_direction));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(order_rows_step, m) {
    m.doc() = "The step that sorts the rows by one or more columns.";
    // The modules, helpers and mixins have to be in place before the build calls below, which read
    // their base classes from the module.
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "FrameloomError", "string_to_code", "escape",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Singleselect") = fl::from_import("frameloom.widgets.selectize", "Singleselect");
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
    // The direction options, shared by every row: ascending first.
    m.attr("SORT_ASCENDING") = py::make_tuple("ascending (A-Z)", true);
    // The flag in each pair ends up in the ascending argument of the generated call, so True must
    // stay with the ascending label.
    m.attr("SORT_DESCENDING") = py::make_tuple("descending (Z-A)", false);
    // The order of the three builds is free: no class is a base of another, and they look each
    // other up by name only when an instance is made.
    build_sort_dimension(m);
    build_sort_section(m);
    build_sort_transformer(m);
}
