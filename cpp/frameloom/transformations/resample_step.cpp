// resample_step.cpp: frameloom.transformations.resample_step, ChangeDatetimeFrequency, the
// step that changes the frequency of a frame along a datetime column: it fills a regular
// time grid (FILL) or aggregates the rows of each period (AGG).
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"
#include "../option_tables.hpp"

#include <string>
#include <utility>

namespace {

// The names read through `global` are attributes of this module, and the module body at the end
// sets them. A name newly used in a method therefore has to be added there too, or the lookup
// fails when the method runs.
constexpr auto kModule = "frameloom.transformations.resample_step";
const fl::Globals global{kModule};

constexpr auto kTitle = "Change datetime frequency";
// Shared by render, which shows it in the outlet, and by is_valid_transformation, which raises it,
// so that both give the user the same reason.
constexpr auto kNoDatetimeColumns =
    "This component needs a 'datetime' column but there is no column with type 'datetime' in your dataframe.<br>"
    "Please change the datatype of your target column to 'datetime'";
// The %s takes the amount as typed, escaped by the caller, because the message itself is HTML.
constexpr auto kInvalidAmount =
    "'%s' is not a valid amount of frequency.<br>Please type a positive whole number, such as 1 or 15, or leave "
    "the amount empty";
constexpr auto kNoTimes =
    "The column <b>%s</b> holds no dates or times: all of its values are missing.<br>Please choose another "
    "datetime column";
// The %s takes the column names together with their verb, so the sentence fits one column or
// several: "but <b>city</b> is not numeric", "but <b>city</b>, <b>name</b> are not numeric".
constexpr auto kOhlcNeedsNumbers =
    "OHLC needs numeric columns only, but %s not numeric.<br>Please choose another calculation, or drop or "
    "convert these columns first";
// A constant because the option table and the check in is_valid_transformation both need it. If
// the two texts differed, the check for numeric columns would no longer recognise the OHLC choice.
constexpr auto kOhlc = "ohlc()";

// The pandas texts of the FILL failure on a column with repeated times: older and current.
const char* const kDuplicateAxisTexts[] = {"cannot reindex from a duplicate axis",
                                           "cannot reindex on an axis with duplicate labels"};
// The message is kept in three pieces that get_exception_message joins around the column name and
// the frequency label.
constexpr auto kDuplicateTimesStart =
    "You tried to apply a FILL calculation but this is not possible because the column <b>";
constexpr auto kDuplicateTimesMiddle = "</b> contains duplicate values when grouped by the frequency <b>";
const char* const kDuplicateTimesEnd =
    "</b>.<br><br>\n"
    "                Please try one of the following solutions:<br>\n"
    "                1) choose an AGG calculation<br>\n"
    "                2) choose a higher frequency<br>\n"
    "                3) clean the datetime column from the duplicate values<br>";

const char* const kDoc =
    "\n"
    "    EITHER expand a timeseries column and fill it with values OR group by and calculate aggregations\n"
    "    (also known as: resample or expand grid). E.g. based on year, quarter, month, week, weekday, day,\n"
    "    hour, minute, second calculate forward fill, backward fill, interpolation and more.\n"
    "    ";

const char* const kExplanation =
    "\n"
    "                    <p>\n"
    "                        Imagine you have a dataset with two columns - the day <b>and</b> the total revenue for the day. Unfortunately, you have no observations (rows) for some days.<br>\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    <p>\n"
    "                        Now, there are <b>two different use cases</b>:\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    1) Expand the timeseries and fill with values (FILL)\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. forward fill or interpolate missing values to make sure that you have a row for each day\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    2) Group by and calculate aggregated values (AGG)<br>\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. calculate the weekly mean value<br>\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    ";

// (label, code suffix): the five FILL rows, then the AGG rows. Aggregations that only make
// sense for numbers leave the other columns out rather than fail on them.
const std::pair<const char*, const char*> kCalculationOptions[] = {
    {"Keep values and fill with missings (FILL)", "asfreq()"},
    {"Forward fill (FILL)", "ffill()"},
    {"Backward fill (FILL)", "bfill()"},
    {"Resample with nearest value (FILL)", "nearest()"},
    {"Interpolate linearly (FILL)", "interpolate()"},
    {"Count non-missing values (AGG)", "count()"},
    {"Count rows in group (size) (AGG)", "size().to_frame(name='count')"},
    {"Number of unique values (AGG)", "nunique()"},
    {"Sum (AGG)", "sum(numeric_only=True)"},
    {"OHLC - Open High Low Close (AGG)", kOhlc},
    {"Mean/Average (AGG)", "mean(numeric_only=True)"},
    {"Median (AGG)", "median(numeric_only=True)"},
    {"Min (AGG)", "min()"},
    {"Max (AGG)", "max()"},
    {"First value (AGG)", "first()"},
    {"Last value (AGG)", "last()"},
    {"Standard deviation - std (AGG)", "std(numeric_only=True)"},
    {"Variance (AGG)", "var(numeric_only=True)"},
    {"Standard error of the mean - sem (AGG)", "sem(numeric_only=True)"},
    {"Product of all values (AGG)", "prod(numeric_only=True)"},
};

// The value is wrapped in a tuple of one, as Python's % operator would otherwise spread a value
// that is itself a tuple over several placeholders.
py::str percent(const char* text, py::handle value) { return fl::percent(text, py::make_tuple(value)); }

// The amount as it goes into the rule: empty, or a positive whole number written plainly.
// Anything else is refused: the amount is part of the generated code.
py::str amount_for_rule(py::handle self) {
    // The untouched text is kept beside the stripped one, so the error message can quote what the
    // user typed.
    py::object typed = self.attr("frequency_amount").attr("value");
    const std::string amount = py::str(typed.attr("strip")()).cast<std::string>();
    // An empty or blank amount is allowed: the rule is then the frequency alone, which pandas
    // reads as one period.
    if (amount.empty()) return py::str("");
    // Only the characters 0 to 9 pass, so "-1", "1.5" and "2D" are all refused. Comparing single
    // bytes also keeps out digits of other scripts, which Python's int() would accept.
    bool digits = true;
    for (char c : amount) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // The round trip through an integer drops leading zeros: "007" becomes 7 and goes into the
        // rule as "7". "0" and "000" become 0, which is not truthy, so they fall through to the
        // error below.
        py::int_ number{py::str(amount)};
        if (fl::truthy(number)) return py::str(number);
    }
    fl::raise(global("FrameloomError"), percent(kInvalidAmount, global("escape")(typed)));
}

// __init__(self, *args, column=None, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self(), column = a.get("column");
    fl::init_super(a);
    py::object df = self.attr("get_df")();
    // Time-zone aware columns are datetime columns too.
    py::list kinds;
    kinds.append("datetime");
    kinds.append("datetimetz");
    py::list datetime_columns(df.attr("select_dtypes")(py::arg("include") = kinds).attr("columns"));
    // Set before the early return, because render and is_valid_transformation read it. When it is
    // true the four input widgets below were never made, so other methods must test it before they
    // touch them.
    self.attr("_no_datetime_columns") = py::bool_(py::len(datetime_columns) == 0);
    if (py::len(datetime_columns) == 0) return py::none();
    // A preset column that is not a datetime column presets nothing.
    if (!column.is_none() && !datetime_columns.contains(column)) column = py::none();
    // The datetime column takes the focus when nothing is preset. With a valid preset the amount
    // field takes it instead, so exactly one of the two asks for it.
    self.attr("datetime_column") = global("Singleselect")(
        py::arg("placeholder") = "Datetime column", py::arg("options") = datetime_columns, py::arg("value") = column,
        py::arg("set_soft_value") = true, py::arg("width") = "md", py::arg("focus_after_init") = column.is_none());
    // Starts at "1", so an untouched field gives one period of the chosen frequency. Passing the
    // step as `execute` ties the field to running it.
    self.attr("frequency_amount") = global("Text")(
        py::arg("value") = "1", py::arg("placeholder") = "Amount of frequency",
        py::arg("focus_after_init") = !column.is_none(), py::arg("execute") = self, py::arg("width") = "xxs");
    self.attr("frequency_type") = global("Singleselect")(
        py::arg("placeholder") = "Choose frequency", py::arg("options") = global("FREQUENCY_OPTIONS"),
        py::arg("set_soft_value") = true, py::arg("width") = "md");
    // The value of the chosen option is a piece of pandas code such as "ffill()". get_code inserts
    // it as it stands, and is_valid_transformation compares it with kOhlc.
    self.attr("calculation_dropdown") = global("Singleselect")(
        py::arg("placeholder") = "Choose calculation", py::arg("options") = global("CALCULATION_OPTIONS"),
        py::arg("set_soft_value") = true, py::arg("width") = "xxl");
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    // Has to come before set_content, which reads widgets that __init__ skipped in this case.
    if (fl::truthy(self.attr("_no_datetime_columns"))) {
        // The outlet says why there is nothing to choose, in place of the window; a run
        // refuses the same way.
        self.attr("outlet").attr("set_content")(global("notification")(kNoDatetimeColumns, py::arg("type") = "error"));
        return py::none();
    }
    py::object widgets = global("widgets");
    py::object html = widgets.attr("HTML");
    // The inputs are laid out to read as a sentence: change the frequency of a column to a new
    // frequency and calculate something. rename_df_group is not made in this class's __init__; it
    // comes from the base class.
    self.attr("set_content")(
        global("collapsible_notification")("Explanation", kExplanation), global("VSpace")("md"),
        html("Change frequency of"), self.attr("datetime_column"), html("to new frequency"),
        widgets.attr("HBox")(py::make_tuple(self.attr("frequency_amount"), self.attr("frequency_type"))),
        html("and calculate"), self.attr("calculation_dropdown"), self.attr("rename_df_group"));
    return py::none();
}

// is_valid_transformation(self): refuses, before any code runs, what pandas would fail on
// with a message that does not tell the user what to change.
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    // Tested first, since the checks after it read the widgets that do not exist without a
    // datetime column.
    if (fl::truthy(self.attr("_no_datetime_columns")))
        fl::raise(global("FrameloomError"), py::str(kNoDatetimeColumns));
    // Called only for its refusal; the text it returns is dropped here, and get_code asks for it
    // again.
    amount_for_rule(self);
    py::object df = self.attr("get_df")(), column = self.attr("datetime_column").attr("value");
    py::object escape = global("escape");
    // any() over no values is false, so a column without rows is refused here just like one whose
    // values are all missing.
    if (!fl::truthy(df[column].attr("notna")().attr("any")()))
        fl::raise(global("FrameloomError"), percent(kNoTimes, escape(column)));
    // OHLC needs this check because it has no numeric_only switch in the option table, unlike sum
    // or mean, which leave the other columns out.
    if (py::str(self.attr("calculation_dropdown").attr("value")).equal(py::str(kOhlc))) {
        py::object is_numeric = global("pd").attr("api").attr("types").attr("is_numeric_dtype");
        py::list others;
        for (py::handle name : df.attr("columns")) {
            // The chosen datetime column becomes the index and is not aggregated, so it must not
            // count as a non-numeric column.
            if (py::reinterpret_borrow<py::object>(name).equal(column)) continue;
            if (!fl::truthy(is_numeric(df[name])))
                others.append(fl::join({py::str("<b>"), escape(name), py::str("</b>")}));
        }
        if (py::len(others) > 0) {
            // The verb follows the number of names collected: one name gives " is", two or more
            // give " are".
            py::str verb(py::len(others) == 1 ? " is" : " are");
            fl::raise(global("FrameloomError"),
                      percent(kOhlcNeedsNumbers, fl::join({fl::join(", ", others), verb})));
        }
    }
    return py::bool_(true);
}

// get_code(self): the column becomes the index, is resampled by the rule, and comes back.
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object to_code = global("string_to_code");
    // The amount and the frequency value are simply put together: amount "15" and a frequency
    // value "D" give "15D", an empty amount gives "D".
    py::object rule = fl::join({amount_for_rule(self), py::str(self.attr("frequency_type").attr("value"))});
    // Column and rule go through string_to_code and become Python literals, while the calculation
    // is code and goes in unquoted. With column day, rule 2D and forward fill, the part after the
    // old frame's name reads .set_index('day').resample('2D').ffill().reset_index(). The last call
    // turns the times back into an ordinary column.
    return fl::join({global("DF_NEW"), py::str(" = "), global("DF_OLD"), py::str(".set_index("),
                     to_code(self.attr("datetime_column").attr("value")), py::str(").resample("), to_code(rule),
                     py::str(")."), py::str(self.attr("calculation_dropdown").attr("value")),
                     py::str(".reset_index()")});
}

// get_description(self)
py::object get_description(const fl::Args&) { return py::str(kTitle); }

// get_exception_message(self, exception): the one known pandas failure, explained.
py::object get_exception_message(const fl::Args& a) {
    py::object self = a.self();
    py::str text(a.get("exception"));
    bool duplicate_times = false;
    // A substring test, so the failure is recognised even when other text surrounds it, and either
    // of the two pandas wordings is enough.
    for (const char* known : kDuplicateAxisTexts) duplicate_times = duplicate_times || text.contains(py::str(known));
    // None stands for an exception this step has no explanation for.
    if (!duplicate_times) return py::none();
    py::object escape = global("escape");
    // The frequency is named by its label, the wording the user picked in the dropdown, not by the
    // code that goes into the rule. Both inserted texts are escaped because the message is HTML.
    py::str message = fl::join({py::str(kDuplicateTimesStart), escape(self.attr("datetime_column").attr("value")),
                                py::str(kDuplicateTimesMiddle), escape(self.attr("frequency_type").attr("label")),
                                py::str(kDuplicateTimesEnd)});
    return global("notification")(message, py::arg("type") = "error");
}

py::object build_change_datetime_frequency(py::module_& m) {
    // The base class is read from the module, so Transformation has to be set on it before this
    // function runs.
    fl::ClassBuilder cls(m, "ChangeDatetimeFrequency", {m.attr("Transformation")}, kDoc);
    // The signature texts name the arguments that the functions fetch with a.get(), so `column`
    // here and in init() must stay the same.
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &get_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_exception_message", "self, exception", &get_exception_message));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(resample_step, m) {
    m.doc() = "The step that changes the frequency of a datetime column, filling or aggregating.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    // These helpers become module attributes because `global` finds them there by name;
    // Transformation is also needed as the base class below.
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "notification", "collapsible_notification", "VSpace",
                             "string_to_code", "FrameloomError", "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Singleselect") = fl::from_import("frameloom.widgets", "Singleselect");
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    // Built once at import and shared by every instance of the step; __init__ only hands the list
    // to its dropdown.
    m.attr("CALCULATION_OPTIONS") = fl::options::option_list(kCalculationOptions);
    m.attr("FREQUENCY_OPTIONS") = fl::options::frequency_options();
    // Comes last, when the base class is already on the module.
    build_change_datetime_frequency(m);
}
