// summaries.cpp: the exploration module's column summaries, glimpse and overview, defined in
// the module's order (see exploration.hpp and summaries.hpp).
#include "summaries.hpp"

namespace fl::quorvis {

void define_summaries(py::module_& m) {
    define_lazy_collections(m);
    define_overview(m);
    define_glimpse(m);
    define_grid_views(m);
    define_column_distributions(m);
    define_tabbed_summary(m);
    define_small_summaries(m);
    define_numeric_stats(m);
    define_category_count(m);
    define_column_summary(m);
    define_datetime_distribution(m);
    define_columns_list(m);
    // Undecorated, and found by name when called: defined last of this family rather than
    // among the predictive-power views, whose sources are another family's.
    define_toggle_output(m);
}

}  // namespace fl::quorvis
