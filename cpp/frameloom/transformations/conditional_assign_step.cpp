// conditional_assign_step.cpp: frameloom.transformations.conditional_assign_step,
// SetValuesTransformation, the step that sets a column's values where conditions hold (the
// row filter's condition section) and, optionally, in all other rows to a second value.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <vector>

namespace {

constexpr auto kModule = "frameloom.transformations.conditional_assign_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Set values by conditions";

py::object html_widget(const char* text) { return global("widgets").attr("HTML")(text); }

// The target column of the frame, or None: a frame without columns offers none, and a label
// found more than once gives a frame, not a column.
py::object target_series(py::handle self) {
    py::object column = self.attr("target_column_dropdown").attr("value");
    if (column.is_none()) return py::none();
    py::object series = self.attr("df")[column];
    return fl::is_instance(series, global("pd").attr("Series")) ? series : py::object(py::none());
}

// The else box's observer; the change record is ignored.
py::object else_box_changed(const fl::Args& a) {
    a.held(0).attr("_update_else_section")();
    return py::none();
}

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("column") = py::none();
    py::object df = self.attr("get_df")();
    self.attr("df") = df;
    py::object widgets = global("widgets");
    self.attr("condition_section") =
        global("ConditionSection")(self, df, self.attr("column"), py::arg("focus_after_init") = true);
    self.attr("target_column_dropdown") = global("SingleColumnSelector")(
        py::arg("options") = py::list(df.attr("columns")), py::arg("set_soft_value") = true, py::arg("width") = "md",
        py::arg("on_change") = self.attr("_update_value_selectors"));
    self.attr("positive_value_box") = widgets.attr("VBox")(py::list());
    self.attr("negative_value_box") = widgets.attr("VBox")(py::list());
    py::object checkbox =
        widgets.attr("Checkbox")(py::arg("value") = false, py::arg("description") = "add 'else' value");
    checkbox.attr("observe")(fl::nested("SetValuesTransformation.__init__", kModule,
                                        fl::Fn("<lambda>", "_", &else_box_changed).hold({self})),
                             py::arg("names") = "value");
    checkbox.attr("add_class")("frameloom-checkbox");
    self.attr("add_else_checkbox") = checkbox;
    self.attr("else_section") = widgets.attr("VBox")(py::list());
    self.attr("_update_value_selectors")();
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(html_widget("<h4>If</h4>"), self.attr("condition_section"), html_widget("<h4>Set value of column</h4>"),
                             self.attr("target_column_dropdown"), html_widget("<h4>To</h4>"), self.attr("positive_value_box"),
                             self.attr("add_else_checkbox"), self.attr("else_section"));
    return py::none();
}

// _update_value_selectors(self, *args, **kwargs): new inputs for the target column; the old
// ones are closed, or they would keep the step and its frame alive.
py::object update_value_selectors(const fl::Args& a) {
    py::object self = a.self();
    py::object series = target_series(self);
    py::list columns(self.attr("df").attr("columns"));
    for (const char* side : {"positive", "negative"}) {
        const std::string selector_name = std::string(side) + "_value_selector";
        if (py::hasattr(self, selector_name.c_str())) global("close_widget_tree")(self.attr(selector_name.c_str()));
        py::object selector =
            global("ValueSelector")(self, py::arg("series") = series, py::arg("columns") = columns);
        self.attr(selector_name.c_str()) = selector;
        self.attr((std::string(side) + "_value_box").c_str()).attr("children") = py::make_tuple(selector);
    }
    return py::none();
}

// _update_else_section(self): the else value shows while the box is ticked; its input is kept.
py::object update_else_section(const fl::Args& a) {
    py::object self = a.self();
    py::object section = self.attr("else_section");
    if (fl::truthy(self.attr("add_else_checkbox").attr("value")))
        section.attr("children") = py::make_tuple(html_widget("<h4>and otherwise to</h4>"), self.attr("negative_value_box"));
    else
        section.attr("children") = py::tuple();
    return py::none();
}

// is_valid_transformation(self): the conditions first, then a target the code can address.
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object valid = self.attr("condition_section").attr("is_valid_condition")();
    if (!fl::truthy(valid)) return valid;
    py::object column = self.attr("target_column_dropdown").attr("value");
    if (!column.is_none() && target_series(self).is_none())
        fl::raise(global("FrameloomError"),
                  fl::join({py::str("The dataframe holds more than one column named '"), global("escape")(column),
                            py::str("'.<br>Please give the columns distinct names first")}));
    return valid;
}

// The values a selector may write, as code of an Index: one typed value, the values of a
// column; None for a missing value, which every column takes.
py::object written_values(py::handle selector, py::object value_code) {
    py::object kind = selector.attr("kind_dropdown").attr("value");
    if (kind.equal(py::str("missing"))) return py::none();
    if (kind.equal(py::str("column")))
        return fl::join({py::str("pd.Index("), value_code, py::str(".dropna().unique())")});
    return fl::join({py::str("pd.Index(["), value_code, py::str("])")});
}

// A categorical target takes only its categories: the values the step writes that are none
// yet become categories first (pandas refuses them otherwise). Empty for other targets.
py::str category_code(py::handle self, py::object target, const std::vector<py::object>& values) {
    py::object series = target_series(self);
    if (series.is_none() || !fl::is_instance(series.attr("dtype"), global("pd").attr("CategoricalDtype")))
        return py::str("");
    py::object df_old = global("DF_OLD");
    py::str column = fl::join({df_old, py::str("["), target, py::str("]")});
    py::list lines;
    for (const py::object& index : values) {
        if (index.is_none()) continue;
        lines.append(fl::join({column, py::str(" = "), column, py::str(".cat.add_categories("), index,
                               py::str(".difference("), column, py::str(".cat.categories, sort=False))\n")}));
    }
    return fl::join("", lines);
}

// get_code(self). The condition is computed once, before either assignment; a condition that
// is missing (NA of pandas' nullable types) counts as not met, so those rows get the else value.
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object section = self.attr("condition_section");
    py::object condition = section.attr("get_code")();
    py::object target = global("string_to_code")(self.attr("target_column_dropdown").attr("value"));
    py::object positive = self.attr("positive_value_selector");
    py::object value = positive.attr("get_value_code")();
    py::object df_old = global("DF_OLD");
    if (!fl::truthy(self.attr("add_else_checkbox").attr("value")))
        return fl::join({category_code(self, target, {written_values(positive, value)}), df_old, py::str(".loc["),
                         condition, py::str(", "), target, py::str("] = "), value});
    py::object negative = self.attr("negative_value_selector");
    py::object other = negative.attr("get_value_code")();
    py::str categories = category_code(self, target, {written_values(positive, value), written_values(negative, other)});
    py::str first = fl::truthy(section.attr("_may_give_missing_conditions")())
                        ? fl::join({py::str("tmp_condition = ("), condition, py::str(").fillna(False)")})
                        : fl::join({py::str("tmp_condition = "), condition});
    return fl::join({categories, first, py::str("\n"), df_old, py::str(".loc[tmp_condition, "), target, py::str("] = "), value,
                     py::str("\n"), df_old, py::str(".loc[~tmp_condition, "), target, py::str("] = "), other});
}

// get_description(self): the column as the frame holds it, escaped.
py::object get_description(const fl::Args& a) {
    py::object self = a.self();
    py::str text = fl::join({py::str("<b>Set values</b> of "),
                             global("escape")(self.attr("target_column_dropdown").attr("value")), py::str(" to "),
                             self.attr("positive_value_selector").attr("get_value_description")(), py::str(" where "),
                             self.attr("condition_section").attr("get_description")()});
    if (!fl::truthy(self.attr("add_else_checkbox").attr("value"))) return text;
    return fl::join({text, py::str(" and otherwise to "),
                     self.attr("negative_value_selector").attr("get_value_description")()});
}

py::object build_set_values_transformation(py::module_& m) {
    fl::ClassBuilder cls(m, "SetValuesTransformation", {m.attr("Transformation")},
                         "Update column values based on a boolean condition.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("_update_value_selectors", "self, *args, **kwargs", &update_value_selectors));
    cls.method(fl::Fn("_update_else_section", "self", &update_else_section));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(conditional_assign_step, m) {
    m.doc() = "The step that sets a column's values where conditions hold, and optionally elsewhere.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    for (const char* name :
         {"Transformation", "DF_OLD", "string_to_code", "escape", "FrameloomError", "close_widget_tree"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"ValueSelector", "SingleColumnSelector"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
    m.attr("ConditionSection") = fl::from_import("frameloom.transformations.row_filter_step", "ConditionSection");
    build_set_values_transformation(m);
}
