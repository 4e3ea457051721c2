// _threads.cpp: frameloom._threads, callbacks of the garbage collector's that run Python code
// only on the threads they are meant for.
//
// CPython 3.11 keeps the depth of the AST it is building in state that every thread shares.
// A callback written in Python runs bytecode inside every collection, and bytecode may hand
// the interpreter to another thread: a collection inside the main thread's parse of a cell
// then lets a background thread parse too (an import that reads a signature), and the cell
// fails with "AST constructor recursion depth mismatch". Compiled code never hands it over.
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

#include <pythread.h>

namespace {

// The collector's callback. Held: the threads (a container of `threading.get_ident()`
// values, looked up as it is now) and the callback to call on them.
py::object call_on_threads(const fl::Args& a) {
    py::object ident = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    if (!ident) throw py::error_already_set();
    const int on = PySequence_Contains(a.held(0).ptr(), ident.ptr());
    if (on < 0) throw py::error_already_set();
    if (on == 0) return py::none();
    return a.held(1)(a.get("phase"), a.get("info"));
}

// collection_callback(threads, callback)
py::object collection_callback(const fl::Args& a) {
    py::object callback = a.get("callback");
    py::object made = fl::Fn("call_on_threads", "phase, info", &call_on_threads)
                          .qualname("call_on_threads")
                          .module(py::str("frameloom._threads"))
                          .hold({a.get("threads"), callback})
                          .make();
    // Where the callback's own code runs, a collection runs (frameloom._background.in_collection).
    made.attr("__wrapped__") = callback;
    return made;
}

}  // namespace

PYBIND11_MODULE(_threads, m) {
    m.doc() = "Callbacks of the garbage collector's that run Python code only on the threads they are meant for.";
    fl::def(m, fl::Fn("collection_callback", "threads, callback", &collection_callback)
                   .doc("A callback for `gc.callbacks` that calls `callback(phase, info)` on a thread whose "
                        "`threading.get_ident()` is in `threads` and, on every other thread, returns at once "
                        "without running any Python code."));
}
