// type_cast_step.cpp: frameloom.transformations.type_cast_step, the step "Change data type"
// (DtypeTransformer) and its presets such as ToStringTransformer, with the target data types
// and their code handlers, the option sections and the data type selector.
// Uses stock ipywidgets boxes and the widgets package's Singleselect and Text.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "type_cast_shared.hpp"

#include <string>

namespace {

// The name is shared by the global lookup below, by Column::module and by the change callback made
// in setup_column_header, so all of them refer to one Python module. Names asked for through
// global, such as Singleselect or string_to_code, are attributes that the module init at the end
// sets; a new name used here needs an attribute there.
constexpr auto kModule = "frameloom.transformations.type_cast_step";
const fl::Globals global{kModule};


// ---------------------------------------------------------------- texts and tables

const char* const kDatetimeFormatHelpText =
    "\n"
    "<u>Format string examples:</u> <a href='https://docs.python.org/3/library/datetime.html"
    "#strftime-and-strptime-format-codes' target='_blank' class='frameloom-link'>(see full documentation)</a><br>\n"
    "<ul>\n"
    "    <li>2020-12-30 23:59:59 &minus; %Y-%m-%d %H:%M:%S</li>\n"
    "    <li>Sunday 27 December 2020, UTC &minus; %A %d %B %Y, %z</li>\n"
    "    <li>Sun 27 Dec 20, 11 AM, -0400 &minus; %a %d %b %y, %I %p, %z</li>\n"
    "</ul>\n";

constexpr auto kMultipleColumnsHint =
    "Want to change data types of multiple columns at once? Please use the <b>Bulk change data types</b> "
    "transformation.";

// One row describes one subclass of DtypeTransformer. build_presets turns cls into the Python
// class name and stores the other two strings as class attributes, which the step reads back with
// class_attr.
struct Preset {
    const char* cls;
    const char* target_dtype;
    const char* modal_title;
};

// The middle value is more than a label: it becomes the dropdown's value and Column::heading looks
// it up in DTYPE_TRANSFORMATION, so it has to be a key of that table. The row with "int8", for
// example, gives a step titled "To Integer (8-bit)" whose selector starts with "int8" already
// chosen.
const Preset kPresets[] = {
    {"ToIntegerTransformer", "int64", "To Integer"},
    {"ToInteger32Transformer", "int32", "To Integer (32-bit)"},
    {"ToInteger16Transformer", "int16", "To Integer (16-bit)"},
    {"ToInteger8Transformer", "int8", "To Integer (8-bit)"},
    {"ToUnsignedIntegerTransformer", "uint64", "To Unsigned Integer"},
    {"ToUnsignedInteger32Transformer", "uint32", "To Unsigned Integer (32-bit)"},
    {"ToUnsignedInteger16Transformer", "uint16", "To Unsigned Integer (16-bit)"},
    {"ToUnsignedInteger8Transformer", "uint8", "To Unsigned Integer (8-bit)"},
    {"ToFloatTransformer", "float64", "To Float"},
    {"ToFloat32Transformer", "float32", "To Float (32-bit)"},
    {"ToFloat16Transformer", "float16", "To Float (16-bit)"},
    {"ToBoolTransformer", "bool", "To Boolean"},
    {"ToCategoryTransformer", "category", "To Category"},
    {"ToStringTransformer", "string", "To Text/String"},
    {"ToObjectTransformer", "object", "To Object"},
    {"ToDatetimeTransformer", "datetime64[ns]", "To Datetime"},
    {"ToTimedeltaTransformer", "timedelta64[ns]", "To Timedelta"},
};

// ---------------------------------------------------------------- handlers

// The handlers' column: one column, written as its literal.
struct Column {
    // This type is handed as a template argument to the shared type_cast functions and supplies
    // what is particular to a step that converts a single column.
    static constexpr const char* module = kModule;
    static constexpr const char* parameter = "column";
    // The name passes through string_to_code because it ends up inside generated Python source,
    // where a quote in a column name would otherwise end the literal early. The object the
    // arguments belong to must carry a column attribute.
    static py::object literal(const fl::Args& a) { return global("string_to_code")(a.self().attr("column")); }
    // A preset shows the name of its type in place of the dropdown.
    static py::object heading(py::handle selector) {
        // Without a preset target_dtype is None, so the dropdown itself is the heading. With a
        // preset the dropdown still exists and holds the value, but a bold name stands in its
        // place.
        py::object target_dtype = selector.attr("target_dtype");
        if (!fl::truthy(target_dtype)) return selector.attr("dropdown");
        py::object name = global("DTYPE_TRANSFORMATION")[target_dtype]["name"];
        return global("widgets").attr("HTML")(fl::join({py::str("<b>"), py::str(name), py::str("</b>")}));
    }
    static py::object described(py::handle selector) { return selector.attr("column"); }
};

// ToString.get_code(self, option_section)
py::object to_string_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The default "" makes a missing date_format equal to one left empty: both are false in the
    // test below and lead to the plain cast.
    py::object date_format = a.get("option_section").attr("get_kwargs")().attr("get")("date_format", "");
    // A format counts just for datetime sources, since the .dt accessor used by _get_datetime_code
    // needs datetime values. A datetime column with "%Y" becomes a strftime call, while a text
    // column, or a datetime column without a format, gets .astype('string'). The call goes through
    // self, so a Python subclass can override _get_datetime_code.
    if (fl::type_cast::dtype_is(global, "is_datetime64_any_dtype", self.attr("source_dtype")) && fl::truthy(date_format))
        return self.attr("_get_datetime_code")(py::arg("date_format") = date_format);
    return py::str(fl::type_cast::column_code<Column>(a) + ".astype('string')");
}

// ToString._get_datetime_code(self, date_format)
py::object to_string_get_datetime_code(const fl::Args& a) {
    // The format is user text placed in source code, so it is written as a literal too; quotes in
    // it must not break the generated call.
    py::object literal = global("string_to_code")(a.get("date_format"));
    return py::str(fl::type_cast::column_code<Column>(a) + ".dt.strftime(" + fl::to_string(literal) + ")");
}

// ToNullableInt.get_code(self, option_section, *args, **kwargs)
py::object nullable_int_get_code(const fl::Args& a) {
    // The handler classes differ by their bit_size attribute alone as far as this function is
    // concerned. A bit_size of 32 gives the pair "int32" and "Int32": the first is the NumPy type,
    // which cannot hold missing values, the second the nullable pandas type, which can. The
    // capital letter therefore matters.
    const std::string bits = fl::to_string(fl::type_cast::class_attr(a.self(), "bit_size"));
    return fl::type_cast::integer_handler_code(global, a.self(), a.get("option_section"), fl::type_cast::column_code<Column>(a), "int" + bits, "Int" + bits,
                                    {});
}

// ToInt64.get_code(self, option_section, *args, **kwargs): text that is no number becomes
// missing, as with every conversion of text to a number.
py::object int64_get_code(const fl::Args& a) {
    // nullable_int_get_code passes default options; here two switches are set on top of them. Both
    // must be set before the call, as integer_handler_code returns the finished code.
    fl::type_cast::IntegerOptions options;
    options.coerce_text = true;
    options.bool_as_int = true;
    return fl::type_cast::integer_handler_code(global, a.self(), a.get("option_section"), fl::type_cast::column_code<Column>(a), "int64", "Int64", options);
}

// ToFloat64.get_code(self, option_section)
py::object float64_get_code(const fl::Args& a) {
    py::object self = a.self();
    // float64_code receives the column's expression as text, not its data, so the chosen options
    // and the kind of the source type have to be worked out beforehand and passed along.
    const std::string keywords = fl::type_cast::keyword_suffix(self, a.get("option_section"));
    const fl::type_cast::Source source = fl::type_cast::source_kind(global, self.attr("source_dtype"));
    return py::str(fl::type_cast::float64_code(fl::type_cast::column_code<Column>(a), source, true, keywords));
}

// ---------------------------------------------------------------- has_na and DtypeSelector

// has_na(series: pd.Series) -> bool
py::object has_na(const fl::Args& a) { return a.get("series").attr("isna")().attr("any")(); }

// DtypeSelector(transformation, df, column, target_dtype, focus_after_init=True)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), column = a.get("column"), target_dtype = a.get("target_dtype");
    // No children are passed, so the box starts empty; its content is left to
    // _update_options_section at the end, once the attributes below are in place.
    a.super_().attr("__init__")();
    self.attr("transformation") = a.get("transformation");
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("target_dtype") = target_dtype;
    // The column name must be unique in the frame: for a duplicated name pandas returns a frame
    // here instead of a series, and a frame has no dtype attribute.
    py::object values = df[column];
    // The whole column is scanned once and the answer kept, so later readers of has_na need not
    // scan it again. The value describes the column as it was when the selector was built.
    self.attr("has_na") = global("has_na")(values);
    py::object dtype = values.attr("dtype");
    self.attr("old_column_dtype") = dtype;
    // The callback has to exist before the dropdown, which takes it as a constructor argument. It
    // is given the old dtype along with the selector.
    py::object on_change = fl::type_cast::selector_on_change(global, kModule, self, dtype);
    py::dict kwargs;
    kwargs["options"] = global("DTYPE_CHOICES");
    kwargs["set_soft_value"] = true;
    // A preset hides the dropdown: nothing of the selector takes the focus then.
    kwargs["focus_after_init"] = fl::truthy(a.get("focus_after_init")) && !fl::truthy(target_dtype);
    kwargs["width"] = "md";
    kwargs["on_change"] = on_change;
    // The preset is the dropdown's value from the start, so no change is reported for it.
    if (!target_dtype.is_none()) kwargs["value"] = target_dtype;
    self.attr("dropdown") = global("Singleselect")(**kwargs);
    // This comes last because the heading of the section is read from target_dtype or dropdown,
    // and both must be set by then. Focus is refused so that the option section does not take it
    // from the dropdown.
    self.attr("_update_options_section")(py::arg("focus_after_init") = false);
    return py::none();
}

// close(self): also the dropdown, which a preset keeps out of the children, with its layout
// and style.
py::object selector_close(const fl::Args& a) {
    py::object self = a.self();
    // ipywidgets keeps widgets registered until they are closed, so a dropdown that is not among
    // the children would outlive its selector if only the base class closed things.
    global("close_widget_tree")(self.attr("dropdown"));
    a.super_().attr("close")();
    return py::none();
}

// Only __init__ and close are written for this selector; the other methods are shared functions,
// two of them instantiated with Column for the single-column parts.
void build_dtype_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "DtypeSelector", {global("widgets").attr("VBox")},
                         "Handles the data type selection and the option section that must be shown for the data "
                         "type the user wants to cast to.");
    cls.method(fl::Fn("__init__", "self, transformation, df, column, target_dtype, focus_after_init=True",
                      &selector_init));
    cls.method(fl::Fn("_update_options_section", "self, focus_after_init=None", &fl::type_cast::update_options_section<Column>));
    cls.method(fl::Fn("get_description", "self", &fl::type_cast::selector_get_description<Column>));
    cls.method(fl::Fn("get_code", "self", &fl::type_cast::selector_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &fl::type_cast::selector_get_metainfos));
    cls.method(fl::Fn("close", "self", &selector_close));
    cls.create();
}

// ---------------------------------------------------------------- DtypeTransformer

// __init__(self, *args, column=None, **kwargs)
py::object transformer_init(const fl::Args& a) {
    py::object self = a.self(), column = a.get("column");
    fl::init_super(a);
    self.attr("column") = column;
    // Taken from the argument and not from self.column, which _setup_column_header may fill with
    // the first column. If the caller names a column, the type dropdown gets the focus; if not,
    // the column dropdown asks for it instead.
    const bool focus_dtype_after_init = fl::truthy(column);
    py::object widgets = global("widgets");
    self.attr("old_dtype_output") = widgets.attr("HTML")();
    self.attr("dtype_selector_wrapper") = widgets.attr("VBox")();
    // The order of these three calls matters. The header may choose the column, which the old type
    // and the selector then read. It may also place old_dtype_output among its children, so that
    // widget has to be created earlier.
    self.attr("_setup_column_header")();
    self.attr("_update_old_dtype_output")();
    self.attr("_update_dtype_selector")(py::arg("focus_after_init") = focus_dtype_after_init);
    return py::none();
}

// _update_dtype_selector(self, focus_after_init=True)
py::object update_dtype_selector(const fl::Args& a) {
    py::object self = a.self();
    // On the first call, from __init__, there is no dtype_selector attribute yet, hence the
    // default None.
    py::object previous = py::getattr(self, "dtype_selector", py::none());
    // A frame without columns: nothing to convert (the step says so when it is run).
    py::object selector = py::none();
    // The test is for None and not for truth, so a column labelled 0 or "" still gets a selector.
    // target_dtype is None for the plain step and the preset's string for its subclasses.
    if (!self.attr("column").is_none())
        selector = global("DtypeSelector")(self, self.attr("get_df")(), self.attr("column"),
                                           py::arg("target_dtype") = fl::type_cast::class_attr(self, "target_dtype"),
                                           py::arg("focus_after_init") = a.get("focus_after_init"));
    // The call is made even when selector is None, so that a step without a column ends up with no
    // selector; transformer_is_valid relies on that to refuse the run.
    fl::type_cast::show_selector(global, self, previous, selector);
    return py::none();
}

// _update_old_dtype_output(self)
py::object update_old_dtype_output(const fl::Args& a) {
    py::object self = a.self(), column = self.attr("column");
    if (column.is_none()) {
        self.attr("old_dtype_output").attr("value") = "";
        return py::none();
    }
    // The dtype is read from the frame at each call, so the text follows the column set last. An
    // int64 column shows "Old data type: int64" with the type in bold; the type's text is escaped
    // because it is placed in HTML.
    py::object old_dtype = self.attr("get_df")()[column].attr("dtype");
    self.attr("old_dtype_output").attr("value") =
        fl::join({py::str("Old data type: <b>"), global("escape")(old_dtype), py::str("</b>")});
    return py::none();
}

// update_column(column_selector): held (step).
py::object update_column(const fl::Args& a) {
    // The step is the object bound with hold when the callback was made. set_column has to run
    // first, since both updates read self.column. The selector update is called without an
    // argument, so its default of True lets the focus move on to the type dropdown once a column
    // is picked.
    py::object step = a.held(0);
    step.attr("set_column")(a.get("column_selector").attr("value"));
    step.attr("_update_old_dtype_output")();
    step.attr("_update_dtype_selector")();
    return py::none();
}

// _setup_column_header(self)
py::object setup_column_header(const fl::Args& a) {
    py::object self = a.self(), column = self.attr("column");
    py::object html = global("widgets").attr("HTML");
    py::list children;
    if (column.is_none()) {
        py::object columns = self.attr("get_df")().attr("columns");
        // The first column is chosen at once, so for columns "a" and "b" the step starts on "a"
        // and __init__ can build a selector for it. With no columns at all the index access would
        // fail; self.column then stays None and the dropdown is empty.
        if (py::len(columns) > 0) self.attr("set_column")(columns[py::int_(0)]);
        py::object on_change = fl::nested("DtypeTransformer._setup_column_header", kModule,
                                          fl::Fn("update_column", "column_selector", &update_column).hold({self}));
        py::object column_selector = global("Singleselect")(
            py::arg("options") = py::list(columns), py::arg("focus_after_init") = true,
            py::arg("set_soft_value") = true, py::arg("placeholder") = "Choose column", py::arg("width") = "lg",
            py::arg("on_change") = on_change);
        // This attribute exists only on a step created without a column; test_set_column_name
        // depends on it.
        self.attr("column_selector") = column_selector;
        children.append(html("Change data type of column"));
        children.append(column_selector);
        children.append(html("to"));
    } else {
        // The converted values go back into the same column unless the user types another name.
        self.attr("new_column_name_input").attr("value") = py::str(column);
        children.append(self.attr("old_dtype_output"));
        // A column name is data and may contain characters such as "<", so it is escaped before it
        // goes into the HTML text.
        children.append(html(fl::join({py::str("Change '"), global("escape")(column), py::str("' to")})));
    }
    // The header is built once. Later changes of column update the widgets it holds or the
    // selector wrapper, not the header itself.
    self.attr("column_header") = global("widgets").attr("VBox")(children);
    return py::none();
}

// render(self)
py::object transformer_render(const fl::Args& a) {
    py::object self = a.self();
    // Reading the title from the class lets each preset show its own, such as "To Float", without
    // overriding render.
    self.attr("set_title")(fl::type_cast::class_attr(self, "modal_title"));
    // Rendering only arranges widgets that __init__ has already built, so it does no work on the
    // column.
    self.attr("set_content")(global("notification")(kMultipleColumnsHint, py::arg("type") = "info"),
                             global("VSpace")("md"), self.attr("column_header"),
                             self.attr("dtype_selector_wrapper"), self.attr("relabel_step_group"));
    return py::none();
}

// is_valid_transformation(self): a frame without columns is refused.
py::object transformer_is_valid(const fl::Args& a) {
    py::object self = a.self();
    // This comes before the target check because without a selector there is no target type to
    // check. The error is raised, not returned as False, so that the user sees the reason.
    if (py::object(self.attr("dtype_selector")).is_none())
        fl::raise(global("FrameloomError"),
                  py::str("This dataframe has no columns.<br>Please choose a dataframe with at least one column"));
    // check_target takes a list of columns, so the single one is wrapped.
    py::list columns;
    columns.append(self.attr("column"));
    return fl::type_cast::check_target(global, self, columns);
}

// get_code(self): the converted values assigned to the new column of DF_OLD itself.
py::object transformer_get_code(const fl::Args& a) {
    py::object self = a.self();
    // The name is read when the code is generated, so a name typed after the step was opened is
    // respected. With "b" as the new name the result is DF_OLD, the literal of "b" in brackets, "
    // = " and the selector's code: the new column is set and the source column "a" stays as it is.
    py::object target = self.attr("new_column_name_input").attr("value");
    return fl::join({global("DF_OLD"), py::str("["), global("string_to_code")(target), py::str("] = "),
                     self.attr("dtype_selector").attr("get_code")()});
}

// get_exception_message(self, exception): pandas refuses integer casts that would lose
// values; say what that means for the column instead of the cast's own wording.
py::object transformer_get_exception_message(const fl::Args& a) {
    const std::string message = fl::to_string(a.get("exception"));
    // These are fragments because pandas adds details around them. Casting 1.5 to Int64, for
    // instance, reports "cannot safely cast non-equivalent float64 to int64", and a NaN cast to
    // int64 reports "Cannot convert non-finite values (NA or inf) to integer". The search is
    // case-sensitive, so the capital in the second one must stay.
    const char* const losses[] = {"cannot safely cast non-equivalent", "Cannot convert non-finite values",
                                  "cannot convert float infinity"};
    for (const char* loss : losses) {
        if (message.find(loss) == std::string::npos) continue;
        py::str text = fl::join(
            {py::str("Some values of the column <b>"), global("escape")(a.self().attr("column")),
             py::str("</b> do not fit the chosen integer type: they have decimal places, are infinite or are out "
                     "of its range.<br>Please round or filter them first, or choose a float type")});
        return global("notification")(text, py::arg("type") = "error");
    }
    // No fragment matched, so the exception has nothing to do with lossy integer casts and gets no
    // text from here.
    return py::none();
}

// get_result_notice(self, df, result_df): the column, converted into the new column.
py::object transformer_get_result_notice(const fl::Args& a) {
    py::object self = a.self();
    // The pair names the source column in df and the converted one in result_df. They differ when
    // the user typed another name: converting "a" into "b" has to compare "a" before with "b"
    // after.
    return fl::type_cast::lost_values_notice(global, self, a.get("df"), a.get("result_df"),
                                             {{self.attr("column"), self.attr("new_column_name_input").attr("value")}});
}

// test_set_column_name(self, column_name)
py::object test_set_column_name(const fl::Args& a) {
    // The value is set on the widget and not through set_column, so that the dropdown's change
    // callback, update_column, is what refreshes the step, as when a user picks a column.
    a.self().attr("column_selector").attr("value") = a.get("column_name");
    return py::none();
}

// The created class is returned because build_presets needs it as the base class.
py::object build_dtype_transformer(py::module_& m) {
    fl::ClassBuilder cls(m, "DtypeTransformer", {global("Transformation")},
                         "Change the data type of a single column.\n\n"
                         "`target_dtype` allows presetting the data type to cast the column to.");
    // These two attributes are the defaults that the presets replace. None means that the user
    // chooses the type from the dropdown.
    cls.attr("target_dtype", py::none());
    cls.attr("modal_title", py::str("Change data type"));
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", &transformer_init));
    cls.method(fl::Fn("_update_dtype_selector", "self, focus_after_init=True", &update_dtype_selector));
    cls.method(fl::Fn("_update_old_dtype_output", "self", &update_old_dtype_output));
    cls.method(fl::Fn("_setup_column_header", "self", &setup_column_header));
    cls.method(fl::Fn("render", "self", &transformer_render));
    cls.method(fl::Fn("is_valid_transformation", "self", &transformer_is_valid));
    cls.method(fl::Fn("get_description", "self", &fl::type_cast::step_get_description));
    cls.method(fl::Fn("get_code", "self", &transformer_get_code));
    cls.method(fl::Fn("get_metainfos", "self", &fl::type_cast::step_get_metainfos));
    cls.method(fl::Fn("get_exception_message", "self, exception", &transformer_get_exception_message));
    cls.method(fl::Fn("get_result_notice", "self, df, result_df", &transformer_get_result_notice)
                   .doc("How many values of the column the conversion made missing, else None; a conversion that "
                        "makes every value missing is refused."));
    cls.method(fl::Fn("test_set_column_name", "self, column_name", &test_set_column_name));
    cls.method(fl::Fn("test_set_target_dtype", "self, target_dtype: str", &fl::type_cast::test_set_target_dtype));
    cls.method(fl::Fn("test_set_string_format", "self, string_format: str", &fl::type_cast::test_set_string_format));
    return cls.create();
}

void build_presets(py::module_& m, py::object dtype_transformer) {
    for (const Preset& preset : kPresets) {
        // A preset adds no methods: behaviour comes from DtypeTransformer, which reads the two
        // attributes below from the class of the step.
        fl::ClassBuilder cls(m, preset.cls, {dtype_transformer});
        cls.attr("target_dtype", py::str(preset.target_dtype));
        cls.attr("modal_title", py::str(preset.modal_title));
        cls.create();
    }
}

}  // namespace

PYBIND11_MODULE(type_cast_step, m) {
    m.doc() = "Change the data type of a column: the target types, their code and the step with its presets.";
    // The imports come before the classes because the builders look up their base classes,
    // widgets.VBox and Transformation, while the module is still being initialised.
    fl::type_cast::import_modules(m);
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("Singleselect") = fl::from_import("frameloom.widgets", "Singleselect");
    for (const char* name : {"Transformation", "DF_OLD", "FrameloomError", "string_to_code", "escape", "log_error",
                             "notification", "VSpace", "close_widget_tree", "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);

    m.attr("DATETIME_FORMAT_HELP_TEXT") = py::str(kDatetimeFormatHelpText);
    // The functions are matched to their handlers by position, with float64 before int64. They
    // share one signature, so the compiler would not notice if two were swapped.
    fl::type_cast::build_conversions<Column>(m, {"The code of a conversion to a target data type.", &to_string_get_code,
                                      &to_string_get_datetime_code, &nullable_int_get_code, &float64_get_code,
                                      &int64_get_code});
    // selector_init finds has_na through the module's globals, so it must be published under this
    // name.
    fl::def(m, fl::Fn("has_na", "series", &has_na).doc("Whether some value of `series` is missing."));
    build_dtype_selector(m);
    // The inner call runs first as an argument, so the base class exists before the presets derive
    // from it.
    build_presets(m, build_dtype_transformer(m));
}
