// class_pairs.hpp: the rows of each pair of classes of two category columns, counted in one
// pass over the rows. Plain C++ without Python, so GoogleTest checks it directly.
//
// Each column comes as the codes of its distinct values (one per row, negative where the
// value is missing) and a table that gives, for each distinct value, the position of its
// class in the plot (negative for a value that has no class).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fl::quorvis {

struct CodedColumn {
    const std::int64_t* codes;    // one per row; negative: missing
    const std::int64_t* classes;  // one per distinct value: its class, negative for none
    std::size_t values;           // the number of distinct values
    std::size_t n_classes;
};

// Marks the rows in which neither column is missing (`complete`, one entry per row) and
// returns how many there are.
inline std::size_t mark_complete_rows(const std::int64_t* x_codes, const std::int64_t* y_codes, std::size_t rows,
                                      bool* complete) {
    std::size_t found = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        complete[row] = x_codes[row] >= 0 && y_codes[row] >= 0;
        found += complete[row] ? 1 : 0;
    }
    return found;
}

namespace detail {
// The class of a row's value: -1 for a missing value, -2 for a value outside the column's
// distinct values or classes.
inline std::int64_t class_of(const CodedColumn& column, std::size_t row) {
    const std::int64_t code = column.codes[row];
    if (code < 0) return -1;
    if (static_cast<std::size_t>(code) >= column.values) return -2;
    const std::int64_t position = column.classes[code];
    if (position < 0 || static_cast<std::size_t>(position) >= column.n_classes) return -2;
    return position;
}
}  // namespace detail

// The table of complete rows per pair of classes: entry [i * y.n_classes + j] counts the rows
// whose x value has class i and whose y value has class j; rows with a missing value count
// nowhere. Returns false, with `table` unspecified, when a complete row's value has no class.
inline bool count_class_pairs(const CodedColumn& x, const CodedColumn& y, std::size_t rows,
                              std::vector<std::int64_t>& table) {
    table.assign(x.n_classes * y.n_classes, 0);
    for (std::size_t row = 0; row < rows; ++row) {
        if (x.codes[row] < 0 || y.codes[row] < 0) continue;
        const std::int64_t i = detail::class_of(x, row), j = detail::class_of(y, row);
        if (i < 0 || j < 0) return false;
        ++table[static_cast<std::size_t>(i) * y.n_classes + static_cast<std::size_t>(j)];
    }
    return true;
}

// Marks the complete rows whose x value has the class `wanted` (`marked`, one per row).
inline void mark_rows_of_class(const CodedColumn& x, const std::int64_t* y_codes, std::size_t rows,
                               std::int64_t wanted, bool* marked) {
    for (std::size_t row = 0; row < rows; ++row)
        marked[row] = y_codes[row] >= 0 && detail::class_of(x, row) == wanted;
}

}  // namespace fl::quorvis
