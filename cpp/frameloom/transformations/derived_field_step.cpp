// derived_field_step.cpp: frameloom.transformations.derived_field_step, the formula rewriting
// that turns bare column names into frame accesses (also used by the row filter), and
// ColumnFormulaTransformation, the step that adds a column computed from a formula.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"
#include "../code_points.hpp"
#include "formula_scopes.hpp"
#include "standalone_tokens.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using fl::code_points;

constexpr auto kModule = "frameloom.transformations.derived_field_step";
const fl::Globals global{kModule};

constexpr auto kPlaceholderPrefix = "FLM_PLACEHOLDER_";

constexpr auto kTitle = "Create new column from formula";
constexpr auto kEmptyNameError = "The name for the new column is empty.<br>Please enter a 'New column name'";
constexpr auto kEmptyFormulaError = "The formula is empty.<br>Please enter a 'Column formula'";
constexpr auto kFieldQuotingError =
    " cannot be written inside the braces of this f-string: the quotes or backslashes of its name would end "
    "the string there. Use the column outside the f-string.";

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

// Where the names stand as columns: as code (never inside a string literal, never inside or
// as a number), also in f-strings' fields, and never where the formula binds the name itself
// (a lambda's parameter, a comprehension's target) or names a keyword argument.
std::vector<fl::formula::Occurrence> in_code(py::handle text, const fl::formula::TokenList& tokens,
                                             std::vector<unsigned>* field_quotes = nullptr) {
    return fl::code::find_columns(code_points(text), tokens, &is_word_character, field_quotes);
}

// The literal of a label for the fields of f-strings that use `quotes`: string_to_code's,
// or the same text between the other quotes where its own would end the f-string. Null when
// none can stand there: a backslash (no field may hold one before 3.12), or a name that
// needs the quotes the f-strings take.
py::object field_literal(py::str literal, unsigned quotes) {
    using fl::code::scopes::kDouble;
    using fl::code::scopes::kSingle;
    const std::u32string text = code_points(literal);
    auto holds = [&](char32_t c, std::size_t from, std::size_t to) {
        return std::find(text.begin() + from, text.begin() + to, c) != text.begin() + to;
    };
    const std::size_t n = text.size();
    if (holds(U'\\', 0, n)) return py::none();
    if (!((quotes & kSingle) && holds(U'\'', 0, n)) && !((quotes & kDouble) && holds(U'"', 0, n))) return literal;
    if (n < 2 || (text[0] != U'\'' && text[0] != U'"') || text[n - 1] != text[0]) return py::none();
    if (holds(U'\'', 1, n - 1) || holds(U'"', 1, n - 1)) return py::none();
    const bool double_quotes = text[0] == U'\'';
    if (quotes & (double_quotes ? kDouble : kSingle)) return py::none();
    py::str quote(double_quotes ? "\"" : "'");
    py::object body = py::reinterpret_steal<py::object>(PyUnicode_Substring(literal.ptr(), 1, static_cast<Py_ssize_t>(n - 1)));
    return fl::join({quote, body, quote});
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
    std::vector<unsigned> field_quotes;
    const auto occurrences = in_code(formula, tokens, &field_quotes);

    // Each name's literal, and where it stands in f-strings' fields the literal that can
    // stand there, which takes a placeholder of its own when it differs.
    py::object df_old = global("DF_OLD"), string_to_code = global("string_to_code");
    std::vector<py::object> literals(tokens.size());
    std::vector<std::pair<std::size_t, py::object>> keys;  // (name, literal) of each occurrence
    for (std::size_t k = 0; k < occurrences.size(); ++k) {
        const std::size_t token = occurrences[k].token;
        if (!literals[token]) literals[token] = string_to_code(labels[token]);
        py::object literal = literals[token];
        if (field_quotes[k] != 0) {
            literal = field_literal(literal, field_quotes[k]);
            if (literal.is_none())
                fl::raise(global("FrameloomError"),
                          fl::join({py::str("The column "), py::str(global("escape")(labels[token])), py::str(kFieldQuotingError)}));
        }
        keys.emplace_back(token, literal);
    }
    // Numbers in the order of the names, for the names that were replaced.
    std::map<std::pair<std::size_t, std::string>, py::object> placeholder_of;
    for (const auto& [token, literal] : keys) placeholder_of.emplace(std::make_pair(token, fl::to_string(literal)), py::object());
    const std::string prefix = placeholder_prefix(formula);
    py::dict translation_dict;
    long counter = 0;
    for (auto& [key, placeholder] : placeholder_of) {
        placeholder = py::str(prefix + std::to_string(counter) + "_");
        translation_dict[placeholder] = fl::join({df_old, py::str("["), py::str(key.second), py::str("]")});
        ++counter;
    }
    std::vector<fl::formula::Occurrence> numbered = occurrences;
    std::vector<py::object> placeholders;
    for (std::size_t k = 0; k < numbered.size(); ++k) {
        placeholders.push_back(placeholder_of[std::make_pair(keys[k].first, fl::to_string(keys[k].second))]);
        numbered[k].token = k;
    }
    return py::make_tuple(splice(formula, numbered, placeholders), translation_dict);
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

// _rename_variables_in_formula(formula, replacements, column_names): the formula with each key of
// `replacements` renamed where it names a variable of the notebook (replace_variable_names); a
// column, a bare name where the formula stands as code, is a column and stays, also where its
// name is several words (New York), which Python could not read.
py::object rename_variables_in_formula(const fl::Args& a) {
    py::str formula = require_text(a.get("formula"), "formula");
    fl::formula::TokenList tokens;
    for (py::handle label : a.get("column_names")) add_token(tokens, text_of(label));
    std::vector<fl::formula::Occurrence> columns = in_code(formula, tokens);
    const std::string prefix = placeholder_prefix(formula);
    std::vector<py::object> placeholders, texts;
    fl::formula::TokenList placed;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        placeholders.push_back(py::str(prefix + std::to_string(k) + "_"));
        placed.add(code_points(placeholders.back()));
        texts.push_back(py::reinterpret_steal<py::object>(PyUnicode_Substring(
            formula.ptr(), static_cast<Py_ssize_t>(columns[k].start),
            static_cast<Py_ssize_t>(columns[k].start + columns[k].length))));
        columns[k].token = k;
    }
    py::object renamed = global("replace_variable_names")(splice(formula, columns, placeholders), a.get("replacements"));
    return splice(renamed, standalone(renamed, placed), texts);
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
    try {
        self.attr("_parse_formula")();
    } catch (py::error_already_set& error) {
        // A formula that cannot be rewritten is refused before it runs, as a step refuses.
        if (!error.matches(global("FrameloomError"))) throw;
        self.attr("show_message")(global("notification")(py::str(error.value()), py::arg("type") = "error"));
        return py::none();
    }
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

// get_description(self): the formula is code the user typed, quoted as such (escape_typed_code).
py::object get_description(const fl::Args& a) {
    py::object self = a.self();
    return fl::join({py::str("<b>Create new column</b> "), global("escape")(self.attr("new_column_input").attr("value")),
                     py::str(" from formula '"),
                     global("escape_typed_code")(self.attr("formula_input").attr("value"), self.attr("column_names")),
                     py::str("'")});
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
                             "escape", "escape_typed_code"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("FlmAutocompleteTextV1") = fl::from_import("frameloom.widgets", "FlmAutocompleteTextV1");
    m.attr("HTML") = fl::from_import("ipywidgets", "HTML");
    m.attr("replace_variable_names") = fl::from_import("frameloom._code_tokens", "replace_variable_names");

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
                        "word, not after a '.', not inside a string literal, not as a number and not where the "
                        "formula binds the name itself."));
    fl::def(m, fl::Fn("_rename_variables_in_formula", "formula, replacements, column_names", &rename_variables_in_formula)
                   .doc("The formula with the names of `replacements` renamed where they name the notebook's "
                        "variables; its columns stay."));
    build_column_formula_transformation(m);
}
