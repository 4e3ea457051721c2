// Cursor index to jedi's (line, column).
#include "frameloom/widgets/text_cursor.hpp"

#include <gtest/gtest.h>

using fl::text::cursor_line_column;

TEST(CursorLineColumn, LinesAndColumns) {
    struct Case { const char* before; std::size_t line, column; };
    const Case cases[] = {
        {"", 1, 0},
        {"df.he", 1, 5},
        {"x = 1\n", 2, 0},
        {"x = 1\ndf.he", 2, 5},
        {"a\r\nb\rcd", 3, 2},          // "\r\n" is one break, a lone "\r" another
        {"a\r", 2, 0},                 // cursor between "\r" and "\n": start of the next line
        {"\xc3\xa4\xc3\xb6x", 1, 3},   // "äöx": characters, not bytes
        {"\xf0\x9f\x90\x8d\n\xe2\x82\xac", 2, 1},  // a 4-byte and a 3-byte character
        {"a\fb\x0b", 1, 4},            // form feed and vertical tab are no line breaks for jedi
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        auto at = cursor_line_column(c.before);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
}
