// cell_names.cpp: the names the cell binds: the binding of a frame that no variable held, the
// names the interface's cell binds and where the user binds them too, and IPython's cell callbacks.
#include "frame_history.hpp"
#include "../python_names.hpp"

#include <algorithm>
#include <string>

namespace fl::history {

// ---------------------------------------------------------------- a frame that no variable held

namespace {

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
        py::list body = parse_python(code).attr("body");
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

}  // namespace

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
            parse_python(code);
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

namespace {

constexpr auto kCellPositionType = "flm_cell_position";
// Questions the page has not answered (a view that has left the page answers none) are
// forgotten past this many.
constexpr std::size_t kPendingQuestions = 32;

}  // namespace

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
        py::object frames = typed_frames(record, written, renamed);
        written[result] = result_name;
        names.steps.push_back({input_name, result_name, typed, frames});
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

namespace {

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

}  // namespace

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
    for (py::handle each : names_in_the_cells_code(self)) taken.add(each);
    internal.append(name);
    py::object fresh = global("free_variable_name")(self.attr("symbols"), name, py::arg("taken") = taken.attr("__contains__"));
    for (py::handle each : internal)
        if (renamed_as(renamed, each).equal(name)) renamed[each] = fresh;
}

// A cell that binds one of the cell's names (its code says so, whatever value it binds); a cell that
// names one of them while it holds what the interface did not bind there, also a value seen before
// (its code may bind it where Python's reading does not show it: a magic, a function's global);
// or a frame of the user's (or of another interface) bound since under one of them by code that no
// cell shows (another interface's step): the page is asked where that cell stands (see
// cell_position).
py::object follow_the_users_names(const fl::Args& a) {
    py::object self = a.self(), cell_id = a.get("cell_id"), cell_binds = a.get("cell_binds");
    py::object cell_names = a.get("cell_names");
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
        const bool named_by_the_cell = cell_names.contains(name);
        if (!bound_by_the_cell && (known || (!named_by_the_cell && holds_ref_to(seen, name, value)))) continue;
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
    if (renamed) self.attr("_notify_names_did_change")();
    return py::none();
}

py::object names_of_other_interfaces_method(const fl::Args& a) { return names_of_other_interfaces(a.self()); }

// _take_over_names(self, replaced): the history of a loader's frame, whose code before the steps
// holds the code of `replaced`: the names that code binds by the interface's choice follow the
// notebook's order here, since `replaced` writes no cell any more, and so do its comments' quotes
// of the code the user typed.
py::object take_over_names(const fl::Args& a) {
    py::object self = a.self(), replaced = a.get("replaced");
    py::list names;
    if (truthy(replaced.attr("_follows_cells")))
        for (py::handle name : names_of_the_interface(replaced, export_names(replaced)))
            if (!names.contains(name)) names.append(name);
    self.attr("_setup_names") = names;
    // Its comments quote the code the user typed into its steps, which the names follow too.
    Quoted code = export_of(replaced, true);
    py::object setup = self.attr("_setup_code");
    if (py::len(code.quotes) > 0 && truthy(setup.attr("startswith")(code.text))) self.attr("_setup_quotes") = code.quotes;
    replaced.attr("_taken_over_by") = self;
    return py::none();
}

// A history that a loader's frame replaced writes no cell: the code before the new history's steps
// holds its code, where its names of the interface's choice follow the new history's renames (and
// those of a history that replaced that one in turn).
py::object as_written_now(py::handle self, py::object name) {
    py::object history = py::getattr(self, "_taken_over_by", py::none());
    while (!history.is_none()) {
        if (!py::list(history.attr("_setup_names")).contains(name)) break;
        name = renamed_as(history.attr("_exported_names"), name);
        history = py::getattr(history, "_taken_over_by", py::none());
    }
    return name;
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

py::set words_of(py::handle source) {
    // One reading of the cell, whatever the names asked of it: a search for each name over the
    // whole cell cost a cell that names a thousand functions a third of a second.
    py::set words(py::module_::import("re").attr("findall")(text("\\w+"), source));
    // A word that is not ASCII is also the name Python reads in it (`ｄｆ` is df).
    if (!PyUnicode_IS_ASCII(source.ptr()))
        for (py::handle word : py::list(words)) words.add(fl::nfkc(word));
    return words;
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

namespace {

// The targets of the assignment expressions of `tree` that bind at its top level: those outside
// functions, lambdas and classes. Python's symbol table does not list a walrus inside a
// comprehension (`[df := r for r in rows]`) among the top level's names, although it binds there.
void add_walrus_targets(py::handle tree, py::set& names) {
    py::object ast = py::module_::import("ast");
    py::object scopes = py::make_tuple(ast.attr("FunctionDef"), ast.attr("AsyncFunctionDef"), ast.attr("Lambda"),
                                       ast.attr("ClassDef"));
    py::object walrus = ast.attr("NamedExpr"), name = ast.attr("Name");
    for_each_node(tree, scopes, [&](py::handle node) {
        if (is_instance(node, walrus) && is_instance(node.attr("target"), name)) names.add(node.attr("target").attr("id"));
    });
}

// The names that a cell's code binds at the notebook's top level (assigned, imported, deleted, a
// loop's or a with's target, a walrus's), as Python reads IPython's form of the cell. Code that it
// cannot read binds none that it can tell.
py::frozenset names_bound_by(py::handle source, py::handle count) {
    py::set names;
    try {
        py::object code = python_form(source, count);
        py::object table = fl::symbol_table(code);
        for (py::handle symbol : table.attr("get_symbols")())
            if (truthy(symbol.attr("is_assigned")()) || truthy(symbol.attr("is_imported")()))
                names.add(symbol.attr("get_name")());
        // Its tree, which takes longer to build and walk than the cell to compile, only where it
        // holds a walrus.
        const int walrus = PySequence_Contains(code.ptr(), py::str(":=").ptr());
        if (walrus < 0) throw py::error_already_set();
        if (walrus) add_walrus_targets(parse_python(code), names);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return py::frozenset(names);
}

// The names that the cells of the interfaces bind by their choice which the text of a cell names,
// each as a whole word: only such a cell can bind one where it says so, and most cells are not
// read further. The text as typed, not IPython's form of it: a magic's code (`%time df = raw`) is
// a string there. The names it does not name go to `unnamed`: a call or a star import of the cell
// may bind them all the same (see names_bound_out_of_sight).
py::frozenset watched_names_in(py::handle histories, py::handle words, py::set& unnamed) {
    py::set named;
    for (py::handle history : histories) {
        if (!truthy(history.attr("_follows_cells")) || !is_shown(history)) continue;
        for (py::handle name : names_of_the_interface(history, export_names(history))) {
            if (named.contains(name) || unnamed.contains(name)) continue;
            if (py::reinterpret_borrow<py::set>(words).contains(name)) named.add(name);
            else unnamed.add(name);
        }
    }
    return py::frozenset(named);
}

py::object executed_cell_id(py::handle info) {
    py::object id = py::getattr(info, "cell_id", py::none());
    return PyUnicode_Check(id.ptr()) ? id : py::none();
}

}  // namespace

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
    py::frozenset binds{py::set()}, named{py::set()};
    py::object source = info.is_none() ? py::none() : py::getattr(info, "raw_cell", py::none());
    try {
        py::set unnamed;
        py::set words = PyUnicode_Check(source.ptr()) ? words_of(source) : py::set();
        if (py::len(histories) > 0 && !id.is_none() && py::len(id) > 0 && PyUnicode_Check(source.ptr()))
            named = watched_names_in(histories, words, unnamed);
        py::object count = py::getattr(result, "execution_count", py::none());
        if (py::len(named) > 0) binds = names_bound_by(source, count);
        py::frozenset out_of_sight = names_bound_out_of_sight(source, count, unnamed, words);
        if (py::len(out_of_sight) > 0) binds = py::frozenset(binds | out_of_sight);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        global("log_error")("frame_history", "after a cell", "reading the cell's names failed", error.value());
    }
    for (py::handle history : histories) {
        try {
            history.attr("_follow_the_users_names")(id, binds, named);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            global("log_error")("frame_history", "after a cell", "following the user's names failed", error.value());
        }
    }
    return py::none();
}

}  // namespace fl::history
