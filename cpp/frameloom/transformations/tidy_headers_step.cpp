// tidy_headers_step.cpp: frameloom.transformations.tidy_headers_step, CleanColumnNames, the
// step that rewrites every column name into lower-case snake_case without punctuation.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <string>

namespace {

constexpr auto kModule = "frameloom.transformations.tidy_headers_step";
const fl::Globals global{kModule};

const char* const kExplanation =
    "Remove leading and trailing whitespaces, convert to\n"
    "                <code>snake_case</code>, and remove any punctuation.";

// The words "send us a message" link to the configurable feature-request address.
constexpr auto kContactOption = "global.feature_request_email";
const char* const kFeedbackStart =
    "<b>Like this feature?</b>\n"
    "                <p>If you like this feature and want us to add more options, please\n"
    "                ";
const char* const kFeedbackEnd = "\n                .</p>";

// The cleaning, as regular-expression replacements (pandas 2 takes patterns literally
// unless told). Labels are read as text, so a frame whose labels are numbers or that has
// none is cleaned too. Names that clean to the same text are kept apart with _2, _3, ...
// in order, as the frame history numbers repeated names, skipping every name already taken
// (A B, a_b, a_b_2 must not give a second a_b_2).
std::string cleaning_code(const std::string& df_old) {
    const std::string indent(24, ' ');
    return "cleaned_column_names = (" + df_old + ".columns\n" +
           indent + ".astype(str)\n" +
           indent + ".str.strip()\n" +
           indent + ".str.replace('((?<=[a-z0-9])[A-Z]|(?!^)[A-Z](?=[a-z]))', r'_\\1', regex=True)\n" +
           indent + ".str.lower()\n" +
           indent + ".str.replace('[ _-]+', '_', regex=True)\n" +
           indent + ".str.replace('[}{)(><.!?\\\\\\\\:;,-]', '', regex=True))\n" +
           "taken_column_names, used_column_names, unique_column_names = set(cleaned_column_names), set(), []\n"
           "for column_name in cleaned_column_names:\n"
           "    new_column_name, repeat_number = column_name, 1\n"
           "    while new_column_name in (taken_column_names if repeat_number > 1 else used_column_names):\n"
           "        repeat_number += 1\n"
           "        new_column_name = f'{column_name}_{repeat_number}'\n"
           "    taken_column_names.add(new_column_name)\n"
           "    used_column_names.add(new_column_name)\n"
           "    unique_column_names.append(new_column_name)\n" +
           df_old + ".columns = unique_column_names";
}

// __init__(self, **kwargs): keywords only, the frame history manager as `frame_history`.
py::object init(const fl::Args& a) {
    fl::init_super(a);
    return py::none();
}

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")("Clean column names");
    py::object address = global("escape")(global("get_option")(kContactOption));
    py::str feedback = fl::join({py::str(kFeedbackStart), py::str("<a href=\"mailto:"), address,
                                 py::str("\" target=\"_blank\">send us a message</a>"), py::str(kFeedbackEnd)});
    self.attr("set_content")(global("widgets").attr("HTML")(kExplanation), global("VSpace")("xl"),
                             global("notification")(feedback, py::arg("type") = "info"));
    return py::none();
}

py::object get_description(const fl::Args&) { return py::str("<b>Clean column names</b>"); }

// get_code(self)
py::object get_code(const fl::Args&) {
    return py::str(cleaning_code(py::str(global("DF_OLD")).cast<std::string>())).attr("strip")();
}

py::object build_clean_column_names(py::module_& m) {
    fl::ClassBuilder cls(m, "CleanColumnNames", {m.attr("Transformation")},
                         "Cleans the column names (make them lower case / snake_case, remove punctuation, etc.)");
    cls.method(fl::Fn("__init__", "self, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("get_description", "self", &get_description));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(tidy_headers_step, m) {
    m.doc() = "Cleaning all column names in one step.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"Transformation", "DF_OLD", "notification", "VSpace", "escape"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");
    build_clean_column_names(m);
}
