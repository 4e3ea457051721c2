// mapping_editor.cpp: frameloom.widget_combinations.mapping_editor, DictInput, a mapping
// edited row by row, and its rows: _BaseDictItem (a key input, a value input, a delete
// button) laid out side by side (SideBySideDictItem) or as a key above its indented value
// (IndentationDictItem). Built from ipywidgets' boxes and the row-group mixins.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "row_editor.hpp"

namespace {

constexpr auto kModule = "frameloom.widget_combinations.mapping_editor";
const fl::Globals global{kModule};

// Twelve non-breaking spaces: the indentation of the value line below its key.
constexpr auto kIndentation = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

// ---------------------------------------------------------------- _BaseDictItem

// __init__(self, focus_after_init=True, key_class=None, key_kwargs={}, key_is_valid=_accept_all_keys,
//          value_class=None, value_kwargs={}, value_is_valid=_accept_all_values, **kwargs)
py::object item_init(const fl::Args& a) {
    py::object self = a.self();
    py::object key_class = a.get("key_class"), value_class = a.get("value_class");
    // Checked before any widget exists, so a refused row leaves no open widget behind.
    fl::row_editor::require_class(self, key_class, "key_class", "key input");
    fl::row_editor::require_class(self, value_class, "value_class", "value input");
    py::dict key_kwargs = fl::row_editor::copied_kwargs(a.get("key_kwargs"), "key_kwargs");
    py::dict value_kwargs = fl::row_editor::copied_kwargs(a.get("value_kwargs"), "value_kwargs");
    fl::init_super(a);
    self.attr("add_class")(fl::row_editor::kOverflowVisible);
    self.attr("key_is_valid") = a.get("key_is_valid");
    self.attr("value_is_valid") = a.get("value_is_valid");
    key_kwargs["focus_after_init"] = a.get("focus_after_init");
    self.attr("key_item") = key_class(**key_kwargs);
    // The value input gets no focus_after_init: only the key takes the focus.
    self.attr("value_item") = value_class(**value_kwargs);
    self.attr("render")();
    return py::none();
}

// render(self): the row classes lay the row out.
py::object item_render(const fl::Args&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// is_valid(self): the value is judged only when the key passes; results are returned as
// they are, callers use their truth value.
py::object item_is_valid(const fl::Args& a) {
    py::object self = a.self();
    py::object key_result = self.attr("key_is_valid")(self.attr("key_item").attr("value"));
    if (!fl::truthy(key_result)) return key_result;
    return self.attr("value_is_valid")(self.attr("value_item").attr("value"));
}

// key (read-only)
py::object item_key(const fl::Args& a) { return a.self().attr("key_item").attr("value"); }

// value (read-only)
py::object item_value(const fl::Args& a) { return a.self().attr("value_item").attr("value"); }

py::object build_base_dict_item(py::module_& m, py::object accept_keys, py::object accept_values) {
    fl::ClassBuilder cls(m, "_BaseDictItem", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "One row of a `DictInput`: a key input and a value input of the caller's classes and a "
                         "delete button; subclasses lay them out in `render`.");
    cls.method(fl::Fn("__init__",
                      "self, focus_after_init=True, key_class=None, key_kwargs={}, key_is_valid=?, "
                      "value_class=None, value_kwargs={}, value_is_valid=?, **kwargs",
                      &item_init)
                   .defaults({std::move(accept_keys), std::move(accept_values)}));
    cls.method(fl::Fn("render", "self", &item_render));
    cls.method(fl::Fn("is_valid", "self", &item_is_valid));
    cls.property("key", fl::Fn("key", "self", &item_key), std::nullopt, "The value of the row's key input.");
    cls.property("value", fl::Fn("value", "self", &item_value), std::nullopt, "The value of the row's value input.");
    return cls.create();
}

// ---------------------------------------------------------------- SideBySideDictItem

// render(self): key, value, delete button in one line.
py::object side_by_side_render(const fl::Args& a) {
    py::object self = a.self();
    py::list children;
    children.append(self.attr("key_item"));
    children.append(self.attr("value_item"));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
    return py::none();
}

py::object build_side_by_side(py::module_& m) {
    fl::ClassBuilder cls(m, "SideBySideDictItem", {m.attr("_BaseDictItem")},
                         "A row with the key, the value and the delete button side by side.");
    cls.method(fl::Fn("render", "self", &side_by_side_render));
    return cls.create();
}

// ---------------------------------------------------------------- IndentationDictItem

// render(self): the key above its indented value, the delete button beside both lines.
py::object indentation_render(const fl::Args& a) {
    py::object self = a.self(), widgets = global("widgets");
    py::list value_line;
    value_line.append(widgets.attr("HTML")(kIndentation));
    value_line.append(self.attr("value_item"));
    py::list lines;
    lines.append(self.attr("key_item"));
    lines.append(widgets.attr("HBox")(value_line));
    py::list children;
    children.append(widgets.attr("VBox")(lines));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
    return py::none();
}

py::object build_indentation(py::module_& m) {
    fl::ClassBuilder cls(m, "IndentationDictItem", {m.attr("_BaseDictItem")},
                         "A row with the key above its indented value and the delete button to the right.");
    cls.method(fl::Fn("render", "self", &indentation_render));
    return cls.create();
}

// ---------------------------------------------------------------- DictInput

// __init__(self, header=None, item_class=SideBySideDictItem, add_button_text="add", focus_after_init=False, **kwargs)
py::object input_init(const fl::Args& a) {
    fl::row_editor::init_editor(global, a, "item_class");
    return py::none();
}

// create_selector(self, focus_after_init=True, show_delete_button=None, **kwargs): the
// editor's keywords, then this call's, then the row's place in the group; later wins. The
// row class is read anew for every row.
py::object input_create_selector(const fl::Args& a) {
    return a.self().attr("item_class")(**fl::row_editor::row_keywords(a));
}

// value (read-only): equal keys keep the first row's place and the last row's value, as a
// dictionary does.
py::object input_value(const fl::Args& a) {
    py::dict mapping;
    for (py::handle row : a.self().attr("get_selectors")()) {
        if (!fl::truthy(row.attr("is_valid")())) continue;
        py::object key = row.attr("key");
        mapping[key] = row.attr("value");
    }
    return mapping;
}

py::object build_dict_input(py::module_& m) {
    fl::ClassBuilder cls(m, "DictInput", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         R"(A mapping from keys to values, edited row by row.

Parameters
----------
header : widget, optional
    Shown above the rows; an empty box by default.
item_class : class
    The row class: `SideBySideDictItem` (default) or `IndentationDictItem`.
add_button_text : str
    Text of the button that adds a row.
focus_after_init : bool
    Whether the first row's key input takes the keyboard focus once it is shown.
**kwargs
    Handed to every row: `key_class`, `key_kwargs`, `key_is_valid`, `value_class`,
    `value_kwargs` and `value_is_valid`.)");
    cls.method(fl::Fn("__init__",
                      "self, header=None, item_class=?, add_button_text='add', focus_after_init=False, **kwargs",
                      &input_init)
                   .defaults({m.attr("SideBySideDictItem")}));
    cls.method(fl::Fn("create_selector", "self, focus_after_init=True, show_delete_button=None, **kwargs",
                      &input_create_selector));
    cls.method(fl::Fn("get_initial_selector", "self", &fl::row_editor::get_initial_selector));
    cls.property("value", fl::Fn("value", "self", &input_value), std::nullopt,
                 "The accepted rows as a dictionary from key to value.");
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(mapping_editor, m) {
    m.doc() = "The key/value editor: a mapping edited row by row, in two row layouts.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("SelectorGroupMixin") = fl::from_import("frameloom.transformations.step_scaffolding", "SelectorGroupMixin");
    m.attr("SelectorMixin") = fl::from_import("frameloom.transformations.step_scaffolding", "SelectorMixin");
    py::object accept_keys = fl::def(m, fl::Fn("_accept_all_keys", "value", &fl::row_editor::accept_all).doc("Accept every key."));
    py::object accept_values =
        fl::def(m, fl::Fn("_accept_all_values", "value", &fl::row_editor::accept_all).doc("Accept every value."));
    build_base_dict_item(m, accept_keys, accept_values);
    build_side_by_side(m);
    build_indentation(m);
    build_dict_input(m);
}
