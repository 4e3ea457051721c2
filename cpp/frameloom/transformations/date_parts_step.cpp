// date_parts_step.cpp: frameloom.transformations.date_parts_step, DATETIME_ATTRIBUTES and
// DatetimeAttributesTransformer, the step that adds date and time parts of a datetime
// column (year, month, week, ..., timestamp) as new columns.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

#include <string>

namespace {

// Generates pandas code that derives calendar and clock parts from one datetime column, each part
// in a new column. At import the attribute list becomes the table DATETIME_ATTRIBUTES, whose rows
// carry code templates. A step takes its column from the caller or from a selector it builds
// itself, and offers the table's keys as choices. get_code looks the chosen keys up in the table
// and fills one template per key. The column, the list of datetime columns and the chosen keys
// live on self; init must set the first two before the header is built, since that method reads
// both.
constexpr auto kModule = "frameloom.transformations.date_parts_step";
const fl::Globals global{kModule};

const char* const kDoc =
    "\n    Create new column and get properties like year, quarter, month, week, weekday, day, hour, minute,\n"
    "    second or timestamp from a datetime column.\n    ";

constexpr auto kTitle = "Datetime attributes";
constexpr auto kNoDatetimeNotice =
    "<b>Error:</b> Currently, the dataframe contains no columns with data type datetime";
constexpr auto kNoAttributeError =
    "You did not select an attribute that you want to extract.<br>Please choose at least one attribute";
constexpr auto kNoColumnError =
    "Currently, the dataframe contains no columns with data type datetime.<br>"
    "Please convert a column to a datetime type first";
constexpr auto kNotDatetimeError = "The column '%s' is not a datetime column.<br>Please choose a datetime column";

// key (= suffix), name, description, and the code after "DF_OLD[new] = DF_OLD", where the
// first "%s" is the source column's literal.
struct Attribute {
    // Serves as the table's key, the option's value in the selector and the suffix of the new
    // column, so the keys must be distinct.
    const char* key;
    const char* name;
    const char* description;
    // Null marks the timestamp, whose expression wraps the source column in a call instead of
    // starting with it; code_template writes that one out in full.
    const char* tail;
};

// ISO weeks: pandas dropped `.dt.week`; pandas 3.1 deprecates the short names `dayofyear` and
// `dayofweek` (the column names keep them). The timestamp counts whole seconds since 1970-01-01
// UTC for any unit and time zone (times without a zone are read as UTC), and stays missing
// where the time is: the values' raw integers would depend on the unit and turn NaT into a
// huge negative number.
constexpr Attribute kAttributes[] = {
    {"year", "year", "Year, e.g. 2012", "[%s].dt.year"},
    {"quarter", "quarter", "Quarter, e.g. 4", "[%s].dt.quarter"},
    {"month_number", "month number", "Month number, e.g. 1 (January)", "[%s].dt.month"},
    {"month_name", "month name", "Month name, e.g. January", "[%s].dt.month_name()"},
    {"week", "week", "Week number, e.g. 50", "[%s].dt.isocalendar().week"},
    {"dayofyear", "day of year number", "Day of year, e.g. 351", "[%s].dt.day_of_year"},
    {"dayofmonth", "day of month number", "Day of month, e.g. 30", "[%s].dt.day"},
    {"dayofweek", "day of week number", "Day of week, e.g. 0 (Monday)", "[%s].dt.day_of_week"},
    {"weekday_name", "weekday name", "Weekday name, e.g. Thursday", "[%s].dt.day_name()"},
    {"hour", "hour", "Hour, e.g. 21", "[%s].dt.hour"},
    {"minute", "minute", "Minute, e.g. 58", "[%s].dt.minute"},
    {"second", "second", "Second, e.g. 57", "[%s].dt.second"},
    {"microsecond", "microsecond", "Microsecond", "[%s].dt.microsecond"},
    {"nanosecond", "nanosecond", "Nanosecond", "[%s].dt.nanosecond"},
    {"is_leap_year", "is leap year", "is leap year, e.g. True", "[%s].dt.is_leap_year"},
    {"is_year_start", "is year start", "is year start, e.g. True", "[%s].dt.is_year_start"},
    {"is_year_end", "is year end", "is year end, e.g. True", "[%s].dt.is_year_end"},
    {"is_quarter_start", "is quarter start", "is quarter start, e.g. True", "[%s].dt.is_quarter_start"},
    {"is_quarter_end", "is quarter end", "is quarter end, e.g. True", "[%s].dt.is_quarter_end"},
    {"is_month_start", "is month start", "is month start, e.g. True", "[%s].dt.is_month_start"},
    {"is_month_end", "is month end", "is month end, e.g. True", "[%s].dt.is_month_end"},
    {"timestamp", "timestamp", "Timestamp, e.g. 1451606401", nullptr},
};

// The code template of an attribute: two "%s" slots, the new column's literal and the
// source column's literal.
std::string code_template(const Attribute& attribute, const std::string& df_old) {
    // The slots stay in the text here and are filled later. With a frame called df, the year
    // template is df[%s] = df[%s].dt.year. Each template must keep exactly two slots, because
    // transformation_code supplies two values.
    const std::string target = df_old + "[%s] = ";
    if (attribute.tail) return target + df_old + attribute.tail;
    // utc=True gives the times a zone, without which subtracting the UTC epoch would raise. Floor
    // division drops fractions: 90.5 seconds after the epoch gives 90, half a second before it
    // gives -1. The nullable Int64 can hold missing values, which int64 cannot. This template
    // alone needs the name pd where the generated code runs.
    return target + "((pd.to_datetime(" + df_old +
           "[%s], utc=True) - pd.Timestamp(0, tz='UTC')) // pd.Timedelta(seconds=1)).astype('Int64')";
}

py::dict datetime_attributes() {
    // Read once at import and copied into the templates; a later change of DF_OLD does not reach
    // the table.
    const std::string df_old = py::str(fl::from_import("frameloom.helper", "DF_OLD")).cast<std::string>();
    py::dict table;
    // Python dicts keep insertion order, so the choices appear to the user in the order of
    // kAttributes.
    for (const Attribute& attribute : kAttributes) {
        py::dict row;
        row["name"] = attribute.name;
        row["suffix"] = attribute.key;
        row["description"] = attribute.description;
        row["code"] = code_template(attribute, df_old);
        table[attribute.key] = row;
    }
    return table;
}

// ---------------------------------------------------------------- DatetimeAttributesTransformer

// The names of the columns whose dtype is datetime, with or without a time zone; each
// distinct dtype is asked once (wide frames repeat a few dtypes many times).
py::list datetime_column_names(py::handle df) {
    py::object is_datetime = global("is_datetime64_any_dtype");
    py::dict verdicts;
    py::list names;
    // Types and names are paired by position. Looking a column up by name would give a frame, not
    // a column, where a label occurs twice.
    py::list dtypes(df.attr("dtypes")), columns(df.attr("columns"));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        py::object dtype = dtypes[i];
        // None means the dtype was not asked yet. A negative answer is stored as False, which is
        // not None, so it is reused as well: 300 columns of 3 dtypes cost 3 calls.
        py::object verdict = verdicts.attr("get")(dtype);
        if (verdict.is_none()) {
            verdict = py::bool_(fl::truthy(is_datetime(dtype)));
            verdicts[dtype] = verdict;
        }
        if (fl::truthy(verdict)) names.append(columns[i]);
    }
    return names;
}

// __init__(self, *args, column=None, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    py::object column = a.get("column");
    fl::init_super(a);
    self.attr("column") = column;
    // Decides which input takes the focus: the attribute list when the caller named a column,
    // otherwise the column selector built with the header.
    const bool column_given = fl::truthy(column);
    // A snapshot from construction time: the selector's options and the later validation both use
    // this list and do not look at the frame again.
    self.attr("datetime_columns") = datetime_column_names(self.attr("get_df")());
    self.attr("_maybe_setup_column_header")();
    py::list options;
    for (auto item : py::dict(global("DATETIME_ATTRIBUTES"))) {
        py::dict option;
        option["label"] = item.second["description"];
        // The selector's value is therefore a list of table keys, which get_code and
        // get_description look up directly.
        option["value"] = item.first;
        options.append(option);
    }
    self.attr("selected_attributes") =
        global("Multiselect")(py::arg("options") = options, py::arg("placeholder") = "Choose attribute(s)",
                              py::arg("focus_after_init") = column_given, py::arg("width") = "lg");
    return py::none();
}

// The column selector's callback (held: the step).
py::object update_column(const fl::Args& a) {
    py::object step = a.held(0);
    // Later methods read the step's column, not the selector, so each change has to be copied
    // over.
    step.attr("column") = step.attr("column_selector").attr("value");
    return py::none();
}

// _maybe_setup_column_header(self)
py::object maybe_setup_column_header(const fl::Args& a) {
    py::object self = a.self(), html = global("HTML");
    py::object column = self.attr("column");
    // A column given by the caller is fixed: it gets a plain text header and no selector. Its
    // dtype is not tested here but in is_valid_transformation.
    if (fl::truthy(column)) {
        self.attr("header") = html(fl::join({py::str("From '"), global("escape")(column), py::str("' extract")}));
        return py::none();
    }
    // The column is unset at this point, so the answer depends on the list alone and a yes means
    // that element 0 exists. On a no the header stays unset; render asks the same question before
    // it uses it.
    if (!fl::truthy(self.attr("has_datetime_columns")())) return py::none();
    py::list datetime_columns = self.attr("datetime_columns");
    // Gives the step a column before the user touches the selector, whose callback runs on
    // changes.
    self.attr("column") = datetime_columns[0];
    py::object selector = global("Singleselect")(py::arg("options") = datetime_columns,
                                                  py::arg("focus_after_init") = true,
                                                  py::arg("placeholder") = "Choose column",
                                                  py::arg("set_soft_value") = true, py::arg("width") = "lg");
    // Stored on the step because update_column reads the selector back from there, not from its
    // argument.
    self.attr("column_selector") = selector;
    selector.attr("on_change")(fl::nested("DatetimeAttributesTransformer._maybe_setup_column_header", kModule,
                                          fl::Fn("update_column", "selector", &update_column).hold({self})));
    py::list children;
    children.append(html("From column"));
    children.append(selector);
    children.append(html("extract"));
    self.attr("header") = global("VBox")(children);
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    if (fl::truthy(self.attr("has_datetime_columns")())) {
        py::list children;
        children.append(self.attr("header"));
        children.append(self.attr("selected_attributes"));
        self.attr("set_content")(global("VBox")(children));
    } else {
        // Reached when no column is set and the frame offers none; is_valid_transformation refuses
        // the same state with kNoColumnError.
        self.attr("outlet").attr("set_content")(global("notification")(kNoDatetimeNotice, py::arg("type") = "error"));
    }
    return py::none();
}

// has_datetime_columns(self): a given column counts only when it names one (an empty name
// does not), so a frame without datetime columns always shows the notice.
py::object has_datetime_columns(const fl::Args& a) {
    py::object self = a.self();
    // A column named by the caller is enough for a yes, even if the list is empty. The inputs are
    // then shown, and is_valid_transformation rejects the column by its dtype.
    return py::bool_(fl::truthy(self.attr("column")) || py::len(self.attr("datetime_columns")) > 0);
}

// _transformation_code(self, attribute)
py::object transformation_code(const fl::Args& a) {
    py::object self = a.self(), attribute = a.get("attribute");
    py::object column = self.attr("column"), string_to_code = global("string_to_code");
    // str() lets labels that are no strings take the suffix: column 2021 and the attribute year
    // give 2021_year.
    py::object new_name = fl::join({py::str(column), py::str("_"), py::str(attribute["suffix"])});
    // The order follows the template's slots: the new column first, then the source.
    return fl::percent(attribute["code"], py::make_tuple(string_to_code(new_name), string_to_code(column)));
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object column = self.attr("column");
    // Checked first, since without a column neither the attributes nor the dtype test below mean
    // anything.
    if (!fl::truthy(column)) fl::raise(global("FrameloomError"), py::str(kNoColumnError));
    if (py::len(self.attr("selected_attributes").attr("value")) == 0)
        fl::raise(global("FrameloomError"), py::str(kNoAttributeError));
    // Matters for a column named by the caller; those picked in the selector come from this same
    // list.
    if (!py::list(self.attr("datetime_columns")).contains(column))
        fl::raise(global("FrameloomError"), fl::percent(kNotDatetimeError, global("escape")(column)));
    return py::bool_(true);
}

// get_description(self)
py::object get_description(const fl::Args& a) {
    py::object self = a.self();
    py::dict table = global("DATETIME_ATTRIBUTES");
    py::list names;
    // Uses the readable name, not the key: month_number is shown as "month number".
    for (py::handle key : self.attr("selected_attributes").attr("value")) names.append(table[key]["name"]);
    return fl::join({py::str("<b>Extract datetime attribute(s)</b> "),
                     global("list_to_string")(names, py::arg("quoted") = false), py::str(" from '"),
                     global("escape")(self.attr("column")), py::str("'")});
}

// get_code(self)
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::dict table = global("DATETIME_ATTRIBUTES");
    py::list lines;
    for (py::handle key : self.attr("selected_attributes").attr("value"))
        lines.append(self.attr("_transformation_code")(table[key]));
    return fl::join("\n", lines);
}

py::object build_datetime_attributes_transformer(py::module_& m) {
    fl::ClassBuilder cls(m, "DatetimeAttributesTransformer", {m.attr("Transformation")}, kDoc);
    // The signature text names the parameters that the functions fetch with a.get, here "column"
    // and further down "attribute"; both sides must be renamed together.
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &init));
    cls.method(fl::Fn("_maybe_setup_column_header", "self", &maybe_setup_column_header));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("has_datetime_columns", "self", &has_datetime_columns));
    cls.method(fl::Fn("_transformation_code", "self, attribute", &transformation_code));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(date_parts_step, m) {
    m.doc() = "Date and time parts of a datetime column as new columns.";
    py::module_ widgets = py::module_::import("ipywidgets");
    m.attr("HTML") = widgets.attr("HTML");
    m.attr("VBox") = widgets.attr("VBox");
    m.attr("is_datetime64_any_dtype") = fl::from_import("pandas.api.types", "is_datetime64_any_dtype");
    // Transformation has to be on the module before the class is built, because the builder takes
    // its base class from there.
    for (const char* name : {"Transformation", "DF_OLD", "notification", "list_to_string", "FrameloomError",
                             "string_to_code", "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Multiselect") = fl::from_import("frameloom.widgets.selectize", "Multiselect");
    m.attr("Singleselect") = fl::from_import("frameloom.widgets.selectize", "Singleselect");
    // Built before the class, so the table is in place by the time a first step can be created.
    m.attr("DATETIME_ATTRIBUTES") = datetime_attributes();
    build_datetime_attributes_transformer(m);
}
