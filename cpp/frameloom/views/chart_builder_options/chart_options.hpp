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

// The current frame's column labels as the chart code names them, in the frame's order: a
// tuple label (a column of several levels) by its text, the one-level name that the chart
// builder gives it in the chart's frame, since plotly reads a tuple as data.
py::list chart_columns(py::handle self);

// A number the user typed, read as Python's int() or float() reads it (`conversion` is "int"
// or "float"); None where that fails or the number is not finite (not-a-number, infinity,
// "1e400"): such a text only makes its option invalid.
py::object typed_number(py::handle text, const char* conversion);
// A typed number as code: as typed where it is a number literal (" 400 " and "1e3" stay as
// they are), else the repr of the number, so that a text the conversion reads but the parser
// refuses ("090", digits of other scripts) runs with the meaning the validity test gave it. A
// text that is no finite number only ever reaches code as a string literal.
py::str typed_number_code(py::handle text, const char* conversion);

}  // namespace fl::chart
