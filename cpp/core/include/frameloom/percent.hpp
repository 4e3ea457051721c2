// percent.hpp: Python's `format % values` for C++ callers, the one way the modules fill the
// %s slots of their texts and code templates.
#pragma once

#include "frameloom/py.hpp"

namespace fl {

// `format % values`: `values` is a tuple for several slots, or one value for one slot (a tuple
// given as the one value must be wrapped in a tuple of its own, as in Python).
inline py::str percent(py::handle format, py::handle values) {
    return py::str(format).attr("__mod__")(values);
}

inline py::str percent(const char* format, py::handle values) { return percent(py::str(format), values); }

}  // namespace fl
