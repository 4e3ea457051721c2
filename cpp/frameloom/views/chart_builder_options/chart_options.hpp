// chart_options.hpp: the families of classes of frameloom.views.chart_builder_options.
// The module defines its classes in one fixed order; each family defines a contiguous run of
// them (and the constants bound between them), so module.cpp calls the families in order.
#pragma once

#include "frameloom/py.hpp"

namespace fl::chart {

inline constexpr const char* kModule = "frameloom.views.chart_builder_options";

// Block bases, the code record, families, the configuration base, sampling and the exports.
void define_framework(py::module_& m);
// Discrete styles, orders, labels and drawn shapes.
void define_styles(py::module_& m);
// Axis, layout, hint and range options.
void define_axis_layout(py::module_& m);
// Text, number, selection and column options.
void define_arguments(py::module_& m);

}  // namespace fl::chart
