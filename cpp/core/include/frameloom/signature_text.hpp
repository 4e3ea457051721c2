// signature_text.hpp: parsing of Python signature texts and the interpreter's wording of
// call errors. Plain C++ without Python objects, so GoogleTest can check it directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fl::text {

enum class Kind { PositionalOnly, PositionalOrKeyword, VarPositional, KeywordOnly, VarKeyword };

struct ParamDecl {
    std::string name;
    Kind kind = Kind::PositionalOrKeyword;
    std::string annotation;    // the annotation's text, empty when there is none
    std::string default_text;  // the default's source text, empty when there is none
    bool has_default = false;
};

// Parses "self, df, symbols={}, *, flag: bool = False, **kwargs" into its parameters.
// Throws std::invalid_argument for a text that is not a valid Python parameter list
// (duplicate names, a required parameter after an optional one, misplaced markers).
std::vector<ParamDecl> parse_signature(std::string_view text);

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": how the interpreter lists missing names.
std::string quoted_name_list(const std::vector<std::string>& names);

// "f() takes 2 positional arguments but 3 were given" and its variants.
std::string too_many_positional(std::string_view qualname, std::size_t min_positional,
                                std::size_t max_positional, std::size_t given,
                                std::size_t given_keyword_only);

// "f() missing 2 required positional arguments: 'a' and 'b'" (kind: "positional" or
// "keyword-only").
std::string missing_arguments(std::string_view qualname, std::string_view kind,
                              const std::vector<std::string>& names);

// The text of Python's repr of a str, used to name keywords in messages: 'x'.
std::string quote_name(std::string_view name);

}  // namespace fl::text
