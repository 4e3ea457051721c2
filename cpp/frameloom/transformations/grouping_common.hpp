// grouping_common.hpp: what the two group-by steps (grouping_step, grouping_rename_step)
// share: the names and code of aggregations, the column kinds each aggregation accepts,
// the checks made before a group-by runs, and the pieces of the group-by code.
//
// Compiled into both modules; every Python name it needs comes from the calling module's
// globals (`g`), so tests and users that replace a module attribute see the effect.
#pragma once

#include "frameloom/py.hpp"
#include "frameloom/function.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace fl::grouping {

// The aggregation whose result is the number of the group, not a reduction of a column.
constexpr auto kGroupNumber = "ngroup";

// One column of the aggregated table: the aggregated column's label, the pandas name of
// the aggregation and the result column's name.
struct ResultColumn {
    py::object column;
    py::object aggregation;
    py::object name;
};

// The (column, aggregation, name) triples of a Python list.
std::vector<ResultColumn> result_columns(py::handle triples);
// The triples as a Python list.
py::list to_python(const std::vector<ResultColumn>& columns);

bool is_group_number(py::handle aggregation);

// `item in container`, as Python tests it (== for lists, hashing for dicts and sets).
bool contains(py::handle container, py::handle item);

// The name of the column that aggregating `column` with `aggregation` gives: the label's
// text, "_" and the aggregation, as the flattening of two-level labels writes it.
py::str result_name(py::handle column, py::handle aggregation);

// True when `name` can stand as a keyword argument and reach pandas unchanged: an
// identifier, no reserved word, and unchanged by NFKC normalization (the parser would
// silently rename the column). Decided without running anything.
bool usable_as_keyword_argument(py::handle name);

// The code of an aggregation in a named aggregation: a quoted pandas name, or for the
// mean absolute deviation (gone from pandas 2) a function that computes it.
py::str aggregation_code(const fl::Globals& g, py::handle aggregation);
// The same as an item of a list of aggregations: the function carries the name "mad".
py::str aggregation_list_item(const fl::Globals& g, py::handle aggregation);

// The frame the step's run starts from: the interface's current frame, or the frame
// before the step when the step is the newest one and runs again.
py::object input_df(py::handle step);

class ColumnFacts;

// The columns of one frame with what the checks and the code have learned of them. On a
// million objects a scan costs more than the rest of the step, so each column is scanned
// at most once and only for what is asked of it. Made for one call of a hook and dropped
// with it. During a step's run what it learned is kept for the other hooks of that run (the
// validation and the code ask the same of the same columns), as plain data without the
// frame; outside a run, and in the next one, everything is learned anew: between two runs,
// or two calls of a hook made by hand, the frame may be another one or changed in place.
class FrameColumns {
public:
    FrameColumns(const fl::Globals& g, py::object df);
    ~FrameColumns();
    FrameColumns(const FrameColumns&) = delete;
    FrameColumns& operator=(const FrameColumns&) = delete;

    const py::object& df() const { return df_; }
    // The one column `label` names; refuses (FrameloomError) a label of several columns.
    ColumnFacts& of(py::handle label);

private:
    fl::Globals g_;
    py::object df_;
    long long run_;  // the step run in progress, or -1
    // By the column's position: labels need not be hashable or comparable.
    std::vector<std::pair<py::ssize_t, std::unique_ptr<ColumnFacts>>> known_;
};

// Checks before running: each raises FrameloomError (from `g`) with a text for the user.
// Group-by columns: at least one, each label names exactly one column and none is chosen twice.
void check_group_columns(const fl::Globals& g, FrameColumns& frame, py::handle keys);
// At least one result column; every aggregated column is one column; every aggregation fits
// its column's data.
void check_aggregations(const fl::Globals& g, FrameColumns& frame, const std::vector<ResultColumn>& columns);
// Every result column has a name of its own (new table: beside the group-by columns; new
// columns: beside the frame's columns), and no name is one that pandas' agg() keeps for
// itself. `existing_advice` ends the text for a name the frame already has.
void check_result_names(const fl::Globals& g, py::handle df, py::handle keys,
                        const std::vector<ResultColumn>& columns, bool merge, const char* existing_advice);

// One named aggregation of a row: {name: (column, aggregation)}.
py::dict robust_aggregation_dict(py::handle name, py::handle column, py::handle aggregation);
// The same in keyword form: name=(<column>, <aggregation>).
py::str simple_aggregation_code(const fl::Globals& g, py::handle name, py::handle column, py::handle aggregation);

// The robust form of named aggregations: `**{name: (column, aggregation), ...}` from the
// rows' get_robust_aggregation_dict() merged into one dictionary, so that a repeated name
// keeps its first place and takes the later row's pair; any name can stand there.
py::str robust_aggregation_code(const fl::Globals& g, py::handle rows);

// `<DF_OLD>.groupby(<keys>)`, with `observed=True` for categorical keys and `sort=False`
// for keys whose values cannot be put in order.
py::str groupby_call(const fl::Globals& g, FrameColumns& frame, py::handle keys);
// `.agg(<code>)`, or the groups without columns when the group number is all there is.
py::str aggregation_call(py::handle code);
// The lines after the aggregation: flattening two-level labels, inserting the group numbers
// at their places, then turning the group-by columns back into columns (`reset_index`).
// Without any of these, `.reset_index()` on the aggregation line itself (or nothing).
// `df_name` is the name of the result's variable in the generated code.
py::str normalization_code(const fl::Globals& g, py::handle df_name, bool flatten,
                           const std::vector<ResultColumn>& columns, bool reset_index);
// `<df_new> = <df_old>.join(<table>, on=<keys>)`: every row of the input, in order, with
// its index; rows of a group that has no result (a missing key) get missing values.
py::str join_code(py::handle df_new, py::handle df_old, py::handle table, py::handle keys_code);
// Where the aggregation line puts its table: DF_NEW for a new table; for new columns a
// temporary frame that the join line then adds to the input rows.
py::object aggregation_target(const fl::Globals& g, bool merge);
// `code`, which fills aggregation_target(g, merge), then for new columns the line that joins
// that table to the input rows on the group-by columns `keys`.
py::str with_join(const fl::Globals& g, py::handle code, bool merge, py::handle keys);

// ---------------------------------------------------------------- the steps

// Whether the step's result joins the frame as new columns (else it is a new table).
bool merges(py::handle step);
// The chosen group-by columns, as a list.
py::object groupby_keys(py::handle step);

// __init__(self, *args, **kwargs) of a group-by step: the base's, then the group-by columns
// (as (text, label) pairs, so that a label that is itself a pair stays one column), the
// module's AggregationSection and the choice of new table or new columns, `merge_width` wide.
void init_step(const fl::Args& a, const fl::Globals& g, const char* merge_width);

// render(self) of a group-by step: `heading` above the group-by columns, `gap` (or nothing)
// before the aggregation section, and the name of the result under the step's own "and store
// result as", without the base's "Store result as" row that said it a second time.
void render_step(const fl::Globals& g, py::handle step, const char* title, const char* heading, const char* gap);

// The rows of an aggregation section, after its base's __init__: the first row, its add
// button and `heading` above them.
void init_section_rows(const fl::Globals& g, py::handle section, const char* heading);

// The step's usage record: the kind of result and the number of group-by columns.
py::dict step_metainfos(py::handle step);

// has_valid_simple_syntax(self) of a calculation row: whether its get_new_column_name() can
// stand as a keyword argument; decided from the name alone, nothing is run.
py::object has_valid_simple_syntax(const fl::Args& a);

// What both step modules import: the names that this file and the steps look up.
void import_common(py::module_& m);

// reset_preview_columns_selection(self): a new table has columns of its own.
py::object reset_preview_columns_selection(const fl::Args& a);
// test_select_merge_result(self, merge_result)
py::object test_select_merge_result(const fl::Args& a);

}  // namespace fl::grouping
