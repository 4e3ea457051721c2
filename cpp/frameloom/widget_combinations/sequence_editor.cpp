// sequence_editor.cpp: frameloom.widget_combinations.sequence_editor, ListInput, a list of
// values edited row by row, and ListItem, its row (an input of the caller's class and a
// delete button). Built from ipywidgets' boxes and the row-group mixins; no view of its own.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "row_editor.hpp"

namespace {

constexpr auto kModule = "frameloom.widget_combinations.sequence_editor";
const fl::Globals global{kModule};

// ---------------------------------------------------------------- ListItem

// __init__(self, focus_after_init=True, item_class=None, item_kwargs={}, item_is_valid=_accept_all, **kwargs)
py::object item_init(const fl::Args& a) {
    py::object self = a.self();
    py::object item_class = a.get("item_class");
    // Checked before any widget exists, so a refused row leaves no open widget behind.
    fl::row_editor::require_class(self, item_class, "item_class", "input");
    py::dict item_kwargs = fl::row_editor::copied_kwargs(a.get("item_kwargs"), "item_kwargs");
    fl::init_super(a);
    self.attr("add_class")(fl::row_editor::kOverflowVisible);
    self.attr("item_is_valid") = a.get("item_is_valid");
    item_kwargs["focus_after_init"] = a.get("focus_after_init");
    self.attr("item_input") = item_class(**item_kwargs);
    self.attr("render")();
    return py::none();
}

// render(self)
py::object item_render(const fl::Args& a) {
    py::object self = a.self();
    py::list children;
    children.append(self.attr("item_input"));
    children.append(self.attr("delete_selector_button"));
    self.attr("children") = children;
    return py::none();
}

// is_valid(self): the validator's result as it is; callers use its truth value.
py::object row_is_valid(const fl::Args& a) {
    py::object self = a.self();
    return self.attr("item_is_valid")(self.attr("item_input").attr("value"));
}

// value (read-only)
py::object item_value(const fl::Args& a) { return a.self().attr("item_input").attr("value"); }

py::object build_list_item(py::module_& m, py::object accept) {
    fl::ClassBuilder cls(m, "ListItem", {m.attr("SelectorMixin"), m.attr("widgets").attr("HBox")},
                         "One row of a `ListInput`: an input widget of the caller's class and a delete button.");
    cls.method(fl::Fn("__init__",
                      "self, focus_after_init=True, item_class=None, item_kwargs={}, item_is_valid=?, **kwargs",
                      &item_init)
                   .defaults({std::move(accept)}));
    cls.method(fl::Fn("render", "self", &item_render));
    cls.method(fl::Fn("is_valid", "self", &row_is_valid));
    cls.property("value", fl::Fn("value", "self", &item_value), std::nullopt, "The value of the row's input.");
    return cls.create();
}

// ---------------------------------------------------------------- ListInput

// __init__(self, header=None, add_button_text="add", focus_after_init=False, **kwargs)
py::object input_init(const fl::Args& a) {
    fl::row_editor::init_editor(global, a);
    return py::none();
}

// create_selector(self, focus_after_init=True, show_delete_button=None, **kwargs): the
// editor's keywords, then this call's, then the row's place in the group; later wins.
py::object input_create_selector(const fl::Args& a) { return global("ListItem")(**fl::row_editor::row_keywords(a)); }

// value (read-only): each validator runs once per row and read.
py::object input_value(const fl::Args& a) {
    py::list values;
    for (py::handle row : a.self().attr("get_selectors")())
        if (fl::truthy(row.attr("is_valid")())) values.append(row.attr("value"));
    return values;
}

py::object build_list_input(py::module_& m) {
    fl::ClassBuilder cls(m, "ListInput", {m.attr("SelectorGroupMixin"), m.attr("widgets").attr("VBox")},
                         R"(A list of values, edited row by row.

Parameters
----------
header : widget, optional
    Shown above the rows; an empty box by default.
add_button_text : str
    Text of the button that adds a row.
focus_after_init : bool
    Whether the first row's input takes the keyboard focus once it is shown.
**kwargs
    Handed to every row: `item_class` (the input widget class), `item_kwargs` (its
    keywords) and `item_is_valid` (which rows count in `value`).)");
    cls.method(fl::Fn("__init__", "self, header=None, add_button_text='add', focus_after_init=False, **kwargs",
                      &input_init));
    cls.method(fl::Fn("create_selector", "self, focus_after_init=True, show_delete_button=None, **kwargs",
                      &input_create_selector));
    cls.method(fl::Fn("get_initial_selector", "self", &fl::row_editor::get_initial_selector));
    cls.property("value", fl::Fn("value", "self", &input_value), std::nullopt,
                 "The values of the accepted rows, in row order.");
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(sequence_editor, m) {
    m.doc() = "The list editor: a list of values edited row by row.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("SelectorGroupMixin") = fl::from_import("frameloom.transformations.step_scaffolding", "SelectorGroupMixin");
    m.attr("SelectorMixin") = fl::from_import("frameloom.transformations.step_scaffolding", "SelectorMixin");
    py::object accept = fl::def(m, fl::Fn("_accept_all", "value", &fl::row_editor::accept_all).doc("Accept every value."));
    build_list_item(m, accept);
    build_list_input(m);
}
