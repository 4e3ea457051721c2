// Columns of a formula: never a name the formula binds itself, also inside f-string fields.
#include "frameloom/transformations/formula_scopes.hpp"

#include <gtest/gtest.h>

#include "code_text_support.hpp"

#include <string>
#include <vector>

namespace {

using code_text::is_word;
using code_text::narrow;

// The formula with each column found written as <<column>>.
std::string marked(const std::u32string& text, const std::vector<std::u32string>& columns) {
    // Copies the text between the occurrences and wraps the occurrences themselves. For "[x for x
    // in x]" the one occurrence starts at 12: the first 12 characters are copied, then <<x>>, and
    // the rest from 13 on is the closing bracket.
    fl::formula::TokenList list;
    for (const auto& column : columns) list.add(column);
    std::string out;
    std::size_t at = 0;
    for (const auto& o : fl::code::find_columns(text, list, is_word)) {
        // Occurrences must come in text order without overlap, though they may touch. With a
        // smaller start the unsigned subtraction below would wrap, and substr would copy the whole
        // rest of the text.
        EXPECT_GE(o.start, at);
        out += narrow(std::u32string_view(text).substr(at, o.start - at)) + "<<" +
               narrow(std::u32string_view(text).substr(o.start, o.length)) + ">>";
        at = o.start + o.length;
    }
    // What follows the last column; without any column this is the whole text, so a formula that
    // comes back unchanged means that nothing was found.
    return out + narrow(std::u32string_view(text).substr(at));
}

// A row of the tables below. The expected text is what marked() returns, so it shows which
// occurrence was taken and not just which column, which matters when one name is both bound and
// read in a formula.
struct Case {
    const char* why;
    std::u32string text;
    std::vector<std::u32string> columns;
    const char* expected;
};

}  // namespace

// The rules are those of Python's scopes. The first iterable of a comprehension and the defaults
// of a lambda are evaluated outside, so a name there can be a column even if the same name is
// bound inside.
TEST(FindColumns, NamesTheFormulaBindsAreNoColumns) {
    // The position of a binding does not matter within its scope: in "t + (t := a)" the first t is
    // bound as well, although it stands before the walrus. A walrus in a comprehension binds in
    // the scope around it, so the later [m] is no column, but a walrus in a lambda stays in the
    // lambda, so the m after the call is one. A column of several words is dropped too when a name
    // in it is bound: "x + 1" is taken at the start of the formula and not in the body of the
    // lambda.
    const Case cases[] = {
        {"a comprehension target", U"[v * 2 for v in a]", {U"a", U"v"}, "[v * 2 for v in <<a>>]"},
        {"the first iterable is read outside the comprehension", U"[x for x in x]", {U"x"}, "[x for x in <<x>>]"},
        {"a later iterable is read inside", U"[y for x in a for y in x]", {U"a", U"x", U"y"},
         "[y for x in <<a>> for y in x]"},
        {"conditions are inside", U"[v for v in a if v > b]", {U"a", U"b", U"v"}, "[v for v in <<a>> if v > <<b>>]"},
        {"nested comprehensions", U"[[v for v in w] for w in a]", {U"a", U"v", U"w"}, "[[v for v in w] for w in <<a>>]"},
        {"a generator in a call, the name outside it", U"v + sum(v for v in a)", {U"a", U"v"},
         "<<v>> + sum(v for v in <<a>>)"},
        {"a dict comprehension with a tuple target", U"{k: v for k, v in zip(a, b)}", {U"a", U"b", U"k", U"v"},
         "{k: v for k, v in zip(<<a>>, <<b>>)}"},
        {"a bracketed target", U"[p + q for (p, q) in a]", {U"a", U"p", U"q"}, "[p + q for (p, q) in <<a>>]"},
        {"a lambda parameter", U"a.apply(lambda x: x * 2)", {U"a", U"x"}, "<<a>>.apply(lambda x: x * 2)"},
        {"a lambda ends at its comma", U"a.combine(b, lambda x, y: x + y) + x", {U"a", U"b", U"x", U"y"},
         "<<a>>.combine(<<b>>, lambda x, y: x + y) + <<x>>"},
        {"a default is read outside the lambda", U"a.apply(lambda v, k=k: v + k)", {U"a", U"k", U"v"},
         "<<a>>.apply(lambda v, k=<<k>>: v + k)"},
        {"nested lambdas", U"a.apply(lambda x: lambda y: x + y + z)", {U"a", U"x", U"y", U"z"},
         "<<a>>.apply(lambda x: lambda y: x + y + <<z>>)"},
        {"star parameters", U"f(lambda *x, **y: (x, y))", {U"x", U"y"}, "f(lambda *x, **y: (x, y))"},
        {"a lambda in a comprehension ends at its for", U"[lambda: v for v in a]", {U"a", U"v"},
         "[lambda: v for v in <<a>>]"},
        {"a lambda's scope is its own", U"a.apply(lambda x: x) + [x for y in b]", {U"a", U"b", U"x", U"y"},
         "<<a>>.apply(lambda x: x) + [<<x>> for y in <<b>>]"},
        {"a lambda that selects rows", U"a.loc[lambda s: s > b]", {U"a", U"b", U"s"}, "<<a>>.loc[lambda s: s > <<b>>]"},
        {"a column of several words holding a parameter", U"x + 1 + a.apply(lambda x: x + 1)", {U"x + 1", U"a"},
         "<<x + 1>> + <<a>>.apply(lambda x: x + 1)"},
        {"a walrus target", U"(t := a * 2) + t", {U"a", U"t"}, "(t := <<a>> * 2) + t"},
        {"a walrus target, anywhere in its scope", U"t + (t := a)", {U"a", U"t"}, "t + (t := <<a>>)"},
        {"a walrus in a comprehension binds around it", U"[(m := v) for v in a] + [m]", {U"a", U"m", U"v"},
         "[(m := v) for v in <<a>>] + [m]"},
        {"a walrus in a lambda binds in the lambda", U"a.apply(lambda x: (m := x)) + m", {U"a", U"m", U"x"},
         "<<a>>.apply(lambda x: (m := x)) + <<m>>"},
        {"a keyword argument's name", U"a.round(decimals=1)", {U"a", U"decimals"}, "<<a>>.round(decimals=1)"},
        {"a keyword argument's value", U"a.clip(lower=lower, upper=b)", {U"a", U"b", U"lower", U"upper"},
         "<<a>>.clip(lower=<<lower>>, upper=<<b>>)"},
        {"a keyword whose value is a lambda", U"a.agg(func=lambda s: s.max())", {U"a", U"func", U"s"},
         "<<a>>.agg(func=lambda s: s.max())"},
        {"comparisons are no keywords", U"f(x == 1, y <= 2, z != 3, w >= 4)", {U"w", U"x", U"y", U"z"},
         "f(<<x>> == 1, <<y>> <= 2, <<z>> != 3, <<w>> >= 4)"},
        {"lambda without a colon is a column", U"lambda * 2", {U"lambda"}, "<<lambda>> * 2"},
        {"keywords of a comprehension are no columns", U"[v for v in a if v]", {U"a", U"for", U"if", U"in"},
         "[v for v in <<a>> if v]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(marked(c.text, c.columns), c.expected);
    }
}

TEST(FindColumns, FStringFieldsAreCode) {
    // A colon outside brackets ends the expression of a field, so "{a:=^9}" has the format
    // specifier "=^9", while "(t:=a)" in brackets is a walrus, whose t is then bound in the next
    // field too. The closing brace ends a field before a column name can take it: "a}" matches
    // only outside the f-string. In an unclosed field the quote still ends the literal, so b after
    // it is read as code.
    const Case cases[] = {
        {"a field", U"f\"{a}\"", {U"a"}, "f\"{<<a>>}\""},
        {"the literal's text is data", U"f'a {a} a' + F'a'", {U"a"}, "f'a {<<a>>} a' + F'a'"},
        {"conversion, nested field in the format specifier, escaped braces, =", U"f\"{a!r:>{w}} {{a}} {b=}\"",
         {U"a", U"b", U"w"}, "f\"{<<a>>!r:>{<<w>>}} {{a}} {<<b>>=}\""},
        {"a spec that starts with =", U"f\"{a:=^9}\"", {U"a"}, "f\"{<<a>>:=^9}\""},
        {"a walrus in brackets", U"f\"{(t:=a)}{t}\"", {U"a", U"t"}, "f\"{(t:=<<a>>)}{t}\""},
        {"a literal inside a field", U"f\"{a + 'a'}\"", {U"a"}, "f\"{<<a>> + 'a'}\""},
        {"triple quotes across lines, raw", U"rf'''x\n{a}\\d''' + b", {U"a", U"b"}, "rf'''x\n{<<a>>}\\d''' + <<b>>"},
        {"a comprehension in a field", U"f\"{[v for v in a]}\"", {U"a", U"v"}, "f\"{[v for v in <<a>>]}\""},
        {"a column of several words", U"f\"{Weight (kg) / 2}\"", {U"Weight (kg)"}, "f\"{<<Weight (kg)>> / 2}\""},
        {"a column holding a brace stays out of a field", U"f\"{a}\" + a}", {U"a}", U"a"}, "f\"{<<a>>}\" + <<a}>>"},
        {"a named character", U"f\"\\N{DASH} {a}\"", {U"a", U"DASH"}, "f\"\\N{DASH} {<<a>>}\""},
        {"an unclosed field", U"f\"{a\" + b", {U"a", U"b"}, "f\"{<<a>>\" + <<b>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(marked(c.text, c.columns), c.expected);
    }
}

// Where no scope or f-string is involved, the results agree with find_in_code; three of the texts
// are taken from its test. A name after a dot is an attribute and no column, even if a column has
// that name.
TEST(FindColumns, ElseAsFindInCode) {
    // In the last case the blank belongs to the column's name, so it stands inside the marks and
    // is not skipped as space between tokens.
    const Case cases[] = {
        {"inside a literal", U"city == \"New York\"", {U"city", U"York"}, "<<city>> == \"New York\""},
        {"a name holding a quote", U"it's + b + 'b'", {U"it's", U"b"}, "<<it's>> + <<b>> + 'b'"},
        {"numbers", U"price * 2 + 1.5e2", {U"price", U"2", U"5"}, "<<price>> * 2 + 1.5e2"},
        {"a comment", U"a # a", {U"a"}, "<<a>> # a"},
        {"an attribute", U"s.str.upper()", {U"s", U"str", U"upper"}, "<<s>>.str.upper()"},
        {"a name with a leading blank", U"x+ y", {U" y", U"x"}, "<<x>>+<< y>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(marked(c.text, c.columns), c.expected);
    }
}

TEST(FindColumns, TellsTheQuotesOfTheFStringsAround) {
    fl::formula::TokenList list;
    for (const std::u32string column : {U"a", U"b", U"c"}) list.add(column);
    // Filled with one mask per occurrence, in the same order as the occurrences returned.
    std::vector<unsigned> quotes;
    const auto found = fl::code::find_columns(U"f'{a}' + f\"{f'{b}' + b}\" + c", list, is_word, &quotes);
    // Stops the test on a wrong count. There are four occurrences for three columns, because b is
    // read twice.
    ASSERT_EQ(found.size(), 4u);
    using fl::code::scopes::kDouble;
    using fl::code::scopes::kSingle;
    // The bits add up over the f-strings around an occurrence: the first b stands in a
    // single-quoted one inside a double-quoted one, the second b only in the outer one, and c in
    // none.
    EXPECT_EQ(quotes, (std::vector<unsigned>{kSingle, kSingle | kDouble, kDouble, 0}));
}

TEST(NamesInCode, AlsoInsideFStringFields) {
    // Holds df_old seven times, of which three are code: the first field, the field nested in a
    // format specifier and the last line. The others stand in literal text, between escaped
    // braces, in a plain literal and in a comment.
    const std::u32string text = U"x = f'{df_old} df_old {{df_old}} {a:{df_old}}' + 'df_old' # df_old\ny = df_old";
    std::string out;
    for (const auto& t : fl::code::names_in_code(text, is_word))
        out += narrow(std::u32string_view(text).substr(t.start, t.end - t.start)) + " ";
    EXPECT_EQ(out, "x df_old a df_old y df_old ");
}

TEST(FindColumns, AnyDepthOfNesting) {
    // Far deeper than the interpreter's parser takes: read without overflowing the stack.
    const std::size_t deep = 100000;
    // Each of the three inputs below nests in another way: brackets, lambda bodies, and fields in
    // a format specifier.
    const std::u32string brackets = std::u32string(deep, U'(') + U"a" + std::u32string(deep, U')');
    EXPECT_EQ(marked(brackets, {U"a"}), std::string(deep, '(') + "<<a>>" + std::string(deep, ')'));
    std::u32string lambdas;
    for (std::size_t i = 0; i < deep; ++i) lambdas += U"lambda: ";
    // "lambda: " has 8 characters, so the cut leaves just the end of the result. A mark set
    // earlier would shift the text and fail the comparison.
    EXPECT_EQ(marked(lambdas + U"a", {U"a"}).substr(8 * deep), "<<a>>");
    // None of these fields is closed. The first 10 characters reach just past the first brace of
    // the specifier, enough to show that a was still found.
    EXPECT_EQ(marked(U"f\"{a:" + std::u32string(deep, U'{') + U"\"", {U"a"}).substr(0, 10), "f\"{<<a>>:{");
}
