// _code_tokens.cpp: frameloom._code_tokens, names replaced in generated code only where they
// stand as code (the frame placeholders of step code), never inside string literals or comments,
// where they are the user's data; and the frames' names in code the user typed, where they name
// the notebook's variables (code_scopes.cpp).
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"
#include "code_points.hpp"
#include "code_scopes.hpp"
#include "python_names.hpp"
#include "transformations/code_tokens.hpp"
#include "transformations/formula_scopes.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rewrites or lists the names in a string of Python source. Two of the replacers share
// replace_found and differ only in the scanner they pass it; it copies the text between matches
// and substitutes the matches themselves. replace_variable_names goes through the scope-aware
// rename of code_scopes.cpp instead, which parses the code and works on UTF-8 bytes. names_in_code
// ignores scope and merges the results of three searches. Positions from the scanners are code
// point indexes, while byte offsets stay inside code_scopes.cpp, so the two must not be mixed.
bool is_word_character(char32_t c) { return c == U'_' || Py_UNICODE_ISALNUM(static_cast<Py_UCS4>(c)); }

// `code` with the names given by `find_names(text)` replaced where `replacements` has them.
template <class FindNames>
py::object replace_found(const fl::Args& a, FindNames find_names) {
    py::object code = a.get("code");
    py::object replacements = a.get("replacements");
    if (!PyUnicode_Check(code.ptr()))
        throw py::type_error("code must be a str, not " + fl::to_string(py::type::of(code).attr("__name__")));
    PyObject* s = code.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    // One char32_t per Python code point, so a position found in `text` indexes the Python string
    // directly, also after non-ASCII characters.
    const std::u32string text = fl::code_points(code);

    py::list pieces;
    std::size_t at = 0;
    // The names must come in text order without overlap, because each replacement copies
    // everything from `at` up to its own start.
    for (const auto& name : find_names(text)) {
        py::object word = py::reinterpret_steal<py::object>(PyUnicode_Substring(
            s, static_cast<Py_ssize_t>(name.start), static_cast<Py_ssize_t>(name.end)));
        if (!word) throw py::error_already_set();
        py::object replacement = replacements.attr("get")(word);
        // A name without a replacement, or with None as its value, leaves `at` alone and is copied
        // with the next gap. For "a + b" with b mapped to x, a is passed over, then b at 4 to 5
        // appends "a + " and "x", and the tail is empty.
        if (replacement.is_none()) continue;
        pieces.append(py::reinterpret_steal<py::object>(
            PyUnicode_Substring(s, static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(name.start))));
        pieces.append(py::str(replacement));
        at = name.end;
    }
    // `at` is still 0 only when nothing was replaced, so the caller gets the very same object
    // back.
    if (at == 0) return code;
    pieces.append(py::reinterpret_steal<py::object>(PyUnicode_Substring(s, static_cast<Py_ssize_t>(at), n)));
    return fl::join("", pieces);
}

// replace_names(code, replacements)
py::object replace_names(const fl::Args& a) {
    return replace_found(a, [](const std::u32string& text) { return fl::code::code_names(text, &is_word_character); });
}

// replace_code_names(code, replacements)
py::object replace_code_names(const fl::Args& a) {
    return replace_found(a, [](const std::u32string& text) { return fl::code::names_in_code(text, &is_word_character); });
}

// The UTF-8 text of `code`, or none where it holds what UTF-8 cannot (a lone surrogate): no
// compiler reads such code, so it names nothing.
bool utf8(py::handle code, std::string& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(code.ptr(), &size);
    if (!data) {
        // The failed conversion leaves a Python exception set; left pending, it would surface in
        // some later, unrelated call.
        PyErr_Clear();
        return false;
    }
    // Copied, because the buffer belongs to the str object and lives only as long as it does.
    text.assign(data, static_cast<std::size_t>(size));
    return true;
}

// replace_variable_names(code, replacements, typed=None)
py::object replace_variable_names(const fl::Args& a) {
    py::object code = a.get("code");
    if (!PyUnicode_Check(code.ptr()))
        throw py::type_error("code must be a str, not " + fl::to_string(py::type::of(code).attr("__name__")));
    std::vector<std::pair<std::string, std::string>> renames;
    for (auto item : py::dict(a.get("replacements")))
        if (PyUnicode_Check(item.first.ptr()))
            renames.emplace_back(item.first.cast<std::string>(), fl::to_string(item.second));
    std::string text;
    // Leaves early, before `typed` is read or anything is parsed, when there is nothing to rename
    // or the text has no UTF-8 form.
    if (renames.empty() || !utf8(code, text)) return code;
    std::optional<std::vector<std::string>> typed;
    // None and an empty list differ. None passes a null pointer, and any string literal may then
    // be read as a pandas expression; an empty list matches no literal, so names inside strings
    // stay, while names in the code itself are still renamed.
    if (py::object given = a.get("typed"); !given.is_none()) {
        typed.emplace();
        std::string each;
        for (py::handle item : given)
            if (PyUnicode_Check(item.ptr()) && utf8(item, each)) typed->push_back(each);
    }
    // The result can grow by more than the new name: with df renamed to a, a module-level `import
    // df` becomes `import df as a`.
    std::string renamed = fl::code::rename_notebook_names(text, renames, typed ? &*typed : nullptr);
    if (renamed == text) return code;
    return py::str(renamed);
}

// names_in_code(code): every name the code uses, in any scope, also in f-strings' fields, after
// `@` anywhere (a pandas expression string's variables), in text order, and the plain names of a
// `pd.eval` expression string (its variables too); each as Python reads it (`ｄｆ` is df).
py::object names_in_code(const fl::Args& a) {
    py::object code = a.get("code");
    if (!PyUnicode_Check(code.ptr()))
        throw py::type_error("code must be a str, not " + fl::to_string(py::type::of(code).attr("__name__")));
    std::u32string text = fl::code_points(code);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const auto& name : fl::code::names_in_code(text, &is_word_character)) spans.emplace_back(name.start, name.end);
    // This scan covers the raw text, string literals and comments included, since a pandas
    // expression may sit in any string. A name the first search also found is listed again;
    // duplicates are kept.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'@') continue;
        // In "x > @df.a" the mark is at 4, so the word starts at 5 and stops at the dot at 7,
        // giving df.
        std::size_t end = i + 1;
        while (end < text.size() && is_word_character(text[end])) ++end;
        // A mark with no word right after it, as in `a @ b`, adds nothing.
        if (end > i + 1) spans.emplace_back(i + 1, end);
    }
    py::list names;
    for (const auto& [start, end] : spans) {
        py::object written = py::reinterpret_steal<py::object>(
            PyUnicode_Substring(code.ptr(), static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end)));
        if (!written) throw py::error_already_set();
        // Python normalizes identifiers to NFKC, so the list has to hold that form for a caller to
        // compare names with it.
        names.append(fl::nfkc(written));
    }
    std::string source;
    // This last search needs code that Python can parse; for code it cannot, the names gathered
    // above stand alone.
    if (utf8(code, source))
        for (const std::string& name : fl::code::pandas_eval_names(source)) names.append(py::str(name));
    return names;
}

// syntax_tree(code)
py::object syntax_tree(const fl::Args& a) { return fl::parse_python(a.get("code")); }

}  // namespace

PYBIND11_MODULE(_code_tokens, m) {
    m.doc() = "Names in generated code replaced where they stand as code.";
    // The parameter names in each signature string are the keys the bodies pass to a.get, so
    // renaming one means changing both places.
    fl::def(m, fl::Fn("replace_names", "code, replacements", &replace_names)
                   .doc("`code` with every name that stands as code and is a key of `replacements` replaced by "
                        "its value; names inside string literals and comments stay as they are."));
    fl::def(m, fl::Fn("replace_code_names", "code, replacements", &replace_code_names)
                   .doc("As `replace_names`, and also inside the replacement fields of f-strings, which are code: "
                        "a formula's column in f\"{...}\" is a frame access."));
    fl::def(m, fl::Fn("replace_variable_names", "code, replacements, typed=None", &replace_variable_names)
                   .doc("`code` with every name that is a key of `replacements` replaced by its value where it names "
                        "a variable of the notebook, as Python's scoping reads it, and where pandas reads one in a "
                        "string: `@name` in any string literal, and a plain name of the expression of a "
                        "`pd.eval(...)` call, in any spelling that Python reads as the name. Parameters, keyword "
                        "arguments, comprehension variables and the names of class bodies and functions stay. Code that Python cannot parse stays as it is. With "
                        "`typed` (the texts the user typed into a step), `code` is the step's code: `@name` is read "
                        "only in a literal that stands in one of those texts, not in a label or value it quotes."));
    fl::def(m, fl::Fn("syntax_tree", "code", &syntax_tree)
                   .doc("Python's syntax tree of `code`, as `ast.parse` gives it, built where no other thread can "
                        "build one at the same time (CPython 3.11 shares the depth of the tree between threads)."));
    fl::def(m, fl::Fn("names_in_code", "code", &names_in_code)
                .doc("Every name that `code` uses, in any scope, also in f-strings' fields, after `@` and in a "
                     "`pd.eval` expression, as Python reads it: a name that no code uses can be given to a frame."));
}
