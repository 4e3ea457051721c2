// code_export.cpp: the export of all steps as one block of code, its live push into the
// notebook cell, and the history view.
#include "frame_history.hpp"

#include <functional>
#include <string>
#include <utility>

namespace fl::history {

namespace {

constexpr auto kNothingToShow = "Currently, there is nothing to show. Please add some transformations";
constexpr auto kStepsHeading = "<b>Manual user transformations:</b>";

}  // namespace

// ---------------------------------------------------------------- typed texts under today's names

py::dict typed_renames(py::dict record, const StepNames& names) {
    py::dict renames;
    if (!names.frames.is_none()) renames.attr("update")(names.frames);
    py::object written_for = record.attr("get")("written_for_df_name", record.attr("get")("old_df_name"));
    if (PyUnicode_Check(written_for.ptr()) && !written_for.equal(names.input)) renames[written_for] = names.input;
    return renames;
}

py::object rename_typed_text(py::handle text, py::dict renames, py::handle column_names) {
    if (column_names.is_none()) return global("replace_variable_names")(text, renames);
    return fl::from_import("frameloom.transformations.derived_field_step", "_rename_variables_in_formula")(
        text, renames, column_names);
}

py::list quoted_texts(py::handle quotes) {
    py::list texts;
    if (!PyList_Check(quotes.ptr())) return texts;
    for (py::handle quote : quotes)
        if (PyTuple_Check(quote.ptr()) && PyTuple_GET_SIZE(quote.ptr()) >= 3 &&
            PyUnicode_Check(PyTuple_GET_ITEM(quote.ptr(), 2)))
            texts.append(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(quote.ptr(), 2)));
    return texts;
}

namespace {

// The record's key of where its description quotes code the user typed: [(start, end, text,
// column names or None)], escape(text) standing at description[start:end] (see escape_typed_code).
constexpr auto kDescriptionQuotes = "description_quotes";

// Whether `quote` is (start, end, text, column names) with start and end within `length`, from `at` on.
bool is_quote(py::handle quote, Py_ssize_t at, Py_ssize_t length) {
    if (!PyTuple_Check(quote.ptr()) || PyTuple_GET_SIZE(quote.ptr()) != 4) return false;
    py::tuple parts = py::reinterpret_borrow<py::tuple>(quote);
    if (!PyLong_Check(parts[0].ptr()) || !PyLong_Check(parts[1].ptr()) || !PyUnicode_Check(parts[2].ptr())) return false;
    const auto start = parts[0].cast<Py_ssize_t>(), end = parts[1].cast<Py_ssize_t>();
    return at <= start && start <= end && end <= length;
}

Py_ssize_t quote_bound(py::handle quote, std::size_t which) {
    return py::reinterpret_borrow<py::tuple>(quote)[which].cast<Py_ssize_t>();
}

// How a text shows a quote of typed code: escaped in a description, as lines in a comment.
using Shown = py::object (*)(py::handle);

py::object escaped(py::handle typed) { return global("escape")(typed); }
py::object comment_lines(py::handle plain);

// What marks the place of a quote in a text while the text around it is made: no text of the
// user's that holds its first character is marked (see without_quotes).
constexpr auto kMarkStart = "\ue000";
constexpr auto kMarkEnd = "\ue001";

// `source` with each of its quotes (as `shown` wrote each: escape for a description) replaced by
// its mark; None where a quote is not where it says, or where the text holds a mark's character.
py::object without_quotes(py::handle source, py::handle quotes, Shown shown) {
    if (truthy(py::reinterpret_borrow<py::object>(source).attr("__contains__")(kMarkStart))) return py::none();
    py::list pieces;
    Py_ssize_t at = 0;
    const auto length = static_cast<Py_ssize_t>(py::len(source));
    std::size_t number = 0;
    for (py::handle quote : quotes) {
        if (!is_quote(quote, at, length)) return py::none();
        const Py_ssize_t start = quote_bound(quote, 0), end = quote_bound(quote, 1);
        if (!py::object(source[py::slice(start, end, 1)]).equal(shown(py::reinterpret_borrow<py::tuple>(quote)[2])))
            return py::none();
        pieces.append(source[py::slice(at, start, 1)]);
        pieces.append(join({text(kMarkStart), py::str(py::int_(number++)), text(kMarkEnd)}));
        at = end;
    }
    pieces.append(source[py::slice(at, length, 1)]);
    return py::str("").attr("join")(pieces);
}

// `marked` with the mark of quote i replaced by shown(texts[i]): the text and its quotes, each
// (start, end, texts[i], columns[i]); {None, []} where a mark is missing, found twice or changed.
Quoted with_quotes(py::handle marked, const std::vector<py::object>& texts, const std::vector<py::object>& columns,
                   Shown shown) {
    py::list parts = py::reinterpret_borrow<py::object>(marked).attr("split")(kMarkStart);
    if (py::len(parts) != texts.size() + 1) return {py::none(), py::list()};
    py::list pieces, quotes;
    std::vector<bool> placed(texts.size(), false);
    pieces.append(parts[0]);
    Py_ssize_t at = static_cast<Py_ssize_t>(py::len(parts[0]));
    for (std::size_t i = 1; i < py::len(parts); ++i) {
        py::list number_and_rest = py::object(parts[i]).attr("split")(kMarkEnd, 1);
        if (py::len(number_and_rest) != 2 || !truthy(py::object(number_and_rest[0]).attr("isdigit")()))
            return {py::none(), py::list()};
        const auto number = py::int_(number_and_rest[0]).cast<std::size_t>();
        if (number >= texts.size() || placed[number]) return {py::none(), py::list()};
        placed[number] = true;
        py::object quote = shown(texts[number]);
        const auto end = at + static_cast<Py_ssize_t>(py::len(quote));
        quotes.append(py::make_tuple(at, end, texts[number], columns[number]));
        pieces.append(quote);
        pieces.append(number_and_rest[1]);
        at = end + static_cast<Py_ssize_t>(py::len(number_and_rest[1]));
    }
    return {py::str("").attr("join")(pieces), quotes};
}

// `source` made anew around its quotes: each quote, as `from` shows its text, is marked, `around`
// makes the text around the marks anew (the renaming of the code, the comment of a description),
// and each mark gives way to its text, renamed by `renames` where given, as `to` shows it. {None,
// []} where a quote does not stand as it says or its mark does not come through.
Quoted requoted(py::handle source, py::handle quotes, Shown from, Shown to, const py::dict* renames,
                const std::function<py::object(py::object)>& around) {
    py::object marked = without_quotes(source, quotes, from);
    if (marked.is_none()) return {py::none(), py::list()};
    std::vector<py::object> texts, columns;
    for (py::handle quote : quotes) {
        py::tuple parts = py::reinterpret_borrow<py::tuple>(quote);
        texts.push_back(renames ? rename_typed_text(parts[2], *renames, parts[3]) : py::object(parts[2]));
        columns.push_back(parts[3]);
    }
    return with_quotes(around(marked), texts, columns, to);
}

py::object as_it_is(py::object text) { return text; }

}  // namespace

py::list typed_texts(py::dict record) {
    PyObject* found = PyDict_GetItemWithError(record.ptr(), py::str(kDescriptionQuotes).ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    return found ? quoted_texts(found) : py::list();
}

// A step's description as the cell's comment and the History show it: its quotes of typed code
// name the frames as the cell does now, as that code does in the cell. Renamed once for each
// description and names: the export and the History ask at every click.
Quoted description_now(py::handle self, py::handle step, const StepNames& names) {
    py::dict record = record_of(self, step);
    py::object description = record["description"];
    PyObject* found = PyDict_GetItemWithError(record.ptr(), py::str(kDescriptionQuotes).ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    if (!found || !PyList_Check(found) || !PyUnicode_Check(description.ptr())) return {description, py::list()};
    py::list quotes = py::reinterpret_borrow<py::list>(found);
    py::dict renames = typed_renames(record, names);
    if (py::len(renames) == 0) return {description, quotes};
    py::object cached = py::getattr(self, "_descriptions_now", py::none());
    py::dict cache = cached.is_none() ? py::dict() : py::dict(cached);
    if (cached.is_none()) self.attr("_descriptions_now") = cache;
    py::object key = step_key(step);
    if (cache.contains(key)) {
        py::tuple made = cache[key];
        if (py::object(made[0]).equal(description) && py::object(made[1]).is(quotes) && py::object(made[2]).equal(renames))
            return {made[3], made[4]};
    }
    Quoted now = requoted(description, quotes, &escaped, &escaped, &renames, &as_it_is);
    if (now.text.is_none()) now = {description, py::list()};
    cache[key] = py::make_tuple(description, quotes, renames, now.text, now.quotes);
    return now;
}

// ---------------------------------------------------------------- code export

namespace {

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

// Plain text as lines of a comment: a line break in it must not turn the rest into code.
py::object comment_lines(py::handle plain) {
    py::list lines = py::reinterpret_borrow<py::object>(plain).attr("splitlines")();
    py::list out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(text("\n# "));
        out.append(without_control_characters(lines[i]));
    }
    return py::str("").attr("join")(out);
}

// "# Step: " and the description as plain text, every line of it a comment.
py::object step_comment(py::handle description) {
    py::object plain = py::module_::import("html").attr("unescape")(global("remove_html_tags")(description));
    return join({text("# Step: "), comment_lines(plain)});
}

// The comment of a description and where it quotes typed code, each quote as comment_lines
// writes its text; none where the comment does not hold them so (a quote that shares a line
// break with the text around it, say).
Quoted comment_with_quotes(const Quoted& description) {
    py::object comment = step_comment(description.text);
    if (py::len(description.quotes) == 0) return {comment, py::list()};
    Quoted made = requoted(description.text, description.quotes, &escaped, &comment_lines, nullptr, &step_comment);
    if (made.text.is_none() || !made.text.equal(comment)) return {comment, py::list()};
    return made;
}

// Adds `quotes` (of a text that stands at `offset`) to `into`.
void add_quotes(py::list& into, py::handle quotes, Py_ssize_t offset) {
    for (py::handle quote : quotes) {
        py::tuple parts = py::reinterpret_borrow<py::tuple>(quote);
        into.append(py::make_tuple(quote_bound(quote, 0) + offset, quote_bound(quote, 1) + offset, parts[2], parts[3]));
    }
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

py::object step_block(py::handle self, py::handle step, const StepNames& names, const Quoted& description,
                      const BlockMaking& made_with, py::dict& cache, py::dict& kept) {
    py::object record = record_of(self, step);
    const bool with_description = made_with.with_description;
    py::tuple inputs = py::make_tuple(record["code"], names.input, names.result,
                                      with_description ? description.text : py::none(),
                                      made_with.replace, made_with.remove_tags, names.frames);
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
    py::object code = join({inputs[0], text("\n")});
    // The other frames its typed code named, under their names now; its input and result are
    // placeholders still.
    if (!names.frames.is_none())
        code = global("replace_variable_names")(code, names.frames,
                                                py::arg("typed") = typed_texts(py::reinterpret_borrow<py::dict>(record)));
    code = inputs[4](code, py::arg("old_df_name") = inputs[1], py::arg("new_df_name") = inputs[2]);
    if (with_description) code = join({step_comment(inputs[3]), text("\n"), code, text("\n")});
    kept[key] = py::make_tuple(inputs, code);
    return code;
}

// The code before the steps, where the cell binds names beside the user's: the names of the
// history a loader replaced, renamed wherever they stand, its comments' quotes of typed code too,
// and the loader's line that binds its frame, which binds the frame's new name instead.
Quoted setup_code_binding(py::handle self, const py::object& exported) {
    py::object setup = self.attr("_setup_code"), name = self.attr("_original_df_name");
    py::list quotes = self.attr("_setup_quotes");
    if (setup.equal(text(""))) return {setup, py::list()};
    py::dict renamed = self.attr("_exported_names"), renames;
    py::list own = self.attr("_setup_names");
    for (py::handle each : own) {
        py::object to = renamed_as(renamed, each);
        if (!to.equal(each)) renames[each] = to;
    }
    Quoted made{setup, quotes};
    if (py::len(renames) > 0) {
        // The quotes are comments, which the renaming of the code passes by: each is marked, and
        // written anew, renamed, once the code is.
        auto rename_code = [&](py::object code) {
            return global("replace_variable_names")(code, renames, py::arg("typed") = quoted_texts(quotes));
        };
        made = requoted(setup, quotes, &comment_lines, &comment_lines, &renames, rename_code);
        if (made.text.is_none()) made = {rename_code(setup), py::list()};
    }
    if (exported.equal(name) || own.contains(name)) return made;
    py::list lines = made.text.attr("splitlines")(true);
    py::object binding = join({name, text(" = ")});
    Py_ssize_t at = static_cast<Py_ssize_t>(py::len(made.text));
    for (Py_ssize_t i = static_cast<Py_ssize_t>(py::len(lines)) - 1; i >= 0; --i) {
        py::object line = lines[static_cast<size_t>(i)];
        at -= static_cast<Py_ssize_t>(py::len(line));
        if (!truthy(line.attr("startswith")(binding))) continue;
        py::object rest = line[py::slice(static_cast<Py_ssize_t>(py::len(binding)), static_cast<Py_ssize_t>(py::len(line)), 1)];
        lines[static_cast<size_t>(i)] = join({exported, text(" = "), rest});
        // The quotes after the line move with it (the loader's own line stands after them all).
        py::list before, after;
        for (py::handle quote : made.quotes) (quote_bound(quote, 0) >= at ? after : before).append(quote);
        made.quotes = before;
        const auto length = [](py::handle text) { return static_cast<Py_ssize_t>(py::len(text)); };
        add_quotes(made.quotes, after, length(lines[static_cast<size_t>(i)]) - length(line));
        break;
    }
    made.text = py::str("").attr("join")(lines);
    return made;
}

}  // namespace

Quoted export_of(py::handle self, bool with_quotes) {
    py::object replace = global("replace_code_placeholder");
    ExportNames names = export_names(self);
    py::list blocks, quotes;
    blocks.append(replace(self.attr("_maybe_add_initial_normalization_code")(""), py::arg("old_df_name") = names.origin));
    Py_ssize_t at = static_cast<Py_ssize_t>(py::len(blocks[0]));
    py::object cached = py::getattr(self, "_export_blocks", py::none());
    py::dict cache = cached.is_none() ? py::dict() : py::dict(cached), kept;
    const BlockMaking made_with{truthy(global("get_option")("global.export_transformation_descriptions")), replace,
                                global("remove_html_tags")};
    std::size_t index = 0;
    for (py::handle step : self.attr("transformations")) {
        const StepNames& named = names.steps[index++];
        Quoted description = made_with.with_description ? description_now(self, step, named) : Quoted{py::none(), py::list()};
        py::object block = step_block(self, step, named, description, made_with, cache, kept);
        if (with_quotes && made_with.with_description && py::len(description.quotes) > 0) {
            Quoted comment = comment_with_quotes(description);
            if (truthy(block.attr("startswith")(comment.text))) add_quotes(quotes, comment.quotes, at);
        }
        blocks.append(block);
        at += static_cast<Py_ssize_t>(py::len(block));
    }
    // Only the entries of the history now: the blocks of undone steps go, and so do their
    // descriptions under today's names.
    self.attr("_export_blocks") = kept;
    py::object described = py::getattr(self, "_descriptions_now", py::none());
    if (!described.is_none())
        for (py::handle key : py::list(described.attr("keys")()))
            if (!kept.contains(key)) PyDict_DelItem(described.ptr(), key.ptr());
    py::object steps = py::str("").attr("join")(blocks);
    py::object binding = text("");
    if (!steps.equal(text("")) || keeps_frame_name(self)) binding = self.attr("_frame_binding_code")(names.origin);
    steps = join({binding, steps});
    // The load code first, where a loader made the frame: a copy of the export runs alone. A
    // blank line sets it apart from the first step, as between steps.
    Quoted setup = setup_code_binding(self, names.origin);
    const bool apart = !setup.text.equal(text("")) && !steps.equal(text(""));
    py::list all;
    add_quotes(all, setup.quotes, 0);
    add_quotes(all, quotes, static_cast<Py_ssize_t>(py::len(setup.text)) + (apart ? 1 : 0) +
                                static_cast<Py_ssize_t>(py::len(binding)));
    return {join({setup.text, text(apart ? "\n" : ""), steps}), all};
}

py::object get_transformations_code(const fl::Args& a) { return export_of(a.self(), false).text; }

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
    // The grid's state, not a message: a page that shows the interface later writes it too.
    wrangler.attr("grid").attr("export_code")(code, self.attr("_initial_user_code"));
    return py::none();
}

// _bind_frame_name(self): code that names the frame (a chart's) is run in a cell below the
// interface's: where no variable held the frame, the cell binds its name as it does for a step,
// and the kernel holds it there, before any step too. A binding that cannot make the frame (no code
// of the cell makes it) is not written; the kernel holds the name all the same, as for a step.
py::object bind_frame_name(const fl::Args& a) {
    py::object self = a.self();
    if (!truthy(self.attr("_unnamed_frame")) || truthy(self.attr("_frame_named")) || !is_shown(self) ||
        !truthy(self.attr("show_live_code_export")))
        return py::none();
    self.attr("_frame_named") = py::bool_(true);
    self.attr("_binding_notices") = py::list();
    // The cell of another interface that binds the same name by now keeps it, as at a first step.
    py::object name = export_names(self).origin;
    const bool taken = names_of_other_interfaces(self).contains(name);
    if (taken) {
        rename_in_export(self, name);
        name = export_names(self).origin;
    }
    // The kernel was never to hold it so far (see maybe_update_kernel_symbols).
    py::dict wanted = self.attr("_wanted");
    if (wanted.contains(name)) PyDict_DelItem(wanted.ptr(), name.ptr());
    self.attr("update_live_code_export")();
    // The cell's code binds the name now: the History's code says so, a chart's names it anew.
    self.attr("_notify_names_did_change")();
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

namespace {

py::object report_edit_click(const fl::Args&) {
    global("log_action")("general", "HistoryView", "click edit last transformation button");
    return py::none();
}

// The parts of the history view that follow the history: the heading above the steps, one
// row per step, the "Edit last step" button.
py::object steps_heading() { return global("widgets").attr("HTML")(py::arg("value") = kStepsHeading); }

py::object step_row(py::handle self, py::handle step, const StepNames& names) {
    return global("widgets").attr("HTML")(py::arg("value") = description_now(self, step, names).text);
}

py::object edit_last_step_button(py::handle self) {
    py::object button = global("Button")(py::arg("description") = "Edit last step", py::arg("icon") = "pencil",
                                         py::arg("style") = "primary");
    button.attr("on_click")(fl::nested("DfManager._maybe_add_user_transformation_descriptions", kModuleName,
                                       fl::Fn("report_edit_click", "button", &report_edit_click)));
    button.attr("on_click")(self.attr("_open_edit_last_transformation"));
    return button;
}

}  // namespace

py::object maybe_add_user_transformation_descriptions(const fl::Args& a) {
    py::object self = a.self(), descriptions = a.get("descriptions");
    if (truthy(self.attr("_df_was_normalized")()) && truthy(self.attr("_user_added_transformations")()))
        descriptions.attr("append")(steps_heading());
    py::list steps;
    ExportNames names = export_names(self);
    std::size_t at = 0;
    for (py::handle step : self.attr("transformations")) steps.append(step_row(self, step, names.steps[at++]));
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
    ExportNames names = export_names(self);
    std::size_t at = 0;
    for (py::handle step : self.attr("transformations")) {
        const StepNames& named = names.steps[at++];
        if (row < end) {
            py::object kept = children[row++];
            py::object description = description_now(self, step, named).text;
            if (!py::object(kept.attr("value")).equal(description)) kept.attr("value") = description;
            shown.append(kept);
        } else {
            shown.append(step_row(self, step, named));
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

namespace {

// The step's attributes: the renames its texts show since it last ran ({name as written: name
// shown}), for the newest step of the history; the places of the cell's frames that its texts
// name as they were when it was shown ({name: place}), for a new step.
constexpr auto kTextsRenamed = "_typed_texts_renamed";
constexpr auto kNamesShown = "_cell_names_shown";

// Renames, in the texts of the step's completing inputs (code, formulas, filter values), the
// notebook's variables of `renames`.
void rename_texts(py::handle self, py::handle step, py::dict renames) {
    if (py::len(renames) == 0) return;
    py::object formula_input = global("FlmAutocompleteTextV1");
    py::list skip;
    // What the step reaches but does not own, as when it is put away (Transformation.let_go).
    for (py::object owner : {py::reinterpret_borrow<py::object>(self), py::object(self.attr("wrangler")), py::object(self.attr("tab_section")),
                             py::getattr(step, "outlet", py::none()), py::getattr(step, "parent_tabs", py::none()),
                             py::getattr(step, "result", py::none())})
        if (!owner.is_none()) skip.append(owner);
    py::tuple owned = global("_owned")(step, skip);
    for (py::handle widget : py::list(owned[1])) {
        if (!is_instance(widget, global("FlmAutocompleteTextV0"))) continue;
        py::object value = widget.attr("value");
        py::object renamed = rename_typed_text(
            value, renames, is_instance(widget, formula_input) ? py::object(widget.attr("column_names")) : py::none());
        if (!renamed.equal(value)) widget.attr("value") = renamed;
    }
}

// The name the step's result is stored as, where the interface proposed it and the user left it.
void propose_result_name(py::handle step, py::handle name, bool over_the_users) {
    if (!py::hasattr(step, "new_df_name_input")) return;
    py::object input = step.attr("new_df_name_input");
    if (!over_the_users && !py::object(input.attr("value")).equal(py::getattr(step, "_proposed_new_df_name", py::none())))
        return;
    input.attr("value") = name;
    step.attr("_proposed_new_df_name") = name;
}

// The frames of the cell that a new step's texts may name, as the cell writes them: {name: place}.
// A place is the frame's own (0), a step's result (1, 2 ...) or a name of the code before the steps
// (-1, -2 ...); a name bound at several places names the latest.
py::dict places_of_names(const ExportNames& names, py::list setup) {
    py::dict places;
    for (std::size_t i = 0; i < py::len(setup); ++i) places[setup[i]] = py::int_(-static_cast<long>(i) - 1);
    places[names.origin] = py::int_(0);
    for (std::size_t i = 0; i < names.steps.size(); ++i) places[names.steps[i].result] = py::int_(i + 1);
    return places;
}

py::object name_at(const ExportNames& names, py::list setup, long place) {
    if (place < 0) return static_cast<std::size_t>(-place) <= py::len(setup) ? py::object(setup[-place - 1]) : py::none();
    if (place == 0) return names.origin;
    return static_cast<std::size_t>(place) <= names.steps.size() ? names.steps[place - 1].result : py::none();
}

// A new step, shown while the cell renames its frames: its texts (and the result's name proposed)
// follow from the names they were shown under. Its window closes with any change of the history, so
// the places stand still while it is open.
void show_new_step_under_todays_names(py::handle self, py::handle step, const ExportNames& names) {
    py::list setup = setup_names(self);
    py::object before = py::getattr(step, kNamesShown, py::none());
    if (PyDict_Check(before.ptr())) {
        py::dict renames;
        for (auto item : py::reinterpret_borrow<py::dict>(before)) {
            if (!PyLong_Check(item.second.ptr())) continue;
            py::object now = name_at(names, setup, item.second.cast<long>());
            if (!now.is_none() && !now.equal(item.first)) renames[item.first] = now;
        }
        rename_texts(self, step, renames);
        py::object proposed = py::getattr(step, "_proposed_new_df_name", py::none());
        if (renames.contains(proposed)) propose_result_name(step, renames[proposed], false);
    }
    step.attr(kNamesShown) = places_of_names(names, setup);
}

}  // namespace

// _show_typed_texts_under_todays_names(self, transformation): a step shown in the side window after
// the cell gave its frames other names (a binding above, Undo and Redo), or shown while it does:
// what the user typed into it names the frames as the cell does now, or a run as it is would read
// the user's variables of the old names. Its typed texts are its completing inputs' (code,
// formulas, filter values), renamed where they name the notebook's variables; the name its result
// is stored as follows too, where the user did not type it. The newest step's texts follow from
// the names its record wrote them for, or from those an earlier showing gave them since it ran; a
// new step's, from those it was shown under.
py::object show_typed_texts_under_todays_names(const fl::Args& a) {
    py::object self = a.self(), step = a.get("transformation");
    py::list history = self.attr("transformations");
    ExportNames names = export_names(self);
    if (truthy(self.attr("is_new_transformation")(step))) {
        show_new_step_under_todays_names(self, step, names);
        return py::none();
    }
    py::dict record = record_of(self, history[py::len(history) - 1]);
    const StepNames& newest = names.steps.back();
    py::dict wanted = typed_renames(record, newest);
    py::object earlier = py::getattr(step, kTextsRenamed, py::none());
    py::dict shown = PyDict_Check(earlier.ptr()) ? py::reinterpret_borrow<py::dict>(earlier) : py::dict();
    py::dict renames;
    py::set written;
    for (auto item : shown) written.add(item.first);
    for (auto item : wanted) written.add(item.first);
    for (py::handle name : written) {
        py::object from = renamed_as(shown, name), to = renamed_as(wanted, name);
        if (!from.equal(to)) renames[from] = to;
    }
    rename_texts(self, step, renames);
    step.attr(kTextsRenamed) = wanted;
    // Stored under the name the cell gives the result now, so that a run as it is makes the same
    // cell; once shown, only while the user left the name proposed.
    if (!typed_name(record)) propose_result_name(step, newest.result, earlier.is_none());
    return py::none();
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

}  // namespace fl::history
