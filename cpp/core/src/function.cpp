// function.cpp: the package's function type (see function.hpp).
#include "frameloom/function.hpp"

#include "frameloom/signature_text.hpp"

#include <pybind11/detail/exception_translation.h>
#include <structmember.h>

#include <cxxabi.h>

#include <cstring>
#include <stdexcept>

namespace fl {

namespace {

using text::Kind;

// One declared parameter, its default and annotation already evaluated. A null object means "none
// declared", which differs from Python's None: `x=None` has a non-null default and is optional.
struct Param {
    std::string name;
    Kind kind;
    py::object default_;     // null when the parameter has no default
    py::object annotation;   // null when not annotated
    // Set by evaluate_annotation for str, dict, list and tuple, and null otherwise, which skips
    // the check. The pointer owns no reference.
    PyTypeObject* exact = nullptr;  // a builtin type checked exactly on each call
};

// The parsed signature, built once by Fn::make and read by every call. Positions in params follow
// the declaration and are also the positions in the call's slots and in Args::values_. For "self,
// a, *args, b=1, **kw", n_positional is 2, var_positional is 2 and var_keyword is 4.
struct Impl {
    std::vector<Param> params;
    Body body = nullptr;
    std::size_t n_positional = 0;     // positional-only plus positional-or-keyword
    std::size_t n_positional_only = 0;
    int var_positional = -1;          // index of *args in params, or -1
    int var_keyword = -1;             // index of **kwargs in params, or -1
};

}  // namespace

// The memory layout of a function object. It owns a reference in each PyObject* field and owns
// impl, which function_dealloc deletes. Fields start as null because tp_alloc zeroes the memory,
// and several become null again when the collector clears the function, so readers of those must
// test them.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* dict;
    PyObject* weakreflist;
    PyObject* signature;  // inspect.Signature, made on first request
    // A strong reference: the class holds the function in its namespace and the function holds the
    // class. This cycle is freed only because function_traverse reports the field.
    PyObject* owner;      // the class the function was defined in, or null
    PyObject* held;       // tuple of the objects the body uses
    Impl* impl;
};

namespace {

// The returned text belongs to the string object and is valid while that string stays set. The
// fallback covers a qualified name with no UTF-8 form, such as a lone surrogate set from Python.
// The encoding error is cleared because callers are about to raise an error of their own.
const char* qualname_of(FunctionObject* f) {
    const char* q = f->qualname ? PyUnicode_AsUTF8(f->qualname) : nullptr;
    if (!q) {
        PyErr_Clear();
        return "<function>";
    }
    return q;
}

// Returns null, the C API's sign of a raised error, so that callers can write `return
// type_error(...)`.
PyObject* type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

// Binds a vectorcall to the declared parameters the way the interpreter binds a call to a
// `def`, with its wording for every mistake. Building `*args` and `**kwargs` can throw as
// well as the body, so the caller catches around all of it.
PyObject* bind_and_call(PyObject* callable, PyObject* const* args, size_t nargsf,
                        PyObject* kwnames) {
    auto* f = reinterpret_cast<FunctionObject*>(callable);
    const Impl& im = *f->impl;
    // The raw count may carry a flag bit beside the number of arguments; the macro strips it.
    const auto nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    const std::size_t np = im.params.size();
    // A null slot means "not given yet", which the duplicate test, the defaults and the
    // missing-argument test below rely on.
    std::vector<PyObject*> slots(np, nullptr);  // borrowed until values are built

    // Surplus positional arguments are refused before keywords are looked at, unless *args takes
    // them. For "a, b=1" called with three values, the message gets a minimum of 1, a maximum of 2
    // and 3 given.
    if (nargs > im.n_positional && im.var_positional < 0) {
        std::size_t min_positional = 0;
        for (std::size_t i = 0; i < im.n_positional; ++i)
            if (!im.params[i].default_) ++min_positional;
        // Keyword-only arguments that were passed are counted as well, because the interpreter
        // mentions them in this message.
        std::size_t keyword_only_given = 0;
        const Py_ssize_t nk = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; k < nk; ++k) {
            const char* key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
            for (const Param& p : im.params)
                if (p.kind == Kind::KeywordOnly && key && p.name == key) ++keyword_only_given;
        }
        return type_error(text::too_many_positional(qualname_of(f), min_positional,
                                                    im.n_positional, nargs, keyword_only_given));
    }
    for (std::size_t i = 0; i < nargs && i < im.n_positional; ++i) slots[i] = args[i];

    py::tuple star_args;
    if (im.var_positional >= 0) {
        // With two positional parameters and four positional values, extra is 2 and the tuple
        // takes args[2] and args[3]. With none to spare it is the empty tuple, so a body never
        // sees a null *args.
        std::size_t extra = nargs > im.n_positional ? nargs - im.n_positional : 0;
        star_args = py::tuple(extra);
        // PyTuple_SET_ITEM takes over a reference, while the caller's array only lends its own,
        // hence the new reference for each item.
        for (std::size_t i = 0; i < extra; ++i)
            PyTuple_SET_ITEM(star_args.ptr(), static_cast<Py_ssize_t>(i),
                             Py_NewRef(args[im.n_positional + i]));
    }
    py::dict star_kwargs;

    // In a vectorcall the keyword values follow the positional ones in the same array, in the
    // order of kwnames: the k-th is args[nargs + k].
    const Py_ssize_t nk = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    std::vector<std::string> positional_only_as_keyword;
    for (Py_ssize_t k = 0; k < nk; ++k) {
        PyObject* key_obj = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + static_cast<std::size_t>(k)];
        const char* key = PyUnicode_AsUTF8(key_obj);
        if (!key) return nullptr;
        int found = -1;
        for (std::size_t i = 0; i < np; ++i) {
            const Param& p = im.params[i];
            // The star parameters are not reachable by their own names: a keyword `args=1` for a
            // signature with *args is an unknown keyword and goes to **kwargs, or fails.
            if (p.name == key && p.kind != Kind::VarPositional && p.kind != Kind::VarKeyword) {
                found = static_cast<int>(i);
                break;
            }
        }
        // A positional-only name may still be used as a keyword when **kwargs exists: "a, /, **kw"
        // called as f(1, a=2) binds a to 1 and kw to {'a': 2}. Without **kwargs the name is
        // collected, so that one message can list all such names.
        if (found >= 0 && im.params[static_cast<std::size_t>(found)].kind == Kind::PositionalOnly) {
            if (im.var_keyword >= 0) {
                star_kwargs[key_obj] = py::reinterpret_borrow<py::object>(value);
            } else {
                positional_only_as_keyword.emplace_back(key);
            }
            continue;
        }
        if (found < 0) {
            if (im.var_keyword < 0)
                return type_error(std::string(qualname_of(f)) +
                                  "() got an unexpected keyword argument " + text::quote_name(key));
            star_kwargs[key_obj] = py::reinterpret_borrow<py::object>(value);
            continue;
        }
        // The slot was already filled by position, as in f(1, a=2) for the signature "a".
        if (slots[static_cast<std::size_t>(found)])
            return type_error(std::string(qualname_of(f)) + "() got multiple values for argument " +
                              text::quote_name(key));
        slots[static_cast<std::size_t>(found)] = value;
    }
    if (!positional_only_as_keyword.empty()) {
        std::string names;
        for (const std::string& n : positional_only_as_keyword)
            names += (names.empty() ? "" : ", ") + text::quote_name(n);
        return type_error(std::string(qualname_of(f)) +
                          "() got some positional-only arguments passed as keyword arguments: " +
                          names);
    }

    // Runs after all keywords are placed, since only then is a null slot really missing. Names are
    // gathered before raising so the message lists them together, and positional ones are reported
    // ahead of keyword-only ones.
    std::vector<std::string> missing_positional, missing_keyword;
    for (std::size_t i = 0; i < np; ++i) {
        const Param& p = im.params[i];
        if (slots[i] || p.kind == Kind::VarPositional || p.kind == Kind::VarKeyword) continue;
        // Borrowed from the parameter, like the caller's arguments; the values vector below takes
        // its own reference.
        if (p.default_) slots[i] = p.default_.ptr();
        else if (p.kind == Kind::KeywordOnly) missing_keyword.push_back(p.name);
        else missing_positional.push_back(p.name);
    }
    if (!missing_positional.empty())
        return type_error(text::missing_arguments(qualname_of(f), "positional", missing_positional));
    if (!missing_keyword.empty())
        return type_error(text::missing_arguments(qualname_of(f), "keyword-only", missing_keyword));

    // Defaults are in their slots by now, so they are checked like passed values. The slots of
    // *args and **kwargs are still null and are skipped. The comparison is by exact type: an
    // OrderedDict is refused where dict is declared.
    for (std::size_t i = 0; i < np; ++i) {
        const Param& p = im.params[i];
        if (p.exact && slots[i] && slots[i] != Py_None && Py_TYPE(slots[i]) != p.exact) {
            PyErr_Format(PyExc_TypeError,
                         "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                         p.name.c_str(), p.exact->tp_name, Py_TYPE(slots[i])->tp_name);
            return nullptr;
        }
    }

    // One value is stored for each parameter, in declaration order, because Args::get uses a
    // parameter's index directly on this vector. The star parameters come from their own
    // containers, as their slots are null; any other slot is filled at this point.
    std::vector<py::object> values;
    values.reserve(np);
    for (std::size_t i = 0; i < np; ++i) {
        if (static_cast<int>(i) == im.var_positional) values.push_back(star_args);
        else if (static_cast<int>(i) == im.var_keyword) values.push_back(star_kwargs);
        else values.push_back(py::reinterpret_borrow<py::object>(slots[i]));
    }
    // Keep the function alive while its body runs, even if the body drops the last
    // other reference to it.
    py::object keep = py::reinterpret_borrow<py::object>(callable);
    Args call(f, std::move(values));
    py::object result = im.body(call);
    // A body may return an empty py::object, which becomes None. A bare null here would tell the
    // interpreter that an error was raised.
    if (!result) return Py_NewRef(Py_None);
    return result.release().ptr();
}

// A C callback: no C++ exception may leave it.
PyObject* function_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames) {
    try {
        return bind_and_call(callable, args, nargsf, kwnames);
    } catch (py::error_already_set& e) {
        // Puts the Python error back as the thread's current one, which the null result then
        // announces to the interpreter.
        e.restore();
        return nullptr;
    } catch (abi::__forced_unwind&) {
        // A thread that the interpreter ends while it shuts down unwinds through here: it
        // must go on, or the process aborts ("exception not rethrown").
        throw;
    } catch (...) {
        // Turns a C++ exception into the matching Python error through pybind11's translators, for
        // instance std::out_of_range from Args::self into IndexError.
        py::detail::try_translate_exceptions();
        return nullptr;
    }
}

// The collector may visit a function that Fn::make is still filling, since tp_alloc tracks the
// object at once. Py_VISIT skips null fields, and impl is tested for the same reason.
int function_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->dict);
    Py_VISIT(f->signature);
    Py_VISIT(f->owner);
    // The collector must see every object the body can reach, or widget<->handler cycles
    // leak.
    Py_VISIT(f->held);
    if (f->impl) {
        for (const Param& p : f->impl->params) {
            Py_VISIT(p.default_.ptr());
            Py_VISIT(p.annotation.ptr());
        }
    }
    return 0;
}

// The name and qualified name are strings, which take part in no cycle: they stay set
// until the function is freed, since `repr`, the getters and error messages read them.
int function_clear(PyObject* self) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    // Py_CLEAR sets the field to null before it drops the reference, because dropping it can run
    // Python code that reaches this function again.
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->signature);
    Py_CLEAR(f->owner);
    Py_CLEAR(f->held);
    if (f->impl) {
        for (Param& p : f->impl->params) {
            // Moving into locals empties the parameter first and releases the objects at the end
            // of the iteration, for the same reason as Py_CLEAR. The parameter itself stays, so a
            // later call that needs the lost default reports a missing argument.
            py::object d = std::move(p.default_);
            py::object a = std::move(p.annotation);
        }
    }
    return 0;
}

void function_dealloc(PyObject* self) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    PyTypeObject* tp = Py_TYPE(self);
    // The order matters: the object leaves the collector's lists before its fields are taken
    // apart, weak references are cleared while the object is still whole, and the memory goes
    // last.
    PyObject_GC_UnTrack(self);
    if (f->weakreflist) PyObject_ClearWeakRefs(self);
    function_clear(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    delete f->impl;
    f->impl = nullptr;
    tp->tp_free(self);
}

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    // Looked up on the class: the function itself. On an instance: a bound method.
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    return PyUnicode_FromFormat("<cyfunction %U at %p>", f->qualname, self);
}

// Getters and setters for the introspection attributes.

PyObject* get_name(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<FunctionObject*>(self)->name);
}

// Shared by __name__ and __qualname__. A null value means `del f.__name__` and is refused like a
// non-string, which keeps both fields set to a string for the code that reads them without a test.
int set_text_attr(PyObject*& slot, PyObject* value, const char* what) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_XSETREF(slot, Py_NewRef(value));
    return 0;
}

int set_name(PyObject* self, PyObject* value, void*) {
    return set_text_attr(reinterpret_cast<FunctionObject*>(self)->name, value, "__name__");
}

PyObject* get_qualname(PyObject* self, void*) {
    return Py_NewRef(reinterpret_cast<FunctionObject*>(self)->qualname);
}

int set_qualname(PyObject* self, PyObject* value, void*) {
    return set_text_attr(reinterpret_cast<FunctionObject*>(self)->qualname, value, "__qualname__");
}

PyObject* get_doc(PyObject* self, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    return Py_NewRef(f->doc ? f->doc : Py_None);
}

int set_doc(PyObject* self, PyObject* value, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    // Deleting the attribute arrives as a null value and resets the docstring to None.
    Py_XSETREF(f->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

// Gives the defaults of positional parameters only, as Python does: for "self, a, b=2, *, c=3"
// this is (2,), while __kwdefaults__ gives {'c': 3}. Without such defaults both give None.
PyObject* get_defaults(PyObject* self, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    py::list out;
    for (const Param& p : f->impl->params)
        if ((p.kind == Kind::PositionalOnly || p.kind == Kind::PositionalOrKeyword) && p.default_)
            out.append(p.default_);
    if (out.empty()) Py_RETURN_NONE;
    return py::tuple(out).release().ptr();
}

PyObject* get_kwdefaults(PyObject* self, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    py::dict out;
    for (const Param& p : f->impl->params)
        if (p.kind == Kind::KeywordOnly && p.default_) out[py::str(p.name)] = p.default_;
    if (out.empty()) Py_RETURN_NONE;
    return out.release().ptr();
}

// Builds a new dictionary on each read, so changing the result does not change the function.
PyObject* get_annotations(PyObject* self, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    py::dict out;
    for (const Param& p : f->impl->params)
        if (p.annotation) out[py::str(p.name)] = p.annotation;
    return out.release().ptr();
}

// inspect.signature reads __signature__ (on 3.11 it ignores __text_signature__ on
// anything but builtins), which ipywidgets.interactive and decorators rely on.
PyObject* get_signature(PyObject* self, void*) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    if (f->signature) return Py_NewRef(f->signature);
    try {
        py::module_ inspect = py::module_::import("inspect");
        py::object Parameter = inspect.attr("Parameter");
        py::object empty = Parameter.attr("empty");
        py::list params;
        for (const Param& p : f->impl->params) {
            const char* kind = "POSITIONAL_OR_KEYWORD";
            switch (p.kind) {
                case Kind::PositionalOnly: kind = "POSITIONAL_ONLY"; break;
                case Kind::PositionalOrKeyword: kind = "POSITIONAL_OR_KEYWORD"; break;
                case Kind::VarPositional: kind = "VAR_POSITIONAL"; break;
                case Kind::KeywordOnly: kind = "KEYWORD_ONLY"; break;
                case Kind::VarKeyword: kind = "VAR_KEYWORD"; break;
            }
            py::dict kw;
            // inspect marks "no default" with Parameter.empty, which keeps a parameter without a
            // default apart from one whose default is None.
            kw["default"] = p.default_ ? p.default_ : empty;
            kw["annotation"] = p.annotation ? p.annotation : empty;
            params.append(Parameter(py::str(p.name), Parameter.attr(kind), **kw));
        }
        py::object sig = inspect.attr("Signature")(params);
        // The result is stored only once it is complete, so after a failure the field is still
        // null and the next read tries again. The field keeps this reference and the caller gets
        // another.
        f->signature = sig.release().ptr();
        return Py_NewRef(f->signature);
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    }
}

// Entries without a setter are read-only from Python. The __dict__ entry exposes the dictionary
// that holds attributes set on the function.
PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// copy.copy and copy.deepcopy treat Python functions as atomic, and so do they these: a
// pandas Styler deep-copies the functions given to its apply and map.
PyObject* function_copy(PyObject* self, PyObject*) { return Py_NewRef(self); }

PyMethodDef function_methods[] = {
    {"__copy__", function_copy, METH_NOARGS, nullptr},
    {"__deepcopy__", function_copy, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// __module__ is a plain writable member; it reads as None when the field is null, as it is after
// function_clear.
PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakreflist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject* make_function_type() {
    // Made once and never freed: the type must outlive every function of every module.
    static PyTypeObject type = [] {
        PyTypeObject t{};
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);
        Py_SET_TYPE(reinterpret_cast<PyObject*>(&t), &PyType_Type);
        t.tp_name = "frameloom._types.cyfunction";
        t.tp_basicsize = sizeof(FunctionObject);
        // The method descriptor flag lets the interpreter call `obj.f(x)` by passing obj as the
        // first argument without creating a bound method. That is valid because function_descr_get
        // would bind it to the same effect. The type lacks the base type flag, so Python code
        // cannot subclass it.
        t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR |
                     Py_TPFLAGS_HAVE_VECTORCALL;
        t.tp_doc = "A function defined by a frameloom module.";
        t.tp_dealloc = function_dealloc;
        t.tp_traverse = function_traverse;
        t.tp_clear = function_clear;
        t.tp_repr = function_repr;
        t.tp_call = PyVectorcall_Call;
        t.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
        t.tp_descr_get = function_descr_get;
        t.tp_getset = function_getset;
        t.tp_methods = function_methods;
        t.tp_members = function_members;
        t.tp_dictoffset = offsetof(FunctionObject, dict);
        t.tp_weaklistoffset = offsetof(FunctionObject, weakreflist);
        t.tp_alloc = PyType_GenericAlloc;
        t.tp_free = PyObject_GC_Del;
        return t;
    }();
    // PyType_Ready sets this flag, so later calls skip the step. If it fails, the flag stays unset
    // and the next call tries again.
    if (!(type.tp_flags & Py_TPFLAGS_READY)) {
        if (PyType_Ready(&type) < 0) throw py::error_already_set();
    }
    return &type;
}

// Defaults are Python literals; Python evaluates them (ast.literal_eval), except for the
// few that are common enough to take directly.
py::object evaluate_default(const std::string& text) {
    if (text == "None") return py::none();
    if (text == "True") return py::bool_(true);
    if (text == "False") return py::bool_(false);
    if (text == "{}") return py::dict();
    if (text == "[]") return py::list();
    if (text == "()") return py::tuple();
    if (text == "''" || text == "\"\"") return py::str("");
    return literal_eval(py::str(text));
}

// A text that names a builtin becomes that object, and any other stays a string: "bool" gives the
// class bool, "pd.DataFrame" the text itself. `exact` is written only for the four checked types,
// so the caller must start it at null.
py::object evaluate_annotation(const std::string& text, PyTypeObject** exact) {
    py::dict builtins = py::reinterpret_borrow<py::dict>(PyEval_GetBuiltins());
    if (builtins.contains(text.c_str())) {
        py::object value = builtins[text.c_str()];
        if (text == "str" || text == "dict" || text == "list" || text == "tuple")
            *exact = reinterpret_cast<PyTypeObject*>(value.ptr());
        return value;
    }
    return py::str(text);
}

}  // namespace

// ---- Args ----

namespace {

// Index of parameter `name`, or -1. Every body reads its arguments through here, so lengths
// are compared before characters: most names differ in length from their neighbours.
int param_index(const Impl& im, const char* name) {
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < im.params.size(); ++i) {
        const std::string& p = im.params[i].name;
        if (p.size() == length && std::memcmp(p.data(), name, length) == 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

py::object Args::get(const char* name) const {
    const int i = param_index(*fn_->impl, name);
    if (i < 0) {
        // A body that reads a name its signature lacks is the module's fault, not the caller's.
        PyErr_Format(PyExc_SystemError, "%s() reads an argument '%s' that its signature does not declare",
                     qualname_of(fn_), name);
        throw py::error_already_set();
    }
    return values_[static_cast<std::size_t>(i)];
}

bool Args::has(const char* name) const { return param_index(*fn_->impl, name) >= 0; }

py::object Args::held(std::size_t i) const {
    // The tuple is null once the collector has cleared the function; a body run after that gets an
    // IndexError instead of reading through null.
    if (!fn_->held || static_cast<Py_ssize_t>(i) >= PyTuple_GET_SIZE(fn_->held))
        throw py::index_error("held object index out of range");
    return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(fn_->held, static_cast<Py_ssize_t>(i)));
}

py::object Args::super_() const {
    if (!fn_->owner) throw py::type_error("super(): the function belongs to no class");
    // The owner is passed rather than the type of self: for an instance of a subclass,
    // super(type(self), self) would find this same method again and recurse without end.
    return py::module_::import("builtins").attr("super")(
        py::reinterpret_borrow<py::object>(fn_->owner), self());
}

py::object Args::function() const {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(fn_));
}

// ---- Fn ----

Fn::Fn(std::string name, std::string signature, Body body)
    : name_(std::move(name)), signature_(std::move(signature)), body_(body) {}

Fn& Fn::doc(std::string text) {
    doc_ = std::move(text);
    // Keeps an empty docstring apart from none: doc("") gives '', no call gives None.
    has_doc_ = true;
    return *this;
}

Fn& Fn::hold(std::initializer_list<py::object> objects) {
    // Appends, so indexes run on over several calls: after hold({a}) and hold({b}), Args::held(1)
    // is b.
    held_.insert(held_.end(), objects.begin(), objects.end());
    return *this;
}

Fn& Fn::hold(std::vector<py::object> objects) {
    held_.insert(held_.end(), objects.begin(), objects.end());
    return *this;
}

Fn& Fn::defaults(std::initializer_list<py::object> objects) {
    defaults_.insert(defaults_.end(), objects.begin(), objects.end());
    return *this;
}

Fn& Fn::qualname(std::string text) {
    qualname_ = std::move(text);
    return *this;
}

Fn& Fn::module(py::object module_name) {
    module_ = std::move(module_name);
    return *this;
}

// Leaves the Fn unchanged, so it can be called again and makes a separate function each time. A
// bad signature text shows up here as ValueError, not when the Fn is declared.
py::object Fn::make() const {
    std::vector<text::ParamDecl> decls;
    try {
        decls = text::parse_signature(signature_);
    } catch (const std::invalid_argument& e) {
        throw py::value_error("bad signature of " + name_ + ": " + e.what());
    }
    // Owned by the smart pointer until the function object takes it, so an error while evaluating
    // a default or annotation frees it.
    auto impl = std::make_unique<Impl>();
    impl->body = body_;
    std::size_t next_extra = 0;
    for (const text::ParamDecl& d : decls) {
        Param p{d.name, d.kind, py::object(), py::object(), nullptr};
        if (d.has_default) {
            if (d.default_text == "?") {
                if (next_extra >= defaults_.size())
                    throw py::value_error("missing default object for " + name_ + "(" + d.name + ")");
                // Objects are taken from left to right by "?" defaults only: "a=?, b=1, c=?" with
                // defaults({x, y}) gives x to a and y to c.
                p.default_ = defaults_[next_extra++];
            } else {
                p.default_ = evaluate_default(d.default_text);
            }
        }
        if (!d.annotation.empty()) p.annotation = evaluate_annotation(d.annotation, &p.exact);
        // Read before the push_back below, so it is the position this parameter is about to get.
        const int index = static_cast<int>(impl->params.size());
        switch (d.kind) {
            case Kind::PositionalOnly: ++impl->n_positional_only; ++impl->n_positional; break;
            case Kind::PositionalOrKeyword: ++impl->n_positional; break;
            case Kind::VarPositional: impl->var_positional = index; break;
            case Kind::VarKeyword: impl->var_keyword = index; break;
            case Kind::KeywordOnly: break;
        }
        impl->params.push_back(std::move(p));
    }

    PyTypeObject* type = function_type();
    // The new object is zeroed: dict, weakreflist, signature and owner stay null until they are
    // first needed.
    PyObject* raw = type->tp_alloc(type, 0);
    if (!raw) throw py::error_already_set();
    auto* f = reinterpret_cast<FunctionObject*>(raw);
    // The call pointer lives in each object, and the type only records its offset, so a function
    // without it could not be called.
    f->vectorcall = function_vectorcall;
    f->impl = impl.release();
    f->name = py::str(name_).release().ptr();
    f->qualname = py::str(qualname_.empty() ? name_ : qualname_).release().ptr();
    f->module = Py_NewRef(module_ ? module_.ptr() : Py_None);
    f->doc = has_doc_ ? py::str(doc_).release().ptr() : Py_NewRef(Py_None);
    py::tuple held(held_.size());
    for (std::size_t i = 0; i < held_.size(); ++i) held[i] = held_[i];
    f->held = held.release().ptr();
    // Takes over the reference that tp_alloc returned, without adding one.
    return py::reinterpret_steal<py::object>(raw);
}

py::object def(py::module_& m, Fn fn) {
    // A qualname given beforehand is kept, but the module attribute is bound under the plain name.
    if (!fn.has_qualname()) fn.qualname(fn.name());
    fn.module(m.attr("__name__"));
    py::object f = fn.make();
    m.attr(fn.name().c_str()) = f;
    return f;
}

PyTypeObject* function_type() { return make_function_type(); }

// Comparing the type exactly is enough, as the type allows no subclasses.
bool is_function(py::handle obj) { return Py_TYPE(obj.ptr()) == function_type(); }

void set_owner(py::handle function, py::handle owner) {
    // Other objects are ignored, since the cast below is valid only for this type.
    if (!is_function(function)) return;
    auto* f = reinterpret_cast<FunctionObject*>(function.ptr());
    Py_XSETREF(f->owner, Py_NewRef(owner.ptr()));
}

// Named parameters are not forwarded: with "self, x, *args, **kwargs" called as (self, 1, 2, k=3),
// the base's __init__ gets 2 and k=3 but not x. The function needs an owner, as super_() raises
// without one.
void init_super(const Args& a) {
    const Impl& im = *reinterpret_cast<FunctionObject*>(a.function().ptr())->impl;
    const auto at = [&](int index) { return a.get(im.params[static_cast<std::size_t>(index)].name); };
    const py::tuple args = im.var_positional < 0 ? py::tuple() : py::tuple(at(im.var_positional));
    const py::dict kwargs = im.var_keyword < 0 ? py::dict() : py::dict(at(im.var_keyword));
    a.super_().attr("__init__")(*args, **kwargs);
}

// For example, outer "Table.show" and a function "done" give "Table.show.<locals>.done".
py::object nested(const std::string& outer, const char* module, Fn fn) {
    return fn.qualname(outer + ".<locals>." + fn.name()).module(py::str(module)).make();
}

// Reads the outer function's qualified name and module at the time of the call, so values set from
// Python meanwhile carry over to the nested function.
py::object nested(const Args& outer, Fn fn) {
    auto* f = reinterpret_cast<FunctionObject*>(outer.function().ptr());
    // A function the collector cleared has no module left: the nested one gets None, as set.
    return fn.qualname(std::string(qualname_of(f)) + ".<locals>." + fn.name())
        .module(py::reinterpret_borrow<py::object>(f->module ? f->module : Py_None))
        .make();
}

// `expected` must be a class: it is cast to a type object without a test.
void check_arg_type(py::handle value, py::handle expected, const char* name) {
    if (value.is_none() || Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject*>(expected.ptr()))
        return;
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 name, reinterpret_cast<PyTypeObject*>(expected.ptr())->tp_name,
                 Py_TYPE(value.ptr())->tp_name);
    throw py::error_already_set();
}

}  // namespace fl
