// suggest_input.cpp: frameloom.widgets.suggest_input, FlmAutocompleteTextV0 and
// FlmAutocompleteTextV1, text inputs that complete column names and kernel names while the
// user types (front end: FlmAutocompleteTextModel/FlmAutocompleteTextView of the module
// "frameloom").
#include <string>

#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"
#include "text_cursor.hpp"

namespace {

constexpr auto kModule = "frameloom.widgets.suggest_input";
const fl::Globals global{kModule};

constexpr auto kModel = "FlmAutocompleteTextModel";  // must match the front end's names
constexpr auto kView = "FlmAutocompleteTextView";

constexpr std::size_t kMaxCompletions = 10;

// Completion prefixes. V0: what follows the last quotation mark on the last line, so column
// names complete inside string literals. V1: what follows the last "(", ",", "+" to "/" or
// "*", so bare column names complete inside an expression. Both hold a real newline.
constexpr auto kPrefixPatternV0 = ".*[\"']([^\n]*)$";
constexpr auto kPrefixPatternV1 = ".*[(,+-/*]\\s*([^\n]*)$";

const char* const kV0Doc = "The frameloom text input with autocompletion on column names.";
const char* const kV1Doc = "Version 1 of the frameloom text input with column autocompletion.";

const char* const kOnSubmitDoc = R"(Add or remove an on_submit callback, run when the user presses Enter.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean
)";


bool is_exception(py::error_already_set& e) { return e.matches(PyExc_Exception); }

// How many steps have started to run: a request made before a step ran is stale, and its
// answer must not hold the interpreter while the step runs.
py::object steps_run() { return fl::from_import("frameloom.helper", "_steps_run"); }

// ---------------------------------------------------------------- giving way to steps

// The trace function of a completion thread, called at each Python call: it waits while a
// step runs (the wait lets go of the interpreter), so that jedi's work never slows a click
// on Execute. Never inside a garbage collection (a finalizer, a callback of the collector's)
// that this thread runs: every other collection would be skipped until the step ended, and
// the garbage of the step's widgets would hold its frames. Never inside an import either: a
// step that imports the same module would wait for this thread, which waits for the step.
// Held: the frameloom.helper module.
py::object give_way_to_steps(const fl::Args& a) {
    py::object idle = a.held(0).attr("_no_step_running");
    if (fl::truthy(idle.attr("is_set")())) return py::none();
    if (fl::truthy(fl::from_import("frameloom._background", "in_collection")(a.get("frame"))) ||
        fl::truthy(fl::from_import("frameloom._background", "in_import")(a.get("frame"))))
        return py::none();
    idle.attr("wait")();
    return py::none();
}

// Whether `frame` runs jedi's or parso's code.
bool in_completion_code(py::handle frame) {
    PyObject* name = PyDict_GetItemString(py::object(frame.attr("f_globals")).ptr(), "__name__");
    if (name == nullptr || !PyUnicode_Check(name)) return false;
    const char* text = PyUnicode_AsUTF8(name);
    if (text == nullptr) {  // a name no UTF-8 can spell (a lone surrogate): not theirs
        PyErr_Clear();
        return false;
    }
    const std::string module = text;
    for (const std::string root : {"jedi", "parso"})
        if (module == root || module.rfind(root + ".", 0) == 0) return true;
    return false;
}

// Whether `frame` may run as a generator is closed: a generator's frame resumes also when its
// finalizer closes it, and its finally clauses then run while GeneratorExit is handled. What is
// raised there Python prints as an error and drops; the request ends at jedi's next plain call.
bool closing_a_generator(py::handle frame) {
    const int flags = py::object(frame.attr("f_code").attr("co_flags")).cast<int>();
    if ((flags & (CO_GENERATOR | CO_COROUTINE | CO_ASYNC_GENERATOR | CO_ITERABLE_COROUTINE)) != 0) return true;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_GetExcInfo(&type, &value, &traceback);
    const bool handled = type != nullptr && PyExceptionClass_Check(type) &&
                         PyErr_GivenExceptionMatches(type, PyExc_GeneratorExit);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return handled;
}

// The same for a request, which it also ends once a later keystroke or a step's run made it
// stale. Held: the frameloom.helper module, the widget, the request's id and its runs.
py::object give_way_as_a_request(const fl::Args& a) {
    give_way_to_steps(a);
    // Ended only inside jedi's and parso's own code: a call of other code on this thread may be
    // a garbage collector's callback or a finalizer, where Python prints what it raises as an
    // error and goes on.
    if (!in_completion_code(a.get("frame")) || closing_a_generator(a.get("frame"))) return py::none();
    if (!py::object(a.held(1).attr("_completion_id")).equal(a.held(2)) ||
        !py::object(a.held(0).attr("_steps_run")).equal(a.held(3)))
        fl::raise(global("StaleCompletion"), py::str("a later keystroke or a step's run made this request stale"));
    return py::none();
}

// While alive, the calling thread gives way to steps (see give_way_to_steps) and the
// interpreter switches threads often, as for all background work that gives way (the
// platform's frameloom._background counts who asks for that). `request`: the widget, the id
// and the runs of a request to end once stale, or empty for the warm-up.
class GivingWay {
public:
    explicit GivingWay(std::vector<py::object> request = {}) {
        fl::from_import("frameloom._background", "_switch_often")();
        py::object sys = py::module_::import("sys");
        const bool is_request = !request.empty();
        request.insert(request.begin(), py::module_::import("frameloom.helper"));
        const char* name = is_request ? "give_way_as_a_request" : "give_way_to_steps";
        sys.attr("settrace")(fl::Fn(name, "frame, event, arg", is_request ? &give_way_as_a_request : &give_way_to_steps)
                                 .qualname(name)
                                 .module(py::str(kModule))
                                 .hold(request)
                                 .make());
    }
    ~GivingWay() {
        // Runs also while an exception leaves the task: it must not raise itself.
        PyObject* error_type = nullptr;
        PyObject* error_value = nullptr;
        PyObject* error_traceback = nullptr;
        PyErr_Fetch(&error_type, &error_value, &error_traceback);
        PyEval_SetTrace(nullptr, nullptr);
        try {
            fl::from_import("frameloom._background", "_switch_as_before")();
        } catch (py::error_already_set&) {
            PyErr_Clear();
        }
        PyErr_Restore(error_type, error_value, error_traceback);
    }
    GivingWay(const GivingWay&) = delete;
    GivingWay& operator=(const GivingWay&) = delete;
};

// ---------------------------------------------------------------- parso's file cache

// parso, which jedi parses with, keeps each parsed module as a pickle under jedi's cache
// directory (shared by every kernel of the user) and writes it in place: a kernel that ends
// while it writes, or a second kernel that reads while another writes, finds a cut pickle.
// parso lets that error out of every completion that reaches the module, for good, since the
// cut file stays until the module changes. A pickle it cannot read counts as none here, as a
// missing one does: parso parses the module again and writes the file anew. Held: parso's own
// reader.
py::object read_cached_module(const fl::Args& a) {
    try {
        return a.held(0)(a.get("hashed_grammar"), a.get("path"), a.get("p_time"), py::arg("cache_path") = a.get("cache_path"));
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;  // a request's StaleCompletion ends it, as before
        return py::none();
    }
}

// Wraps parso's reader once per process; left alone where parso has none of that name.
void read_cut_cache_files_as_missing() {
    py::module_ module = py::module_::import(kModule);
    if (fl::truthy(module.attr("_cache_reads_guarded"))) return;
    module.attr("_cache_reads_guarded") = true;
    py::module_ cache = py::module_::import("parso.cache");
    py::object reader = py::getattr(cache, "_load_from_file_system", py::none());
    if (reader.is_none() || !PyCallable_Check(reader.ptr())) return;
    cache.attr("_load_from_file_system") = fl::Fn("_load_from_file_system", "hashed_grammar, path, p_time, cache_path=None", &read_cached_module)
                                               .qualname("read_cached_module")
                                               .module(py::str(kModule))
                                               .hold({reader})
                                               .make();
}

// ---------------------------------------------------------------- warming up jedi

// jedi's first completion on a data frame infers pandas (seconds); that happens once per
// process, in the background, when the first input that completes kernel names is built.
// Until it is done, requests answer with what is ready: the column names.
py::object warm_up(const fl::Args&) {
    try {
        GivingWay giving_way;
        py::object pd = py::module_::import("pandas");
        py::dict names;
        names["df"] = pd.attr("DataFrame")();
        names["pd"] = pd;
        py::list namespaces;
        namespaces.append(names);
        fl::HeldLock jedi_locked(global("_jedi_lock"));
        py::module_::import("jedi").attr("Interpreter")("df.", namespaces).attr("complete")(1, 3);
    } catch (py::error_already_set& e) {
        // jedi may fail on this interpreter: requests then try it themselves, as before.
        if (!is_exception(e)) throw;
    }
    // The newest request that came before jedi was ready is answered in full now (it ends
    // at once if a later keystroke or a step's run made it stale). Under the lock a request
    // on another thread either finds jedi ready or is left here: never neither.
    py::module_ module = py::module_::import(kModule);
    py::object pending;
    {
        fl::HeldLock locked(global("_pending_lock"));
        global("_completions_ready").attr("set")();
        pending = module.attr("_pending_request");
        module.attr("_pending_request") = py::none();
    }
    if (!pending.is_none()) pending();
    return py::none();
}

// warm_up_completions(): start warming jedi up in the background, once per process.
py::object warm_up_completions(const fl::Args&) {
    py::module_ module = py::module_::import(kModule);
    if (fl::truthy(module.attr("_warm_up_started"))) return py::none();
    module.attr("_warm_up_started") = true;
    py::object task = fl::nested("warm_up_completions", kModule, fl::Fn("warm_up", "", &warm_up));
    fl::from_import("frameloom.helper", "execute_asynchronously")(task);
    return py::none();
}

// text[:cursor_position], with Python's slicing (None means the whole text).
py::object text_before(py::handle text, py::handle cursor_position) {
    PyObject* cut = PySlice_New(nullptr, cursor_position.ptr(), nullptr);
    if (!cut) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(text)[py::reinterpret_steal<py::object>(cut)];
}

py::dict completion_item(py::handle label, py::handle completion) {
    py::dict item;
    item["label"] = label;
    item["completion"] = completion;
    return item;
}

// FlmAutocompleteTextV0(value='', placeholder='', margin_top=0, nrows=2,
//     focus_after_init=False, symbols={}, column_names=[], show_symbol_completions=False,
//     css_classes=[], **kwargs)
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("_completion_id") = 0;
    fl::listen(self, {"_submission_callbacks"}, "handle_message_from_js");
    for (const char* trait : {"value", "placeholder", "margin_top", "nrows", "focus_after_init"})
        self.attr(trait) = a.get(trait);
    for (const char* attribute : {"symbols", "column_names", "show_symbol_completions"})
        self.attr(attribute) = a.get(attribute);
    // Loaded here, so the first request does not wait for the import; warmed up at once.
    py::module_::import("jedi");
    read_cut_cache_files_as_missing();
    if (fl::truthy(self.attr("show_symbol_completions"))) global("warm_up_completions")();
    fl::add_classes(self, a.get("css_classes"));
    return py::none();
}

// handle_message_from_js(widget, content, buffers=None)
py::object handle_message_from_js(const fl::Args& a) {
    py::object self = a.self(), content = a.get("content");
    const std::string kind = fl::get_str(content, "type");
    if (kind == "completion_request") {
        self.attr("_completion_id") = py::object(self.attr("_completion_id")) + py::int_(1);
        self.attr("create_completions")(content.attr("get")("input", ""),
                                        content.attr("get")("cursor_position", py::none()),
                                        self.attr("_completion_id"));
    } else if (kind == "on_press_enter") {
        self.attr("_submission_callbacks")(self);
    }
    return py::none();
}

// Whether the request `completion_id`, made when `runs` steps had started, is still the
// newest: a later keystroke or a step's run makes it stale.
bool is_current(py::handle self, py::handle completion_id, py::handle runs) {
    return fl::truthy(self.attr("_completion_is_not_outdated")(completion_id)) && steps_run().equal(runs);
}

// The background task of one request; held: the widget, the text, the cursor, the id, and
// the number of steps run when it was made.
py::object calculate_completions(const fl::Args& a) {
    try {
        GivingWay giving_way({a.held(0), a.held(3), a.held(4)});
        py::object self = a.held(0), input = a.held(1), cursor_position = a.held(2);
        if (!is_current(self, a.held(3), a.held(4))) return py::none();
        py::list result;
        if (!fl::truthy(self.attr("_last_character_is_quotation")(input, cursor_position))) {
            result.attr("extend")(self.attr("column_name_completions")(input, cursor_position));
            const bool wanted = fl::truthy(self.attr("show_symbol_completions"));
            bool ready = false;
            {
                fl::HeldLock locked(global("_pending_lock"));
                ready = fl::truthy(global("_completions_ready").attr("is_set")());
                if (wanted && !ready) py::module_::import(kModule).attr("_pending_request") = a.function();
            }
            if (wanted && ready && is_current(self, a.held(3), a.held(4))) {
                // jedi's caches are not safe on two threads at once: each request has its own,
                // and a fast typist's requests overlap. A request that waited here and is
                // stale by now ends.
                fl::HeldLock jedi_locked(global("_jedi_lock"));
                if (!is_current(self, a.held(3), a.held(4))) return py::none();
                try {
                    result.attr("extend")(self.attr("interpreter_completions")(input, cursor_position));
                } catch (py::error_already_set& e) {
                    // jedi may refuse a text or a namespace: the column names still answer, and
                    // the error log tells why the kernel's names did not.
                    if (!is_exception(e)) throw;
                    fl::from_import("frameloom.helper", "_log_failure")("completion", "jedi", e.value());
                }
            }
        }
        py::object answer = result[py::slice(0, static_cast<py::ssize_t>(kMaxCompletions), 1)];
        if (is_current(self, a.held(3), a.held(4))) self.attr("send_completions")(answer);
    } catch (py::error_already_set& e) {
        if (e.matches(global("StaleCompletion"))) return py::none();
        // A failed request ends without an answer; the widget stays usable for the next one.
        if (!is_exception(e)) throw;
    } catch (const std::exception&) {
    }
    return py::none();
}

// create_completions(input_, cursor_position, completion_id)
py::object create_completions(const fl::Args& a) {
    py::object task = fl::nested("FlmAutocompleteTextV0.create_completions", kModule,
                                 fl::Fn("calculate_completions", "", &calculate_completions)
                                     .hold({a.self(), a.get("input_"), a.get("cursor_position"), a.get("completion_id"), steps_run()}));
    fl::from_import("frameloom.helper", "execute_asynchronously")(task);
    return py::none();
}

py::object completion_is_not_outdated(const fl::Args& a) {
    return py::bool_(py::object(a.self().attr("_completion_id")).equal(a.get("completion_id")));
}

py::object send_completions(const fl::Args& a) {
    py::dict message;
    message["type"] = "completion";
    message["completions"] = a.get("completions");
    a.self().attr("send")(message);
    return py::none();
}

py::object last_character_is_quotation(const fl::Args& a) {
    py::object before = text_before(a.get("input_"), a.get("cursor_position"));
    if (py::len(before) == 0) return py::bool_(false);
    py::object last = before[py::int_(-1)];
    return py::bool_(last.equal(py::str("\"")) || last.equal(py::str("'")));
}

py::object column_name_completions(const fl::Args& a) {
    py::object self = a.self();
    py::object prefix = self.attr("maybe_reduce_string_to_last_variable_name")(text_before(a.get("input_"), a.get("cursor_position")));
    py::object rest = py::slice(py::int_(py::len(prefix)), py::none(), py::none());
    py::list items;
    for (py::handle column : self.attr("column_names"))
        if (fl::truthy(column.attr("startswith")(prefix)))
            items.append(completion_item(column, column[rest]));
    return items;
}

// jedi completes at (line, column); the cursor is an index into the whole text, so it is
// converted, and multi-line code completes where the cursor really is.
py::object interpreter_completions(const fl::Args& a) {
    py::object jedi = py::module_::import("jedi");
    py::object input = a.get("input_");
    py::object before = text_before(input, a.get("cursor_position"));
    if (!py::isinstance<py::str>(before)) throw py::type_error("the text to complete must be a str");
    const auto at = fl::text::cursor_line_column(before.cast<std::string>());
    py::list namespaces;
    namespaces.append(a.self().attr("symbols"));
    py::object completions = jedi.attr("Interpreter")(input, namespaces).attr("complete")(at.line, at.column);
    py::list items;
    for (py::handle completion : completions) {
        if (py::len(items) >= kMaxCompletions) break;
        items.append(completion_item(completion.attr("name"), completion.attr("complete")));
    }
    return items;
}

// maybe_reduce_string_to_last_variable_name(string); held: the class's prefix pattern.
py::object reduce_to_prefix(const fl::Args& a) {
    py::object match = py::module_::import("re").attr("search")(a.held(0), a.get("string"));
    if (match.is_none()) return a.get("string");
    return match.attr("groups")()[py::int_(0)];
}

fl::Fn prefix_reduction(const char* pattern) {
    return fl::Fn("maybe_reduce_string_to_last_variable_name", "self, string", &reduce_to_prefix)
        .hold({py::str(pattern)})
        .doc("The completion prefix: the part of `string` that a column name should start with.");
}

py::object build_v0(py::module_& m, py::object dom_widget) {
    py::module_ traitlets = py::module_::import("traitlets");
    py::object Unicode = traitlets.attr("Unicode"), Integer = traitlets.attr("Integer"),
               Bool = traitlets.attr("Bool");
    fl::ClassBuilder cls(m, "FlmAutocompleteTextV0", {dom_widget}, kV0Doc);
    fl::identity_traits(cls, kModel, kView);
    cls.sync_trait("value", Unicode(""));
    cls.sync_trait("placeholder", Unicode("", py::arg("help") = "The value placeholder"));
    cls.sync_trait("margin_top", Integer(0, py::arg("help") = "css margin-top in px."));
    cls.sync_trait("nrows", Integer(2, py::arg("help") = "The height in number of text rows."));
    cls.sync_trait("focus_after_init", Bool(false));
    cls.method(fl::Fn("__init__",
                      "self, value: str = '', placeholder: str = '', margin_top=0, nrows=2, "
                      "focus_after_init=False, symbols: dict = {}, column_names: list = [], "
                      "show_symbol_completions=False, css_classes=[], **kwargs",
                      &init));
    cls.method(fl::callback_registration("on_submit", "_submission_callbacks", kOnSubmitDoc));
    cls.method(fl::Fn("handle_message_from_js", "self, widget, content, buffers=None", &handle_message_from_js));
    cls.method(fl::Fn("create_completions", "self, input_, cursor_position, completion_id", &create_completions)
                   .doc("Compute the completions in the background and send them unless a newer request came."));
    cls.method(fl::Fn("_completion_is_not_outdated", "self, completion_id", &completion_is_not_outdated));
    cls.method(fl::Fn("send_completions", "self, completions", &send_completions));
    cls.method(fl::Fn("_last_character_is_quotation", "self, input_, cursor_position", &last_character_is_quotation));
    cls.method(fl::Fn("column_name_completions", "self, input_, cursor_position", &column_name_completions));
    cls.method(fl::Fn("interpreter_completions", "self, input_, cursor_position=None", &interpreter_completions));
    cls.method(prefix_reduction(kPrefixPatternV0));
    return fl::register_widget(cls.create());
}

py::object build_v1(py::module_& m, py::object v0) {
    fl::ClassBuilder cls(m, "FlmAutocompleteTextV1", {v0}, kV1Doc);
    cls.method(prefix_reduction(kPrefixPatternV1));
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(suggest_input, m) {
    m.doc() = "Text inputs that complete column names and kernel names.";
    py::module_ widgets = py::module_::import("ipywidgets");
    // Set once jedi is warmed up (warm_up_completions); a module attribute, so that tests
    // and users can replace it.
    m.attr("_completions_ready") = py::module_::import("threading").attr("Event")();
    m.attr("_warm_up_started") = false;
    m.attr("_cache_reads_guarded") = false;
    // The newest request answered before jedi was ready: the warm-up answers it again.
    m.attr("_pending_request") = py::none();
    m.attr("_pending_lock") = py::module_::import("threading").attr("Lock")();
    // Held while jedi works: one completion at a time.
    m.attr("_jedi_lock") = py::module_::import("threading").attr("Lock")();
    // Ends a completion request's work once a later keystroke or a step's run made it stale;
    // not an Exception, so that jedi's own handlers let it through.
    m.attr("StaleCompletion") = py::reinterpret_steal<py::object>(
        PyErr_NewException("frameloom.widgets.suggest_input.StaleCompletion", PyExc_BaseException, nullptr));
    fl::def(m, fl::Fn("warm_up_completions", "", &warm_up_completions)
                   .doc("Warm jedi up in the background, once, so that completions answer at once."));
    py::object v0 = build_v0(m, widgets.attr("DOMWidget"));
    build_v1(m, v0);
}
