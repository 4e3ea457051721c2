// relabel_step.cpp: frameloom.transformations.relabel_step, the renaming of columns: several
// at once (RenameMultipleColumnsTransformation with its rows RenameSection/RenameEntry), one
// (RenameColumnTransformation), and the inline rename box RenameColumnQuickAccess.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Renames columns by generating pandas rename calls, from a group of rows, from a single form or
// from an inline box. In the group, each row pairs a dropdown with a text input, and the section
// gathers the rows into one dict that the step writes out as code. The single form holds one such
// pair and remembers a requested column that the frame lacks, so that validation can name it. The
// inline box generates nothing itself: it builds the single step with its column and new name and
// executes it at once.
constexpr auto kModule = "frameloom.transformations.relabel_step";
const fl::Globals global{kModule};

constexpr auto kNoColumnError = "No column is chosen.<br>Please choose the column to rename";
// The inline box keeps its column for good: after another step renamed or dropped it.
constexpr auto kMissingColumnError = "There is no column '%s' in the dataframe.<br>Please choose the column to rename";

// What a text input shows for a label: nothing for no label, else the label's text.
py::str input_text(py::handle label) {
    // Without this case Python's str would show the text "None". Other labels become text, so the
    // number 2020 shows as "2020".
    if (label.is_none()) return py::str("");
    return py::str(label);
}

// {old: new, ...} with every label written by string_to_code, whatever it holds.
py::str mapping_literal(py::handle mapping) {
    py::object string_to_code = global("string_to_code");
    py::list entries;
    // Iterating a dict yields its keys in insertion order, so the entries follow the rows. Both
    // sides go through string_to_code, which keeps quotes inside a name from breaking the
    // generated code. An empty mapping gives {}.
    for (py::handle key : mapping)
        entries.append(fl::join({string_to_code(key), py::str(": "), string_to_code(mapping[key])}));
    return fl::join({py::str("{"), fl::join(", ", entries), py::str("}")});
}

// ---------------------------------------------------------------- RenameMultipleColumnsTransformation

// __init__(self, *args, column=None, **kwargs): `column` presets nothing.
py::object multiple_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    // The section gets the step itself as well as the frame, because each row hands the step on to
    // its text input as the execute argument.
    self.attr("rename_section") = global("RenameSection")(self, self.attr("get_df")());
    return py::none();
}

// render(self)
py::object multiple_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")("Rename column(s)");
    self.attr("set_content")(self.attr("rename_section"), self.attr("rename_df_group"));
    return py::none();
}

// get_description(self)
py::object multiple_get_description(const fl::Args& a) {
    py::object mapping = a.self().attr("rename_section").attr("get_rename_dict")();
    // Counts the entries of the dict, not the rows: two rows for the same column make one entry
    // and so read as a single rename.
    return py::str(py::len(mapping) > 1 ? "<b>Rename multiple columns</b>" : "<b>Rename column</b>");
}

// get_code(self)
py::object multiple_get_code(const fl::Args& a) {
    py::object mapping = a.self().attr("rename_section").attr("get_rename_dict")();
    // Reads DF_OLD and assigns to DF_NEW, unlike the single rename below, which assigns back to
    // DF_OLD.
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".rename(columns="),
                     mapping_literal(mapping), py::str(")")});
}

// test_set_rename(self, old_column_name, new_column_name): sets the last row.
py::object multiple_test_set_rename(const fl::Args& a) {
    py::list rows = a.self().attr("rename_section").attr("get_selectors")();
    // The index -1 follows Python and means the last row, so the group must not be empty.
    rows[py::int_(-1)].attr("test_set_rename")(a.get("old_column_name"), a.get("new_column_name"));
    return py::none();
}

py::object build_rename_multiple(py::module_& m) {
    fl::ClassBuilder cls(m, "RenameMultipleColumnsTransformation", {m.attr("Transformation")},
                         "Rename one or more columns.");
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &multiple_init));
    cls.method(fl::Fn("render", "self", &multiple_render));
    cls.method(fl::Fn("get_description", "self", &multiple_get_description));
    cls.method(fl::Fn("get_code", "self", &multiple_get_code));
    cls.method(fl::Fn("test_set_rename", "self, old_column_name, new_column_name", &multiple_test_set_rename));
    return cls.create();
}

// ---------------------------------------------------------------- RenameSection

// __init__(self, transformation, df)
py::object section_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    // In place before the first row is made: rows read both.
    self.attr("df") = a.get("df");
    self.attr("transformation") = a.get("transformation");
    // Sets up the group and the add button, which are read just below; the children can therefore
    // not be put together any earlier.
    self.attr("init_selector_group")("add column");
    py::list children;
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
    return py::none();
}

// create_selector(self, show_delete_button=None, **kwargs)
py::object section_create_selector(const fl::Args& a) {
    py::object self = a.self();
    // The column list is read from the stored frame for each new row. The section passes itself
    // along, and through it the row reaches the transformation.
    return global("RenameEntry")(py::list(self.attr("df").attr("columns")), py::arg("selector_group") = self,
                                 py::arg("show_delete_button") = a.get("show_delete_button"));
}

// get_rename_dict(self): a row without a chosen column (a frame without columns) renames
// nothing.
py::object section_get_rename_dict(const fl::Args& a) {
    py::dict mapping;
    for (py::handle row : a.self().attr("get_selectors")()) {
        py::object old_name = row.attr("column_dropdown").attr("value");
        if (old_name.is_none()) continue;
        // The old name is the key, so a later row for the same column replaces an earlier one: a
        // to x, then a to y, gives only a to y. A row whose name was left alone maps the column to
        // itself, which changes nothing.
        mapping[old_name] = row.attr("new_name").attr("value");
    }
    return mapping;
}

py::object build_rename_section(py::module_& m) {
    fl::ClassBuilder cls(m, "RenameSection", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         "Manages a group of `RenameEntry`s.");
    cls.method(fl::Fn("__init__", "self, transformation, df", &section_init));
    cls.method(fl::Fn("create_selector", "self, show_delete_button=None, **kwargs", &section_create_selector));
    cls.method(fl::Fn("get_rename_dict", "self", &section_get_rename_dict));
    return cls.create();
}

// ---------------------------------------------------------------- RenameEntry

// The row's dropdown callback (held: the row): the new name starts as the chosen column's.
py::object adjust_new_name(const fl::Args& a) {
    // Replaces whatever stands in the input, so a name typed before the column is changed is lost.
    // With no column chosen the input becomes empty.
    a.held(0).attr("new_name").attr("value") = input_text(a.get("dropdown").attr("value"));
    return py::none();
}

// __init__(self, column_options, **kwargs)
py::object entry_init(const fl::Args& a) {
    py::object self = a.self();
    // Comes first, because selector_group and delete_selector_button are read below and are not
    // set in this method.
    fl::init_super(a);
    py::object dropdown = global("SingleColumnSelector")(py::arg("options") = a.get("column_options"), py::arg("set_soft_value") = true,
                                                         py::arg("focus_after_init") = true, py::arg("width") = "sm");
    self.attr("column_dropdown") = dropdown;
    // The first value is copied here by hand, since the callback that does it later is not
    // registered yet.
    self.attr("new_name") = global("Text")(py::arg("value") = input_text(dropdown.attr("value")),
                                           py::arg("execute") = self.attr("selector_group").attr("transformation"));
    // Registered only after new_name exists, because the callback writes to it. The held self is
    // the row that adjust_new_name gets back as held(0).
    dropdown.attr("on_change")(fl::nested("RenameEntry.__init__", kModule,
                                          fl::Fn("adjust_new_name", "dropdown", &adjust_new_name).hold({self})));
    py::list children;
    children.append(dropdown);
    children.append(global("widgets").attr("HTML")("&nbsp;to&nbsp;"));
    children.append(self.attr("new_name"));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
    return py::none();
}

// test_set_rename(self, old_column_name, new_column_name)
py::object entry_test_set_rename(const fl::Args& a) {
    py::object self = a.self();
    // The column must be set before the new name. Changing the dropdown can run adjust_new_name,
    // which overwrites the input; in the reverse order the given new name would be replaced by the
    // old one.
    self.attr("column_dropdown").attr("value") = a.get("old_column_name");
    self.attr("new_name").attr("value") = a.get("new_column_name");
    return py::none();
}

py::object build_rename_entry(py::module_& m) {
    fl::ClassBuilder cls(m, "RenameEntry", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "Manages a (<old_column_name>, <new_column_name>) pair.");
    cls.method(fl::Fn("__init__", "self, column_options, **kwargs", &entry_init));
    cls.method(fl::Fn("test_set_rename", "self, old_column_name, new_column_name", &entry_test_set_rename));
    return cls.create();
}

// ---------------------------------------------------------------- RenameColumnTransformation

// __init__(self, *args, column=None, new_name=None, **kwargs)
py::object single_init(const fl::Args& a) {
    py::object self = a.self();
    py::object column = a.get("column"), new_name = a.get("new_name");
    fl::init_super(a);
    // Without a given name the input starts with the column's present name, ready to be edited.
    if (new_name.is_none()) new_name = column;
    py::list columns(self.attr("get_df")().attr("columns"));
    // A column the frame no longer has is not chosen; running then says so.
    const bool missing = !column.is_none() && !columns.contains(column);
    // Kept only for the error text. It lets is_valid_transformation tell a column that has gone
    // from one that was never given.
    self.attr("_missing_column") = missing ? column : py::none();
    // A missing column is not among the options, so the dropdown starts empty instead of being
    // given a value it does not offer.
    self.attr("column_dropdown") = global("SingleColumnSelector")(
        py::arg("options") = columns, py::arg("value") = missing ? py::none() : column, py::arg("width") = "md");
    // Filled even when the column is missing, so a requested new name is not lost while another
    // column is chosen.
    self.attr("new_name_input") = global("Text")(py::arg("value") = input_text(new_name),
                                                 py::arg("focus_after_init") = true, py::arg("execute") = self);
    return py::none();
}

// render(self)
py::object single_render(const fl::Args& a) {
    py::object self = a.self();
    py::object html = global("widgets").attr("HTML");
    self.attr("set_title")("Rename column");
    self.attr("set_content")(html("Rename"), self.attr("column_dropdown"), html("To"), self.attr("new_name_input"));
    return py::none();
}

// is_valid_transformation(self): a step opened without a column renames nothing until one
// is chosen.
py::object single_is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // Looks at the dropdown as it is now: once a column is chosen, a missing one remembered from
    // the start no longer matters.
    if (!py::object(self.attr("column_dropdown").attr("value")).is_none()) return py::bool_(true);
    py::object missing = self.attr("_missing_column");
    // No column was ever given, so there is no name to report; the next line handles the one that
    // could not be found.
    if (missing.is_none()) fl::raise(global("FrameloomError"), py::str(kNoColumnError));
    // No return follows, so the function relies on fl::raise not coming back. The name is escaped
    // because the message holds markup.
    fl::raise(global("FrameloomError"), fl::percent(kMissingColumnError, global("escape")(missing)));
}

// get_description(self)
py::object single_get_description(const fl::Args& a) {
    py::object self = a.self(), escape = global("escape");
    // Both names are escaped, as the description is HTML and the new name is free text from the
    // user.
    return fl::join({py::str("<b>Rename column</b> '"), escape(self.attr("column_dropdown").attr("value")),
                     py::str("' to '"), escape(self.attr("new_name_input").attr("value")), py::str("'")});
}

// get_code(self)
py::object single_get_code(const fl::Args& a) {
    py::object self = a.self(), string_to_code = global("string_to_code"), df_old = global("DF_OLD");
    // Column a with the input b yields a rename whose mapping has the one entry a to b, assigned
    // back to the name it was read from.
    return fl::join({df_old, py::str(" = "), df_old, py::str(".rename(columns={"),
                     string_to_code(self.attr("column_dropdown").attr("value")), py::str(": "),
                     string_to_code(self.attr("new_name_input").attr("value")), py::str("})")});
}

py::object build_rename_column(py::module_& m) {
    fl::ClassBuilder cls(m, "RenameColumnTransformation", {m.attr("Transformation")}, "Rename a single column.");
    // The parameter names in the signature text are the ones the method asks for with a.get, so
    // the two have to be changed together.
    cls.method(fl::Fn("__init__", "self, *args, column=None, new_name=None, **kwargs", &single_init));
    cls.method(fl::Fn("render", "self", &single_render));
    cls.method(fl::Fn("is_valid_transformation", "self", &single_is_valid_transformation));
    cls.method(fl::Fn("get_description", "self", &single_get_description));
    cls.method(fl::Fn("get_code", "self", &single_get_code));
    return cls.create();
}

// ---------------------------------------------------------------- RenameColumnQuickAccess

// The box's Enter and click handler (held: the box): renames at once, without a form.
py::object relabel_step(const fl::Args& a) {
    py::object box = a.held(0);
    py::object new_name = box.attr("new_name_input").attr("value");
    // An unchanged name ends here, so pressing the button without an edit adds no step.
    if (new_name.equal(box.attr("column"))) return py::none();
    // The frame history travels through *args to the base class. The constructor compares the
    // column with the frame's present columns, so one that has since gone is noticed although the
    // box still holds it.
    py::object step = global("RenameColumnTransformation")(box.attr("frame_history"), py::arg("column") = box.attr("column"),
                                                           py::arg("new_name") = new_name);
    // The box has no outlet of its own and lends the step that of its parent view. It is set
    // before execute, so that it is in place while the step runs.
    step.attr("outlet") = box.attr("parent_view").attr("outlet");
    step.attr("execute")();
    return py::none();
}

// __init__(self, frame_history, column, parent_view)
py::object quick_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    // These three are kept for the handler, which runs long after the constructor has returned and
    // reads them from the box.
    self.attr("frame_history") = a.get("frame_history");
    self.attr("column") = a.get("column");
    self.attr("parent_view") = a.get("parent_view");
    py::object input = global("Text")(py::arg("value") = input_text(a.get("column")), py::arg("focus_after_init") = true);
    self.attr("new_name_input") = input;
    // One handler serves both the text input and the button. It leaves its widget argument unused
    // and works on the held box, so it does not matter which of the two called it.
    py::object handler = fl::nested("RenameColumnQuickAccess.__init__", kModule,
                                    fl::Fn("relabel_step", "widget", &relabel_step).hold({self}));
    input.attr("on_submit")(handler);
    py::list children;
    children.append(input);
    children.append(global("Button")(py::arg("description") = "Rename", py::arg("on_click") = handler));
    self.attr("children") = children;
    return py::none();
}

py::object build_quick_access(py::module_& m) {
    fl::ClassBuilder cls(m, "RenameColumnQuickAccess", {m.attr("widgets").attr("HBox")},
                         "An inline rename column widget.");
    cls.method(fl::Fn("__init__", "self, frame_history, column, parent_view", &quick_init));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(relabel_step, m) {
    m.doc() = "Renaming columns: several at once, one, and the inline rename box.";
    // What follows fills the module with the names that the methods fetch through global. The
    // widgets module, the mixins and Transformation are needed even earlier, as the build calls
    // read their base classes from here.
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "FrameloomError", "escape", "string_to_code"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    // This step is built before the section and row classes it uses, which works because they are
    // looked up only when an instance is made.
    build_rename_multiple(m);
    build_rename_section(m);
    build_rename_entry(m);
    build_rename_column(m);
    build_quick_access(m);
}
