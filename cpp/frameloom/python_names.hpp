// python_names.hpp: a name as Python reads it. The parser reads an identifier that is not ASCII
// in its NFKC form (PEP 3131): `ｄｆ` (fullwidth letters) and `𝐝𝐟` are both the name df, and so
// does pandas read the names of its expressions. Its tokenizer's strings are the names as written.
#pragma once

#include "frameloom/py.hpp"

#include <algorithm>
#include <string>

namespace fl {

// `text` in its NFKC form, asked of Python's unicodedata; ASCII text is its own.
inline py::str nfkc(py::handle text) {
    if (PyUnicode_IS_ASCII(text.ptr())) return py::reinterpret_borrow<py::str>(text);
    return py::module_::import("unicodedata").attr("normalize")("NFKC", text);
}

// The same of UTF-8 text.
inline std::string nfkc(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
    return nfkc(py::str(text)).cast<std::string>();
}

}  // namespace fl
