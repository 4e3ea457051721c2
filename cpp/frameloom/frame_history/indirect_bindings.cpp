// indirect_bindings.cpp: the names a cell binds where its text does not name them: through a
// function of the user's that it calls, whose code stores the name as a global, or through a
// star import of a module that holds the name. Found from what the cell left behind (the user's
// functions, the imported modules) without running any code of the user's.
#include "frame_history.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace fl::history {
namespace {

// Of a long chain of the user's functions calling each other, so many are read; the rest are
// taken to bind nothing.
constexpr int kFunctionsRead = 64;

// The readings of code objects kept (see code_reading); beyond them, those of code that is gone
// are dropped first, then the older half.
constexpr std::size_t kCodeReadingsKept = 4096;
constexpr auto kCodeReadings = "_CODE_READINGS";

// The instructions that bind or unbind a global, and the prefix of a long argument, by their
// numbers in this interpreter's bytecode.
struct GlobalStores {
    int store, remove, extended;
};

GlobalStores global_stores() {
    py::object opmap = py::module_::import("dis").attr("opmap");
    return {opmap["STORE_GLOBAL"].cast<int>(), opmap["DELETE_GLOBAL"].cast<int>(), opmap["EXTENDED_ARG"].cast<int>()};
}

// A function of the user's: Python code whose globals are the notebook's namespace `symbols`,
// so that a global it stores is one of the user's variables.
bool users_function(py::handle value, py::handle symbols) {
    return PyFunction_Check(value.ptr()) && PyFunction_GET_GLOBALS(value.ptr()) == symbols.ptr();
}

// The globals that `code` and the code defined in it (functions, classes, comprehensions) store
// or delete, into `stored`, and the names they refer to (their co_names: globals and attributes),
// into `names`. The bytecode is read as dis reads it (two bytes an instruction, EXTENDED_ARG
// giving an argument its higher bytes; the inline caches of 3.11 on are zeros in co_code), without dis,
// which takes seconds over a function of 20,000 lines.
void scan_code(py::handle code, const GlobalStores& ops, py::set& stored, py::set& names) {
    py::tuple code_names = code.attr("co_names");
    for (py::handle name : code_names) names.add(name);
    py::bytes bytecode = code.attr("co_code");
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytecode.ptr(), &data, &size) < 0) throw py::error_already_set();
    const auto count = static_cast<std::size_t>(code_names.size());
    std::size_t extended = 0;
    for (Py_ssize_t i = 0; i + 1 < size; i += 2) {
        const int op = static_cast<unsigned char>(data[i]);
        const std::size_t argument = static_cast<unsigned char>(data[i + 1]) | extended;
        if (op == ops.extended) {
            extended = argument << 8;
            continue;
        }
        extended = 0;
        if ((op == ops.store || op == ops.remove) && argument < count) stored.add(code_names[argument]);
    }
    for (py::handle constant : code.attr("co_consts"))
        if (PyCode_Check(constant.ptr())) scan_code(constant, ops, stored, names);
}

// What `code` stores as globals and the names it refers to, (frozenset, tuple): read once per
// code object, as a cell calls the same functions again and again. Kept by the code object's
// address beside a weak reference to it, which tells a reading of code since gone (its address
// given to new code) from this code's: the readings hold texts only, and keep no code alive.
py::tuple code_reading(py::handle code, std::optional<GlobalStores>& ops) {
    py::dict readings = global(kCodeReadings);
    py::object key = py::reinterpret_steal<py::object>(PyLong_FromVoidPtr(code.ptr()));
    if (!key) throw py::error_already_set();
    PyObject* kept = PyDict_GetItemWithError(readings.ptr(), key.ptr());
    if (!kept && PyErr_Occurred()) throw py::error_already_set();
    if (kept && py::reinterpret_borrow<py::tuple>(kept)[0]().is(code))
        return py::reinterpret_borrow<py::tuple>(kept)[py::slice(1, 3, 1)];
    if (!ops) ops = global_stores();
    py::set stored, names;
    scan_code(code, *ops, stored, names);
    py::tuple reading = py::make_tuple(py::frozenset(stored), py::tuple(names));
    if (py::len(readings) >= kCodeReadingsKept) {
        const auto drop = [&](py::handle each) {
            if (PyDict_DelItem(readings.ptr(), each.ptr()) < 0) throw py::error_already_set();
        };
        for (py::handle each : py::list(readings))
            if (py::reinterpret_borrow<py::tuple>(readings[each])[0]().is_none()) drop(each);
        const std::size_t left = py::len(readings);
        if (left >= kCodeReadingsKept) {
            py::list oldest(readings);  // in the order they were read
            for (std::size_t i = 0; i < left / 2; ++i) drop(oldest[i]);
        }
    }
    readings[key] = py::make_tuple(py::module_::import("weakref").attr("ref")(code), reading[0], reading[1]);
    return reading;
}

// One function's reading: the watched names stored, the functions read so far.
struct Reading {
    Reading(py::handle symbols_, py::handle watched_) : symbols(symbols_), watched(watched_) {}
    py::handle symbols, watched;
    py::set stored, functions_read;
    int budget = kFunctionsRead;
    std::optional<GlobalStores> ops;  // asked of dis at the first code not read before
};

// The watched names that `function` stores as globals, and those of the user's functions that
// its code names, read in turn.
void read_function(Reading& reading, py::handle function) {
    if (reading.budget <= 0 || reading.functions_read.contains(function)) return;
    --reading.budget;
    reading.functions_read.add(function);
    py::tuple code = code_reading(py::handle(PyFunction_GET_CODE(function.ptr())), reading.ops);
    for (py::handle name : code[0])
        if (reading.watched.contains(name)) reading.stored.add(name);
    for (py::handle name : code[1]) {
        PyObject* value = PyDict_GetItemWithError(reading.symbols.ptr(), name.ptr());
        if (!value && PyErr_Occurred()) throw py::error_already_set();
        if (value && users_function(value, reading.symbols)) read_function(reading, value);
    }
}

// What `from module import *` binds of `watched`: the names of the module's `__all__` where it
// is a list or tuple, else its public globals; read from the module's own namespace, so that no
// `__getattr__` of the module runs. A module that is not imported bound nothing.
void add_star_imported(py::handle module_name, py::handle watched, py::set& names) {
    py::dict modules = py::module_::import("sys").attr("modules");
    PyObject* module = PyDict_GetItemWithError(modules.ptr(), module_name.ptr());
    if (!module && PyErr_Occurred()) throw py::error_already_set();
    if (!module || !PyModule_Check(module)) return;
    py::dict globals = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
    PyObject* listed = PyDict_GetItemWithError(globals.ptr(), py::str("__all__").ptr());
    if (!listed && PyErr_Occurred()) throw py::error_already_set();
    const bool has_list = listed && (PyList_Check(listed) || PyTuple_Check(listed));
    py::set exported;
    if (has_list)
        for (py::handle name : py::reinterpret_borrow<py::object>(listed))
            if (PyUnicode_CheckExact(name.ptr())) exported.add(name);
    for (py::handle name : watched) {
        const bool bound = has_list ? exported.contains(name)
                                    : !fl::truthy(name.attr("startswith")("_")) && globals.contains(name);
        if (bound) names.add(name);
    }
}

// The names that the cell's code refers to as it runs (outside the functions and lambdas it
// defines, whose code runs only when called), and the modules it star-imports.
void walk_running_code(py::handle tree, py::set& referred, py::list& star_imported) {
    py::object ast = py::module_::import("ast");
    py::object deferred = py::make_tuple(ast.attr("FunctionDef"), ast.attr("AsyncFunctionDef"), ast.attr("Lambda"));
    py::object name = ast.attr("Name"), load = ast.attr("Load"), import_from = ast.attr("ImportFrom");
    for_each_node(tree, deferred, [&](py::handle node) {
        if (is_instance(node, name) && is_instance(node.attr("ctx"), load)) referred.add(node.attr("id"));
        if (!is_instance(node, import_from)) return;
        py::object level = node.attr("level"), module = node.attr("module");
        if (!level.equal(py::int_(0)) || module.is_none()) return;
        for (py::handle alias : node.attr("names"))
            if (py::object(alias.attr("name")).equal(py::str("*"))) star_imported.append(module);
    });
}

}  // namespace

py::frozenset names_bound_out_of_sight(py::handle source, py::handle count, py::handle watched, py::handle words) {
    py::set names;
    if (py::len(watched) == 0) return py::frozenset(names);
    py::object shell = fl::from_import("IPython", "get_ipython")();
    if (shell.is_none()) return py::frozenset(names);
    py::object symbols = shell.attr("user_ns");
    if (!PyDict_Check(symbols.ptr())) return py::frozenset(names);
    py::object re = py::module_::import("re");
    // Cheap tests first: most cells call none of the user's functions that store a watched name,
    // and star-import nothing; their code is not read.
    const bool star_import = !re.attr("search")(R"(\bimport[\s\\]*\*)", source).is_none();
    // The user's functions that the text names as a word, by name: the watched names they store.
    // Each word of the cell is looked up in the namespace, whatever the namespace holds besides
    // (a loop over it cost a cell beside 5,000 functions 30 ms). They are taken first, in one pass
    // that calls nothing: what the functions are read with may change the namespace.
    py::list named_functions;
    for (py::handle word : words) {
        PyObject* value = PyDict_GetItemWithError(symbols.ptr(), word.ptr());
        if (!value && PyErr_Occurred()) throw py::error_already_set();
        if (value && users_function(value, symbols))
            named_functions.append(py::make_tuple(word, py::handle(value)));
    }
    py::dict binding;
    for (py::handle entry : named_functions) {
        py::object name = entry[py::int_(0)], function = entry[py::int_(1)];
        Reading reading(symbols, watched);
        read_function(reading, function);
        if (py::len(reading.stored) > 0) binding[name] = reading.stored;
    }
    if (!star_import && py::len(binding) == 0) return py::frozenset(names);
    py::object tree;
    try {
        tree = parse_python(python_form(source, count));
    } catch (py::error_already_set& error) {
        // Code that the parser refuses ran no call and no import.
        if (!error.matches(PyExc_Exception)) throw;
        return py::frozenset(names);
    }
    py::set referred;
    py::list star_imported;
    walk_running_code(tree, referred, star_imported);
    for (auto item : binding)
        if (referred.contains(item.first))
            for (py::handle name : item.second) names.add(name);
    for (py::handle module : star_imported) add_star_imported(module, watched, names);
    return py::frozenset(names);
}

}  // namespace fl::history
