// module.cpp: frameloom.frame_history, the frame history manager DfManager: the frame an
// interface shows, its normalization, the undoable list of steps, the code export with its
// live push into the notebook cell, and the history view. This file initialises the module and
// holds the class's table; each part of the manager is a source of its own (frame_history.hpp).
#include "frame_history.hpp"

#include <optional>

namespace fl::history {
namespace {

// Tags only: a "<" that opens an element or a comment. A lone "<" or ">" in text such as
// "x < 5 and y > 2" is not a tag and stays.
constexpr auto kHtmlTagPattern =
    R"(<!--[\s\S]*?-->|</?[A-Za-z][A-Za-z0-9:-]*(?:\s(?:[^<>"']|"[^"]*"|'[^']*')*)?/?>)";

// ---------------------------------------------------------------- module functions

py::object function_that_updates_live_code_export(const fl::Args& a) {
    // The decorated method runs first and the export second, so the export describes the state
    // that the method left behind. If the method raises, the exception leaves here and the export
    // is not updated.
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    // held(0) is the plain function that updates_live_code_export stored with hold({function}). It
    // is not bound to an instance, so self is passed on explicitly in front of the caller's
    // arguments.
    py::object result = a.held(0)(self, *args, **kwargs);
    self.attr("update_live_code_export")();
    return result;
}

// A move of the history (a step recorded, undo, redo) reaches the record first: the cell and the
// kernel's variables follow it before any view is told (the grid, the History, a chart drawn
// anew), so that no view's work holds the record up. The views are told also where the export
// failed: the interface is never left half-changed. A view that failed to show the change (see
// notify_df_did_change) is raised then, as a DisplayFailure that names it.
py::object function_that_moves_the_history(const fl::Args& a) {
    // Both the export and the notification depend on the move having finished, so the held move
    // runs first. If it raises, nothing below happens: no export, no notification, and
    // _failed_display keeps its former value.
    py::object self = a.self();
    py::tuple args = a.get("args");
    py::dict kwargs = a.get("kwargs");
    // The inner move checks the real signature, because this wrapper accepts any arguments. A
    // wrong call such as undo(1) therefore fails here, before the export or a view is touched.
    py::object result = a.held(0)(self, *args, **kwargs);
    // Keeps the export's exception until the views have been told. It is filled only by a Python
    // exception; a C++ exception of another type is not caught below and would skip the
    // notification.
    std::optional<py::error_already_set> failed_export;
    try {
        self.attr("update_live_code_export")();
    } catch (py::error_already_set& error) {
        failed_export = std::move(error);
    }
    // Cleared before the notification so that a failure found afterwards belongs to this move.
    // Without the reset, a value left by an earlier move, for example one that ended by raising
    // its export failure, would be reported again.
    self.attr("_failed_display") = py::none();
    self.attr("_notify_df_did_change")();
    // A failed export takes precedence over a failed view: when both happen, the caller gets the
    // export's exception and the code that reads _failed_display is not reached. The move itself
    // is not rolled back in either case.
    if (failed_export) throw std::move(*failed_export);
    // The notification reports a view's failure through this attribute instead of raising it, so
    // it is read only after _notify_df_did_change has returned. None means that no failure was
    // recorded.
    py::object failed = self.attr("_failed_display");
    if (!failed.is_none()) {
        // The attribute is emptied before the raise, since nothing after the throw would run. The
        // manager then no longer holds the exception, nor the frames that its traceback keeps
        // alive.
        self.attr("_failed_display") = py::none();
        py::object failure = global("DisplayFailure")(failed);
        // Setting __cause__ has the effect of Python's "raise failure from failed": the traceback
        // shows the view's own error first and the DisplayFailure as its consequence.
        failure.attr("__cause__") = failed;
        // An exception instance made through Python calls is not yet raised. PyErr_SetObject puts
        // it into the interpreter's error indicator, and the error_already_set constructed next
        // takes it from there, so the indicator must be set before the throw.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
        throw py::error_already_set();
    }
    // Reached only when the move, the export and the notification all went well. A caller that
    // catches an exception from this wrapper must not conclude that the history stayed as it was,
    // because the move may already have been made.
    return result;
}

// Works as a Python decorator: it takes the function and returns a new callable that holds it. The
// held reference keeps the original alive for as long as the wrapper exists.
py::object updates_live_code_export(const fl::Args& a) {
    py::object function = a.get("function");
    // The position in hold({...}) is a contract with the body, which fetches the function as
    // held(0). Anything held in addition has to come after it.
    py::object wrapper =
        fl::nested("updates_live_code_export", kModuleName,
                   fl::Fn("function_that_updates_live_code_export", "self, *args, **kwargs",
                          &function_that_updates_live_code_export)
                       .hold({function}));
    // help() on the decorated method still shows the method's own text.
    wrapper.attr("__doc__") = py::getattr(function, "__doc__", py::none());
    // The wrapper is returned without having run the function. Decorating a method has no effect
    // on the export until the method is called.
    return wrapper;
}

// held(0) is the pattern compiled at module initialisation, and each match is replaced by nothing.
// For example "<b>x</b> < 5" becomes "x < 5": both tags match, while the last "<" is followed by a
// space and not by a letter. A ">" inside a quoted attribute value does not end the tag, so <a
// title="x > y"> goes as a whole.
py::object remove_html_tags(const fl::Args& a) { return a.held(0).attr("sub")("", a.get("raw_html")); }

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
    // Each entry ties a Python name and a signature text to a C++ body. The bodies read their
    // arguments by the parameter names in that text, as in a.get("df"), so renaming a parameter
    // here requires the same change in the body. The bodies also call each other through self.attr
    // with the Python names, which makes those names part of the contract, the underscored ones
    // included.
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
    cls.method(fl::Fn("_follow_the_users_names", "self, cell_id=None, cell_binds=(), cell_names=()",
                      &follow_the_users_names)
                   .doc("After a cell ran: ask the page where the cell `cell_id` stands, where its code binds one "
                        "of the names that the interface's cell binds (`cell_binds`: the names it binds), or "
                        "one of them holds what the interface did not bind: a value bound since, or any such "
                        "value where the cell's text names it (`cell_names`)."));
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

    // Builds one history operation as two callables with the same name and documentation. The
    // inner one has the real signature and changes the history; the outer one runs it, then the
    // export, then the notification. An operation registered with plain cls.method would change
    // the history without either follow-up.
    auto history_move = [&](const char* name, const char* signature, fl::Body body, const char* doc) {
        fl::Fn fn(name, signature, body);
        // Name, qualified name and module are set by hand because the function is made on its own
        // and not through cls.method. For undo the qualified name becomes "DfManager.undo", which
        // is what tracebacks and help() show.
        fn.doc(doc).qualname(std::string("DfManager.") + name).module(m.attr("__name__"));
        // The inner function must exist as a Python object before the wrapper can hold it, hence
        // make() here and hold({move}) in the next statement.
        py::object move = fn.make();
        // Accepts anything and passes it on unchanged, so one body serves moves with different
        // parameters. The price is that the visible signature is the generic one; the
        // documentation text is therefore set on the wrapper too.
        py::object wrapper = fl::Fn(name, "self, *args, **kwargs", &function_that_moves_the_history)
                                 .hold({move})
                                 .qualname(std::string("DfManager.") + name)
                                 .module(m.attr("__name__"))
                                 .doc(doc)
                                 .make();
        // Only the wrapper is put on the class. The bare move is reachable solely through the
        // wrapper's held reference, so code that calls self.undo() gets the export and the
        // notification as well.
        cls.attr(name, wrapper);
    };
    // These three operations are the ones that go through history_move. Their order of effects is
    // the same: the history changes, the export follows, the views are told last.
    history_move("update_transformation", "self, transformation", &update_transformation,
                 "Record an executed step, new or run again, and tell the live code export and the "
                 "kernel's variables, then the shell.");
    history_move("undo", "self", &undo, "Move the newest step to the redo list.");
    history_move("redo", "self", &redo, "Move the last undone step back into the history.");
    cls.method(fl::Fn("_try_to_move_last_item_to_another_list", "self, origin, target",
                      &try_to_move_last_item_to_another_list));
    // The move wrapper calls this by its Python name, after the export and with _failed_display
    // set to None. Its body is expected to leave a view's exception in that attribute, from where
    // the wrapper raises it.
    cls.method(fl::Fn("_notify_df_did_change", "self", &notify_df_did_change));
    cls.method(fl::Fn("_notify_names_did_change", "self", &notify_names_did_change)
                   .doc("Tell the shell, the tab section and the views that follow the names that the cell gave a "
                        "frame another name."));
    cls.method(fl::Fn("_follow_names", "self, view", &follow_names)
                   .doc("Tell `view` (its `names_did_change()`) whenever the cell gives a frame another name, for as "
                        "long as it lives: it shows text that names the cell's frames."));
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

    // The tests and normalizers are registered as methods because the C++ bodies look them up on
    // self. A replacement on a subclass or an instance thus takes effect in the test, in the
    // construction path and in the step path alike.
    cls.method(fl::Fn("_is_valid_df_index", "self, df", &is_valid_df_index));
    cls.method(fl::Fn("_all_columns_are_strings", "self, df", &all_columns_are_strings));
    cls.method(fl::Fn("has_duplicate_list_entries", "self, list_", &has_duplicate_list_entries));
    // Used for the caller's frame and for the results of steps, so repeated labels get the same
    // suffixes in both.
    cls.method(fl::Fn("create_unique_column_names", "self, duplicate_columns", &create_unique_column_names)
                   .doc("The labels with a suffix _2, _3, ... on every repeated one."));
    // Only answers whether one of the normalizers below would act; it changes neither the frame
    // nor the flags. Its conditions have to stay the same as theirs.
    cls.method(fl::Fn("_df_needs_normalization", "self, df", &df_needs_normalization));
    // Runs the five normalizers registered after it, each on the frame that the one before
    // returned. They record what they did in flags on the manager, which the export lines and the
    // history view read later.
    cls.method(fl::Fn("_maybe_perform_normalization", "self, df", &maybe_perform_normalization));
    cls.method(fl::Fn("_maybe_convert_series_to_frame", "self, df", &maybe_convert_series_to_frame));
    cls.method(fl::Fn("_maybe_flatten_columns", "self, df", &maybe_flatten_columns));
    cls.method(fl::Fn("_maybe_reset_index", "self, df", &maybe_reset_index));
    cls.method(fl::Fn("_maybe_turn_column_names_into_strings", "self, df", &maybe_turn_column_names_into_strings));
    cls.method(fl::Fn("_maybe_rename_duplicate_column_names", "self, df", &maybe_rename_duplicate_column_names));
    // Reads the flags of the construction path. Normalizing the result of a step does not set
    // them, so the answer concerns the caller's frame alone.
    cls.method(fl::Fn("_df_was_normalized", "self", &df_was_normalized));
    cls.method(fl::Fn("_maybe_add_initial_normalization_code", "self, code", &maybe_add_initial_normalization_code));
    cls.method(fl::Fn("_maybe_add_normalization_descriptions", "self, descriptions",
                      &maybe_add_normalization_descriptions));
    // The step path works on a record instead of a frame: the methods ending in _new replace the
    // record's result, extend its code and return whether they did anything. They are counterparts
    // of the five methods above, and a change to one rule belongs in both.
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
    // Called by name from both wrappers at the top of this source. An exception raised here
    // reaches the caller at once from the decorator's wrapper, but only after the views have been
    // told from the wrapper of a history move.
    cls.method(fl::Fn("update_live_code_export", "self", &update_live_code_export));
    cls.method(fl::Fn("_update_jupyter_cell", "self", &update_jupyter_cell));
    cls.method(fl::Fn("_bind_frame_name", "self", &bind_frame_name)
                   .doc("Where no variable held the frame: the cell binds its name, and the kernel holds it, "
                        "also before any step (code of the interface's that names it runs below the cell)."));

    cls.method(fl::Fn("render_steps", "self", &render_steps)
                   .doc("The history view: normalizations, steps and the \"Edit last step\" button."));
    cls.method(fl::Fn("_maybe_add_user_transformation_descriptions", "self, descriptions",
                      &maybe_add_user_transformation_descriptions));
    cls.method(fl::Fn("_update_steps_view", "self, view", &update_steps_view)
                   .doc("Bring a history view that render_steps built up to date, in place; a view that "
                        "changes its kind is replaced by a new one. Returns the view to show; what leaves "
                        "it is closed."));
    cls.method(fl::Fn("_open_edit_last_transformation", "self, *args, **kwargs", &open_edit_last_transformation));
    cls.method(fl::Fn("_show_typed_texts_under_todays_names", "self, transformation", &show_typed_texts_under_todays_names)
                   .doc("A step shown in the side window (new, or the newest shown again by \"Edit last step\"), "
                        "also while the cell renames its frames: every text the user typed into it, and the name its "
                        "result is stored as, name the cell's frames as the cell does now."));
    // Every attribute, including the wrappers added by history_move, is registered before the
    // class is created and returned.
    return cls.create();
}

}  // namespace
}  // namespace fl::history

// Runs once, when Python first imports the module. The attributes set here are the names that the
// C++ bodies fetch with global(...), for instance global("pd") or global("DF_NEW"), so removing
// one that looks idle breaks a body at the time it is called. An exception from any of the imports
// makes the import of this module fail.
PYBIND11_MODULE(frame_history, m) {
    using namespace fl::history;
    m.doc() = "The frame history manager: steps, undo and redo, normalization and code export.";
    // Has to be bound before remove_html_tags is defined, which compiles its pattern through this
    // attribute.
    m.attr("re") = py::module_::import("re");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("widgets") = py::module_::import("ipywidgets");
    // Each helper is copied into this module under its own name. Replacing it later in
    // frameloom.helper does not reach the code here; the attribute of this module is the one that
    // counts.
    for (const char* name : {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action", "guess_dataframe_name",
                             "is_reserved_name", "string_to_code", "DisplayFailure", "close_widget_tree",
                             "free_variable_name", "binds_new_frame", "code_on_a_copy", "escape", "_copy_on_write"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"replace_variable_names", "names_in_code"})
        m.attr(name) = fl::from_import("frameloom._code_tokens", name);
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    for (const char* name : {"FlmAutocompleteTextV0", "FlmAutocompleteTextV1"})
        m.attr(name) = fl::from_import("frameloom.widgets", name);
    m.attr("_owned") = fl::from_import("frameloom._views", "_owned");
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");

    // Python's index of the last item. On an empty list it raises an IndexError, so an emptiness
    // check has to come first wherever it is used.
    m.attr("LAST_LIST_ITEM") = py::int_(-1);
    fl::def(m, fl::Fn("updates_live_code_export", "function", &updates_live_code_export)
                   .doc("Decorate a method of DfManager so that the live code export is updated after it "
                        "returns normally."));
    // The pattern is compiled once, at import, and held by the function as held(0), so calls do
    // not compile it again.
    fl::def(m, fl::Fn("remove_html_tags", "raw_html", &remove_html_tags)
                   .hold({m.attr("re").attr("compile")(kHtmlTagPattern)})
                   .doc("The text without its HTML tags; other text, a lone \"<\" or \">\" too, stays."));
    m.attr("log_error") = fl::from_import("frameloom._notices", "log_error");
    // A WeakSet does not keep its members alive: a manager entered here disappears from it once
    // nothing else refers to it. Its size can therefore change without any explicit removal.
    m.attr("_CELL_FOLLOWING_HISTORIES") = py::module_::import("weakref").attr("WeakSet")();
    // What the code objects of the user's functions store as globals, read once each (see
    // indirect_bindings.cpp): {address: (weak reference to the code, stored names, names)}.
    m.attr("_CODE_READINGS") = py::dict();
    // Both cell functions give their one parameter a default of None, so they can be called with
    // the event's object or with nothing.
    fl::def(m, fl::Fn("_before_cell", "info=None", &before_cell)
                   .doc("Before a cell runs: the interface that the cell showed is gone with its outputs."));
    fl::def(m, fl::Fn("_after_cell", "result=None", &after_cell)
                   .doc("After a cell ran: the interfaces whose cells bind names of their own ask where that "
                        "cell stands, where it bound one of them."));
    build_earlier_run(m);
    // The class comes last, when the module's attributes are already in place, and takes its
    // module name from m.
    build_df_manager(m);
}

