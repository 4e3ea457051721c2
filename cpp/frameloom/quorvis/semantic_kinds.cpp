// semantic_kinds.cpp: frameloom.quorvis.semantic_kinds, the predicates that tell what kind of
// data a column holds; the column summary picks its summary and its tabs by them.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <cstring>

namespace {

// The one-letter kind code of the series' data type, as pandas and numpy define it.
char dtype_kind(py::handle series) {
    const std::string kind = fl::to_string(series.attr("dtype").attr("kind"));
    return kind.size() == 1 ? kind[0] : '\0';
}

// is_dtype_timedelta(series, **kwargs)
py::object is_dtype_timedelta(const fl::Args& a) { return py::bool_(dtype_kind(a.get("series")) == 'm'); }

// is_binary(series, **kwargs)
py::object is_binary(const fl::Args& a) {
    // The distinct values the series holds, missing values left out. value_counts() would
    // also list the unused categories of a categorical column (with 0 rows), and call a
    // column binary that holds a single value.
    return py::bool_(py::int_(a.get("series").attr("nunique")()).cast<long long>() == 2);
}

// is_numeric(series, **kwargs)
py::object is_numeric(const fl::Args& a) {
    // Unsigned integers are numbers as much as signed ones; booleans and complex numbers
    // are not numeric here.
    const char kind = dtype_kind(a.get("series"));
    return py::bool_(kind != '\0' && std::strchr("iuf", kind) != nullptr);
}

// is_object(series, **kwargs)
py::object is_object(const fl::Args& a) { return py::bool_(dtype_kind(a.get("series")) == 'O'); }

}  // namespace

PYBIND11_MODULE(semantic_kinds, m) {
    m.doc() = "Predicates that tell what kind of data a column holds.";
    auto def = [&](const char* name, fl::Body body, const char* doc) {
        fl::def(m, fl::Fn(name, "series, **kwargs", body).doc(doc));
    };
    def("is_dtype_timedelta", &is_dtype_timedelta, "Whether `series` holds time spans (timedelta).");
    def("is_binary", &is_binary,
        "Whether `series` holds exactly two distinct values, missing values not counted.");
    def("is_numeric", &is_numeric, "Whether `series` holds integers (signed or unsigned) or floats.");
    def("is_object", &is_object, "Whether `series` has the object data type (texts or mixed values).");
}
