// widget.cpp: the shared widget protocol (see widget.hpp).
#include "frameloom/widget.hpp"

namespace fl {

namespace {

py::object handle_message_body(const Args& a) {
    // Parameters: self, widget, content, buffers; held: ((kind, attribute), ...).
    py::object content = a[2];
    py::object kind = content.attr("get")("type", "");
    for (py::handle pair : a.held(0)) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(pair);
        if (kind.equal(entry[0])) a.self().attr(entry[1])(a.self());
    }
    return py::none();
}

py::object register_body(const Args& a) {
    a.self().attr(a.held(0))
        .attr("register_callback")(a[1], py::arg("remove") = a[2]);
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

}  // namespace fl
