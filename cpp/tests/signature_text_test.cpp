// Signature texts and the interpreter's call-error wording.
#include "frameloom/signature_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using fl::text::Kind;
using fl::text::parse_signature;

// Checks how a Python parameter list is read into names, kinds, defaults and annotations, and how
// call errors are worded. The parser cases go from a signature using all five parameter kinds,
// through blanks, empty text and nested brackets, to texts that must throw. The wording cases
// stand apart from the parser and compare finished messages letter by letter.
TEST(ParseSignature, KindsDefaultsAndAnnotations) {
    // The "/" yields no parameter of its own but makes the names before it positional-only, and
    // the comma inside the quoted default does not separate, so seven parameters remain.
    auto params = parse_signature("self, a, /, b=1, *args, c: str = 'x, y', d, **kwargs");
    ASSERT_EQ(params.size(), 7u);
    struct Want { const char* name; Kind kind; bool has_default; const char* default_text; const char* annotation; };
    const Want want[] = {
        {"self", Kind::PositionalOnly, false, "", ""},
        {"a", Kind::PositionalOnly, false, "", ""},
        {"b", Kind::PositionalOrKeyword, true, "1", ""},
        {"args", Kind::VarPositional, false, "", ""},
        {"c", Kind::KeywordOnly, true, "'x, y'", "str"},
        {"d", Kind::KeywordOnly, false, "", ""},
        {"kwargs", Kind::VarKeyword, false, "", ""},
    };
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(params[i].name, want[i].name);
        EXPECT_EQ(params[i].kind, want[i].kind);
        EXPECT_EQ(params[i].has_default, want[i].has_default);
        EXPECT_EQ(params[i].default_text, want[i].default_text);
        EXPECT_EQ(params[i].annotation, want[i].annotation);
    }
}

TEST(ParseSignature, BareStarMakesKeywordOnlyAndEmptyTextHasNoParameters) {
    auto params = parse_signature(" *, flag=False ");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].kind, Kind::KeywordOnly);
    EXPECT_TRUE(parse_signature("").empty());
    // Commas inside parentheses, braces and nested square brackets belong to the default, whose
    // text is kept as written.
    auto brackets = parse_signature("x=('a', 'b'), y={'k': [1, 2]}");
    ASSERT_EQ(brackets.size(), 2u);
    EXPECT_EQ(brackets[1].default_text, "{'k': [1, 2]}");
}

TEST(ParseSignature, RejectsWhatPythonRejects) {
    // Among the reasons: a required name after a default, a repeated name, a second star, a
    // parameter after **kw, a name starting with a digit, a default on *args, an unclosed bracket
    // and a "/" with nothing before it.
    for (const char* bad : {"a=1, b", "a, a", "*, *", "**kw, a", "1a", "a, ", "*args=1", "(a", "/, a"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_signature(bad), std::invalid_argument);
    }
}

TEST(CallErrors, Wording) {
    using namespace fl::text;
    struct Case { std::string got, want; };
    // The numbers are the fewest and most positional arguments accepted, those given, and the
    // keyword-only ones given. Equal limits shorten "from 1 to 3" to one number, and "was" follows
    // a given count of 1.
    const Case cases[] = {
        {too_many_positional("f", 2, 2, 3, 0), "f() takes 2 positional arguments but 3 were given"},
        {too_many_positional("f", 1, 1, 2, 0), "f() takes 1 positional argument but 2 were given"},
        {too_many_positional("C.m", 1, 3, 4, 0), "C.m() takes from 1 to 3 positional arguments but 4 were given"},
        {too_many_positional("f", 0, 0, 1, 0), "f() takes 0 positional arguments but 1 was given"},
        {too_many_positional("f", 1, 1, 2, 1),
         "f() takes 1 positional argument but 2 positional arguments (and 1 keyword-only argument) were given"},
        {missing_arguments("f", "positional", {"a"}), "f() missing 1 required positional argument: 'a'"},
        {missing_arguments("f", "positional", {"a", "b"}), "f() missing 2 required positional arguments: 'a' and 'b'"},
        {missing_arguments("f", "keyword-only", {"a", "b", "c"}),
         "f() missing 3 required keyword-only arguments: 'a', 'b', and 'c'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.got, c.want);
    }
}
