// file_import_view.cpp: frameloom.views.file_import_view, the file chooser (FileChooser and
// its path functions) and the CSV and Excel loaders that turn a chosen file into one line of
// pandas read code for the interface. Built from ipywidgets' boxes, Dropdown and Select and
// frameloom's Text and Button.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"
#include "frameloom/widget.hpp"

#include <string>
#include <utility>

namespace {

constexpr auto kModule = "frameloom.views.file_import_view";
// Module globals are read at each use: tests replace `os` functions and the helpers.
const fl::Globals global{kModule};

// U+1F4C1 FILE FOLDER and one blank: what marks a folder entry in the listing.
constexpr auto kFolderIcon = "\xF0\x9F\x93\x81 ";
constexpr auto kParentEntry = "..";
constexpr auto kFolderListView = "FolderListView";  // must match js/src/widgets/folder_list.ts

constexpr auto kCsvEnding = "csv";
// No "xml": read_excel cannot read Excel's XML spreadsheets. Every other ending is read with
// the calamine engine, which tells the formats apart by the file's content: the engines pandas
// would pick itself for .xls/.xlt (xlrd) and .xlsb (pyxlsb) are deprecated from pandas 3.1 on.
constexpr const char* kExcelEndings[] = {"xlsx", "xlsm", "xlsb", "xltx", "xltm", "xls", "xlt"};
constexpr auto kExcelReadEnd = ", engine='calamine')";

constexpr auto kSelectFileHint = "Please click on a file to select it.";
constexpr auto kAccessDenied = "<b>Access Denied:</b> File cannot be read. Please choose a different file";
constexpr auto kNeitherFolderNorFile = "<b>Error:</b> The selected path seems to be neither a folder nor a file";
constexpr auto kDefaultDfName = "df";

// The layout hint of the Excel panel, dedented before it is shown; the mail link is filled in.
const char* const kExcelHintStart = R"(
    This feature expects the data you want to read to be stored like this:
    <ul>
        <li>the data is stored in the first Excel sheet</li>
        <li>the data table starts in cell A1</li>
        <li>the data contains column names in the first row</li>
    </ul>
    If your data is stored differently in your Excel file, please manually adjust the file.
    <br>
    <br>
    If you need more flexibility, please reach out to us via )";
const char* const kExcelHintEnd = ".";
constexpr auto kContactOption = "global.feature_request_email";
constexpr auto kExcelMailSubject = "frameloom - Read Excel feature";

// ---------------------------------------------------------------- small helpers

py::object os_path() { return global("os").attr("path"); }

// A text of the form "<b>...</b>": how a notification without a type is made.
py::object notice(const char* html) { return global("notification")(html); }

py::object error_notice(py::handle html) { return global("notification")(html, py::arg("type") = "error"); }

bool starts_with_dot(py::handle name) {
    if (!PyUnicode_Check(name.ptr())) return fl::truthy(name.attr("startswith")("."));
    return PyUnicode_GET_LENGTH(name.ptr()) > 0 && PyUnicode_READ_CHAR(name.ptr(), 0) == '.';
}

// The sub-folders and the wanted files of the folder `path`, each list sorted by code
// points; nothing when `path` is no folder. A folder that cannot be listed raises the
// OSError of os.listdir.
std::pair<py::list, py::list> folders_and_files(py::handle path, py::handle file_formats) {
    py::list folders, files;
    py::object paths = os_path();
    py::object isdir = paths.attr("isdir"), join = paths.attr("join");
    if (fl::truthy(isdir(path))) {
        py::object names = global("os").attr("listdir")(path);
        // endswith with a tuple tests every ending: a file is wanted when any one matches.
        py::tuple endings = py::tuple(py::reinterpret_borrow<py::object>(file_formats));
        const bool any_ending = py::len(endings) > 0;
        for (py::handle name : names) {
            if (starts_with_dot(name)) continue;  // dot-entries are hidden, folders and files alike
            py::object full = join(path, name);
            if (fl::truthy(isdir(full))) {
                folders.append(name);
            } else if (any_ending && fl::truthy(full.attr("endswith")(endings))) {
                files.append(name);
            }
        }
        if (fl::truthy(global("has_parent")(path))) folders.insert(0, py::str(kParentEntry));
    }
    folders.attr("sort")();
    files.attr("sort")();
    return {folders, files};
}

// A new list: the items of `first`, then those of `second`.
py::list concatenated(const py::list& first, const py::list& second) {
    py::list result;
    for (py::handle item : first) result.append(item);
    for (py::handle item : second) result.append(item);
    return result;
}

// ---------------------------------------------------------------- path functions

// get_subpaths(path)
py::object get_subpaths(const fl::Args& a) {
    py::object paths = os_path();
    py::object path = a.get("path");
    if (fl::truthy(paths.attr("isfile")(path))) path = paths.attr("dirname")(path);
    py::list result = fl::list_of(path);
    py::tuple parts = paths.attr("split")(path);
    while (fl::truthy(parts[1])) {
        result.append(parts[0]);
        parts = paths.attr("split")(parts[0]);
    }
    py::object drives = global("get_drive_letters")();
    try {
        drives.attr("remove")(result[py::len(result) - 1]);
    } catch (py::error_already_set& e) {
        // The root is no drive root (always so on POSIX systems): no drive roots.
        if (!e.matches(PyExc_ValueError)) throw;
        return std::move(result);
    }
    result.attr("extend")(drives);
    return std::move(result);
}

// has_parent(path)
py::object has_parent(const fl::Args& a) {
    return py::bool_(!py::str(os_path().attr("basename")(a.get("path"))).equal(py::str("")));
}

// get_dir_contents(path, file_formats=[], prepend_icons=False)
py::object get_dir_contents(const fl::Args& a) {
    auto [folders, files] = folders_and_files(a.get("path"), a.get("file_formats"));
    if (fl::truthy(a.get("prepend_icons"))) folders = global("prepend_dir_icons")(folders);
    return concatenated(folders, files);
}

// prepend_dir_icons(dir_list)
py::object prepend_dir_icons(const fl::Args& a) {
    py::str icon(kFolderIcon);
    py::list result;
    for (py::handle name : a.get("dir_list")) {
        PyObject* entry = PyUnicode_Concat(icon.ptr(), name.ptr());
        if (!entry) throw py::error_already_set();
        result.append(py::reinterpret_steal<py::object>(entry));
    }
    return std::move(result);
}

// get_drive_letters()
py::object get_drive_letters(const fl::Args&) {
    py::list drives;
    if (!py::str(global("sys").attr("platform")).equal(py::str("win32"))) return std::move(drives);
    py::object exists = os_path().attr("exists");
    for (py::handle letter : global("string").attr("ascii_uppercase")) {
        if (fl::truthy(exists(fl::percent("%s:", letter))))
            drives.append(fl::percent("%s:\\", letter));
    }
    return std::move(drives);
}

// ---------------------------------------------------------------- FileChooser

// The dropdown above the list, and below them the notice of a folder that cannot be listed.
void lay_out_chooser(py::handle self) {
    py::list children = fl::list_of(self.attr("_path_dropdown"), self.attr("_folder_item_selector"));
    py::object notice_widget = self.attr("_listing_notice");
    if (!notice_widget.is_none()) children.append(notice_widget);
    self.attr("children") = children;
}

void set_handlers(py::handle self, bool attach) {
    const char* how = attach ? "observe" : "unobserve";
    self.attr("_path_dropdown").attr(how)(self.attr("_selected_path_in_dropdown"), py::arg("names") = "value");
    self.attr("_folder_item_selector").attr(how)(self.attr("_selected_folder_item"), py::arg("names") = "value");
}

// __init__(self, on_update_selected_path=None, path=<working directory at import>, file_formats_to_show=[])
py::object file_chooser_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    self.attr("on_update_selected_path") = a.get("on_update_selected_path");
    py::object widgets = global("widgets");
    self.attr("_path_dropdown") = widgets.attr("Dropdown")(
        py::arg("description") = "", py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "auto"));
    // Drawn by our own view: it shows the folder mark of an entry as an icon of ours, since a
    // machine without an emoji font draws the pictograph as an empty box.
    self.attr("_folder_item_selector") = widgets.attr("Select")(
        py::arg("rows") = 10, py::arg("layout") = widgets.attr("Layout")(py::arg("width") = "auto"),
        py::arg("_view_module") = "frameloom", py::arg("_view_module_version") = fl::widgets_version(),
        py::arg("_view_name") = kFolderListView);
    self.attr("file_formats_to_show") = a.get("file_formats_to_show");
    self.attr("_listing_notice") = py::none();
    py::object paths = os_path();
    py::str sep = paths.attr("sep");
    py::object path = py::str(a.get("path")).attr("rstrip")(sep);
    // A root stays a root: stripped bare (POSIX "/" to "", Windows "C:\" to "C:") it would
    // name no folder, or the drive's current directory.
    if (!fl::truthy(py::tuple(paths.attr("splitdrive")(path))[1])) path = fl::join({path, sep});
    // A file given as the start path opens its folder.
    if (fl::truthy(paths.attr("isfile")(path))) path = paths.attr("dirname")(path);
    self.attr("_update_components")(path, global("NO_FILE_SELECTED"), py::arg("first_update") = true);
    lay_out_chooser(self);
    return py::none();
}

// The listing of `path` and, when it cannot be read, the notice that says why: the listing
// is then empty but for the parent entry, so the user can go back.
std::pair<py::list, py::list> listing_or_notice(py::handle self, py::handle path, py::object& notice_widget) {
    try {
        return folders_and_files(path, self.attr("file_formats_to_show"));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        py::object error = e.value();
        py::object reason = error.attr("strerror");
        if (reason.is_none()) reason = py::str(error);
        py::object escape = global("escape");
        notice_widget = error_notice(fl::join({py::str("<b>This folder cannot be opened:</b> "), escape(reason),
                                               py::str(" (<code>"), escape(path),
                                               py::str("</code>).<br>Please choose another folder.")}));
        py::list folders;
        if (fl::truthy(global("has_parent")(path))) folders.append(py::str(kParentEntry));
        return {folders, py::list()};
    }
}

void update_components(py::handle self, py::handle path, py::handle filename) {
    py::object notice_widget = py::none();
    auto [folders, files] = listing_or_notice(self, path, notice_widget);
    // One listing serves both name forms: folders take the pictograph, files keep their names.
    py::list real_names = concatenated(folders, files);
    py::list display_names = concatenated(global("prepend_dir_icons")(folders), files);
    py::dict real_to_display, display_to_real;
    const std::size_t count = py::len(real_names);
    for (std::size_t i = 0; i < count; ++i) {
        real_to_display[real_names[i]] = display_names[i];
        display_to_real[display_names[i]] = real_names[i];  // of two equal display names, the later wins
    }
    self.attr("_real_name_to_display_name_dict") = real_to_display;
    self.attr("_display_name_to_real_name_dict") = display_to_real;
    self.attr("_update_path_dropdown")(path);
    py::object full_path = os_path().attr("join")(path, filename);
    py::object selector = self.attr("_folder_item_selector");
    selector.attr("options") = display_names;
    const bool chosen = fl::truthy(os_path().attr("isfile")(full_path)) && display_names.contains(filename);
    selector.attr("value") = chosen ? py::reinterpret_borrow<py::object>(filename) : py::object(py::none());
    const bool notice_changed = !py::object(self.attr("_listing_notice")).is(notice_widget);
    self.attr("_listing_notice") = notice_widget;
    if (notice_changed) lay_out_chooser(self);
    py::object callback = self.attr("on_update_selected_path");
    if (fl::truthy(callback)) callback(py::arg("path") = full_path);
}

// _update_components(self, path, filename, first_update=False)
py::object update_components_method(const fl::Args& a) {
    py::object self = a.self();
    if (!fl::truthy(a.get("first_update"))) set_handlers(self, false);
    // The handlers come back whatever happens: a failed update must not leave a chooser
    // that no longer reacts to clicks.
    try {
        update_components(self, a.get("path"), a.get("filename"));
    } catch (...) {
        set_handlers(self, true);
        throw;
    }
    set_handlers(self, true);
    return py::none();
}

// _update_path_dropdown(self, path)
py::object update_path_dropdown(const fl::Args& a) {
    py::object dropdown = a.self().attr("_path_dropdown");
    dropdown.attr("options") = global("get_subpaths")(a.get("path"));
    dropdown.attr("value") = a.get("path");
    return py::none();
}

// _selected_path_in_dropdown(self, change)
py::object selected_path_in_dropdown(const fl::Args& a) {
    py::object path = a.get("change")["new"];
    if (path.is_none()) return py::none();  // the options were emptied: no folder to show
    a.self().attr("_update_components")(path, global("NO_FILE_SELECTED"));
    return py::none();
}

// _selected_folder_item(self, change)
py::object selected_folder_item(const fl::Args& a) {
    py::object self = a.self();
    py::dict display_to_real = self.attr("_display_name_to_real_name_dict");
    py::object clicked = a.get("change")["new"];
    // A deselection (None) or a name from an outdated listing names no entry.
    if (clicked.is_none() || !display_to_real.contains(clicked)) return py::none();
    py::object name = display_to_real[clicked];
    py::object paths = os_path();
    py::object folder = self.attr("_path_dropdown").attr("value");
    py::object new_path = paths.attr("realpath")(paths.attr("join")(folder, name));
    if (fl::truthy(paths.attr("isdir")(new_path))) {
        self.attr("_update_components")(new_path, global("NO_FILE_SELECTED"));
    } else if (fl::truthy(paths.attr("isfile")(new_path))) {
        self.attr("_update_components")(folder, name);
    }
    // Neither (a dangling link, an entry removed meanwhile): nothing happens.
    return py::none();
}

py::object build_file_chooser(py::module_& m, py::object start_path) {
    fl::ClassBuilder cls(m, "FileChooser", {m.attr("widgets").attr("VBox")},
                         "Walk the folders of the kernel's machine and pick a file with one of the wanted "
                         "endings; every change is reported to `on_update_selected_path(path=...)`.");
    cls.method(fl::Fn("__init__", "self, on_update_selected_path=None, path=?, file_formats_to_show=[]",
                      &file_chooser_init)
                   .defaults({start_path}));
    cls.method(fl::Fn("_update_components", "self, path, filename, first_update=False", &update_components_method));
    cls.method(fl::Fn("_update_path_dropdown", "self, path", &update_path_dropdown));
    cls.method(fl::Fn("_selected_path_in_dropdown", "self, change", &selected_path_in_dropdown));
    cls.method(fl::Fn("_selected_folder_item", "self, change", &selected_folder_item));
    return cls.create();
}

// ---------------------------------------------------------------- read code

// Whether r'<text>' is a valid literal whose value is `text`: no quote or line break to end
// it, nothing unprintable (a lone surrogate of an undecodable name cannot even be compiled),
// and no odd run of backslashes at the end, which would escape the closing quote.
bool fits_raw_literal(py::handle text) {
    if (!fl::truthy(text.attr("isprintable")())) return false;
    const std::string value = py::str(text).cast<std::string>();
    if (value.find('\'') != std::string::npos) return false;
    std::size_t trailing = 0;
    for (auto it = value.rbegin(); it != value.rend() && *it == '\\'; ++it) ++trailing;
    return trailing % 2 == 0;
}

// The path as a raw literal, so a Windows path reads as it stands, else as the quoting
// helper writes it.
py::str path_literal(py::handle path) {
    py::str text(path);
    if (fits_raw_literal(text)) return fl::join({py::str("r'"), text, py::str("'")});
    return global("string_to_code")(text);
}

// A typed separator with its escapes decoded (a backslash and t is a tab), as a literal.
// Text whose escapes are not valid (a lone backslash, \q) is taken as typed.
py::str separator_literal(py::handle typed) {
    py::str text(typed);
    py::object value = text;
    if (fl::truthy(text.attr("__contains__")("\\"))) {
        py::module_ warnings = py::module_::import("warnings");
        py::object guard = warnings.attr("catch_warnings")();
        guard.attr("__enter__")();
        try {
            // An invalid escape only warns: as an error it keeps the text as typed.
            warnings.attr("simplefilter")("error");
            // Non-Latin-1 characters pass the codec as escapes of their own and come back.
            value = text.attr("encode")("latin-1", "backslashreplace").attr("decode")("unicode_escape");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception)) {
                guard.attr("__exit__")(py::none(), py::none(), py::none());
                throw;
            }
            value = text;
        }
        guard.attr("__exit__")(py::none(), py::none(), py::none());
    }
    return global("string_to_code")(value);
}

// What the panel says of a read that failed: the receiver's own text, else why the file
// could not be read. The format's advice only where the file was there to be read: a file
// deleted or moved since the folder was listed, or a folder, is said as such.
py::object read_failure_text(py::handle error, const char* hint) {
    if (fl::is_instance(error, global("FrameloomError"))) return py::str(error);  // the receiver's HTML
    py::object escape = global("escape");
    py::str detail = fl::join({escape(py::type::of(error).attr("__name__")), py::str(": "), escape(py::str(error))});
    if (fl::is_instance(error, py::handle(PyExc_FileNotFoundError)))
        return fl::join({py::str("<b>The file is gone:</b> it was moved or deleted after the folder was listed."
                                 "<br>Please choose it again<br>"),
                         detail});
    if (fl::is_instance(error, py::handle(PyExc_IsADirectoryError)))
        return fl::join({py::str("<b>This is a folder, not a file.</b><br>"), detail});
    if (fl::is_instance(error, py::handle(PyExc_PermissionError)))
        return fl::join({py::str("<b>The file may not be read.</b> Please check its permissions.<br>"), detail});
    if (fl::is_instance(error, py::handle(PyExc_MemoryError)))
        return py::str("<b>The file does not fit into the free memory.</b><br>"
                       "Please free memory (delete frames you no longer need) or read a part of it");
    return fl::join({py::str("<b>The file could not be read.</b> "), py::str(hint), py::str("<br>"), detail});
}

// Hands the read code to the receiver, the button disabled while it reads (a big file takes
// seconds). A file that fails to read (or a name the receiver refuses) is said in the panel,
// where the user looks; a widget callback would swallow it.
void hand_over(py::handle self, py::handle button, py::handle df_name, py::handle code, const char* hint) {
    py::object messages = self.attr("messages");
    messages.attr("children") = py::list();
    button.attr("disabled") = true;
    try {
        self.attr("on_open_file")(py::arg("df_name") = df_name, py::arg("code") = code);
    } catch (py::error_already_set& e) {
        button.attr("disabled") = false;
        if (e.matches(PyExc_KeyboardInterrupt)) {
            messages.attr("children") = fl::list_of(error_notice(py::str("The load was interrupted: nothing was changed.")));
            return;
        }
        if (!e.matches(PyExc_Exception)) throw;
        messages.attr("children") = fl::list_of(error_notice(read_failure_text(e.value(), hint)));
        return;
    }
    button.attr("disabled") = false;
}

py::object messages_box() { return global("widgets").attr("VBox")(); }

// ---------------------------------------------------------------- loaders

// CSVLoader/ExcelLoader: __init__(self, <panel factory>, on_open_file); each loader names its
// panel factory parameter after the panel, so it passes the factory in.
void init_loader(const fl::Args& a, py::object options_embeddable, py::list endings, bool excel) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    py::object section = global("LoaderOptionsSection")(options_embeddable, a.get("on_open_file"));
    self.attr("options_section") = section;
    if (excel) {
        section.attr("layout").attr("width") = "50%";
        section.attr("layout").attr("margin") = "0 0 0 0";
    }
    py::object chooser = global("FileChooser")(py::arg("on_update_selected_path") = section.attr("path_changed"),
                                               py::arg("file_formats_to_show") = endings);
    self.attr("file_chooser") = chooser;
    chooser.attr("layout").attr("width") = "50%";
    chooser.attr("layout").attr("margin") = "0 16px 0 0";
    self.attr("children") = fl::list_of(chooser, section);
}

// CSVLoader.__init__(self, csv_options_embeddable, on_open_file)
py::object csv_loader_init(const fl::Args& a) {
    init_loader(a, a.get("csv_options_embeddable"), fl::list_of(py::str(kCsvEnding)), false);
    return py::none();
}

// ExcelLoader.__init__(self, excel_options_embeddable, on_open_file)
py::object excel_loader_init(const fl::Args& a) {
    py::list endings;
    for (const char* ending : kExcelEndings) endings.append(py::str(ending));
    init_loader(a, a.get("excel_options_embeddable"), endings, true);
    return py::none();
}

py::object build_loader(py::module_& m, const char* name, const char* factory, fl::Body init, const char* doc) {
    fl::ClassBuilder cls(m, name, {m.attr("widgets").attr("HBox")}, doc);
    cls.method(fl::Fn("__init__", std::string("self, ") + factory + ", on_open_file", init));
    // The options panel the interface's shell gives the loader when it opens it.
    cls.attr("options_embeddable", m.attr(factory));
    return cls.create();
}

// LoaderOptionsSection.__init__(self, file_format_options_embeddable, on_open_file)
py::object options_section_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    self.attr("on_open_file") = a.get("on_open_file");
    self.attr("file_format_options_embeddable") = a.get("file_format_options_embeddable");
    self.attr("_render")();
    return py::none();
}

// LoaderOptionsSection.path_changed(self, path)
py::object path_changed(const fl::Args& a) {
    a.self().attr("_render")(py::arg("path") = a.get("path"));
    return py::none();
}

// LoaderOptionsSection._render(self, path=None): what it showed before is closed, or each
// file chosen would leave the hint or the last options panel open.
py::object options_section_render(const fl::Args& a) {
    py::object self = a.self(), path = a.get("path");
    py::tuple previous = self.attr("children");
    py::object paths = os_path();
    py::object content;
    if (path.is_none() || fl::truthy(paths.attr("isdir")(path))) {
        content = notice(kSelectFileHint);
    } else if (fl::truthy(paths.attr("isfile")(path))) {
        py::object os = global("os");
        if (fl::truthy(os.attr("access")(path, os.attr("R_OK"))))
            content = self.attr("file_format_options_embeddable")(path, self.attr("on_open_file"));
        else
            content = error_notice(py::str(kAccessDenied));
    } else {
        content = error_notice(py::str(kNeitherFolderNorFile));
    }
    self.attr("children") = fl::list_of(content);
    for (py::handle widget : previous) global("close_widget_tree")(widget);
    return py::none();
}

py::object build_options_section(py::module_& m) {
    fl::ClassBuilder cls(m, "LoaderOptionsSection", {m.attr("widgets").attr("VBox")},
                         "The options beside a loader's file chooser: a hint, an error, or the options "
                         "panel of the chosen file.");
    cls.method(fl::Fn("__init__", "self, file_format_options_embeddable, on_open_file", &options_section_init));
    cls.method(fl::Fn("path_changed", "self, path", &path_changed));
    cls.method(fl::Fn("_render", "self, path=None", &options_section_render));
    return cls.create();
}

// Room for the whole description: the library's default cuts "Dataframe name" short.
py::dict input_style() {
    py::dict style;
    style["description_width"] = "140px";
    return style;
}

// The name field shows the keyword `df_name` when the panel was given one (the interface
// proposes a name that holds nothing), else "df".
py::object df_name_input(const fl::Args& a, const char* on_submit) {
    py::dict kwargs = a.get("kwargs");
    py::object value = kwargs.contains("df_name") ? py::object(kwargs["df_name"]) : py::str(kDefaultDfName);
    return global("Text")(py::arg("description") = "Dataframe name", py::arg("placeholder") = "df_new or similar",
                          py::arg("value") = value, py::arg("width") = "lg",
                          py::arg("on_submit") = a.self().attr(on_submit), py::arg("style") = input_style());
}

// CSVOptions.__init__(self, path, on_open_file, **kwargs)
py::object csv_options_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    self.attr("path") = a.get("path");
    self.attr("on_open_file") = a.get("on_open_file");
    py::object text = global("Text"), vspace = global("VSpace");
    self.attr("df_name_input") = df_name_input(a, "_open_csv_file");
    self.attr("column_separator_input") =
        text(py::arg("description") = "CSV value separator",
             py::arg("placeholder") = "E.g. comma (,), semicolon (;) or others", py::arg("value") = ",",
             py::arg("width") = "lg", py::arg("on_submit") = self.attr("_open_csv_file"),
             py::arg("style") = input_style());
    self.attr("decimal_separator_input") =
        text(py::arg("description") = "Decimal separator", py::arg("placeholder") = "E.g. point (.) in 103.54",
             py::arg("value") = ".", py::arg("width") = "lg", py::arg("on_submit") = self.attr("_open_csv_file"),
             py::arg("style") = input_style());
    self.attr("open_csv_button") = global("Button")(py::arg("description") = "Open CSV file",
                                                    py::arg("style") = "primary",
                                                    py::arg("on_click") = self.attr("_open_csv_file"));
    self.attr("messages") = messages_box();
    self.attr("children") =
        fl::list_of(self.attr("df_name_input"), vspace("xl"), self.attr("column_separator_input"),
                 self.attr("decimal_separator_input"), vspace("xl"), self.attr("open_csv_button"),
                 self.attr("messages"));
    return py::none();
}

// CSVOptions._open_csv_file(self, _)
py::object open_csv_file(const fl::Args& a) {
    py::object self = a.self();
    py::object df_name = self.attr("df_name_input").attr("value");
    py::object separator = self.attr("column_separator_input").attr("value");
    py::object decimal = self.attr("decimal_separator_input").attr("value");
    py::str code = fl::join({py::str("pd.read_csv("), path_literal(self.attr("path")), py::str(", sep="),
                             separator_literal(separator), py::str(", decimal="), separator_literal(decimal),
                             py::str(")")});
    hand_over(self, self.attr("open_csv_button"), df_name, code, "Please check the value and decimal separators.");
    return py::none();
}

// ExcelOptions.__init__(self, path, on_open_file, **kwargs)
py::object excel_options_init(const fl::Args& a) {
    py::object self = a.self();
    a.super_().attr("__init__")();
    self.attr("path") = a.get("path");
    self.attr("on_open_file") = a.get("on_open_file");
    // The contact is read when the hint is built: a changed setting shows in the next panel.
    py::object escape = global("escape");
    py::object address = global("get_option")(kContactOption);
    py::object href = escape(fl::join({py::str("mailto:"), py::str(address), py::str("?subject="),
                                       py::str(kExcelMailSubject)}));
    py::str hint = fl::join({py::str(kExcelHintStart), py::str("<a href=\""), href,
                             py::str("\" target=\"_blank\">email</a>"), py::str(kExcelHintEnd)});
    self.attr("user_notification") =
        global("notification")(global("textwrap").attr("dedent")(hint).attr("strip")(), py::arg("type") = "warning");
    self.attr("df_name_input") = df_name_input(a, "_open_excel_file");
    self.attr("open_excel_button") = global("Button")(py::arg("description") = "Open Excel file",
                                                      py::arg("style") = "primary",
                                                      py::arg("on_click") = self.attr("_open_excel_file"));
    self.attr("messages") = messages_box();
    self.attr("children") = fl::list_of(self.attr("user_notification"), self.attr("df_name_input"),
                                     global("VSpace")("xl"), self.attr("open_excel_button"), self.attr("messages"));
    return py::none();
}

// ExcelOptions._open_excel_file(self, _)
py::object open_excel_file(const fl::Args& a) {
    py::object self = a.self();
    py::object df_name = self.attr("df_name_input").attr("value");
    py::str code = fl::join({py::str("pd.read_excel("), path_literal(self.attr("path")), py::str(kExcelReadEnd)});
    hand_over(self, self.attr("open_excel_button"), df_name, code,
              "Please check that it is an Excel file that is not encrypted.");
    return py::none();
}

py::object build_options(py::module_& m, const char* name, const char* doc, fl::Body init, const char* open_name,
                         fl::Body open) {
    fl::ClassBuilder cls(m, name, {m.attr("widgets").attr("VBox")}, doc);
    cls.method(fl::Fn("__init__", "self, path, on_open_file, **kwargs", init));
    cls.method(fl::Fn(open_name, "self, _", open));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(file_import_view, m) {
    m.doc() = "The file chooser and the CSV and Excel loaders.";
    m.attr("os") = py::module_::import("os");
    m.attr("sys") = py::module_::import("sys");
    m.attr("string") = py::module_::import("string");
    m.attr("textwrap") = py::module_::import("textwrap");
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("VSpace") = fl::from_import("frameloom.helper", "VSpace");
    m.attr("close_widget_tree") = fl::from_import("frameloom.helper", "close_widget_tree");
    m.attr("Text") = fl::from_import("frameloom.widgets", "Text");
    m.attr("Button") = fl::from_import("frameloom.widgets", "Button");
    // For the read code and the loaders' messages.
    m.attr("string_to_code") = fl::from_import("frameloom.helper", "string_to_code");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("FrameloomError") = fl::from_import("frameloom.helper", "FrameloomError");
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");

    auto def = [&](const char* name, const char* signature, fl::Body body, const char* doc) {
        fl::def(m, fl::Fn(name, signature, body).doc(doc));
    };
    def("get_subpaths", "path", &get_subpaths,
        "The dropdown's entries for `path`: the folder, its ancestors up to the root, then the other drive roots.");
    def("has_parent", "path", &has_parent, "True when `path` has a last component (a root has none).");
    def("get_dir_contents", "path, file_formats=[], prepend_icons=False", &get_dir_contents,
        "The sub-folders of `path` (with '..'), then its files with a wanted ending, each sorted; dot-entries "
        "are hidden.");
    def("prepend_dir_icons", "dir_list", &prepend_dir_icons, "The names, each with the folder pictograph before it.");
    def("get_drive_letters", "", &get_drive_letters, "The existing drive roots on Windows, else an empty list.");
    m.attr("NO_FILE_SELECTED") = py::str("");
    // The working directory at import is every chooser's default start folder.
    build_file_chooser(m, m.attr("os").attr("getcwd")());

    build_options_section(m);
    build_options(m, "CSVOptions", "The options of a CSV file: the new frame's name and the separators.",
                  &csv_options_init, "_open_csv_file", &open_csv_file);
    build_options(m, "ExcelOptions", "The options of an Excel file: the new frame's name.", &excel_options_init,
                  "_open_excel_file", &open_excel_file);
    m.attr("csv_options_embeddable") = m.attr("CSVOptions");
    m.attr("excel_options_embeddable") = m.attr("ExcelOptions");
    build_loader(m, "CSVLoader", "csv_options_embeddable", &csv_loader_init,
                 "Load a CSV file: a file chooser beside the options of the chosen file.");
    build_loader(m, "ExcelLoader", "excel_options_embeddable", &excel_loader_init,
                 "Load the first sheet of an Excel file: a file chooser beside the options of the chosen file.");
}
