// disk_journal.cpp: frameloom.setup.disk_journal, the error log: the logger
// "frameloom.disk_journal" appends to ERROR_LOGS in frameloom's configuration folder.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kLoggerName = "frameloom.disk_journal";
constexpr auto kLogFileName = "ERROR_LOGS";
constexpr auto kRecordFormat = "%(asctime)s %(levelname)s %(message)s";

const char* const kPrintLogContentsDoc = R"(Prints all the contents of the log file.

Use it for error diagnosis:

>>> import frameloom as flm
>>> flm.setup.disk_journal.print_log_contents()

If frameloom itself cannot be imported, read the file "ERROR_LOGS" in the folder
".frameloom" under your home folder with Python's own file functions:

>>> from pathlib import Path
>>> print(open(Path.home() / ".frameloom" / "ERROR_LOGS", encoding="utf-8").read())
)";

py::object print_log_contents(const fl::Args& a) {
    py::object log_file = py::reinterpret_borrow<py::dict>(a.held(0))["ERROR_LOG_FILE"];
    // The log is written as UTF-8; a stray byte from elsewhere must not hide the rest.
    py::object file = py::module_::import("builtins")
                          .attr("open")(log_file, "r", py::arg("encoding") = "utf-8", py::arg("errors") = "replace");
    py::object contents;
    try {
        contents = file.attr("read")();
    } catch (py::error_already_set&) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    py::print(contents);
    return py::none();
}

// The handler this module attached before, if any: the module's set-up must never attach
// a second one, or every record would be written twice.
py::object existing_handler(py::handle logger, py::handle logging, py::handle log_file) {
    py::module_ os = py::module_::import("os");
    py::object wanted = os.attr("path").attr("abspath")(os.attr("fspath")(log_file));
    for (py::handle handler : logger.attr("handlers")) {
        if (py::isinstance(handler, logging.attr("FileHandler")) &&
            py::getattr(handler, "baseFilename", py::none()).equal(wanted))
            return py::reinterpret_borrow<py::object>(handler);
    }
    return py::none();
}

// Steps 4 and 5 of the set-up: the folder, the handler and its format. Every OS error
// (permission denied, a read-only home, a file where the folder should be) leaves the
// logger without a file; importing frameloom must not fail over its error log.
void attach_log_file(py::module_& m, py::module_& logging, py::object disk_journal) {
    py::object log_file = m.attr("ERROR_LOG_FILE");
    try {
        m.attr("FRAMELOOM_LIBRARY_CONFIG_PATH").attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);
        py::object handler = existing_handler(disk_journal, logging, log_file);
        if (!handler.is_none()) {
            m.attr("handler") = handler;
            m.attr("formatter") = handler.attr("formatter");
            return;
        }
        handler = logging.attr("FileHandler")(log_file, py::arg("encoding") = "utf-8");
        m.attr("handler") = handler;
        py::object formatter = logging.attr("Formatter")(kRecordFormat);
        m.attr("formatter") = formatter;
        handler.attr("setFormatter")(formatter);
        disk_journal.attr("addHandler")(handler);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        if (fl::truthy(m.attr("get_option")("global.log_errors"))) {
            py::str message = py::str("{} when trying to set the FileHandler for the disk_journal")
                                  .format(py::type::of(e.value()).attr("__name__"));
            disk_journal.attr("exception")(message, py::arg("exc_info") = e.value());
        }
    }
}

}  // namespace

PYBIND11_MODULE(disk_journal, m) {
    m.doc() = "frameloom's error log, the file ERROR_LOGS in its configuration folder.";
    py::module_ logging = py::module_::import("logging");
    m.attr("logging") = logging;
    py::object config_path = fl::from_import("frameloom._path", "FRAMELOOM_LIBRARY_CONFIG_PATH");
    m.attr("FRAMELOOM_LIBRARY_CONFIG_PATH") = config_path;
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");
    m.attr("ERROR_LOG_FILE") = config_path / py::str(kLogFileName);
    // Named for the log, not for this module: other code logs to it by this name.
    py::object disk_journal = logging.attr("getLogger")(kLoggerName);
    disk_journal.attr("setLevel")(logging.attr("DEBUG"));
    m.attr("disk_journal") = disk_journal;
    attach_log_file(m, logging, disk_journal);
    fl::def(m, fl::Fn("print_log_contents", "", &print_log_contents)
                   .hold({m.attr("__dict__")})
                   .doc(kPrintLogContentsDoc));
}
