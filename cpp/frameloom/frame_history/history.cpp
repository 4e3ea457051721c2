// history.cpp: the history and its moves: its entries and their records, DfManager's
// construction and getters, a step accepted, undo and redo, and the kernel's variables.
#include "frame_history.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace fl::history {

namespace {

// The record's key of the other frames of the cell that its typed texts named, by the names they
// had as the step ran (see typed_frames).
constexpr auto kWrittenForFrames = "written_for_frame_names";

void require_frame(py::handle df, const char* what) {
    py::object pd = global("pd");
    if (is_instance(df, pd.attr("DataFrame")) || is_instance(df, pd.attr("Series"))) return;
    throw py::type_error(std::string(what) + " must be a pandas DataFrame or Series, not " +
                         Py_TYPE(df.ptr())->tp_name);
}

}  // namespace

// ---------------------------------------------------------------- history entries and their records

// The key of a step in the manager's store of accepted records: its identity.
py::object step_key(py::handle step) { return py::reinterpret_steal<py::object>(PyLong_FromVoidPtr(step.ptr())); }

// The record of a history entry as the manager accepted it. The step base writes a run's
// record into the step before the manager has accepted it, so a run that fails afterwards
// must not show through: the manager reads its own copy of the reference, and falls back
// to the entry's `result` only for entries that did not come through update_transformation.
py::object record_of(py::handle self, py::handle entry) {
    py::object store = py::getattr(self, "_step_records", py::none());
    if (!store.is_none()) {
        PyObject* pair = PyDict_GetItemWithError(store.ptr(), step_key(entry).ptr());
        if (pair) {
            py::tuple accepted = py::reinterpret_borrow<py::tuple>(pair);
            if (accepted[0].ptr() == entry.ptr()) return accepted[1];
        } else if (PyErr_Occurred()) {
            throw py::error_already_set();
        }
    }
    return entry.attr("result");
}

py::object frame_of(py::handle self, py::handle entry) { return record_of(self, entry)["result_df"]; }

namespace {

// Whether `entry` stands for a run of `step`: the step itself, or an earlier run of it.
bool is_run_of(py::handle entry, py::handle step) {
    if (entry.is(step)) return true;
    if (!is_instance(entry, global("EarlierRun"))) return false;
    py::object dict = entry.attr("__dict__");
    return dict.contains("transformation") && py::object(dict["transformation"]).is(step);
}

}  // namespace

// Whether the frame that stands before the newest step still exists. Undo makes it the
// current frame and re-running the newest step starts from it, so neither is offered once
// the undo window has released it (a new step after several undos can bring such a step
// back within undo_levels places of the end).
bool previous_frame_exists(py::handle self) {
    py::object history = self.attr("transformations");
    if (py::len(history) < 2) return true;
    return !frame_of(self, history[py::int_(-2)]).is_none();
}

py::object typed_frames(py::dict record, py::dict written, py::dict renamed) {
    PyObject* found = PyDict_GetItemWithError(record.ptr(), py::str(kWrittenForFrames).ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    if (!found || !PyList_Check(found) || PyList_GET_SIZE(found) == 0) return py::none();
    py::dict now;
    for (py::handle name : py::reinterpret_borrow<py::list>(found)) {
        py::object as = written.contains(name) ? py::object(written[name]) : renamed_as(renamed, name);
        if (!as.equal(name)) now[name] = as;
    }
    return py::len(now) > 0 ? py::object(now) : py::object(py::none());
}

py::set names_in_the_cells_code(py::handle self, py::handle more) {
    py::set names;
    py::object uses = global("names_in_code");
    auto add = [&](py::handle code) {
        if (!PyUnicode_Check(code.ptr())) return;
        for (py::handle name : uses(code)) names.add(name);
    };
    add(self.attr("_initial_user_code"));
    add(self.attr("_setup_code"));
    add(more);
    for (const char* steps : {"transformations", "redo_transformations"})
        for (py::handle step : self.attr(steps)) add(record_of(self, step)["code"]);
    return names;
}

// ---------------------------------------------------------------- the kernel's variables: who bound what

// The kernel's variables are the user's. The manager binds a name only where it holds nothing,
// what the manager bound there itself, or the frame the interface was opened on; or where the
// user typed the name for the result just now. It remembers what it bound by identity: a weak
// reference, so that this record keeps no frame alive beyond the undo window.

namespace {

constexpr auto kRenamedNotice =
    "Your variable <b>{}</b> was left as it is: it holds data that frameloom did not put there. "
    "The result is stored in <b>{}</b>.";
constexpr auto kLeftAloneNotice =
    "Your variable <b>{}</b> was left as it is: it holds data that frameloom did not put there, so "
    "frameloom's frame of that name is not stored in your notebook.";

}  // namespace

py::object identity_ref(py::handle value) {
    PyObject* ref = PyWeakref_NewRef(value.ptr(), nullptr);
    if (ref) return py::reinterpret_steal<py::object>(ref);
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    // A frame type without weak references is held itself: still compared by identity.
    return py::reinterpret_borrow<py::object>(value);
}

bool refers_to(py::handle ref, py::handle value) {
    if (PyWeakref_CheckRef(ref.ptr())) return py::reinterpret_borrow<py::object>(ref)().is(value);
    return ref.is(value);
}

bool holds_ref_to(py::dict refs, py::handle name, py::handle value) {
    PyObject* ref = PyDict_GetItemWithError(refs.ptr(), name.ptr());
    if (!ref && PyErr_Occurred()) throw py::error_already_set();
    return ref && refers_to(ref, value);
}

namespace {

bool is_frame(py::handle value) {
    py::object pd = global("pd");
    return is_instance(value, pd.attr("DataFrame")) || is_instance(value, pd.attr("Series"));
}

py::object notice_text(const char* text, std::initializer_list<py::object> names) {
    py::list escaped;
    for (const py::object& name : names) escaped.append(global("escape")(name));
    return py::str(text).attr("format")(*py::tuple(escaped));
}

}  // namespace

// ---------------------------------------------------------------- DfManager: construction

py::object init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), symbols = a.get("symbols");
    py::object setup_code = a.get("setup_code"), df_name = a.get("df_name");
    py::object initial_user_code = a.get("initial_user_code");
    require_frame(df, "df");

    self.attr("_initial_user_code") = initial_user_code.is_none() ? text("") : initial_user_code;
    self.attr("_setup_code") =
        setup_code.is_none() ? text("") : join({setup_code.attr("strip")(), text("\n")});
    if (py::len(symbols) == 0)
        symbols = fl::from_import("frameloom.setup.kernel_symbols", "get_kernel_symbols")();
    py::object get_option = global("get_option");
    self.attr("show_live_code_export") = get_option("global.show_live_code_export");
    self.attr("undo_levels") = get_option("global.undo_levels");
    self.attr("wrangler") = py::none();
    self.attr("tab_section") = py::none();
    self.attr("_failed_display") = py::none();
    self.attr("_original_df") = df;
    self.attr("original_df_preview_columns_selection") = py::none();
    // A shallow copy suffices: normalization only sets labels, and sets them on new frames.
    py::object working = df;
    if (truthy(self.attr("_df_needs_normalization")(df))) working = shallow_copy(df);
    self.attr("df") = self.attr("_maybe_perform_normalization")(working);
    self.attr("symbols") = symbols;
    if (!df_name.is_none() && truthy(global("is_reserved_name")(df_name))) {
        // The user's own frame called `str` or `px`: the code would call the frame instead of
        // the builtin or the module. The interface knows it by another of its names, or by a
        // fresh one that the export's first line binds; the user's variable stays as it is.
        py::object fresh = global("guess_dataframe_name")(df, symbols);
        if (!symbols.attr("get")(fresh).is(df))
            self.attr("_setup_code") = join({self.attr("_setup_code"), fresh, text(" = "), df_name, text("\n")});
        df_name = fresh;
    }
    // A name of its own never is one that the cell of another interface binds.
    self.attr("_original_df_name") =
        df_name.is_none() ? global("guess_dataframe_name")(working, symbols,
                                                           py::arg("taken") = names_of_other_interfaces(self).attr("__contains__"))
                          : df_name;
    // A guessed name that does not hold the caller's frame is bound by the export's first line
    // (_frame_binding_code): to the variable that holds the frame (a normalized frame's name is
    // guessed from its copy), or to the code that made it.
    self.attr("_unnamed_frame") = py::bool_(df_name.is_none() &&
                                            !symbols.attr("get")(self.attr("_original_df_name")).is(df));
    py::object holder = py::none();
    if (truthy(self.attr("_unnamed_frame"))) {
        holder = global("guess_dataframe_name")(df, symbols);
        // A key that no code can spell (set through globals()) binds nothing either.
        if (!symbols.attr("get")(holder).is(df) || !truthy(holder.attr("isidentifier")())) holder = py::none();
    }
    self.attr("_frame_holder") = holder;
    // The names the export gives instead of the history's (see rename_in_export); the frames the
    // user bound since under the cell's names, by name (weak references), and the questions to
    // the page about where they were bound (see follow_the_users_names).
    self.attr("_exported_names") = py::dict();
    self.attr("_seen") = py::dict();
    self.attr("_position_questions") = py::dict();
    self.attr("_questions_asked") = py::int_(0);
    self.attr("_retired") = py::bool_(false);
    self.attr("_setup_names") = py::list();
    // Where the comments of the code before the steps quote code the user typed (see take_over_names).
    self.attr("_setup_quotes") = py::list();
    // Whether the cell has bound the frame's name (see keeps_frame_name).
    self.attr("_frame_named") = py::bool_(false);
    // The views open beside the interface that show text naming the cell's frames (see _follow_names).
    self.attr("_names_followers") = py::module_::import("weakref").attr("WeakSet")();
    // A loader's frame is bound by the code before the steps under the name the loader gave it.
    self.attr("_follows_cells") = py::bool_(truthy(self.attr("_unnamed_frame")) ||
                                            (!a.get("df_name").is_none() && !setup_code.is_none() &&
                                             !py::object(setup_code.attr("strip")()).equal(text(""))));
    if (truthy(self.attr("_follows_cells"))) follow_the_users_cells(self);
    // The cell's source and the name that the binding was last made from, the binding, and whether
    // it makes the frame (else it stops the run): ((source, name), code, makes).
    self.attr("_frame_binding") = py::none();
    self.attr("transformations") = py::list();
    self.attr("redo_transformations") = py::list();
    // The record of each step as accepted, by the step's identity: (step, record).
    self.attr("_step_records") = py::dict();
    // The kernel's variables, by name: what the manager bound there, and what it wanted there
    // at the last change (both weak references); the user's frames that a step replaced,
    // [record of the step, name, frame], while Undo can put them back; the name the user typed
    // for the step just accepted; the notices of the last change.
    self.attr("_bound") = py::dict();
    py::dict wanted;
    wanted[self.attr("_original_df_name")] = identity_ref(truthy(self.attr("_unnamed_frame")) ? self.attr("df") : df);
    self.attr("_wanted") = wanted;
    self.attr("_replaced") = py::list();
    self.attr("_name_claim") = py::none();
    self.attr("_binding_notices") = py::list();
    return py::none();
}

py::object register_wrangler(const fl::Args& a) {
    a.self().attr("wrangler") = a.get("wrangler");
    return py::none();
}

py::object register_tab_section(const fl::Args& a) {
    a.self().attr("tab_section") = a.get("tab_section");
    return py::none();
}

// ---------------------------------------------------------------- getters and setters

py::object get_current_df(const fl::Args& a) {
    py::object self = a.self();
    if (!truthy(self.attr("_user_added_transformations")())) return self.attr("df");
    return frame_of(self, self.attr("transformations")[py::int_(-1)]);
}

py::object get_penultimate_df(const fl::Args& a) {
    py::object self = a.self();
    py::object history = self.attr("transformations");
    if (py::len(history) < 2) return self.attr("df");
    return frame_of(self, history[py::int_(-2)]);
}

// The names as the cell's code writes them, which the steps' code and the user's read.
py::object get_current_df_name(const fl::Args& a) {
    py::object self = a.self();
    return as_written_now(self, export_names(self).current());
}

py::object get_penultimate_df_name(const fl::Args& a) { return export_names(a.self()).penultimate(); }

py::object get_preview_columns_selection(const fl::Args& a) {
    py::object self = a.self();
    if (!truthy(self.attr("_user_added_transformations")()))
        return self.attr("original_df_preview_columns_selection");
    return record_of(self, self.attr("transformations")[py::int_(-1)])["preview_columns_selection"];
}

py::object get_initial_user_code(const fl::Args& a) { return a.self().attr("_initial_user_code"); }

py::object user_added_transformations(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr("transformations")) > 0);
}

py::object undo_is_possible(const fl::Args& a) {
    py::object self = a.self();
    if (!truthy(self.attr("_user_added_transformations")())) return py::bool_(false);
    py::object redo_count = py::int_(py::len(self.attr("redo_transformations")));
    py::object undo_levels = self.attr("undo_levels");
    if (!(undo_levels > redo_count)) return py::bool_(false);
    return py::bool_(previous_frame_exists(self));
}

py::object redo_is_possible(const fl::Args& a) {
    return py::bool_(py::len(a.self().attr("redo_transformations")) > 0);
}

py::object is_new_transformation(const fl::Args& a) {
    py::object history = a.self().attr("transformations");
    if (py::len(history) == 0) return py::bool_(true);
    return py::bool_(!is_run_of(history[py::int_(-1)], a.get("transformation")));
}

py::object set_preview_columns_selection(const fl::Args& a) {
    py::object self = a.self(), selection = a.get("selection");
    if (truthy(self.attr("_user_added_transformations")()))
        record_of(self, self.attr("transformations")[py::int_(-1)])["preview_columns_selection"] = selection;
    else
        self.attr("original_df_preview_columns_selection") = selection;
    return py::none();
}

py::object set_initial_user_code(const fl::Args& a) {
    a.self().attr("_initial_user_code") = a.get("code");
    return py::none();
}

// ---------------------------------------------------------------- history moves

namespace {

// The positions of `step` itself in `history`: where it stood before it is run again.
std::vector<Py_ssize_t> positions_of(py::handle history, py::handle step) {
    std::vector<Py_ssize_t> positions;
    const auto count = static_cast<Py_ssize_t>(py::len(history));
    for (Py_ssize_t i = 0; i < count; ++i)
        if (py::object(history[py::int_(i)]).is(step)) positions.push_back(i);
    return positions;
}

// Whether `record` is the record of one of the newest `count` entries of `history`.
bool record_among_newest(py::handle self, py::handle history, py::handle record, Py_ssize_t count) {
    const auto n = static_cast<Py_ssize_t>(py::len(history));
    for (Py_ssize_t i = std::max<Py_ssize_t>(0, n - count); i < n; ++i)
        if (record_of(self, history[py::int_(i)]).is(record)) return true;
    return false;
}

// Whether a record's code binds its result itself, so that it can go by a new name as it is;
// else it changes its input in place, and a new name needs it on a copy. The lines that normalize a
// result bind it themselves: where they were added, the record says what the step's own code does.
constexpr auto kOwnCodeBindsNewFrame = "own_code_binds_new_frame";
// The record's key of the input's name as the step ran: the name its typed texts read.
constexpr auto kWrittenFor = "written_for_df_name";

bool own_code_binds_new_frame(py::dict record) {
    if (record.contains(kOwnCodeBindsNewFrame)) return truthy(record[kOwnCodeBindsNewFrame]);
    return truthy(global("binds_new_frame")(record["code"]));
}

// The code of `record` with the input frame's name, where it stands as a variable, as DF_OLD. The
// steps' own code names frames by the placeholders only: such a name is code the user typed (own
// code, a formula), which names the frame as the cell did when the step ran. As DF_OLD it follows
// the names the cell gives the frame since (a binding above, Undo and Redo, a result beside a
// name of the user's), as the steps' own code does.
py::object input_name_as_placeholder(py::dict record) {
    py::object code = record["code"], name = record.attr("get")("old_df_name");
    if (!PyUnicode_Check(code.ptr()) || !PyUnicode_Check(name.ptr())) return code;
    py::dict replacements;
    replacements[name] = global("DF_OLD");
    return global("replace_variable_names")(code, replacements, py::arg("typed") = typed_texts(record));
}

// The names of the cell's frames, other than `input`, that `code` names: those the cell binds
// before the step (the frame's, the results of the steps before it, those of the code before the
// steps), where the code uses them. The steps' own code names frames by placeholders only: such a
// name is code the user typed, which names the cell's frame of that name.
py::list frames_named_by(py::handle self, py::handle code, py::handle input, bool is_new) {
    ExportNames names = export_names(self);
    py::set cells;
    cells.add(names.origin);
    const std::size_t before = is_new || names.steps.empty() ? names.steps.size() : names.steps.size() - 1;
    for (std::size_t i = 0; i < before; ++i) cells.add(names.steps[i].result);
    for (py::handle name : setup_names(self)) cells.add(name);
    py::list named;
    if (!PyUnicode_Check(code.ptr())) return named;
    for (py::handle name : global("names_in_code")(code))
        if (cells.contains(name) && !named.contains(name) && !py::reinterpret_borrow<py::object>(name).equal(input))
            named.append(name);
    return named;
}

// `name`, or where it holds a frame of the user's, the first of `name_1`, `name_2` ... that holds
// nothing or a result the manager bound there, that the cell of no other interface binds and that
// no code of the cell uses (`code`, the step's, among it).
py::object name_beside_the_users(py::handle self, py::handle name, py::handle code) {
    py::object symbols = self.attr("symbols");
    py::set own;
    for (auto item : py::dict(self.attr("_bound")))
        if (symbols.contains(item.first) && refers_to(item.second, symbols[item.first])) own.add(item.first);
    py::set taken = names_of_other_interfaces(self);
    for (py::handle each : names_in_the_cells_code(self, code)) taken.add(each);
    return global("free_variable_name")(symbols, name, py::arg("may_take") = own.attr("__contains__"),
                                        py::arg("taken") = taken.attr("__contains__"));
}

// The name under which the result of `record` (a normalized copy, changed here) is bound. A
// name the user typed for it may replace a frame of theirs; the proposed one (the frame's own,
// a default) only where the manager may bind it, else the result takes a name that holds
// nothing, and its code (the step's own is `step_code`) changes a copy under that name.
// Returns the name claimed (typed) or None, and the notice of a name left alone or None.
// Without live code export no result is bound.
std::pair<py::object, py::object> choose_result_name(py::handle self, py::dict record) {
    if (!truthy(self.attr("show_live_code_export"))) return {py::none(), py::none()};
    // The first step of a frame named by the interface: the cell of another interface that
    // binds the same name by now keeps it.
    if (truthy(self.attr("_follows_cells")) && py::len(self.attr("transformations")) == 0) {
        py::object origin = export_names(self).origin;
        if (names_of_other_interfaces(self).contains(origin)) rename_in_export(self, origin);
    }
    // A record that names another frame than its input's, and does not say, was asked for so.
    const bool typed = typed_name(record);
    // The names as the export writes them (a step made before the cell took a name beside the
    // user's holds the name before).
    py::dict renamed = self.attr("_exported_names");
    py::object old_name = renamed_as(renamed, record["old_df_name"]);
    py::object name = typed ? py::object(record["new_df_name"]) : renamed_as(renamed, record["new_df_name"]);
    if (truthy(self.attr("_may_bind")(name, typed))) return {typed ? name : py::none(), py::none()};
    // A name that holds nothing, or a result the manager bound there (a run again of this step
    // takes the name its last run got); never another name of the user's frame.
    py::object fresh = name_beside_the_users(self, name, record["code"]);
    // The normalization's lines bind the new name themselves: the step's own code tells.
    if (!fresh.equal(old_name) && !own_code_binds_new_frame(record)) {
        record["code"] = global("code_on_a_copy")(record["code"]);
        if (record.contains(kOwnCodeBindsNewFrame)) record[kOwnCodeBindsNewFrame] = py::bool_(true);
    }
    record["new_df_name"] = fresh;
    // Chosen by the interface, not typed: the cell may yet give it a name beside the user's.
    record["new_df_name_typed"] = py::bool_(false);
    return {py::none(), notice_text(kRenamedNotice, {name, fresh})};
}

}  // namespace

// Everything that can fail comes before the first change: a run that fails (a result that
// is no frame, a normalization that raises) leaves the history, the redo list, every record,
// the kernel's variables and the export as they were.
py::object update_transformation(const fl::Args& a) {
    py::object self = a.self(), transformation = a.get("transformation");
    self.attr("_binding_notices") = py::list();
    self.attr("_name_claim") = py::none();
    py::object record = transformation.attr("result");
    if (record.is_none())
        throw py::value_error("update_transformation takes an executed step: its result record is None");
    require_frame(record["result_df"], "The step's result_df");
    // Normalized on a copy, taken over once nothing can fail any more.
    py::dict normalized;
    normalized.attr("update")(record);
    py::object own_code = input_name_as_placeholder(record);
    normalized["code"] = own_code;
    // The name the step's own texts were written for: Redo names the record's input anew, the
    // code the user typed into the step still reads this one (see user_snippet_step).
    normalized[kWrittenFor] = normalized.attr("get")("old_df_name");
    normalized[kWrittenForFrames] = frames_named_by(self, own_code, normalized[kWrittenFor],
                                                    truthy(self.attr("is_new_transformation")(transformation)));
    self.attr("_maybe_normalize_transformation")(normalized);
    if (!py::object(normalized["code"]).equal(own_code))
        normalized[kOwnCodeBindsNewFrame] = py::bool_(own_code_binds_new_frame(record));
    std::pair<py::object, py::object> naming = choose_result_name(self, normalized);
    const bool is_new = truthy(self.attr("is_new_transformation")(transformation));
    const auto undo_levels = self.attr("undo_levels").cast<Py_ssize_t>();
    py::object history = self.attr("transformations");
    py::dict store = self.attr("_step_records");
    // A run again of the newest step takes over the frames of the user's that its last run replaced.
    py::object previous_run = is_new ? py::none() : record_of(self, history[py::int_(-1)]);
    // A step run again while an older run of it stays in the history becomes a new entry:
    // the older places keep the record of their own run, so that the export reads each run
    // in order and undo goes back to the frame each run made.
    std::vector<Py_ssize_t> earlier = is_new ? positions_of(history, transformation) : std::vector<Py_ssize_t>{};
    py::object earlier_run;
    if (!earlier.empty())
        earlier_run = global("EarlierRun")(transformation, record_of(self, transformation));

    py::object dropped = self.attr("redo_transformations");
    self.attr("redo_transformations") = py::list();
    // Undone steps that can no longer come back take their records with them, and let go
    // of their frames: the step objects live on wherever they are still held (their widgets
    // keep them), and a frame must not live on with them.
    const auto history_count = static_cast<Py_ssize_t>(py::len(history));
    for (py::handle step : dropped) {
        py::object key = step_key(step);
        if (!store.contains(key) || py::tuple(store[key])[0].ptr() != step.ptr()) continue;
        py::object gone = py::tuple(store[key])[1];
        PyDict_DelItem(store.ptr(), key.ptr());
        if (!gone.is(record) && !record_among_newest(self, history, gone, history_count)) gone["result_df"] = py::none();
    }
    record.attr("update")(normalized);
    if (is_new) {
        for (Py_ssize_t position : earlier) history[py::int_(position)] = earlier_run;
        const auto count = static_cast<Py_ssize_t>(py::len(history));
        if (count > undo_levels) {
            py::object leaving = record_of(self, history[py::int_(count - undo_levels - 1)]);
            // A record that the caller handed in twice stands in two places: never release
            // the frame that stays within the undo window.
            if (!leaving.is(record) && !record_among_newest(self, history, leaving, undo_levels))
                leaving["result_df"] = py::none();
        }
        history.attr("append")(transformation);
    } else if (!py::object(history[py::int_(-1)]).is(transformation)) {
        // "Edit last step" on an earlier run of a step: the step's new run takes its place.
        history[py::int_(-1)] = transformation;
    }
    store[step_key(transformation)] = py::make_tuple(transformation, record);
    // Its texts ran as they are: they are written for the names now (see
    // _show_typed_texts_under_todays_names).
    for (const char* shown : {"_typed_texts_renamed", "_cell_names_shown"})
        if (py::hasattr(transformation, shown)) py::delattr(transformation, shown);
    if (!previous_run.is_none())
        for (py::handle entry : py::list(self.attr("_replaced")))
            if (py::object(py::reinterpret_borrow<py::list>(entry)[0]).is(previous_run))
                py::reinterpret_borrow<py::list>(entry)[0] = record;
    self.attr("_name_claim") = naming.first;
    if (!naming.second.is_none()) py::list(self.attr("_binding_notices")).append(naming.second);
    return py::none();
}

py::object undo(const fl::Args& a) {
    py::object self = a.self();
    self.attr("_binding_notices") = py::list();
    self.attr("_name_claim") = py::none();
    if (previous_frame_exists(self))
        self.attr("_try_to_move_last_item_to_another_list")(
            py::arg("origin") = self.attr("transformations"),
            py::arg("target") = self.attr("redo_transformations"));
    return py::none();
}

namespace {

// A step that comes back reads the frame under the name the cell gives it now, and its result
// is named as a new step's would be now: a name the user bound since (in a cell below, which
// the cell keeps its name for) is not taken, the result goes by a name beside it.
void name_redone_step(py::handle self, py::handle step) {
    py::dict record = record_of(self, step);
    // Named on a copy, taken over once the name is chosen: a failure leaves the record as it was.
    py::dict named;
    named.attr("update")(record);
    py::object input = record["old_df_name"], current = export_names(self).current();
    const bool typed = typed_name(record);
    named["new_df_name_typed"] = py::bool_(typed);
    // A result proposed under its input's name follows that name.
    if (!typed && py::object(record["new_df_name"]).equal(input)) named["new_df_name"] = current;
    named["old_df_name"] = current;
    std::pair<py::object, py::object> naming = choose_result_name(self, named);
    record.attr("update")(named);
    self.attr("_name_claim") = naming.first;
    if (!naming.second.is_none()) py::list(self.attr("_binding_notices")).append(naming.second);
}

}  // namespace

py::object redo(const fl::Args& a) {
    py::object self = a.self();
    self.attr("_binding_notices") = py::list();
    self.attr("_name_claim") = py::none();
    py::list redo_list = self.attr("redo_transformations");
    if (py::len(redo_list) > 0) name_redone_step(self, redo_list[py::len(redo_list) - 1]);
    self.attr("_try_to_move_last_item_to_another_list")(
        py::arg("origin") = self.attr("redo_transformations"),
        py::arg("target") = self.attr("transformations"));
    return py::none();
}

py::object try_to_move_last_item_to_another_list(const fl::Args& a) {
    py::object origin = a.get("origin"), target = a.get("target");
    try {
        py::object item = origin[py::int_(-1)];
        origin.attr("__delitem__")(-1);
        target.attr("append")(item);
    } catch (py::error_already_set&) {
        // An empty list moves nothing; the caller notifies and exports all the same.
    }
    return py::none();
}

// ---------------------------------------------------------------- notification, kernel variables

// The history has changed when this runs, and the cell and the kernel's variables follow it
// already: a view that cannot show it (a grid drawing a huge result runs out of memory, an
// interrupt lands there) must not keep the other views and the buttons behind. Its error is kept
// and raised after them.
py::object notify_df_did_change(const fl::Args& a) {
    py::object self = a.self();
    for (const char* owner : {"wrangler", "tab_section"}) {
        py::object target = self.attr(owner);
        if (target.is_none()) continue;
        try {
            target.attr("df_did_change")();
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception) && !error.matches(PyExc_KeyboardInterrupt)) throw;
            if (py::getattr(self, "_failed_display", py::none()).is_none()) self.attr("_failed_display") = error.value();
        }
    }
    return py::none();
}

// The cell gave a frame another name (a binding above): every text of the interface that names
// it (a chart's code, the History's, the code an open view shows) follows. Told only to those that
// follow names; a failure is logged, the names have changed all the same.
py::object notify_names_did_change(const fl::Args& a) {
    py::object self = a.self();
    std::vector<std::pair<py::object, py::object>> told{{py::str("wrangler"), self.attr("wrangler")},
                                                        {py::str("tab_section"), self.attr("tab_section")}};
    for (py::handle view : py::list(self.attr("_names_followers")))
        told.emplace_back(py::str(py::type::of(view).attr("__name__")), py::reinterpret_borrow<py::object>(view));
    for (const auto& [owner, target] : told) {
        if (target.is_none() || !py::hasattr(target, "names_did_change")) continue;
        try {
            target.attr("names_did_change")();
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            global("log_error")("frame_history", owner, "following the cell's new names failed", error.value());
        }
    }
    return py::none();
}

// _follow_names(self, view): a view held weakly: it lives as long as its window is of use.
py::object follow_names(const fl::Args& a) {
    a.self().attr("_names_followers").attr("add")(a.get("view"));
    return py::none();
}

// _may_bind(name, typed=False)
py::object may_bind(const fl::Args& a) {
    py::object self = a.self(), name = a.get("name");
    py::object symbols = self.attr("symbols");
    if (!symbols.contains(name)) return py::bool_(true);
    py::object value = symbols[name];
    if (value.is(self.attr("_original_df")) || holds_ref_to(self.attr("_bound"), name, value)) return py::bool_(true);
    return py::bool_(truthy(a.get("typed")) && is_frame(value));
}

namespace {

// What each name should hold after this change: {name: (frame, record of the step that binds
// it, or None)}. The newest step of a name wins; the caller's frame while no step is bound;
// and a frame of the user's that an undone step replaced comes back, the oldest undone step's
// where several did (it was there first).
py::dict wanted_bindings(py::handle self) {
    py::dict wanted;
    py::object history = self.attr("transformations");
    // Under the names the cell's code binds them to.
    ExportNames names = export_names(self);
    if (truthy(self.attr("show_live_code_export")) && py::len(history) > 0) {
        std::size_t at = 0;
        for (py::handle step : py::list(history)) {
            py::object record = record_of(self, step);
            py::object frame = record["result_df"];
            const py::object& name = names.steps[at++].result;
            // A released frame binds nothing: the name keeps what a newer step or the
            // user gave it.
            if (frame.is_none()) continue;
            wanted[name] = py::make_tuple(frame, record);
        }
    } else {
        // A name of the interface's own is bound by the cell to the frame as the interface shows
        // it (its normalization lines follow the binding); the user's own name gets back the
        // user's frame, as it was passed.
        py::object frame = truthy(self.attr("_unnamed_frame")) ? self.attr("df") : self.attr("_original_df");
        wanted[names.origin] = py::make_tuple(frame, py::none());
    }
    py::list redo(self.attr("redo_transformations")), replaced(self.attr("_replaced"));
    if (py::len(replaced) == 0) return wanted;
    py::set restored;
    for (Py_ssize_t i = static_cast<Py_ssize_t>(py::len(redo)) - 1; i >= 0; --i) {
        py::object record = record_of(self, redo[static_cast<size_t>(i)]);
        for (py::handle entry : replaced) {
            py::list item = py::reinterpret_borrow<py::list>(entry);
            if (!py::object(item[0]).is(record) || restored.contains(item[1])) continue;
            restored.add(item[1]);
            wanted[item[1]] = py::make_tuple(item[2], py::none());
        }
    }
    return wanted;
}

// The frames of the user's that steps replaced stay while those steps can be undone or redone.
void release_replaced(py::handle self) {
    // Most of a long analysis replaces none: the steps are not read again at each click.
    if (py::len(self.attr("_replaced")) == 0) return;
    py::set reachable;
    for (py::handle step : self.attr("redo_transformations")) reachable.add(step_key(record_of(self, step)));
    for (py::handle step : self.attr("transformations")) {
        py::object record = record_of(self, step);
        if (!py::object(record["result_df"]).is_none()) reachable.add(step_key(record));
    }
    py::list kept;
    for (py::handle entry : self.attr("_replaced"))
        if (reachable.contains(step_key(py::reinterpret_borrow<py::list>(entry)[0]))) kept.append(entry);
    self.attr("_replaced") = kept;
}

}  // namespace

// Binds what changed since the last change; a name whose frame is as before is left alone
// (the user may have bound it since), so is a name the manager may not bind, with a notice.
py::object maybe_update_kernel_symbols(const fl::Args& a) {
    py::object self = a.self();
    py::object symbols = self.attr("symbols");
    py::object claim = self.attr("_name_claim");
    self.attr("_name_claim") = py::none();
    py::dict bound = self.attr("_bound"), before = self.attr("_wanted"), now;
    py::list replaced = self.attr("_replaced"), notices = self.attr("_binding_notices");
    for (auto item : wanted_bindings(self)) {
        py::object name = py::reinterpret_borrow<py::object>(item.first);
        py::tuple binding = py::reinterpret_borrow<py::tuple>(item.second);
        py::object frame = binding[0], record = binding[1];
        now[name] = identity_ref(frame);
        if (holds_ref_to(before, name, frame)) continue;
        const bool present = symbols.contains(name);
        py::object current = present ? py::object(symbols[name]) : py::none();
        if (present && current.is(frame)) {
            bound[name] = identity_ref(frame);
            continue;
        }
        const bool typed = !claim.is_none() && claim.equal(name);
        if (!truthy(self.attr("_may_bind")(name, typed))) {
            notices.append(notice_text(kLeftAloneNotice, {name}));
            continue;
        }
        // A frame of the user's (or the one the interface was opened on) that a step
        // replaces is kept, so that Undo puts it back.
        if (present && !record.is_none() && !holds_ref_to(bound, name, current))
            replaced.append(fl::list_of(record, name, current));
        symbols[name] = frame;
        bound[name] = identity_ref(frame);
    }
    self.attr("_wanted") = now;
    release_replaced(self);
    return py::none();
}

py::object take_binding_notice(const fl::Args& a) {
    py::object self = a.self();
    py::list notices = py::getattr(self, "_binding_notices", py::list());
    self.attr("_binding_notices") = py::list();
    if (py::len(notices) == 0) return py::none();
    return fl::join("<br>", notices);
}

py::object get_symbols_with_masked_df(const fl::Args& a) {
    py::object self = a.self(), df_mask = a.get("df_mask");
    if (df_mask.is_none()) df_mask = self.attr("get_current_df")();
    py::object symbols = self.attr("symbols").attr("copy")();
    symbols[self.attr("get_current_df_name")()] = df_mask;
    return symbols;
}

py::object user_imported(const fl::Args& a) {
    py::object symbol = a.get("symbol");
    for (py::handle value : a.self().attr("symbols").attr("values")())
        if (value.is(symbol)) return py::bool_(true);
    return py::bool_(false);
}

// ---------------------------------------------------------------- earlier runs of a step

namespace {

// EarlierRun(transformation, result)
py::object earlier_run_init(const fl::Args& a) {
    py::object self = a.self();
    self.attr("transformation") = a.get("transformation");
    self.attr("result") = a.get("result");
    return py::none();
}

// __getattr__(self, name): all but the record is the step's own (its description, add_to ...).
py::object earlier_run_getattr(const fl::Args& a) {
    py::object self = a.self(), name = a.get("name");
    py::object dict = self.attr("__dict__");
    // While the instance is still being set up (copy, pickle), there is no step to ask.
    if (!dict.contains("transformation")) throw py::attribute_error(fl::to_string(name));
    return py::getattr(dict["transformation"], name);
}

py::object earlier_run_repr(const fl::Args& a) {
    return py::str("<earlier run of {!r}>").format(a.self().attr("transformation"));
}

const char* const kEarlierRunDoc = R"(An earlier run of a step that was run again as a newer step.

It keeps its place in the history with the record of its own run (``result``); every other
attribute is the step's.
)";

}  // namespace

py::object build_earlier_run(py::module_& m) {
    fl::ClassBuilder cls(m, "EarlierRun", {}, kEarlierRunDoc);
    cls.method(fl::Fn("__init__", "self, transformation, result", &earlier_run_init));
    cls.method(fl::Fn("__getattr__", "self, name", &earlier_run_getattr));
    cls.method(fl::Fn("__repr__", "self", &earlier_run_repr));
    return cls.create();
}

}  // namespace fl::history
