// framework.cpp: frameloom.views.chart_builder_options, the framework of the chart options:
// the block base and the three service blocks (result renderer, outdated-frame note,
// property search), the code record `PlotlyFigureCode` (`Code`), the configuration families,
// the frame-dependence mixin, the configuration base, the hidden sampling configuration and
// the three figure export options. Classes 1 to 14 of the module, in their order.
#include "chart_options.hpp"

#include "frameloom/class_builder.hpp"
#include "frameloom/percent.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace fl::chart {
namespace {

// Module globals are read at each use, as a Python module's functions do: tests and users
// replace `execute_asynchronously`, `SHOW_CODE` or a widget class and expect the effect.
const fl::Globals global{kModule};

constexpr auto kOverflowVisible = "frameloom-overflow-visible";
constexpr auto kOutputWrapText = "frameloom-output-wrap-text";
constexpr auto kNotSupportedBy = "not supported by ";
constexpr auto kLoading = "Loading ...";
constexpr int kSpacerLines = 20;
constexpr auto kHyphenLine = "-----------------------------\n";
constexpr auto kFourBreaks = "\n\n\n\n";
constexpr auto kOutdatedText =
    "The DataFrame did change which influences the figure and configurations. Therefore, the user "
    "interface needs to be refreshed.";
constexpr auto kRefreshUi = "Refresh UI";
constexpr auto kSamplingTemplate =
    "Your dataframe has more than %s rows which can lead to long loading times for the plots. Therefore, "
    "we randomly sampled %s rows. If you want you can remove the sampling. Alternatively, you might want "
    "to filter or aggregate the data manually before plotting it.";
constexpr auto kEnterToExecute = "Press ENTER button to execute";

const char* const kSamplingDoc = R"(The hidden configuration that samples a large frame.

- the configuration is not shown in the configuration selector
- it renders output only while the sampling is active
- the sampling depends on the number of rows of the frame and on the setting "plotly.row_limit"
- the user can switch the sampling off)";

// While alive, `error` is the exception being handled, as inside an `except` block: the
// traceback module formats it, and an exception raised meanwhile is chained to it.
class Handling {
public:
    explicit Handling(const py::error_already_set& error) {
        PyErr_GetExcInfo(&saved_type_, &saved_value_, &saved_trace_);
        if (error.trace() && !error.trace().is_none())
            PyException_SetTraceback(error.value().ptr(), error.trace().ptr());
        PyErr_SetExcInfo(Py_NewRef(error.type().ptr()), Py_NewRef(error.value().ptr()),
                         error.trace() ? Py_NewRef(error.trace().ptr()) : nullptr);
    }
    ~Handling() { PyErr_SetExcInfo(saved_type_, saved_value_, saved_trace_); }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_type_ = nullptr;
    PyObject* saved_value_ = nullptr;
    PyObject* saved_trace_ = nullptr;
};

// Closes the widgets a block made for a layout it no longer shows: ipywidgets keeps every
// open widget alive, and with it whatever it reaches.
void close_replaced(py::handle widget) {
    fl::from_import("frameloom.helper", "close_widget_tree")(widget);
}

// Keeps the widgets a render made in `slot`, closing those the previous render made there.
void replace_own(py::handle self, const char* slot, py::list made) {
    py::object previous = py::getattr(self, slot, py::none());
    self.attr(slot) = made;
    if (!previous.is_none())
        for (py::handle widget : previous) close_replaced(widget);
}

// ---------------------------------------------------------------- PlotCreatorBlock

// The delete button's click: held (block). The chart builder is read at click time.
py::object delete_clicked(const fl::Args& a) {
    py::object block = a.held(0);
    block.attr("chart_builder").attr("remove_config")(block);
    return py::none();
}

// __init__(self, *args, chart_builder=None, focus_after_init=False, **kwargs)
py::object block_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("chart_builder") = a.get("chart_builder");
    self.attr("focus_after_init") = a.get("focus_after_init");
    self.attr("add_class")(kOverflowVisible);
    self.attr("add_tag")(self.attr("__class__").attr("__name__"));
    // `name_label`, `delete_button` and `needs_to_be_refreshed_label` follow, made when first
    // used (see decoration).
    return py::none();
}

// A block's name label, delete button and refresh mark are made when first used: each is a
// few widget models, and many blocks never show some of them (the service blocks and
// sampling show none, a required option no delete button, most options never the mark).
py::object decoration(const fl::Args& a, const char* slot, py::object (*make)(py::handle)) {
    py::object self = a.self();
    py::dict own = self.attr("__dict__");
    py::str key(slot);
    if (own.contains(key)) return own[key];
    py::object widget = make(self);
    own[key] = widget;
    return widget;
}

py::object set_decoration(const fl::Args& a, const char* slot) {
    py::dict own = a.self().attr("__dict__");
    own[py::str(slot)] = a.get("value");
    return py::none();
}

py::object make_name_label(py::handle self) {
    py::object widgets = global("widgets");
    return widgets.attr("HTML")(self.attr("name"),
                                py::arg("layout") = widgets.attr("Layout")(py::arg("width") = global("LABEL_WIDTH")));
}

py::object make_delete_button(py::handle self) {
    py::object block = py::reinterpret_borrow<py::object>(self);
    return global("CloseButton")(
        py::arg("on_click") = fl::nested("PlotCreatorBlock.__init__", kModule,
                                         fl::Fn("<lambda>", "button", &delete_clicked).hold({block})));
}

py::object make_refresh_mark(py::handle) { return global("notification")("!", py::arg("type") = "warning"); }

py::object name_label(const fl::Args& a) { return decoration(a, "_name_label", &make_name_label); }
py::object set_name_label(const fl::Args& a) { return set_decoration(a, "_name_label"); }
py::object delete_button(const fl::Args& a) { return decoration(a, "_delete_button", &make_delete_button); }
py::object set_delete_button(const fl::Args& a) { return set_decoration(a, "_delete_button"); }
py::object refresh_mark(const fl::Args& a) {
    return decoration(a, "_needs_to_be_refreshed_label", &make_refresh_mark);
}
py::object set_refresh_mark(const fl::Args& a) { return set_decoration(a, "_needs_to_be_refreshed_label"); }

// set_content(self, *embeddables, show_name_label=False, show_delete_button=False,
//             show_not_supported_label=False, width=None)
py::object block_set_content(const fl::Args& a) {
    py::object self = a.self();
    py::object widgets = global("widgets");
    // Classes given as the boxes are made, not added after: each addition is one more message
    // to the page, and every property's render makes these two boxes anew.
    py::object column = widgets.attr("VBox")(py::list(a.get("embeddables")),
                                             py::arg("_dom_classes") = py::make_tuple(kOverflowVisible));
    py::object width = a.get("width");
    if (!width.is_none()) column.attr("layout").attr("width") = width;

    py::list items, made;
    made.append(column);
    if (fl::truthy(a.get("show_name_label"))) items.append(self.attr("name_label"));
    items.append(column);
    if (fl::truthy(a.get("show_delete_button"))) items.append(self.attr("delete_button"));
    if (fl::truthy(self.attr("show_needs_to_be_refreshed_label")))
        items.append(self.attr("needs_to_be_refreshed_label"));
    if (fl::truthy(a.get("show_not_supported_label"))) {
        py::object name = self.attr("chart_builder").attr("get_figure_type_name")();
        py::object label = html_widget(fl::join({py::str(kNotSupportedBy), py::str(name)}));
        items.append(label);
        made.append(label);
    }
    py::object row = widgets.attr("HBox")(items, py::arg("_dom_classes") = py::make_tuple(kOverflowVisible));
    made.append(row);
    a.super_().attr("set_content")(row);

    // The previous row, its column and its label were made here; the widgets they showed
    // belong to the block and are shown again.
    py::object previous = py::getattr(self, "_layout_widgets", py::none());
    self.attr("_layout_widgets") = made;
    if (!previous.is_none())
        for (py::handle widget : previous) fl::from_import("frameloom.helper", "close_widget")(widget);
    return py::none();
}

py::object build_plot_creator_block(py::module_& m) {
    fl::ClassBuilder cls(m, "PlotCreatorBlock", {m.attr("Block")},
                         "A block of the chart builder's panel: its content in one row with an optional name "
                         "label, delete button, refresh mark and not-supported text.");
    cls.attr("name", py::str(kToBeOverriden));
    cls.attr("show_needs_to_be_refreshed_label", py::bool_(false));
    cls.method(fl::Fn("__init__", "self, *args, chart_builder=None, focus_after_init=False, **kwargs", &block_init));
    cls.property("name_label", fl::Fn("name_label", "self", &name_label),
                 fl::Fn("name_label", "self, value", &set_name_label),
                 "An HTML widget with the block's `name`, `LABEL_WIDTH` wide.");
    cls.property("delete_button", fl::Fn("delete_button", "self", &delete_button),
                 fl::Fn("delete_button", "self, value", &set_delete_button),
                 "A close button that asks the chart builder to remove the block.");
    cls.property("needs_to_be_refreshed_label", fl::Fn("needs_to_be_refreshed_label", "self", &refresh_mark),
                 fl::Fn("needs_to_be_refreshed_label", "self, value", &set_refresh_mark),
                 "The warning mark \"!\" shown while the block needs a refresh.");
    cls.method(fl::Fn("set_content",
                      "self, *embeddables, show_name_label=False, show_delete_button=False, "
                      "show_not_supported_label=False, width=None",
                      &block_set_content)
                   .doc("Show `embeddables` as the block's content, in one row with the parts asked for."));
    return cls.create();
}

// ---------------------------------------------------------------- ResultRenderer

// The default `on_exception`: no widget of its own to offer.
py::object no_widget(const fl::Args&) { return py::none(); }

// __init__(self, *args, **kwargs)
py::object renderer_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::object widgets = global("widgets");
    self.attr("final_code") = "";
    self.attr("result_name") = "";
    self.attr("result_object") = py::none();
    self.attr("_current_render_id") = 0;
    self.attr("result_outlet") = widgets.attr("VBox")();
    self.attr("code_outlet") = widgets.attr("VBox")();
    // The empty lines below "Loading ..." in one widget: a chart makes the renderer as it is
    // created, and every widget model is messages that "Create chart" waits for.
    std::string lines;
    for (int i = 0; i < kSpacerLines; ++i) lines += "<br>";
    self.attr("big_spacer") = widgets.attr("HTML")(lines);
    // A request's number is raised, and a run's number checked together with showing its
    // result, under this lock: a stale run can never cover a newer result.
    self.attr("_render_lock") = py::module_::import("threading").attr("Lock")();
    // The widget the renderer made and shows in the result area (loading text or error
    // output), closed when it is replaced.
    self.attr("_own_result") = py::none();
    // The figure widget every figure of this chart is shown in, made by the first one. A new
    // FigureWidget would send plotly's whole widget code to the browser again.
    self.attr("_figure") = py::none();
    // The code area's buttons, made by its first render (see code_buttons).
    self.attr("_code_buttons") = py::none();
    return py::none();
}

// render(self)
py::object renderer_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("code_outlet"), self.attr("result_outlet"), py::arg("width") = "100%");
    return py::none();
}

// Shows `children` in the result area; `own` is the one the renderer made, or None.
void show_result(py::handle self, py::list children, py::object own) {
    py::object previous = self.attr("_own_result");
    self.attr("result_outlet").attr("children") = children;
    self.attr("_own_result") = own;
    if (!previous.is_none() && !previous.is(own)) close_replaced(previous);
}

// Shows `children` in the code area, closing what it showed before but the buttons' row.
void show_in_code_outlet(py::handle self, py::list children) {
    py::object kept = self.attr("_code_buttons");
    py::object outlet = self.attr("code_outlet");
    py::tuple previous = outlet.attr("children");
    outlet.attr("children") = children;
    for (py::handle widget : previous)
        if (!widget.is(kept)) close_replaced(widget);
}

bool is_current(py::handle self, py::handle render_id) {
    return py::object(self.attr("_current_render_id")).equal(render_id);
}

// show_embeddable(self, embeddable)
py::object show_embeddable(const fl::Args& a) {
    py::object self = a.self();
    fl::HeldLock lock(self.attr("_render_lock"));
    show_result(self, fl::list_of(a.get("embeddable")), py::none());
    return py::none();
}

// drop_runs_in_flight(self): what the chart builder shows in the result area in place of a
// figure (a hint) is not covered by the figure of an earlier request when its run ends.
py::object drop_runs_in_flight(const fl::Args& a) {
    py::object self = a.self();
    fl::HeldLock lock(self.attr("_render_lock"));
    self.attr("_current_render_id") = py::object(self.attr("_current_render_id")) + py::object(py::int_(1));
    return py::none();
}

// show_no_code(self): what the result area shows in place of a figure (a hint) has no code;
// the code of an earlier figure would not draw on the current frame.
py::object show_no_code(const fl::Args& a) {
    py::object self = a.self();
    self.attr("final_code") = "";
    self.attr("result_name") = "";
    show_in_code_outlet(self, py::list());
    return py::none();
}

// The number of rows of subplots of a figure's layout: its y axes' distinct domains.
size_t subplot_rows(py::handle layout) {
    py::dict description = layout.attr("to_plotly_json")();
    py::set domains;
    for (auto item : description) {
        if (!py::str(item.first).attr("startswith")("yaxis").cast<bool>()) continue;
        py::object axis = py::reinterpret_borrow<py::object>(item.second);
        py::object domain = py::isinstance<py::dict>(axis) ? axis.attr("get")("domain") : py::none();
        domains.add(domain.is_none() ? py::object(py::none()) : py::object(py::tuple(domain)));
    }
    return std::max<size_t>(domains.size(), 1);
}

// How the figure widget takes its place: the front end sizes a figure marked
// "frameloom-figure-fit" by its area (its width, unless the figure sets one), and gives it
// the height of its rows of subplots when the figure sets none. The figure itself, and so
// the code that draws it, stays as the user made it.
void fit_to_area(py::handle widget) {
    // The browser's edits change the layout on the main thread meanwhile (see the figure
    // widget's `_edits`).
    fl::HeldLock edits(widget.attr("_edits"));
    py::list classes = fl::list_of("frameloom-figure-fit");
    py::object layout = widget.attr("layout");
    if (layout.attr("height").is_none())
        classes.append(py::str("frameloom-figure-rows-{}").format(subplot_rows(layout)));
    if (!py::list(widget.attr("_dom_classes")).equal(classes)) widget.attr("_dom_classes") = py::tuple(classes);
}

// _try_to_render_code(self, render_id, on_exception): runs on a worker thread.
py::object try_to_render_code(const fl::Args& a) {
    py::object self = a.self();
    py::object render_id = a.get("render_id"), on_exception = a.get("on_exception");
    py::object widget = py::none();
    bool own = true;
    // A figure widget is the chart's: made by this run (`made`) or filled anew, never closed
    // when something else takes its place.
    py::object made = py::none();
    if (is_current(self, render_id)) {
        try {
            py::object frame_history = self.attr("chart_builder").attr("frame_history");
            // A copy of the notebook's variables as step code gets them: a frame the user
            // named after a builtin the chart code calls (`list`, `dict`) does not hide it.
            py::object symbols = fl::from_import("frameloom.helper", "_run_namespace")(frame_history.attr("symbols"));
            py::object df = frame_history.attr("get_current_df")();
            symbols[frame_history.attr("get_current_df_name")()] = df;
            // A static image export renders in a browser: one kept running from the first
            // export on spares every later one the browser's start, seconds each. Started
            // before the lock is taken, so that other figures do not wait for that start.
            py::object code = self.attr("final_code");
            if (code.contains(py::str(".write_image("))) fl::from_import("frameloom.helper", "start_image_server")();
            // The chart code builds plotly objects from the frame, and plotly's objects are
            // not safe to build on two threads at once.
            fl::HeldLock plotly(fl::from_import("frameloom.helper", "PLOTLY_LOCK"));
            py::object result = global("exec_code")(
                py::arg("code") = code, py::arg("symbols") = symbols,
                py::arg("result_name") = self.attr("result_name"), py::arg("manipulate_symbols") = false);
            // The platform's figure widget: what go.FigureWidget makes, with dates that the
            // browser reads as dates.
            py::object kept = self.attr("_figure");
            if (kept.is_none()) {
                made = fl::from_import("frameloom.helper", "figure_widget")(result);
                // Plotly's own resize, which the front end calls when the area's width changes.
                made.attr("_config") = py::dict(py::arg("responsive") = true);
                widget = made;
                // The chart's figure widget from now on, also when a newer request makes this
                // run stale: that request's run, waiting for the plotly lock, fills it in place
                // instead of opening a second one.
                fl::HeldLock lock(self.attr("_render_lock"));
                self.attr("_figure") = made;
            } else {
                // Filled only for the current request, checked under the lock: a stale run
                // must not change the figure a newer one shows.
                fl::HeldLock lock(self.attr("_render_lock"));
                if (is_current(self, render_id))
                    widget = fl::from_import("frameloom.helper", "figure_into_widget")(kept, result);
            }
            own = widget.is_none();
            if (!own) fit_to_area(widget);
        } catch (py::error_already_set& run_error) {
            if (!run_error.matches(PyExc_Exception)) throw;
            Handling handling(run_error);
            try {
                widget = on_exception(run_error.value());
                own = false;
            } catch (py::error_already_set& callback_error) {
                Handling handling_callback(callback_error);
                widget = self.attr("_get_stacktrace")(run_error.value());
                own = true;
            }
            if (widget.is_none() || fl::truthy(global("env").attr("SHOW_RAW_EXCEPTIONS"))) {
                widget = self.attr("_get_stacktrace")(run_error.value());
                own = true;
            }
            if (!made.is_none()) {
                fl::HeldLock lock(self.attr("_render_lock"));
                if (py::object(self.attr("_figure")).is(made)) self.attr("_figure") = py::none();
                close_replaced(std::exchange(made, py::none()));
            }
        }
    }
    fl::HeldLock lock(self.attr("_render_lock"));
    if (is_current(self, render_id)) {
        show_result(self, fl::list_of(widget), own ? widget : py::none());
    } else if (!made.is_none() && self.attr("comm").is_none()) {
        // The chart closed while this run made its figure widget: nothing will show it.
        if (py::object(self.attr("_figure")).is(made)) self.attr("_figure") = py::none();
        close_replaced(made);
    } else if (own && !widget.is_none()) {
        close_replaced(widget);  // made for a request that is no longer shown
    }
    return py::none();
}

// show_code_result(self, code, result_name, on_exception=<no widget>)
py::object show_code_result(const fl::Args& a) {
    py::object self = a.self();
    py::object render_id;
    {
        fl::HeldLock lock(self.attr("_render_lock"));
        render_id = py::object(self.attr("_current_render_id")) + py::object(py::int_(1));
        self.attr("_current_render_id") = render_id;
    }
    self.attr("final_code") = global("textwrap").attr("dedent")(a.get("code")).attr("strip")();
    self.attr("result_name") = a.get("result_name");
    py::object loading = html_widget(py::str(kLoading));
    {
        fl::HeldLock lock(self.attr("_render_lock"));
        show_result(self, fl::list_of(loading, self.attr("big_spacer")), loading);
    }
    self.attr("_render_code_outlet")();
    global("execute_asynchronously")(self.attr("_try_to_render_code"), render_id, a.get("on_exception"));
    return py::none();
}

// _get_stacktrace(self, exception): called while an exception is being handled.
py::object get_stacktrace(const fl::Args& a) {
    py::object self = a.self(), exception = a.get("exception");
    py::object output = global("widgets").attr("Output")();
    output.attr("add_class")(kOutputWrapText);
    py::object append = output.attr("append_stderr");
    append(fl::join({exception.attr("__class__").attr("__name__"), py::str(": "), py::str(exception)}));
    append(kFourBreaks);
    try {
        py::object code = self.attr("_get_full_code")();
        append("Code that produced the error:\n");
        append(kHyphenLine);
        append(code);
        append(kFourBreaks);
    } catch (py::error_already_set& e) {
        // The code part is a courtesy: the message and the trace below must still show.
        if (!e.matches(PyExc_Exception)) throw;
    }
    append("Full stack trace:\n");
    append(kHyphenLine);
    append(global("traceback").attr("format_exc")());
    return output;
}

// _get_full_code(self)
py::object get_full_code(const fl::Args& a) { return a.self().attr("final_code"); }

// The show/hide button's click: held (renderer). The flag is the module's, shared by all.
py::object toggle_hide_or_show(const fl::Args& a) {
    py::module_ module = py::module_::import(kModule);
    module.attr("SHOW_CODE") = py::bool_(!fl::truthy(module.attr("SHOW_CODE")));
    a.held(0).attr("_render_code_outlet")();
    return py::none();
}

// The row of "Copy code" and "Show code"/"Hide code" that copies `code_string`, made by the first
// render and kept by the next ones, which change only its texts: a click the page sends while the
// kernel draws the chart again (after a step, Undo, a new property) would reach a button closed
// meanwhile and be lost, the kernel's "No such comm" in the Log console. The chart's close closes
// it (the renderer holds it).
py::object code_buttons(py::handle self, py::handle code_string) {
    const char* label = fl::truthy(global("SHOW_CODE")) ? "Hide code" : "Show code";
    py::object row = self.attr("_code_buttons");
    if (!row.is_none()) {
        py::tuple buttons = row.attr("children");
        buttons[0].attr("copy_string") = code_string;
        buttons[1].attr("description") = label;
        return row;
    }
    py::object copy_button = global("CopyButton")(py::arg("copy_string") = code_string, py::arg("style") = "primary");
    py::object toggle = global("Button")(
        py::arg("description") = label,
        py::arg("on_click") = fl::nested("ResultRenderer._render_code_outlet", kModule,
                                         fl::Fn("toggle_hide_or_show", "button", &toggle_hide_or_show)
                                             .hold({py::reinterpret_borrow<py::object>(self)})));
    row = global("widgets").attr("HBox")(fl::list_of(copy_button, toggle));
    self.attr("_code_buttons") = row;
    return row;
}

// _render_code_outlet(self)
py::object render_code_outlet(const fl::Args& a) {
    py::object self = a.self();
    py::object code_string = self.attr("_get_full_code")();
    py::list children;
    children.append(code_buttons(self, code_string));
    if (fl::truthy(global("SHOW_CODE"))) children.append(self.attr("_get_code_widget")(code_string));
    show_in_code_outlet(self, children);
    return py::none();
}

// _get_code_widget(self, code_string)
py::object get_code_widget(const fl::Args& a) {
    py::object markdown =
        global("Markdown")(fl::join({py::str("```python\n"), a.get("code_string"), py::str("\n```")}));
    py::object output = global("widgets").attr("Output")();
    output.attr("append_display_data")(markdown);
    output.attr("add_class")(kOutputWrapText);
    return output;
}

py::object build_result_renderer(py::module_& m) {
    fl::ClassBuilder cls(m, "ResultRenderer", {m.attr("PlotCreatorBlock")},
                         "Runs the chart code in the background and shows the figure or the error below "
                         "the code.");
    py::object no_widget_fn =
        fl::Fn("<lambda>", "exception", &no_widget).qualname("ResultRenderer.<lambda>").module(py::str(kModule)).make();
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &renderer_init));
    cls.method(fl::Fn("render", "self", &renderer_render).doc("Show the code area above the result area."));
    cls.method(fl::Fn("show_embeddable", "self, embeddable", &show_embeddable)
                   .doc("Show the widget `embeddable` alone in the result area."));
    cls.method(fl::Fn("show_no_code", "self", &show_no_code)
                   .doc("Empty the code area: what the result area shows has no code."));
    cls.method(fl::Fn("drop_runs_in_flight", "self", &drop_runs_in_flight)
                   .doc("Make the runs of earlier requests stale: none of their results is shown."));
    cls.method(fl::Fn("_try_to_render_code", "self, render_id, on_exception", &try_to_render_code));
    cls.method(fl::Fn("show_code_result", "self, code, result_name, on_exception=?", &show_code_result)
                   .defaults({no_widget_fn})
                   .doc("Show the variable `result_name` that `code` produces; the code runs in the "
                        "background and only the latest request is shown."));
    cls.method(fl::Fn("_get_stacktrace", "self, exception", &get_stacktrace));
    cls.method(fl::Fn("_get_full_code", "self", &get_full_code));
    cls.method(fl::Fn("_render_code_outlet", "self", &render_code_outlet));
    cls.method(fl::Fn("_get_code_widget", "self, code_string", &get_code_widget));
    return cls.create();
}

// ---------------------------------------------------------------- DfOutdatedNote

// The "Refresh UI" click: held (note). The chart builder is read at click time.
py::object refresh_clicked(const fl::Args& a) {
    a.held(0).attr("chart_builder").attr("refresh_ui")();
    return py::none();
}

// render(self)
py::object outdated_note_render(const fl::Args& a) {
    py::object self = a.self();
    py::list made;
    if (!fl::truthy(self.attr("chart_builder").attr("df_is_outdated"))) {
        self.attr("set_content")();
    } else if (py::len(py::getattr(self, "_note_widgets", py::list())) > 0) {
        // Shown already (the frame changed again): kept, as the code area's buttons are, so that a
        // click on "Refresh UI" the page sends meanwhile reaches a button the kernel holds open.
        return py::none();
    } else {
        py::object on_click =
            fl::nested("DfOutdatedNote.render", kModule, fl::Fn("<lambda>", "button", &refresh_clicked).hold({self}));
        py::object button = global("Button")(kRefreshUi, py::arg("style") = "primary", py::arg("on_click") = on_click);
        py::object warning = global("notification")(kOutdatedText, py::arg("type") = "warning");
        self.attr("set_content")(warning, button);
        made = fl::list_of(warning, button);
    }
    replace_own(self, "_note_widgets", made);
    return py::none();
}

py::object build_df_outdated_note(py::module_& m) {
    fl::ClassBuilder cls(m, "DfOutdatedNote", {m.attr("PlotCreatorBlock")},
                         "Says that the DataFrame changed and offers to refresh the chart's interface.");
    cls.method(fl::Fn("render", "self", &outdated_note_render)
                   .doc("Show the warning and \"Refresh UI\" while the DataFrame is outdated, else nothing."));
    return cls.create();
}

// ---------------------------------------------------------------- ConfigurationSelector

// __init__(self, *args, **kwargs)
py::object selector_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("config_type") = global("Multiselect")(py::arg("placeholder") = "Search properties",
                                                     py::arg("width") = "xl",
                                                     py::arg("on_change") = self.attr("_selected_config"));
    return py::none();
}

// _selected_config(self, _)
py::object selected_config(const fl::Args& a) {
    py::object self = a.self();
    py::object box = self.attr("config_type");
    py::object value = box.attr("value");
    if (!fl::truthy(value)) return py::none();
    py::object config_class = value[py::int_(0)];
    // Emptied first: the box reports that change too, and the handler then stops at once.
    box.attr("value") = py::list();
    self.attr("chart_builder").attr("config_got_selected")(config_class);
    return py::none();
}

// _set_options(self)
py::object set_options(const fl::Args& a) {
    py::object self = a.self();
    py::object chart_builder = self.attr("chart_builder");
    py::object supported = chart_builder.attr("get_figure_type")().attr("get_all_supported_configs")();
    py::object can_be_selected = chart_builder.attr("config_can_be_selected_by_user");
    py::list options;
    for (py::handle config_class : supported) {
        if (!fl::truthy(can_be_selected(config_class))) continue;
        py::dict option;
        option["label"] = config_class.attr("name");
        option["value"] = config_class;
        option["description"] = config_class.attr("description");
        options.append(option);
    }
    self.attr("config_type").attr("options") = options;
    return py::none();
}

// render(self)
py::object selector_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("_set_options")();
    self.attr("set_content")(self.attr("config_type"), py::arg("show_name_label") = true);
    return py::none();
}

py::object build_configuration_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "ConfigurationSelector", {m.attr("PlotCreatorBlock")},
                         "The property search: picking a property adds it to the chart.");
    cls.attr("name", py::str("Add property"));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &selector_init));
    cls.method(fl::Fn("_selected_config", "self, _", &selected_config));
    cls.method(fl::Fn("_set_options", "self", &set_options));
    cls.method(fl::Fn("render", "self", &selector_render).doc("Offer the current figure type's properties."));
    return cls.create();
}

// ---------------------------------------------------------------- code record

// str_to_list(value)
py::object str_to_list(const fl::Args& a) {
    py::object value = a.get("value");
    if (py::isinstance<py::list>(value)) return value;
    if (py::isinstance<py::str>(value)) return fl::list_of(value);
    fl::raise(PyExc_ValueError, py::str(fl::join({py::str("Did expect a str or a list but got "),
                                                  py::str(py::type::of(value)), py::str(" instead.")})));
}

// list_of_str(instance, attribute, value)
py::object list_of_str(const fl::Args& a) {
    for (py::handle item : a.get("value")) {
        if (!py::isinstance<py::str>(item))
            fl::raise(PyExc_ValueError, py::str(fl::join({py::str("All items have to be str but got "),
                                                          py::str(py::type::of(item)), py::str(" instead")})));
    }
    return py::none();
}

// _create_new_list()
py::object create_new_list(const fl::Args&) { return py::list(); }

constexpr const char* kCodeFields[] = {"kwargs", "df_adjustments", "figure_adjustments", "imports"};

py::object build_plotly_figure_code(py::module_& m) {
    fl::ClassBuilder cls(m, "PlotlyFigureCode", {},
                         "The code a configuration contributes to the figure: keyword arguments of the "
                         "plotly call, adjustments of the DataFrame and of the figure, and imports.");
    py::object attr = m.attr("attr");
    // A static method, so that the class and its records can both call it.
    py::object factory = fl::Fn("_create_new_list", "", &create_new_list)
                             .qualname("PlotlyFigureCode._create_new_list")
                             .module(py::str(kModule))
                             .make();
    cls.attr("_create_new_list", py::module_::import("builtins").attr("staticmethod")(factory));
    // attrs orders the fields by the order in which they are declared.
    for (const char* field : kCodeFields)
        cls.attr(field, attr.attr("ib")(py::arg("factory") = factory, py::arg("converter") = m.attr("str_to_list"),
                                        py::arg("validator") = m.attr("list_of_str")));
    py::object record = attr.attr("s")(py::arg("kw_only") = true)(cls.create());
    m.attr("PlotlyFigureCode") = record;
    return record;
}

// ---------------------------------------------------------------- families

bool belongs_to_any_family(py::handle config_class) {
    return py::hasattr(config_class, "apply_family_state") && py::hasattr(config_class, "config_family") &&
           !config_class.attr("config_family").is_none();
}

// config_class_belongs_to_any_family(config_class)
py::object config_class_belongs_to_any_family(const fl::Args& a) {
    return py::bool_(belongs_to_any_family(a.get("config_class")));
}

// config_classes_belong_to_same_family(class_a, class_b)
py::object config_classes_belong_to_same_family(const fl::Args& a) {
    py::object belongs = global("config_class_belongs_to_any_family");
    py::object class_a = a.get("class_a"), class_b = a.get("class_b");
    py::object answer = belongs(class_a);
    if (!fl::truthy(answer)) return answer;
    answer = belongs(class_b);
    if (!fl::truthy(answer)) return answer;
    return py::bool_(class_a.attr("config_family").equal(class_b.attr("config_family")));
}

// An abstract operation: a subclass replaces it.
py::object not_implemented(const fl::Args&) { fl::raise(py::handle(PyExc_NotImplementedError)); }

py::object build_config_family_interface(py::module_& m) {
    fl::ClassBuilder cls(m, "ConfigFamilyInterface", {},
                         "What a class needs to belong to a configuration family: a `config_family` text and "
                         "`apply_family_state`.");
    cls.attr("config_family", py::none());
    cls.method(fl::Fn("apply_family_state", "self, config", &not_implemented)
                   .doc("Take over the state of `config`, another configuration of the same family."));
    return cls.create();
}

// The hook a family class gets: its members are neither families nor named by the
// configuration base.
py::object family_member_hook(const fl::Args&) { return py::none(); }

// __init_subclass__(cls): the new class is a family named after its module and its name.
py::object config_family_init_subclass(const fl::Args& a) {
    py::object cls = a.self();
    cls.attr("config_family") = fl::join({cls.attr("__module__"), py::str("."), cls.attr("__name__")});
    py::object hook = fl::nested("ConfigFamily.__init_subclass__", kModule,
                                 fl::Fn("__init_subclass__", "cls", &family_member_hook));
    cls.attr("__init_subclass__") = py::module_::import("builtins").attr("classmethod")(hook);
    return py::none();
}

py::object build_config_family(py::module_& m) {
    fl::ClassBuilder cls(m, "ConfigFamily", {m.attr("ConfigFamilyInterface")},
                         "Deriving a class from ConfigFamily makes it a family; classes derived from that "
                         "class are its members.");
    cls.method(fl::Fn("__init_subclass__", "cls", &config_family_init_subclass));
    return cls.create();
}

py::object build_y_axis_config_family(py::module_& m) {
    fl::ClassBuilder cls(m, "YAxisConfigFamily", {m.attr("ConfigFamily")},
                         "The family of the y-axis column options; every member offers `get_columns()`.");
    return cls.create();
}

// DataframeConfig.set_content(self, *embeddables, **kwargs): the note on the columns that the
// option cannot offer stands under its inputs.
py::object dataframe_config_set_content(const fl::Args& a) {
    py::list embeddables(a.get("embeddables"));
    py::object note = py::getattr(a.self(), "_columns_note", py::none());
    if (!note.is_none()) embeddables.append(note);
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("set_content")(*embeddables, **kwargs);
    return py::none();
}

// DataframeConfig.get_gone_columns(self)
py::object dataframe_config_gone_columns(const fl::Args& a) {
    py::object self = a.self();
    return gone_columns(self, self.attr("get_columns")());
}

py::object build_dataframe_config(py::module_& m) {
    fl::ClassBuilder cls(m, "DataframeConfig", {},
                         "Mixin of configurations that depend on the DataFrame and follow its changes.");
    // The chosen columns that the last refresh found gone from the frame.
    cls.attr("_missing_columns", py::tuple());
    cls.attr("_columns_note", py::none());
    cls.method(fl::Fn("set_content", "self, *embeddables, **kwargs", &dataframe_config_set_content)
                   .doc("Show `embeddables`, and under them which columns the option cannot offer."));
    cls.method(fl::Fn("update_state_based_on_new_df", "self", &not_implemented)
                   .doc("Bring the options and state in line with the changed DataFrame."));
    cls.method(fl::Fn("get_columns", "self", &not_implemented).doc("The columns of the DataFrame in use."));
    cls.method(fl::Fn("get_gone_columns", "self", &dataframe_config_gone_columns)
                   .doc("The chosen columns that the current DataFrame no longer has: it changed, and "
                        "\"Refresh UI\" has not adjusted the option to it yet."));
    return cls.create();
}

// ---------------------------------------------------------------- Configuration

// init_configuration(self)
py::object init_configuration(const fl::Args&) { return py::none(); }

// __init_subclass__(cls, **kwargs)
py::object configuration_init_subclass(const fl::Args& a) {
    py::object cls = a.self();
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init_subclass__")(**kwargs);
    if (cls.attr("name").is_none()) cls.attr("name") = cls.attr("__name__");
    if (cls.attr("description").is_none()) cls.attr("description") = "";
    return py::none();
}

// __init__(self, *args, **kwargs)
py::object configuration_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("add_tag")("Configuration");
    self.attr("init_configuration")();
    return py::none();
}

// set_content(self, *embeddables, show_name_label=None, show_delete_button=None,
//             show_not_supported_label=None, **kwargs)
py::object configuration_set_content(const fl::Args& a) {
    py::object self = a.self();
    py::object name_label = a.get("show_name_label");
    py::object delete_button = a.get("show_delete_button");
    py::object not_supported = a.get("show_not_supported_label");
    py::object figure_type;
    auto current_figure_type = [&]() {
        if (!figure_type) figure_type = self.attr("chart_builder").attr("get_figure_type")();
        return figure_type;
    };
    if (name_label.is_none()) name_label = py::bool_(true);
    if (not_supported.is_none())
        not_supported = py::bool_(!fl::truthy(current_figure_type().attr("supports_config")(self)));
    if (delete_button.is_none())
        delete_button = py::bool_(!fl::truthy(current_figure_type().attr("requires_config")(self)));
    py::dict kwargs = a.get("kwargs");
    py::tuple embeddables = a.get("embeddables");
    a.super_().attr("set_content")(*embeddables, py::arg("show_name_label") = name_label,
                                   py::arg("show_delete_button") = delete_button,
                                   py::arg("show_not_supported_label") = not_supported, **kwargs);
    return py::none();
}

// figure_type_did_change(self)
py::object figure_type_did_change(const fl::Args& a) {
    py::object self = a.self();
    py::object chart_builder = self.attr("chart_builder");
    py::object figure_type = chart_builder.attr("get_figure_type")();
    bool supported = fl::truthy(figure_type.attr("supports_config")(self));
    py::object sibling = figure_type.attr("maybe_get_supported_config_class_from_same_family")(self);
    if (fl::truthy(self.attr("_belongs_to_a_config_family")()) && !supported && !sibling.is_none()) {
        py::object replacement = sibling(py::arg("chart_builder") = chart_builder);
        replacement.attr("apply_family_state")(self);
        replacement.attr("render")();
        chart_builder.attr("replace_config")(self, replacement);
        return py::none();
    }
    // It stays, and redraws so that its delete button and not-supported text follow.
    self.attr("render")();
    return py::none();
}

// df_did_change(self)
py::object df_did_change(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("_depends_on_df_state")())) return py::none();
    // Only an option that lost a column is marked: the note above the properties says that
    // the frame changed, and a mark on an option whose columns are all there sends the user
    // looking for a fault that is not there.
    mark_gone_columns(self);
    self.attr("render")();
    return py::none();
}

// adjust_to_new_df(self)
py::object adjust_to_new_df(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(self.attr("_depends_on_df_state")())) return py::none();
    self.attr("update_state_based_on_new_df")();
    // An option whose chosen column the new frame no longer has keeps its mark (and has no
    // column) until the user chooses again: it never moves to another column unasked.
    mark_gone_columns(self);
    self.attr("render")();
    return py::none();
}

// _depends_on_df_state(self)
py::object depends_on_df_state(const fl::Args& a) {
    return global("issubclass")(a.self().attr("__class__"), global("DataframeConfig"));
}

// _belongs_to_a_config_family(self)
py::object belongs_to_a_config_family(const fl::Args& a) {
    return global("config_class_belongs_to_any_family")(a.self().attr("__class__"));
}

// is_similar_to(cls, config)
py::object is_similar_to(const fl::Args& a) {
    py::object cls = a.self(), config = a.get("config");
    py::object compared = fl::truthy(global("inspect").attr("isclass")(config)) ? config : config.attr("__class__");
    bool same_class = compared.is(cls);
    py::object same_family = global("config_classes_belong_to_same_family")(cls, compared);
    return same_class ? py::object(py::bool_(true)) : same_family;
}

py::object build_configuration(py::module_& m) {
    fl::ClassBuilder cls(m, "Configuration", {m.attr("PlotCreatorBlock")},
                         "The base of every chart property: a block that contributes code to the figure.");
    cls.attr("name", py::none());
    cls.attr("description", py::none());
    cls.attr("show_in_config_selector", py::bool_(true));
    cls.attr("can_be_added_multiple_times", py::bool_(false));
    cls.method(fl::Fn("get_code", "self", &not_implemented).doc("The configuration's code record (`Code`)."));
    cls.method(fl::Fn("is_valid", "self", &not_implemented)
                   .doc("Whether the configuration's state is complete enough to contribute code."));
    cls.method(fl::Fn("init_configuration", "self", &init_configuration)
                   .doc("Set up the inputs and initial state, once, after every base is set up."));
    cls.method(fl::Fn("__init_subclass__", "cls, **kwargs", &configuration_init_subclass));
    cls.method(fl::Fn("__init__", "self, *args, **kwargs", &configuration_init));
    cls.method(fl::Fn("set_content",
                      "self, *embeddables, show_name_label=None, show_delete_button=None, "
                      "show_not_supported_label=None, **kwargs",
                      &configuration_set_content)
                   .doc("Show `embeddables`; a flag left at None follows the current figure type."));
    cls.method(fl::Fn("figure_type_did_change", "self", &figure_type_did_change)
                   .doc("Follow a new figure type: give way to a supported sibling of the family, or redraw."));
    cls.method(fl::Fn("df_did_change", "self", &df_did_change)
                   .doc("Mark a DataFrame-dependent configuration as needing a refresh."));
    cls.method(fl::Fn("adjust_to_new_df", "self", &adjust_to_new_df)
                   .doc("Adjust a DataFrame-dependent configuration to the new DataFrame."));
    cls.method(fl::Fn("_depends_on_df_state", "self", &depends_on_df_state));
    cls.method(fl::Fn("_belongs_to_a_config_family", "self", &belongs_to_a_config_family));
    cls.classmethod(fl::Fn("is_similar_to", "cls, config", &is_similar_to)
                        .doc("Whether `config` (a class or an instance) is this class or of its family."));
    return cls.create();
}

// ---------------------------------------------------------------- Sampling

py::object current_rows(py::handle self) {
    return self.attr("chart_builder").attr("frame_history").attr("get_current_df")().attr("shape")[py::int_(0)];
}

// init_configuration(self)
py::object sampling_init_configuration(const fl::Args& a) {
    py::object self = a.self();
    self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
    self.attr("user_accepts_sampling") = true;
    return py::none();
}

// _recommend_sampling(self)
py::object recommend_sampling(const fl::Args& a) {
    return current_rows(a.self()).attr("__gt__")(global("get_option")("plotly.row_limit"));
}

// _remove_sampling(self)
py::object remove_sampling(const fl::Args& a) {
    py::object self = a.self();
    self.attr("user_accepts_sampling") = false;
    self.attr("render")();
    self.attr("chart_builder").attr("force_figure_update")();
    return py::none();
}

// The "Remove sampling" click: held (sampling).
py::object remove_sampling_clicked(const fl::Args& a) {
    a.held(0).attr("_remove_sampling")();
    return py::none();
}

bool sampling_is_active(py::handle self) {
    return fl::truthy(self.attr("user_accepts_sampling")) && fl::truthy(self.attr("recommend_sampling"));
}

// render(self)
py::object sampling_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("recommend_sampling") = self.attr("_recommend_sampling")();
    py::object widgets = global("widgets");
    py::object box;
    if (sampling_is_active(self)) {
        py::str limit(global("get_option")("plotly.row_limit"));
        py::object text = fl::percent(kSamplingTemplate, py::make_tuple(limit, limit));
        py::object notice = global("notification")(text, py::arg("type") = "warning");
        py::object button = global("Button")(
            py::arg("description") = "Remove sampling",
            py::arg("on_click") = fl::nested("Sampling.render", kModule,
                                             fl::Fn("<lambda>", "button", &remove_sampling_clicked).hold({self})));
        box = widgets.attr("VBox")(fl::list_of(notice, button, html_widget(py::str("<br>"))));
    } else {
        box = widgets.attr("VBox")();
    }
    self.attr("set_content")(box, py::arg("show_name_label") = false, py::arg("show_delete_button") = false,
                             py::arg("show_not_supported_label") = false);
    replace_own(self, "_sampling_widgets", fl::list_of(box));
    return py::none();
}

// get_code(self)
py::object sampling_get_code(const fl::Args& a) {
    py::object self = a.self();
    py::list adjustments;
    if (sampling_is_active(self)) {
        adjustments.append(fl::join({py::str(".sample(n="), py::str(global("get_option")("plotly.row_limit")),
                                     py::str(", replace=False, random_state="),
                                     py::str(global("get_option")("global.random_seed")), py::str(").sort_index()")}));
    }
    return global("Code")(py::arg("df_adjustments") = adjustments);
}

py::object build_sampling(py::module_& m) {
    fl::ClassBuilder cls(m, "Sampling", {m.attr("Configuration")}, kSamplingDoc);
    cls.attr("show_in_config_selector", py::bool_(false));
    cls.method(fl::Fn("init_configuration", "self", &sampling_init_configuration));
    cls.method(fl::Fn("_recommend_sampling", "self", &recommend_sampling));
    cls.method(fl::Fn("_remove_sampling", "self", &remove_sampling));
    cls.method(fl::Fn("render", "self", &sampling_render));
    cls.method(fl::Fn("get_code", "self", &sampling_get_code));
    cls.method(fl::Fn("is_valid", "self", &always_valid));
    return cls.create();
}

// ---------------------------------------------------------------- figure export options

// The file name's Enter: held (option). The typed name is read when the code is made.
py::object file_name_submitted(const fl::Args& a) {
    a.held(0).attr("chart_builder").attr("request_figure_update")();
    return py::none();
}

void make_export_inputs(py::handle self, const char* outer, py::object info, py::object placeholder) {
    self.attr("info") = html_widget(info);
    self.attr("info_enter") = html_widget(py::str(kEnterToExecute));
    py::object self_object = py::reinterpret_borrow<py::object>(self);
    self.attr("file_name") = global("Text")(
        py::arg("placeholder") = placeholder, py::arg("focus_after_init") = true, py::arg("width") = "xl",
        py::arg("on_submit") = fl::nested(outer, kModule,
                                          fl::Fn("<lambda>", "_", &file_name_submitted).hold({self_object})));
}

// init_configuration(self) of the static image export
py::object static_image_init_configuration(const fl::Args& a) {
    make_export_inputs(a.self(), "FigureExportAsStaticImage.init_configuration",
                       py::str("Supported file types are png, jpeg, svg, pdf, webp, eps"),
                       py::str("File name e.g. fig.png"));
    return py::none();
}

// init_configuration(self) of the JSON exports: the texts name the class's extension.
py::object json_init_configuration(const fl::Args& a) {
    py::object extension = a.self().attr("_file_extension");
    make_export_inputs(a.self(), "FigureExportAsJSON.init_configuration",
                       fl::join({py::str("The file should end with "), extension}),
                       fl::join({py::str("File name e.g. fig"), extension}));
    return py::none();
}

// render(self)
py::object export_render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_content")(self.attr("file_name"), self.attr("info_enter"), self.attr("info"));
    return py::none();
}

// is_valid(self)
py::object export_is_valid(const fl::Args& a) {
    py::object value = a.self().attr("file_name").attr("value");
    return py::bool_(!value.equal(py::str("")));
}

py::object file_literal(py::handle self) { return global("string_to_code")(self.attr("file_name").attr("value")); }

// get_code(self) of the static image export
py::object static_image_get_code(const fl::Args& a) {
    return global("Code")(py::arg("figure_adjustments") = fl::join(
                              {global("FIGURE"), py::str(".write_image("), file_literal(a.self()), py::str(")")}));
}

// get_code(self) of the JSON exports: the import travels with the call, no record lists it.
py::object json_get_code(const fl::Args& a) {
    py::str code = fl::join({py::str("\n        import plotly.io as pio\n        pio.write_json("), global("FIGURE"),
                             py::str(", "), file_literal(a.self()), py::str(")\n        ")});
    return global("Code")(py::arg("figure_adjustments") = global("textwrap").attr("dedent")(code).attr("strip")());
}

py::object build_export(py::module_& m, const char* name, py::object base, const char* title,
                        const char* description, py::object extension, bool multiple, fl::Body init, fl::Body code) {
    fl::ClassBuilder cls(m, name, {base}, description);
    cls.attr("name", py::str(title));
    cls.attr("description", py::str(description));
    cls.attr("_file_extension", extension);
    if (multiple) cls.attr("can_be_added_multiple_times", py::bool_(true));
    if (init) {
        cls.method(fl::Fn("init_configuration", "self", init));
        cls.method(fl::Fn("render", "self", &export_render));
        cls.method(fl::Fn("is_valid", "self", &export_is_valid));
        cls.method(fl::Fn("get_code", "self", code));
    }
    return cls.create();
}

}  // namespace

namespace {

// Whether the text, blanks and tabs around it aside, is a Python number literal, optionally
// signed: such a text may stand in code as typed. Only texts that int() or float() accepted
// come here, so they hold digits, signs, points, exponents, underscores, the words for
// infinity and not-a-number and white space; the parser tells "090" and "nan" from "90".
bool is_number_literal(py::handle text) {
    py::object inner = text.attr("strip")(" \t");
    // Line breaks and other white space stay out of generated code.
    if (!inner.equal(inner.attr("strip")())) return false;
    py::object ast = py::module_::import("ast");
    py::object node;
    try {
        node = fl::parse_python(inner, "eval").attr("body");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
    if (fl::is_instance(node, ast.attr("UnaryOp")) &&
        fl::is_instance(node.attr("op"), py::make_tuple(ast.attr("UAdd"), ast.attr("USub"))))
        node = node.attr("operand");
    if (!fl::is_instance(node, ast.attr("Constant"))) return false;
    // Exactly int or float: not a bool, not a complex number.
    py::object value = node.attr("value");
    return PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr());
}

}  // namespace

// ---------------------------------------------------------------- shared by the options

py::object html_widget(py::handle text) { return global("widgets").attr("HTML")(text); }

py::object always_valid(const fl::Args&) { return py::bool_(true); }

namespace {

py::object request_update(const fl::Args& a) {
    a.held(0).attr("chart_builder").attr("request_figure_update")();
    return py::none();
}

py::object column_chosen(const fl::Args& a) {
    py::object option = a.held(0);
    // A new choice ends the wait for the columns that a refresh had to leave unchosen.
    if (fl::truthy(option.attr("_missing_columns"))) option.attr("_missing_columns") = py::tuple();
    // The mark follows the choice also before "Refresh UI": the list still offers the columns
    // of the frame before the step, and one of those may be gone.
    if (mark_gone_columns(option)) option.attr("render")();
    option.attr("chart_builder").attr("request_figure_update")();
    return py::none();
}

py::object requester(py::handle self, fl::Body body) {
    return fl::Fn("request_figure_update", "*args", body)
        .hold({py::reinterpret_borrow<py::object>(self)})
        .module(py::str(kModule))
        .make();
}

// A label that plotly express cannot address: it reads None and the empty text as "no
// column" (an empty colour or facet is silently left out, an empty path level fails inside
// plotly), and finds no column by a not-a-number label that the code writes.
bool plotly_cannot_address(py::handle label) {
    // Texts and numbers first, without asking pandas: a wide frame has thousands of labels.
    if (label.is_none()) return true;
    if (PyUnicode_Check(label.ptr())) return PyUnicode_GET_LENGTH(label.ptr()) == 0;
    if (PyLong_Check(label.ptr()) || py::isinstance<py::tuple>(label)) return false;
    if (PyFloat_Check(label.ptr())) return std::isnan(PyFloat_AS_DOUBLE(label.ptr()));
    // Not-a-time, pandas' missing value and the like.
    py::object pandas = py::module_::import("pandas");
    if (!fl::truthy(pandas.attr("api").attr("types").attr("is_scalar")(label))) return false;
    return fl::truthy(pandas.attr("isna")(label));
}

// The note under an option that names the columns it cannot offer; None for none.
py::object columns_note(py::handle refused) {
    const bool one = py::len(refused) == 1;
    py::list names;
    for (py::handle label : refused) names.append(fl::from_import("frameloom.helper", "escape")(py::repr(label)));
    py::str text = fl::join({py::str(one ? "Plotly cannot draw the column " : "Plotly cannot draw the columns "),
                             fl::join(", ", names),
                             py::str(one ? ": rename it to draw it." : ": rename them to draw them.")});
    return global("notification")(text, py::arg("type") = "warning");
}

}  // namespace

py::object update_requester(py::handle self) { return requester(self, &request_update); }

bool mark_gone_columns(py::handle option) {
    bool marked = fl::truthy(py::getattr(option, "_missing_columns", py::tuple())) ||
                  fl::truthy(option.attr("get_gone_columns")());
    bool was_marked = fl::truthy(option.attr("show_needs_to_be_refreshed_label"));
    option.attr("show_needs_to_be_refreshed_label") = py::bool_(marked);
    return marked != was_marked;
}

py::object column_requester(py::handle self) { return requester(self, &column_chosen); }

py::object option_checkbox(py::handle self, py::handle value, py::handle label) {
    py::object box = global("widgets").attr("Checkbox")(py::arg("value") = value, py::arg("description") = label);
    box.attr("add_class")(kCheckboxClass);
    box.attr("observe")(update_requester(self), py::arg("names") = "value");
    return box;
}

py::list columns_as_options(py::handle option, py::handle columns) {
    py::list options, refused;
    for (py::handle column : columns) {
        if (plotly_cannot_address(column))
            refused.append(column);
        else if (py::isinstance<py::tuple>(column))
            options.append(py::make_tuple(py::str(column), column));
        else
            options.append(column);
    }
    // The note of the previous options is replaced; it is shown only by the block's rows,
    // which the next render replaces.
    py::object previous = py::getattr(option, "_columns_note", py::none());
    option.attr("_columns_note") = py::len(refused) > 0 ? columns_note(refused) : py::object(py::none());
    if (!previous.is_none()) fl::from_import("frameloom.helper", "close_widget")(previous);
    return options;
}

py::list drawable_columns(py::handle option) {
    // By the names the chart code gives them: a tuple label is drawn by its text.
    py::list columns;
    for (py::handle column : chart_columns(option))
        if (!plotly_cannot_address(column)) columns.append(column);
    return columns;
}

py::list offer_options(py::handle select, py::handle options, bool multiple) {
    py::list chosen;
    py::object value = select.attr("value");
    if (multiple)
        chosen = py::list(value);
    else if (!value.is_none())
        chosen.append(value);
    select.attr("options") = options;
    py::object now = select.attr("value");
    py::list kept = multiple ? py::list(now) : py::list();
    if (!multiple && !now.is_none()) kept.append(now);
    py::list dropped;
    for (py::handle column : chosen)
        if (!kept.contains(column)) dropped.append(column);
    return dropped;
}

py::object typed_number(py::handle text, const char* conversion) {
    py::object number;
    try {
        number = py::module_::import("builtins").attr(conversion)(text);
        // isfinite() raises OverflowError for an integer of 309 digits and more.
        if (!fl::truthy(py::module_::import("math").attr("isfinite")(number))) return py::none();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::none();
    }
    return number;
}

py::object typed_int_or_float(py::handle text) {
    py::object number = typed_number(text, "int");
    return number.is_none() ? typed_number(text, "float") : number;
}

py::str typed_number_code(py::handle text, const char* conversion) {
    py::object number = typed_number(text, conversion);
    if (number.is_none()) return global("string_to_code")(text);
    if (is_number_literal(text)) return py::str(text);
    return py::repr(number);
}

void define_framework(py::module_& m) {
    build_plot_creator_block(m);
    build_result_renderer(m);
    build_df_outdated_note(m);
    build_configuration_selector(m);

    fl::def(m, fl::Fn("str_to_list", "value", &str_to_list)
                   .doc("A list as it is, a text as a list of one text; anything else is refused."));
    fl::def(m, fl::Fn("list_of_str", "instance, attribute, value", &list_of_str)
                   .doc("Refuse a list with an item that is not a text."));
    m.attr("Code") = build_plotly_figure_code(m);
    fl::def(m, fl::Fn("config_class_belongs_to_any_family", "config_class", &config_class_belongs_to_any_family)
                   .doc("Whether the class has `apply_family_state` and a `config_family` that is not None."));
    fl::def(m, fl::Fn("config_classes_belong_to_same_family", "class_a, class_b", &config_classes_belong_to_same_family)
                   .doc("Whether both classes belong to a family, and to the same one."));

    build_config_family_interface(m);
    build_config_family(m);
    build_y_axis_config_family(m);
    build_dataframe_config(m);
    build_configuration(m);
    build_sampling(m);
    py::object configuration = m.attr("Configuration");
    build_export(m, "FigureExportAsStaticImage", configuration, "Figure: export as static image",
                 "Save image as png, jpeg, jpg, svg, pdf, web, eps", py::none(), true,
                 &static_image_init_configuration, &static_image_get_code);
    py::object json = build_export(m, "FigureExportAsJSON", configuration, "Figure: export as JSON file",
                                   "Save .json file", py::str(".json"), false, &json_init_configuration,
                                   &json_get_code);
    build_export(m, "FigureExportAsPlotlyFile", json, "Figure: export as .plotly file",
                 "Save figure for plotly chart editor", py::str(".plotly"), false, nullptr, nullptr);
}

}  // namespace fl::chart
