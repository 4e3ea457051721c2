// notebook_render_hook.cpp: frameloom.setup.notebook_render_hook, the display of every
// pandas DataFrame with a toggle row that swaps the static table for frameloom's interface.
// Uses only ipywidgets' own boxes plus frameloom's Button (front end: ButtonView).
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

// IPython's display protocol: when an object has this method, IPython calls it instead of
// computing the object's representations itself.
constexpr auto kDisplayMethod = "_ipython_display_";
// The module global that holds what pandas.DataFrame defined under that name before the hook.
constexpr auto kDisplacedMethod = "_display_before_hook";
constexpr auto kHidden = "frameloom-hidden";  // hidden by the front end's style rules
// The display's outermost box: the front end's style rules find the interface's display by it.
constexpr auto kDisplay = "frameloom-display";
constexpr auto kLoadingText = "frameloom is loading ...";
constexpr auto kWidgetViewMime = "application/vnd.jupyter.widget-view+json";
constexpr auto kOrigin = "notebook_render_hook";
constexpr auto kErrorLogHint =
    "The details are in frameloom's error log: flm.setup.disk_journal.print_log_contents()";

const char* const kToggleRowDoc = R"(The header above a displayed DataFrame: its button swaps the static table for
frameloom's interface and back.

show_frameloom_ui: whether the interface opens by itself once it is ready; the user turns
this on by clicking "Show frameloom UI".)";

// Module globals are read at each use, as a Python module's functions do: a replaced
// `display` or `Button` takes effect at once.
constexpr auto kModule = "frameloom.setup.notebook_render_hook";
const fl::Globals global{kModule};

// (text, html) of a frame: what pandas' own notebook display shows.
py::dict static_bundle(py::handle df) {
    py::dict bundle;
    bundle["text/plain"] = df.attr("__repr__")();
    py::object html = df.attr("_repr_html_")();
    // pandas returns None while its HTML repr is switched off: leave the entry out rather
    // than send null, which front ends reject.
    if (!html.is_none()) bundle["text/html"] = html;
    return bundle;
}

// The bundle that a caller computed already, or the frame's own.
py::dict bundle_or_compute(py::handle df, py::handle given) {
    if (given.is_none()) return static_bundle(df);
    // A new dict: the caller's stays as it is when the widget view is added.
    return py::module_::import("builtins").attr("dict")(given);
}

void display_raw(py::handle bundle) {
    global("display")(bundle, py::arg("raw") = true);
}

// ---------------------------------------------------------------- module functions

// The display method that pandas.DataFrame itself defines: () when it has none (it then
// inherits or lacks one), (method,) when it has.
py::tuple own_display_method(py::handle frame_class) {
    py::object own = frame_class.attr("__dict__");
    if (!fl::truthy(own.attr("__contains__")(kDisplayMethod))) return py::tuple();
    return py::make_tuple(own[kDisplayMethod]);
}

bool is_hook(const py::tuple& own) {
    return !own.empty() && py::object(own[0]).is(global("frameloom_display_df"));
}

py::object extend_hook(const fl::Args&) {
    py::object frame_class = global("pd").attr("DataFrame");
    py::tuple before = own_display_method(frame_class);
    // Kept on the module for the reset; a second call must not take the hook for pandas' own.
    if (!is_hook(before)) py::module_::import(kModule).attr(kDisplacedMethod) = before;
    frame_class.attr(kDisplayMethod) = global("frameloom_display_df");
    return py::none();
}

py::object reset_hook(const fl::Args&) {
    py::object frame_class = global("pd").attr("DataFrame");
    // A display method that someone set after the hook is theirs, and stays.
    if (!is_hook(own_display_method(frame_class))) return py::none();
    // What was there before the hook comes back exactly: where pandas had no method of its own,
    // ours is removed, and IPython's formatters (the user's included) show frames again.
    py::tuple before = global(kDisplacedMethod);
    if (before.empty()) {
        py::delattr(frame_class, kDisplayMethod);
    } else {
        frame_class.attr(kDisplayMethod) = before[0];
    }
    return py::none();
}

// frameloom_display_df(df, *args, **kwargs)
py::object frameloom_display_df(const fl::Args& a) {
    py::object df = a.get("df");
    py::object get_kernel_symbols = fl::from_import("frameloom.setup.kernel_symbols", "get_kernel_symbols");
    py::object show_ui = global("_config").attr("SHOW_FRAMELOOM_UI");
    global("log_jupyter_action")("other", "JupyterCell",
                                    fl::truthy(show_ui) ? "frameloom display(df) - UI"
                                                       : "frameloom display(df) - static");
    // One text and HTML repr per display, shared by the static output and the bundle:
    // they are what costs time on a large frame.
    py::dict bundle = static_bundle(df);
    py::object widgets = global("widgets");
    py::object static_html = global("get_df_html_output")(df, py::arg("static_bundle") = bundle);
    // The boxes share the output's Layout, which nothing changes: every widget costs the
    // kernel a message and the browser a model, and these are made at every display.
    py::object df_outlet = widgets.attr("VBox")(py::make_tuple(static_html), py::arg("layout") = static_html.attr("layout"));
    py::object toggle_row = global("ToggleRow")(df, df_outlet, static_html,
                                                   py::arg("show_frameloom_ui") = show_ui);
    py::object app_outlet = widgets.attr("VBox")(py::make_tuple(toggle_row, df_outlet),
                                                 py::arg("layout") = df_outlet.attr("layout"),
                                                 py::arg("_dom_classes") = py::make_tuple(kDisplay));
    global("display_rich_df")(df, app_outlet, py::arg("static_bundle") = bundle);
    // The frame is on screen: now find its name and build the interface in the background.
    py::object symbols = get_kernel_symbols();
    py::object names = global("get_dataframe_variable_names")(df, symbols);
    py::object df_name = py::len(names) > 0 ? py::object(names[py::int_(0)]) : py::object(py::none());
    global("lazy_load_frameloom_ui")(df, toggle_row, symbols, df_name);
    return py::none();
}

// pandas_display_df(df, *args, **kwargs)
py::object pandas_display_df(const fl::Args& a) {
    global("log_jupyter_action")("other", "JupyterCell", "pandas display(df)");
    display_raw(static_bundle(a.get("df")));
    return py::none();
}

// get_df_html_output(df, *, static_bundle=None)
py::object get_df_html_output(const fl::Args& a) {
    // The output is built holding the static display, rather than capturing a display
    // message: capturing flushes the kernel's streams twice (a wait on its I/O thread),
    // and a front end without widgets would show the captured table as a second copy.
    py::dict output;
    output["output_type"] = "display_data";
    output["data"] = bundle_or_compute(a.get("df"), a.get("static_bundle"));
    output["metadata"] = py::dict();
    return global("widgets").attr("Output")(py::arg("outputs") = py::make_tuple(output));
}

// display_rich_df(df, app, *, static_bundle=None)
py::object display_rich_df(const fl::Args& a) {
    py::dict bundle = bundle_or_compute(a.get("df"), a.get("static_bundle"));
    py::dict view;
    view["model_id"] = a.get("app").attr("_model_id");
    bundle[kWidgetViewMime] = view;
    display_raw(bundle);
    return py::none();
}

// The background task: held (create_dataframe_ui, df, toggle_row, symbols, df_name).
py::object load_frameloom_ui(const fl::Args& a) {
    // A new thread holds the interpreter lock for a whole switch interval (5 ms) before the
    // display that started it may return: hand it back at once.
    py::module_::import("time").attr("sleep")(0);
    py::object toggle_row = a.held(2);
    py::object ui;
    try {
        ui = a.held(0)(a.held(1), py::arg("symbols") = a.held(3), py::arg("origin") = kOrigin,
                       py::arg("df_name") = a.held(4));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        // Without this the row would say "loading" for good: log the failure and say so.
        global("log_error")("setup", kOrigin, "Error while creating the frameloom UI", e.value());
        toggle_row.attr("register_failure")(e.value());
        return py::none();
    }
    toggle_row.attr("register_ui")(ui);
    return py::none();
}

// lazy_load_frameloom_ui(df, toggle_row, symbols, df_name)
py::object lazy_load_frameloom_ui(const fl::Args& a) {
    py::object create_dataframe_ui = fl::from_import("frameloom.wrangler", "create_dataframe_ui");
    // The task holds what it needs where the collector sees it (no hidden C++ captures).
    py::object task = fl::nested("lazy_load_frameloom_ui", "frameloom.setup.notebook_render_hook",
                                 fl::Fn("load_frameloom_ui", "", &load_frameloom_ui)
                                     .hold({create_dataframe_ui, a.get("df"), a.get("toggle_row"), a.get("symbols"), a.get("df_name")}));
    py::object execute_asynchronously = fl::from_import("frameloom.helper", "execute_asynchronously");
    execute_asynchronously(task);
    return py::none();
}

// ---------------------------------------------------------------- ToggleRow

// __init__(self, df, df_outlet, static_html, frameloom_ui=None, show_frameloom_ui=False)
py::object toggle_row_init(const fl::Args& a) {
    py::object self = a.self(), df_outlet = a.get("df_outlet"), static_html = a.get("static_html");
    // No children yet. The row and its parts share the outlet's Layout and one text style
    // (see frameloom_display_df).
    a.super_().attr("__init__")(py::arg("layout") = df_outlet.attr("layout"));
    self.attr("_loading_style") = global("widgets").attr("HTML").attr("style").attr("klass")();
    self.attr("df") = a.get("df");
    self.attr("show_frameloom_ui") = a.get("show_frameloom_ui");
    self.attr("loading") = true;
    self.attr("static_html") = static_html;
    self.attr("failure_message") = py::none();
    py::object frameloom_ui = a.get("frameloom_ui").is_none() ? self.attr("_get_loading_widget")() : a.get("frameloom_ui");
    self.attr("frameloom_ui") = frameloom_ui;
    self.attr("frameloom_ui_outlet") =
        global("widgets").attr("VBox")(py::make_tuple(frameloom_ui), py::arg("layout") = self.attr("layout"));
    self.attr("render")();
    df_outlet.attr("children") = py::make_tuple(static_html, self.attr("frameloom_ui_outlet"));
    return py::none();
}

py::object get_loading_widget(const fl::Args& a) {
    py::object self = a.self();
    return global("widgets").attr("HTML")(py::arg("value") = kLoadingText, py::arg("layout") = self.attr("layout"),
                                             py::arg("style") = self.attr("_loading_style"));
}

py::object get_show_static_html_button(const fl::Args& a) {
    return global("Button")(py::arg("description") = "Show static HTML",
                               py::arg("css_classes") = fl::list_of("frameloom-button-secondary-outline"),
                               py::arg("on_click") = a.self().attr("_on_click_show_static_html"));
}

py::object get_show_frameloom_button(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("loading"))) return self.attr("_get_loading_widget")();
    return global("Button")(py::arg("description") = "Show frameloom UI", py::arg("style") = "primary",
                               py::arg("css_classes") = fl::list_of("frameloom-show-ui-button"),
                               py::arg("on_click") = self.attr("_on_click_show_frameloom_ui"));
}

py::object render(const fl::Args& a) {
    py::object self = a.self();
    py::object static_html = self.attr("static_html"), ui_outlet = self.attr("frameloom_ui_outlet");
    py::object header;
    py::object shown = static_html, hidden = ui_outlet;
    if (!self.attr("failure_message").is_none()) {
        header = global("notification")(self.attr("failure_message"), py::arg("type") = "error");
    } else if (fl::truthy(self.attr("show_frameloom_ui"))) {
        header = self.attr("_get_show_static_html_button")();
        std::swap(shown, hidden);
    } else {
        header = self.attr("_get_show_frameloom_button")();
    }
    hidden.attr("add_class")(kHidden);
    shown.attr("remove_class")(kHidden);
    self.attr("children") = py::make_tuple(header);
    return py::none();
}

py::object maybe_notify_frameloom_ui(const fl::Args& a) {
    try {
        a.self().attr("frameloom_ui").attr("show_ui")();
    } catch (py::error_already_set& e) {
        // An interface without show_ui() is shown all the same.
        if (!e.matches(PyExc_AttributeError)) throw;
    }
    return py::none();
}

py::object register_ui(const fl::Args& a) {
    py::object self = a.self();
    self.attr("frameloom_ui") = a.get("frameloom_ui");
    self.attr("frameloom_ui_outlet").attr("children") = py::make_tuple(a.get("frameloom_ui"));
    self.attr("loading") = false;
    self.attr("render")();
    // Asked whether or not the row shows it now.
    self.attr("_maybe_notify_frameloom_ui")();
    return py::none();
}

py::object register_failure(const fl::Args& a) {
    py::object self = a.self(), error = a.get("error");
    py::object escape = global("escape");
    py::str text = py::str("frameloom could not create its interface for this DataFrame ({}: {}). {}")
                       .format(escape(py::type::of(error).attr("__name__")), escape(py::str(error)), kErrorLogHint);
    self.attr("failure_message") = text;
    // Back on the static table, which stays usable; the user's remembered choice is kept.
    self.attr("show_frameloom_ui") = false;
    self.attr("render")();
    return py::none();
}

py::object on_click_show_static_html(const fl::Args& a) {
    py::object self = a.self();
    self.attr("show_frameloom_ui") = false;
    global("_config").attr("SHOW_FRAMELOOM_UI") = false;
    self.attr("render")();
    try {
        global("log_action")("general", "JupyterCell", "click 'Show static HTML' button");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
    }
    return py::none();
}

py::object on_click_show_frameloom_ui(const fl::Args& a) {
    py::object self = a.self();
    py::object config = global("_config");
    self.attr("show_frameloom_ui") = true;
    config.attr("SHOW_FRAMELOOM_UI") = true;
    config.attr("SHOW_NEW_VERSION_NOTIFICATION") = false;
    self.attr("render")();
    self.attr("_maybe_notify_frameloom_ui")();
    global("log_action")("general", "JupyterCell", "click 'Show frameloom UI' button");
    return py::none();
}

py::object build_toggle_row(py::module_& m) {
    fl::ClassBuilder cls(m, "ToggleRow", {m.attr("widgets").attr("HBox")}, kToggleRowDoc);
    auto method = [&](const char* name, const char* signature, fl::Body body, const char* doc = nullptr) {
        fl::Fn fn(name, signature, body);
        if (doc) fn.doc(doc);
        cls.method(fn);
    };
    method("__init__", "self, df, df_outlet, static_html, frameloom_ui=None, show_frameloom_ui=False",
           &toggle_row_init);
    method("_get_loading_widget", "self", &get_loading_widget);
    method("_get_show_static_html_button", "self", &get_show_static_html_button);
    method("_get_show_frameloom_button", "self", &get_show_frameloom_button);
    method("render", "self", &render, "Lay the row out for its current state.");
    method("_maybe_notify_frameloom_ui", "self", &maybe_notify_frameloom_ui);
    method("register_ui", "self, frameloom_ui", &register_ui, "Install the created interface.");
    method("register_failure", "self, error", &register_failure,
           "Show that creating the interface failed with `error`, instead of loading for good.");
    method("_on_click_show_static_html", "self, button", &on_click_show_static_html);
    method("_on_click_show_frameloom_ui", "self, button", &on_click_show_frameloom_ui);
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(notebook_render_hook, m) {
    m.doc() = "The display of pandas DataFrames with frameloom's toggle row.";
    m.attr("display") = fl::from_import("IPython.display", "display");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    m.attr("log_jupyter_action") = fl::from_import("frameloom.helper", "log_jupyter_action");
    m.attr("log_action") = fl::from_import("frameloom.helper", "log_action");
    m.attr("get_dataframe_variable_names") = fl::from_import("frameloom.helper", "get_dataframe_variable_names");
    // For the failure notice of a row whose interface could not be created.
    m.attr("log_error") = fl::from_import("frameloom.helper", "log_error");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("_config") = py::module_::import("frameloom.config");
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    // Nothing displaced yet: a hook found in place without extend_pandas_notebook_render_hook()
    // is removed by the reset.
    m.attr(kDisplacedMethod) = py::tuple();

    auto def = [&](const char* name, const char* signature, fl::Body body, const char* doc) {
        fl::def(m, fl::Fn(name, signature, body).doc(doc));
    };
    def("extend_pandas_notebook_render_hook", "", &extend_hook,
        "Display every pandas.DataFrame with frameloom's toggle row.");
    def("reset_pandas_notebook_render_hook", "", &reset_hook,
        "Display pandas.DataFrames as before the hook was installed, the user's formatters included.");
    def("frameloom_display_df", "df, *args, **kwargs", &frameloom_display_df,
        "Show `df` with the toggle row and build its interface in the background.");
    def("pandas_display_df", "df, *args, **kwargs", &pandas_display_df,
        "Show `df` as pandas does: its text and HTML representations.");
    def("get_df_html_output", "df, *, static_bundle=None", &get_df_html_output,
        "An Output widget holding the static display of `df` (`static_bundle`, when given).");
    def("display_rich_df", "df, app, *, static_bundle=None", &display_rich_df,
        "Display `df` as text, HTML and the widget `app`.");
    def("lazy_load_frameloom_ui", "df, toggle_row, symbols, df_name", &lazy_load_frameloom_ui,
        "Create the interface of `df` in the background and register it with `toggle_row`.");
    build_toggle_row(m);
}
