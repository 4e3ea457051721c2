// summaries_common.cpp: what the column summaries, glimpse and overview share: small text
// helpers, the tabs of a view called in a notebook, and the counts of a column that one
// column summary computes once for all its parts (see summaries.hpp).
#include "summaries.hpp"

namespace fl::quorvis {

namespace {

// The innermost scope of the summary being built on this thread. Only a pointer to a scope
// on the stack of a running call: no Python object outlives the call that owns it.
thread_local FactsScope* current_scope = nullptr;

bool same_label(py::handle a, py::handle b) {
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (equal < 0) {
        // A label that cannot be compared is simply another column.
        PyErr_Clear();
        return false;
    }
    return equal == 1;
}

// view(*args, **kwargs): held (name)
py::object call_named(const fl::Args& a) {
    const std::string name = a.held(0).cast<std::string>();
    py::dict kwargs = a.get("kwargs");
    return global(name.c_str())(*a.get("args"), **kwargs);
}

Py_ssize_t as_size(py::handle value) { return py::int_(py::reinterpret_borrow<py::object>(value)).cast<Py_ssize_t>(); }

}  // namespace

py::str text(py::handle value) { return py::str(value); }

py::object str_type() { return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type)); }

py::str escape_html(py::handle value) { return fl::from_import("frameloom.helper", "escape")(value); }

py::object view_named(const char* name) {
    return fl::Fn(name, "*args, **kwargs", &call_named).hold({py::str(name)}).module(py::str(kModule)).make();
}

py::dict copy_of(py::handle kwargs) { return kwargs.attr("copy")(); }

py::dict white_cells() {
    py::dict properties;
    properties["background-color"] = "white";
    return properties;
}

// The tab section of a view called in a notebook (`flm.glimpse(df)`): there is no interface
// whose tabs the views it opens (a column's summary) could go into, so the view brings its
// own, holds itself as the first tab and hands the tabs on as `parent_tabs`. None when the
// caller has tabs.
py::object own_tabs_of(py::dict& kwargs) {
    if (kwargs.contains("parent_tabs") && !kwargs["parent_tabs"].is_none()) return py::none();
    py::object tabs = fl::from_import("frameloom.viz", "NotebookTabs")();
    kwargs["parent_tabs"] = tabs;
    return tabs;
}

py::object in_own_tabs(py::object tabs, const char* title, py::list content) {
    tabs.attr("open_tab")(title, global("widgets").attr("VBox")(content), py::arg("closable") = false);
    return tabs;
}

void show_in_outlet(py::handle outlet, py::object own_tabs, const char* title, py::list content) {
    if (own_tabs.is_none()) {
        outlet.attr("children") = content;
        return;
    }
    py::list shown;
    shown.append(in_own_tabs(own_tabs, title, content));
    outlet.attr("children") = shown;
}

// ---------------------------------------------------------------- ColumnFacts

ColumnFacts::ColumnFacts(py::object series) : series_(std::move(series)), rows_(py::len(series_)) {}

bool ColumnFacts::is_object_dtype() const {
    return fl::to_string(series_.attr("dtype").attr("kind")) == "O" &&
           !fl::truthy(global("pd").attr("api").attr("types").attr("is_extension_array_dtype")(series_.attr("dtype")));
}

Py_ssize_t ColumnFacts::valid() {
    if (!valid_) valid_ = as_size(series_.attr("count")());
    return *valid_;
}

py::object ColumnFacts::counts() {
    if (counts_) return counts_;
    try {
        counts_ = global("value_counts")(series_);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError) || !is_object_dtype()) throw;
        // Lists or dicts in the cells: pandas cannot hash them, their texts can be counted.
        unhashable_ = true;
        counts_ = global("value_counts")(series_.attr("dropna")().attr("astype")(str_type()));
    }
    distinct_ = py::len(counts_);
    return counts_;
}

Py_ssize_t ColumnFacts::distinct() {
    if (distinct_) return *distinct_;
    // Cells of an object column may not be hashable: counting them tells, and the table of
    // an object column needs the counts anyway, as do the few values of a boolean or
    // categorical column. Other columns only need the number.
    const std::string kind = fl::to_string(series_.attr("dtype").attr("kind"));
    if (is_object_dtype() || kind == "b" || fl::to_string(series_.attr("dtype")) == "category") {
        counts();
    } else {
        distinct_ = as_size(series_.attr("nunique")());
    }
    return *distinct_;
}

bool ColumnFacts::unhashable() {
    if (is_object_dtype()) counts();
    return unhashable_;
}

// ---------------------------------------------------------------- FactsScope

FactsScope::FactsScope(py::handle df, py::handle label)
    : df_(py::reinterpret_borrow<py::object>(df)), label_(py::reinterpret_borrow<py::object>(label)) {
    for (FactsScope* scope = current_scope; scope; scope = scope->previous_) {
        if (scope->df_ && scope->df_.is(df_) && same_label(scope->label_, label_)) {
            facts_ = scope->facts_;
            return;
        }
    }
    open(df_[label_]);
}

FactsScope::FactsScope(py::handle series) {
    for (FactsScope* scope = current_scope; scope; scope = scope->previous_) {
        if (scope->facts_->series().is(series)) {
            facts_ = scope->facts_;
            return;
        }
    }
    open(py::reinterpret_borrow<py::object>(series));
}

void FactsScope::open(py::object series) {
    own_.emplace(std::move(series));
    facts_ = &*own_;
    previous_ = current_scope;
    current_scope = this;
    pushed_ = true;
}

FactsScope::~FactsScope() {
    if (pushed_) current_scope = previous_;
}

}  // namespace fl::quorvis
