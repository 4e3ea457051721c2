// column_picker.cpp: frameloom.widget_combinations.column_picker, TempColumnsSelector, the
// column picker: columns chosen by name (a Multiselect) or by one special selection (a
// Singleselect showing "[All columns]", "[First 100 columns]" or "[Last 100 columns]"),
// with the code that selects them and a selection record that restores the choice. The
// special selections are SpecialSelector and its subclasses.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.widget_combinations.column_picker";
const fl::Globals global{kModule};

constexpr auto kAllColumns = "[All columns]";
constexpr auto kFirst100Columns = "[First 100 columns]";
constexpr auto kLast100Columns = "[Last 100 columns]";

constexpr auto kLabelLikeColumnText = "{} (column)";  // a column named like a special label
constexpr auto kColumnNames = "column_names";  // the "type" of a selection record of names
constexpr auto kPlaceholder = "Choose column(s)";
constexpr auto kOverflowVisible = "frameloom-overflow-visible";
constexpr auto kSpecialClass = "frameloom-columns-selector-special";
constexpr auto kNoFlagError = "Either show_all_columns or show_first_and_last must be True";
constexpr auto kNoFrameError = "TempColumnsSelector needs the data frame whose columns it offers (df)";
constexpr auto kNoColumnsError = "No columns are selected.<br>Please select one or multiple columns";

py::object slice(py::handle start, py::handle stop) {
    PyObject* result = PySlice_New(start.ptr(), stop.ptr(), nullptr);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::str df_old() { return py::str(global("DF_OLD")); }

// Whether `value` is one of the special labels (offered by this picker or not). A value
// that cannot be hashed is no label.
bool is_label(py::handle value) {
    const int found = PySequence_Contains(global("SELECTOR_OPTIONS").ptr(), value.ptr());
    if (found < 0) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return found == 1;
}

// The option value of the column named `name`, or a null object when the picker offers no
// such column (an unhashable name included).
py::object offered_column(py::handle self, py::handle name) {
    py::dict columns = self.attr("_columns_by_label");
    PyObject* found = PyDict_GetItemWithError(columns.ptr(), name.ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    return py::object();
}

// A column's own label, also for a column whose label reads like a special label.
py::object unwrap(py::handle value) {
    if (fl::is_instance(value, global("_LabelLikeColumn"))) return value.attr("label");
    return py::reinterpret_borrow<py::object>(value);
}

// The chosen column names: every current value but the empty choice of a cleared dropdown.
py::list chosen_names(py::handle self) {
    py::list names;
    for (py::handle value : self.attr("_get_current_values")())
        if (!value.is_none()) names.append(unwrap(value));
    return names;
}

// The first special label among the current values, or None.
py::object current_label(py::handle self) {
    for (py::handle value : self.attr("_get_current_values")())
        if (is_label(value)) return py::reinterpret_borrow<py::object>(value);
    return py::none();
}

// Widgets that are no longer shown are closed: ipywidgets keeps every open widget alive, and
// with it what its callbacks reach (the picker and its frame).
void close_replaced(py::handle widget, py::handle keep) {
    if (!widget.is_none() && !widget.is(keep)) global("close_widget_tree")(widget);
}

// ---------------------------------------------------------------- _LabelLikeColumn

// A column whose label equals a special label is offered under this value, so that the
// column and the special selection stay apart in the widgets and in the mode.

// __init__(self, label)
py::object like_init(const fl::Args& a) {
    a.self().attr("label") = a.get("label");
    return py::none();
}

// __eq__(self, other)
py::object like_eq(const fl::Args& a) {
    py::object other = a.get("other");
    if (!fl::is_instance(other, global("_LabelLikeColumn"))) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(a.self().attr("label").equal(other.attr("label")));
}

// __hash__(self)
py::object like_hash(const fl::Args& a) {
    return py::int_(py::hash(py::make_tuple(py::str("_LabelLikeColumn"), a.self().attr("label"))));
}

// __str__(self)
py::object like_str(const fl::Args& a) { return py::str(a.self().attr("label")); }

// __repr__(self)
py::object like_repr(const fl::Args& a) {
    return fl::join({py::str("_LabelLikeColumn("), py::repr(a.self().attr("label")), py::str(")")});
}

py::object build_label_like_column(py::module_& m) {
    fl::ClassBuilder cls(m, "_LabelLikeColumn", {}, "The option value of a column whose label reads like a special label.");
    cls.method(fl::Fn("__init__", "self, label", &like_init));
    cls.method(fl::Fn("__eq__", "self, other", &like_eq));
    cls.method(fl::Fn("__hash__", "self", &like_hash));
    cls.method(fl::Fn("__str__", "self", &like_str));
    cls.method(fl::Fn("__repr__", "self", &like_repr));
    return cls.create();
}

// ---------------------------------------------------------------- TempColumnsSelector

// __init__(self, df=None, width="md", selection=None, show_all_columns=True,
//          show_first_and_last=False, multi_select_width=None, focus_after_init=False,
//          css_classes=[], on_change=None)
py::object picker_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), width = a.get("width");
    // Refused before the box exists: an open widget would keep the frame alive.
    if (df.is_none()) fl::raise(PyExc_TypeError, py::str(kNoFrameError));
    const bool show_all = fl::truthy(a.get("show_all_columns"));
    const bool show_first_and_last = fl::truthy(a.get("show_first_and_last"));
    if (!show_all && !show_first_and_last) fl::raise(PyExc_ValueError, py::str(kNoFlagError));
    a.super_().attr("__init__")();
    self.attr("add_class")(kOverflowVisible);
    self.attr("df") = df;
    self.attr("width") = width;
    py::object multi_select_width = a.get("multi_select_width");
    self.attr("multi_select_width") = multi_select_width.is_none() ? width : multi_select_width;
    self.attr("on_change") = a.get("on_change");

    py::list options, pairs;
    py::dict columns_by_label;
    auto offer = [&](py::handle value, py::handle text) {
        options.append(value);
        pairs.append(py::make_tuple(text, value));
    };
    if (show_all) offer(global("ALL_COLUMNS"), global("ALL_COLUMNS"));
    if (show_first_and_last) {
        offer(global("FIRST_100_COLUMNS"), global("FIRST_100_COLUMNS"));
        offer(global("LAST_100_COLUMNS"), global("LAST_100_COLUMNS"));
    }
    for (py::handle option : global("TOP_OPTIONS")) offer(option, py::str(option));
    // Offered as (text, label) pairs: the selection inputs would read a label that is a pair
    // itself (a column of a two-level header) as a text and a value. A column named like a
    // special label gets a value and a text of its own: the inputs find an option by its
    // text too, and would take the column for the label shown first.
    py::object label_like = global("_LabelLikeColumn");
    for (py::handle label : df.attr("columns")) {
        if (is_label(label)) {
            py::object value = label_like(label);
            offer(value, py::str(kLabelLikeColumnText).format(label));
            columns_by_label[label] = value;
        } else {
            offer(label, py::str(label));
            columns_by_label[label] = label;
        }
    }
    for (py::handle option : global("BOTTOM_OPTIONS")) offer(option, py::str(option));
    self.attr("_options") = options;
    self.attr("_option_pairs") = pairs;
    self.attr("_columns_by_label") = columns_by_label;
    self.attr("_main_selector") = py::none();
    self.attr("_special_selector") = py::none();

    self.attr("default_special_selector") = show_first_and_last ? global("FIRST_100_COLUMNS") : global("ALL_COLUMNS");
    py::object selection = a.get("selection");
    if (selection.is_none()) {
        self.attr("_set_special_selector")(py::arg("special_name") = self.attr("default_special_selector"),
                                           py::arg("set_soft_value") = true,
                                           py::arg("css_classes") = a.get("css_classes"));
    } else {
        self.attr("set_selection")(selection);
    }
    return py::none();
}

// value (read): the chosen names, or the columns of the special selection.
py::object picker_value(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("has_special_selector")())) return self.attr("_special_selector").attr("columns");
    return chosen_names(self);
}

// value (write): names in names mode, a label in special mode; a name that reads like a
// special label means the column when the frame has it.
py::object picker_set_value(const fl::Args& a) {
    py::object self = a.self(), value = a.get("value");
    py::object main = self.attr("_main_selector");
    if (!py::type::of(main).is(global("Multiselect"))) {
        main.attr("value") = value;
        return py::none();
    }
    py::list names;
    if (!value.is_none()) {
        for (py::handle name : value) {
            py::object column = is_label(name) ? offered_column(self, name) : py::object();
            names.append(column ? column : py::reinterpret_borrow<py::object>(name));
        }
    }
    main.attr("value") = names;
    return py::none();
}

// get_columns_code(self): names are written by string_to_code, so any label (numpy
// scalars, timestamps, tuples) comes out as a plain literal.
py::object picker_get_columns_code(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("has_special_selector")())) return self.attr("_special_selector").attr("get_columns_code")();
    return global("string_to_code")(chosen_names(self));
}

// get_df_code(self)
py::object picker_get_df_code(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("has_special_selector")())) return self.attr("_special_selector").attr("get_df_code")();
    py::list names = chosen_names(self);
    if (names.empty()) fl::raise(global("FrameloomError"), py::str(kNoColumnsError));
    return fl::join({df_old(), py::str("["), py::str(global("string_to_code")(names)), py::str("]")});
}

// has_column_names(self)
py::object picker_has_column_names(const fl::Args& a) {
    return py::bool_(!fl::truthy(a.self().attr("has_special_selector")()));
}

// has_special_selector(self)
py::object picker_has_special_selector(const fl::Args& a) {
    return py::bool_(!current_label(a.self()).is_none());
}

// get_selection(self)
py::object picker_get_selection(const fl::Args& a) {
    py::object self = a.self();
    py::dict record;
    py::object label = current_label(self);
    if (!label.is_none()) {
        record["type"] = label;
        return record;
    }
    record["type"] = kColumnNames;
    record["value"] = chosen_names(self);
    return record;
}

// set_selection(self, selection): only names the picker offers are kept; a record of none
// of them, or of a label this picker does not offer, restores the default label.
py::object picker_set_selection(const fl::Args& a) {
    py::object self = a.self(), selection = a.get("selection");
    py::object type = selection.attr("get")("type");
    if (!type.equal(py::str(kColumnNames))) {
        self.attr("_set_special_selector")(py::arg("special_name") = type);
        return py::none();
    }
    py::object names = selection.attr("get")("value");
    py::list offered;
    if (!names.is_none())
        for (py::handle name : names)
            if (py::object column = offered_column(self, name)) offered.append(column);
    if (offered.empty()) {
        self.attr("_set_special_selector")(py::arg("special_name") = self.attr("default_special_selector"));
    } else {
        self.attr("_set_names_selector")(py::arg("value") = offered, py::arg("focus_after_init") = false);
    }
    return py::none();
}

// _set_names_selector(self, value=[], focus_after_init=True, css_classes=[])
py::object picker_set_names_selector(const fl::Args& a) {
    py::object self = a.self();
    py::object previous = self.attr("_main_selector");
    py::object selector = global("Multiselect")(
        py::arg("placeholder") = kPlaceholder, py::arg("options") = self.attr("_option_pairs"),
        py::arg("value") = py::list(a.get("value")), py::arg("focus_after_init") = a.get("focus_after_init"),
        py::arg("width") = self.attr("multi_select_width"), py::arg("on_change") = self.attr("_selection_changed"),
        py::arg("css_classes") = a.get("css_classes"));
    self.attr("_main_selector") = selector;
    py::list children;
    children.append(selector);
    self.attr("children") = children;
    close_replaced(previous, selector);
    // Kept as the latest special selection, but no longer shown.
    close_replaced(self.attr("_special_selector"), py::none());
    return py::none();
}

// _set_special_selector(self, special_name=None, set_soft_value=False, css_classes=[])
py::object picker_set_special_selector(const fl::Args& a) {
    py::object self = a.self(), special_name = a.get("special_name");
    py::object label;
    if (special_name.is_none()) {
        label = current_label(self);
    } else {
        // A label this picker does not offer, or a text that is no label at all (a column's
        // name), has no selection of its own.
        bool offered = is_label(special_name);
        if (offered) {
            const int found = PySequence_Contains(py::object(self.attr("_options")).ptr(), special_name.ptr());
            if (found < 0) throw py::error_already_set();
            offered = found == 1;
        }
        label = offered ? special_name : py::none();
    }
    if (label.is_none()) label = self.attr("default_special_selector");
    py::object previous_main = self.attr("_main_selector"), previous_special = self.attr("_special_selector");
    py::object special = global("SELECTOR_OPTIONS")[label](py::arg("manager") = self);
    self.attr("_special_selector") = special;
    py::list css_classes;
    css_classes.append(kSpecialClass);
    for (py::handle css_class : a.get("css_classes")) css_classes.append(css_class);
    py::object selector = global("Singleselect")(
        py::arg("placeholder") = kPlaceholder, py::arg("options") = self.attr("_option_pairs"),
        py::arg("value") = label, py::arg("focus_after_init") = false,
        py::arg("set_soft_value") = a.get("set_soft_value"), py::arg("width") = self.attr("width"),
        py::arg("on_change") = self.attr("_selection_changed"), py::arg("css_classes") = css_classes);
    self.attr("_main_selector") = selector;
    py::list children;
    children.append(selector);
    children.append(special);
    self.attr("children") = children;
    close_replaced(previous_main, selector);
    close_replaced(previous_special, special);
    return py::none();
}

// _selection_changed(self, *args): called by either widget after a change by the user.
py::object picker_selection_changed(const fl::Args& a) {
    py::object self = a.self();
    if (fl::truthy(self.attr("has_special_selector")())) {
        // The first label wins; names chosen beside it are dropped.
        self.attr("_set_special_selector")();
    } else if (!py::type::of(self.attr("_main_selector")).is(global("Multiselect"))) {
        // A column picked in the special dropdown (or the dropdown cleared).
        py::list names;
        for (py::handle value : self.attr("_get_current_values")())
            if (!value.is_none()) names.append(value);
        self.attr("_set_names_selector")(py::arg("value") = names);
    }
    py::object on_change = self.attr("on_change");
    if (!on_change.is_none()) on_change(self);
    return py::none();
}

// _get_current_values(self): the option values the widget shown first holds.
py::object picker_get_current_values(const fl::Args& a) {
    py::object main = a.self().attr("_main_selector");
    // Class equality, not a subclass test: any other input holds one value.
    if (py::type::of(main).is(global("Multiselect"))) return py::list(main.attr("value"));
    py::list values;
    values.append(main.attr("value"));
    return values;
}

void build_temp_columns_selector(py::module_& m) {
    fl::ClassBuilder cls(m, "TempColumnsSelector", {m.attr("widgets").attr("VBox")},
                         R"(Choose columns by name or by a special selection (all, the first 100, the last 100).

`value` gives the chosen columns, `get_columns_code()` and `get_df_code()` the code that
selects them, `get_selection()` a record that `set_selection()` restores.)");
    cls.method(fl::Fn("__init__",
                      "self, df=None, width='md', selection=None, show_all_columns=True, show_first_and_last=False, "
                      "multi_select_width=None, focus_after_init=False, css_classes=[], on_change=None",
                      &picker_init));
    cls.property("value", fl::Fn("value", "self", &picker_value), fl::Fn("value", "self, value", &picker_set_value),
                 "The chosen column names, or the columns of the special selection.");
    cls.method(fl::Fn("get_columns_code", "self", &picker_get_columns_code));
    cls.method(fl::Fn("get_df_code", "self", &picker_get_df_code));
    cls.method(fl::Fn("has_column_names", "self", &picker_has_column_names));
    cls.method(fl::Fn("has_special_selector", "self", &picker_has_special_selector));
    cls.method(fl::Fn("get_selection", "self", &picker_get_selection));
    cls.method(fl::Fn("set_selection", "self, selection", &picker_set_selection));
    cls.method(fl::Fn("_set_names_selector", "self, value=[], focus_after_init=True, css_classes=[]",
                      &picker_set_names_selector));
    cls.method(fl::Fn("_set_special_selector", "self, special_name=None, set_soft_value=False, css_classes=[]",
                      &picker_set_special_selector));
    cls.method(fl::Fn("_selection_changed", "self, *args", &picker_selection_changed));
    cls.method(fl::Fn("_get_current_values", "self", &picker_get_current_values));
    cls.create();
}

// ---------------------------------------------------------------- SpecialSelector

// __init__(self, manager=None, **kwargs)
py::object special_init(const fl::Args& a) {
    py::object self = a.self();
    self.attr("manager") = a.get("manager");
    fl::init_super(a);
    return py::none();
}

// columns (read-only) and get_columns_code(self): each selection says.
py::object special_columns(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }
py::object special_get_columns_code(const fl::Args&) { fl::raise(PyExc_NotImplementedError); }

// get_df_code(self)
py::object special_get_df_code(const fl::Args& a) {
    return fl::join({df_old(), py::str("["), py::str(a.self().attr("get_columns_code")()), py::str("]")});
}

// focus_dropdown(self)
py::object special_focus_dropdown(const fl::Args&) { return py::bool_(false); }
py::object dropdown_item_focus_dropdown(const fl::Args&) { return py::bool_(true); }

py::object manager_columns(const fl::Args& a) { return a.self().attr("manager").attr("df").attr("columns"); }

py::object all_columns_get_columns_code(const fl::Args&) { return fl::join({df_old(), py::str(".columns")}); }
py::object all_columns_get_df_code(const fl::Args&) { return df_old(); }

py::object first_columns(const fl::Args& a) { return manager_columns(a)[slice(py::int_(0), py::int_(100))]; }
py::object first_get_columns_code(const fl::Args&) { return fl::join({df_old(), py::str(".columns[0:100]")}); }

// The last 100 columns, the last one included.
py::object last_columns(const fl::Args& a) { return manager_columns(a)[slice(py::int_(-100), py::none())]; }
py::object last_get_columns_code(const fl::Args&) { return fl::join({df_old(), py::str(".columns[-100:]")}); }

void build_special_selectors(py::module_& m) {
    fl::ClassBuilder base(m, "SpecialSelector", {m.attr("widgets").attr("VBox")},
                          "A set of columns chosen by position, shown below the picker's dropdown.");
    base.method(fl::Fn("__init__", "self, manager=None, **kwargs", &special_init));
    base.property("columns", fl::Fn("columns", "self", &special_columns), std::nullopt,
                  "The labels of the selected columns of the picker's frame.");
    base.method(fl::Fn("get_columns_code", "self", &special_get_columns_code));
    base.method(fl::Fn("get_df_code", "self", &special_get_df_code));
    base.method(fl::Fn("focus_dropdown", "self", &special_focus_dropdown));
    base.create();

    fl::ClassBuilder item(m, "DropdownItemSpecialSelector", {m.attr("SpecialSelector")},
                          "A special selection offered as an item of the picker's dropdown.");
    item.method(fl::Fn("focus_dropdown", "self", &dropdown_item_focus_dropdown));
    item.create();

    struct Selection {
        const char* name;
        const char* doc;
        fl::Body columns;
        fl::Body columns_code;
        fl::Body df_code;
    };
    const Selection selections[] = {
        {"AllColumns", "Every column.", &manager_columns, &all_columns_get_columns_code, &all_columns_get_df_code},
        {"First100Columns", "The first 100 columns.", &first_columns, &first_get_columns_code, nullptr},
        {"Last100Columns", "The last 100 columns.", &last_columns, &last_get_columns_code, nullptr},
    };
    for (const Selection& s : selections) {
        fl::ClassBuilder cls(m, s.name, {m.attr("DropdownItemSpecialSelector")}, s.doc);
        cls.property("columns", fl::Fn("columns", "self", s.columns), std::nullopt,
                     "The labels of the selected columns of the picker's frame.");
        cls.method(fl::Fn("get_columns_code", "self", s.columns_code));
        if (s.df_code) cls.method(fl::Fn("get_df_code", "self", s.df_code));
        cls.create();
    }
}

}  // namespace

PYBIND11_MODULE(column_picker, m) {
    m.doc() = "The column picker: columns chosen by name or by a special selection.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    for (const char* name : {"DF_OLD", "FrameloomError", "string_to_code", "close_widget_tree"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    m.attr("Singleselect") = fl::from_import("frameloom.widgets", "Singleselect");
    m.attr("Multiselect") = fl::from_import("frameloom.widgets", "Multiselect");

    m.attr("ALL_COLUMNS") = py::str(kAllColumns);
    m.attr("FIRST_100_COLUMNS") = py::str(kFirst100Columns);
    m.attr("LAST_100_COLUMNS") = py::str(kLast100Columns);
    m.attr("TOP_OPTIONS") = py::list();
    m.attr("BOTTOM_OPTIONS") = py::list();

    build_label_like_column(m);
    build_temp_columns_selector(m);
    build_special_selectors(m);
    py::dict selector_options;
    selector_options[kAllColumns] = m.attr("AllColumns");
    selector_options[kFirst100Columns] = m.attr("First100Columns");
    selector_options[kLast100Columns] = m.attr("Last100Columns");
    m.attr("SELECTOR_OPTIONS") = selector_options;
}
