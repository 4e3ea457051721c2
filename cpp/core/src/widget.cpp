// widget.cpp: the shared widget protocol (see widget.hpp).
#include "frameloom/widget.hpp"

namespace fl {

namespace {

// Builds the methods and traits that ipywidgets-based classes are assembled from. The factories
// return an Fn that pairs a body from the anonymous namespace with values fixed at definition
// time; the body reads call arguments by name and held values by index, so the order given to
// hold() must match those indexes. On construction, the body of widget_init calls listen, which
// puts a dispatcher on the widget for each callback list and subscribes the handler. A later
// message reaches handle_message_body, which calls the dispatchers held for its kind.
py::object handle_message_body(const Args& a) {
    // Parameters: self, widget, content, buffers; held: ((kind, attribute), ...).
    py::object content = a.get("content");
    py::object kind = content.attr("get")("type", "");
    for (py::handle pair : a.held(0)) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(pair);
        // There is no break: when several pairs share a kind, each one fires in held order, and an
        // unknown kind does nothing. Callbacks receive self, not the `widget` argument.
        if (kind.equal(entry[0])) a.self().attr(entry[1])(a.self());
    }
    return py::none();
}

py::object register_body(const Args& a) {
    // The dispatcher is looked up by name at call time, so it must already be on the widget, as
    // listen puts it there.
    a.self().attr(a.held(0))
        .attr("register_callback")(a.get("callback"), py::arg("remove") = a.get("remove"));
    return py::none();
}

py::object widget_init_body(const Args& a) {
    // Parameters: self, [*args,] **kwargs; held: css class (or None), tuple of list names.
    init_super(a);
    py::object css_class = a.held(0);
    if (!css_class.is_none()) a.self().attr("add_class")(css_class);
    std::vector<std::string> lists;
    for (py::handle name : a.held(1)) lists.push_back(name.cast<std::string>());
    // With no list names, neither dispatchers nor a message subscription are made.
    if (!lists.empty()) listen(a.self(), lists);
    return py::none();
}

py::object empty_message_body(const Args& a) {
    a.self().attr("send")(py::dict());
    return py::none();
}

}  // namespace

py::object widgets_version() { return from_import("frameloom", "__widgets_version__"); }

void identity_traits(ClassBuilder& cls, const char* model_name, const char* view_name) {
    py::object Unicode = py::module_::import("traitlets").attr("Unicode");
    py::object version = widgets_version();
    cls.sync_trait("_view_name", Unicode(view_name));
    cls.sync_trait("_model_name", Unicode(model_name));
    cls.sync_trait("_view_module", Unicode("frameloom"));
    cls.sync_trait("_model_module", Unicode("frameloom"));
    cls.sync_trait("_view_module_version", Unicode(version));
    cls.sync_trait("_model_module_version", Unicode(version));
}

py::object register_widget(py::object cls) {
    return py::module_::import("ipywidgets").attr("register")(cls);
}

Fn message_handler(const char* name, std::vector<std::pair<std::string, std::string>> kind_to_callbacks) {
    py::list pairs;
    for (auto& [kind, attr] : kind_to_callbacks) pairs.append(py::make_tuple(kind, attr));
    return Fn(name, "self, widget, content, buffers=None", &handle_message_body).hold({py::tuple(pairs)});
}

Fn callback_registration(const char* name, const char* callbacks_attr, const char* doc) {
    return Fn(name, "self, callback, remove=False", &register_body).hold({py::str(callbacks_attr)}).doc(doc);
}

void add_classes(py::handle widget, py::handle css_classes) {
    for (py::handle css_class : css_classes) widget.attr("add_class")(css_class);
}

py::object callback_dispatcher() {
    return py::module_::import("ipywidgets").attr("CallbackDispatcher")();
}

void listen(py::handle widget, const std::vector<std::string>& callback_lists, const char* handler) {
    // Assigning replaces a dispatcher already under that name along with the callbacks registered
    // on it, so this belongs in construction, before anyone registers.
    for (const std::string& name : callback_lists) widget.attr(name.c_str()) = callback_dispatcher();
    // A bound method, so the widget <-> handler cycle stays visible to the collector.
    widget.attr("on_msg")(widget.attr(handler));
}

Fn widget_init(BaseArgs base_args, const char* css_class, std::vector<std::string> callback_lists) {
    py::list names;
    for (const std::string& name : callback_lists) names.append(name);
    const char* signature =
        base_args == BaseArgs::PositionalAndKeywords ? "self, *args, **kwargs" : "self, **kwargs";
    // Slot 0 is the CSS class, with a null pointer held as None; slot 1 is the tuple of list
    // names, possibly empty.
    return Fn("__init__", signature, &widget_init_body)
        .hold({css_class ? py::object(py::str(css_class)) : py::object(py::none()), py::tuple(names)});
}

Fn empty_message_sender(const char* name, const char* doc) {
    return Fn(name, "self", &empty_message_body).doc(doc);
}

}  // namespace fl
