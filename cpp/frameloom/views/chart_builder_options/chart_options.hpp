// chart_options.hpp: the families of classes of frameloom.views.chart_builder_options.
// The module defines its classes in one fixed order; each family defines a contiguous run of
// them (and the constants bound between them), so module.cpp calls the families in order.
#pragma once

#include "frameloom/function.hpp"
#include "frameloom/py.hpp"

namespace fl::chart {

inline constexpr const char* kModule = "frameloom.views.chart_builder_options";

// The value a base gives an attribute that every concrete option replaces.
inline constexpr const char* kToBeOverriden = "TO BE OVERRIDEN";
// The CSS class of every checkbox of an option.
inline constexpr const char* kCheckboxClass = "frameloom-checkbox";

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

// The columns among `chosen` (of `option`) that the current frame does not have, each once;
// None and the all-columns entry are no columns.
py::list gone_columns(py::handle option, py::handle chosen);

// Sets the "!" mark of a frame-dependent option exactly while it lacks a column the user
// chose: one the current frame no longer has (chosen until "Refresh UI"), or one that a
// refresh or a change of figure type had to leave unchosen (`_missing_columns`). Returns
// whether the mark changed; the caller renders.
bool mark_gone_columns(py::handle option);

// An ipywidgets HTML widget showing `text`.
py::object html_widget(py::handle text);

// is_valid(self) of options valid in every state.
py::object always_valid(const fl::Args&);

// The handler of an option's input: ignores what the widget passes and asks the chart
// builder, read at call time, for a new figure. It holds the option, so the collector sees
// the option <-> widget cycle.
py::object update_requester(py::handle self);

// The handler of an option's column select: as `update_requester`, and a user's new choice
// also ends the "!" mark that a refresh left for columns the frame no longer has.
py::object column_requester(py::handle self);

// A checkbox of an option, with the class `kCheckboxClass`: every change asks for a new figure.
py::object option_checkbox(py::handle self, py::handle value, py::handle label);

// The column labels `columns` as the options of a select. A tuple label (a column of a
// MultiIndex) is its own (label, value) pair, as a bare pair reads as a label and a value.
// Labels that plotly cannot address (None, not-a-number, the empty text) are not offered:
// the option shows a note that names them (see `DataframeConfig.set_content`).
py::list columns_as_options(py::handle option, py::handle columns);
// The current frame's columns that `columns_as_options` offers, in frame order.
py::list drawable_columns(py::handle option);

// Gives `select` (a Singleselect, or a Multiselect when `multiple`) new options. The select
// drops a chosen value that is no longer offered; the values it dropped are returned.
py::list offer_options(py::handle select, py::handle options, bool multiple);

// A number the user typed, read as Python's int() or float() reads it (`conversion` is "int"
// or "float"); None where that fails or the number is not finite (not-a-number, infinity,
// "1e400", an integer too large for a float): such a text only makes its option invalid.
py::object typed_number(py::handle text, const char* conversion);
// A typed number read as an integer where int() reads it, else as a float; None as above.
py::object typed_int_or_float(py::handle text);
// A typed number as code: as typed where it is a number literal (" 400 " and "1e3" stay as
// they are), else the repr of the number, so that a text the conversion reads but the parser
// refuses ("090", digits of other scripts) runs with the meaning the validity test gave it. A
// text that is no finite number only ever reaches code as a string literal.
py::str typed_number_code(py::handle text, const char* conversion);

}  // namespace fl::chart
