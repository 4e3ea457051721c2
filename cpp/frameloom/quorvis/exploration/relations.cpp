// relations.cpp: the exploration module's views of column pairs (see exploration.hpp).
#include "exploration.hpp"

namespace flx {

void define_relations(py::module_&) {}

}  // namespace flx
