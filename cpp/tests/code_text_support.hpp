// What the tests of the code readers share: the word characters of Python names, and a text
// of code points shown as bytes.
#pragma once

#include <string>
#include <string_view>

namespace code_text {

inline bool is_word(char32_t c) {
    return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c > 0x7f;
}

// ASCII as it is, every other code point as '?'.
inline std::string narrow(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace code_text
