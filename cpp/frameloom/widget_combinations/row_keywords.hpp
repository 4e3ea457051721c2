// row_keywords.hpp: what the rows of the list editor and of the key/value editor check in
// the keywords that build their inputs.
#pragma once

#include "frameloom/py.hpp"

namespace fl_rows {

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

}  // namespace fl_rows
