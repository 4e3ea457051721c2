// py.cpp: the small Python glue every module shares (global lookup, truth tests, joins).
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"

#include <cxxabi.h>

#include <chrono>
#include <thread>

namespace fl {

std::string to_string(py::handle value) { return py::str(value).cast<std::string>(); }

std::string get_str(py::handle mapping, const char* key) {
    py::object v = mapping.attr("get")(key, "");
    return py::isinstance<py::str>(v) ? v.cast<std::string>() : std::string();
}

py::object global(const char* module, const char* name) {
    py::str module_name(module);
    PyObject* found = PyImport_GetModule(module_name.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    // Not yet in sys.modules only while the module itself is being initialised by a
    // caller that imports it: import it as Python would.
    py::object mod = found ? py::reinterpret_steal<py::object>(found) : py::module_::import(module);
    py::dict globals = mod.attr("__dict__");
    if (PyObject* value = PyDict_GetItemString(globals.ptr(), name))
        return py::reinterpret_borrow<py::object>(value);
    py::dict builtins = py::module_::import("builtins").attr("__dict__");
    if (PyObject* value = PyDict_GetItemString(builtins.ptr(), name))
        return py::reinterpret_borrow<py::object>(value);
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
}

void wait_for_exit() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void take_lock(PyThreadState* state) {
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        wait_for_exit();
    }
}

void raise(py::handle exception_class, py::handle message) {
    PyErr_SetObject(exception_class.ptr(), message.ptr());
    throw py::error_already_set();
}

void raise(py::handle exception_class, const char* message_template, py::tuple values) {
    raise(exception_class, percent(message_template, values));
}

void raise(py::handle error) {
    if (PyExceptionInstance_Check(error.ptr())) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    } else if (PyExceptionClass_Check(error.ptr())) {
        PyErr_SetNone(error.ptr());
    } else {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    throw py::error_already_set();
}

void merge_keywords(const std::string& callee, py::dict into, py::handle more) {
    if (!is_instance(more, py::module_::import("collections.abc").attr("Mapping")))
        raise(PyExc_TypeError, "%s() argument after ** must be a mapping, not %s",
              py::make_tuple(callee, py::type::of(more).attr("__name__")));
    for (py::handle key : more.attr("keys")()) {
        if (!py::isinstance<py::str>(key)) raise(PyExc_TypeError, py::str("keywords must be strings"));
        if (into.contains(key))
            raise(PyExc_TypeError, "%s() got multiple values for keyword argument '%s'", py::make_tuple(callee, key));
        into[key] = more[key];
    }
}

bool truthy(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

bool is_instance(py::handle value, py::handle cls) {
    const int result = PyObject_IsInstance(value.ptr(), cls.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

py::str join(std::initializer_list<py::object> pieces) {
    py::list parts;
    for (const py::object& piece : pieces) parts.append(piece);
    return py::str("").attr("join")(parts);
}

py::str join(const char* separator, py::handle items) { return py::str(separator).attr("join")(items); }

namespace {

// How long a tree waits at most for other threads' collections, in steps of kCollectionLook.
constexpr auto kCollectionLook = std::chrono::microseconds(200);
constexpr int kCollectionLooks = 5000;

// Whether a thread other than the calling one runs a garbage collection now, as the collector's
// first callback marks them (frameloom._background): its finalizers' Python code may have handed
// the interpreter over in the middle of a syntax tree of that thread's. Looked up where it is,
// with no Python code run: before that module is imported, no thread is marked.
bool another_thread_collects() {
    PyObject* background = PyDict_GetItemString(PyImport_GetModuleDict(), "frameloom._background");
    if (background == nullptr || !PyModule_Check(background)) return false;
    PyObject* collecting = PyDict_GetItemString(PyModule_GetDict(background), "_collecting");
    if (collecting == nullptr || !PyAnySet_Check(collecting) || PySet_GET_SIZE(collecting) == 0) return false;
    if (PySet_GET_SIZE(collecting) > 1) return true;
    py::object ident = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLong(PyThread_get_thread_ident()));
    if (!ident) throw py::error_already_set();
    const int own = PySet_Contains(collecting, ident.ptr());
    if (own < 0) throw py::error_already_set();
    return own == 0;
}

// The file name frameloom's own reading of code compiles under.
constexpr const char* kParseFileName = "<frameloom parse>";

// What compiling code warns of (an invalid escape in a string), Python showed when the code ran
// or will show when it runs: frameloom's own reading of it keeps quiet, by a filter for that file
// name alone, kept first (a filter put before it, "always" or "error", would otherwise decide).
// Not warnings.catch_warnings around each reading: it puts the whole list of filters back as it
// found it, so a thread whose own catch_warnings (pandas', plotly's) ends meanwhile loses its
// filters or finds another's left behind, for good (before Python 3.14 the list is one for all
// threads). Where another thread puts a list without it back, the next reading puts it first again.
void quiet_parse_warnings() {
    py::module_ warnings = py::module_::import("warnings");
    py::str pattern(std::string(kParseFileName) + "\\Z");
    py::object filter = py::make_tuple("ignore", py::none(), py::handle(PyExc_Warning),
                                       py::module_::import("re").attr("compile")(pattern), 0);
    py::object filters = warnings.attr("filters");
    if (PyList_Check(filters.ptr()) && PyList_GET_SIZE(filters.ptr()) > 0) {
        const int first = PyObject_RichCompareBool(PyList_GET_ITEM(filters.ptr(), 0), filter.ptr(), Py_EQ);
        if (first < 0) throw py::error_already_set();
        if (first) return;
    }
    warnings.attr("filterwarnings")("ignore", "", py::handle(PyExc_Warning), pattern);
}

}  // namespace

py::object symbol_table(py::handle source) {
    quiet_parse_warnings();
    return py::module_::import("symtable").attr("symtable")(source, kParseFileName, "exec");
}

py::object parse_python(py::handle source, const char* mode) {
    quiet_parse_warnings();
    // compile() itself, not ast.parse: no Python code of its own runs between the pause and
    // the tree.
    py::object compile = py::module_::import("builtins").attr("compile");
    py::object only_tree = py::module_::import("ast").attr("PyCF_ONLY_AST");
    // A thread that collects may stand in the middle of its own tree, whose depth this one
    // would reset: the tree waits until it has ended (its collection is short), a while at most.
    for (int look = 0; look < kCollectionLooks && another_thread_collects(); ++look) {
        LockReleased released;
        std::this_thread::sleep_for(kCollectionLook);
    }
    const int collecting = PyGC_Disable();
    struct Resume {
        int collecting;
        ~Resume() {
            if (collecting) PyGC_Enable();
        }
    } resume{collecting};
    return compile(source, kParseFileName, mode, only_tree);
}

py::object literal_eval(py::handle text) {
    py::object source = py::reinterpret_borrow<py::object>(text);
    // As literal_eval reads a text: leading spaces and tabs are no indentation.
    if (PyUnicode_Check(text.ptr())) source = source.attr("lstrip")(" \t");
    return py::module_::import("ast").attr("literal_eval")(parse_python(source, "eval"));
}

py::object call_later(double seconds, py::object callback) {
    py::module_ asyncio = py::module_::import("asyncio");
    try {
        py::object loop = asyncio.attr("get_running_loop")();
        return loop.attr("call_later")(seconds, callback);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_RuntimeError)) throw;  // RuntimeError: no running loop here
    }
    py::object timer = py::module_::import("threading").attr("Timer")(seconds, callback);
    timer.attr("daemon") = true;
    timer.attr("start")();
    return timer;
}

}  // namespace fl
