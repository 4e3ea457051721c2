// import_.cpp: frameloom.setup.import_, `enable()` and `disable()` of frameloom's display of
// DataFrames, and the startup file in IPython's default profile that records the choice.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

#include <string>

namespace {

// The usage-analytics client's write key. frameloom's client is local and sends nothing;
// the key only identifies the product in its records.
constexpr auto kWriteKey = "flmLocal0usage0key0sends0nothing";
constexpr auto kStartupFileName = "frameloom_autoimport.py";
constexpr auto kImportLine = "import frameloom as flm";
constexpr auto kCallLine = "flm._enable_rich_pandas_df()";

constexpr auto kEnabledText =
    "Success: the frameloom extension was enabled successfully. You can disable it via "
    "'flm.disable()'. You will now see a magic frameloom button when you display your "
    "dataframes, for example via 'df'";
// The contact that the disabled text names is the configurable feature-request address.
constexpr auto kContactOption = "global.feature_request_email";
constexpr auto kSignature = "the frameloom team";
constexpr auto kFolderErrorText = "Error: Could not find the default IPython startup folder at ";
constexpr auto kUpdateErrorText = "frameloom error: there was an error when updating the startup file";
constexpr auto kAddErrorText = "frameloom error: unable to add autostartup file";

const char* const kEnableDoc = R"(When this method is called, frameloom will add the interactive Dataframe view to pandas.DataFrames.

If you no longer want this, you can call `disable`)";

const char* const kDisableDoc = R"(When this method is called, frameloom's interactive Dataframe view for pandas.DataFrames will be removed/disabled.

If you want to add/enable it again, please use `enable`)";

// Read at each use: a contact set with set_option applies from then on.
std::string disabled_text() {
    const std::string contact = fl::to_string(fl::from_import("frameloom.config", "get_option")(kContactOption));
    return std::string(
               "The frameloom extension was disabled. You can enable it again via 'flm.enable()'. In "
               "case that frameloom was not helpful to you, we are sorry and would like to fix this. "
               "Please write us a quick mail to ") +
           contact + " so that we can serve you better in the future. Best regards, " + kSignature;
}

// The 13 lines of the startup file. IPython runs it when a kernel starts; its try/except
// keeps a broken line from disturbing the start. Its import line is written as a comment, so
// the file's text tells how to turn the auto-import on.
std::string startup_file_text(bool auto_import, bool extend_pandas_df) {
    std::string text;
    text += "\n";
    text += "# HOW TO ACTIVATE AUTO-IMPORT:\n";
    text += "# as written, this file does not import frameloom; you have two options:\n";
    text += "# 0) if you want every new kernel to import frameloom as flm\n";
    text += "#    you can uncomment the import statement below\n";
    text += "# 1) if you never want to use frameloom again, you can delete this file\n";
    text += "\n";
    text += "try:\n";
    text += std::string("    ") + (auto_import ? "" : "# ") + kImportLine + "\n";
    text += std::string("    ") + (extend_pandas_df ? "" : "# ") + kCallLine + "\n";
    text += "    pass\n";
    text += "except:\n";
    text += "    pass\n";
    return text;
}

// Writes `text` to `path` through a temporary file in the same folder and one atomic
// replace: a failure leaves the old file as it was, never an empty or partial one.
void write_text_atomically(py::handle path, const std::string& text) {
    py::module_ os = py::module_::import("os");
    py::tuple made = py::module_::import("tempfile")
                         .attr("mkstemp")(py::arg("dir") = path.attr("parent"),
                                          py::arg("prefix") = "." + fl::to_string(path.attr("name")) + ".",
                                          py::arg("suffix") = ".tmp");
    py::object fd = made[0], temporary = made[1];
    try {
        py::object file;
        try {
            file = os.attr("fdopen")(fd, "w", py::arg("encoding") = "utf-8");
        } catch (py::error_already_set&) {
            os.attr("close")(fd);
            throw;
        }
        try {
            file.attr("write")(text);
            file.attr("flush")();
            os.attr("fsync")(file.attr("fileno")());
        } catch (py::error_already_set&) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        // mkstemp makes the file private; keep the mode the user's file had.
        const long mode = fl::truthy(path.attr("exists")())
                              ? os.attr("stat")(path).attr("st_mode").cast<long>() & 0777
                              : 0644;
        os.attr("chmod")(temporary, mode);
        os.attr("replace")(temporary, path);
    } catch (py::error_already_set&) {
        try {
            os.attr("unlink")(temporary);
        } catch (py::error_already_set&) {
        }
        throw;
    }
}

// Module globals are read at each use, as a Python module's functions do: a replaced
// `display` or `Button` takes effect at once.
const fl::Globals global{"frameloom.setup.import_"};

bool is_exception(const py::error_already_set& e) { return e.matches(PyExc_Exception); }

// ---------------------------------------------------------------- functions

// enable(print_messages=True)
py::object enable(const fl::Args& a) {
    global("log_setup")("other", "JupyterCell", "flm.enable()");
    global("_enable")(py::arg("print_messages") = a.get("print_messages"));
    return py::none();
}

// disable(print_messages=True)
py::object disable(const fl::Args& a) {
    global("log_setup")("other", "JupyterCell", "flm.disable()");
    global("_disable")(py::arg("print_messages") = a.get("print_messages"));
    return py::none();
}

// _enable(print_messages=True)
py::object enable_(const fl::Args& a) {
    fl::from_import("frameloom.setup.notebook_render_hook", "extend_pandas_notebook_render_hook")();
    global("_update_startup_file")(py::arg("auto_import") = false, py::arg("extend_pandas_df") = true);
    global("maybe_print")(kEnabledText, a.get("print_messages"));
    return py::bool_(true);
}

// _disable(print_messages=True)
py::object disable_(const fl::Args& a) {
    fl::from_import("frameloom.setup.notebook_render_hook", "reset_pandas_notebook_render_hook")();
    global("_update_startup_file")(py::arg("auto_import") = false, py::arg("extend_pandas_df") = false);
    global("maybe_print")(disabled_text(), a.get("print_messages"));
    return py::bool_(true);
}

py::object enable_rich_pandas_df(const fl::Args&) {
    global("log_jupyter_action")("other", "ipython startup", "auto_import frameloom");
    return py::none();
}

py::object maybe_add_autostartup_file(const fl::Args&) {
    if (!fl::truthy(global("IPYTHON_STARTUP_FOLDER").attr("exists")())) return py::none();
    if (fl::truthy(global("STARTUP_FILE").attr("exists")())) return py::none();
    try {
        global("_create_auto_startup_file")(py::arg("auto_import") = false,
                                               py::arg("extend_pandas_df") = false);
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        py::print(kAddErrorText);
    }
    return py::none();
}

// _update_startup_file(auto_import=False, extend_pandas_df=False): True when the file now
// holds the text for the two flags.
py::object update_startup_file(const fl::Args& a) {
    if (!fl::truthy(global("IPYTHON_STARTUP_FOLDER").attr("exists")())) {
        global("maybe_print_startup_folder_error")(true);
        return py::bool_(false);
    }
    try {
        // One atomic replace: the user's file is never deleted or left half written.
        global("_create_auto_startup_file")(py::arg("auto_import") = a.get("auto_import"), py::arg("extend_pandas_df") = a.get("extend_pandas_df"));
    } catch (py::error_already_set& e) {
        if (!is_exception(e)) throw;
        global("maybe_print")(kUpdateErrorText, py::arg("should_print") = true);
        return py::bool_(false);
    }
    return py::bool_(true);
}

py::object create_or_reset_startup_file(const fl::Args&) {
    write_text_atomically(global("STARTUP_FILE"), "");
    return py::none();
}

// _create_auto_startup_file(auto_import=False, extend_pandas_df=False)
py::object create_auto_startup_file(const fl::Args& a) {
    write_text_atomically(global("STARTUP_FILE"), startup_file_text(fl::truthy(a.get("auto_import")), fl::truthy(a.get("extend_pandas_df"))));
    return py::none();
}

// maybe_print(message, should_print)
py::object maybe_print(const fl::Args& a) {
    if (fl::truthy(a.get("should_print"))) py::print(a.get("message"));
    return py::none();
}

// maybe_print_startup_folder_error(should_print)
py::object maybe_print_startup_folder_error(const fl::Args& a) {
    py::str message = py::str(kFolderErrorText) + py::str(global("IPYTHON_STARTUP_FOLDER"));
    global("maybe_print")(message, a.get("should_print"));
    return py::none();
}

}  // namespace

PYBIND11_MODULE(import_, m) {
    m.doc() = "frameloom's enable() and disable(), and its IPython startup file.";
    m.attr("Path") = fl::from_import("pathlib", "Path");
    m.attr("log_jupyter_action") = fl::from_import("frameloom.helper", "log_jupyter_action");
    m.attr("log_setup") = fl::from_import("frameloom.helper", "log_setup");
    py::module_ analytics = py::module_::import("frameloom.analytics");
    m.attr("analytics") = analytics;
    py::module_ logging = py::module_::import("logging");
    m.attr("logging") = logging;

    logging.attr("getLogger")("segment").attr("setLevel")("CRITICAL");
    analytics.attr("write_key") = kWriteKey;
    m.attr("log_jupyter_action")("other", "JupyterCell", "import frameloom");

    py::object folder = m.attr("Path").attr("home")() / py::str(".ipython") / py::str("profile_default") /
                        py::str("startup");
    m.attr("IPYTHON_STARTUP_FOLDER") = folder;
    m.attr("STARTUP_FILE") = folder / py::str(kStartupFileName);

    auto def = [&](const char* name, const char* signature, fl::Body body, const char* doc = nullptr) {
        fl::Fn fn(name, signature, body);
        if (doc) fn.doc(doc);
        fl::def(m, fn);
    };
    def("enable", "print_messages=True", &enable, kEnableDoc);
    def("disable", "print_messages=True", &disable, kDisableDoc);
    def("_enable", "print_messages=True", &enable_);
    def("_disable", "print_messages=True", &disable_);
    def("_enable_rich_pandas_df", "", &enable_rich_pandas_df);
    def("_maybe_add_autostartup_file", "", &maybe_add_autostartup_file);
    def("_update_startup_file", "auto_import=False, extend_pandas_df=False", &update_startup_file);
    def("_create_or_reset_startup_file", "", &create_or_reset_startup_file);
    def("_create_auto_startup_file", "auto_import=False, extend_pandas_df=False", &create_auto_startup_file);
    def("maybe_print", "message, should_print", &maybe_print);
    def("maybe_print_startup_folder_error", "should_print", &maybe_print_startup_folder_error);
}
