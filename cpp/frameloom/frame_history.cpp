// frame_history.cpp: frameloom.frame_history, the frame history manager DfManager: the
// frame an interface shows, its normalization, the undoable list of steps, the code export
// with its live push into the notebook cell, and the history view.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr auto kModuleName = "frameloom.frame_history";

// What the live code export message is called by the front end's cell writer.
constexpr auto kLiveCodeExportType = "flm_live_code_export";
constexpr auto kNormalizedSuffix = " and, afterwards, normalized dataframe";
constexpr auto kNothingToShow = "Currently, there is nothing to show. Please add some transformations";
constexpr auto kStepsHeading = "<b>Manual user transformations:</b>";

// Tags only: a "<" that opens an element or a comment. A lone "<" or ">" in text such as
// "x < 5 and y > 2" is not a tag and stays.
constexpr auto kHtmlTagPattern =
    R"(<!--[\s\S]*?-->|</?[A-Za-z][A-Za-z0-9:-]*(?:\s(?:[^<>"']|"[^"]*"|'[^']*')*)?/?>)";

// ---------------------------------------------------------------- small helpers

// Globals of this module are read at every use, as Python code would: names imported at
// load (pd, widgets, get_option, ...) can be replaced on the module.
const fl::Globals global{kModuleName};

using fl::is_instance;
using fl::join;
using fl::truthy;

py::object text(const char* value) { return py::str(value); }

py::object df_old() { return global("DF_OLD"); }
py::object df_new() { return global("DF_NEW"); }

// A list literal for generated code; string_to_code writes numpy scalars as Python ones.
py::object list_literal(py::handle values) {
    return global("string_to_code")(py::list(py::reinterpret_borrow<py::object>(values)));
}

// A new frame that shares the values of `df`: labels can then be set on it without
// touching `df` and without copying data that does not change.
py::object shallow_copy(py::handle df) {
    return py::reinterpret_borrow<py::object>(df).attr("copy")(py::arg("deep") = false);
}

py::object with_columns(py::handle df, py::object labels) {
    py::object frame = shallow_copy(df);
    frame.attr("columns") = labels;
    return frame;
}

// "{}_{}".format(label, counter): Python's text of the label, as the exported code reads it.
py::object suffixed(py::handle label, long counter) {
    return py::str("{}_{}").attr("format")(label, counter);
}

// A membership test with Python's `in` over a growing list, fast for hashable labels.
class SeenLabels {
public:
    bool contains(py::handle label) {
        if (hashable_) {
            const int found = PySet_Contains(set_.ptr(), label.ptr());
            if (found >= 0) return found == 1;
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            hashable_ = false;
        }
        const int found = PySequence_Contains(list_.ptr(), label.ptr());
        if (found < 0) throw py::error_already_set();
        return found == 1;
    }
    void add(py::handle label) {
        list_.append(label);
        if (hashable_ && PySet_Add(set_.ptr(), label.ptr()) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            hashable_ = false;
        }
    }
    py::list list() const { return list_; }

private:
    py::set set_;
    py::list list_;
    bool hashable_ = true;
};

// The names pandas' reset_index() gives the index levels.
py::list pandas_reset_names(py::handle df) {
    py::object index = df.attr("index");
    py::list names;
    if (is_instance(index, global("pd").attr("MultiIndex"))) {
        long level = 0;
        for (py::handle name : index.attr("names")) {
            names.append(name.is_none() ? py::object(py::str("level_" + std::to_string(level)))
                                        : py::reinterpret_borrow<py::object>(name));
            ++level;
        }
    } else {
        py::object name = index.attr("name");
        if (name.is_none()) {
            const bool index_taken = df.attr("__contains__")("index").cast<bool>();
            name = py::str(index_taken ? "level_0" : "index");
        }
        names.append(name);
    }
    return names;
}

// None when reset_index() can insert the index levels under pandas' own names; otherwise
// those names made free by the unique-name rule (pandas would refuse to insert a level
// whose name is already a column).
py::object free_reset_names(py::handle df) {
    py::list names = pandas_reset_names(df);
    py::object columns = df.attr("columns");
    SeenLabels taken;
    bool clash = false;
    for (py::handle name : names) {
        if (columns.attr("__contains__")(name).cast<bool>() || taken.contains(name)) clash = true;
        taken.add(name);
    }
    if (!clash) return py::none();
    SeenLabels chosen;
    for (py::handle name : names) {
        py::object candidate = py::reinterpret_borrow<py::object>(name);
        long counter = 1;
        while (columns.attr("__contains__")(candidate).cast<bool>() || chosen.contains(candidate)) {
            ++counter;
            candidate = suffixed(name, counter);
        }
        chosen.add(candidate);
    }
    return chosen.list();
}

// The index levels become the first columns of a new frame. Under copy-on-write the new
// frame shares the values of `df`: a plain reset_index() deep-copies every column otherwise,
// although their values stay the same.
py::object reset_index(py::handle df, py::handle names) {
    py::dict kwargs;
    if (!names.is_none()) kwargs["names"] = names;
    py::object frame = py::reinterpret_borrow<py::object>(df);
    return fl::within(global("_copy_on_write")(), [&] { return frame.attr("reset_index")(**kwargs); });
}

// ".reset_index()" or ".reset_index(names=[...])": the same call that built the frame.
py::object reset_index_call(py::handle names) {
    if (names.is_none()) return text(".reset_index()");
    return join({text(".reset_index(names="), list_literal(names), text(")")});
}

// Each label's text form; a text stays the very same object.
py::list string_labels(py::handle columns) {
    py::list labels;
    for (py::handle label : columns) {
        if (PyUnicode_Check(label.ptr())) labels.append(label);
        else labels.append(py::str(label));
    }
    return labels;
}

// Multi-level labels joined with "_", each level value in its text form.
py::list flat_labels(py::handle columns) {
    py::list labels;
    py::str separator("_");
    for (py::handle levels : py::reinterpret_borrow<py::object>(columns).attr("ravel")()) {
        py::list parts;
        for (py::handle value : levels) parts.append(py::str(value));
        labels.append(separator.attr("join")(parts));
    }
    return labels;
}

void require_frame(py::handle df, const char* what) {
    py::object pd = global("pd");
    if (is_instance(df, pd.attr("DataFrame")) || is_instance(df, pd.attr("Series"))) return;
    throw py::type_error(std::string(what) + " must be a pandas DataFrame or Series, not " +
                         Py_TYPE(df.ptr())->tp_name);
}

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

// Whether `entry` stands for a run of `step`: the step itself, or an earlier run of it.
bool is_run_of(py::handle entry, py::handle step) {
    if (entry.is(step)) return true;
    if (!is_instance(entry, global("EarlierRun"))) return false;
    py::object dict = entry.attr("__dict__");
    return dict.contains("transformation") && py::object(dict["transformation"]).is(step);
}

// Whether the frame that stands before the newest step still exists. Undo makes it the
// current frame and re-running the newest step starts from it, so neither is offered once
// the undo window has released it (a new step after several undos can bring such a step
// back within undo_levels places of the end).
bool previous_frame_exists(py::handle self) {
    py::object history = self.attr("transformations");
    if (py::len(history) < 2) return true;
    return !frame_of(self, history[py::int_(-2)]).is_none();
}

// ---------------------------------------------------------------- the kernel's variables: who bound what

// The kernel's variables are the user's. The manager binds a name only where it holds nothing,
// what the manager bound there itself, or the frame the interface was opened on; or where the
// user typed the name for the result just now. It remembers what it bound by identity: a weak
// reference, so that this record keeps no frame alive beyond the undo window.

constexpr auto kRenamedNotice =
    "Your variable <b>{}</b> was left as it is: it holds data that frameloom did not put there. "
    "The result is stored in <b>{}</b>.";
constexpr auto kLeftAloneNotice =
    "Your variable <b>{}</b> was left as it is: it holds data that frameloom did not put there, so "
    "frameloom's frame of that name is not stored in your notebook.";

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

bool is_frame(py::handle value) {
    py::object pd = global("pd");
    return is_instance(value, pd.attr("DataFrame")) || is_instance(value, pd.attr("Series"));
}

py::object notice_text(const char* text, std::initializer_list<py::object> names) {
    py::list escaped;
    for (const py::object& name : names) escaped.append(global("escape")(name));
    return py::str(text).attr("format")(*py::tuple(escaped));
}

// ---------------------------------------------------------------- a frame that no variable held

// The exported code reads the frame's name: where no variable held the frame, the export first
// binds that name to the code that made it, the last expression of the notebook cell that showed
// it. Where no code of the cell makes it, the first line says so and stops a run there: code that
// read the name would fail, or compute on whatever frame of the user's holds it by then.
constexpr auto kUnnamedFrameNotice =
    "frameloom could not find the code that made the frame these steps start from: no variable held "
    "it when it was shown (display() inside a loop, say). Put code that binds it to {} in place of "
    "this line.";

// IPython's settings of which expressions of a cell it shows: those in which only the cell's
// last statement, where it is an expression, gives the value kept in `Out`.
constexpr const char* kLastStatementShown[] = {"last_expr", "last_expr_or_assign", "last"};

// What ends a statement's text besides its code: ASCII white space only. The page strips the
// same characters from the cell's text before it matches the statement there
// (live_code_export.ts); Python's own rstrip() strips more (U+0085, U+001C...), and where the two
// disagree the page keeps the statement and the cell runs it twice.
constexpr const char* kTrailingSpace = " \t\n\r\f\v";

// The byte offset in `source` (UTF-8) of line `lineno` (counted from 1) and byte column `col`,
// as Python's parser counts them: a line ends at "\n", "\r\n" or a lone "\r". npos where the
// source has no such place.
std::size_t source_offset(const std::string& source, long lineno, long col) {
    std::size_t at = 0;
    for (long line = 1; line < lineno; ++line) {
        const std::size_t end = source.find_first_of("\r\n", at);
        if (end == std::string::npos) return std::string::npos;
        at = end + (source.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (lineno < 1 || col < 0 || at + static_cast<std::size_t>(col) > source.size()) return std::string::npos;
    return at + static_cast<std::size_t>(col);
}

// Whether the running IPython shows a cell's last expression alone; outside IPython (a test's
// namespace that stands for the kernel's), its default does.
bool last_expression_alone_is_shown() {
    py::object shell = fl::from_import("IPython", "get_ipython")();
    if (shell.is_none()) return true;
    const std::string mode = fl::to_string(shell.attr("ast_node_interactivity"));
    return std::any_of(std::begin(kLastStatementShown), std::end(kLastStatementShown),
                       [&](const char* shown) { return mode == shown; });
}

// The code of the cell whose source is `source` that made `frame` as its last expression: the
// text from that statement to the cell's end (its trailing comments too), or None. IPython keeps
// the value of cell N's last expression in `Out[N]` and the source that ran in `_iN`: the frame
// must be such a value, and the cell must still hold the source that made it.
py::object expression_that_made(py::handle symbols, py::handle frame, py::handle source) {
    if (!PyUnicode_Check(source.ptr()) || py::len(source) == 0) return py::none();
    py::object outputs = symbols.attr("get")("Out");
    if (!PyDict_Check(outputs.ptr())) return py::none();
    py::object ran = py::reinterpret_borrow<py::object>(source).attr("rstrip")("\n");
    py::object number = py::none();
    for (auto item : py::reinterpret_borrow<py::dict>(outputs)) {
        if (!item.second.is(frame)) continue;
        py::object raw = symbols.attr("get")(py::str("_i{}").format(item.first));
        if (raw.equal(ran)) number = py::reinterpret_borrow<py::object>(item.first);
    }
    if (number.is_none() || !last_expression_alone_is_shown()) return py::none();
    // What Python ran: IPython's form of the cell, with its %magics turned into calls.
    py::object code = ran;
    py::object inputs = symbols.attr("get")("In");
    if (PyList_Check(inputs.ptr()) && PyLong_Check(number.ptr()) && number < py::int_(py::len(inputs)))
        code = inputs[number];
    if (!PyUnicode_Check(code.ptr())) return py::none();
    py::object ast = py::module_::import("ast");
    py::object last;
    try {
        py::list body = ast.attr("parse")(code).attr("body");
        if (py::len(body) == 0) return py::none();
        last = body[py::len(body) - 1];
    } catch (py::error_already_set& error) {
        // A cell that IPython ran may hold what Python's parser refuses: no code of it makes the frame.
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
    if (!fl::is_instance(last, ast.attr("Expr"))) return py::none();
    const std::string text = code.cast<std::string>();
    const std::size_t at = source_offset(text, last.attr("lineno").cast<long>(), last.attr("col_offset").cast<long>());
    if (at == std::string::npos) return py::none();
    py::object expression = py::str(text.substr(at)).attr("rstrip")(kTrailingSpace);
    // The same statement in the cell's own text, where it begins a statement there too.
    py::object cell = ran.attr("rstrip")(kTrailingSpace);
    if (!fl::truthy(cell.attr("endswith")(expression))) return py::none();
    const auto start = static_cast<py::ssize_t>(py::len(cell) - py::len(expression));
    py::object before = cell[py::slice(0, start, 1)].attr("rstrip")(" \t");
    if (py::len(before) > 0 && !fl::truthy(before.attr("endswith")(py::make_tuple("\n", "\r", ";")))) return py::none();
    return expression;
}

// ---------------------------------------------------------------- module functions

// A view that failed to show the change (see notify_df_did_change) is raised once the cell
// and the kernel's variables follow the history too, as a DisplayFailure that names it.
py::object function_that_updates_live_code_export(const fl::Args& a) {
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    self.attr("_failed_display") = py::none();
    py::object result = a.held(0)(self, *args, **kwargs);
    self.attr("update_live_code_export")();
    py::object failed = self.attr("_failed_display");
    if (!failed.is_none()) {
        self.attr("_failed_display") = py::none();
        py::object failure = global("DisplayFailure")(failed);
        failure.attr("__cause__") = failed;
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
        throw py::error_already_set();
    }
    return result;
}

py::object updates_live_code_export(const fl::Args& a) {
    py::object function = a.get("function");
    py::object wrapper =
        fl::nested("updates_live_code_export", kModuleName,
                   fl::Fn("function_that_updates_live_code_export", "self, *args, **kwargs",
                          &function_that_updates_live_code_export)
                       .hold({function}));
    // help() on the decorated method still shows the method's own text.
    wrapper.attr("__doc__") = py::getattr(function, "__doc__", py::none());
    return wrapper;
}

py::object remove_html_tags(const fl::Args& a) { return a.held(0).attr("sub")("", a.get("raw_html")); }

// ---------------------------------------------------------------- the names the cell binds

// A frame that no variable held, or that a loader made, goes by a name of the interface's own,
// which the cell's code binds. The cell's code follows the notebook's order, as the user's own
// code does: a run from the top runs the cells above it before it and the cells below after it.
// So a name the user binds in a cell below stays the cell's name (the cells below read it); only
// a binding in a cell above gives the cell a name beside it, one that no variable and no other
// interface holds, for every line of its code. The kernel gets each executed cell's id from the
// page; the page, asked, tells where that cell stands. Where it cannot tell, the name stays.
// The export's names are those of the history's records (as the steps wrote them) with these
// renames applied: `_exported_names`, {name: the name the export gives it instead}.

constexpr auto kCellPositionType = "flm_cell_position";
// Questions the page has not answered (a view that has left the page answers none) are
// forgotten past this many.
constexpr std::size_t kPendingQuestions = 32;

// Whether the user typed the name of a record's result: the export keeps such a name as it is.
bool typed_name(py::dict record) {
    py::object flag = record.attr("get")("new_df_name_typed", py::none());
    if (!flag.is_none()) return truthy(flag);
    return !py::object(record["new_df_name"]).equal(record["old_df_name"]);
}

py::object renamed_as(py::dict renamed, py::handle name) {
    PyObject* found = PyDict_GetItemWithError(renamed.ptr(), name.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(found ? found : name.ptr());
}

struct StepNames {
    py::object input, result;
    bool typed;
};

// The names the export writes: the frame's, and each history entry's input and result.
struct ExportNames {
    py::object origin;
    std::vector<StepNames> steps;

    py::object current() const { return steps.empty() ? origin : steps.back().result; }
    py::object penultimate() const { return steps.size() < 2 ? origin : steps[steps.size() - 2].result; }
};

ExportNames export_names(py::handle self) {
    py::dict renamed = self.attr("_exported_names");
    py::object origin = self.attr("_original_df_name");
    ExportNames names{renamed_as(renamed, origin), {}};
    // Each input is read under the name its result was written to: a typed name shadows a
    // renamed one of the same text.
    py::dict written;
    written[origin] = names.origin;
    for (py::handle step : self.attr("transformations")) {
        py::dict record = record_of(self, step);
        py::object input = record["old_df_name"], result = record["new_df_name"];
        const bool typed = typed_name(record);
        py::object input_name = written.contains(input) ? py::object(written[input]) : renamed_as(renamed, input);
        py::object result_name = typed ? result : renamed_as(renamed, result);
        written[result] = result_name;
        names.steps.push_back({input_name, result_name, typed});
    }
    return names;
}

// The names of its own that the code before the steps binds: those that the cell of the history a
// loader replaced bound by the interface's choice (see take_over_names), as the export writes them.
py::list setup_names(py::handle self) {
    py::dict renamed = self.attr("_exported_names");
    py::list names;
    for (py::handle name : self.attr("_setup_names")) names.append(renamed_as(renamed, name));
    return names;
}

// Whether the cell binds the frame's name with no step left. Once the cell gave a frame that no
// variable held a name, the cells below may read it: Undo of every step keeps the binding, so that
// a run from the top still defines the name. A binding that cannot make the frame (it stops the
// run) is not kept: the cell goes back to the user's code.
bool keeps_frame_name(py::handle self) {
    if (!truthy(self.attr("_frame_named")) || !truthy(self.attr("_unnamed_frame"))) return false;
    if (!py::object(self.attr("_frame_holder")).is_none()) return true;
    self.attr("_frame_binding_code")(export_names(self).origin);
    py::object made = self.attr("_frame_binding");
    return !made.is_none() && py::len(made) > 2 && truthy(py::tuple(made)[2]);
}

bool exports_code(py::handle self) {
    return py::len(self.attr("transformations")) > 0 || !py::object(self.attr("_setup_code")).equal(text("")) ||
           keeps_frame_name(self);
}

// Whether an interface shows this history: a loader's new frame replaces it, and a cell that runs
// again replaces the interface it showed.
bool is_shown(py::handle self) {
    if (truthy(self.attr("_retired"))) return false;
    py::object wrangler = self.attr("wrangler");
    return !wrangler.is_none() && py::getattr(wrangler, "frame_history", self).is(self);
}

// The names that the cells of the other interfaces shown bind.
py::set names_of_other_interfaces(py::handle self) {
    py::set taken;
    for (py::handle other : py::list(global("_CELL_FOLLOWING_HISTORIES"))) {
        if (other.is(self) || !is_shown(other) || !exports_code(other)) continue;
        ExportNames names = export_names(other);
        taken.add(names.origin);
        for (const StepNames& step : names.steps) taken.add(step.result);
        for (py::handle name : setup_names(other)) taken.add(name);
    }
    return taken;
}

// The names the watched cell's own code binds by the interface's choice: the frame's, the results
// that went by a name the user did not type, and those of the history a loader replaced.
py::list names_of_the_interface(py::handle self, const ExportNames& names) {
    py::list chosen;
    chosen.append(names.origin);
    for (const StepNames& step : names.steps)
        if (!step.typed && !chosen.contains(step.result)) chosen.append(step.result);
    for (py::handle name : setup_names(self))
        if (!chosen.contains(name)) chosen.append(name);
    return chosen;
}

// The cell's name `name` becomes a name that no variable, no other interface and no other
// line of this history holds, for every name of the history that the export writes as `name`.
void rename_in_export(py::handle self, py::handle name) {
    ExportNames names = export_names(self);
    py::set taken = names_of_other_interfaces(self);
    py::dict renamed = self.attr("_exported_names");
    py::list internal;
    internal.append(self.attr("_original_df_name"));
    taken.add(names.origin);
    for (py::handle step : self.attr("transformations")) {
        py::dict record = record_of(self, step);
        internal.append(record["old_df_name"]);
        internal.append(record["new_df_name"]);
    }
    for (const StepNames& step : names.steps) taken.add(step.result);
    for (py::handle each : self.attr("_setup_names")) internal.append(each);
    for (auto item : renamed) internal.append(item.first);
    for (py::handle each : internal) taken.add(each);
    for (py::handle each : setup_names(self)) taken.add(each);
    internal.append(name);
    py::object fresh = global("free_variable_name")(self.attr("symbols"), name, py::arg("taken") = taken.attr("__contains__"));
    for (py::handle each : internal)
        if (renamed_as(renamed, each).equal(name)) renamed[each] = fresh;
}

// A cell that binds one of the cell's names (its code says so, whatever value it binds), or a frame
// of the user's (or of another interface) bound since under one of them by code that no cell shows
// (a function's global, another interface's step): the page is asked where that cell stands (see
// cell_position).
py::object follow_the_users_names(const fl::Args& a) {
    py::object self = a.self(), cell_id = a.get("cell_id"), cell_binds = a.get("cell_binds");
    if (!truthy(self.attr("_follows_cells")) || !is_shown(self)) return py::none();
    py::object symbols = self.attr("symbols"), original = self.attr("_original_df");
    py::dict bound = self.attr("_bound"), seen = self.attr("_seen");
    py::list taken, watched = names_of_the_interface(self, export_names(self));
    // A name the cell no longer binds (it took one beside it) is no longer watched.
    for (py::handle name : py::list(seen.attr("keys")()))
        if (!watched.contains(name)) PyDict_DelItem(seen.ptr(), name.ptr());
    for (py::handle name : watched) {
        const bool bound_by_the_cell = cell_binds.contains(name);
        if (!symbols.contains(name)) {
            if (seen.contains(name)) PyDict_DelItem(seen.ptr(), name.ptr());
            if (bound_by_the_cell) taken.append(name);
            continue;
        }
        py::object value = symbols[name];
        const bool known = value.is(original) || holds_ref_to(bound, name, value);
        if (!bound_by_the_cell && (known || holds_ref_to(seen, name, value))) continue;
        if (!known) seen[name] = identity_ref(value);
        taken.append(name);
    }
    if (py::len(taken) == 0 || !PyUnicode_Check(cell_id.ptr()) || py::len(cell_id) == 0) return py::none();
    // An interface built but never shown (every frame a cell displays gets one) has no view to ask.
    py::object grid = self.attr("wrangler").attr("grid");
    if (py::getattr(grid, "cell_id", py::none()).equal(text(""))) return py::none();
    py::dict pending = self.attr("_position_questions");
    const long request = self.attr("_questions_asked").cast<long>() + 1;
    self.attr("_questions_asked") = py::int_(request);
    pending[py::int_(request)] = taken;
    while (py::len(pending) > kPendingQuestions) PyDict_DelItem(pending.ptr(), py::list(pending.attr("keys")())[0].ptr());
    py::dict question;
    question["type"] = kCellPositionType;
    question["request"] = request;
    question["cell_id"] = cell_id;
    grid.attr("send")(question);
    return py::none();
}

// _cell_position(self, request, position): the page's answer to question `request`: where the
// cell that bound the names stands, "above", "below" or "same" as the interface's cell, or
// "unknown" (another view of the interface may know: the question stays open).
py::object cell_position(const fl::Args& a) {
    py::object self = a.self(), request = a.get("request"), position = a.get("position");
    py::dict pending = self.attr("_position_questions");
    if (!PyLong_Check(request.ptr()) || !pending.contains(request)) return py::none();
    if (!position.equal(py::str("above")) && !position.equal(py::str("below")) && !position.equal(py::str("same")))
        return py::none();
    py::list taken = pending[request];
    PyDict_DelItem(pending.ptr(), request.ptr());
    if (!position.equal(py::str("above")) || !is_shown(self)) return py::none();
    bool renamed = false;
    for (py::handle name : taken) {
        if (!names_of_the_interface(self, export_names(self)).contains(name)) continue;
        rename_in_export(self, name);
        renamed = true;
    }
    if (renamed && exports_code(self)) self.attr("update_live_code_export")();
    return py::none();
}

py::object names_of_other_interfaces_method(const fl::Args& a) { return names_of_other_interfaces(a.self()); }

// _take_over_names(self, replaced): the history of a loader's frame, whose code before the steps
// holds the code of `replaced`: the names that code binds by the interface's choice follow the
// notebook's order here, since `replaced` writes no cell any more.
py::object take_over_names(const fl::Args& a) {
    py::object self = a.self(), replaced = a.get("replaced");
    py::list names;
    if (truthy(replaced.attr("_follows_cells")))
        for (py::handle name : names_of_the_interface(replaced, export_names(replaced)))
            if (!names.contains(name)) names.append(name);
    self.attr("_setup_names") = names;
    return py::none();
}

// _record_own_binding(self, name, value): a binding the interface made itself (Export to
// variable): never the user's.
py::object record_own_binding(const fl::Args& a) {
    py::dict bound = a.self().attr("_bound");
    bound[a.get("name")] = identity_ref(a.get("value"));
    return py::none();
}

void follow_the_users_cells(py::handle self) {
    global("_CELL_FOLLOWING_HISTORIES").attr("add")(self);
    py::object shell = fl::from_import("IPython", "get_ipython")();
    if (shell.is_none()) return;
    py::object events = shell.attr("events");
    events.attr("register")("pre_run_cell", global("_before_cell"));
    events.attr("register")("post_run_cell", global("_after_cell"));
}

// IPython's form of the cell `source` that ran as number `count` (its %magics turned into calls):
// what IPython kept of it in `In`, else the cell turned anew (a cell run without storing its
// history). Turning a long cell of many %magics anew takes as long as IPython took for it.
py::object python_form(py::handle source, py::handle count) {
    py::object shell = fl::from_import("IPython", "get_ipython")();
    if (shell.is_none()) return py::reinterpret_borrow<py::object>(source);
    py::object symbols = shell.attr("user_ns");
    if (PyLong_Check(count.ptr())) {
        py::object inputs = symbols.attr("get")("In");
        py::object ran = symbols.attr("get")(py::str("_i{}").format(count));
        if (PyList_Check(inputs.ptr()) && py::int_(py::len(inputs)) > count && ran.equal(source)) {
            py::object code = inputs[py::reinterpret_borrow<py::object>(count)];
            if (PyUnicode_Check(code.ptr())) return code;
        }
    }
    return shell.attr("transform_cell")(source);
}

// The names that a cell's code binds at the notebook's top level (assigned, imported, deleted, a
// loop's or a with's target), as Python's symbol table reads IPython's form of the cell. Code that
// it cannot read binds none that it can tell.
py::frozenset names_bound_by(py::handle source, py::handle count) {
    py::set names;
    try {
        py::object code = python_form(source, count);
        // What compiling the cell warns of, IPython has shown the user already.
        py::object warnings = py::module_::import("warnings");
        py::object table = fl::within(warnings.attr("catch_warnings")(), [&] {
            warnings.attr("simplefilter")("ignore");
            return py::module_::import("symtable").attr("symtable")(code, "<cell>", "exec");
        });
        for (py::handle symbol : table.attr("get_symbols")())
            if (truthy(symbol.attr("is_assigned")()) || truthy(symbol.attr("is_imported")()))
                names.add(symbol.attr("get_name")());
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return py::frozenset(names);
}

// Whether the text of a cell names one of the names that the cells of the interfaces bind by
// their choice: only such a cell can bind one, and most cells are not read further.
bool names_a_watched_name(py::handle histories, py::handle source) {
    for (py::handle history : histories) {
        if (!truthy(history.attr("_follows_cells")) || !is_shown(history)) continue;
        for (py::handle name : names_of_the_interface(history, export_names(history))) {
            const int found = PySequence_Contains(source.ptr(), name.ptr());
            if (found < 0) throw py::error_already_set();
            if (found == 1) return true;
        }
    }
    return false;
}

py::object executed_cell_id(py::handle info) {
    py::object id = py::getattr(info, "cell_id", py::none());
    return PyUnicode_Check(id.ptr()) ? id : py::none();
}

// _before_cell(info=None): IPython's pre_run_cell callback. A cell that runs again loses its
// outputs: the interface it showed is gone, and its history neither writes nor holds names.
py::object before_cell(const fl::Args& a) {
    py::object id = executed_cell_id(a.get("info"));
    if (id.is_none() || py::len(id) == 0) return py::none();
    for (py::handle history : py::list(global("_CELL_FOLLOWING_HISTORIES"))) {
        py::object wrangler = history.attr("wrangler");
        if (wrangler.is_none()) continue;
        py::object grid = py::getattr(wrangler, "grid", py::none());
        if (!grid.is_none() && py::getattr(grid, "cell_id", py::none()).equal(id)) {
            history.attr("_retired") = py::bool_(true);
            global("_CELL_FOLLOWING_HISTORIES").attr("discard")(history);
        }
    }
    return py::none();
}

// _after_cell(result=None): IPython's post_run_cell callback. A failure is logged, never
// raised into the user's cell.
py::object after_cell(const fl::Args& a) {
    py::object result = a.get("result");
    py::object info = result.is_none() ? py::none() : py::getattr(result, "info", py::none());
    py::object id = executed_cell_id(info);
    py::list histories(global("_CELL_FOLLOWING_HISTORIES"));
    // Only a cell with an id can be placed: the page is asked by it.
    py::frozenset binds{py::set()};
    py::object source = info.is_none() ? py::none() : py::getattr(info, "raw_cell", py::none());
    try {
        if (py::len(histories) > 0 && !id.is_none() && py::len(id) > 0 && PyUnicode_Check(source.ptr()) &&
            names_a_watched_name(histories, source))
            binds = names_bound_by(source, py::getattr(result, "execution_count", py::none()));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        global("log_error")("frame_history", "after a cell", "reading the cell's names failed", error.value());
    }
    for (py::handle history : histories) {
        try {
            history.attr("_follow_the_users_names")(id, binds);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            global("log_error")("frame_history", "after a cell", "following the user's names failed", error.value());
        }
    }
    return py::none();
}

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
    // Whether the cell has bound the frame's name (see keeps_frame_name).
    self.attr("_frame_named") = py::bool_(false);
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
    wanted[self.attr("_original_df_name")] = identity_ref(df);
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
py::object get_current_df_name(const fl::Args& a) { return export_names(a.self()).current(); }

py::object get_penultimate_df_name(const fl::Args& a) { return export_names(a.self()).penultimate(); }

py::object get_preview_columns_selection(const fl::Args& a) {
    py::object self = a.self();
    if (!truthy(self.attr("_user_added_transformations")()))
        return self.attr("original_df_preview_columns_selection");
    return record_of(self, self.attr("transformations")[py::int_(-1)])["preview_columns_selection"];
}

py::object get_initial_user_code(const fl::Args& a) { return a.self().attr("_initial_user_code"); }

// _frame_binding_code(self, name): the binding of the frame to `name`, the name the export
// knows it by (see export_names).
py::object frame_binding_code(const fl::Args& a) {
    py::object self = a.self(), name = a.get("name");
    if (!truthy(self.attr("_unnamed_frame"))) return text("");
    py::object holder = self.attr("_frame_holder");
    if (!holder.is_none()) return join({name, text(" = "), holder, text("\n")});
    py::object source = self.attr("_initial_user_code");
    if (source.is_none()) source = text("");
    // Made once for each source of the cell and name: IPython may let go of the value it kept
    // meanwhile.
    py::object made = self.attr("_frame_binding");
    if (!made.is_none() && py::make_tuple(source, name).equal(py::tuple(made)[0])) return py::tuple(made)[1];
    py::object expression = expression_that_made(self.attr("symbols"), self.attr("_original_df"), source);
    py::object code;
    if (!expression.is_none()) {
        code = join({name, text(" = "), expression, text("\n")});
        try {
            py::module_::import("ast").attr("parse")(code);
        } catch (py::error_already_set& error) {
            // An expression that reads well only as a statement of its own.
            if (!error.matches(PyExc_Exception)) throw;
            expression = py::none();
        }
    }
    if (expression.is_none()) {
        py::object notice = py::str(kUnnamedFrameNotice).format(name);
        code = join({text("raise NameError("), global("string_to_code")(notice), text(")\n")});
    }
    self.attr("_frame_binding") = py::make_tuple(py::make_tuple(source, name), code, py::bool_(!expression.is_none()));
    return code;
}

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

bool own_code_binds_new_frame(py::dict record) {
    if (record.contains(kOwnCodeBindsNewFrame)) return truthy(record[kOwnCodeBindsNewFrame]);
    return truthy(global("binds_new_frame")(record["code"]));
}

// `name`, or where it holds a frame of the user's, the first of `name_1`, `name_2` ... that holds
// nothing or a result the manager bound there, and that the cell of no other interface binds.
py::object name_beside_the_users(py::handle self, py::handle name) {
    py::object symbols = self.attr("symbols");
    py::set own;
    for (auto item : py::dict(self.attr("_bound")))
        if (symbols.contains(item.first) && refers_to(item.second, symbols[item.first])) own.add(item.first);
    return global("free_variable_name")(symbols, name, py::arg("may_take") = own.attr("__contains__"),
                                        py::arg("taken") = names_of_other_interfaces(self).attr("__contains__"));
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
    py::object fresh = name_beside_the_users(self, name);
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
    self.attr("_maybe_normalize_transformation")(normalized);
    if (!py::object(normalized["code"]).equal(record["code"]))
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
    if (!previous_run.is_none())
        for (py::handle entry : py::list(self.attr("_replaced")))
            if (py::object(py::reinterpret_borrow<py::list>(entry)[0]).is(previous_run))
                py::reinterpret_borrow<py::list>(entry)[0] = record;
    self.attr("_name_claim") = naming.first;
    if (!naming.second.is_none()) py::list(self.attr("_binding_notices")).append(naming.second);
    self.attr("_notify_df_did_change")();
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
    self.attr("_notify_df_did_change")();
    return py::none();
}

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

py::object redo(const fl::Args& a) {
    py::object self = a.self();
    self.attr("_binding_notices") = py::list();
    self.attr("_name_claim") = py::none();
    py::list redo_list = self.attr("redo_transformations");
    if (py::len(redo_list) > 0) name_redone_step(self, redo_list[py::len(redo_list) - 1]);
    self.attr("_try_to_move_last_item_to_another_list")(
        py::arg("origin") = self.attr("redo_transformations"),
        py::arg("target") = self.attr("transformations"));
    self.attr("_notify_df_did_change")();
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

// The history has changed when this runs: a view that cannot show it (a grid drawing a huge
// result runs out of memory, an interrupt lands there) must not keep the other views, the
// buttons, the cell and the kernel's variables behind. Its error is kept and raised after them.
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

// _may_bind(name, typed=False)
py::object may_bind(const fl::Args& a) {
    py::object self = a.self(), name = a.get("name");
    py::object symbols = self.attr("symbols");
    if (!symbols.contains(name)) return py::bool_(true);
    py::object value = symbols[name];
    if (value.is(self.attr("_original_df")) || holds_ref_to(self.attr("_bound"), name, value)) return py::bool_(true);
    return py::bool_(truthy(a.get("typed")) && is_frame(value));
}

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
        wanted[names.origin] = py::make_tuple(self.attr("_original_df"), py::none());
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

// ---------------------------------------------------------------- normalization: tests

py::object is_valid_df_index(const fl::Args& a) {
    py::object pd = global("pd");
    py::object index = a.get("df").attr("index");
    const bool integer_index = is_instance(index, pd.attr("RangeIndex")) ||
                               (is_instance(index, pd.attr("Index")) &&
                                fl::to_string(index.attr("dtype")) == "int64");
    const bool valid = integer_index && index.attr("name").is_none() &&
                       !is_instance(index, pd.attr("MultiIndex")) &&
                       !truthy(pd.attr("api").attr("types").attr("is_datetime64_any_dtype")(index));
    return py::bool_(valid);
}

py::object all_columns_are_strings(const fl::Args& a) {
    for (py::handle label : a.get("df").attr("columns"))
        if (!PyUnicode_Check(label.ptr())) return py::bool_(false);
    return py::bool_(true);
}

py::object has_duplicate_list_entries(const fl::Args& a) {
    py::object entries = a.get("list_");
    return py::bool_(py::len(entries) != py::len(py::set(entries)));
}

py::object create_unique_column_names(const fl::Args& a) {
    SeenLabels result;
    for (py::handle label : a.get("duplicate_columns")) {
        py::object candidate = py::reinterpret_borrow<py::object>(label);
        long counter = 1;
        while (result.contains(candidate)) {
            ++counter;
            candidate = suffixed(label, counter);
        }
        result.add(candidate);
    }
    return result.list();
}

py::object df_needs_normalization(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    py::object pd = global("pd");
    const bool needs = is_instance(df, pd.attr("Series")) ||
                       is_instance(df.attr("columns"), pd.attr("MultiIndex")) ||
                       !truthy(self.attr("_is_valid_df_index")(df)) ||
                       !truthy(self.attr("_all_columns_are_strings")(df)) ||
                       truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    return py::bool_(needs);
}

// ---------------------------------------------------------------- normalization: construction

py::object maybe_perform_normalization(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    for (const char* normalizer : {"_maybe_convert_series_to_frame", "_maybe_flatten_columns", "_maybe_reset_index",
                                   "_maybe_turn_column_names_into_strings",
                                   "_maybe_rename_duplicate_column_names"})
        df = self.attr(normalizer)(df);
    return df;
}

// The construction-path normalizers set their flag and return a new frame when they change
// something; the frame they are given is never changed.
py::object maybe_convert_series_to_frame(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = is_instance(df, global("pd").attr("Series"));
    self.attr("_converted_to_frame") = py::bool_(applies);
    return applies ? df.attr("to_frame")() : df;
}

py::object maybe_flatten_columns(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = is_instance(df.attr("columns"), global("pd").attr("MultiIndex"));
    self.attr("_flattened_columns") = py::bool_(applies);
    return applies ? with_columns(df, flat_labels(df.attr("columns"))) : df;
}

py::object maybe_reset_index(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = !truthy(self.attr("_is_valid_df_index")(df));
    self.attr("_did_reset_index") = py::bool_(applies);
    py::object names = applies ? free_reset_names(df) : py::none();
    // Read by the lines before all steps, so the export names the levels the same way.
    self.attr("_reset_index_names") = names;
    return applies ? reset_index(df, names) : df;
}

py::object maybe_turn_column_names_into_strings(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = !truthy(self.attr("_all_columns_are_strings")(df));
    self.attr("_turned_column_names_into_strings") = py::bool_(applies);
    return applies ? with_columns(df, string_labels(df.attr("columns"))) : df;
}

py::object maybe_rename_duplicate_column_names(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    self.attr("_renamed_duplicate_columns") = py::bool_(applies);
    if (!applies) return df;
    py::object names = self.attr("create_unique_column_names")(df.attr("columns"));
    self.attr("_renamed_column_names") = names;
    return with_columns(df, names);
}

py::object df_was_normalized(const fl::Args& a) {
    py::object self = a.self();
    for (const char* flag : {"_converted_to_frame", "_flattened_columns", "_did_reset_index",
                             "_turned_column_names_into_strings", "_renamed_duplicate_columns"})
        if (truthy(self.attr(flag))) return py::bool_(true);
    return py::bool_(false);
}

py::object maybe_add_initial_normalization_code(const fl::Args& a) {
    py::object self = a.self(), code = a.get("code");
    py::object old = df_old(), line_break = text("\n");
    if (truthy(self.attr("_converted_to_frame")))
        code = join({code, old, text(" = "), old, text(".to_frame()"), line_break});
    if (truthy(self.attr("_flattened_columns")))
        code = join({code, old,
                     text(".columns = [\"_\".join([str(index) for index in multi_index]) for multi_index in "), old,
                     text(".columns.ravel()]"), line_break});
    if (truthy(self.attr("_did_reset_index")))
        code = join({code, old, text(" = "), old,
                     reset_index_call(py::getattr(self, "_reset_index_names", py::none())), line_break});
    if (truthy(self.attr("_turned_column_names_into_strings")))
        code = join({code, old, text(".columns = [str(column) for column in "), old, text(".columns]"), line_break});
    if (truthy(self.attr("_renamed_duplicate_columns")))
        code = join({code, old, text(".columns = "), list_literal(self.attr("_renamed_column_names")), line_break});
    return code;
}

// The lines of the normalization block of the history view, heading first; none when the
// caller's frame needed no normalization.
std::vector<const char*> normalization_lines(py::handle self) {
    std::vector<const char*> lines;
    if (truthy(self.attr("_df_was_normalized")())) lines.push_back("<b>Automatic dataframe normalization:</b>");
    if (truthy(self.attr("_converted_to_frame"))) lines.push_back("Normalize series via converting to dataframe");
    if (truthy(self.attr("_flattened_columns")))
        lines.push_back("Normalize columns via flattening multi-index columns");
    if (truthy(self.attr("_did_reset_index"))) lines.push_back("Normalize row index via reset");
    if (truthy(self.attr("_turned_column_names_into_strings")))
        lines.push_back("Normalize column names via converting them into strings");
    if (truthy(self.attr("_renamed_duplicate_columns")))
        lines.push_back("Normalize column names via renaming duplicate names");
    return lines;
}

py::object maybe_add_normalization_descriptions(const fl::Args& a) {
    py::object self = a.self(), descriptions = a.get("descriptions");
    py::object html = global("widgets").attr("HTML");
    for (const char* line : normalization_lines(self)) descriptions.attr("append")(html(py::arg("value") = line));
    return descriptions;
}

// ---------------------------------------------------------------- normalization: steps

py::object maybe_normalize_transformation(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation");
    bool normalized = false;
    for (const char* normalizer : {"_maybe_convert_series_to_frame_new", "_maybe_flatten_columns_new",
                                   "_maybe_reset_index_new", "_maybe_turn_column_names_into_strings_new",
                                   "_maybe_rename_duplicate_column_names_new"})
        if (truthy(self.attr(normalizer)(record))) normalized = true;
    if (normalized) record["description"] = join({record["description"], text(kNormalizedSuffix)});
    return py::none();
}

// Stores the new frame and appends "\n" + the code that makes it from the step's frame.
void apply_to_record(py::handle record, py::object frame, py::object code) {
    py::object r = py::reinterpret_borrow<py::object>(record);
    r["result_df"] = frame;
    r["code"] = join({r["code"], text("\n"), code});
}

py::object maybe_convert_series_to_frame_new(const fl::Args& a) {
    py::object record = a.get("transformation"), df = record["result_df"];
    if (!is_instance(df, global("pd").attr("Series"))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, df.attr("to_frame")(), join({name, text(" = "), name, text(".to_frame()")}));
    return py::bool_(true);
}

py::object maybe_flatten_columns_new(const fl::Args& a) {
    py::object record = a.get("transformation"), df = record["result_df"];
    if (!is_instance(df.attr("columns"), global("pd").attr("MultiIndex"))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, with_columns(df, flat_labels(df.attr("columns"))),
                    join({name, text(".columns = ['_'.join([str(index) for index in multi_index]) for multi_index in "),
                          name, text(".columns.ravel()]")}));
    return py::bool_(true);
}

py::object maybe_reset_index_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (truthy(self.attr("_is_valid_df_index")(df))) return py::bool_(false);
    py::object names = free_reset_names(df), name = df_new();
    apply_to_record(record, reset_index(df, names), join({name, text(" = "), name, reset_index_call(names)}));
    return py::bool_(true);
}

py::object maybe_turn_column_names_into_strings_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (truthy(self.attr("_all_columns_are_strings")(df))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, with_columns(df, string_labels(df.attr("columns"))),
                    join({name, text(".columns = [str(column) for column in "), name, text(".columns]")}));
    return py::bool_(true);
}

py::object maybe_rename_duplicate_column_names_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (!truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")))) return py::bool_(false);
    py::object names = self.attr("create_unique_column_names")(df.attr("columns"));
    apply_to_record(record, with_columns(df, names), join({df_new(), text(".columns = "), list_literal(names)}));
    return py::bool_(true);
}

// ---------------------------------------------------------------- code export

// A line of a comment with its control characters written as the code writes them in
// literals (\x00): a NUL makes compile() refuse the whole export, others garble it.
py::object without_control_characters(py::handle line) {
    PyObject* s = line.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* data = PyUnicode_DATA(s);
    auto is_control = [](Py_UCS4 c) { return (c < 0x20 && c != U'\t') || (c >= 0x7f && c <= 0x9f); };
    bool any = false;
    for (Py_ssize_t i = 0; i < n && !any; ++i) any = is_control(PyUnicode_READ(kind, data, i));
    if (!any) return py::reinterpret_borrow<py::object>(line);
    std::u32string out;
    static const char* const kHex = "0123456789abcdef";
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (!is_control(c)) {
            out.push_back(c);
            continue;
        }
        for (char32_t e : {U'\\', U'x', static_cast<char32_t>(kHex[c >> 4]), static_cast<char32_t>(kHex[c & 15])})
            out.push_back(e);
    }
    return py::reinterpret_steal<py::object>(
        PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), static_cast<Py_ssize_t>(out.size())));
}

// "# Step: " and the description as plain text, every line of it a comment: a line break
// in a description must not turn the rest of it into code.
py::object step_comment(py::handle description) {
    py::object plain = py::module_::import("html").attr("unescape")(global("remove_html_tags")(description));
    py::list lines = plain.attr("splitlines")();
    py::list out;
    out.append(text("# Step: "));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(text("\n# "));
        out.append(without_control_characters(lines[i]));
    }
    return py::str("").attr("join")(out);
}

// The exported block of one history entry. The export is made at every click (for the cell,
// and for the History when it is shown), and the entries before the newest rarely change: a
// block is made again only when what it is made from has changed, so a click at the fiftieth
// step costs what it costs at the first. The cache holds texts, never an entry or its frame.
// What every block of one export is made with: the option that adds the descriptions, the
// functions that replace the placeholders and take the tags out of a description.
struct BlockMaking {
    bool with_description;
    py::object replace, remove_tags;
};

py::object step_block(py::handle self, py::handle step, const StepNames& names, const BlockMaking& made_with,
                      py::dict& cache, py::dict& kept) {
    py::object record = record_of(self, step);
    const bool with_description = made_with.with_description;
    py::tuple inputs = py::make_tuple(record["code"], names.input, names.result,
                                      with_description ? py::object(record["description"]) : py::none(),
                                      made_with.replace, made_with.remove_tags);
    py::object key = step_key(step);
    PyObject* found = PyDict_GetItemWithError(cache.ptr(), key.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    if (found) {
        py::tuple cached = py::reinterpret_borrow<py::tuple>(found);
        if (py::tuple(cached[0]).equal(inputs)) {
            kept[key] = cached;
            return cached[1];
        }
    }
    py::object code = inputs[4](join({inputs[0], text("\n")}), py::arg("old_df_name") = inputs[1],
                                py::arg("new_df_name") = inputs[2]);
    if (with_description) code = join({step_comment(inputs[3]), text("\n"), code, text("\n")});
    kept[key] = py::make_tuple(inputs, code);
    return code;
}

// `code` with each name `renames` holds written as the name it maps to, where it stands as a
// variable: not an attribute (`x.df`), nor a keyword (`f(df=1)`), nor text in a string or a
// comment (Python's tokenizer tells). Code the tokenizer cannot read stays.
py::object with_names_renamed(py::object code, py::dict renames) {
    if (py::len(renames) == 0) return code;
    py::object tokenize = py::module_::import("tokenize");
    std::vector<py::object> tokens;
    try {
        py::object readline = py::module_::import("io").attr("StringIO")(code).attr("readline");
        const long nl_type = tokenize.attr("NL").cast<long>(), comment_type = tokenize.attr("COMMENT").cast<long>();
        for (py::handle token : tokenize.attr("generate_tokens")(readline)) {
            const long type = token.attr("type").cast<long>();
            if (type != nl_type && type != comment_type) tokens.push_back(py::reinterpret_borrow<py::object>(token));
        }
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return code;
    }
    // The tokenizer's rows are the lines readline gives: each ends at "\n" alone, where
    // splitlines() would also end one at U+2028, "\x0c" ... inside a text.
    std::vector<Py_ssize_t> line_starts{0};
    for (py::handle line : code.attr("split")("\n"))
        line_starts.push_back(line_starts.back() + static_cast<Py_ssize_t>(py::len(line)) + 1);
    const long name_type = tokenize.attr("NAME").cast<long>(), op_type = tokenize.attr("OP").cast<long>();
    auto is_op = [&](std::size_t at, const char* op) {
        return at < tokens.size() && tokens[at].attr("type").cast<long>() == op_type &&
               tokens[at].attr("string").cast<std::string>() == op;
    };
    std::vector<std::pair<Py_ssize_t, py::object>> edits;  // (offset, name)
    long depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (is_op(i, "(") || is_op(i, "[") || is_op(i, "{")) ++depth;
        if (is_op(i, ")") || is_op(i, "]") || is_op(i, "}")) --depth;
        if (tokens[i].attr("type").cast<long>() != name_type) continue;
        py::object name = tokens[i].attr("string");
        if (!renames.contains(name) || (i > 0 && is_op(i - 1, ".")) || (depth > 0 && is_op(i + 1, "="))) continue;
        py::tuple start = tokens[i].attr("start");
        const auto row = start[0].cast<std::size_t>();
        if (row >= 1 && row <= line_starts.size())
            edits.emplace_back(line_starts[row - 1] + start[1].cast<Py_ssize_t>(), name);
    }
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        const Py_ssize_t at = edit->first, end = at + static_cast<Py_ssize_t>(py::len(edit->second));
        code = join({code[py::slice(0, at, 1)], renames[edit->second],
                     code[py::slice(end, static_cast<Py_ssize_t>(py::len(code)), 1)]});
    }
    return code;
}

// The code before the steps, where the cell binds names beside the user's: the names of the
// history a loader replaced, renamed wherever they stand, and the loader's line that binds its
// frame, which binds the frame's new name instead.
py::object setup_code_binding(py::handle self, const py::object& exported) {
    py::object setup = self.attr("_setup_code"), name = self.attr("_original_df_name");
    if (setup.equal(text(""))) return setup;
    py::dict renamed = self.attr("_exported_names"), renames;
    py::list own = self.attr("_setup_names");
    for (py::handle each : own) {
        py::object to = renamed_as(renamed, each);
        if (!to.equal(each)) renames[each] = to;
    }
    setup = with_names_renamed(setup, renames);
    if (exported.equal(name) || own.contains(name)) return setup;
    py::list lines = setup.attr("splitlines")(true);
    py::object binding = join({name, text(" = ")});
    for (Py_ssize_t i = static_cast<Py_ssize_t>(py::len(lines)) - 1; i >= 0; --i) {
        py::object line = lines[static_cast<size_t>(i)];
        if (!truthy(line.attr("startswith")(binding))) continue;
        py::object rest = line[py::slice(static_cast<Py_ssize_t>(py::len(binding)), static_cast<Py_ssize_t>(py::len(line)), 1)];
        lines[static_cast<size_t>(i)] = join({exported, text(" = "), rest});
        break;
    }
    return py::str("").attr("join")(lines);
}

py::object get_transformations_code(const fl::Args& a) {
    py::object self = a.self();
    py::object replace = global("replace_code_placeholder");
    ExportNames names = export_names(self);
    py::list blocks;
    blocks.append(replace(self.attr("_maybe_add_initial_normalization_code")(""), py::arg("old_df_name") = names.origin));
    py::object cached = py::getattr(self, "_export_blocks", py::none());
    py::dict cache = cached.is_none() ? py::dict() : py::dict(cached), kept;
    const BlockMaking made_with{truthy(global("get_option")("global.export_transformation_descriptions")), replace,
                                global("remove_html_tags")};
    std::size_t at = 0;
    for (py::handle step : self.attr("transformations"))
        blocks.append(step_block(self, step, names.steps[at++], made_with, cache, kept));
    // Only the entries of the history now: the blocks of undone steps go.
    self.attr("_export_blocks") = kept;
    py::object steps = py::str("").attr("join")(blocks);
    if (!steps.equal(text("")))
        steps = join({self.attr("_frame_binding_code")(names.origin), steps});
    else if (keeps_frame_name(self))
        steps = self.attr("_frame_binding_code")(names.origin);
    // The load code first, where a loader made the frame: a copy of the export runs alone. A
    // blank line sets it apart from the first step, as between steps.
    py::object setup = setup_code_binding(self, names.origin);
    if (setup.equal(text("")) || steps.equal(text(""))) return join({setup, steps});
    return join({setup, text("\n"), steps});
}

py::object update_live_code_export(const fl::Args& a) {
    py::object self = a.self();
    self.attr("_update_jupyter_cell")();
    self.attr("_maybe_update_kernel_symbols")();
    return py::none();
}

// A history that no interface shows any more writes no cell: the cell shows another's code.
py::object update_jupyter_cell(const fl::Args& a) {
    py::object self = a.self();
    py::object wrangler = self.attr("wrangler");
    if (wrangler.is_none() || !is_shown(self)) return py::none();
    py::object code = text("");
    if (truthy(self.attr("show_live_code_export"))) {
        code = self.attr("get_transformations_code")();
        if (!code.equal(text(""))) code = join({code, py::str(export_names(self).current())});
        if (truthy(self.attr("_unnamed_frame")) && py::len(self.attr("transformations")) > 0)
            self.attr("_frame_named") = py::bool_(true);
    }
    py::dict message;
    message["type"] = kLiveCodeExportType;
    message["code_export"] = code;
    message["initial_user_code"] = self.attr("_initial_user_code");
    wrangler.attr("grid").attr("send")(message);
    return py::none();
}

// ---------------------------------------------------------------- history view

py::object render_steps(const fl::Args& a) {
    py::object self = a.self();
    py::object widgets = global("widgets");
    if (truthy(self.attr("_user_added_transformations")()) || truthy(self.attr("_df_was_normalized")())) {
        py::object descriptions = self.attr("_maybe_add_normalization_descriptions")(py::list());
        descriptions = self.attr("_maybe_add_user_transformation_descriptions")(descriptions);
        return widgets.attr("VBox")(descriptions);
    }
    return widgets.attr("HTML")(py::arg("value") = kNothingToShow);
}

py::object report_edit_click(const fl::Args&) {
    global("log_action")("general", "HistoryView", "click edit last transformation button");
    return py::none();
}

// The parts of the history view that follow the history: the heading above the steps, one
// row per step, the "Edit last step" button.
py::object steps_heading() { return global("widgets").attr("HTML")(py::arg("value") = kStepsHeading); }

py::object step_row(py::handle self, py::handle step) {
    return global("widgets").attr("HTML")(py::arg("value") = record_of(self, step)["description"]);
}

py::object edit_last_step_button(py::handle self) {
    py::object button = global("Button")(py::arg("description") = "Edit last step", py::arg("icon") = "pencil",
                                         py::arg("style") = "primary");
    button.attr("on_click")(fl::nested("DfManager._maybe_add_user_transformation_descriptions", kModuleName,
                                       fl::Fn("report_edit_click", "button", &report_edit_click)));
    button.attr("on_click")(self.attr("_open_edit_last_transformation"));
    return button;
}

py::object maybe_add_user_transformation_descriptions(const fl::Args& a) {
    py::object self = a.self(), descriptions = a.get("descriptions");
    if (truthy(self.attr("_df_was_normalized")()) && truthy(self.attr("_user_added_transformations")()))
        descriptions.attr("append")(steps_heading());
    py::list steps;
    for (py::handle step : self.attr("transformations")) steps.append(step_row(self, step));
    descriptions.attr("extend")(steps);
    if (truthy(self.attr("undo_is_possible")())) descriptions.attr("append")(edit_last_step_button(self));
    return descriptions;
}

// _update_steps_view(view): a click at the fiftieth step must cost what it costs at the
// first, so the view that render_steps built is brought up to date in place: a new step adds
// its row, an undo takes the last one away, a run of the newest step again changes its text.
// Rows are matched by position; one that shows the same text stays as it is. The view's parts
// are where render_steps put them: the normalization block (fixed for a manager), the heading
// (only beside steps), the rows, the button (the view's only Button).
py::object update_steps_view(const fl::Args& a) {
    py::object self = a.self(), view = a.get("view");
    py::object widgets = global("widgets"), close = global("close_widget_tree");
    const bool has_steps = truthy(self.attr("_user_added_transformations")());
    const bool normalized = truthy(self.attr("_df_was_normalized")());
    const bool was_list = is_instance(view, widgets.attr("VBox"));
    if (!has_steps && !normalized && !was_list) return view;  // it says that there is nothing to show
    if ((!has_steps && !normalized) || !was_list) {
        close(view);
        return self.attr("render_steps")();
    }
    py::list children(view.attr("children"));
    const size_t count = py::len(children), block = normalization_lines(self).size();
    const bool had_button = count > 0 && is_instance(children[count - 1], global("Button"));
    const size_t end = count - (had_button ? 1 : 0);
    const bool had_heading = normalized && end > block;
    const size_t first_row = block + (had_heading ? 1 : 0);

    py::list shown, leaving;
    for (size_t i = 0; i < block; ++i) shown.append(children[i]);
    if (normalized && has_steps) shown.append(had_heading ? py::object(children[block]) : steps_heading());
    else if (had_heading) leaving.append(children[block]);
    size_t row = first_row;
    for (py::handle step : self.attr("transformations")) {
        if (row < end) {
            py::object kept = children[row++];
            py::object description = record_of(self, step)["description"];
            if (!py::object(kept.attr("value")).equal(description)) kept.attr("value") = description;
            shown.append(kept);
        } else {
            shown.append(step_row(self, step));
        }
    }
    for (; row < end; ++row) leaving.append(children[row]);
    if (truthy(self.attr("undo_is_possible")()))
        shown.append(had_button ? children[count - 1] : edit_last_step_button(self));
    else if (had_button)
        leaving.append(children[count - 1]);

    bool same = py::len(shown) == count;
    for (size_t i = 0; same && i < count; ++i) same = shown[i].is(children[i]);
    if (!same) view.attr("children") = py::tuple(shown);
    for (py::handle widget : leaving) close(widget);
    return view;
}

py::object open_edit_last_transformation(const fl::Args& a) {
    py::object self = a.self();
    py::object history = self.attr("transformations"), wrangler = self.attr("wrangler");
    // A stale button (the history emptied since) or a manager without a shell opens nothing;
    // nor does a step whose starting frame the undo window has released.
    if (py::len(history) == 0 || wrangler.is_none() || !previous_frame_exists(self)) return py::none();
    history[global("LAST_LIST_ITEM")].attr("add_to")(wrangler.attr("side_window_outlet"));
    return py::none();
}

// ---------------------------------------------------------------- earlier runs of a step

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

py::object build_earlier_run(py::module_& m) {
    fl::ClassBuilder cls(m, "EarlierRun", {}, kEarlierRunDoc);
    cls.method(fl::Fn("__init__", "self, transformation, result", &earlier_run_init));
    cls.method(fl::Fn("__getattr__", "self, name", &earlier_run_getattr));
    cls.method(fl::Fn("__repr__", "self", &earlier_run_repr));
    return cls.create();
}

// ---------------------------------------------------------------- the class

const char* const kDfManagerDoc = R"(The frame history of one interface.

Holds the caller's frame (normalized for the interface when needed), the applied steps with
undo and redo, the kernel's variables, and the export of all steps as pandas code, pushed
live into the notebook cell.

The kernel's variables are the user's: after each change the manager binds a result under its
name only where the name holds nothing, what the manager bound there, or the caller's frame,
or where the user typed the name for the result. A step whose proposed name the user has bound
since goes to a free name instead; a name that a change leaves alone is said in
``take_binding_notice()``; undo puts back a frame of the user's that a step replaced.

Parameters
----------
df : pandas.DataFrame or pandas.Series
    The caller's frame; never changed.
symbols : dict, optional
    The kernel's variables; an empty dict (the default) means the running kernel's own.
setup_code : str, optional
    Code put before the exported steps in the live code export.
df_name : str, optional
    The frame's variable name; guessed from ``symbols`` when not given. A name the generated
    code relies on (a builtin such as ``str``, ``px``) is replaced by another name of the frame
    or a fresh one, which the exported code binds first. A frame that no variable holds gets a
    name that holds nothing, and the export binds it first to the code that made it: the last
    expression of the notebook cell that showed it (``initial_user_code``), where IPython kept
    the frame as that cell's value; else its first line says that no code makes the frame.
initial_user_code : str, optional
    The code of the notebook cell, sent with every live code export.
)";

py::object build_df_manager(py::module_& m) {
    fl::ClassBuilder cls(m, "DfManager", {}, kDfManagerDoc);
    cls.method(fl::Fn("__init__", "self, df, symbols={}, setup_code=None, df_name=None, initial_user_code=None", &init));
    cls.method(fl::Fn("register_wrangler", "self, wrangler", &register_wrangler)
                   .doc("Store the interface shell; it is told of every change of the history."));
    cls.method(fl::Fn("register_tab_section", "self, tab_section", &register_tab_section)
                   .doc("Store the interface's tab section; it is told of every change of the history."));

    cls.method(fl::Fn("get_current_df", "self", &get_current_df).doc("The frame after the newest step."));
    cls.method(fl::Fn("get_penultimate_df", "self", &get_penultimate_df).doc("The frame before the newest step."));
    cls.method(fl::Fn("get_current_df_name", "self", &get_current_df_name)
                   .doc("The variable name of the frame after the newest step."));
    cls.method(fl::Fn("get_penultimate_df_name", "self", &get_penultimate_df_name)
                   .doc("The variable name of the frame before the newest step."));
    cls.method(fl::Fn("get_preview_columns_selection", "self", &get_preview_columns_selection)
                   .doc("The preview column selection of the current frame."));
    cls.method(fl::Fn("get_initial_user_code", "self", &get_initial_user_code));
    cls.method(fl::Fn("_follow_the_users_names", "self, cell_id=None, cell_binds=()", &follow_the_users_names)
                   .doc("After a cell ran: ask the page where the cell `cell_id` stands, where its code binds one "
                        "of the names that the interface's cell binds (`cell_binds`: the names it binds), or "
                        "one of them holds a frame bound since that the interface did not bind."));
    cls.method(fl::Fn("_cell_position", "self, request, position", &cell_position)
                   .doc("The page's answer: where the cell that bound the names stands. Above the interface's "
                        "cell, the cell's code takes names beside them."));
    cls.method(fl::Fn("_names_of_other_interfaces", "self", &names_of_other_interfaces_method)
                   .doc("The names that the cells of the other interfaces shown bind."));
    cls.method(fl::Fn("_take_over_names", "self, replaced", &take_over_names)
                   .doc("Follow the names of its own that the history `replaced` (by a loader's frame) binds in "
                        "the code before the steps."));
    cls.method(fl::Fn("_record_own_binding", "self, name, value", &record_own_binding)
                   .doc("A variable that the interface bound itself (Export to variable): never the user's."));
    cls.method(fl::Fn("_frame_binding_code", "self, name", &frame_binding_code)
                   .doc("The export's first line for a frame shown under a name that did not hold it: the "
                        "name bound to the variable that held it, or else to the cell's last expression that "
                        "made it, or, where no code of the cell makes it, a line that says so and stops the "
                        "run. Empty for a frame shown under its own name."));
    cls.method(fl::Fn("_user_added_transformations", "self", &user_added_transformations));
    cls.method(fl::Fn("undo_is_possible", "self", &undo_is_possible)
                   .doc("Whether the newest step can be undone: within the undo window, and only while the "
                        "frame before it still exists."));
    cls.method(fl::Fn("redo_is_possible", "self", &redo_is_possible));
    cls.method(fl::Fn("is_new_transformation", "self, transformation", &is_new_transformation)
                   .doc("False for the very step that is the newest one, or whose earlier run is the newest "
                        "entry (it is being run again in its place)."));
    cls.method(fl::Fn("set_preview_columns_selection", "self, selection", &set_preview_columns_selection));
    cls.method(fl::Fn("set_initial_user_code", "self, code", &set_initial_user_code));

    py::object decorate = m.attr("updates_live_code_export");
    auto history_move = [&](const char* name, const char* signature, fl::Body body, const char* doc) {
        fl::Fn fn(name, signature, body);
        fn.doc(doc).qualname(std::string("DfManager.") + name).module(m.attr("__name__"));
        cls.attr(name, decorate(fn.make()));
    };
    history_move("update_transformation", "self, transformation", &update_transformation,
                 "Record an executed step, new or run again, and tell the shell, the live code export "
                 "and the kernel's variables.");
    history_move("undo", "self", &undo, "Move the newest step to the redo list.");
    history_move("redo", "self", &redo, "Move the last undone step back into the history.");
    cls.method(fl::Fn("_try_to_move_last_item_to_another_list", "self, origin, target",
                      &try_to_move_last_item_to_another_list));
    cls.method(fl::Fn("_notify_df_did_change", "self", &notify_df_did_change));
    cls.method(fl::Fn("_maybe_update_kernel_symbols", "self", &maybe_update_kernel_symbols));
    cls.method(fl::Fn("_may_bind", "self, name, typed=False", &may_bind)
                   .doc("Whether the manager may bind the kernel variable `name`: it holds nothing, what the "
                        "manager bound there, or the frame the interface was opened on; or, `typed` by the "
                        "user for this result, a frame."));
    cls.method(fl::Fn("take_binding_notice", "self", &take_binding_notice)
                   .doc("The notice (HTML) of the last change about variables of the user's that it left as "
                        "they are, and where the result went instead; None when there is none. Given once."));
    cls.method(fl::Fn("get_symbols_with_masked_df", "self, df_mask=None", &get_symbols_with_masked_df)
                   .doc("A shallow copy of the kernel's variables in which the current frame name holds "
                        "``df_mask`` (the current frame when None)."));
    cls.method(fl::Fn("user_imported", "self, symbol", &user_imported)
                   .doc("Whether a kernel variable holds this very object."));

    cls.method(fl::Fn("_is_valid_df_index", "self, df", &is_valid_df_index));
    cls.method(fl::Fn("_all_columns_are_strings", "self, df", &all_columns_are_strings));
    cls.method(fl::Fn("has_duplicate_list_entries", "self, list_", &has_duplicate_list_entries));
    cls.method(fl::Fn("create_unique_column_names", "self, duplicate_columns", &create_unique_column_names)
                   .doc("The labels with a suffix _2, _3, ... on every repeated one."));
    cls.method(fl::Fn("_df_needs_normalization", "self, df", &df_needs_normalization));
    cls.method(fl::Fn("_maybe_perform_normalization", "self, df", &maybe_perform_normalization));
    cls.method(fl::Fn("_maybe_convert_series_to_frame", "self, df", &maybe_convert_series_to_frame));
    cls.method(fl::Fn("_maybe_flatten_columns", "self, df", &maybe_flatten_columns));
    cls.method(fl::Fn("_maybe_reset_index", "self, df", &maybe_reset_index));
    cls.method(fl::Fn("_maybe_turn_column_names_into_strings", "self, df", &maybe_turn_column_names_into_strings));
    cls.method(fl::Fn("_maybe_rename_duplicate_column_names", "self, df", &maybe_rename_duplicate_column_names));
    cls.method(fl::Fn("_df_was_normalized", "self", &df_was_normalized));
    cls.method(fl::Fn("_maybe_add_initial_normalization_code", "self, code", &maybe_add_initial_normalization_code));
    cls.method(fl::Fn("_maybe_add_normalization_descriptions", "self, descriptions",
                      &maybe_add_normalization_descriptions));
    cls.method(fl::Fn("_maybe_normalize_transformation", "self, transformation", &maybe_normalize_transformation));
    cls.method(fl::Fn("_maybe_convert_series_to_frame_new", "self, transformation", &maybe_convert_series_to_frame_new));
    cls.method(fl::Fn("_maybe_flatten_columns_new", "self, transformation", &maybe_flatten_columns_new));
    cls.method(fl::Fn("_maybe_reset_index_new", "self, transformation", &maybe_reset_index_new));
    cls.method(fl::Fn("_maybe_turn_column_names_into_strings_new", "self, transformation",
                      &maybe_turn_column_names_into_strings_new));
    cls.method(fl::Fn("_maybe_rename_duplicate_column_names_new", "self, transformation",
                      &maybe_rename_duplicate_column_names_new));

    cls.method(fl::Fn("get_transformations_code", "self", &get_transformations_code)
                   .doc("All steps as one block of pandas code, after the normalization of the caller's frame."));
    cls.method(fl::Fn("update_live_code_export", "self", &update_live_code_export));
    cls.method(fl::Fn("_update_jupyter_cell", "self", &update_jupyter_cell));

    cls.method(fl::Fn("render_steps", "self", &render_steps)
                   .doc("The history view: normalizations, steps and the \"Edit last step\" button."));
    cls.method(fl::Fn("_maybe_add_user_transformation_descriptions", "self, descriptions",
                      &maybe_add_user_transformation_descriptions));
    cls.method(fl::Fn("_update_steps_view", "self, view", &update_steps_view)
                   .doc("Bring a history view that render_steps built up to date, in place; a view that "
                        "changes its kind is replaced by a new one. Returns the view to show; what leaves "
                        "it is closed."));
    cls.method(fl::Fn("_open_edit_last_transformation", "self, *args, **kwargs", &open_edit_last_transformation));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(frame_history, m) {
    m.doc() = "The frame history manager: steps, undo and redo, normalization and code export.";
    m.attr("re") = py::module_::import("re");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action", "guess_dataframe_name",
                             "is_reserved_name", "string_to_code", "DisplayFailure", "close_widget_tree",
                             "free_variable_name", "binds_new_frame", "code_on_a_copy", "escape", "_copy_on_write"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");

    m.attr("LAST_LIST_ITEM") = py::int_(-1);
    fl::def(m, fl::Fn("updates_live_code_export", "function", &updates_live_code_export)
                   .doc("Decorate a method of DfManager so that the live code export is updated after it "
                        "returns normally."));
    fl::def(m, fl::Fn("remove_html_tags", "raw_html", &remove_html_tags)
                   .hold({m.attr("re").attr("compile")(kHtmlTagPattern)})
                   .doc("The text without its HTML tags; other text, a lone \"<\" or \">\" too, stays."));
    m.attr("log_error") = fl::from_import("frameloom._notices", "log_error");
    m.attr("_CELL_FOLLOWING_HISTORIES") = py::module_::import("weakref").attr("WeakSet")();
    fl::def(m, fl::Fn("_before_cell", "info=None", &before_cell)
                   .doc("Before a cell runs: the interface that the cell showed is gone with its outputs."));
    fl::def(m, fl::Fn("_after_cell", "result=None", &after_cell)
                   .doc("After a cell ran: the interfaces whose cells bind names of their own ask where that "
                        "cell stands, where it bound one of them."));
    build_earlier_run(m);
    build_df_manager(m);
}
