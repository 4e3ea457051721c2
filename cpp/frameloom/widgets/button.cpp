// button.cpp: frameloom.widgets.button, BaseButton and Button, the button of the whole
// system (front end: ButtonModel/ButtonView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

// Builds a button in two layers over the ipywidgets Button. The lower layer carries the front-end
// names and handles click callbacks and extra CSS classes; the upper one turns a style word into a
// CSS class and marks buttons that show just an icon. Construction runs from the upper initializer
// down to the library's, and the classes are added on the way back.
constexpr auto kModel = "ButtonModel";  // must match js/src/widgets/button.ts
constexpr auto kView = "ButtonView";

const char* const kBaseButtonDoc =
    "The frameloom BaseButton that can trigger an on_click event and that can be passed css_classes.";

const char* const kButtonDoc = R"(Button widget.

:param description: str. Description text displayed inside the button
:param icon: str, optional. A valid Font Awesome icon name.
    See https://fontawesome.com/v4.7.0/icons/ for the list of icons.
:param style: str or None, optional. The styling of the button.
    One of: primary, secondary, None. Default: secondary
:raises ValueError: if style is not a valid style

Examples
--------
>>> Button(description="Hello, World!", style="primary")

>>> def callback(button):
...     print("Stop the rage clicking!")
>>> Button(description="Hello, World!", style="primary", on_click=callback)
)";

// The CSS class of a style word; an empty text for None. Throws for any other word.
const char* style_class(py::handle style) {
    // None has to be caught before the cast to a string. The empty text tells button_init to add
    // no style class.
    if (style.is_none()) return "";
    const std::string word = style.cast<std::string>();
    if (word == "primary") return "frameloom-button-primary";
    if (word == "secondary") return "frameloom-button-secondary";
    py::list valid;
    valid.append("primary");
    valid.append("secondary");
    // The match is exact, so "Primary" ends here too. The list's repr puts the accepted words in
    // the message as ['primary', 'secondary'].
    throw py::value_error("The 'style' argument has to be one of " + fl::to_string(py::repr(valid)));
}

// BaseButton(on_click=None, css_classes=[], **kwargs)
py::object base_button_init(const fl::Args& a) {
    py::object self = a.self();
    // The library's initializer goes first, because adding classes and registering a callback both
    // work on state that it sets up.
    fl::init_super(a);
    fl::add_classes(self, a.get("css_classes"));
    if (!a.get("on_click").is_none()) self.attr("on_click")(a.get("on_click"));
    return py::none();
}

py::object build_base_button(py::module_& m, py::object library_button) {
    fl::ClassBuilder cls(m, "BaseButton", {library_button}, kBaseButtonDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.method(fl::Fn("__init__", "self, on_click=None, css_classes=[], **kwargs", &base_button_init));
    return fl::register_widget(cls.create());
}

// Button(description='', icon='', style='secondary', **kwargs)
py::object button_init(const fl::Args& a) {
    py::object self = a.self(), description = a.get("description"), icon = a.get("icon"), style = a.get("style"), kwargs = a.get("kwargs");
    // Validate before the base constructor runs: a refused style must not leave a widget
    // (and its comm) behind.
    const std::string css_class = style_class(style);
    // on_click and css_classes travel inside kwargs to base_button_init. The style word is held
    // back, since the ipywidgets Button has a style trait of its own that expects a style object.
    a.super_().attr("__init__")(py::arg("description") = description, py::arg("icon") = icon, **kwargs);
    // The None tests come before py::len, which raises on None. An icon "check" with description
    // "" gets the class; with description "Save", or with None, it does not.
    if (!icon.is_none() && !description.is_none() && py::len(icon) > 0 && py::len(description) == 0)
        self.attr("add_class")("frameloom-icon-button");
    if (!css_class.empty()) self.attr("add_class")(css_class);
    return py::none();
}

py::object build_button(py::module_& m, py::object base_button) {
    // The model and view names are inherited from BaseButton, so they are not set again here.
    fl::ClassBuilder cls(m, "Button", {base_button}, kButtonDoc);
    cls.method(fl::Fn("__init__", "self, description: str = '', icon: str = '', style: str = 'secondary', **kwargs",
                      &button_init));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(button, m) {
    m.doc() = "frameloom's buttons.";
    py::module_ widgets = py::module_::import("ipywidgets");
    py::object base_button = build_base_button(m, widgets.attr("Button"));
    build_button(m, base_button);
}
