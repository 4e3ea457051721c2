// Column names found in a formula where they stand on their own.
#include "frameloom/transformations/standalone_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fl::formula::find_standalone;

namespace {

// Word characters as the interpreter's \w reads them, for the texts of these cases: ASCII
// letters, digits, "_" and every non-ASCII letter used here.
bool is_word(char32_t c) {
    return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c > 0x7f && c != U'\u2713');
}

// "start:token" of each occurrence, in text order.
std::string found(const std::u32string& text, const std::vector<std::u32string>& tokens) {
    fl::formula::TokenList list;
    for (const auto& token : tokens) list.add(token);
    std::string out;
    for (const auto& o : find_standalone(text, list, is_word)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(o.start) + ":" + std::to_string(o.token);
        EXPECT_EQ(o.length, tokens[o.token].size());
    }
    return out;
}

}  // namespace

TEST(FindStandalone, WhereNamesStandApart) {
    struct Case {
        const char* why;
        std::u32string text;
        std::vector<std::u32string> tokens;
        const char* expected;
    };
    const Case cases[] = {
        {"longer name first, both found", U"ab + a", {U"ab", U"a"}, "0:0 5:1"},
        {"inside a longer word", U"aa + xa + ax", {U"a"}, ""},
        {"function name is no column", U"max(x)", {U"x"}, "4:0"},
        {"attribute after a dot", U"s.str.upper() + str", {U"str"}, "16:0"},
        {"number after a dot", U"1.5 * 5", {U"5"}, "6:0"},
        {"right after a quote", U"a + 'a' + \"a\"", {U"a"}, "0:0"},
        {"inside a literal, not after its quote", U"'x a'", {U"a"}, "3:0"},
        {"names with blanks and brackets", U"Weight (kg) / h", {U"Weight (kg)", U"h"}, "0:0 14:1"},
        {"no case folding", U"a * 2", {U"A"}, ""},
        {"empty and repeated tokens never match", U"a + b", {U"", U"b", U"b"}, "4:1"},
        {"overlap: the earlier token wins", U"a + b + c", {U"b + c", U"a + b"}, "4:0"},
        {"a token touching a taken span is skipped", U"--", {U"-"}, "0:0"},
        {"a shorter name inside a taken span", U"price_eur * price", {U"price_eur", U"price"}, "0:0 12:1"},
        {"non-ASCII letters are word characters", U"\u00dcn\u00efc * x\u00dcn * \u00dcn", {U"\u00dcn"}, "13:0"},
        {"a name ending in a non-word character", U"ok \u2713+1", {U"ok \u2713"}, "0:0"},
        {"empty text", U"", {U"a"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(found(c.text, c.tokens), c.expected);
    }
}

TEST(FindStandalone, ManyNamesFewOccurrences) {
    // 50,000 names of one length: every one hashes, none is compared with the whole text.
    std::vector<std::u32string> tokens;
    for (int i = 0; i < 50000; ++i) {
        std::u32string name = U"col";
        for (char c : std::to_string(100000 + i)) name += static_cast<char32_t>(c);
        tokens.push_back(name);
    }
    EXPECT_EQ(found(U"col100007 + col149999 * col1000070", tokens), "0:7 12:49999");
}
