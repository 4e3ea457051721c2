// summaries.cpp: the exploration module's column summaries, glimpse and overview (see exploration.hpp).
#include "exploration.hpp"

namespace flx {

void define_summaries(py::module_&) {}

}  // namespace flx
