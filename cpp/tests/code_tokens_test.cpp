// Names found only where they stand as code: never inside literals, never inside numbers.
#include "frameloom/transformations/code_tokens.hpp"

#include <gtest/gtest.h>

#include "code_text_support.hpp"

#include <string>
#include <vector>

namespace {

using code_text::is_word;
using code_text::narrow;

// "start:token" of each occurrence taken, in text order.
std::string found(const std::u32string& text, const std::vector<std::u32string>& tokens) {
    // The list numbers its tokens in the order they are added, so the token in the result is an
    // index into the tokens argument.
    fl::formula::TokenList list;
    for (const auto& token : tokens) list.add(token);
    std::string out;
    for (const auto& o : fl::code::find_in_code(text, list, is_word)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(o.start) + ":" + std::to_string(o.token);
    }
    return out;
}

// The names in text order, separated by blanks and repeated as often as they occur. A name's end
// is one past its last character, hence the subtraction for the length.
std::string names(const std::u32string& text) {
    std::string out;
    for (const auto& t : fl::code::code_names(text, is_word)) {
        if (!out.empty()) out += ' ';
        out += narrow(std::u32string_view(text).substr(t.start, t.end - t.start));
    }
    return out;
}

}  // namespace

TEST(FindInCode, NamesOnlyWhereTheyStandAsCode) {
    struct Case {
        const char* why;
        std::u32string text;
        std::vector<std::u32string> tokens;
        const char* expected;
    };
    // The starts count code points of the text, quotes and prefixes included: in the case of
    // prefixed literals the last a stands at 17. The a in the f-string's braces is not reported
    // there, since this search takes an f-string as a literal like the others; find_columns is the
    // one that reads its fields. Where tokens overlap, the longer wins: "2 apples" is taken at 6,
    // not "2".
    const Case cases[] = {
        {"a word inside a double-quoted literal", U"city == \"New York\"", {U"city", U"York"}, "0:0"},
        {"inside a single-quoted literal with blanks", U"b + ' a '", {U"a", U"b"}, "0:1"},
        {"escaped quote inside a literal", U"b + 'it\\'s a'", {U"a", U"b"}, "0:1"},
        {"triple quotes across a line break", U"b + '''x\n' a'''", {U"a", U"b"}, "0:1"},
        {"prefixed literals", U"rb'a' + f\"{a}\" + a", {U"a"}, "17:0"},
        {"a prefix letter that is a name", U"f + r", {U"f", U"r"}, "0:0 4:1"},
        {"a number literal is no column", U"price * 2", {U"price", U"2"}, "0:0"},
        {"numbers against numbers", U"0 > 2", {U"0", U"1", U"2"}, ""},
        {"a digit inside a float or exponent", U"1.5e+2 + 2.0 + 0x2", {U"2", U"5"}, ""},
        {"a number-named column where no number can stand", U"2.isna() | 2", {U"2"}, "0:0"},
        {"a name that starts with digits", U"1st + 2 apples", {U"1st", U"2 apples", U"2"}, "0:0 6:1"},
        {"a name holding a quote", U"it's + b + 'b'", {U"it's", U"b"}, "0:0 7:1"},
        {"a name holding blanks outside literals", U"New York * 2", {U"New York"}, "0:0"},
        {"a literal that starts with a name", U"a + 'a'", {U"a"}, "0:0"},
        {"a comment is no code", U"a # a", {U"a"}, "0:0"},
        {"an unclosed literal ends at its line", U"'x\na", {U"a"}, "3:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(found(c.text, c.tokens), c.expected);
    }
}

TEST(CodeNames, SkipsLiteralsAndComments) {
    // The comment ends at the line break, so y on the next line is found again.
    EXPECT_EQ(names(U"x = df_old['df_old'] # df_old\ny = \"df_old\" + df_old"), "x df_old y df_old");
    // A triple-quoted literal runs across the line break, and the escaped quote does not close the
    // bytes literal; a reader that stopped early at either would report other names than s and d.
    EXPECT_EQ(names(U"s = u'''a\n''' + b\"\\\"c\" + d"), "s d");
    // The letters of 1e5 and 0xff belong to the numbers, while the digit of n_2 belongs to the
    // name.
    EXPECT_EQ(names(U"v = 1e5 + 0xff + n_2"), "v n_2");
}

TEST(NumberLiteral, WholeLiteralsOnly) {
    for (const std::u32string yes : {U"0", U"12", U"1_000", U"0x1F", U"0o7", U"0b10", U"1.5", U".5", U"5.", U"1e-3",
                                     U"2j", U"1.5E+10"}) {
        SCOPED_TRACE(narrow(yes));
        EXPECT_TRUE(fl::code::is_number_literal(yes));
    }
    // Near misses: a literal must span the whole text, so "1st" and "2 apples" stay possible
    // column names. An underscore needs a digit on both sides, and a base prefix or an exponent
    // needs valid digits after it.
    for (const std::u32string no : {U"", U"1st", U"1__0", U"0x", U"0o8", U"1e", U".", U"2 apples", U"1_"}) {
        SCOPED_TRACE(narrow(no));
        EXPECT_FALSE(fl::code::is_number_literal(no));
    }
}
