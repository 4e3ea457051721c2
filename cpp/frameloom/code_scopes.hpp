// code_scopes.hpp: where code names a variable of the notebook, as Python's own scoping reads it
// (ast and symtable, asked through pybind11): a name that resolves to the module's namespace, and
// `@name` in the expression string of a `.query(...)` or `.eval(...)` call. Parameters, keyword
// arguments, comprehension variables and the names of class bodies and function locals are the
// code's own; `global name` in a function and a walrus in a comprehension bind the notebook's.
#pragma once

#include "frameloom/py.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fl::code {

// How a place is renamed: as it stands; an import that binds the name without `as` (`from m
// import df`), which needs one; `import df.sub`, which binds the package `df` and is renamed as
// `import df.sub as df_1, df as df_1` (the package bound last); the target of an augmented
// assignment whose read is the notebook's name and whose binding is not (a class body's `df *= 1`
// becomes `df = df_1; df *= 1`).
enum class Form { Plain, ImportAs, DottedImport, AugmentedRead };

// A place in UTF-8 source that names `name`, byte offsets [start, end) (a dotted import: the
// whole dotted name).
struct NotebookReference {
    std::size_t start;
    std::size_t end;
    std::string name;
    Form form;
};

// The places where `source` names one of `names` in the notebook's namespace, in source order;
// none where Python cannot parse it (it can tell nothing then). Where `typed` is given, `source`
// is a step's code, which quotes labels and values as literals and holds the texts in `typed`
// as the user typed them: a literal's `@name` is read only in a literal the user typed (see
// typed_literal), as a value such as '@df' is data; `frames` are the names by which the step's
// code and those texts may name the same frame (the names in `names` are).
std::optional<std::vector<NotebookReference>> notebook_references(const std::string& source,
                                                                  const std::set<std::string>& names,
                                                                  const std::vector<std::string>* typed = nullptr,
                                                                  const std::set<std::string>& frames = {});

// `source` with each place that names a key of `renames` in the notebook's namespace, in any
// spelling that Python reads as that name, renamed to its value; the rest stays as it is, byte for
// byte. Unchanged where Python cannot parse it.
// `typed` and `frames` as for notebook_references (the new names are among `frames`).
std::string rename_notebook_names(const std::string& source, const std::vector<std::pair<std::string, std::string>>& renames,
                                  const std::vector<std::string>* typed = nullptr, std::set<std::string> frames = {});

// The plain names of the expressions that `pd.eval(...)` calls in `source` read as variables
// (by whatever name the code's imports give pandas' eval), wherever they stand: names that code
// uses, as Python reads them (see python_names.hpp). None where Python cannot parse it.
std::vector<std::string> pandas_eval_names(const std::string& source);

}  // namespace fl::code
