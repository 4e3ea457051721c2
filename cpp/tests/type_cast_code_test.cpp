// The integer and float conversion code chosen by the source dtype.
#include "frameloom/transformations/type_cast_code.hpp"

#include <gtest/gtest.h>

using fl::type_cast::float64_code;
using fl::type_cast::integer_code;
using fl::type_cast::IntegerOptions;
using fl::type_cast::IntegerTarget;
using fl::type_cast::Source;

// Checks the pandas conversion code generated for integer and float targets. The result is source
// text, compared as a string and never run here. The integer cases vary the source type, missing
// values, widening and options, as these together decide which casts are chained; the float cases
// need just the source and the coercion flag.
TEST(IntegerCode, ChoosesTheCastBySourceAndMissingValues) {
    // Each target pairs the numpy name with the nullable one, which differ in their capital
    // letter.
    const IntegerTarget int64{"int64", "Int64"}, int8{"int8", "Int8"};
    IntegerOptions integer_row;  // the "Integer" row of the single-column step
    integer_row.coerce_text = true;
    integer_row.bool_as_int = true;
    struct Case {
        const char* id;
        IntegerTarget target;
        Source source;
        bool has_na, widening;
        IntegerOptions options;
        const char* code;
    };
    // A checked cast goes through the nullable type first, which raises on values that do not fit,
    // whereas a direct numpy cast would turn 1.5 into 1 or wrap 300 to 44 in int8. With missing
    // values the chain stops at the nullable type, since numpy integers cannot hold them.
    const Case cases[] = {
        {"text becomes missing where it is no number", int64, Source::Text, false, false, integer_row,
         "pd.to_numeric(c, errors='coerce').astype('Int64')"},
        {"missing values keep the nullable type", int64, Source::NumpyFloat, true, false, integer_row,
         "c.astype('Int64')"},
        {"bool as int", int64, Source::NumpyBool, false, true, integer_row, "c.astype(int)"},
        {"a wider integer type takes the values as they are", int64, Source::NumpyInteger, false, true, integer_row,
         "c.astype('int64')"},
        {"floats pass the checked cast", int64, Source::NumpyFloat, false, false, integer_row,
         "c.astype('Int64').astype('int64')"},
        {"nullable floats first become numpy floats", int64, Source::NullableFloat, false, false, integer_row,
         "c.astype('float64').astype('Int64').astype('int64')"},
        {"nullable floats with missing values", int8, Source::NullableFloat, true, false, {},
         "c.astype('float64').astype('Int8')"},
        {"a narrower target is checked", int8, Source::NumpyInteger, false, false, {},
         "c.astype('Int8').astype('int8')"},
        {"text without coercion is checked", int8, Source::Text, false, false, {}, "c.astype('Int8').astype('int8')"},
        {"dates become their epoch count", int64, Source::Datetime, false, false, integer_row, "c.astype('int64')"},
        {"mixed columns are checked", IntegerTarget{"int", "Int64"}, Source::Mixed, false, false, {},
         "c.astype('Int64').astype('int')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(integer_code("c", c.target, c.source, c.has_na, c.widening, c.options), c.code);
    }
}

TEST(IntegerCode, KeywordsGoIntoTheLastCall) {
    // The keyword text brings its own leading comma and goes into the final astype alone, not the
    // checking one before it.
    EXPECT_EQ(integer_code("c", {"int32", "Int32"}, Source::NumpyFloat, false, false, {}, ", copy=True"),
              "c.astype('Int32').astype('int32', copy=True)");
}

TEST(Float64Code, CoercesOnlyText) {
    struct Case {
        Source source;
        bool coerce_text;
        const char* code;
    };
    // Coercion changes the code for text sources alone. Missing values need no separate case,
    // because float64 can hold them as NaN.
    const Case cases[] = {
        {Source::Text, true, "pd.to_numeric(c, errors='coerce').astype('float64')"},
        {Source::Nullable, true, "c.astype('float64')"},
        {Source::Datetime, true, "c.astype('float64')"},
        {Source::Text, false, "c.astype('float64')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(float64_code("c", c.source, c.coerce_text), c.code);
    }
}
