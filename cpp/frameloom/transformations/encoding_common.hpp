// encoding_common.hpp: what the two encoding steps (category_codes_step, indicator_columns_step)
// share: their option checkboxes, the check of the chosen columns and the names both import.
//
// Compiled into both modules; every Python name it needs comes from the calling module's
// globals (`global`), so tests and users that replace a module attribute see the effect.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace fl::encoding {

// A checkbox of the step's options, in the package's checkbox style.
inline py::object checkbox(const fl::Globals& global, bool value, const char* description) {
    py::object box = global("Checkbox")(py::arg("value") = value, py::arg("description") = description);
    box.attr("add_class")("frameloom-checkbox");
    return box;
}

// Refuses an empty choice of columns (the step would add an empty step to the history) and
// columns whose values cannot be hashed; `purpose` ends that text ("cannot become ...").
inline void check_columns(const fl::Globals& global, py::handle step, py::handle columns, const char* purpose) {
    if (py::len(columns) == 0) fl::raise(global("FrameloomError"), global("NO_COLUMNS_SELECTED"));
    global("refuse_unhashable_columns")(step.attr("get_df")(), columns, purpose);
}

// What both modules import.
inline void import_common(py::module_& m) {
    for (const char* name : {"Transformation", "DF_OLD", "FrameloomError", "string_to_code", "escape",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("NO_COLUMNS_SELECTED") = fl::from_import("frameloom.transformations.field_chooser", "NO_COLUMNS_SELECTED");
    m.attr("Checkbox") = fl::from_import("ipywidgets", "Checkbox");
    m.attr("HTML") = fl::from_import("ipywidgets", "HTML");
}

}  // namespace fl::encoding
