// text_cursor.hpp: where a cursor index into a text lies as (line, column), the way jedi
// counts positions. Plain C++, no Python.
#pragma once

#include <cstddef>
#include <string_view>

namespace fl::text {

struct LineColumn {
    std::size_t line;    // 1-based
    std::size_t column;  // 0-based, in characters (code points)
};

// The position just after `before`, the UTF-8 text in front of the cursor. Lines break at
// "\n", "\r\n" and a lone "\r", as jedi splits code; other characters count one column each.
inline LineColumn cursor_line_column(std::string_view before) {
    LineColumn at{1, 0};
    for (std::size_t i = 0; i < before.size(); ++i) {
        const char c = before[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < before.size() && before[i + 1] == '\n') ++i;
            ++at.line;
            at.column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++at.column;  // continuation bytes belong to the character already counted
        }
    }
    return at;
}

}  // namespace fl::text
