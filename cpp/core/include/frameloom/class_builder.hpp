// class_builder.hpp: Python classes defined from C++.
//
// A class is made with one call of the metaclass of its first base, with a namespace that
// already holds its traits, constants, docstring and methods: traitlets must see its traits
// when the class is created, and a trait added afterwards never gets set up.
#pragma once

#include "frameloom/function.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fl {

class FL_API ClassBuilder {
public:
    // `bases` are Python classes; an empty list means `object`.
    ClassBuilder(py::module_& m, std::string name, std::vector<py::object> bases,
                 const char* doc = nullptr);

    // A class attribute: a trait, a constant, anything else.
    ClassBuilder& attr(const char* name, py::object value);
    // A synced trait: value.tag(sync=True).
    ClassBuilder& sync_trait(const char* name, py::object trait);
    // A method; __init_subclass__ and __class_getitem__ become classmethods and __new__ a
    // staticmethod, as the interpreter does for a `def` in a class body.
    ClassBuilder& method(Fn fn);
    // A method wrapped by `decorator` when the class is defined, as `@decorator` over a `def`.
    ClassBuilder& decorated_method(Fn fn, py::object decorator);
    ClassBuilder& classmethod(Fn fn);
    ClassBuilder& staticmethod(Fn fn);
    ClassBuilder& property(const char* name, Fn getter, std::optional<Fn> setter = std::nullopt,
                           const char* doc = nullptr);

    // Calls the metaclass once and binds the class in the module under its name.
    py::object create();

    const std::string& name() const { return name_; }

private:
    py::object prepare(Fn& fn);

    py::module_ module_;
    std::string name_;
    py::tuple bases_;
    py::dict ns_;
    std::vector<py::object> functions_;
};

// The module's name, for functions and classes made outside a builder.
FL_API py::object module_name(py::module_& m);

// `from module import name`, failing with the interpreter's ImportError wording.
FL_API py::object from_import(const char* module, const char* name);

// traitlets' `trait.tag(sync=True)`.
FL_API py::object sync(py::object trait);

}  // namespace fl
