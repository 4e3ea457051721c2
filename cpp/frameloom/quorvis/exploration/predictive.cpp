// predictive.cpp: the exploration module's predictive-power, pattern and correlation views (see exploration.hpp).
#include "exploration.hpp"

namespace flx {

void define_predictive(py::module_&) {}

}  // namespace flx
