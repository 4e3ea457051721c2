// framework.cpp: frameloom.views.chart_builder_options, one family of its classes (see chart_options.hpp).
#include "chart_options.hpp"

namespace fl::chart {

void define_framework(py::module_& m) {
    (void)m;
}

}  // namespace fl::chart
