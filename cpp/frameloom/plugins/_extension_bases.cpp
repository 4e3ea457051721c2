// _extension_bases.cpp: frameloom.plugins._extension_bases, the bases on which plugins are
// written: TransformationPlugin (a step), LoaderPlugin (a new frame) and ViewPlugin (a tab).
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.plugins._extension_bases";
const fl::Globals global{kModule};

// Every hook takes whatever the caller passes and ignores it.
constexpr auto kHookSignature = "self, *args, **kwargs";

const char* const kTransformationPluginDoc = R"(Base class for TransformationPlugins. It is used to add custom transformations to frameloom.

Since this is a huge topic, please refer to the documentation at:
    help(frameloom.plugins)

You can find examples of TransformationPlugins here:
    frameloom.transformation_plugins (running_calc_steps, discard_sparse_columns)
)";

const char* const kLoaderPluginDoc = R"(Base class for LoaderPlugins. It is used to add custom loaders to frameloom.

Since this is a huge topic, please refer to the documentation at:
    help(frameloom.plugins)

You can find examples of LoaderPlugins here:
    frameloom.loaders (sample_frame_loader)
)";

const char* const kViewPluginDoc = R"(Base class for ViewPlugins. It is used to add custom views to frameloom.

Since this is a huge topic, please refer to the documentation at:
    help(frameloom.plugins)

You can find examples of ViewPlugins here:
    help(frameloom.plugins.ViewPlugin): override `render` and fill the tab with
    `set_title(text)` and `set_content(*widgets)`
)";

// get_code(self, *args, **kwargs): every plugin writes its own code. The class itself is
// raised, with no message, as `raise NotImplementedError` does.
py::object get_code(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }

// render(self, *args, **kwargs) of TransformationPlugin and ViewPlugin: the title alone.
py::object render_title_only(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(self.attr("name"));
    self.attr("set_content")();
    return py::none();
}

// render(self, *args, **kwargs) of LoaderPlugin: the loader base's own widgets.
py::object render_loader(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(self.attr("name"));
    self.attr("set_content")(self.attr("new_df_name_group"), self.attr("spacer"), self.attr("execute_button"));
    return py::none();
}

// get_description(self, *args, **kwargs): the name in bold. The name is text of the plugin's
// author and is shown as HTML in the history, so it is escaped as the title is.
py::object get_description(const fl::Args& a) {
    py::object text = py::module_::import("builtins").attr("format")(a.self().attr("name"), "");
    return fl::join({py::str("<b>"), py::str(global("escape")(text)), py::str("</b>")});
}

// The class statement with `@create_plugin_base_class` above it: the module binds the name
// to what the decorator returns.
py::object decorate(py::module_& m, fl::ClassBuilder& cls) {
    py::object made = global("create_plugin_base_class")(cls.create());
    m.attr(cls.name().c_str()) = made;
    return made;
}

py::object build_transformation_plugin(py::module_& m) {
    fl::ClassBuilder cls(m, "TransformationPlugin", {m.attr("Transformation")}, kTransformationPluginDoc);
    cls.method(fl::Fn("get_code", kHookSignature, &get_code));
    cls.attr("name", py::none());
    cls.attr("description", py::str(""));
    cls.method(fl::Fn("render", kHookSignature, &render_title_only));
    cls.method(fl::Fn("get_description", kHookSignature, &get_description));
    return decorate(m, cls);
}

py::object build_loader_plugin(py::module_& m) {
    fl::ClassBuilder cls(m, "LoaderPlugin", {m.attr("Loader")}, kLoaderPluginDoc);
    cls.method(fl::Fn("get_code", kHookSignature, &get_code));
    cls.attr("name", py::none());
    cls.attr("description", py::str(""));
    cls.method(fl::Fn("render", kHookSignature, &render_loader));
    return decorate(m, cls);
}

py::object build_view_plugin(py::module_& m) {
    fl::ClassBuilder cls(m, "ViewPlugin", {m.attr("TabViewable")}, kViewPluginDoc);
    cls.attr("name", py::none());
    cls.attr("description", py::str(""));
    cls.method(fl::Fn("render", kHookSignature, &render_title_only));
    return decorate(m, cls);
}

}  // namespace

PYBIND11_MODULE(_extension_bases, m) {
    m.doc() = "The base classes of transformation, loader and view plugins.";
    m.attr("Transformation") = fl::from_import("frameloom.helper", "Transformation");
    m.attr("Loader") = fl::from_import("frameloom.helper", "Loader");
    m.attr("TabViewable") = fl::from_import("frameloom.helper", "TabViewable");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    // The plugins package binds this before it imports this module.
    m.attr("create_plugin_base_class") = fl::from_import("frameloom.plugins", "create_plugin_base_class");
    build_transformation_plugin(m);
    build_loader_plugin(m);
    build_view_plugin(m);
}
