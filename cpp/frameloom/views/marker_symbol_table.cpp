// marker_symbol_table.cpp: frameloom.views.marker_symbol_table, MARKERS, the plotly marker
// symbol names that the chart builder offers, in the order they are offered.
#include "frameloom/py.hpp"

namespace {

struct Shape {
    const char* name;
    bool dotted;  // plotly draws a "-dot" form (and "-open-dot") of this shape
};

// Each shape is offered as itself, then "-open", then, for dotted shapes, "-dot" and "-open-dot".
constexpr Shape kShapes[] = {
    {"circle", true}, {"square", true}, {"diamond", true}, {"cross", true}, {"x", true},
    {"triangle-up", true}, {"triangle-down", true}, {"triangle-left", true}, {"triangle-right", true},
    {"triangle-ne", true}, {"triangle-se", true}, {"triangle-sw", true}, {"triangle-nw", true},
    {"pentagon", true}, {"hexagon", true}, {"hexagon2", true}, {"octagon", true}, {"star", true},
    {"hexagram", true}, {"star-triangle-up", true}, {"star-triangle-down", true}, {"star-square", true},
    {"star-diamond", true}, {"diamond-tall", true}, {"diamond-wide", true},
    {"hourglass", false}, {"bowtie", false}, {"circle-cross", false}, {"circle-x", false},
    {"square-cross", false}, {"square-x", false}, {"diamond-cross", false}, {"diamond-x", false},
    {"cross-thin", false}, {"x-thin", false}, {"asterisk", false},
    {"hash", true},
    {"y-up", false}, {"y-down", false}, {"y-left", false}, {"y-right", false},
    {"line-ew", false}, {"line-ns", false}, {"line-ne", false}, {"line-nw", false},
    {"arrow-up", false}, {"arrow-down", false}, {"arrow-left", false}, {"arrow-right", false},
    {"arrow-bar-up", false}, {"arrow-bar-down", false}, {"arrow-bar-left", false}, {"arrow-bar-right", false},
};

py::list markers() {
    py::list result;
    for (const Shape& shape : kShapes) {
        const std::string base = shape.name;
        result.append(py::str(base));
        result.append(py::str(base + "-open"));
        if (shape.dotted) {
            result.append(py::str(base + "-dot"));
            result.append(py::str(base + "-open-dot"));
        }
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(marker_symbol_table, m) {
    m.doc() = "The plotly marker symbol names offered by the chart builder.";
    m.attr("MARKERS") = markers();
}
