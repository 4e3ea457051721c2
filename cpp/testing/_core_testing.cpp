// _core_testing.cpp: frameloom._core_testing, a module built only for the core's own tests.
// It exercises signatures, the exact type check, class creation with traits and held
// captures the way the product's modules use them.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// Returns its bound arguments as a dict, so tests see how a call was bound.
py::object echo(const fl::Args& a) {
    py::dict out;
    py::object sig = a.function().attr("__signature__");
    for (py::handle name : sig.attr("parameters")) out[name] = a.get(name.cast<std::string>());
    return out;
}

py::object raise_value_error(const fl::Args&) { throw py::value_error("from C++"); }

py::object raise_std(const fl::Args&) { throw std::runtime_error("plain C++ failure"); }

// raise_(*args): fl::raise with the same arguments: (error), (class, message) or
// (class, template, values).
py::object raise_(const fl::Args& a) {
    py::tuple args = a.get("args");
    if (args.size() == 1) fl::raise(args[0]);
    if (args.size() == 2) fl::raise(args[0], args[1]);
    fl::raise(args[0], args[1].cast<std::string>().c_str(), args[2]);
}

// A closure: returns the first held object.
py::object get_held(const fl::Args& a) { return a.held(0); }

py::object make_closure(const fl::Args& a) {
    return fl::nested("make_closure", "frameloom._core_testing", fl::Fn("closure", "*args", &get_held).hold({a.get("obj")}));
}

// The same closure, named after the function that runs the body.
py::object make_local(const fl::Args& a) { return fl::nested(a, fl::Fn("closure", "*args", &get_held).hold({a.get("obj")})); }

// list_of_mixed(obj): a list of `obj` and C++ values of each kind the modules pass.
py::object list_of_mixed(const fl::Args& a) { return fl::list_of(a.get("obj"), 1, 2.5, "text", true); }

// The constructor of the dict subclasses below, each with its own signature: the base's
// __init__ with what that signature forwards, then the parameter `own` kept.
py::object forwarding_init(const fl::Args& a) {
    fl::init_super(a);
    a.self().attr("own") = a.get("own");
    return py::none();
}

py::object counter_init(const fl::Args& a) {
    fl::init_super(a);
    a.self().attr("calls") = py::list();
    return py::none();
}

py::object counter_record(const fl::Args& a) {
    a.self().attr("calls").attr("append")(a.get("value"));
    return a.self().attr("calls").attr("__len__")();
}

py::object counter_double(const fl::Args& a) { return py::object(a.self().attr("count")) * py::int_(2); }

py::object counter_kind(const fl::Args& a) { return a.get("cls").attr("__name__"); }

py::object counter_add(const fl::Args& a) { return a.get("x") + a.get("y"); }

py::object init_subclass(const fl::Args& a) {
    a.get("cls").attr("subclassed") = true;
    return py::none();
}

// clear(f): what the collector does to a function in a garbage cycle, so tests can use it
// afterwards as a finalizer elsewhere in the cycle may.
py::object clear(const fl::Args& a) {
    PyObject* f = a.get("f").ptr();
    Py_TYPE(f)->tp_clear(f);
    return py::none();
}

py::object import_from(const fl::Args& a) {
    return fl::from_import(a.get("module").cast<std::string>().c_str(), a.get("name").cast<std::string>().c_str());
}

// run_within(manager, body, cpp_error=False): body() inside `manager`; with cpp_error a
// C++ exception ends the body after it ran.
py::object run_within(const fl::Args& a) {
    return fl::within(a.get("manager"), [&]() -> py::object {
        py::object result = a.get("body")();
        if (fl::truthy(a.get("cpp_error"))) throw std::runtime_error("C++ failure in the body");
        return result;
    });
}

// read_undeclared(x): reads a name its signature lacks, as a body out of step with its
// signature would.
py::object read_undeclared(const fl::Args& a) { return a.get("y"); }

// One body under two signatures whose first parameter is named differently.
py::object first_or_second(const fl::Args& a) { return a.has("first") ? a.get("first") : a.get("second"); }

// Eight arguments read by name, against none read: what reading by name costs a call.
py::object read_eight(const fl::Args& a) {
    for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"})
        if (a.get(name).is_none()) return py::none();
    return py::bool_(true);
}

py::object read_none(const fl::Args&) { return py::bool_(true); }

}  // namespace

PYBIND11_MODULE(_core_testing, m) {
    m.doc() = "Core test module.";
    fl::def(m, fl::Fn("echo", "a, b=1, *args, c, d='x', **kwargs", &echo).doc("Echo the binding."));
    fl::def(m, fl::Fn("echo_posonly", "a, /, b=None", &echo));
    fl::def(m, fl::Fn("echo_typed", "text: str = '', mapping: dict = None, items: list = None", &echo));
    fl::def(m, fl::Fn("echo_extra_default", "x=?", &echo).defaults({py::module_::import("os").attr("sep")}));
    fl::def(m, fl::Fn("shared_default", "d={}", &echo));
    fl::def(m, fl::Fn("raise_value_error", "", &raise_value_error));
    fl::def(m, fl::Fn("raise_std", "", &raise_std));
    fl::def(m, fl::Fn("raise_", "*args", &raise_));
    fl::def(m, fl::Fn("make_closure", "obj", &make_closure));
    fl::def(m, fl::Fn("clear", "f", &clear));
    fl::def(m, fl::Fn("import_from", "module, name", &import_from));
    fl::def(m, fl::Fn("run_within", "manager, body, cpp_error=False", &run_within));
    fl::def(m, fl::Fn("read_undeclared", "x", &read_undeclared));
    fl::def(m, fl::Fn("by_first", "first", &first_or_second));
    fl::def(m, fl::Fn("by_second", "second", &first_or_second));
    fl::def(m, fl::Fn("read_eight", "alpha, beta, gamma, delta, epsilon, zeta, eta, theta", &read_eight));
    fl::def(m, fl::Fn("read_none", "alpha, beta, gamma, delta, epsilon, zeta, eta, theta", &read_none));

    fl::def(m, fl::Fn("make_local", "obj", &make_local));
    fl::def(m, fl::Fn("list_of_mixed", "obj", &list_of_mixed));

    // dict takes one positional mapping and keywords: what reaches it shows what was forwarded.
    fl::ClassBuilder forwarding(m, "Forwarding", {py::module_::import("builtins").attr("dict")});
    forwarding.method(fl::Fn("__init__", "self, *args, own=None, **kwargs", &forwarding_init));
    forwarding.create();
    fl::ClassBuilder keywords(m, "KeywordsOnly", {py::module_::import("builtins").attr("dict")});
    keywords.method(fl::Fn("__init__", "self, own=None, **kwargs", &forwarding_init));
    keywords.create();
    fl::ClassBuilder bare(m, "Bare", {py::module_::import("builtins").attr("dict")});
    bare.method(fl::Fn("__init__", "self, own=None", &forwarding_init));
    bare.create();

    py::module_ traitlets = py::module_::import("traitlets");
    py::module_ widgets = py::module_::import("ipywidgets");
    fl::ClassBuilder cls(m, "Counter", {widgets.attr("DOMWidget")}, "A widget that counts.");
    cls.sync_trait("count", traitlets.attr("Int")(0));
    cls.sync_trait("label", traitlets.attr("Unicode")("start"));
    cls.attr("LIMIT", py::int_(10));
    cls.method(fl::Fn("__init__", "self, **kwargs", &counter_init));
    cls.method(fl::Fn("record", "self, value", &counter_record).doc("Record a value."));
    cls.property("double", fl::Fn("double", "self", &counter_double));
    cls.classmethod(fl::Fn("kind", "cls", &counter_kind));
    cls.staticmethod(fl::Fn("add", "x, y", &counter_add));
    cls.method(fl::Fn("__init_subclass__", "cls", &init_subclass));
    cls.create();
}
