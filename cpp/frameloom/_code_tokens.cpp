// _code_tokens.cpp: frameloom._code_tokens, names replaced in generated code only where they
// stand as code (the frame placeholders of step code, the frame's names in code the user typed),
// never inside string literals or comments, where they are the user's data.
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"
#include "transformations/code_tokens.hpp"
#include "transformations/formula_scopes.hpp"

#include <string>

namespace {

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
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    std::u32string text(static_cast<std::size_t>(n), U'\0');
    for (Py_ssize_t i = 0; i < n; ++i) text[static_cast<std::size_t>(i)] = PyUnicode_READ(kind, data, i);

    py::list pieces;
    std::size_t at = 0;
    for (const auto& name : find_names(text)) {
        py::object word = py::reinterpret_steal<py::object>(PyUnicode_Substring(
            s, static_cast<Py_ssize_t>(name.start), static_cast<Py_ssize_t>(name.end)));
        if (!word) throw py::error_already_set();
        py::object replacement = replacements.attr("get")(word);
        if (replacement.is_none()) continue;
        pieces.append(py::reinterpret_steal<py::object>(
            PyUnicode_Substring(s, static_cast<Py_ssize_t>(at), static_cast<Py_ssize_t>(name.start))));
        pieces.append(py::str(replacement));
        at = name.end;
    }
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

// replace_variable_names(code, replacements)
py::object replace_variable_names(const fl::Args& a) {
    return replace_found(a, [](const std::u32string& text) { return fl::code::variable_names(text, &is_word_character); });
}

}  // namespace

PYBIND11_MODULE(_code_tokens, m) {
    m.doc() = "Names in generated code replaced where they stand as code.";
    fl::def(m, fl::Fn("replace_names", "code, replacements", &replace_names)
                   .doc("`code` with every name that stands as code and is a key of `replacements` replaced by "
                        "its value; names inside string literals and comments stay as they are."));
    fl::def(m, fl::Fn("replace_code_names", "code, replacements", &replace_code_names)
                   .doc("As `replace_names`, and also inside the replacement fields of f-strings, which are code: "
                        "a formula's column in f\"{...}\" is a frame access."));
    fl::def(m, fl::Fn("replace_variable_names", "code, replacements", &replace_variable_names)
                   .doc("As `replace_code_names`, for names that stand as variables: an attribute (`x.df`) and a "
                        "keyword argument's name (`f(df=1)`) stay as they are."));
}
