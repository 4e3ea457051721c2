// option_tables.hpp: tables of choices shared by modules: the frequencies a person can choose
// for a datetime column (the step that changes a frame's frequency and the time-series views
// of the exploration), and the making of a dropdown's choices from such a table.
#pragma once

#include "frameloom/py.hpp"

#include <cstddef>
#include <utility>

namespace fl::options {

// (label, pandas offset alias), in pandas 2.2's spelling: the labels of the old aliases
// "H", "S", "M", "SM", "Q", "AS", "A" and "N" stay, their aliases are now the current ones
// ("M" is now "ME", "H" is "h" ...).
inline const std::pair<const char*, const char*> kFrequencyOptions[] = {
    {"Day(s)", "D"},
    {"Business day(s) (weekday)", "B"},
    {"Hour(s)", "h"},
    {"Minute(s)", "min"},
    {"Second(s)", "s"},
    {"Week(s)", "W"},
    {"Month(s) (start)", "MS"},
    {"Month(s) (end date)", "ME"},
    {"Semi month(s) (start)", "SMS"},
    {"Semi month(s) (end date)", "SME"},
    {"Quarter(s) (start)", "QS"},
    {"Quarter(s) (end date)", "QE"},
    {"Year(s) (start)", "YS"},
    {"Year(s) (end date)", "YE"},
    {"Millisecond(s)", "ms"},
    {"Microsecond(s)", "us"},
    {"Nanosecond(s)", "ns"},
};

// A table of (label, value) rows as a list of tuples: the choices of a dropdown.
template <std::size_t N>
py::list option_list(const std::pair<const char*, const char*> (&options)[N]) {
    py::list pairs;
    for (const auto& option : options) pairs.append(py::make_tuple(option.first, option.second));
    return pairs;
}

// FREQUENCY_OPTIONS
inline py::list frequency_options() { return option_list(kFrequencyOptions); }

}  // namespace fl::options
