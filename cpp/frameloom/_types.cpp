// _types.cpp: frameloom._types, the type every function of the package has.
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

namespace {

py::object f_body(const fl::Args&) { return py::none(); }

}  // namespace

PYBIND11_MODULE(_types, m) {
    m.doc() = "The type of the functions that frameloom's modules define.";
    // _f exists so that its type can be taken.
    py::object f = fl::def(m, fl::Fn("_f", "", &f_body));
    m.attr("CyFunctionType") = py::type::of(f);
}
