// formula_scopes.hpp: where column names stand as columns in a formula: as code (see
// code_tokens.hpp), also inside the replacement fields of f-strings, and never where the
// formula names something itself. Plain C++, no Python.
//
// A formula binds names of its own: comprehension targets, lambda parameters, walrus targets
// and keyword-argument names. Such a name is no column anywhere in its scope, even when a
// column has the same name: `[v * 2 for v in a]` over columns a and v doubles the values of
// a; rewriting its v would assign to the frame's column. Scopes follow the interpreter's
// rules for an expression: a comprehension's first iterable belongs to the scope around it,
// a lambda's defaults too, and a walrus target binds in the nearest lambda or the formula.
//
// F-strings are read as the interpreter before 3.12 reads them: the literal ends at its
// closing quote, and a replacement field holds no quote of that kind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "code_tokens.hpp"
#include "standalone_tokens.hpp"

namespace fl::code {

namespace scopes {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Brackets and lambdas nested deeper than the interpreter's parser takes (it stops at 200
// brackets) are read without their scopes: the formula fails anyway, and the reading stays
// within the stack however deep a hostile text nests.
constexpr std::size_t kMaxNesting = 200;

enum class Lex { Name, Operand, Open, Close, Comma, Colon, Walrus, Assign, Star, Other };

struct Lexeme {
    std::size_t start;
    std::size_t end;
    Lex kind;
    char32_t bracket;  // Open and Close: '(', '[', '{', or 'f' for an f-string's field
    bool column;       // a candidate column: `occurrence`
    formula::Occurrence occurrence;
    unsigned quotes;   // the quotes of the f-strings whose fields hold it (kSingle, kDouble)
};

// The quotes of the f-strings around a column: its frame access must not hold them.
constexpr unsigned kSingle = 1, kDouble = 2;

inline bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f' || c == U'\n' || c == U'\r'; }

// The formula as lexemes: names, operands, brackets and the operators that decide scopes. A
// candidate column that starts where code starts becomes one lexeme, so that a name holding
// blanks, brackets or quotes (Weight (kg), it's) is read as the column it is, as by
// find_in_code.
template <class IsWord>
class Lexer {
public:
    Lexer(std::u32string_view text, const formula::TokenList& tokens,
          const std::vector<formula::Occurrence>& candidates, IsWord is_word)
        : text_(text), tokens_(tokens), candidates_(candidates), is_word_(is_word) {}

    std::vector<Lexeme> run() {
        code(0, text_.size(), false);
        return std::move(lexemes_);
    }

private:
    void emit(std::size_t start, std::size_t end, Lex kind, char32_t bracket = 0) {
        lexemes_.push_back({start, end, kind, bracket, false, {}, 0});
    }

    // The candidate column that starts at `pos` and stands as code there, if any. In a field
    // a candidate that is more than one name must not hold what ends or splits the field; a
    // column that is the name standing there is taken instead (a in f"{a}" with a column a}).
    bool candidate_at(std::size_t pos, std::size_t limit, const Token& token, bool field, formula::Occurrence& found) {
        while (next_ < candidates_.size() && candidates_[next_].start < pos) ++next_;
        if (next_ == candidates_.size() || candidates_[next_].start != pos) return false;
        found = candidates_[next_];
        const std::size_t end = found.start + found.length;
        if (end > limit || token.kind == Kind::String || token.kind == Kind::Comment) return false;
        // Digits, word characters and dots that are no number literal as a whole (2.isna with
        // a column 2, 1st) are no number: only a column can make sense of them.
        if (token.kind == Kind::Number && token.end >= end && is_number_literal(text_.substr(pos, token.end - pos)))
            return false;
        if (!field || (token.kind == Kind::Name && token.end == end)) return true;
        for (std::size_t i = pos; i < end; ++i)
            switch (text_[i]) {
                case U'{': case U'}': case U'!': case U':': case U'\'': case U'"': case U'\n': case U'\r':
                    return token.kind == Kind::Name && name_column(token, found);
                default: break;
            }
        return true;
    }

    // The first column whose name is the name `token`.
    bool name_column(const Token& token, formula::Occurrence& found) const {
        const std::u32string_view name = text_.substr(token.start, token.end - token.start);
        for (std::size_t i = 0; i < tokens_.size(); ++i)
            if (tokens_[i] == name) {
                found = {token.start, name.size(), i};
                return true;
            }
        return false;
    }

    // Lexes code from `pos`; in a field (`field`) it stops where the expression ends: at a
    // "}", "!" or ":" outside brackets. Returns where it stopped.
    std::size_t code(std::size_t pos, std::size_t limit, bool field) {
        const std::u32string_view text = text_.substr(0, limit);
        std::size_t depth = 0;
        while (pos < limit) {
            const char32_t c = text[pos];
            const Token token = token_at(text, pos, is_word_);
            formula::Occurrence column{};
            if (candidate_at(pos, limit, token, field, column)) {
                const std::size_t end = pos + column.length;
                const bool name = token.kind == Kind::Name && token.end == end;
                lexemes_.push_back({pos, end, name ? Lex::Name : Lex::Operand, 0, true, column, quotes_});
                pos = end;
                continue;
            }
            if (is_blank(c)) {
                ++pos;
                continue;
            }
            if (c == U'\\' && pos + 1 < limit && (text[pos + 1] == U'\n' || text[pos + 1] == U'\r')) {
                pos += 2;
                continue;
            }
            switch (token.kind) {
                case Kind::Name: emit(pos, token.end, Lex::Name); pos = token.end; continue;
                case Kind::Number: emit(pos, token.end, Lex::Operand); pos = token.end; continue;
                case Kind::Comment: pos = token.end; continue;
                case Kind::String: pos = literal(pos, token.end); continue;
                case Kind::Other: break;
            }
            const char32_t after = pos + 1 < limit ? text[pos + 1] : U'\0';
            switch (c) {
                case U'(': case U'[': case U'{':
                    ++depth;
                    emit(pos, pos + 1, Lex::Open, c);
                    break;
                case U')': case U']': case U'}':
                    if (field && depth == 0) return pos;
                    if (depth > 0) --depth;
                    emit(pos, pos + 1, Lex::Close, c);
                    break;
                case U',': emit(pos, pos + 1, Lex::Comma); break;
                case U':':
                    if (field && depth == 0) return pos;
                    if (after == U'=') {
                        emit(pos, pos + 2, Lex::Walrus);
                        ++pos;
                    } else {
                        emit(pos, pos + 1, Lex::Colon);
                    }
                    break;
                case U'!':
                    if (after == U'=') {
                        emit(pos, pos + 2, Lex::Other);
                        ++pos;
                    } else if (field && depth == 0) {
                        return pos;
                    } else {
                        emit(pos, pos + 1, Lex::Other);
                    }
                    break;
                case U'=':
                    if (after == U'=') {
                        emit(pos, pos + 2, Lex::Other);
                        ++pos;
                    } else if (!(field && depth == 0 && self_documenting(pos + 1, limit))) {
                        emit(pos, pos + 1, Lex::Assign);
                    }
                    break;
                case U'<': case U'>':
                    emit(pos, after == U'=' ? pos + 2 : pos + 1, Lex::Other);
                    if (after == U'=') ++pos;
                    break;
                case U'*':
                    emit(pos, after == U'*' ? pos + 2 : pos + 1, Lex::Star);
                    if (after == U'*') ++pos;
                    break;
                default: emit(pos, pos + 1, Lex::Other); break;
            }
            ++pos;
        }
        return limit;
    }

    // f"{x=}": the "=" that writes the expression's text before its value.
    bool self_documenting(std::size_t pos, std::size_t limit) const {
        while (pos < limit && is_blank(text_[pos])) ++pos;
        return pos == limit || text_[pos] == U'}' || text_[pos] == U'!' || text_[pos] == U':';
    }

    // A string literal from `start` to `end`: data, unless it is an f-string, whose
    // replacement fields are code. Returns `end`.
    std::size_t literal(std::size_t start, std::size_t end) {
        std::size_t quote = start;
        bool formatted = false, raw = false;
        for (; !detail::is_quote(text_[quote]); ++quote) {
            formatted = formatted || text_[quote] == U'f' || text_[quote] == U'F';
            raw = raw || text_[quote] == U'r' || text_[quote] == U'R';
        }
        if (!formatted) {
            emit(start, end, Lex::Operand);
            return end;
        }
        const char32_t q = text_[quote];
        const bool triple = quote + 2 < end && text_[quote + 1] == q && text_[quote + 2] == q;
        const std::size_t width = triple ? 3 : 1;
        std::size_t content_end = end;
        if (end >= quote + 2 * width && text_[end - 1] == q && (!triple || (text_[end - 2] == q && text_[end - 3] == q)))
            content_end = end - width;
        emit(start, start, Lex::Operand);  // the literal is an operand however many fields it holds
        const unsigned around = quotes_;
        quotes_ |= q == U'"' ? kDouble : kSingle;
        for (std::size_t i = quote + width; i < content_end;) {
            const char32_t c = text_[i];
            const char32_t after = i + 1 < content_end ? text_[i + 1] : U'\0';
            if (c == U'\\') {
                // \N{...} names a character; any other escape keeps the next character.
                if (!raw && after == U'N' && i + 2 < content_end && text_[i + 2] == U'{') {
                    i += 3;
                    while (i < content_end && text_[i] != U'}') ++i;
                    ++i;
                } else {
                    i += (after == U'{' || after == U'}') ? 1 : 2;
                }
            } else if ((c == U'{' || c == U'}') && after == c) {
                i += 2;
            } else if (c == U'{') {
                i = replacement_field(i, content_end);
            } else {
                ++i;
            }
        }
        quotes_ = around;
        return end;
    }

    // The replacement field whose "{" stands at `open`: its expression, a conversion, and a
    // format specification that may hold fields of its own. Returns the position after it.
    std::size_t replacement_field(std::size_t open, std::size_t limit) {
        emit(open, open + 1, Lex::Open, U'f');
        std::size_t pos = code(open + 1, limit, true);
        if (pos < limit && text_[pos] == U'!')
            while (pos < limit && text_[pos] != U':' && text_[pos] != U'}') ++pos;
        if (pos < limit && text_[pos] == U':') {
            ++pos;
            while (pos < limit && text_[pos] != U'}') pos = text_[pos] == U'{' ? replacement_field(pos, limit) : pos + 1;
        }
        emit(pos, pos < limit ? pos + 1 : pos, Lex::Close, U'f');
        return pos < limit ? pos + 1 : pos;
    }

    std::u32string_view text_;
    const formula::TokenList& tokens_;
    const std::vector<formula::Occurrence>& candidates_;
    IsWord is_word_;
    std::size_t next_ = 0;
    unsigned quotes_ = 0;
    std::vector<Lexeme> lexemes_;
};

// Which names of the lexemes are the formula's own, by the scopes of the interpreter.
class Binder {
public:
    Binder(std::u32string_view text, const std::vector<Lexeme>& lexemes)
        : text_(text), lex_(lexemes), match_(lexemes.size(), lexemes.size()), scope_of_(lexemes.size(), 0),
          own_(lexemes.size(), false) {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < lex_.size(); ++i) {
            if (lex_[i].kind == Lex::Open) open.push_back(i);
            if (lex_[i].kind == Lex::Close && !open.empty()) {
                match_[open.back()] = i;
                open.pop_back();
            }
        }
        scopes_.push_back({kNone, false, {}});
        group(0, lex_.size(), 0, 0);
        for (std::size_t i = 0; i < lex_.size(); ++i)
            if (lex_[i].kind == Lex::Name && !own_[i]) own_[i] = bound(scope_of_[i], word(i));
    }

    bool own(std::size_t i) const { return own_[i]; }
    // Whether `name` is the formula's own where the lexeme `i` stands.
    bool own_there(std::size_t i, std::u32string_view name) const { return bound(scope_of_[i], name); }

private:
    struct Scope {
        std::size_t parent;
        bool comprehension;
        std::vector<std::u32string_view> names;
    };

    std::u32string_view word(std::size_t i) const { return text_.substr(lex_[i].start, lex_[i].end - lex_[i].start); }
    bool is(std::size_t i, Lex kind) const { return i < lex_.size() && lex_[i].kind == kind; }
    bool is_word(std::size_t i, std::u32string_view w) const { return is(i, Lex::Name) && word(i) == w; }

    bool bound(std::size_t scope, std::u32string_view name) const {
        for (; scope != kNone; scope = scopes_[scope].parent)
            for (std::u32string_view n : scopes_[scope].names)
                if (n == name) return true;
        return false;
    }

    std::size_t new_scope(std::size_t parent, bool comprehension) {
        scopes_.push_back({parent, comprehension, {}});
        return scopes_.size() - 1;
    }

    void bind(std::size_t i, std::size_t scope) {
        own_[i] = true;
        scopes_[scope].names.push_back(word(i));
    }

    // The next lexeme at this bracket level from `i` on (before `end`) for which `stop(i)`
    // holds, or `end`.
    template <class Stop>
    std::size_t find(std::size_t i, std::size_t end, Stop stop) const {
        while (i < end && !stop(i)) i = is(i, Lex::Open) ? std::min(match_[i], end) + 1 : i + 1;
        return std::min(i, end);
    }

    // Reads the lexemes from `b` to `e` one level deeper with `read`, or beyond kMaxNesting
    // as uses of names in `scope`.
    template <class Read>
    void nested(std::size_t b, std::size_t e, std::size_t scope, Read read) {
        if (depth_ >= kMaxNesting) {
            for (std::size_t i = b; i < e; ++i) scope_of_[i] = scope;
            return;
        }
        ++depth_;
        read();
        --depth_;
    }

    // The inside of a bracket (or the whole formula): a comprehension when a "for" stands at
    // its level.
    void group(std::size_t b, std::size_t e, std::size_t scope, char32_t bracket) {
        std::vector<std::size_t> fors;
        for (std::size_t i = find(b, e, [&](std::size_t k) { return is_word(k, U"for"); }); i < e;
             i = find(i + 1, e, [&](std::size_t k) { return is_word(k, U"for"); }))
            fors.push_back(i);
        if (fors.empty()) {
            expression(b, e, scope, bracket, false);
            return;
        }
        const std::size_t inner = new_scope(scope, true);
        expression(b, fors[0], inner, bracket, false);
        for (std::size_t k = 0; k < fors.size(); ++k) {
            const std::size_t f = fors[k], clause_end = k + 1 < fors.size() ? fors[k + 1] : e;
            own_[f] = true;
            const std::size_t in = find(f + 1, clause_end, [&](std::size_t i) { return is_word(i, U"in"); });
            for (std::size_t i = f + 1; i < in; ++i)
                if (is(i, Lex::Name)) bind(i, inner);
            if (in == clause_end) continue;
            own_[in] = true;
            // The first iterable is evaluated before the comprehension's scope exists.
            std::size_t from = in + 1, from_scope = k == 0 ? scope : inner;
            for (std::size_t i = find(from, clause_end, [&](std::size_t j) { return is_word(j, U"if"); });;
                 i = find(i + 1, clause_end, [&](std::size_t j) { return is_word(j, U"if"); })) {
                expression(from, i, from_scope, bracket, false);
                if (i == clause_end) break;
                own_[i] = true;
                from = i + 1;
                from_scope = inner;
            }
        }
    }

    // Lexemes from `i` to `e` at one bracket level in `scope`. With `one`, it stops where one
    // expression ends (a lambda's default or body): at ",", ":" or "for". Returns where it
    // stopped.
    std::size_t expression(std::size_t i, std::size_t e, std::size_t scope, char32_t bracket, bool one) {
        while (i < e) {
            if (one && (is(i, Lex::Comma) || is(i, Lex::Colon) || is_word(i, U"for"))) return i;
            if (is(i, Lex::Open)) {
                const std::size_t close = std::min(match_[i], e);
                nested(i + 1, close, scope, [&] { group(i + 1, close, scope, lex_[i].bracket); });
                i = close + 1;
                continue;
            }
            if (is(i, Lex::Name)) {
                if (is_word(i, U"lambda") && depth_ < kMaxNesting) {
                    const std::size_t end = lambda(i, e, scope, bracket);
                    if (end != kNone) {
                        i = end;
                        continue;
                    }
                }
                if (is(i + 1, Lex::Walrus) && i + 1 < e) {
                    std::size_t target = scope;
                    while (scopes_[target].comprehension) target = scopes_[target].parent;
                    bind(i, target);
                } else if (bracket == U'(' && is(i + 1, Lex::Assign) && i + 1 < e && i > 0 &&
                           (is(i - 1, Lex::Comma) || (is(i - 1, Lex::Open) && lex_[i - 1].bracket == U'('))) {
                    own_[i] = true;  // a keyword argument's name
                } else {
                    scope_of_[i] = scope;
                }
            } else if (is(i, Lex::Operand)) {
                scope_of_[i] = scope;
            }
            ++i;
        }
        return e;
    }

    // The lambda whose keyword stands at `i`: its parameters, their defaults (in the scope
    // around it) and its body. Returns where the lambda ends, or kNone when no ":" follows
    // (then "lambda" is read as any other name).
    std::size_t lambda(std::size_t i, std::size_t e, std::size_t scope, char32_t bracket) {
        if (find(i + 1, e, [&](std::size_t k) { return is(k, Lex::Colon); }) == e) return kNone;
        own_[i] = true;
        const std::size_t inner = new_scope(scope, false);
        ++depth_;
        struct Leave {
            std::size_t& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        bool parameter = true;
        std::size_t j = i + 1;
        while (j < e && !is(j, Lex::Colon)) {
            if (is(j, Lex::Name) && parameter) {
                bind(j, inner);
                parameter = false;
            } else if (is(j, Lex::Comma)) {
                parameter = true;
            } else if (is(j, Lex::Assign)) {
                j = expression(j + 1, e, scope, bracket, true);
                continue;
            } else if (is(j, Lex::Open)) {
                j = std::min(match_[j], e);
            }
            ++j;
        }
        if (j >= e) return e;
        return expression(j + 1, e, inner, bracket, true);
    }

    std::u32string_view text_;
    const std::vector<Lexeme>& lex_;
    std::vector<std::size_t> match_;
    std::vector<std::size_t> scope_of_;
    std::vector<bool> own_;
    std::vector<Scope> scopes_;
    std::size_t depth_ = 0;
};

}  // namespace scopes

// The occurrences of `tokens` (see find_standalone) that are columns of the formula `text`:
// those find_in_code finds, those inside f-strings' replacement fields, and none that is a
// name the formula binds itself or a keyword argument's name. A column whose name is more
// than one word (New York) is taken wherever its whole text stands as code and holds no name
// that the formula binds there. With
// `field_quotes`, it receives for each occurrence the quotes (scopes::kSingle, kDouble) of the
// f-strings whose fields hold it, 0 outside f-strings.
template <class IsWord>
std::vector<formula::Occurrence> find_columns(std::u32string_view text, const formula::TokenList& tokens,
                                              IsWord is_word, std::vector<unsigned>* field_quotes = nullptr) {
    const std::vector<formula::Occurrence> candidates = formula::find_standalone(text, tokens, is_word);
    if (candidates.empty()) return {};
    const std::vector<scopes::Lexeme> lexemes = scopes::Lexer<IsWord>(text, tokens, candidates, is_word).run();
    const scopes::Binder binder(text, lexemes);
    // A column of several words that holds a name the formula binds there is none: x + 1 in
    // lambda x: x + 1 is the parameter plus one.
    auto holds_own_name = [&](std::size_t i) {
        const std::u32string_view words = text.substr(lexemes[i].start, lexemes[i].end - lexemes[i].start);
        for (const Token& name : code_names(words, is_word))
            if (binder.own_there(i, words.substr(name.start, name.end - name.start))) return true;
        return false;
    };
    std::vector<formula::Occurrence> columns;
    for (std::size_t i = 0; i < lexemes.size(); ++i)
        if (lexemes[i].column && !binder.own(i) && !(lexemes[i].kind == scopes::Lex::Operand && holds_own_name(i))) {
            columns.push_back(lexemes[i].occurrence);
            if (field_quotes) field_quotes->push_back(lexemes[i].quotes);
        }
    return columns;
}

// The names of `text` that are code, in text order, as code_names finds them, and also those
// inside the replacement fields of f-strings, which are code too.
template <class IsWord>
std::vector<Token> names_in_code(std::u32string_view text, IsWord is_word) {
    const formula::TokenList no_columns;
    const std::vector<formula::Occurrence> no_candidates;
    std::vector<Token> names;
    for (const scopes::Lexeme& l : scopes::Lexer<IsWord>(text, no_columns, no_candidates, is_word).run())
        if (l.kind == scopes::Lex::Name) names.push_back({l.start, l.end, Kind::Name});
    return names;
}

}  // namespace fl::code
