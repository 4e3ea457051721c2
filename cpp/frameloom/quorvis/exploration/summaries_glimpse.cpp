// summaries_glimpse.cpp: the exploration module's overview of a frame and its glimpse, one
// row per column with its data type and its distinct and missing values (GlimpseTable,
// glimpse), and the small figures other views share (missing_values_count, percent_of_max,
// open_univariate_summary_callback). Rows are GlimpseRow widgets (front end: FlmGlimpseRowView).
#include "summaries.hpp"

#include <cmath>
#include <algorithm>
#include <vector>

namespace fl::quorvis {

namespace {

// More rows than this and the glimpse first shows the figures of a sample of this many rows.
constexpr Py_ssize_t kSampleRows = 10000;
// Rows are added to the table in boxes of this many: adding a row sends one small update
// (the box's children, or the table's boxes), never the whole list of rows again.
constexpr Py_ssize_t kRowsPerBox = 10;

const char* const kGlimpseTableDoc = R"(
    Create a glimpse on a dataset, typically containin column names, data types, number of missings
    and number of unique values.
    )";

py::object percent(py::object count, Py_ssize_t rows) {
    // A frame without rows has no share of anything; the glimpse of one is caught before.
    if (rows == 0) return py::float_(0.0);
    return count / py::int_(rows) * py::int_(100);
}

// The number of distinct texts of an object column, as astype(str).nunique() counts them,
// without turning every cell into text: the distinct cells are found first, and only they
// are read. Texts, None and NaN map to one text each; any other cell (a number among the
// texts, a list) may share its text with a different cell, and then every cell is written.
py::object object_text_count(py::handle column) {
    py::object uniques;
    try {
        uniques = global("pd").attr("unique")(column.attr("to_numpy")());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
        return column.attr("astype")(str_type()).attr("nunique")();
    }
    py::set texts;
    const py::str none_text("None"), nan_text("nan");
    for (py::handle value : uniques) {
        PyObject* cell = value.ptr();
        if (PyUnicode_CheckExact(cell)) {
            texts.add(value);
        } else if (cell == Py_None) {
            texts.add(none_text);
        } else if (PyFloat_CheckExact(cell) && std::isnan(PyFloat_AS_DOUBLE(cell))) {
            texts.add(nan_text);
        } else {
            return column.attr("astype")(str_type()).attr("nunique")();
        }
    }
    return py::int_(py::len(texts));
}

// ---------------------------------------------------------------- overview

// overview(df, with_preview=False, target=None, **kwargs)
py::object overview(const fl::Args& a) {
    py::object df = a.get("df"), target = a.get("target");
    py::dict kwargs = copy_of(a.get("kwargs"));
    py::object own_tabs = own_tabs_of(kwargs);
    py::object hint = global("get_function_hint")(fl::join({py::str("flm.plot("), text(global("DF_OLD")), py::str(")")}),
                                                 **kwargs);
    py::object lazy = global("new_lazy_widget_decorator");
    auto item = [](const char* title, py::object content) {
        py::dict entry;
        entry["title"] = title;
        entry["content"] = content;
        return entry;
    };
    py::list contents;
    contents.append(item("Glimpse", lazy(view_named("glimpse"), df, **kwargs)));
    contents.append(item("Predictor patterns", lazy(view_named("patterns"), df, **kwargs)));
    contents.append(item("Correlation Matrix", lazy(view_named("correlations"), df, target, **kwargs)));
    py::object tabs = global("lazy_tabs")(contents, **kwargs);
    if (!own_tabs.is_none()) {
        py::list content;
        content.append(hint);
        content.append(tabs);
        return in_own_tabs(own_tabs, "Overview", content);
    }
    return py::make_tuple(hint, tabs);
}

// ---------------------------------------------------------------- small figures

// missing_values_count(df, series_name, **kwargs)
py::object missing_values_count(const fl::Args& a) {
    FactsScope scope(a.get("df"), a.get("series_name"));
    return py::int_(scope.facts().missing());
}

// percent_of_max(value_list, max_value, **kwargs)
py::object percent_of_max(const fl::Args& a) {
    py::object largest = py::module_::import("builtins").attr("max")(a.get("value_list"));
    // Of nothing (a frame without rows) no part is a share: no bar rather than a failure.
    if (a.get("max_value").equal(py::int_(0))) return py::int_(0);
    return py::int_(largest / a.get("max_value") * py::int_(100));
}

// open_univariate_summary(widget): held (ColumnSummary, column, frame_history, parent_tabs, df)
py::object open_univariate_summary(const fl::Args& a) {
    py::dict keywords;
    keywords["column"] = a.held(1);
    keywords["frame_history"] = a.held(2);
    keywords["parent_tabs"] = a.held(3);
    if (!a.held(4).is_none()) keywords["df"] = a.held(4);
    a.held(0)(**keywords).attr("render_in")(a.held(3));
    return py::none();
}

// open_univariate_summary_callback(column, frame_history, parent_tabs, *, df=None)
py::object open_univariate_summary_callback(const fl::Args& a) {
    // Imported at every call: the module works without the interface's views until a
    // summary is opened.
    py::object column_summary = fl::from_import("frameloom.viz", "ColumnSummary");
    return fl::nested(a, fl::Fn("open_univariate_summary", "widget", &open_univariate_summary)
                             .hold({column_summary, a.get("column"), a.get("frame_history"), a.get("parent_tabs"), a.get("df")}));
}

// ---------------------------------------------------------------- GlimpseTable

// missings(self, df, column)
py::object glimpse_missings(const fl::Args& a) {
    const Py_ssize_t rows = py::len(a.get("df"));
    py::object count = a.get("df")[a.get("column")].attr("isna")().attr("sum")();
    return py::make_tuple(count, percent(count, rows));
}

// uniques(self, df, column)
py::object glimpse_uniques(const fl::Args& a) {
    const Py_ssize_t rows = py::len(a.get("df"));
    py::object column = a.get("df")[a.get("column")];
    py::object count = py::object(column.attr("dtype")).equal(py::str("object")) ? object_text_count(column)
                                                                      : py::object(column.attr("nunique")());
    return py::make_tuple(count, percent(count, rows));
}

// The frames the figures of each chosen column are computed on: the frame itself when the
// label names one column, else a frame of the one column meant (the n-th column of that
// label for its n-th occurrence in the list).
std::vector<py::object> column_frames(py::handle df, py::handle labels) {
    std::vector<py::object> frames;
    py::object columns = df.attr("columns");
    const bool unique = fl::truthy(columns.attr("is_unique"));
    py::dict seen;
    for (py::handle label : labels) {
        if (unique) {
            frames.push_back(py::reinterpret_borrow<py::object>(df));
            continue;
        }
        py::list positions = columns.attr("get_indexer_for")(py::make_tuple(label)).attr("tolist")();
        if (py::len(positions) <= 1) {
            frames.push_back(py::reinterpret_borrow<py::object>(df));
            continue;
        }
        const Py_ssize_t occurrence = seen.contains(label) ? seen[label].cast<Py_ssize_t>() : 0;
        seen[label] = occurrence + 1;
        py::object position = positions[std::min<Py_ssize_t>(occurrence, py::len(positions) - 1)];
        frames.push_back(df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)]
                             .attr("to_frame")());
    }
    return frames;
}

// init_embeddable(self, df, df_column_indices, frame_history=None, parent_tabs=None, **kwargs)
py::object glimpse_table_init(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df"), frame_history = a.get("frame_history"), parent_tabs = a.get("parent_tabs");
    py::list labels(a.get("df_column_indices"));
    self.attr("add_class")("frameloom-glimpse-table");
    py::object header = global("GlimpseHeader")();
    if (py::len(labels) == 0) return py::none();

    const bool large = py::len(df) > kSampleRows;
    py::object sample = df;
    if (large) {
        py::object generator = global("np").attr("random").attr("RandomState")(global("get_option")("global.random_seed"));
        py::object positions = generator.attr("choice")(py::len(df), py::arg("size") = kSampleRows);
        sample = df.attr("take")(positions);
    }
    // A call from a notebook has no frame history that the summary could take the frame from.
    py::object click_df = frame_history.is_none() ? df : py::object(py::none());
    py::object uniques = self.attr("uniques"), missings = self.attr("missings");
    py::object row_class = global("GlimpseRow"), on_click_of = global("open_univariate_summary_callback");
    py::object box = global("widgets").attr("VBox");

    std::vector<py::object> sample_frames = column_frames(sample, labels);
    std::vector<py::object> rows;
    py::list boxes;
    Py_ssize_t position = 0;
    for (py::handle label : labels) {
        py::object frame = sample_frames[position];
        py::tuple unique_figures = uniques(frame, label), missing_figures = missings(frame, label);
        py::object row = row_class(
            py::arg("name") = text(label), py::arg("dtype") = text(frame[label].attr("dtype")),
            py::arg("unique_count") = unique_figures[0], py::arg("unique_percent") = unique_figures[1],
            py::arg("missings_count") = missing_figures[0], py::arg("missings_percent") = missing_figures[1],
            py::arg("sample_size") = kSampleRows, py::arg("loading") = large);
        // The label itself: its text would name another column, or none, for a label that
        // is not a text (a number, a tuple).
        row.attr("on_click")(on_click_of(label, frame_history, parent_tabs, py::arg("df") = click_df));
        rows.push_back(row);
        if (position % kRowsPerBox == 0) {
            py::list first;
            first.append(row);
            boxes.append(box(first));
            py::list content;
            content.append(header);
            for (py::handle each : boxes) content.append(each);
            self.attr("set_content")(*py::tuple(content));
        } else {
            py::object last = boxes[py::len(boxes) - 1];
            py::list children(last.attr("children"));
            children.append(row);
            last.attr("children") = children;
        }
        ++position;
    }
    if (!large) return py::none();

    std::vector<py::object> frames = column_frames(df, labels);
    position = 0;
    for (py::handle label : labels) {
        py::object frame = frames[position];
        py::tuple unique_figures = uniques(frame, label), missing_figures = missings(frame, label);
        py::object row = rows[position];
        row.attr("set_unique_and_missings")(
            py::arg("unique_count") = unique_figures[0], py::arg("unique_percent") = unique_figures[1],
            py::arg("missings_count") = missing_figures[0], py::arg("missings_percent") = missing_figures[1]);
        row.attr("loading") = false;
        ++position;
    }
    return py::none();
}

// render_glimpse_table(df_column_indices): held (df, kwargs)
py::object render_glimpse_table(const fl::Args& a) {
    py::dict kwargs = a.held(1);
    return global("GlimpseTable")(a.held(0), py::arg("df_column_indices") = a.get("df_column_indices"), **kwargs);
}

// glimpse(df, outlet=None, loading=None, **kwargs)
py::object glimpse(const fl::Args& a) {
    py::object df = a.get("df"), outlet = a.get("outlet");
    py::dict kwargs = copy_of(a.get("kwargs"));
    py::object own_tabs = own_tabs_of(kwargs);
    py::object hint =
        global("get_function_hint")(fl::join({py::str("flm.glimpse("), text(global("DF_OLD")), py::str(")")}), **kwargs);
    py::object spacer = global("VSpace")("md");
    py::tuple shape = df.attr("shape");
    py::str thousands("{:,}");
    py::object heading = global("widgets").attr("HTML")(
        fl::join({py::str("<h4>"), thousands.format(shape[0]), py::str(" rows and "), thousands.format(shape[1]),
                  py::str(" columns</h4>")}));
    py::object render =
        fl::nested(a, fl::Fn("render_glimpse_table", "df_column_indices", &render_glimpse_table).hold({df, kwargs}));
    py::object reducer = global("ColumnsReducer")(py::arg("df") = df, py::arg("max_columns") = 100,
                                                  py::arg("on_render") = render, **kwargs);
    py::object notice = global("notification")("Click on a row for column details.", py::arg("type") = "info");
    py::list content;
    for (py::handle widget : {hint, heading, spacer, reducer, spacer, notice}) content.append(widget);
    show_in_outlet(outlet, own_tabs, "Glimpse", content);
    return outlet;
}

py::object build_glimpse_table(py::module_& m) {
    fl::ClassBuilder cls(m, "GlimpseTable", {m.attr("AsyncEmbeddable")}, kGlimpseTableDoc);
    cls.method(fl::Fn("missings", "self, df, column", &glimpse_missings)
                   .doc("(number of missing entries, their share of the rows in per cent) of `column`."));
    cls.method(fl::Fn("uniques", "self, df, column", &glimpse_uniques)
                   .doc("(number of distinct values, their share of the rows in per cent) of `column`; an "
                        "object column counts the distinct texts of its cells."));
    cls.method(fl::Fn("init_embeddable", "self, df, df_column_indices, frame_history=None, parent_tabs=None, **kwargs",
                      &glimpse_table_init));
    return cls.create();
}

}  // namespace

void define_overview(py::module_& m) {
    define(m,
           fl::Fn("overview", "df, with_preview=False, target=None, **kwargs", &overview)
               .doc("The overview of a frame: the glimpse, the predictor patterns and the correlation matrix, "
                    "each computed when its tab is first selected."),
           {"high_level_function", "embeddable_plain_blocking"});
}

void define_glimpse(py::module_& m) {
    define(m, fl::Fn("missing_values_count", "df, series_name, **kwargs", &missing_values_count)
                  .doc("The number of missing entries of the column `series_name` of `df`."));
    define(m, fl::Fn("percent_of_max", "value_list, max_value, **kwargs", &percent_of_max)
                  .doc("The largest value of `value_list` in per cent of `max_value`, truncated to an integer "
                       "(0 when `max_value` is 0)."));
    define(m, fl::Fn("open_univariate_summary_callback", "column, frame_history, parent_tabs, *, df=None",
                     &open_univariate_summary_callback)
                  .doc("A click handler that opens the summary of `column` in a new tab of `parent_tabs`. `df` "
                       "is the frame of a call from a notebook, which has no frame history."));
    build_glimpse_table(m);
    define(m,
           fl::Fn("glimpse", "df, outlet=None, loading=None, **kwargs", &glimpse)
               .doc("A glimpse of the columns of `df`: per column its data type and the number of its distinct "
                    "and missing values. A click on a row opens the column's summary."),
           {"high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async"});
}

}  // namespace fl::quorvis
