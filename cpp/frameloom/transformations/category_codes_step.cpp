// category_codes_step.cpp: frameloom.transformations.category_codes_step, LabelEncoder, the
// step that turns chosen columns into integer codes in new suffixed columns.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"
#include "encoding_common.hpp"

namespace {

// Generates pandas code that numbers the distinct values of each chosen column and writes the
// numbers to a new column. init creates the inputs and render lays them out;
// is_valid_transformation then tests the missing-value code and the columns, and get_code reads
// the same inputs again to write one or two assignments per column. Those inputs, kept as
// attributes of self, are the state the methods share. The check and the generation both go
// through sentinel_literal, so a text that passes is written in its normalized form.
constexpr auto kModule = "frameloom.transformations.category_codes_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "LabelEncoder";
constexpr auto kSortLabel = "Sort label codes (most common value = 0)";
constexpr auto kNotAnIntegerError =
    "The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>\n"
    "            It seems like the current value (%s) is not an integer.<br>\n"
    "            Please adjust the value";

// The missing-value code as the integer literal it stands for ("007" -> 7, " -5 " -> -5);
// raises ValueError or TypeError for anything else, as int() does.
py::str sentinel_literal(py::handle text) { return py::str(py::int_(py::reinterpret_borrow<py::object>(text))); }

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("columns") = global("ColumnsSelector")(py::arg("transformation") = self, py::arg("focus_after_init") = true,
                                                     py::arg("set_all_columns_as_default") = false,
                                                     py::arg("width") = py::none());
    // Wide enough for the whole label and the value beside it.
    py::dict style;
    style["description_width"] = "initial";
    // Minus one is also what factorize gives missing values, so with this default and sorting off
    // no second line is generated.
    self.attr("na_sentinel") = global("Text")(py::arg("value") = "-1",
                                              py::arg("description") = "Code for missing values:",
                                              py::arg("execute") = self, py::arg("width") = "lg",
                                              py::arg("style") = style);
    self.attr("new_column_suffix") = global("Text")(py::arg("value") = "_label",
                                                    py::arg("description") = "Suffix for new column name:",
                                                    py::arg("execute") = self, py::arg("width") = "lg",
                                                    py::arg("style") = style);
    self.attr("sort_label_codes") = fl::encoding::checkbox(global, true, kSortLabel);
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self(), html = global("HTML");
    self.attr("set_title")(kTitle);
    self.attr("set_content")(html("Encode the columns"), self.attr("columns"), html("<br>"),
                             self.attr("sort_label_codes"), self.attr("na_sentinel"), self.attr("new_column_suffix"));
    return py::none();
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object value = self.attr("na_sentinel").attr("value");
    try {
        // Called for its exception alone: the result is dropped, and get_code converts the text
        // again.
        sentinel_literal(value);
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit do not derive from Exception and pass through
        // unchanged; the ValueError or TypeError of a bad number becomes the message below.
        if (!e.matches(PyExc_Exception)) throw;
        // The typed text goes into a message with HTML breaks, hence the escaping.
        fl::raise(global("FrameloomError"), fl::percent(kNotAnIntegerError, global("escape")(value)));
    }
    fl::encoding::check_columns(global, self, self.attr("columns").attr("value"), "cannot be numbered as labels");
    return py::bool_(true);
}

py::object get_description(const fl::Args&) { return py::str(kTitle); }

// get_code(self): per column, its codes by first appearance (factorize; -1 where a value is
// missing); ticked, they are then renumbered by frequency (most common 0, ties in order of
// first appearance), and the missing-value code is put in.
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object df_old = global("DF_OLD"), string_to_code = global("string_to_code");
    py::list lines;
    for (py::handle column : self.attr("columns").attr("value")) {
        py::str suffix(self.attr("new_column_suffix").attr("value"));
        const bool by_frequency = fl::truthy(self.attr("sort_label_codes").attr("value"));
        // Normalized before the comparison below, so " -1 " counts as -1 too. A text that is no
        // integer raises here, which is why validation has to come first.
        py::str sentinel = sentinel_literal(self.attr("na_sentinel").attr("value"));
        // str() lets a label that is no string take the suffix: column 2020 with "_label" gives
        // 2020_label. The source on the right-hand side is addressed by the label itself.
        py::object target = fl::join({df_old, py::str("["), string_to_code(fl::join({py::str(column), suffix})),
                                      py::str("]")});
        lines.append(fl::join({target, py::str(" = "), df_old, py::str("["), string_to_code(column),
                               py::str("].factorize()[0]")}));
        // Example: b, a, a, missing factorizes to 0, 1, 1, -1. Without -1 the counts are 1 for
        // code 0 and 2 for code 1, which rank 2 and 1; less one, the map is 0 -> 1 and 1 -> 0, and
        // the column becomes 1, 0, 0 and the missing-value code.
        if (by_frequency) {
            // Dropping -1 keeps missing values out of the ranking, and errors='ignore' covers
            // columns that have none. The map then leaves NaN in those rows, so fillna must come
            // before astype, which cannot turn NaN into int64.
            lines.append(fl::join({target, py::str(" = "), target, py::str(".map("), target,
                                   py::str(".value_counts(sort=False).drop(-1, errors='ignore')"
                                           ".rank(method='first', ascending=False) - 1).fillna("),
                                   sentinel, py::str(").astype('int64')")}));
        } else if (!sentinel.equal(py::str("-1"))) {
            lines.append(fl::join({target, py::str(" = "), target, py::str(".replace(-1, "), sentinel, py::str(")")}));
        }
    }
    return fl::join("\n", lines);
}

py::object build_label_encoder(py::module_& m) {
    fl::ClassBuilder cls(m, "LabelEncoder", {m.attr("Transformation")},
                         "Turn a categoric column into numeric integer codes (factorize).");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(category_codes_step, m) {
    m.doc() = "Integer codes of chosen columns in new columns.";
    // Has to precede build_label_encoder, which takes the base class Transformation from the
    // module's attributes.
    fl::encoding::import_common(m);
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("ColumnsSelector") = fl::from_import("frameloom.transformations.field_chooser", "ColumnsSelector");
    build_label_encoder(m);
}
