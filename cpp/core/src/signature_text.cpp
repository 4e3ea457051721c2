// signature_text.cpp: parsing of signature texts and the interpreter's call-error wording.
#include "frameloom/signature_text.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace fl::text {

namespace {

// The result is a view into the caller's buffer, so it is valid only as long as that buffer. The
// cast to unsigned char matters because std::isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Checks characters only, so a Python keyword passes. An empty name is refused before front() is
// read: "a1" passes, "1a" does not.
bool is_identifier(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Splits at commas that are not inside brackets or string literals, so defaults such as
// ('a', 'b') or "x, y" stay whole.
std::vector<std::string_view> split_top_level(std::string_view text) {
    // The pieces are untrimmed views into text. For "a, b=('x', 'y')" they are "a" and " b=('x',
    // 'y')", since the inner comma is met at depth 1.
    std::vector<std::string_view> items;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            // Skips the character after a backslash, so an escaped quote does not end the literal.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') quote = c;
        else if (c == '(' || c == '[' || c == '{') ++depth;
        else if (c == ')' || c == ']' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quote || depth != 0) throw std::invalid_argument("unbalanced signature text");
    // The last piece has no comma after it. A trailing comma therefore leaves an empty piece here,
    // which parse_signature rejects.
    items.push_back(text.substr(start));
    return items;
}

// Position of the first top-level character c in s, or npos.
std::size_t find_top_level(std::string_view s, char c) {
    // Follows quotes and brackets as split_top_level does. The test for c comes last, so c must
    // not itself be a quote or bracket: those branches would take it first.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        if (quote) {
            if (ch == '\\') ++i;
            else if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"') quote = ch;
        else if (ch == '(' || ch == '[' || ch == '{') ++depth;
        else if (ch == ')' || ch == ']' || ch == '}') --depth;
        else if (ch == c && depth == 0) return i;
    }
    return std::string_view::npos;
}

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<ParamDecl> parse_signature(std::string_view text) {
    std::vector<ParamDecl> params;
    text = trim(text);
    if (text.empty()) return params;

    // Set by a bare "*" or by "*args"; named parameters after either become keyword-only.
    bool keyword_only = false;
    bool seen_star = false;
    bool seen_var_keyword = false;
    bool seen_default = false;
    std::set<std::string> names;

    for (std::string_view raw : split_top_level(text)) {
        std::string_view item = trim(raw);
        if (item.empty()) throw std::invalid_argument("empty parameter in signature");
        if (seen_var_keyword) throw std::invalid_argument("parameter after **kwargs");

        if (item == "/") {
            if (seen_star || params.empty()) throw std::invalid_argument("misplaced '/'");
            // Kinds are given as if no "/" would come, then changed here for the parameters
            // already read. In "a, /, b" only a becomes positional-only.
            for (ParamDecl& p : params) p.kind = Kind::PositionalOnly;
            continue;
        }
        if (item == "*") {
            if (seen_star) throw std::invalid_argument("duplicate '*'");
            seen_star = keyword_only = true;
            continue;
        }

        ParamDecl decl;
        // "**" has to be tested before "*", which would match it too.
        if (item.substr(0, 2) == "**") {
            decl.kind = Kind::VarKeyword;
            item.remove_prefix(2);
            seen_var_keyword = true;
        } else if (item.front() == '*') {
            if (seen_star) throw std::invalid_argument("duplicate '*'");
            decl.kind = Kind::VarPositional;
            item.remove_prefix(1);
            seen_star = keyword_only = true;
        } else {
            decl.kind = keyword_only ? Kind::KeywordOnly : Kind::PositionalOrKeyword;
        }

        // The default is cut off before the colon is looked for. In "f=lambda x: x" the colon
        // belongs to the default and must not start an annotation.
        std::size_t eq = find_top_level(item, '=');
        if (eq != std::string_view::npos) {
            if (decl.kind == Kind::VarPositional || decl.kind == Kind::VarKeyword)
                throw std::invalid_argument("a star parameter takes no default");
            // Kept as source text; nothing is evaluated here.
            decl.default_text = std::string(trim(item.substr(eq + 1)));
            if (decl.default_text.empty()) throw std::invalid_argument("empty default");
            decl.has_default = true;
            item = trim(item.substr(0, eq));
        }
        std::size_t colon = find_top_level(item, ':');
        if (colon != std::string_view::npos) {
            decl.annotation = std::string(trim(item.substr(colon + 1)));
            item = trim(item.substr(0, colon));
        }
        if (!is_identifier(item)) throw std::invalid_argument("bad parameter name: " + std::string(item));
        decl.name = std::string(item);
        // Star parameters share this set, so "a, *a" is refused as well.
        if (!names.insert(decl.name).second)
            throw std::invalid_argument("duplicate parameter: " + decl.name);

        // Keyword-only parameters may mix freely: "a=1, *, b" is accepted, "a=1, b" is not.
        // Parameters before a "/" still have this kind when checked, so "a=1, /, b" is refused
        // too.
        if (decl.kind == Kind::PositionalOrKeyword) {
            if (decl.has_default) seen_default = true;
            else if (seen_default)
                throw std::invalid_argument("non-default parameter follows default parameter");
        }
        params.push_back(std::move(decl));
    }
    return params;
}

std::string quote_name(std::string_view name) {
    return "'" + std::string(name) + "'";
}

// Two names give "'a' and 'b'", three give "'a', 'b', and 'c'", and an empty list gives an empty
// string.
std::string quoted_name_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) out += " and ";
            else if (i + 1 == names.size()) out += ", and ";
            else out += ", ";
        }
        out += quote_name(names[i]);
    }
    return out;
}

std::string too_many_positional(std::string_view qualname, std::size_t min_positional,
                                std::size_t max_positional, std::size_t given,
                                std::size_t given_keyword_only) {
    std::string takes = min_positional == max_positional
                            ? plural(max_positional, "positional argument")
                            : "from " + std::to_string(min_positional) + " to " +
                                  plural(max_positional, "positional argument");
    // Ends at the bare number, because the noun follows only when keyword-only arguments are
    // counted too: "f() takes from 1 to 2 positional arguments but 3 were given".
    std::string out = std::string(qualname) + "() takes " + takes + " but " + std::to_string(given);
    if (given_keyword_only > 0) {
        out += std::string(" positional argument") + (given == 1 ? "" : "s") + " (and " +
               plural(given_keyword_only, "keyword-only argument") + ")";
        // The verb agrees with the sum of both counts: 2 and 1 give "2 positional arguments (and 1
        // keyword-only argument) were given".
        out += given + given_keyword_only == 1 ? " was given" : " were given";
    } else {
        out += given == 1 ? " was given" : " were given";
    }
    return out;
}

std::string missing_arguments(std::string_view qualname, std::string_view kind,
                              const std::vector<std::string>& names) {
    // With kind "positional" and names a and b: "f() missing 2 required positional arguments: 'a'
    // and 'b'".
    return std::string(qualname) + "() missing " + std::to_string(names.size()) + " required " +
           std::string(kind) + " argument" + (names.size() == 1 ? "" : "s") + ": " +
           quoted_name_list(names);
}

}  // namespace fl::text
