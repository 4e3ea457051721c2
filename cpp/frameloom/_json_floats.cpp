// _json_floats.cpp: frameloom._json_floats, a widget's state with the floats that JSON has no
// word for (NaN, infinities) as None, JSON's null.
//
// A frame's missing values reach a figure's lists as NaN (a text column's missing values, sent
// as a list); jupyter_client writes such a message with null in their place, warns on the
// kernel's stderr that it will refuse such messages, and the page's Log console shows the
// warning. A figure's state is walked at every message, tens of thousands of values: compiled,
// and copying nothing where there is nothing to replace (the usual case).
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

#include <cmath>

namespace {

constexpr auto kWhere = " while looking for floats that JSON cannot write";

py::object finite(py::handle value);

// A list or tuple with its items made finite: itself where none changed, else a copy of its type.
py::object finite_items(py::handle value) {
    const bool is_list = PyList_Check(value.ptr());
    const Py_ssize_t n = is_list ? PyList_GET_SIZE(value.ptr()) : PyTuple_GET_SIZE(value.ptr());
    py::object copy;  // made at the first item that changes
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = is_list ? PyList_GET_ITEM(value.ptr(), i) : PyTuple_GET_ITEM(value.ptr(), i);
        py::object made = finite(item);
        if (!copy && made.ptr() == item) continue;
        if (!copy) {
            copy = py::reinterpret_steal<py::object>(is_list ? PyList_New(n) : PyTuple_New(n));
            if (!copy) throw py::error_already_set();
            for (Py_ssize_t j = 0; j < n; ++j) {
                PyObject* kept = is_list ? PyList_GET_ITEM(value.ptr(), j) : PyTuple_GET_ITEM(value.ptr(), j);
                Py_INCREF(kept);
                if (is_list) PyList_SET_ITEM(copy.ptr(), j, kept);
                else PyTuple_SET_ITEM(copy.ptr(), j, kept);
            }
        }
        PyObject* old = is_list ? PyList_GET_ITEM(copy.ptr(), i) : PyTuple_GET_ITEM(copy.ptr(), i);
        if (is_list) PyList_SET_ITEM(copy.ptr(), i, made.release().ptr());
        else PyTuple_SET_ITEM(copy.ptr(), i, made.release().ptr());
        Py_DECREF(old);
    }
    return copy ? copy : py::reinterpret_borrow<py::object>(value);
}

// A dict with its values made finite: itself where none changed, else a plain dict.
py::object finite_values(py::handle value) {
    py::object copy;
    PyObject *key, *item;
    Py_ssize_t at = 0;
    while (PyDict_Next(value.ptr(), &at, &key, &item)) {
        py::object made = finite(item);
        if (made.ptr() == item) continue;
        if (!copy) {
            copy = py::reinterpret_steal<py::object>(PyDict_Copy(value.ptr()));
            if (!copy) throw py::error_already_set();
        }
        // The copy changes, never the dict walked.
        if (PyDict_SetItem(copy.ptr(), key, made.ptr()) < 0) throw py::error_already_set();
    }
    return copy ? copy : py::reinterpret_borrow<py::object>(value);
}

// No Python code runs here (no hash, no comparison, no call), so no other thread can change
// what is walked meanwhile.
py::object finite(py::handle value) {
    PyObject* v = value.ptr();
    if (PyFloat_Check(v)) return std::isfinite(PyFloat_AS_DOUBLE(v)) ? py::reinterpret_borrow<py::object>(v) : py::none();
    const bool sequence = PyList_Check(v) || PyTuple_Check(v);
    if (!sequence && !PyDict_Check(v)) return py::reinterpret_borrow<py::object>(v);
    if (Py_EnterRecursiveCall(kWhere)) throw py::error_already_set();
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;
    return sequence ? finite_items(value) : finite_values(value);
}

// json_floats(value)
py::object json_floats(const fl::Args& a) { return finite(a.get("value")); }

}  // namespace

PYBIND11_MODULE(_json_floats, m) {
    m.doc() = "A widget's state with the floats that JSON has no word for as None.";
    fl::def(m, fl::Fn("json_floats", "value", &json_floats)
                   .doc("`value` with every float in it, in its dicts, lists and tuples, that JSON has no word "
                        "for (NaN, an infinity) as None, JSON's null; `value` itself where it holds none. A "
                        "changed dict comes back as a new dict, a changed list or tuple as a new list or tuple; "
                        "other values (binary buffers among them) are left as they are."));
}
