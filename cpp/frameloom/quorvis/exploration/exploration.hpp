// exploration.hpp: what the sources of frameloom.quorvis.__modules__, the exploration
// module, share: the module's name, its globals, and the definition of a decorated view.
//
// The module is one extension module built from one source per family of views: column
// summaries, glimpse and overview (summaries*.cpp), column pairs (relations*.cpp),
// predictive power and correlations (predictive*.cpp). Every function finds what it calls
// in the module namespace when it runs, so the families only meet by name.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <initializer_list>
#include <vector>

namespace fl::quorvis {

constexpr auto kModule = "frameloom.quorvis.__modules__";

// The module's globals, read at call time as a Python function reads them.
inline const fl::Globals global{kModule};

// Makes `fn` a function of the module, applies the decorators named (outermost first, as
// they stand above a `def`; each looked up in the module now, applied innermost first) and
// binds the result under the function's name. Returns what was bound.
py::object define(py::module_& m, fl::Fn fn, std::initializer_list<const char*> decorators = {});

// `df` with its sparse columns as plain ones (a shallow copy; the user's frame is not
// changed), or `df` itself when it has none: the summaries' pandas calls (median, quantiles,
// binning) do not take sparse values.
py::object dense_columns(py::object df);

// f(*args, **kwargs).
py::object call(py::handle function, py::tuple args, py::handle kwargs);

// A new VBox that closes the widgets it stops showing: the outlet of what a click or a choice
// shows (a pair view, a table), which nothing shows again once the next one replaces it.
py::object replacing_outlet();

// The families, called in this order when the module is initialised.
void define_summaries(py::module_& m);   // column summaries, glimpse, overview: up to over_time
void define_relations(py::module_& m);   // column pairs: relation_id_to_id ... _datetime_bivariate_plot
void define_predictive(py::module_& m);  // predictive power, patterns and correlations, last

}  // namespace fl::quorvis
