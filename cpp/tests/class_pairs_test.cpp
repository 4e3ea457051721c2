// The complete rows of each pair of classes of two category columns.
#include "frameloom/quorvis/class_pairs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using fl::quorvis::CodedColumn;

namespace {

// Holds the arrays behind a CodedColumn. A row's code is an index into classes, which gives the
// class of that value; -1 stands for a missing value in codes and for a value without a class in
// classes. column() hands out pointers into the two vectors, so the struct must outlive the column
// and keep its vectors unchanged meanwhile.
struct Coded {
    std::vector<std::int64_t> codes, classes;
    std::size_t n_classes;
    CodedColumn column() const { return {codes.data(), classes.data(), classes.size(), n_classes}; }
};

}  // namespace

// The table is flat, with the pair at x class * number of y classes + y class. In the second case
// the pairs (0, 1) twice, (1, 0) once and (2, 1) twice land at 1, 2 and 5, which gives {0, 2, 1,
// 0, 0, 2}.
TEST(CountClassPairs, CountsEachCompleteRowInItsPairOnce) {
    struct Case {
        const char* why;
        Coded x, y;
        bool counted;
        std::vector<std::int64_t> table;  // x class by x class, then y class
    };
    const Case cases[] = {
        {"no rows: every pair 0", {{}, {0, 1}, 2}, {{}, {0}, 1}, true, {0, 0}},
        {"pairs that never meet stay 0", {{0, 0, 1, 2, 2}, {0, 1, 2}, 3}, {{1, 1, 0, 1, 1}, {0, 1}, 2}, true,
         {0, 2, 1, 0, 0, 2}},
        // Rows by class: (1, 1), (0, 1), (0, 0).
        {"classes in another order than the values", {{0, 1, 1}, {1, 0}, 2}, {{0, 0, 1}, {1, 0}, 2}, true,
         {1, 1, 0, 1}},
        {"a missing value in either column counts nowhere", {{0, -1, 0, 1}, {0, 1}, 2}, {{0, 0, -1, 0}, {0}, 1},
         true, {1, 1}},
        {"a value only in incomplete rows needs no class", {{0, 1}, {0, -1}, 1}, {{0, -1}, {0}, 1}, true, {1}},
        {"a complete row whose value has no class", {{0, 1}, {0, -1}, 1}, {{0, 0}, {0}, 1}, false, {}},
        {"a class beyond the classes", {{0}, {3}, 2}, {{0}, {0}, 1}, false, {}},
        {"a code beyond the values", {{2}, {0, 1}, 2}, {{0}, {0}, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts with a stale entry, so a count that added to the old contents or kept the old
        // size would fail.
        std::vector<std::int64_t> table{99};
        EXPECT_EQ(fl::quorvis::count_class_pairs(c.x.column(), c.y.column(), c.x.codes.size(), table), c.counted);
        // After a refusal the contents of the table are left open, so only the return value is
        // compared.
        if (c.counted) {
            EXPECT_EQ(table, c.table);
        }
    }
}

TEST(CountClassPairs, MarksCompleteRowsAndTheRowsOfOneClass) {
    const Coded x{{1, -1, 0, 1, 0}, {1, 0}, 2};
    const std::vector<std::int64_t> y_codes{0, 0, 0, -1, 2};
    // A plain array, because std::vector<bool> packs its bits and has no bool* to pass. It starts
    // uninitialized, so the false marks must be written too.
    std::unique_ptr<bool[]> marks(new bool[5]);
    // Row 4 counts as complete although its y code is 2: only a missing code matters here, and no
    // y classes are passed.
    EXPECT_EQ(fl::quorvis::mark_complete_rows(x.codes.data(), y_codes.data(), 5, marks.get()), 3u);
    EXPECT_EQ(std::vector<bool>(marks.get(), marks.get() + 5), (std::vector<bool>{true, false, true, false, true}));
    // Value 1 has class 0: rows 0 and 3, but row 3 misses its y value.
    fl::quorvis::mark_rows_of_class(x.column(), y_codes.data(), 5, 0, marks.get());
    // Rows 2 and 4 still hold true from the call before, so this also checks that the marks of
    // other classes are cleared.
    EXPECT_EQ(std::vector<bool>(marks.get(), marks.get() + 5), (std::vector<bool>{true, false, false, false, false}));
}
