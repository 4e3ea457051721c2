// frame_history.hpp: the parts of frameloom.frame_history, one source each: the history and its
// moves (history.cpp), the names the cell binds (cell_names.cpp), normalization
// (normalization.cpp) and the code export with the history view (code_export.cpp). module.cpp
// initialises the module and builds DfManager from the method bodies declared here.
#pragma once

#include "frameloom/class_builder.hpp"
#include "frameloom/py.hpp"

#include <initializer_list>
#include <vector>

namespace fl::history {

inline constexpr const char* kModuleName = "frameloom.frame_history";

// Globals of this module are read at every use, as Python code would: names imported at
// load (pd, widgets, get_option, ...) can be replaced on the module.
inline const fl::Globals global{kModuleName};

using fl::is_instance;
using fl::join;
using fl::truthy;

inline py::object text(const char* value) { return py::str(value); }

// ---------------------------------------------------------------- history.cpp: entries and records

// The key of a step in the manager's store of accepted records: its identity.
py::object step_key(py::handle step);
// The record of a history entry as the manager accepted it (see history.cpp).
py::object record_of(py::handle self, py::handle entry);
py::object frame_of(py::handle self, py::handle entry);
// Whether the frame that stands before the newest step still exists.
bool previous_frame_exists(py::handle self);

// The kernel's variables: what the manager bound is remembered by identity, a weak reference.
py::object identity_ref(py::handle value);
bool refers_to(py::handle ref, py::handle value);
bool holds_ref_to(py::dict refs, py::handle name, py::handle value);

// The names of the cell's frames other than its input that the typed code of `record` named, as
// the export writes them at the record's place in the history (`written`: each earlier result's
// name as the record wrote it, and the name it is written under now): see StepNames::frames.
py::object typed_frames(py::dict record, py::dict written, py::dict renamed);
// Every name that the cell's code uses: the cell's own text, the code before the steps and the
// code of every step, also the undone ones (Redo brings them back), and `more`.
py::set names_in_the_cells_code(py::handle self, py::handle more = py::none());

// ---------------------------------------------------------------- cell_names.cpp

// Whether the user typed the name of a record's result: the export keeps such a name as it is.
bool typed_name(py::dict record);
// `name` as the export writes it, after the renames `renamed` ({name: the name instead}).
py::object renamed_as(py::dict renamed, py::handle name);

struct StepNames {
    py::object input, result;
    bool typed;
    // The names of the cell's frames that the step's typed code named, other than its input, that
    // the export writes otherwise now: {the name as written: the name now}, or None.
    py::object frames;
};

// The names the export writes: the frame's, and each history entry's input and result.
struct ExportNames {
    py::object origin;
    std::vector<StepNames> steps;

    py::object current() const { return steps.empty() ? origin : steps.back().result; }
    py::object penultimate() const { return steps.size() < 2 ? origin : steps[steps.size() - 2].result; }
};

ExportNames export_names(py::handle self);
// The names of its own that the code before the steps binds, as the export writes them.
py::list setup_names(py::handle self);
// Whether the cell binds the frame's name with no step left.
bool keeps_frame_name(py::handle self);
bool exports_code(py::handle self);
// Whether an interface shows this history.
bool is_shown(py::handle self);
// The names that the cells of the other interfaces shown bind.
py::set names_of_other_interfaces(py::handle self);
// The cell's name `name` becomes a name that no variable, no other interface and no other
// line of this history holds.
void rename_in_export(py::handle self, py::handle name);
// The history follows the cells the user runs (IPython's cell callbacks).
void follow_the_users_cells(py::handle self);
// `name`, a frame's of this history, as the cell writes it now: through the renames of the
// histories that took over its names (a loader's frame replaced it).
py::object as_written_now(py::handle self, py::object name);
// The words of the text `source` (each run of word characters, as `re` reads `\w+`), found in
// one reading of the text, and the names Python reads in them: a name that is none of them is not
// in the text as a whole word.
py::set words_of(py::handle source);
// IPython's form of the cell `source` that ran as number `count` (its %magics turned into calls).
py::object python_form(py::handle source, py::handle count);

// Calls `visit(node)` for the syntax tree `tree` and each node below it, but for the nodes of
// the kinds `skipped` (a class or a tuple of classes of `ast`) and all below them.
template <class Visit>
void for_each_node(py::handle tree, py::handle skipped, Visit&& visit) {
    py::object children = py::module_::import("ast").attr("iter_child_nodes");
    // A stack of its own: a cell's nesting is as deep as the parser takes it.
    std::vector<py::object> pending{py::reinterpret_borrow<py::object>(tree)};
    while (!pending.empty()) {
        py::object node = pending.back();
        pending.pop_back();
        if (is_instance(node, skipped)) continue;
        visit(node);
        for (py::handle child : children(node)) pending.push_back(py::reinterpret_borrow<py::object>(child));
    }
}

// ---------------------------------------------------------------- code_export.cpp: typed texts

// The renames that the texts the user typed into the step of `record` follow (`names`: its entry of
// export_names): each frame of the cell they named, from its name as the step ran to its name now.
py::dict typed_renames(py::dict record, const StepNames& names);
// `text`, code the user typed, renamed by `renames` where it names the notebook's variables; the
// bare names of a formula that are its columns (`column_names`; None for code) stay.
py::object rename_typed_text(py::handle text, py::dict renames, py::handle column_names);
// The texts that `quotes` ([(start, end, typed text, column names or None)]) quote: what the user
// typed, where the rest of the code it stands in is the steps' own (see replace_variable_names).
py::list quoted_texts(py::handle quotes);
// The texts the user typed into the step of `record`, as its description quotes them.
py::list typed_texts(py::dict record);
// A text and where it quotes code the user typed: [(start, end, typed text, column names or None)].
struct Quoted {
    py::object text;
    py::list quotes;
};
// The description of the history entry `step` with its quotes of typed code under today's names.
Quoted description_now(py::handle self, py::handle step, const StepNames& names);
// The export of all steps (get_transformations_code) and, `with_quotes`, where its comments quote
// typed code, each quote under the names the export writes.
Quoted export_of(py::handle self, bool with_quotes);

// ---------------------------------------------------------------- indirect_bindings.cpp

// The names of `watched` that the cell `source` (whose words are `words`), run as number `count`,
// bound where its text does not name them: by calling a function of the user's that stores one as
// a global, or by a star import of a module that holds one. A cell that names none of the user's
// functions that store one, and star-imports nothing, is not parsed.
py::frozenset names_bound_out_of_sight(py::handle source, py::handle count, py::handle watched, py::handle words);

// ---------------------------------------------------------------- normalization.cpp

// A new frame that shares the values of `df`.
py::object shallow_copy(py::handle df);
// The lines of the normalization block of the history view, heading first; none when the
// caller's frame needed no normalization.
std::vector<const char*> normalization_lines(py::handle self);

// ---------------------------------------------------------------- method bodies, by source

// history.cpp
py::object init(const fl::Args& a);
py::object register_wrangler(const fl::Args& a);
py::object register_tab_section(const fl::Args& a);
py::object get_current_df(const fl::Args& a);
py::object get_penultimate_df(const fl::Args& a);
py::object get_current_df_name(const fl::Args& a);
py::object get_penultimate_df_name(const fl::Args& a);
py::object get_preview_columns_selection(const fl::Args& a);
py::object get_initial_user_code(const fl::Args& a);
py::object user_added_transformations(const fl::Args& a);
py::object undo_is_possible(const fl::Args& a);
py::object redo_is_possible(const fl::Args& a);
py::object is_new_transformation(const fl::Args& a);
py::object set_preview_columns_selection(const fl::Args& a);
py::object set_initial_user_code(const fl::Args& a);
py::object update_transformation(const fl::Args& a);
py::object undo(const fl::Args& a);
py::object redo(const fl::Args& a);
py::object try_to_move_last_item_to_another_list(const fl::Args& a);
py::object notify_df_did_change(const fl::Args& a);
py::object notify_names_did_change(const fl::Args& a);
py::object follow_names(const fl::Args& a);
py::object may_bind(const fl::Args& a);
py::object maybe_update_kernel_symbols(const fl::Args& a);
py::object take_binding_notice(const fl::Args& a);
py::object get_symbols_with_masked_df(const fl::Args& a);
py::object user_imported(const fl::Args& a);
// The class EarlierRun: an earlier run of a step that was run again as a newer step.
py::object build_earlier_run(py::module_& m);

// cell_names.cpp
py::object frame_binding_code(const fl::Args& a);
py::object follow_the_users_names(const fl::Args& a);
py::object cell_position(const fl::Args& a);
py::object names_of_other_interfaces_method(const fl::Args& a);
py::object take_over_names(const fl::Args& a);
py::object record_own_binding(const fl::Args& a);
py::object before_cell(const fl::Args& a);
py::object after_cell(const fl::Args& a);

// normalization.cpp
py::object is_valid_df_index(const fl::Args& a);
py::object all_columns_are_strings(const fl::Args& a);
py::object has_duplicate_list_entries(const fl::Args& a);
py::object create_unique_column_names(const fl::Args& a);
py::object df_needs_normalization(const fl::Args& a);
py::object maybe_perform_normalization(const fl::Args& a);
py::object maybe_convert_series_to_frame(const fl::Args& a);
py::object maybe_flatten_columns(const fl::Args& a);
py::object maybe_reset_index(const fl::Args& a);
py::object maybe_turn_column_names_into_strings(const fl::Args& a);
py::object maybe_rename_duplicate_column_names(const fl::Args& a);
py::object df_was_normalized(const fl::Args& a);
py::object maybe_add_initial_normalization_code(const fl::Args& a);
py::object maybe_add_normalization_descriptions(const fl::Args& a);
py::object maybe_normalize_transformation(const fl::Args& a);
py::object maybe_convert_series_to_frame_new(const fl::Args& a);
py::object maybe_flatten_columns_new(const fl::Args& a);
py::object maybe_reset_index_new(const fl::Args& a);
py::object maybe_turn_column_names_into_strings_new(const fl::Args& a);
py::object maybe_rename_duplicate_column_names_new(const fl::Args& a);

// code_export.cpp
py::object get_transformations_code(const fl::Args& a);
py::object update_live_code_export(const fl::Args& a);
py::object update_jupyter_cell(const fl::Args& a);
py::object bind_frame_name(const fl::Args& a);
py::object render_steps(const fl::Args& a);
py::object maybe_add_user_transformation_descriptions(const fl::Args& a);
py::object update_steps_view(const fl::Args& a);
py::object open_edit_last_transformation(const fl::Args& a);
py::object show_typed_texts_under_todays_names(const fl::Args& a);

}  // namespace fl::history
