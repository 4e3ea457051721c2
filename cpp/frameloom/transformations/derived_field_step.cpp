// derived_field_step.cpp: frameloom.transformations.derived_field_step, the formula rewriting
// that turns bare column names into frame accesses (also used by the row filter), and
// ColumnFormulaTransformation, the step that adds a column computed from a formula.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "code_tokens.hpp"
#include "standalone_tokens.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr auto kModule = "frameloom.transformations.derived_field_step";
const fl::Globals global{kModule};

constexpr auto kPlaceholderPrefix = "FLM_PLACEHOLDER_";

constexpr auto kTitle = "Create new column from formula";
constexpr auto kEmptyNameError = "The name for the new column is empty.<br>Please enter a 'New column name'";
constexpr auto kEmptyFormulaError = "The formula is empty.<br>Please enter a 'Column formula'";

const char* const kHelpText =
    "\n"
    "    <p>Write any valid python code (including lambdas). You can call columns directly by their name.</p><br>\n"
    "    <p><b>Example</b></p>\n"
    "    <ul>\n"
    "        <li><code>(num_col_1 + num_col_2) / (num_col_3 ** 2)</code></li>\n"
    "        <li><code>bool_col_1 & ~bool_col_2 | bool_col_3</code></li>\n"
    "        <li><code>str_col.apply(lambda x: x[:2])</code></li>\n"
    "        <li><code>str_col_1 + \"_\" + str_col_2</code></li>\n"
    "    </ul>\n";

// ---------------------------------------------------------------- texts as code points

py::str require_text(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(what) + " must be a str, not " +
                             fl::to_string(py::type::of(value).attr("__name__")));
    return py::reinterpret_borrow<py::str>(value);
}

// A label's text: a text label itself, any other label as str() gives it.
py::str text_of(py::handle label) {
    if (PyUnicode_Check(label.ptr())) return py::reinterpret_borrow<py::str>(label);
    return py::str(label);
}

std::u32string code_points(py::handle text) {
    PyObject* s = text.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    std::u32string out(static_cast<std::size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = PyUnicode_READ(kind, data, i);
    return out;
}

// Appends the text as the next token; an empty or blank text is added empty, so it matches
// nothing: it would match everywhere. Such a column is reached by its frame access only.
void add_token(fl::formula::TokenList& tokens, py::handle text) {
    PyObject* s = text.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    bool blank = true;
    for (Py_ssize_t i = 0; i < n && blank; ++i) blank = Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, i));
    if (!blank)
        for (Py_ssize_t i = 0; i < n; ++i) tokens.push(PyUnicode_READ(kind, data, i));
    tokens.finish();
}

// The interpreter's \w: what a name must not touch.
bool is_word_character(char32_t c) { return c == U'_' || Py_UNICODE_ISALNUM(static_cast<Py_UCS4>(c)); }

// Where the names stand as code: never inside a string literal, never inside or as a number.
std::vector<fl::formula::Occurrence> in_code(py::handle text, const fl::formula::TokenList& tokens) {
    return fl::code::find_in_code(code_points(text), tokens, &is_word_character);
}

// Where the placeholders stand: the formula never holds their prefix, so every one found
// is one that the first pass put there.
std::vector<fl::formula::Occurrence> standalone(py::handle text, const fl::formula::TokenList& tokens) {
    return fl::formula::find_standalone(code_points(text), tokens, &is_word_character);
}

// `text` with each occurrence replaced by replacements[occurrence.token]; the rest of the
// text is copied as it stands, and nothing inserted is searched again.
py::str splice(py::handle text, const std::vector<fl::formula::Occurrence>& occurrences,
               const std::vector<py::object>& replacements) {
    if (occurrences.empty()) return py::reinterpret_borrow<py::str>(text);
    py::list pieces;
    std::size_t at = 0;
    auto slice = [&](std::size_t from, std::size_t to) {
        pieces.append(py::reinterpret_steal<py::object>(PyUnicode_Substring(
            text.ptr(), static_cast<Py_ssize_t>(from), static_cast<Py_ssize_t>(to))));
    };
    for (const auto& o : occurrences) {
        slice(at, o.start);
        pieces.append(replacements[o.token]);
        at = o.start + o.length;
    }
    slice(at, static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())));
    return fl::join("", pieces);
}

// The placeholder prefix: the usual one unless the user's own text holds it, so that the
// second pass never mistakes the user's text for a placeholder.
std::string placeholder_prefix(py::handle formula) {
    std::string prefix = kPlaceholderPrefix;
    while (fl::truthy(formula.attr("__contains__")(prefix))) prefix.insert(prefix.size() - 1, "_X");
    return prefix;
}

// ---------------------------------------------------------------- formula rewriting

// _replace_column_names(formula, column_names)
py::object replace_column_names(const fl::Args& a) {
    py::object formula = a.get("formula"), column_names = a.get("column_names");
    require_text(formula, "formula");
    // Longest first, stable, in the caller's own list: its completing input then suggests
    // the names in that order.
    py::list names = py::isinstance<py::list>(column_names) ? py::reinterpret_borrow<py::list>(column_names)
                                                           : py::list(column_names);
    const std::size_t n = names.size();
    std::vector<Py_ssize_t> lengths(n);
    for (std::size_t i = 0; i < n; ++i) lengths[i] = PyUnicode_GET_LENGTH(text_of(names[i]).ptr());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return lengths[x] > lengths[y]; });
    py::list sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = names[order[i]];
    if (PyList_SetSlice(names.ptr(), 0, PY_SSIZE_T_MAX, sorted.ptr()) < 0) throw py::error_already_set();

    py::tuple first = global("_first_replacement_step")(formula, names);
    return global("_second_replacement_step")(first[0], first[1]);
}

// _first_replacement_step(formula, column_names)
py::object first_replacement_step(const fl::Args& a) {
    py::str formula = require_text(a.get("formula"), "formula");
    fl::formula::TokenList tokens;
    std::vector<py::object> labels;
    for (py::handle label : a.get("column_names")) {
        add_token(tokens, text_of(label));
        labels.push_back(py::reinterpret_borrow<py::object>(label));
    }
    const auto occurrences = in_code(formula, tokens);

    // Numbers in the order of the names, for the names that were replaced.
    std::set<std::size_t> replaced;
    for (const auto& o : occurrences) replaced.insert(o.token);
    const std::string prefix = placeholder_prefix(formula);
    py::object df_old = global("DF_OLD"), string_to_code = global("string_to_code");
    py::dict translation_dict;
    std::vector<py::object> placeholders(tokens.size());
    long counter = 0;
    for (std::size_t token : replaced) {
        py::str placeholder(prefix + std::to_string(counter) + "_");
        translation_dict[placeholder] = fl::join({df_old, py::str("["), string_to_code(labels[token]), py::str("]")});
        placeholders[token] = placeholder;
        ++counter;
    }
    return py::make_tuple(splice(formula, occurrences, placeholders), translation_dict);
}

// _second_replacement_step(formula, translation_dict)
py::object second_replacement_step(const fl::Args& a) {
    py::str formula = require_text(a.get("formula"), "formula");
    py::object translation_dict = a.get("translation_dict");
    fl::formula::TokenList tokens;
    std::vector<py::object> accesses;
    // One scan for all placeholders: a frame access put in is never searched again, so a
    // label that holds placeholder text cannot be changed.
    for (py::handle placeholder : translation_dict) {
        tokens.add(code_points(text_of(placeholder)));
        accesses.push_back(text_of(translation_dict[placeholder]));
    }
    return splice(formula, standalone(formula, tokens), accesses);
}

// _replace_token_that_is_not_prefixed_with_quotation(string, token, replacement)
py::object replace_token_that_is_not_prefixed_with_quotation(const fl::Args& a) {
    py::str string = require_text(a.get("string"), "string");
    py::str token = require_text(a.get("token"), "token");
    py::str replacement = require_text(a.get("replacement"), "replacement");
    fl::formula::TokenList tokens;
    tokens.add(code_points(token));
    return splice(string, in_code(string, tokens), {replacement});
}

// ---------------------------------------------------------------- ColumnFormulaTransformation

// The formula input's submit callback (held: the step); the input passes itself, unused.
py::object run_on_submit(const fl::Args& a) {
    a.held(0).attr("execute")();
    return py::none();
}

// __init__(self, *args, **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::list css_classes;
    css_classes.append("frameloom-new-column-name");
    py::dict style;  // the whole label, not its first letters
    style["description_width"] = "initial";
    self.attr("new_column_input") =
        global("Text")(py::arg("focus_after_init") = true, py::arg("description") = "New column name",
                       py::arg("width") = "lg", py::arg("execute") = self, py::arg("css_classes") = css_classes,
                       py::arg("style") = style);
    self.attr("column_names") = py::list(self.attr("get_df")().attr("columns"));
    self.attr("parsed_formula") = py::str("");
    py::object formula_input = global("FlmAutocompleteTextV1")(py::arg("column_names") = self.attr("column_names"));
    self.attr("formula_input") = formula_input;
    formula_input.attr("on_submit")(fl::nested("ColumnFormulaTransformation.__init__", kModule,
                                               fl::Fn("<lambda>", "_", &run_on_submit).hold({self})));
    return py::none();
}

// execute(self, *args, **kwargs): every run rewrites the formula as it reads now.
py::object execute(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    self.attr("_parse_formula")();
    a.super_().attr("execute")(*args, **kwargs);
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(self.attr("new_column_input"), global("VSpace")("sm"),
                             global("HTML")("Column formula"), self.attr("formula_input"), global("VSpace")("lg"),
                             global("notification")(kHelpText));
    return py::none();
}

// _parse_formula(self, *args)
py::object parse_formula(const fl::Args& a) {
    py::object self = a.self();
    self.attr("parsed_formula") =
        global("_replace_column_names")(self.attr("formula_input").attr("value"), self.attr("column_names"));
    return py::none();
}

// _transformation_code(self): the new name goes in as a literal, whatever it holds.
py::object transformation_code(const fl::Args& a) {
    py::object self = a.self();
    return fl::join({global("DF_OLD"), py::str("["),
                     global("string_to_code")(self.attr("new_column_input").attr("value")), py::str("] = "),
                     self.attr("parsed_formula")});
}

// get_description(self)
py::object get_description(const fl::Args& a) {
    py::object self = a.self(), escape = global("escape");
    return fl::join({py::str("<b>Create new column</b> "), escape(self.attr("new_column_input").attr("value")),
                     py::str(" from formula '"), escape(self.attr("formula_input").attr("value")), py::str("'")});
}

// is_valid_transformation(self)
py::object is_valid_transformation(const fl::Args& a) {
    py::object self = a.self();
    if (py::object(self.attr("new_column_input").attr("value")).equal(py::str("")))
        fl::raise(global("FrameloomError"), py::str(kEmptyNameError));
    if (py::object(self.attr("parsed_formula")).equal(py::str("")))
        fl::raise(global("FrameloomError"), py::str(kEmptyFormulaError));
    return py::bool_(true);
}

// get_code(self)
py::object get_code(const fl::Args& a) { return a.self().attr("_transformation_code")(); }

py::object build_column_formula_transformation(py::module_& m) {
    fl::ClassBuilder cls(m, "ColumnFormulaTransformation", {m.attr("Transformation")},
                         "Create a new column from a formula e.g. math expression.");
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &init));
    cls.method(fl::Fn("execute", "self, *args, **kwargs", &execute)
                   .doc("Rewrite the formula as it reads now, then validate and run the step."));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("_parse_formula", "self, *args", &parse_formula));
    cls.method(fl::Fn("_transformation_code", "self", &transformation_code));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("is_valid_transformation", "self", &is_valid_transformation));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(derived_field_step, m) {
    m.doc() = "New columns from formulas over bare column names, and the formula rewriting behind them.";
    for (const char* name : {"Transformation", "notification", "DF_OLD", "VSpace", "FrameloomError", "string_to_code",
                             "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("FlmAutocompleteTextV1") = fl::from_import("frameloom.widgets", "FlmAutocompleteTextV1");
    m.attr("HTML") = fl::from_import("ipywidgets", "HTML");

    fl::def(m, fl::Fn("_replace_column_names", "formula, column_names", &replace_column_names)
                   .doc("The formula with every column name that stands on its own replaced by its frame access "
                        "on DF_OLD.\n\nReorders `column_names` in place, longest name first."));
    fl::def(m, fl::Fn("_first_replacement_step", "formula, column_names", &first_replacement_step)
                   .doc("The formula with numbered placeholders for the names, and the placeholders' frame "
                        "accesses in the order they were issued."));
    fl::def(m, fl::Fn("_second_replacement_step", "formula, translation_dict", &second_replacement_step)
                   .doc("The formula with every placeholder replaced by its frame access."));
    fl::def(m, fl::Fn("_replace_token_that_is_not_prefixed_with_quotation", "string, token, replacement",
                      &replace_token_that_is_not_prefixed_with_quotation)
                   .doc("`string` with `token` replaced where it stands on its own as code: not inside a longer "
                        "word, not after a '.', not inside a string literal and not as a number."));
    build_column_formula_transformation(m);
}
