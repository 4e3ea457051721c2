// type_cast_code.hpp: the pandas expressions that convert a column to an integer or a float
// type, chosen by the kind of the column's current dtype. Plain C++, no Python: the
// conversion modules classify the dtype and hand in the column's expression.
#pragma once

#include <string>

namespace fl::type_cast {

// What the conversion code must know of a column's current dtype.
enum class Source {
    NumpyBool,      // bool
    NumpyInteger,   // int8 ... uint64
    NumpyFloat,     // float16 ... float64
    NullableFloat,  // Float32, Float64
    Nullable,       // Int8 ... UInt64, boolean
    Datetime,       // datetime64 of any unit or time zone, timedelta64
    Text,           // object, string, category: values that may or may not be numbers
    Mixed,          // several columns of different dtypes
    Other,          // anything else (complex, period, interval, ...)
};

// An integer target: the numpy type for columns without missing values and the pandas
// nullable type of the same width.
struct IntegerTarget {
    std::string plain;     // "int64", "int32", "uint8", or "int" where the code says so
    std::string nullable;  // "Int64", "Int32", "UInt8"
};

struct IntegerOptions {
    bool coerce_text = false;  // text that is no number becomes missing (pd.to_numeric)
    bool bool_as_int = false;  // a plain bool column is written `.astype(int)`
};

inline std::string astype(const std::string& dtype, const std::string& keywords = "") {
    return ".astype('" + dtype + "'" + keywords + ")";
}

// `column` converted to the integer `target`. pandas' cast to a nullable integer type refuses
// values with decimal places and values out of range, where numpy's cast would truncate
// them or wrap around silently; every cast that may meet such values goes through it.
// `widening`: the column's numpy type fits into the target without loss (int8 into int64).
// `keywords`: the option keywords (", name=value" or empty), written into the last call.
inline std::string integer_code(const std::string& column, const IntegerTarget& target, Source source,
                                bool has_na, bool widening, const IntegerOptions& options,
                                const std::string& keywords = "") {
    // pandas' nullable floats truncate when cast to a nullable integer: numpy's floats do not.
    const std::string via_float = source == Source::NullableFloat ? astype("float64") : "";
    if (options.coerce_text && (source == Source::Text || source == Source::Other))
        return "pd.to_numeric(" + column + ", errors='coerce')" + astype(target.nullable, keywords);
    if (has_na) return column + via_float + astype(target.nullable, keywords);
    if (options.bool_as_int && source == Source::NumpyBool) return column + ".astype(int" + keywords + ")";
    // Dates and durations become their count of time units since the epoch.
    if (widening || source == Source::Datetime) return column + astype(target.plain, keywords);
    return column + via_float + astype(target.nullable) + astype(target.plain, keywords);
}

// `column` converted to float64; with `coerce_text`, text that is no number becomes missing.
inline std::string float64_code(const std::string& column, Source source, bool coerce_text,
                                const std::string& keywords = "") {
    if (coerce_text && (source == Source::Text || source == Source::Other))
        return "pd.to_numeric(" + column + ", errors='coerce'" + keywords + ")" + astype("float64");
    return column + astype("float64", keywords);
}

// `column` converted to booleans when some of its values are missing. numpy's bool would make
// every missing value True; pandas' nullable boolean keeps them missing, and every other value
// becomes what Python's bool() makes of it. pandas' own nullable types cast straight across; the
// others go through bool() value by value, after their missing values (NaT too, which the
// nullable boolean refuses) became NaN.
inline std::string boolean_with_missing_code(const std::string& column, Source source,
                                             const std::string& keywords = "") {
    if (source == Source::Nullable || source == Source::NullableFloat) return column + astype("boolean", keywords);
    return column + ".astype(object).where(" + column + ".notna()).map(bool, na_action='ignore')" +
           astype("boolean", keywords);
}

}  // namespace fl::type_cast
