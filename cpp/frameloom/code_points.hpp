// code_points.hpp: a Python text as the code points that the C++ readers of code and formulas
// (code_tokens.hpp, formula_scopes.hpp) take.
#pragma once

#include "frameloom/py.hpp"

#include <string>

namespace fl {

inline std::u32string code_points(py::handle text) {
    PyObject* s = text.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    std::u32string out(static_cast<std::size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = PyUnicode_READ(kind, data, i);
    return out;
}

}  // namespace fl
