// vector_icon_control.cpp: frameloom.widgets.vector_icon_control, SVGButton and its fixed
// icons CloseButton and BackButton (front end: SVGButtonModel/SVGButtonView of the module
// "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

constexpr auto kModel = "SVGButtonModel";  // must match the front end's names
constexpr auto kView = "SVGButtonView";

struct Icon {
    const char* svg_size;
    const char* view_box;
    const char* path;
};

// A cross of two diagonal bars inside a 100 by 100 view box.
constexpr Icon kCloseIcon{"12", "-255 340 100 100",
                          "M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 "
                          "37.2 7.1 7 37.1-37.2 37.2 37.2"};
// A chevron pointing left in a 48 by 48 view box.
constexpr Icon kBackIcon{"20", "0 -8 48 48", "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z"};

const char* const kSvgButtonDoc = R"(A button that contains a SVG.

:param svg_size: str of the size of the SVG in pixels e.g. 12
:param view_box: str for viewBox of the SVG e.g. -255 340 100 100
:param path: str for the path of the SVG

SVGButton is a BaseButton and inherits all its arguments, attributes, and methods.)";

// CloseButton(**kwargs) and BackButton(**kwargs): SVGButton with the class's fixed icon.
py::object fixed_icon_init(const fl::Args& a) {
    py::dict kwargs = a.get("kwargs");
    py::object base_init = a.super_().attr("__init__");
    py::dict call;
    const char* names[] = {"svg_size", "path", "view_box"};
    for (std::size_t i = 0; i < 3; ++i) call[names[i]] = a.held(i);
    // The interpreter's wording for `f(svg_size=..., **kwargs)` with svg_size in kwargs.
    py::object fn = base_init.attr("__func__");
    fl::merge_keywords(fl::to_string(fn.attr("__module__")) + "." + fl::to_string(fn.attr("__qualname__")), call,
                       kwargs);
    base_init(**call);
    return py::none();
}

py::object build_svg_button(py::module_& m, py::object base_button) {
    py::object Unicode = py::module_::import("traitlets").attr("Unicode");
    fl::ClassBuilder cls(m, "SVGButton", {base_button}, kSvgButtonDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.sync_trait("svg_size", Unicode("12", py::arg("help") = "Size of the SVG in pixels. e.g. '12'"));
    cls.sync_trait("view_box", Unicode("", py::arg("help") = ""));
    cls.sync_trait("path", Unicode("", py::arg("help") = ""));
    cls.method(fl::widget_init(fl::BaseArgs::KeywordsOnly, "frameloom-svg-button"));
    return fl::register_widget(cls.create());
}

py::object build_fixed_icon(py::module_& m, const char* name, py::object svg_button, const Icon& icon,
                            const char* doc) {
    fl::ClassBuilder cls(m, name, {svg_button}, doc);
    cls.method(fl::Fn("__init__", "self, **kwargs", &fixed_icon_init)
                   .hold({py::str(icon.svg_size), py::str(icon.path), py::str(icon.view_box)}));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(vector_icon_control, m) {
    m.doc() = "Buttons that show a vector icon.";
    py::object base_button = fl::from_import("frameloom.widgets.button", "BaseButton");
    py::object svg_button = build_svg_button(m, base_button);
    build_fixed_icon(m, "CloseButton", svg_button, kCloseIcon, "Close button widget.");
    build_fixed_icon(m, "BackButton", svg_button, kBackIcon, "Back button widget.");
}
