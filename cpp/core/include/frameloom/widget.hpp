// widget.hpp: the protocol every frameloom widget shares with its front-end view.
//
// Identity traits name the model and view in the front-end module "frameloom" at the
// version the package root binds; classes register with ipywidgets; messages from the
// view name their kind under "type" and run the matching callback list.
#pragma once

#include "frameloom/class_builder.hpp"

#include <string>
#include <utility>
#include <vector>

namespace fl {

// The package root's __widgets_version__, read when the calling module is imported.
FL_API py::object widgets_version();

// The six synced identity traits: _view_name, _model_name, _view_module, _model_module,
// _view_module_version, _model_module_version.
FL_API void identity_traits(ClassBuilder& cls, const char* model_name, const char* view_name);

// Enters the class in ipywidgets' registry of widget types (ipywidgets 8: register(cls)).
FL_API py::object register_widget(py::object cls);

// `_handle_message_from_js(self, widget, content, buffers=None)`: reads content["type"]
// (default "") and, for each pair whose kind matches, calls the callback list stored in
// that attribute with the widget itself. Other kinds do nothing.
FL_API Fn message_handler(const char* name,
                          std::vector<std::pair<std::string, std::string>> kind_to_callbacks);

// `on_x(self, callback, remove=False)`: registers into (or removes from) the callback
// list stored in `callbacks_attr`.
FL_API Fn callback_registration(const char* name, const char* callbacks_attr, const char* doc);

// Adds each CSS class of the iterable `css_classes` in order.
FL_API void add_classes(py::handle widget, py::handle css_classes);

// A new ipywidgets CallbackDispatcher.
FL_API py::object callback_dispatcher();

// Gives the widget a new CallbackDispatcher in each attribute of `callback_lists`, then
// registers its bound method `handler` for its custom messages, in that order: the lists
// must exist before the first message can arrive.
FL_API void listen(py::handle widget, const std::vector<std::string>& callback_lists,
                   const char* handler = "_handle_message_from_js");

// Which arguments a widget's constructor hands to its base.
enum class BaseArgs { KeywordsOnly, PositionalAndKeywords };

// `__init__` of a widget that only adds to its base: runs the base constructor with every
// argument ("self, **kwargs" or "self, *args, **kwargs"), then adds `css_class` (unless
// null), then, when there are callback lists, creates them and registers
// `_handle_message_from_js` (see listen).
FL_API Fn widget_init(BaseArgs base_args, const char* css_class,
                      std::vector<std::string> callback_lists = {});

// `name(self)`: sends an empty dictionary to the view and returns None at once.
FL_API Fn empty_message_sender(const char* name, const char* doc);

}  // namespace fl
