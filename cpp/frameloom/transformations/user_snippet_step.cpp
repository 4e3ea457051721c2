// user_snippet_step.cpp: frameloom.transformations.user_snippet_step, CustomCodeBase and its
// presets CustomCode and ColumnFormula: the user's own pandas code as a step. An expression
// that gives a frame or series is the result; statements leave the result under the frame's
// name; any other value is shown in the output view (DisplayOutput) and nothing is applied.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

#include <string>
#include <utility>

namespace {

constexpr auto kModule = "frameloom.transformations.user_snippet_step";
const fl::Globals global{kModule};

constexpr auto kPlaceholder = "Enter Python code";
constexpr auto kCodeFileName = "<frameloom code>";

constexpr auto kEmptyInput = "The input is empty.<br>Please insert Python code";
constexpr auto kSyntaxError = "Your code has a syntax error in line %s: %s<br>%sPlease correct your Python code";
constexpr auto kNameDeleted =
    "Your code deleted the variable <b>%s</b>.<br>Please leave the dataframe's variable in place";
constexpr auto kFrameNotKept =
    "The frame before this step is no longer kept (see the undo levels).<br>Please add the step anew";
constexpr auto kNotAFrame = "Your Python code did not return a pd.DataFrame or a pd.Series. Your code returned:";
constexpr auto kNameNotAFrame =
    "Your Python code did not leave a pd.DataFrame or a pd.Series in <b>%s</b>. It holds:";

constexpr auto kColumnFormulaTitle = "Create new column from formula";
constexpr auto kColumnFormulaTarget = "[\"new_column\"] = ";
constexpr auto kColumnFormulaDescriptionTemplate = "<b>Create column</b> via formula <code>%s</code>";

const char* const kCustomCodeHint =
    "All pandas operations are possible. For example:<br>"
    "\n                        <ul>"
    "\n                            <li><code>df[df[\"Age\"] < 18]</code></li>"
    "\n                            <li><code>df.loc[df[\"Age\"] < 18, \"is_adult\"] = False</code></li>"
    "\n                        </ul>"
    "\n                        In addition, there is auto-completion for column names.<br>"
    "\n                        And, you can use variables from the notebook.";

const char* const kColumnFormulaHint =
    "Write any valid formula (including lambdas).<br>\n"
    "                                    There is autocompletion for column names.<br>\n"
    "                                    You can also use variables from the notebook.";

// The code object of `text` and whether it is one expression. Text that is neither an
// expression nor valid statements is refused here, with the line and what is wrong.
std::pair<py::object, bool> compile_user_code(py::handle text) {
    py::object compile = global("compile");
    try {
        return {compile(text, kCodeFileName, "eval"), true};
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_SyntaxError)) throw;
    }
    try {
        return {compile(text, kCodeFileName, "exec"), false};
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_SyntaxError)) throw;
        py::object error = e.value(), escape = global("escape");
        py::object line = error.attr("text");
        py::object shown = py::str("");
        if (!line.is_none()) shown = fl::join({py::str("<code>"), escape(line.attr("strip")()), py::str("</code><br>")});
        fl::raise(global("FrameloomError"),
                  fl::percent(kSyntaxError, py::make_tuple(error.attr("lineno"), escape(error.attr("msg")), shown)));
    }
}

// The frame the code works on (the base's: the frame before the step when the newest step
// runs again) and its variable name.
std::pair<py::object, py::object> input_frame(py::handle self) {
    py::object history = self.attr("frame_history");
    py::object df = self.attr("get_df")();
    if (df.is_none()) fl::raise(global("FrameloomError"), py::str(kFrameNotKept));
    const bool is_new = fl::truthy(history.attr("is_new_transformation")(self));
    return {df, history.attr(is_new ? "get_current_df_name" : "get_penultimate_df_name")()};
}

// The one namespace the code runs in (its globals, so lambdas and comprehensions see it):
// the notebook's variables with every name of the input frame bound to `protected_df`.
py::dict code_namespace(py::handle self, py::handle df, py::handle name, py::handle protected_df) {
    py::object history = self.attr("frame_history");
    py::dict namespace_;
    if (fl::truthy(history.attr("is_new_transformation")(self))) {
        namespace_ = history.attr("get_symbols_with_masked_df")(protected_df);
    } else {
        // A copy: py::dict() of a dict is that very dict, and the code must not bind the
        // notebook's variables.
        namespace_ = py::dict();
        namespace_.attr("update")(history.attr("symbols"));
        namespace_[name] = protected_df;
    }
    // Another name for the very same frame must not change it in place either.
    for (auto item : py::list(namespace_.attr("items")())) {
        py::tuple pair = item.cast<py::tuple>();
        py::object value = pair[1];
        if (value.is(df)) namespace_[pair[0]] = protected_df;
    }
    global("_step_globals")(namespace_);
    return namespace_;
}

// `code` as run under a result name of its own: the names that the run binds to the input
// frame (its variable and the notebook's other names for that frame, not IPython's output
// history `_`, which code uses as a throwaway name) read DF_OLD, so that the step base has
// the exported code change a copy under the new name, as the run did, and never the user's
// frame. Under the input's own name the code stays as typed.
py::object input_names_as_placeholder(py::handle self, py::object code) {
    std::pair<py::object, py::object> input = input_frame(self);
    py::object df = input.first, name = input.second;
    if (self.attr("get_new_df_name")(name).equal(name)) return code;
    py::object df_old = global("DF_OLD");
    py::dict replacements;
    replacements[name] = df_old;
    for (py::handle other : global("get_dataframe_variable_names")(df, self.attr("frame_history").attr("symbols")))
        replacements[other] = df_old;
    return global("replace_variable_names")(code, replacements);
}

// ---------------------------------------------------------------- CustomCodeBase

// _setup(self, *args, column=None, title='Custom Python Code', value='', notification_text='',
//        description_template='<b>Python code:</b> <code>%s</code>', **kwargs)
py::object setup(const fl::Args& a) {
    py::object self = a.self();
    self.attr("description_template") = a.get("description_template");
    self.attr("title") = a.get("title");
    self.attr("notification_text") = a.get("notification_text");
    py::object symbols = self.attr("frame_history").attr("get_symbols_with_masked_df")();
    py::list column_names(self.attr("get_df")().attr("columns"));
    py::object input = global("FlmAutocompleteTextV0")(
        py::arg("placeholder") = kPlaceholder, py::arg("show_symbol_completions") = true, py::arg("symbols") = symbols,
        py::arg("column_names") = column_names, py::arg("focus_after_init") = true);
    self.attr("input_") = input;
    input.attr("value") = a.get("value");
    // Enter runs the step; execute() ignores the widget the input passes.
    input.attr("on_submit")(self.attr("execute"));
    self.attr("code_is_expression") = false;
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(self.attr("title"));
    self.attr("set_content")(self.attr("input_"), global("widgets").attr("HTML")("<br>"),
                             global("notification")(self.attr("notification_text")));
    return py::none();
}

// _is_dataframe_like(self, result)
py::object is_dataframe_like(const fl::Args& a) {
    py::object pd = global("pd");
    return py::bool_(fl::is_instance(a.get("result"), py::make_tuple(pd.attr("DataFrame"), pd.attr("Series"))));
}

// _display_result(self, result, message=None): the value in the output view of the shell's
// full-size outlet, under `message` (None: the expression's message).
py::object display_result(const fl::Args& a) {
    py::object self = a.self(), message = a.get("message");
    py::object history = self.attr("frame_history");
    py::object note = global("notification")(message.is_none() ? py::object(py::str(kNotAFrame)) : message);
    py::object view = global("DisplayOutput")(a.get("result"), note, py::arg("frame_history") = history);
    py::object wrangler = history.attr("wrangler");
    py::object outlet = wrangler.is_none() ? py::object(py::none())
                                           : py::getattr(wrangler, "full_parent_modal_outlet", py::none());
    if (!outlet.is_none()) {
        view.attr("render_in")(outlet);
    } else {
        // Without an interface shell the step's own window shows the output.
        py::object box = global("widgets").attr("VBox")();
        view.attr("render_in")(box);
        self.attr("show_message")(box);
    }
    return py::none();
}

// is_valid_transformation(self): runs the code once, on a protected copy of the frame, and
// keeps a frame or series result for get_result_df; shows any other value instead.
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object text = self.attr("input_").attr("value");
    if (!fl::truthy(text.attr("strip")())) fl::raise(global("FrameloomError"), py::str(kEmptyInput));
    std::pair<py::object, bool> compiled = compile_user_code(text);
    py::object code = compiled.first;
    bool is_expression = compiled.second;
    std::pair<py::object, py::object> input = input_frame(self);
    py::object df = input.first, name = input.second;
    bool name_deleted = false;
    // Copy-on-write: the code may change its frame in place (even `df.insert(...)` typed as an
    // expression) without a deep copy, and neither the history nor the user sees it.
    py::object result = fl::within(global("_copy_on_write")(), [&]() -> py::object {
        py::object protected_df = global("_protected")(df);
        py::dict namespace_ = code_namespace(self, df, name, protected_df);
        if (is_expression) {
            py::object value = global("eval")(code, namespace_);
            if (!value.is_none()) return value;
            // A call that gives None changed its frame in place (drop(..., inplace=True)): it
            // was a statement, and its frame is the one left under the frame's name.
            is_expression = false;
        } else {
            global("exec")(code, namespace_);
        }
        if (!namespace_.contains(name)) {
            name_deleted = true;
            return py::none();
        }
        return namespace_[name];
    });
    py::object escape = global("escape");
    if (name_deleted)
        fl::raise(global("FrameloomError"), fl::percent(kNameDeleted, py::make_tuple(escape(name))));
    if (fl::truthy(self.attr("_is_dataframe_like")(result))) {
        self.attr("_result_df") = result;
        self.attr("code_is_expression") = is_expression;
        return py::bool_(true);
    }
    py::object message = is_expression ? py::object(py::none())
                                       : py::object(fl::percent(kNameNotAFrame, py::make_tuple(escape(name))));
    self.attr("_display_result")(result, py::arg("message") = message);
    return py::bool_(false);
}

// get_result_df(self): the result of the validation's run, handed over once: the history
// releases old results, and a frame the step kept would outlive them.
py::object get_result_df(const fl::Args& a) {
    py::object self = a.self();
    py::object result = py::getattr(self, "_result_df", py::none());
    self.attr("_result_df") = py::none();
    return result;
}

// get_description(self): the typed code is escaped, and quoted as typed code (escape_typed_code);
// the exported comment shows it plain.
py::object get_description(const fl::Args& a) {
    py::object self = a.self();
    return fl::percent(self.attr("description_template"), global("escape_typed_code")(self.attr("input_").attr("value")));
}

// get_code(self): statements as typed; an expression bound to the result: it makes a new frame,
// so a result under another name needs no copy before it. Under a new result name the input
// frame's names read DF_OLD (input_names_as_placeholder).
py::object get_code(const fl::Args& a) {
    py::object self = a.self();
    py::object text = input_names_as_placeholder(self, self.attr("input_").attr("value"));
    if (!fl::truthy(self.attr("code_is_expression"))) return text;
    py::object stripped = text.attr("strip")();
    py::object df_new = global("DF_NEW");
    py::str code = fl::join({df_new, py::str(" = "), stripped});
    try {
        global("compile")(code, kCodeFileName, "exec");
        return code;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_SyntaxError)) throw;
    }
    // An expression that spans lines or carries comments stays one expression in brackets.
    return fl::join({df_new, py::str(" = (\n"), stripped, py::str("\n)")});
}

py::object build_custom_code_base(py::module_& m) {
    fl::ClassBuilder cls(m, "CustomCodeBase", {m.attr("Transformation")});
    cls.method(fl::Fn("_setup",
                      "self, *args, column=None, title='Custom Python Code', value='', notification_text='', "
                      "description_template='<b>Python code:</b> <code>%s</code>', **kwargs",
                      &setup));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("_is_dataframe_like", "self, result", &is_dataframe_like));
    cls.method(fl::Fn("_display_result", "self, result, message=None", &display_result));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_result_df", "self", &get_result_df));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

// ---------------------------------------------------------------- presets

// CustomCode.__init__(self, *args, column=None, **kwargs)
py::object custom_code_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object name = self.attr("frame_history").attr("get_current_df_name")();
    self.attr("_setup")(py::arg("column") = a.get("column"), py::arg("value") = py::str(name),
                        py::arg("notification_text") = kCustomCodeHint);
    return py::none();
}

// ColumnFormula.__init__(self, *args, column=None, **kwargs)
py::object column_formula_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object name = self.attr("frame_history").attr("get_current_df_name")();
    self.attr("_setup")(py::arg("column") = a.get("column"), py::arg("title") = kColumnFormulaTitle,
                        py::arg("value") = fl::join({py::str(name), py::str(kColumnFormulaTarget)}),
                        py::arg("notification_text") = kColumnFormulaHint,
                        py::arg("description_template") = kColumnFormulaDescriptionTemplate);
    return py::none();
}

py::object build_preset(py::module_& m, const char* name, py::object base, fl::Body init) {
    fl::ClassBuilder cls(m, name, {std::move(base)});
    cls.method(fl::Fn("__init__", "self, *args, column=None, **kwargs", init));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(user_snippet_step, m) {
    m.doc() = "The user's own pandas code as a step: free code, or a formula for a new column.";
    m.attr("pd") = py::module_::import("pandas");
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"Transformation", "notification", "DF_OLD", "DF_NEW", "FrameloomError", "escape",
                             "escape_typed_code", "_copy_on_write", "_protected", "_step_globals",
                             "get_dataframe_variable_names"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("replace_variable_names") = fl::from_import("frameloom._code_tokens", "replace_variable_names");
    m.attr("FlmAutocompleteTextV0") = fl::from_import("frameloom.widgets", "FlmAutocompleteTextV0");
    m.attr("DisplayOutput") = fl::from_import("frameloom.views.result_panel_view", "DisplayOutput");
    py::object base = build_custom_code_base(m);
    build_preset(m, "CustomCode", base, &custom_code_init);
    build_preset(m, "ColumnFormula", base, &column_formula_init);
}
