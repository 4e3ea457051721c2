// _threads.cpp: frameloom._threads, what background work that gives way to the main thread does
// inside the garbage collector's collections: nothing that runs Python code.
//
// CPython 3.11 keeps the depth of the syntax tree it builds in state that every thread shares,
// and collects garbage in the middle of a tree (ast.parse, literal_eval, inspect reading a
// signature). Python code run inside such a collection may hand the interpreter to another
// thread, which then builds a tree of its own: either tree fails with "AST constructor recursion
// depth mismatch". The callbacks here are compiled code, which never hands it over: they mark
// the threads in a collection (frameloom's own trees wait until no other thread is in one:
// fl::parse_python), and leave what a warm-up decides to its next call outside one.
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

#include <frameobject.h>
#include <pythread.h>

namespace {

py::object this_thread() {
    py::object ident = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    if (!ident) throw py::error_already_set();
    return ident;
}

// The collector's callback that marks the threads in a collection. Held: the set of those in
// one now.
py::object mark_collecting(const fl::Args& a) {
    py::object ident = this_thread();
    const bool starts = py::str(a.get("phase")).equal(py::str("start"));
    if ((starts ? PySet_Add(a.held(0).ptr(), ident.ptr()) : PySet_Discard(a.held(0).ptr(), ident.ptr())) < 0)
        throw py::error_already_set();
    return py::none();
}

// The trace function that waits for the next call outside a collection. Held (`held`): a tuple
// of the set of threads in a collection and the function to call there with the frame, whose
// truth tells that no further call is to be traced. What it raises (the exit's SystemExit)
// leaves the called code, as a trace function's error does, and ends the tracing.
int at_next_call(PyObject* held, PyFrameObject* frame, int what, PyObject*) {
    if (what != PyTrace_CALL) return 0;
    PyObject* ident = PyLong_FromUnsignedLong(PyThread_get_thread_ident());
    if (ident == nullptr) return -1;
    const int collecting = PySet_Contains(PyTuple_GET_ITEM(held, 0), ident);
    Py_DECREF(ident);
    if (collecting != 0) return collecting < 0 ? -1 : 0;
    // Kept while called: the call may end the tracing, which lets go of `held`.
    Py_INCREF(held);
    PyObject* done = PyObject_CallOneArg(PyTuple_GET_ITEM(held, 1), reinterpret_cast<PyObject*>(frame));
    const int stop = done == nullptr ? -1 : PyObject_IsTrue(done);
    Py_XDECREF(done);
    if (stop != 0) {
        PyObject *kind, *value, *trace;
        PyErr_Fetch(&kind, &value, &trace);
        PyEval_SetTrace(nullptr, nullptr);
        PyErr_Restore(kind, value, trace);
    }
    Py_DECREF(held);
    return stop < 0 ? -1 : 0;
}

void trace_the_next_call(py::handle collecting, py::handle call) {
    py::tuple held = py::make_tuple(collecting, call);
    PyEval_SetTrace(&at_next_call, held.ptr());
}

// trace_next_call(collecting, call)
py::object trace_next_call(const fl::Args& a) {
    trace_the_next_call(a.get("collecting"), a.get("call"));
    return py::none();
}

// The collector's callback that has a warm-up look again after a collection. Held: the warm-up
// threads (a dict of their looks by `threading.get_ident()`), the set of threads in a collection,
// and the function to call at the next call outside one.
py::object look_again_after(const fl::Args& a) {
    if (py::str(a.get("phase")).equal(py::str("start"))) return py::none();
    PyObject* look = PyDict_GetItemWithError(a.held(0).ptr(), this_thread().ptr());
    if (look == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::none();
    }
    py::object traced = py::reinterpret_borrow<py::object>(look).attr("traced");
    if (PyBool_Check(traced.ptr()) && traced.ptr() == Py_True) return py::none();
    py::reinterpret_borrow<py::object>(look).attr("traced") = true;
    trace_the_next_call(a.held(1), a.held(2));
    return py::none();
}

// collection_marks(collecting)
py::object collection_marks(const fl::Args& a) {
    return fl::Fn("mark_collecting", "phase, info", &mark_collecting)
        .qualname("mark_collecting")
        .module(py::str("frameloom._threads"))
        .hold({a.get("collecting")})
        .make();
}

// look_again_after_collections(threads, collecting, call)
py::object look_again_after_collections(const fl::Args& a) {
    return fl::Fn("look_again_after", "phase, info", &look_again_after)
        .qualname("look_again_after")
        .module(py::str("frameloom._threads"))
        .hold({a.get("threads"), a.get("collecting"), a.get("call")})
        .make();
}

}  // namespace

PYBIND11_MODULE(_threads, m) {
    m.doc() = "What background work that gives way does inside the garbage collector's collections: nothing "
              "that runs Python code.";
    fl::def(m, fl::Fn("collection_marks", "collecting", &collection_marks)
                   .doc("A callback for `gc.callbacks` that adds the calling thread's `threading.get_ident()` to "
                        "the set `collecting` as a collection starts and takes it out as it stops, running no "
                        "Python code."));
    fl::def(m, fl::Fn("trace_next_call", "collecting, call", &trace_next_call)
                   .doc("Trace the calling thread's calls until `call(frame)` returns true at one made outside a "
                        "collection (the thread is not in the set `collecting`); calls inside collections are let "
                        "through without running any Python code."));
    fl::def(m, fl::Fn("look_again_after_collections", "threads, collecting, call", &look_again_after_collections)
                   .doc("A callback for `gc.callbacks` that, as a collection ends on a thread whose look is "
                        "`threads[threading.get_ident()]` and not yet `traced`, marks it traced and traces the "
                        "thread's next call outside a collection, as `trace_next_call(collecting, call)` does, "
                        "running no Python code."));
}
