// glimpse.cpp: frameloom.widgets.glimpse, GlimpseHeader and GlimpseRow, the rows of the
// glimpse of a frame's columns (front end: FlmGlimpseHeaderModel/FlmGlimpseHeaderView and
// FlmGlimpseRowModel/FlmGlimpseRowView of the module "frameloom").
#include "frameloom/py.hpp"
#include "frameloom/widget.hpp"

namespace {

// Builds two ipywidgets Box subclasses at import: a header row with no traits of its own beyond
// its identity, and a column row with eight synced traits. Numbers passed to a row become text in
// the kernel, through count_text and percent_text, before they reach the traits. The row's
// constructor fills the statistics through set_unique_and_missings, the same method that later
// replaces preliminary values in place. Clicks take the other direction: a message from the view
// is matched to the callback list that on_click fills.
constexpr auto kHeaderModel = "FlmGlimpseHeaderModel";  // must match the front end's names
constexpr auto kHeaderView = "FlmGlimpseHeaderView";
constexpr auto kRowModel = "FlmGlimpseRowModel";
constexpr auto kRowView = "FlmGlimpseRowView";

const char* const kHeaderDoc =
    "The GlimpseHeader provides the header row of the glimpse that shows the names of the columns.";

const char* const kRowDoc = R"(A GlimpseRow shows the statistics of one column of the glimpse.

The row is meant to be updated: when the data set is too big, its statistics are first
computed on a sample. The row is then built with the preliminary statistics and a loader bar
(loading=True) and later updated in place with the final ones via set_unique_and_missings.

:param name: str, the column name
:param dtype: str, the column's data type
:param unique_count: int, the number of distinct values
:param unique_percent: float, the percentage (0 to 100) of distinct values
:param missings_count: int, the number of missing values
:param missings_percent: float, the percentage (0 to 100) of missing values
:param loading: bool, whether the statistics are preliminary
:param sample_size: int, the number of sampled rows)";

const char* const kSetDoc =
    "Show new statistics: the counts with thousands separators, the percentages (0 to 100) with one decimal. "
    "Leaves loading as it is.";

const char* const kOnClickDoc = R"(Add or remove an on_click callback.

:param callback: a function that expects the widget itself as single argument
:param remove: boolean
)";

// The statistics are finished texts: the view formats no numbers, so Python's own format
// mini-language decides (numpy integers, exact rounding and its errors included).
py::object count_text(py::handle value) {
    // Any object whose __format__ accepts "," works: 1234567 gives "1,234,567" and 0 gives "0".
    // None raises a TypeError, which the null check below passes on to the caller.
    PyObject* text = PyObject_Format(value.ptr(), py::str(",").ptr());
    if (!text) throw py::error_already_set();
    // PyObject_Format returns a new reference, so it is stolen here; borrowing it would leak one
    // string per call.
    return py::reinterpret_steal<py::object>(text);
}

// The percent sign is literal text after the field, not the format type that multiplies by 100:
// 65.34 gives "65.3%" and 0.5 gives "0.5%".
py::object percent_text(py::handle value) { return py::str("{0:.1f}%").attr("format")(value); }

// set_unique_and_missings(unique_count=0, unique_percent=0, missings_count=0, missings_percent=0)
py::object set_unique_and_missings(const fl::Args& a) {
    py::object self = a.self();
    // Four assignments, four updates to the view, in this order.
    self.attr("unique_count") = count_text(a.get("unique_count"));
    // Each value is formatted just before its own assignment, so an error in a later one leaves
    // the earlier texts already replaced.
    self.attr("unique_percent") = percent_text(a.get("unique_percent"));
    self.attr("missings_count") = count_text(a.get("missings_count"));
    self.attr("missings_percent") = percent_text(a.get("missings_percent"));
    return py::none();
}

// GlimpseRow(name='', dtype='', unique_count=0, unique_percent=0, missings_count=0,
//            missings_percent=0, loading=False, sample_size=0, **kwargs)
py::object glimpse_row_init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    self.attr("add_class")("frameloom-glimpse-row");
    // A Unicode trait takes no integer, so a column labelled 0 has to be passed as "0".
    self.attr("name") = a.get("name");
    self.attr("dtype") = a.get("dtype");
    // Looked up on self, so a subclass's override also shapes the first display. The arguments go
    // by position, so an override must keep their order.
    self.attr("set_unique_and_missings")(a.get("unique_count"), a.get("unique_percent"), a.get("missings_count"), a.get("missings_percent"));
    self.attr("loading") = a.get("loading");
    // Formatted once here, 10000 to "10,000"; set_unique_and_missings does not touch it. Code that
    // assigns sample_size later must pass finished text.
    self.attr("sample_size") = count_text(a.get("sample_size"));
    // The attribute name must be the same here, in the on_click registration and in the message
    // handler's table.
    fl::listen(self, {"_click_callbacks"});
    return py::none();
}

py::object build_glimpse_header(py::module_& m, py::object box) {
    fl::ClassBuilder cls(m, "GlimpseHeader", {box}, kHeaderDoc);
    fl::identity_traits(cls, kHeaderModel, kHeaderView);
    cls.method(fl::widget_init(fl::BaseArgs::KeywordsOnly, "frameloom-glimpse-header"));
    return fl::register_widget(cls.create());
}

py::object build_glimpse_row(py::module_& m, py::object box) {
    py::module_ traitlets = py::module_::import("traitlets");
    py::object Unicode = traitlets.attr("Unicode"), Bool = traitlets.attr("Bool");
    fl::ClassBuilder cls(m, "GlimpseRow", {box}, kRowDoc);
    fl::identity_traits(cls, kRowModel, kRowView);
    cls.sync_trait("name", Unicode("", py::arg("help") = "The column name as shown."));
    cls.sync_trait("dtype", Unicode("", py::arg("help") = "The column's data type as text."));
    // The counts and percentages are text traits, so assigning a plain number to one raises a
    // TraitError; set_unique_and_missings does the conversion.
    cls.sync_trait("unique_count", Unicode("", py::arg("help") = "Number of distinct values, e.g. '1,234'."));
    cls.sync_trait("unique_percent", Unicode("", py::arg("help") = "Share of distinct values, e.g. '65.3%'."));
    cls.sync_trait("missings_count", Unicode("", py::arg("help") = "Number of missing values, e.g. '12'."));
    cls.sync_trait("missings_percent", Unicode("", py::arg("help") = "Share of missing values, e.g. '0.1%'."));
    cls.sync_trait("loading", Bool(false, py::arg("help") = "Whether the statistics shown are preliminary."));
    cls.sync_trait("sample_size", Unicode("", py::arg("help") = "Number of sampled rows, e.g. '10,000'."));
    cls.method(fl::Fn("__init__",
                      "self, name='', dtype='', unique_count=0, unique_percent=0, missings_count=0, "
                      "missings_percent=0, loading=False, sample_size=0, **kwargs",
                      &glimpse_row_init));
    // An omitted argument resets its statistic instead of keeping it: a call with only
    // unique_count=5 also writes "0.0%", "0" and "0.0%" to the other three.
    cls.method(fl::Fn("set_unique_and_missings",
                      "self, unique_count=0, unique_percent=0, missings_count=0, missings_percent=0",
                      &set_unique_and_missings)
                   .doc(kSetDoc));
    cls.method(fl::callback_registration("on_click", "_click_callbacks", kOnClickDoc));
    // The key is the message type expected from the view, the value the attribute that holds the
    // callbacks to run.
    cls.method(fl::message_handler("_handle_message_from_js", {{"on_click", "_click_callbacks"}}));
    return fl::register_widget(cls.create());
}

}  // namespace

// The name given here must equal the extension module's file name, or Python finds no init
// function on import.
PYBIND11_MODULE(glimpse, m) {
    m.doc() = "The header and the column rows of the glimpse.";
    py::module_ widgets = py::module_::import("ipywidgets");
    build_glimpse_header(m, widgets.attr("Box"));
    build_glimpse_row(m, widgets.attr("Box"));
}
