// py.hpp: the one header every frameloom translation unit includes first.
// Python.h must precede the standard headers, so this file comes before any other include.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

namespace py = pybind11;

// The core is a shared library; modules are built with hidden visibility, so what they
// call in it must be exported explicitly.
#define FL_API __attribute__((visibility("default")))

namespace fl {

// Text of a Python object as a std::string (str() of it).
FL_API std::string to_string(py::handle value);

// content.get(key, "") as a std::string: how widget messages name their kind.
FL_API std::string get_str(py::handle mapping, const char* key);

// A global of the module `module` (a dotted name), looked up at every call as a Python
// function looks up its globals: module attributes first, then builtins, else NameError.
// Tests and users replace module attributes and expect the effect at the next call.
FL_API py::object global(const char* module, const char* name);

// One module's globals, for short call sites: `const fl::Globals G{"frameloom.x"}; G("pd")`.
struct Globals {
    const char* module;
    py::object operator()(const char* name) const { return global(module, name); }
};

// Raises the Python exception `exception_class(message)` (e.g. the package's
// FrameloomError with an HTML text for the user) from C++.
[[noreturn]] FL_API void raise(py::handle exception_class, py::handle message);

// Raises `exception_class(message_template % values)`: the message filled by Python's `%`.
[[noreturn]] FL_API void raise(py::handle exception_class, const char* message_template, py::tuple values);

// Does what Python's `raise error` does: a class is raised without a message (as
// `raise NotImplementedError`), an exception object as it stands.
[[noreturn]] FL_API void raise(py::handle error);

// Adds the entries of `more` to `into` as the call `callee(<into>, **more)` passes them, with
// the interpreter's TypeErrors: `more` not a mapping, a key not a text, or a key already in
// `into` ("callee() got multiple values for keyword argument 'key'").
FL_API void merge_keywords(const std::string& callee, py::dict into, py::handle more);

// Python's truth test (`bool(value)`); errors of __bool__/__len__ propagate.
FL_API bool truthy(py::handle value);

// isinstance(value, cls); `cls` may be a class or a tuple of classes.
FL_API bool is_instance(py::handle value, py::handle cls);

// "".join(pieces): every piece a text.
FL_API py::str join(std::initializer_list<py::object> pieces);

// separator.join(items) over any iterable of texts.
FL_API py::str join(const char* separator, py::handle items);

// [items...]: a new list, each item converted as pybind11 converts an argument (objects as
// they are, C++ texts and numbers to their Python values).
template <class... Items>
py::list list_of(const Items&... items) {
    py::list list;
    (list.append(items), ...);
    return list;
}

// Python's syntax tree of `source` (`ast.parse(source, mode=mode)`), built with the collector
// paused. CPython 3.11 keeps the depth of the tree it builds in state that every thread shares,
// and collects garbage in the middle of a tree: a finalizer's Python code there may hand the
// interpreter to another thread that builds a tree of its own, and either tree then fails with
// "AST constructor recursion depth mismatch". Without a collection the tree is built whole
// before any other thread runs.
FL_API py::object parse_python(py::handle source, const char* mode = "exec");

// symtable.symtable(source, ..., "exec"): Python's symbol table of the code `source`. Neither it
// nor parse_python shows what compiling the code warns of.
FL_API py::object symbol_table(py::handle source);

// ast.literal_eval(text), its tree built as parse_python builds it.
FL_API py::object literal_eval(py::handle text);

// Blocks the calling thread until the process exits. At shutdown the interpreter ends a
// thread that asks for its lock by unwinding it (a forced unwind); where unwinding further
// would release Python objects without the lock, or leave a destructor, the process would
// crash: such a thread waits here instead, as the interpreter expects of a daemon thread.
[[noreturn]] FL_API void wait_for_exit();

// Takes the interpreter lock back for `state`, or, when the interpreter ends this thread at
// shutdown, waits there for the process to exit.
FL_API void take_lock(PyThreadState* state);

// Gives up the interpreter lock for a scope of plain C++ work, as py::gil_scoped_release
// does, and takes it back with take_lock: a scope that ends while the interpreter shuts down
// does not abort the process.
class LockReleased {
public:
    LockReleased() : state_(PyEval_SaveThread()) {}
    ~LockReleased() { take_lock(state_); }
    LockReleased(const LockReleased&) = delete;
    LockReleased& operator=(const LockReleased&) = delete;

    // Runs `call()`, which must not throw, holding the lock meanwhile.
    template <class Call>
    void holding(const Call& call) {
        take_lock(state_);
        call();
        state_ = PyEval_SaveThread();
    }

private:
    PyThreadState* state_;
};

// Holds a Python lock (threading.Lock or RLock) for a scope, as `with lock:` does: waiting
// for it lets other threads run.
class HeldLock {
public:
    explicit HeldLock(py::object lock) : lock_(std::move(lock)) { lock_.attr("acquire")(); }
    ~HeldLock() {
        try {
            lock_.attr("release")();
        } catch (py::error_already_set&) {
            // Only a lock this scope does not hold fails to release: nothing to undo.
        }
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    py::object lock_;
};

// Runs `body()` inside the context manager `manager`, as `with manager:` does: `__exit__`
// runs on every way out, is told of the error that ended the body (C++ errors are
// translated to Python ones first) and may suppress it, after which the result is None
// (a default value for a result that is no Python object).
template <class Body>
auto within(py::object manager, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        within(std::move(manager), [&] {
            body();
            return true;
        });
    } else {
        py::object exit_ = manager.attr("__exit__");
        // A translated C++ error has no traceback.
        const auto exit = [&](py::handle kind, py::handle value, py::handle trace) {
            return exit_(kind, value, trace ? trace : py::none());
        };
        manager.attr("__enter__")();
        const auto suppressed = [] {
            if constexpr (std::is_same_v<Result, py::object>) return py::object(py::none());
            else return Result();
        };
        Result result{};
        try {
            result = body();
        } catch (py::error_already_set& e) {
            if (!truthy(exit(e.type(), e.value(), e.trace()))) throw;
            return suppressed();
        } catch (...) {
            py::detail::try_translate_exceptions();
            py::error_already_set e;
            if (!truthy(exit(e.type(), e.value(), e.trace()))) throw e;
            return suppressed();
        }
        exit(py::none(), py::none(), py::none());
        return result;
    }
}

// Calls `callback()` after `seconds` without blocking the caller: on the running asyncio
// event loop (the kernel's, while it handles a widget message), else on a daemon timer
// thread. Returns a handle with cancel().
FL_API py::object call_later(double seconds, py::object callback);

}  // namespace fl
