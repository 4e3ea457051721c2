// summaries_lazy.cpp: the exploration module's lazily loaded tab sets and accordions
// (lazy_collection, lazy_tabs, lazy_accordion) and the toggle output, a button that shows
// and hides one lazily loaded widget (create_toggle_output).
#include "summaries.hpp"

namespace fl::quorvis {

namespace {

constexpr auto kTabSetView = "FlmTabSetView";  // must match the front end's name

// ---------------------------------------------------------------- lazy collections

// Loads the item at `index` unless it is loaded already. A loader that raises leaves its
// item unloaded, so that the next selection tries again.
void maybe_load_content(py::handle loaders, py::handle markers, py::handle index) {
    // An accordion whose open section is closed selects nothing: there is nothing to load.
    if (index.is_none()) return;
    py::list marks = py::reinterpret_borrow<py::list>(markers);
    if (!marks[index].is_none()) return;
    py::reinterpret_borrow<py::list>(loaders)[index]();
    marks[index] = py::bool_(true);
}

// selected_index_change(change): held (loaders, markers)
py::object selected_index_change(const fl::Args& a) {
    maybe_load_content(a.held(0), a.held(1), a.get("change")["new"]);
    return py::none();
}

// lazy_collection(collection_object, contents, render_first_content, **kwargs)
py::object lazy_collection(const fl::Args& a) {
    py::list contents(a.get("contents"));  // iterated twice: a generator would be empty the second time
    const bool render_first_content = fl::truthy(a.get("render_first_content"));
    py::list children, loaders, markers;
    for (py::handle item : contents) {
        py::object content = item["content"];
        children.append(content[py::int_(0)]);
        loaders.append(content[py::int_(1)]);
        markers.append(py::none());
    }
    py::object container = a.get("collection_object")();
    container.attr("selected_index") = py::none();
    container.attr("children") = children;
    Py_ssize_t position = 0;
    for (py::handle item : contents) container.attr("set_title")(position++, item["title"]);
    // ipywidgets 8 selects the first tab as soon as a tab set gets children. The handler is
    // registered only now, and the first item is loaded here, so that each item loads once
    // and a set built without its first content shows no unloaded tab as selected.
    const bool load_first = render_first_content && py::len(children) > 0;
    container.attr("selected_index") = load_first ? py::object(py::int_(0)) : py::object(py::none());
    py::object handler = fl::nested(a, fl::Fn("selected_index_change", "change", &selected_index_change)
                                           .hold({loaders, markers}));
    container.attr("observe")(handler, py::arg("names") = "selected_index");
    if (load_first) maybe_load_content(loaders, markers, py::int_(0));
    return container;
}

// lazy_tabs(contents, render_first_content=True, **kwargs)
py::object lazy_tabs(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    // The views' tab sets: titles never cut, one too long for its tab shortened in its middle
    // by the page's view (FlmTabSetView), whole on hover. Both given as the set opens.
    py::dict identity = py::module_::import("frameloom.widgets._identity").attr("view_traits")(kTabSetView);
    identity["_dom_classes"] = py::make_tuple("frameloom-tabs");
    py::object tab_set = py::module_::import("functools").attr("partial")(global("widgets").attr("Tab"), **identity);
    return global("lazy_collection")(tab_set, a.get("contents"), a.get("render_first_content"), **kwargs);
}

// lazy_accordion(contents, **kwargs)
py::object lazy_accordion(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    return global("lazy_collection")(global("widgets").attr("Accordion"), a.get("contents"), false, **kwargs);
}

// ---------------------------------------------------------------- toggle output

// The outlet shows the widget from the start, hidden while the details are closed: the
// widget is part of the page, and closes with it also while hidden.
constexpr auto kHidden = "frameloom-hidden";

// open_details(): held (outlet, loader, already_loaded)
py::object open_details(const fl::Args& a) {
    a.held(0).attr("remove_class")(kHidden);
    py::list already_loaded = a.held(2);
    if (!fl::truthy(already_loaded[0])) {
        a.held(1)();
        already_loaded[0] = py::bool_(true);
    }
    return py::none();
}

// close_details(): held (outlet). The widget keeps its content for the next opening.
py::object close_details(const fl::Args& a) {
    a.held(0).attr("add_class")(kHidden);
    return py::none();
}

// click_button(button): held (deactive_description, deactive_callback, active_description,
// active_callback). The label is the state: the hidden-state text while hidden.
py::object click_button(const fl::Args& a) {
    py::object button = a.get("button");
    if (py::object(button.attr("description")).equal(a.held(0))) {
        a.held(1)();
        button.attr("description") = a.held(2);
    } else {
        a.held(3)();
        button.attr("description") = a.held(0);
    }
    return py::none();
}

py::object create_activatable_button(py::object deactive_description, py::object deactive_callback,
                                     py::object active_description, py::object active_callback,
                                     py::object style) {
    py::object on_click =
        fl::nested("create_activatable_button", kModule,
                   fl::Fn("click_button", "button", &click_button)
                       .hold({deactive_description, deactive_callback, active_description, active_callback}));
    return global("Button")(py::arg("description") = deactive_description, py::arg("style") = style,
                            py::arg("icon") = "search",
                            py::arg("layout") = global("widgets").attr("Layout")(py::arg("width") = "200px"),
                            py::arg("on_click") = on_click);
}

// create_toggle_output(button_name, lazy_widget_old, style="secondary", **kwargs)
py::object create_toggle_output(const fl::Args& a) {
    py::tuple pair(a.get("lazy_widget_old"));
    if (pair.size() != 2) {
        throw py::value_error("lazy_widget_old must be a pair (widget, loader), not " + std::to_string(pair.size()) +
                              " elements");
    }
    py::list already_loaded;
    already_loaded.append(py::bool_(false));
    py::object outlet = global("widgets").attr("HBox")(fl::list_of(pair[0]));
    outlet.attr("add_class")(kHidden);
    py::object open = fl::nested(a, fl::Fn("open_details", "", &open_details).hold({outlet, pair[1], already_loaded}));
    py::object close = fl::nested(a, fl::Fn("close_details", "", &close_details).hold({outlet}));
    py::str name = text(a.get("button_name"));
    py::object button = create_activatable_button(fl::join({py::str("show "), name}), open,
                                                  fl::join({py::str("hide "), name}), close, a.get("style"));
    return py::make_tuple(button, outlet);
}

}  // namespace

void define_lazy_collections(py::module_& m) {
    define(m, fl::Fn("lazy_collection", "collection_object, contents, render_first_content, **kwargs", &lazy_collection)
                  .doc("A tab set or accordion (`collection_object()`) of `contents`, items {\"title\", \"content\": "
                       "(widget, loader)}, whose items load when they are first selected."));
    define(m, fl::Fn("lazy_accordion", "contents, **kwargs", &lazy_accordion)
                  .doc("An accordion of `contents` whose sections load when they are first opened."));
    define(m, fl::Fn("lazy_tabs", "contents, render_first_content=True, **kwargs", &lazy_tabs)
                  .doc("A tab set of `contents` whose tabs load when they are first selected; the first tab is "
                       "selected and loaded at once unless `render_first_content` is false."));
}

void define_toggle_output(py::module_& m) {
    define(m, fl::Fn("create_toggle_output", "button_name, lazy_widget_old, style='secondary', **kwargs",
                     &create_toggle_output)
                  .doc("A button \"show <button_name>\" / \"hide <button_name>\" and the outlet under it that "
                       "shows the lazy pair's widget, loaded on the first opening, and hides it again. Returns "
                       "(button, outlet)."));
}

}  // namespace fl::quorvis
