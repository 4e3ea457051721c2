// code_tokens.hpp: the tokens of Python source as far as replacing names needs them: names,
// number literals, string literals (every prefix and quoting) and comments. Plain C++, no
// Python.
//
// Generated code and user formulas are rewritten by name; a name inside a string literal is
// the user's data and a digit inside a number is no column, so the rewriting asks this
// scanner what stands at a place before it replaces anything there.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "standalone_tokens.hpp"

namespace fl::code {

enum class Kind { Name, Number, String, Comment, Other };

struct Token {
    std::size_t start;  // in characters (code points)
    std::size_t end;
    Kind kind;
};

namespace detail {

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }
inline bool is_prefix_letter(char32_t c) {
    switch (c) {
        case U'r': case U'R': case U'b': case U'B': case U'u': case U'U': case U'f': case U'F': return true;
        default: return false;
    }
}

// The end of the string literal whose opening quote stands at `quote`. A backslash always
// takes the next character with it (also in raw literals, where \" does not end the
// literal either). A one-quote literal that is not closed ends at its line; a triple-quoted
// one at the end of the text.
inline std::size_t string_end(std::u32string_view text, std::size_t quote) {
    const std::size_t n = text.size();
    const char32_t q = text[quote];
    const bool triple = quote + 2 < n && text[quote + 1] == q && text[quote + 2] == q;
    std::size_t i = quote + (triple ? 3 : 1);
    while (i < n) {
        const char32_t c = text[i];
        if (c == U'\\') {
            i += 2;
            continue;
        }
        if (!triple && (c == U'\n' || c == U'\r')) return i;
        if (c == q) {
            if (!triple) return i + 1;
            if (i + 2 < n && text[i + 1] == q && text[i + 2] == q) return i + 3;
        }
        ++i;
    }
    return n;
}

}  // namespace detail

// The token that begins at `pos` (pos < text.size()). Blanks, operators and brackets come
// back one character at a time as Other. `is_word(c)` tells the word characters (letters,
// digits, "_").
template <class IsWord>
Token token_at(std::u32string_view text, std::size_t pos, IsWord is_word) {
    using namespace detail;
    const std::size_t n = text.size();
    const char32_t c = text[pos];
    if (is_quote(c)) return {pos, string_end(text, pos), Kind::String};
    if (c == U'#') {
        std::size_t i = pos;
        while (i < n && text[i] != U'\n' && text[i] != U'\r') ++i;
        return {pos, i, Kind::Comment};
    }
    if (is_digit(c) || (c == U'.' && pos + 1 < n && is_digit(text[pos + 1]))) {
        const bool hex = c == U'0' && pos + 1 < n && (text[pos + 1] == U'x' || text[pos + 1] == U'X');
        std::size_t i = pos;
        while (i < n) {
            const char32_t d = text[i];
            const bool sign = (d == U'+' || d == U'-') && !hex && i > pos &&
                              (text[i - 1] == U'e' || text[i - 1] == U'E') && i + 1 < n && is_digit(text[i + 1]);
            if (is_word(d) || d == U'.' || sign)
                ++i;
            else
                break;
        }
        return {pos, i, Kind::Number};
    }
    if (is_word(c)) {
        // A literal's prefix: up to two prefix letters right before a quote (rb'', f"", ...).
        for (std::size_t k = 0; k < 2 && pos + k < n && is_prefix_letter(text[pos + k]); ++k)
            if (pos + k + 1 < n && is_quote(text[pos + k + 1]))
                return {pos, string_end(text, pos + k + 1), Kind::String};
        std::size_t i = pos;
        while (i < n && is_word(text[i])) ++i;
        return {pos, i, Kind::Name};
    }
    return {pos, pos + 1, Kind::Other};
}

// True when `text` is a whole number literal of the interpreter: 12, 1_000, 0x1F, 0o7, 0b1,
// 1.5, .5, 5., 1e-3, 2j. A name such as 1st is none.
inline bool is_number_literal(std::u32string_view text) {
    using detail::is_digit;
    const std::size_t n = text.size();
    if (n == 0) return false;
    auto digits = [&](std::size_t& i, auto ok) {
        const std::size_t from = i;
        while (i < n && (ok(text[i]) || (text[i] == U'_' && i > from && i + 1 < n && ok(text[i + 1])))) ++i;
        return i > from;
    };
    std::size_t i = 0;
    if (n > 2 && text[0] == U'0') {
        const char32_t p = text[1] | 0x20;
        auto radix = [&](auto ok) {
            i = 2;
            if (i < n && text[i] == U'_') ++i;
            return digits(i, ok) && i == n;
        };
        if (p == U'x')
            return radix([](char32_t d) { return is_digit(d) || ((d | 0x20) >= U'a' && (d | 0x20) <= U'f'); });
        if (p == U'o') return radix([](char32_t d) { return d >= U'0' && d <= U'7'; });
        if (p == U'b') return radix([](char32_t d) { return d == U'0' || d == U'1'; });
    }
    const bool whole = digits(i, is_digit);
    bool fraction = false;
    if (i < n && text[i] == U'.') {
        ++i;
        fraction = digits(i, is_digit);
    }
    if (!whole && !fraction) return false;
    if (i < n && (text[i] | 0x20) == U'e') {
        ++i;
        if (i < n && (text[i] == U'+' || text[i] == U'-')) ++i;
        if (!digits(i, is_digit)) return false;
    }
    if (i < n && (text[i] | 0x20) == U'j') ++i;
    return i == n;
}

// The names of `text` that are code, in text order: each Name token, never a word inside a
// string literal or a comment.
template <class IsWord>
std::vector<Token> code_names(std::u32string_view text, IsWord is_word) {
    std::vector<Token> names;
    for (std::size_t pos = 0; pos < text.size();) {
        const Token token = token_at(text, pos, is_word);
        if (token.kind == Kind::Name) names.push_back(token);
        pos = token.end;
    }
    return names;
}

// The occurrences of `tokens` (see find_standalone) that stand as code: none inside a string
// literal, none that begins where a literal begins, and none that is or lies inside a number
// literal. A token may itself hold quotes or blanks (a column it's or New York):
// after each occurrence taken, the scan goes on behind it.
template <class IsWord>
std::vector<formula::Occurrence> find_in_code(std::u32string_view text, const formula::TokenList& tokens,
                                              IsWord is_word) {
    const std::vector<formula::Occurrence> candidates = formula::find_standalone(text, tokens, is_word);
    std::vector<formula::Occurrence> taken;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        while (next < candidates.size() && candidates[next].start < pos) ++next;
        const Token token = token_at(text, pos, is_word);
        if (next < candidates.size() && candidates[next].start == pos) {
            const formula::Occurrence& o = candidates[next];
            const std::size_t end = o.start + o.length;
            // Digits, word characters and dots that are no number literal as a whole (2.isna
            // with a column 2, 1st) are no number: only a column can make sense of them.
            const bool in_number = token.kind == Kind::Number && token.end >= end &&
                                   is_number_literal(text.substr(pos, token.end - pos));
            if (token.kind != Kind::String && !in_number) {
                taken.push_back(o);
                pos = end;
                ++next;
                continue;
            }
        }
        pos = token.end;
    }
    return taken;
}

}  // namespace fl::code
