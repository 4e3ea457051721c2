// clipboard_control.cpp: frameloom.widgets.clipboard_control, BaseCopyButton and CopyButton,
// buttons whose view copies a text to the user's clipboard (front end:
// FlmCopyButtonModel/FlmCopyButtonView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

constexpr auto kModel = "FlmCopyButtonModel";  // must match the front end's names
constexpr auto kView = "FlmCopyButtonView";

constexpr auto kCopied = "Copied!";
// The answer to a click that asks for the text to copy (the view's `_handle_click`).
constexpr auto kCopyAnswer = "copy";
constexpr int kFeedbackSeconds = 1;

const char* const kBaseCopyButtonDoc = R"doc(A special button that copies the copy_string to the clipboard of the user via the help of the browser.
It also has all the behavior of a frameloom.widgets.Button.

The BaseCopyButton is unopinionated. Usually, you might want to use the CopyButton.

Examples
--------
>>> def callback(button):
...     print("I was clicked")
>>> BaseCopyButton(copy_string="df.head()", description="Copy", style="primary", on_click=callback)
)doc";

const char* const kCopyButtonDoc = R"doc(A special, opinionated button that copies the copy_string to the clipboard of the user via the help of the browser.
It also has all the behavior of a frameloom.widgets.Button.

The CopyButton is opinionated because it already has a default description and changes its description after a click in order to give more feedback to the user. If you only want the base functionality of copying the string to clipboard, please use BaseCopyButton.

Examples
--------
>>> def callback(button):
...     print("I was clicked")
>>> CopyButton(copy_string="df.head()", style="primary", on_click=callback)
)doc";

// _handle_button_msg(self, _, content, buffers): the view asks at each click for the text to copy,
// as the kernel has it once it handled what the page sent before: the page's copy_string may not
// show yet what a choice sent just before made of it (a chart's code after a new column). The
// answer goes before what the click's callbacks send ("Copied!").
py::object handle_button_msg(const fl::Args& a) {
    py::object self = a.self(), content = a.get("content");
    if (PyDict_Check(content.ptr()) && py::object(content.attr("get")("event")).equal(py::str("click"))) {
        py::object request = content.attr("get")("request");
        if (PyUnicode_Check(request.ptr())) {
            py::dict answer;
            answer["type"] = kCopyAnswer;
            answer["request"] = request;
            answer["text"] = self.attr("copy_string");
            self.attr("send")(answer);
        }
    }
    a.super_().attr("_handle_button_msg")(a.get("_"), content, a.get("buffers"));
    return py::none();
}

py::object build_base_copy_button(py::module_& m, py::object button) {
    py::object Unicode = py::module_::import("traitlets").attr("Unicode");
    fl::ClassBuilder cls(m, "BaseCopyButton", {button}, kBaseCopyButtonDoc);
    fl::identity_traits(cls, kModel, kView);
    cls.sync_trait("copy_string",
                   Unicode("", py::arg("help") = "The text that the browser copies to the clipboard on a click."));
    cls.method(fl::widget_init(fl::BaseArgs::KeywordsOnly, "frameloom-copy-button"));
    cls.method(fl::Fn("_handle_button_msg", "self, _, content, buffers", &handle_button_msg));
    return fl::register_widget(cls.create());
}

// The button's click callback: takes the clicked button, ignores it and shows the feedback.
py::object feedback_callback(const fl::Args& a) {
    a.held(0).attr("_on_click")();
    return py::none();
}

// Runs once the feedback time is over; a later click has replaced it when the token differs.
py::object restore_description(const fl::Args& a) {
    py::object self = a.held(0);
    if (!py::object(self.attr("_feedback_token")).is(a.held(1))) return py::none();
    self.attr("_feedback_timer") = py::none();
    if (py::object(self.attr("description")).equal(py::str(kCopied)))
        self.attr("description") = self.attr("_resting_description");
    return py::none();
}

// CopyButton._on_click(): "Copied!" for one second, then the resting text again. The kernel
// goes on handling messages meanwhile; a click within the second keeps the resting text
// instead of taking "Copied!" for it.
py::object copy_button_on_click(const fl::Args& a) {
    py::object self = a.self();
    py::object pending = self.attr("_feedback_timer");
    if (pending.is_none() || !py::object(self.attr("description")).equal(py::str(kCopied)))
        self.attr("_resting_description") = self.attr("description");
    if (!pending.is_none()) pending.attr("cancel")();
    self.attr("description") = kCopied;
    py::object token = py::module_::import("builtins").attr("object")();
    self.attr("_feedback_token") = token;
    py::object restore = fl::nested(a, fl::Fn("restore_description", "", &restore_description).hold({self, token}));
    self.attr("_feedback_timer") = fl::call_later(kFeedbackSeconds, restore);
    return py::none();
}

// CopyButton(description='Copy code', **kwargs)
py::object copy_button_init(const fl::Args& a) {
    py::object self = a.self();
    py::dict kwargs = a.get("kwargs");
    a.super_().attr("__init__")(py::arg("description") = a.get("description"), **kwargs);
    self.attr("_resting_description") = self.attr("description");
    self.attr("_feedback_timer") = py::none();
    self.attr("_feedback_token") = py::none();
    // The function holds the button where the collector sees it (button <-> callback cycle).
    self.attr("on_click")(fl::nested(a, fl::Fn("feedback", "button", &feedback_callback).hold({self})));
    return py::none();
}

py::object build_copy_button(py::module_& m, py::object base_copy_button) {
    fl::ClassBuilder cls(m, "CopyButton", {base_copy_button}, kCopyButtonDoc);
    cls.method(fl::Fn("__init__", "self, description='Copy code', **kwargs", &copy_button_init));
    cls.method(fl::Fn("_on_click", "self", &copy_button_on_click)
                   .doc("Show \"Copied!\" on the button for one second, then its text again."));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(clipboard_control, m) {
    m.doc() = "Buttons that copy a text to the user's clipboard.";
    py::object button = fl::from_import("frameloom.widgets.button", "Button");
    py::object base_copy_button = build_base_copy_button(m, button);
    build_copy_button(m, base_copy_button);
}
