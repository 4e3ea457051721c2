// row_filter.hpp: the families of sources of frameloom.transformations.row_filter_step.
// The module defines its classes in one fixed order, and each family a contiguous run of
// them, so module.cpp calls the families in order between its constants.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "frameloom/percent.hpp"

#include <string>

namespace fl::row_filter {

inline constexpr auto kModule = "frameloom.transformations.row_filter_step";
inline const fl::Globals global{kModule};

// ---------------------------------------------------------------- texts

inline constexpr auto kFilterTitle = "Filter rows";
inline constexpr auto kEmptyValueList = "The multiselect input is empty.<br>Please select at least one value";
inline constexpr auto kNoColumns = "This dataframe has no columns.<br>Please choose a dataframe with at least one column";
inline constexpr auto kNoColumnsNotice = "This dataframe has no columns, so there is nothing to filter by.";
inline constexpr auto kDuplicateColumnNotice =
    "' cannot be filtered because the dataframe holds more than one column with this name.<br>"
    "Please give the columns distinct names first.";
inline constexpr auto kMixedTypesNotice =
    "' cannot be filtered because it has the dtype 'object' and contains values with multiple types.<br>\n"
    "                    If you want to filter this column, <b>please convert the column into a string</b> by "
    "using the <b>\"To String\"</b> transformation.";

// ---------------------------------------------------------------- helpers

inline py::object escape(py::handle value) { return global("escape")(value); }

inline py::object to_code(py::handle value) { return global("string_to_code")(value); }

inline py::object html_widget(py::handle text) { return global("widgets").attr("HTML")(text); }

// Replaced widgets are closed: an open widget stays in ipywidgets' registry, and with it the
// step and the frame that its callbacks reach.
inline void close_tree(py::handle widget) { global("close_widget_tree")(widget); }

inline bool is_sentinel(py::handle options) {
    for (const char* name :
         {"SHOW_UNSUPPORTED_DTYPE_WARNING", "SHOW_MIXED_OBJECT_COLUMN_WARNING", "SHOW_UNUSABLE_COLUMN_WARNING"})
        if (py::isinstance<py::str>(options) && py::reinterpret_borrow<py::object>(options).equal(global(name)))
            return true;
    return false;
}

// Whether a condition over `df` may give missing values (pandas' nullable types give NA in
// a comparison): then a negated condition must count them as not matching first.
inline bool may_give_missing_conditions(py::handle df) {
    py::object pd = global("pd");
    py::object extension = pd.attr("api").attr("extensions").attr("ExtensionDtype");
    py::tuple never_missing = py::make_tuple(pd.attr("CategoricalDtype"), pd.attr("DatetimeTZDtype"),
                                             pd.attr("PeriodDtype"), pd.attr("IntervalDtype"));
    py::object string = pd.attr("StringDtype");
    py::object na = pd.attr("NA");
    for (py::handle dtype : df.attr("dtypes")) {
        if (!fl::is_instance(dtype, extension) || fl::is_instance(dtype, never_missing)) continue;
        // Text that marks a gap with NaN (pandas 3's default `str`) compares to plain booleans.
        if (fl::is_instance(dtype, string) && !py::object(dtype.attr("na_value")).is(na)) continue;
        return true;
    }
    return false;
}

// A callback registered with a widget: calls `method` on the held object, keyword first_render=False.
inline py::object call_held_without_first_render(const fl::Args& a) {
    a.held(0).attr(py::str(a.held(1)))(py::arg("first_render") = false);
    return py::none();
}

// `outer`: the qualified name of the function that makes the callback.
inline py::object callback_on(py::handle owner, const char* method, const char* outer) {
    return fl::nested(outer, kModule,
                      fl::Fn("<lambda>", "_", &call_held_without_first_render)
                          .hold({py::reinterpret_borrow<py::object>(owner), py::str(method)}));
}

// The condition framework and its kinds (ConditionMixin to MultiColumnValuesCondition):
// no input, text, formula, contains, date-time and the value list with its selectors.
void define_conditions(py::module_& m);
// A condition row and the section of rows joined by and/or (ConditionRow, ConditionSection).
void define_rows_and_section(py::module_& m);
// The step itself (FilterTransformer).
void define_step(py::module_& m);

}  // namespace fl::row_filter
