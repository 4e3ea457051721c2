// relations.cpp: the exploration module's views of column pairs (see relations.hpp): their
// order of definition and the helpers the views share.
#include "relations.hpp"

namespace fl::quorvis {

void define_relations(py::module_& m) {
    define_relation_entries(m);
    define_relation_tables(m);
    define_relation_plots(m);
    define_relation_heatmaps(m);
    define_relation_dispatch(m);
    define_bivariate_plot(m);
}

namespace relations {

py::object call_global(const char* name, py::tuple args, py::handle kwargs) {
    return call(global(name), std::move(args), kwargs);
}

void set_column(py::handle frame, py::handle label, py::handle values) {
    // pandas takes an assignment to a frame that only the call itself refers to for a
    // chained one (df["a"][rows] = ...) and warns; a caller in Python code holds one more
    // reference on its stack than this C++ caller, so hold it here.
    py::object caller_reference = py::reinterpret_borrow<py::object>(frame);
    if (PyObject_SetItem(caller_reference.ptr(), label.ptr(), values.ptr()) != 0) throw py::error_already_set();
}

py::object plotly_cells(py::handle cells) {
    py::object np = global("np");
    py::object values = np.attr("asarray")(cells, py::arg("dtype") = "float");
    py::object result = values.attr("astype")("object");
    result.attr("__setitem__")(np.attr("isnan")(values), py::none());
    return result.attr("tolist")();
}

py::tuple unpack(py::handle values, std::size_t count) {
    py::tuple items = global("tuple")(values);
    if (items.size() > count)
        fl::raise(PyExc_ValueError, "too many values to unpack (expected %d)", py::make_tuple(count));
    if (items.size() < count)
        fl::raise(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)",
                  py::make_tuple(count, items.size()));
    return items;
}

py::str text(py::handle value) { return py::str(value); }

py::str escape_html(py::handle value) { return fl::from_import("frameloom.helper", "escape")(value); }

py::str plotly(py::handle value) { return fl::from_import("frameloom.quorvis.utils", "plotly_text")(value); }

py::dict with_background(py::dict layout) {
    py::dict merged(layout);
    fl::merge_keywords("Layout", merged, global("PLOTLY_BACKGROUND"));
    return merged;
}

py::list sorted_classes(py::handle series) {
    py::list classes = global("list")(series.attr("unique")());
    try {
        return global("sorted")(classes);
    } catch (py::error_already_set&) {
        // Values of different kinds cannot be ordered: their order in the data serves.
        return classes;
    }
}

py::object equal_rows(py::handle series, py::handle value) {
    py::object types = global("pd").attr("api").attr("types");
    py::list values;
    if (!(fl::truthy(types.attr("is_scalar")(value)) && fl::truthy(global("pd").attr("isna")(value)))) values.append(value);
    return series.attr("isin")(values);
}

py::dict with_keyword_first(const char* callee, const char* name, py::handle value, py::handle mapping) {
    py::dict keywords;
    keywords[name] = value;
    fl::merge_keywords(callee, keywords, mapping);
    return keywords;
}

}  // namespace relations
}  // namespace fl::quorvis
