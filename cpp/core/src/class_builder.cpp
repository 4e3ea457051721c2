// class_builder.cpp: Python classes defined from C++ (see class_builder.hpp).
#include "frameloom/class_builder.hpp"

namespace fl {

// The other methods fill one namespace dictionary, and nothing of the class exists until create()
// hands it to the metaclass.
ClassBuilder::ClassBuilder(py::module_& m, std::string name, std::vector<py::object> bases,
                           const char* doc)
    : module_(m), name_(std::move(name)) {
    py::list b;
    for (py::object& base : bases) b.append(base);
    bases_ = py::tuple(b);
    // These entries go in first, so a later attr() with the same name replaces them.
    ns_["__module__"] = m.attr("__name__");
    ns_["__qualname__"] = name_;
    if (doc) ns_["__doc__"] = py::str(doc);
}

ClassBuilder& ClassBuilder::attr(const char* name, py::object value) {
    ns_[name] = std::move(value);
    return *this;
}

ClassBuilder& ClassBuilder::sync_trait(const char* name, py::object trait) {
    return attr(name, sync(std::move(trait)));
}

// Names the function as a `def` in the class body would be: class "Box" and method "draw" give
// "Box.draw", unless the Fn already carries a qualname. The function is also remembered in
// functions_, because its class does not exist yet and create() has to fill in the owner.
py::object ClassBuilder::prepare(Fn& fn) {
    if (!fn.has_qualname()) fn.qualname(name_ + "." + fn.name());
    fn.module(module_.attr("__name__"));
    py::object f = fn.make();
    functions_.push_back(f);
    return f;
}

ClassBuilder& ClassBuilder::method(Fn fn) {
    const std::string name = fn.name();
    if (name == "__init_subclass__" || name == "__class_getitem__") return classmethod(std::move(fn));
    if (name == "__new__") return staticmethod(std::move(fn));
    ns_[name.c_str()] = prepare(fn);
    return *this;
}

ClassBuilder& ClassBuilder::decorated_method(Fn fn, py::object decorator) {
    const std::string name = fn.name();
    // prepare() remembers the bare function, not what the decorator returns, so super_() in the
    // body finds its owner even when the decorator wraps the function in another object. The same
    // holds for classmethod, staticmethod and property.
    ns_[name.c_str()] = decorator(prepare(fn));
    return *this;
}

ClassBuilder& ClassBuilder::classmethod(Fn fn) {
    const std::string name = fn.name();
    ns_[name.c_str()] = py::module_::import("builtins").attr("classmethod")(prepare(fn));
    return *this;
}

ClassBuilder& ClassBuilder::staticmethod(Fn fn) {
    const std::string name = fn.name();
    ns_[name.c_str()] = py::module_::import("builtins").attr("staticmethod")(prepare(fn));
    return *this;
}

ClassBuilder& ClassBuilder::property(const char* name, Fn getter, std::optional<Fn> setter,
                                     const char* doc) {
    py::object fget = prepare(getter);
    py::object fset = py::none();
    if (setter) fset = prepare(*setter);
    // The third argument is the deleter, so the attribute cannot be deleted. With None as doc,
    // Python's property takes the getter's docstring.
    ns_[name] = py::module_::import("builtins").attr("property")(
        fget, fset, py::none(), doc ? py::object(py::str(doc)) : py::object(py::none()));
    return *this;
}

py::object ClassBuilder::create() {
    // Without bases, `type` itself is called, and the class derives from `object`.
    py::object metaclass = bases_.empty()
                               ? py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))
                               : py::type::of(bases_[0]);
    // One call, so the metaclass (traitlets' MetaHasTraits among them) sees every trait.
    py::object cls = metaclass(py::str(name_), bases_, ns_);
    // Owners can only be set once the class exists. A function called while the metaclass still
    // runs, for example from a base's __init_subclass__, has no owner yet, and its super_() raises
    // TypeError.
    for (py::object& f : functions_) set_owner(f, cls);
    functions_.clear();
    module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object module_name(py::module_& m) { return m.attr("__name__"); }

py::object from_import(const char* module, const char* name) {
    py::module_ mod = py::module_::import(module);
    if (!py::hasattr(mod, name)) {
        // A submodule that has not been imported yet is found through the import system.
        // Only its absence means "cannot import name"; an error raised while it runs is
        // the real cause and goes on as it is.
        const std::string dotted = std::string(module) + "." + name;
        try {
            return py::module_::import(dotted.c_str());
        } catch (py::error_already_set& e) {
            // The name of the missing module is compared too: if "a.b" exists but imports an
            // absent "c", the error names "c", not "a.b", and is passed on.
            if (!e.matches(PyExc_ModuleNotFoundError) ||
                fl::to_string(e.value().attr("name")) != dotted)
                throw;
        }
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
        throw py::error_already_set();
    }
    return mod.attr(name);
}

py::object sync(py::object trait) {
    py::dict kw;
    kw["sync"] = true;
    return trait.attr("tag")(**kw);
}

}  // namespace fl
