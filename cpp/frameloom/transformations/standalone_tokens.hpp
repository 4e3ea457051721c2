// standalone_tokens.hpp: where the column names of a formula stand on their own, found in
// one scan of the formula whatever the number of names. Plain C++, no Python.
//
// A token counts only where it stands apart: the character before it is no word character,
// no "." (an attribute is not a column) and no quote (a string literal that starts with a
// name is left alone), and the character after it is no word character. Tokens are taken
// in priority order; an occurrence that overlaps or touches one already taken is skipped,
// so a taken span (later a placeholder, itself a word) never loses a character to another
// token and never runs into one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fl::formula {

struct Occurrence {
    std::size_t start;   // in characters (code points)
    std::size_t length;
    std::size_t token;   // index into the tokens, in priority order
};

// Tokens in priority order, kept in one buffer: a formula may be checked against a hundred
// thousand column names, and one allocation per name would cost more than the search.
class TokenList {
public:
    void add(std::u32string_view token) {
        chars_.append(token);
        ends_.push_back(chars_.size());
    }
    // Builds a token character by character: push() each one, then finish().
    void push(char32_t c) { chars_.push_back(c); }
    void finish() { ends_.push_back(chars_.size()); }
    std::size_t size() const { return ends_.size(); }
    std::u32string_view operator[](std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends_[i - 1];
        return std::u32string_view(chars_).substr(from, ends_[i] - from);
    }

private:
    std::u32string chars_;
    std::vector<std::size_t> ends_;
};

namespace detail {

constexpr std::uint64_t kBase = 0x100000001B3ULL;  // odd: hashes modulo 2^64 stay spread
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

inline std::uint64_t mix(std::uint64_t hash, std::size_t length) {
    std::uint64_t h = hash ^ (static_cast<std::uint64_t>(length) * 0x9E3779B97F4A7C15ULL);
    h ^= h >> 31;
    return h * 0xBF58476D1CE4E5B9ULL;
}

inline std::uint64_t hash_of(std::u32string_view text) {
    std::uint64_t h = 0;
    for (char32_t c : text) h = h * kBase + static_cast<std::uint64_t>(c) + 1;
    return h;
}

inline bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }

// Open addressing from a key (hash and length) to the first token with that key; tokens
// that share a key are chained through `next`.
class KeyTable {
public:
    explicit KeyTable(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        keys_.assign(capacity, 0);
        first_.assign(capacity, kNone);
        next_.assign(count, kNone);
        mask_ = capacity - 1;
    }
    std::size_t find(std::uint64_t key) const {
        for (std::size_t slot = key & mask_;; slot = (slot + 1) & mask_) {
            if (first_[slot] == kNone) return kNone;
            if (keys_[slot] == key) return first_[slot];
        }
    }
    std::size_t next(std::size_t token) const { return next_[token]; }
    // Adds the token unless one with the same text is there already (`same(i)`).
    template <class Same>
    bool insert(std::uint64_t key, std::size_t token, Same same) {
        for (std::size_t slot = key & mask_;; slot = (slot + 1) & mask_) {
            if (first_[slot] == kNone) {
                keys_[slot] = key;
                first_[slot] = token;
                return true;
            }
            if (keys_[slot] != key) continue;
            std::size_t* link = &first_[slot];
            for (; *link != kNone; link = &next_[*link])
                if (same(*link)) return false;
            *link = token;
            return true;
        }
    }

private:
    std::vector<std::uint64_t> keys_;
    std::vector<std::size_t> first_, next_;
    std::size_t mask_ = 0;
};

}  // namespace detail

// The occurrences of `tokens` (priority order; empty tokens and repeats of an earlier token
// are never found) that stand apart in `text`, sorted by position. `is_word(c)` tells the
// word characters (letters, digits, "_").
//
// Cost: one pass over the text per distinct token length, plus the tokens' own lengths;
// not the number of tokens times the length of the text.
template <class IsWord>
std::vector<Occurrence> find_standalone(std::u32string_view text, const TokenList& tokens, IsWord is_word) {
    using detail::kNone;
    detail::KeyTable table(tokens.size());
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::u32string_view token = tokens[i];
        if (token.empty() || token.size() > text.size()) continue;
        const auto same = [&](std::size_t j) { return tokens[j] == token; };
        if (table.insert(detail::mix(detail::hash_of(token), token.size()), i, same)) lengths.push_back(token.size());
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    if (lengths.empty()) return {};

    const std::size_t n = text.size();
    std::vector<std::uint64_t> prefix(n + 1, 0), power(n + 1, 1);
    for (std::size_t i = 0; i < n; ++i) {
        prefix[i + 1] = prefix[i] * detail::kBase + static_cast<std::uint64_t>(text[i]) + 1;
        power[i + 1] = power[i] * detail::kBase;
    }

    // Every standing-apart occurrence of every token, as (token, start), in text order.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t start = 0; start < n; ++start) {
        if (start > 0) {
            const char32_t before = text[start - 1];
            if (is_word(before) || before == U'.' || detail::is_quote(before)) continue;
        }
        for (std::size_t length : lengths) {
            const std::size_t end = start + length;
            if (end > n) break;
            if (end < n && is_word(text[end])) continue;
            const std::uint64_t h = prefix[end] - prefix[start] * power[length];
            for (std::size_t i = table.find(detail::mix(h, length)); i != kNone; i = table.next(i))
                if (tokens[i] == text.substr(start, length)) found.emplace_back(i, start);
        }
    }
    // Tokens in priority order, each one's occurrences left to right.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::map<std::size_t, std::size_t> taken;  // start -> end of the spans taken so far
    std::vector<Occurrence> result;
    for (const auto& [token, start] : found) {
        const std::size_t end = start + tokens[token].size();
        auto next = taken.lower_bound(start);
        if (next != taken.end() && next->first <= end) continue;
        if (next != taken.begin() && std::prev(next)->second >= start) continue;
        taken.emplace(start, end);
        result.push_back({start, tokens[token].size(), token});
    }
    std::sort(result.begin(), result.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    return result;
}

}  // namespace fl::formula
