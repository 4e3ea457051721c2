// row_editor.hpp: what the list editor and the key/value editor share: the checks of the
// keywords that build a row's inputs, and the editor around the rows (its __init__, the
// keywords of a new row, its first row). Each module builds its own classes from these.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

namespace fl::row_editor {

// Rows hold popups (choice lists) that must not be clipped by the editor's boxes.
constexpr auto kOverflowVisible = "frameloom-overflow-visible";

// Without an input class a row cannot be built at all; the root object type as a default
// would only say "takes no arguments", without naming the keyword.
inline void require_class(py::handle row, py::handle cls, const char* keyword, const char* what) {
    if (!cls.is_none()) return;
    fl::raise(PyExc_TypeError, py::str("{}() missing the keyword '{}': the widget class of the row's {}")
                                   .format(py::type::of(row).attr("__name__"), keyword, what));
}

// The caller's keywords for an input, copied: the caller's mapping is never changed. Not a
// mapping: a TypeError that names the keyword, where `**` would fail deep in the call.
inline py::dict copied_kwargs(py::handle kwargs, const char* keyword) {
    py::object mapping = py::module_::import("collections.abc").attr("Mapping");
    if (!fl::is_instance(kwargs, mapping))
        fl::raise(PyExc_TypeError, py::str("{} must be a mapping of keywords, not {}")
                                       .format(keyword, py::type::of(kwargs).attr("__name__")));
    py::dict copy;
    copy.attr("update")(kwargs);
    return copy;
}

// _accept_all(value): a default validator; every value counts.
inline py::object accept_all(const fl::Args&) { return py::bool_(true); }

// The editor's __init__(self, header=None, ..., add_button_text="add", focus_after_init=False,
// **kwargs), for the module of `global`. `row_attribute`, when given, names one more parameter kept on the editor before
// the first row is made (the key/value editor's row class).
inline void init_editor(const fl::Globals& global, const fl::Args& a, const char* row_attribute = nullptr) {
    py::object self = a.self();
    // A new box per editor: a shared default widget could be shown in one place only.
    py::object header = a.get("header");
    if (header.is_none()) header = global("widgets").attr("VBox")();
    a.super_().attr("__init__")();
    self.attr("add_class")(kOverflowVisible);
    // In place before the first row is made, which reads them.
    if (row_attribute) self.attr(row_attribute) = a.get(row_attribute);
    self.attr("kwargs") = a.get("kwargs");
    self.attr("focus_after_init") = a.get("focus_after_init");
    self.attr("init_selector_group")(py::arg("add_button_text") = a.get("add_button_text"));
    py::list children;
    children.append(header);
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

// The keywords of a new row, from create_selector(self, focus_after_init=True,
// show_delete_button=None, **kwargs): the editor's keywords, then this call's, then the
// row's place in the group; later wins.
inline py::dict row_keywords(const fl::Args& a) {
    py::object self = a.self();
    py::dict merged;
    merged.attr("update")(self.attr("kwargs"));
    merged.attr("update")(a.get("kwargs"));
    merged["focus_after_init"] = a.get("focus_after_init");
    merged["selector_group"] = self;
    merged["show_delete_button"] = a.get("show_delete_button");
    return merged;
}

// get_initial_selector(self): the first row cannot be deleted.
inline py::object get_initial_selector(const fl::Args& a) {
    py::object self = a.self();
    return self.attr("create_selector")(py::arg("focus_after_init") = self.attr("focus_after_init"),
                                        py::arg("show_delete_button") = false);
}

}  // namespace fl::row_editor
