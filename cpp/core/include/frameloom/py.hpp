// py.hpp: the one header every frameloom translation unit includes first.
// Python.h must precede the standard headers, so this file comes before any other include.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

// The core is a shared library; modules are built with hidden visibility, so what they
// call in it must be exported explicitly.
#define FL_API __attribute__((visibility("default")))

namespace fl {

// Text of a Python object as a std::string (str() of it).
FL_API std::string to_string(py::handle value);

// content.get(key, "") as a std::string: how widget messages name their kind.
FL_API std::string get_str(py::handle mapping, const char* key);

}  // namespace fl
