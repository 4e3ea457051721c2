// function.hpp: the package's one function type.
//
// Every function and method a frameloom module defines is an object of this type: it binds
// like a method when set on a class, carries __name__, __qualname__, __module__, __doc__ and
// __signature__, binds calls to a declared Python signature, and keeps every Python object
// its body needs in `held`, where the cycle collector can see it. Bodies are plain function
// pointers, so they cannot hide captures from the collector.
#pragma once

#include "frameloom/py.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace fl {

struct FunctionObject;
class Args;

// What a function runs. Everything it needs comes through Args: the bound arguments and
// the objects held by the function.
using Body = py::object (*)(const Args&);

// The arguments of one call, bound to the declared parameters. They are read by name only:
// a positional read would silently move to another parameter when a signature gains one.
class FL_API Args {
public:
    Args(FunctionObject* fn, std::vector<py::object> values) : fn_(fn), values_(std::move(values)) {}

    // Bound value of the parameter `name` (*args is a tuple, **kwargs a dict). Bodies read
    // their arguments by name: a parameter added to a signature then shifts nothing. A name
    // the signature does not declare raises SystemError naming the function and the name.
    py::object get(const char* name) const;
    py::object get(const std::string& name) const { return get(name.c_str()); }
    // Whether the signature declares `name`: for a body shared by signatures that differ.
    bool has(const char* name) const;
    // The first parameter: the instance, for methods.
    py::object self() const { return values_.at(0); }
    // The i-th object given to Fn::hold.
    py::object held(std::size_t i) const;
    // super(owner class, self): the owner is the class the function was defined in.
    py::object super_() const;
    // The function being called.
    py::object function() const;

private:
    FunctionObject* fn_;
    std::vector<py::object> values_;
};

// Declares a function: its name, its Python signature text, its body; then doc, held
// objects and defaults that cannot be written as literals.
//
// Signature text: "self, df, symbols={}, *, flag: bool = False, **kwargs". Defaults are
// Python literals, evaluated once when the function is made (so {} is one shared dict, as
// in Python). "=?" takes the next object given to `defaults`. A parameter annotated str,
// dict, list or tuple is type-checked exactly on every call (None passes).
class FL_API Fn {
public:
    Fn(std::string name, std::string signature, Body body);
    Fn& doc(std::string text);
    Fn& hold(std::initializer_list<py::object> objects);
    Fn& hold(std::vector<py::object> objects);
    Fn& defaults(std::initializer_list<py::object> objects);
    Fn& qualname(std::string text);
    Fn& module(py::object module_name);
    // Makes the function object.
    py::object make() const;

    const std::string& name() const { return name_; }
    bool has_qualname() const { return !qualname_.empty(); }

private:
    std::string name_, signature_, doc_, qualname_;
    bool has_doc_ = false;
    Body body_;
    std::vector<py::object> held_, defaults_;
    py::object module_;
};

// Makes `fn` a function of module `m` (its __module__ and __qualname__) and binds it there.
FL_API py::object def(py::module_& m, Fn fn);

// The function type; created once per process.
FL_API PyTypeObject* function_type();

// True when `obj` is a function of this package.
FL_API bool is_function(py::handle obj);

// Sets the class a function was defined in (read by Args::super_).
FL_API void set_owner(py::handle function, py::handle owner);

// `super().__init__(*args, **kwargs)` in the constructor `a` runs: the base's __init__ given
// this call's own *args and **kwargs, as far as the signature declares them (a signature
// with **kwargs only passes the keywords, one with neither passes nothing).
FL_API void init_super(const Args& a);

// A function made inside another one's body, as a `def` or `lambda` there (a callback, a
// task, a lazy content): named "<outer>.<locals>.<name>", of the module `module`. What its
// body needs is given to `fn.hold`, where the collector sees it: a callback that holds its
// widget's owner leaves a cycle that must stay collectable.
FL_API py::object nested(const std::string& outer, const char* module, Fn fn);
// The same made by the body that `outer` runs, named after that function: a body that
// several classes use as their own method names each class's method as Python would.
FL_API py::object nested(const Args& outer, Fn fn);

// The exact-type test of typed arguments: None passes; any other type than `expected`, a
// subclass included, raises TypeError "Argument '%.200s' has incorrect type (expected
// %.200s, got %.200s)".
FL_API void check_arg_type(py::handle value, py::handle expected, const char* name);

}  // namespace fl
