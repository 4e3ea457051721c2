// tabs.cpp: frameloom.widgets.tabs, Tab, the header of one closable tab (front end:
// FlmTabModel/FlmTabView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

constexpr auto kModel = "FlmTabModel";  // must match the front end's names
constexpr auto kView = "FlmTabView";

const char* const kTabDoc = R"(A tab (header) widget.

It shows a title and, while closable is true, a close button. Callbacks can be registered for
the on_click and on_close events. The tab never closes itself: what a click or a close means
is up to the callbacks.)";

const char* const kOnClickDoc = R"(Add or remove an on_click callback which is triggered when the user clicks the tab but not the close button.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean

Examples
--------
>>> def callback(tab):
...     print("The user clicked the tab")
>>> tab.on_click(callback)
)";

const char* const kOnCloseDoc = R"(Add or remove an on_close callback which is triggered when the user clicks the close button.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean
)";

// Tab(title="", closable=True, **kwargs)
py::object tab_init(const fl::Args& a) {
    py::object self = a.self();
    // Given to the base, so that the widget opens with them: each one set after it opened
    // would be one more message to the page for every tab opened.
    py::dict kwargs(a.get("kwargs"));
    py::list classes(kwargs.contains("_dom_classes") ? kwargs["_dom_classes"] : py::tuple());
    if (!classes.contains("frameloom-tab")) classes.insert(0, "frameloom-tab");
    kwargs["_dom_classes"] = py::tuple(classes);
    kwargs["title"] = a.get("title");
    kwargs["closable"] = a.get("closable");
    a.super_().attr("__init__")(**kwargs);
    fl::listen(self, {"_click_callbacks", "_close_callbacks"});
    return py::none();
}

py::object build_tab(py::module_& m, py::object box) {
    py::module_ traitlets = py::module_::import("traitlets");
    fl::ClassBuilder cls(m, "Tab", {box}, kTabDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.sync_trait("title", traitlets.attr("Unicode")("", py::arg("help") = "The tab's title."));
    cls.sync_trait("closable", traitlets.attr("Bool")(true, py::arg("help") = "Whether the tab shows a close button."));
    cls.method(fl::Fn("__init__", "self, title='', closable=True, **kwargs", &tab_init));
    cls.method(fl::callback_registration("on_click", "_click_callbacks", kOnClickDoc));
    cls.method(fl::callback_registration("on_close", "_close_callbacks", kOnCloseDoc));
    // Two tests, not alternatives: each kind runs its own list.
    cls.method(fl::message_handler("_handle_message_from_js",
                                   {{"on_click", "_click_callbacks"}, {"on_close", "_close_callbacks"}}));
    return fl::register_widget(cls.create());
}

}  // namespace

PYBIND11_MODULE(tabs, m) {
    m.doc() = "The header of a closable tab.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_tab(m, widgets.attr("Box"));
}
