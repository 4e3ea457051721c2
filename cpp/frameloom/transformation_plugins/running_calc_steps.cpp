// running_calc_steps.cpp: frameloom.transformation_plugins.running_calc_steps, the running
// calculations: CumulativeSum, CumulativeProduct and PercentageChange of a numeric column,
// optionally within groups, on the mixin NumericTransformation.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <string>

namespace {

constexpr auto kModule = "frameloom.transformation_plugins.running_calc_steps";
const fl::Globals global{kModule};

const char* const kNumericTransformationDoc = R"(Acts like a decorator for TransformationPlugins: it makes sure that a plugin is only rendered
if the data has numeric columns.

It must come before TransformationPlugin when a class inherits from both, so that its
`render` is the one found.)";

const char* const kOverrideDoc = "TO BE OVERIDDEN by any child";

const char* const kUserChangedColumnInputDoc =
    R"(Whenever the user picks a column, the value of the "new column name" text field is filled
with the column, an underscore and the suffix.)";

constexpr auto kNoNumericColumns = "<b>Error:</b> Currently, the dataframe contains no numeric columns.";

// One family: the three plugins differ only in these texts.
struct RunningCalc {
    const char* cls;
    const char* name;
    const char* description;
    const char* title;
    const char* label;              // the label in front of the column dropdown
    const char* new_column_suffix;  // of the proposed new column name
    const char* ending;             // the code after the column literal
    bool fills_gaps_in_groups;      // within groups, fill gaps forward in each group first
    const char* calculation;        // named in the message of a missing column
    bool needs_numbers;             // durations have no such calculation
};

// The percentage change fills gaps forward before it divides, as pandas 2's default fill does
// (pandas 3 fills none by default). Written out, the fill means the same on both versions, and
// pandas 2 has nothing to warn about.
constexpr RunningCalc kCalcs[] = {
    {"PercentageChange", "Percentage change",
     "Window function: calculate the percentage change of a column, optionally within groups.",
     "Calculate percentage change", "Calculate percentage change of", "pct_change",
     "].ffill().pct_change(fill_method=None)", true, "percentage change", false},
    {"CumulativeProduct", "Cumulative product",
     "Window function: calculate the cumulative product, optionally within groups.", "Calculate cumulative product",
     "Calculate cumulative product of", "cumprod", "].cumprod()", false, "cumulative product", true},
    {"CumulativeSum", "Cumulative sum", "Window function: calculate the cumulative sum, optionally within groups.",
     "Calculate cumulative sum", "Calculate cumulative sum of", "cumsum", "].cumsum()", false, "cumulative sum", false},
};
enum Calc { kPercentageChange = 0, kCumulativeProduct = 1, kCumulativeSum = 2 };

// (text, label) pairs: a label that is itself a pair (a column of a two-level header) must
// not be read as a (text, value) option.
py::list label_options(py::handle labels) {
    py::list options;
    for (py::handle label : labels) options.append(py::make_tuple(py::str(label), label));
    return options;
}

py::list columns_of(py::handle df) { return py::list(df.attr("columns")); }

// ---------------------------------------------------------------- NumericTransformation

// The notice shown instead of the step, or None when the step can be used on its frame.
// A duplicated label selects several columns, where the code expects one.
py::object unavailable_notice(py::handle self) {
    if (!fl::truthy(self.attr("has_numeric_columns")())) return py::str(kNoNumericColumns);
    py::object columns = self.attr("get_df")().attr("columns");
    if (!fl::truthy(columns.attr("has_duplicates"))) return py::none();
    py::object duplicated = columns[columns.attr("duplicated")()].attr("unique")();
    py::object names = global("escape")(global("list_to_string")(py::list(duplicated)));
    return fl::join({py::str("<b>Error:</b> The dataframe has more than one column named "), py::str(names),
                     py::str(".<br>Please give each column its own name first")});
}

// init_numeric_transformation(self) and render_numeric_transformation(self) of the mixin
py::object do_nothing(const fl::Args&) { return py::none(); }

// __init__(self, *args, **kwargs)
py::object numeric_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::list include;
    include.append("number");
    self.attr("numeric_columns") = columns_of(self.attr("get_df")().attr("select_dtypes")(py::arg("include") = include));
    if (unavailable_notice(self).is_none()) self.attr("init_numeric_transformation")();
    return py::none();
}

// render(self): the step, or only the notice that says why it cannot be used.
py::object numeric_render(const fl::Args& a) {
    py::object self = a.self();
    py::object notice = unavailable_notice(self);
    if (notice.is_none()) {
        self.attr("render_numeric_transformation")();
        return py::none();
    }
    // The outlet shows the notice and nothing else: a run button would offer a run that
    // cannot happen.
    self.attr("outlet").attr("set_content")(global("notification")(notice, py::arg("type") = "error"));
    return py::none();
}

// has_numeric_columns(self)
py::object has_numeric_columns(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr("numeric_columns")) > 0);
}

// user_changed_column_input(self, column, suffix="")
py::object user_changed_column_input(const fl::Args& a) {
    py::object column = a.get("column");
    py::str proposal = column.is_none() ? py::str("") : fl::join({py::str(column), py::str("_"), py::str(a.get("suffix"))});
    a.self().attr("set_column")(proposal);
    return py::none();
}

py::object build_numeric_transformation(py::module_& m) {
    fl::ClassBuilder cls(m, "NumericTransformation", {m.attr("Transformation")}, kNumericTransformationDoc);
    cls.method(fl::Fn("init_numeric_transformation", "self", &do_nothing).doc(kOverrideDoc));
    cls.method(fl::Fn("render_numeric_transformation", "self", &do_nothing).doc(kOverrideDoc));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &numeric_init));
    cls.method(fl::Fn("render", "self", &numeric_render));
    cls.method(fl::Fn("has_numeric_columns", "self", &has_numeric_columns));
    cls.method(fl::Fn("user_changed_column_input", "self, column, suffix=''", &user_changed_column_input)
                   .doc(kUserChangedColumnInputDoc));
    return cls.create();
}

// ---------------------------------------------------------------- the three plugins

// The column dropdown's change callback: held (plugin, suffix).
py::object column_changed(const fl::Args& a) {
    a.held(0).attr("user_changed_column_input")(a.get("dropdown").attr("value"), a.held(1));
    return py::none();
}

// init_numeric_transformation(self)
template <Calc C>
py::object init_numeric_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::str suffix(kCalcs[C].new_column_suffix);
    py::list columns = columns_of(self.attr("get_df")());
    // The callback holds the plugin where the collector sees it.
    py::object on_change = fl::nested(std::string(kCalcs[C].cls) + ".init_numeric_transformation", kModule,
                                      fl::Fn("column_changed", "dropdown", &column_changed).hold({self, suffix}));
    self.attr("value_column_input") = global("Singleselect")(
        py::arg("options") = label_options(self.attr("numeric_columns")), py::arg("placeholder") = "Choose column",
        py::arg("focus_after_init") = true, py::arg("on_change") = on_change);
    self.attr("groupby_columns_input") = global("Multiselect")(py::arg("options") = label_options(columns),
                                                               py::arg("placeholder") = "Choose column(s) - optional");
    self.attr("user_changed_column_input")(self.attr("value_column_input").attr("value"), suffix);
    return py::none();
}

// render_numeric_transformation(self)
template <Calc C>
py::object render_numeric_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object html = global("widgets").attr("HTML");
    self.attr("set_title")(kCalcs[C].title);
    self.attr("set_content")(html(kCalcs[C].label), self.attr("value_column_input"),
                             html("For each group in - optional"), self.attr("groupby_columns_input"),
                             self.attr("relabel_step_group"));
    return py::none();
}

// get_code(self): one assignment into the input frame; labels only through string_to_code.
// A running calculation keeps every row in its place, so neither the groups' order nor
// unobserved categories matter: groups are made unsorted (keys of mixed types cannot be
// sorted) and with observed=True (pandas 2 warns about its default for categories).
constexpr auto kGroupOptions = ", observed=True, sort=False";

template <Calc C>
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object string_to_code = global("string_to_code");
    py::str df_old = global("DF_OLD");
    py::list groupby = py::list(self.attr("groupby_columns_input").attr("value"));
    py::str column = string_to_code(self.attr("value_column_input").attr("value"));
    py::str target = fl::join({df_old, py::str("["),
                               py::str(string_to_code(self.attr("new_column_name_input").attr("value"))),
                               py::str("] = ")});
    if (py::len(groupby) == 0) return fl::join({target, df_old, py::str("["), column, py::str(kCalcs[C].ending)});
    py::str groupby_part =
        fl::join({py::str(".groupby("), py::str(string_to_code(groupby)), py::str(kGroupOptions), py::str(")")});
    if (!kCalcs[C].fills_gaps_in_groups) {
        return fl::join({target, df_old, groupby_part, py::str("["), column, py::str(kCalcs[C].ending)});
    }
    // Filled within its groups, the column is grouped again by the same columns' values and
    // divided by its previous value in the group: vectorised, where a function per group costs
    // a Python call per group. The division is what pct_change computes; pct_change itself
    // would fill the filled column once more.
    py::list keys;
    for (py::handle label : groupby)
        keys.append(fl::join({df_old, py::str("["), py::str(string_to_code(label)), py::str("]")}));
    return fl::join({target, df_old, groupby_part, py::str("["), column,
                     py::str("].ffill().pipe(lambda filled: filled / filled.groupby(["), fl::join(", ", keys),
                     py::str("]"), py::str(kGroupOptions), py::str(").shift() - 1)")});
}

std::string missing_column_message(const RunningCalc& calc) {
    const std::string indent = "\n" + std::string(16, ' ');
    return indent + "You haven't specified the column for which you want to calculate the " + calc.calculation + "." +
           indent + "Please select a column." + "\n" + std::string(12, ' ');
}

// is_valid_transformation(self)
template <Calc C>
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // A frame the step cannot work on never got the inputs: say why instead of failing.
    if (!py::hasattr(self, "value_column_input")) {
        py::object notice = unavailable_notice(self);
        fl::raise(global("FrameloomError"), notice.is_none() ? py::str(kNoNumericColumns) : notice);
    }
    py::object column = self.attr("value_column_input").attr("value");
    if (column.is_none()) fl::raise(global("FrameloomError"), py::str(missing_column_message(kCalcs[C])));
    if (kCalcs[C].needs_numbers) {
        // numpy's kind "m": timedelta64, the durations.
        py::object kind = self.attr("get_df")()[column].attr("dtype").attr("kind");
        if (fl::to_string(kind) == "m") {
            fl::raise(global("FrameloomError"), fl::join(
                {py::str("The column <b>"), py::str(global("escape")(column)),
                 py::str("</b> holds durations, which have no "), py::str(kCalcs[C].calculation),
                 py::str(".<br>Please choose a column of numbers")}));
        }
    }
    global("refuse_unhashable_columns")(self.attr("get_df")(), self.attr("groupby_columns_input").attr("value"),
                                        "cannot form groups");
    return py::bool_(true);
}

template <Calc C>
py::object build_running_calc(py::module_& m) {
    const RunningCalc& calc = kCalcs[C];
    fl::ClassBuilder cls(m, calc.cls, {m.attr("NumericTransformation"), m.attr("TransformationPlugin")});
    cls.attr("name", py::str(calc.name));
    cls.attr("description", py::str(calc.description));
    cls.method(fl::Fn("init_numeric_transformation", "self", &init_numeric_transformation<C>));
    cls.method(fl::Fn("render_numeric_transformation", "self", &render_numeric_transformation<C>));
    cls.method(fl::Fn("get_code", "self", &get_code<C>));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation<C>));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(running_calc_steps, m) {
    m.doc() = "Running calculations: cumulative sum, cumulative product and percentage change of a column.";
    m.attr("TransformationPlugin") = fl::from_import("frameloom.plugins", "TransformationPlugin");
    m.attr("DF_OLD") = fl::from_import("frameloom.plugins", "DF_OLD");
    m.attr("Singleselect") = fl::from_import("frameloom.plugins", "Singleselect");
    m.attr("Multiselect") = fl::from_import("frameloom.plugins", "Multiselect");
    m.attr("Transformation") = fl::from_import("frameloom.helper", "Transformation");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("FrameloomError") = fl::from_import("frameloom.helper", "FrameloomError");
    m.attr("string_to_code") = fl::from_import("frameloom.helper", "string_to_code");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("refuse_unhashable_columns") = fl::from_import("frameloom.helper", "refuse_unhashable_columns");
    m.attr("list_to_string") = fl::from_import("frameloom.helper", "list_to_string");
    m.attr("widgets") = py::module_::import("ipywidgets");
    build_numeric_transformation(m);
    build_running_calc<kPercentageChange>(m);
    build_running_calc<kCumulativeProduct>(m);
    build_running_calc<kCumulativeSum>(m);
}
