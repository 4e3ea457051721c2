// grouping_common.cpp: see grouping_common.hpp.
#include "frameloom/py.hpp"
#include "frameloom/percent.hpp"
#include "frameloom/class_builder.hpp"

#include "grouping_common.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fl::grouping {

namespace {

// The mean absolute deviation of a group: what pandas' removed "mad" computed (missing
// values skipped). Works for numbers, dates and durations alike.
constexpr auto kMadFunction = "lambda s: (s - s.mean()).abs().mean()";

// The grouped table while it waits to be joined to the input rows.
constexpr auto kTmpFrame = "tmp_groupby_df";
constexpr auto kNoGroupbyColumns =
    "You did not select any columns to group by.<br>Please select some groupby column(s)";

// Names that pandas' DataFrameGroupBy.agg() takes as its own parameters: a named
// aggregation of that name would be bound to them, in either code form.
constexpr const char* kAggParameters[] = {"func", "engine", "engine_kwargs"};

// What a column holds, as far as aggregations care.
enum class Kind {
    Numbers, Booleans, Dates, Durations, Categories, OrderedCategories, Text, TextAndGaps, Mixed, Empty, Other
};

// Aggregations that every column accepts: they count, pick or number, never compute.
constexpr const char* kAnyColumn[] = {"size", "count", "first", "last", "nunique", "ngroup"};

bool among(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// Whether pandas 2 computes `aggregation` for a column of `kind` with the meaning of its
// label. Left out: what fails (sums of dates, means of text), what is deprecated (any/all
// of dates), what is meaningless (products of text, order of unordered categories), and
// the deviation of booleans (pandas casts the result back to booleans).
bool accepts(Kind kind, const char* aggregation) {
    for (const char* name : kAnyColumn)
        if (std::strcmp(name, aggregation) == 0) return true;
    switch (kind) {
        case Kind::Numbers:
            return true;
        case Kind::Booleans:
            return std::strcmp(aggregation, "mad") != 0;
        case Kind::Dates:
            return among(aggregation, {"mean", "median", "min", "max", "std", "sem", "mad", "idxmax", "idxmin"});
        case Kind::Durations:
            return among(aggregation, {"sum", "mean", "median", "min", "max", "std", "sem", "mad", "all", "any",
                                       "idxmax", "idxmin"});
        case Kind::OrderedCategories:
        case Kind::Text:
            return among(aggregation, {"min", "max", "idxmax", "idxmin"});
        default:
            return false;
    }
}

const char* describe(Kind kind) {
    switch (kind) {
        case Kind::Numbers: return "numbers";
        case Kind::Booleans: return "true/false values";
        case Kind::Dates: return "dates and times";
        case Kind::Durations: return "time durations";
        case Kind::Categories: return "categories without an order";
        case Kind::OrderedCategories: return "ordered categories";
        case Kind::Text: return "text";
        case Kind::TextAndGaps: return "text and missing values (change it to the string type to order it)";
        case Kind::Mixed: return "values of mixed types";
        case Kind::Empty: return "only missing values";
        default: return "values of the type %s";
    }
}

py::str escaped(const fl::Globals& g, py::handle value) { return g("escape")(value); }

// The position of the one column `label` names in `df`; refuses labels of several columns
// (pandas would give a frame where the code needs one column).
py::ssize_t one_column(const fl::Globals& g, py::handle df, py::handle label) {
    py::object location = df.attr("columns").attr("get_loc")(label);
    if (!py::isinstance<py::int_>(location))
        fl::raise(g("FrameloomError"),
                  "Several columns are named <b>%s</b>, so it cannot be told which one to use.<br>"
                  "Please rename the columns first",
                  py::make_tuple(escaped(g, label)));
    return location.cast<py::ssize_t>();
}

// What one pass over an object column finds without asking pandas: whether its values are
// text and gaps (None, NaN) only, at least one of them text, and whether a gap is among them.
// That is what pandas' infer_dtype calls "string" and its isna calls missing, found at once.
struct TextScan {
    bool text_only = false;
    bool gaps = false;
};

// The scan over `rows` object pointers `stride` bytes apart: plain C++, no Python call.
TextScan scan_text(const char* at, py::ssize_t rows, py::ssize_t stride) noexcept {
    bool text = false, gaps = false;
    for (py::ssize_t row = 0; row < rows; ++row, at += stride) {
        PyObject* value = *reinterpret_cast<PyObject* const*>(at);
        // The exact type first: text of str itself needs no look at the type's flags.
        if (Py_IS_TYPE(value, &PyUnicode_Type) || PyUnicode_Check(value))
            text = true;
        else if (value == Py_None || (PyFloat_Check(value) && std::isnan(PyFloat_AS_DOUBLE(value))))
            gaps = true;
        else
            return {};  // numbers, pd.NA, NaT, containers ...: pandas judges the column
    }
    return {text, gaps};
}

TextScan scan_text(py::handle series) {
    py::array values = py::array::ensure(series.attr("to_numpy")());
    if (!values || values.ndim() != 1 || values.dtype().kind() != 'O') return {};
    return scan_text(static_cast<const char*>(values.data()), values.shape(0), values.strides(0));
}

// What is learned of a column: plain data, no Python object, so that it can be kept for
// the rest of a step's run without keeping the frame.
struct Learned {
    std::optional<Kind> kind;  // without looking for gaps
    std::optional<bool> gaps;
    std::optional<TextScan> scan;
    bool text_objects = false;  // object dtype, text by its values
};

// What the hooks of the step run in progress learned of the columns of its input frame.
struct RunMemory {
    long long run = -1;
    std::uintptr_t frame = 0;  // compared only: the run itself holds its input frame
    std::vector<std::pair<py::ssize_t, Learned>> columns;
};

RunMemory& run_memory() {
    static RunMemory memory;
    return memory;
}

// The number of the step run in progress (the platform counts the runs), or -1 between runs.
long long step_run() {
    py::module_ helper = py::module_::import("frameloom.helper");
    if (fl::truthy(helper.attr("_no_step_running").attr("is_set")())) return -1;
    return helper.attr("_steps_run").cast<long long>();
}

std::uintptr_t identity(py::handle object) { return reinterpret_cast<std::uintptr_t>(object.ptr()); }

}  // namespace

// A column and what has been learned of it so far; each fact is learned when first asked.
class ColumnFacts {
public:
    ColumnFacts(const fl::Globals& g, py::object series, Learned learned)
        : g_(g), series_(std::move(series)), learned_(learned) {}

    const py::object& series() const { return series_; }
    const Learned& learned() const { return learned_; }

    // What the column holds, as far as aggregations care.
    Kind kind() {
        const Kind kind = kind_of_values();
        // pandas 2 cannot order text stored as objects once a value is missing. pandas 3 can,
        // but the step refuses it there too: its code then runs on either version.
        if (kind == Kind::Text && learned_.text_objects && gaps()) return Kind::TextAndGaps;
        return kind;
    }

    // kind() without looking for gaps: text stored as objects is Text, with gaps or without.
    Kind kind_of_values() {
        if (!learned_.kind) learned_.kind = find_kind();
        return *learned_.kind;
    }

    // Whether a value is missing (pandas' hasnans).
    bool gaps() {
        if (!learned_.gaps) learned_.gaps = fl::truthy(series_.attr("hasnans"));
        return *learned_.gaps;
    }

    // Whether the column holds objects that are all text or gaps, so that no list, dict or set
    // is among them. False for every other column, also where containers are unlikely.
    bool only_text() {
        if (!learned_.scan) {
            const bool objects = fl::truthy(types().attr("is_object_dtype")(series_.attr("dtype")));
            learned_.scan = objects ? scan_text(series_) : TextScan{};
            if (learned_.scan->text_only) learned_.gaps = learned_.scan->gaps;
        }
        return learned_.scan->text_only;
    }

private:
    py::object types() const { return g_("pd").attr("api").attr("types"); }

    Kind find_kind() {
        py::object pd = g_("pd"), types = this->types();
        py::object dtype = series_.attr("dtype");
        if (fl::is_instance(dtype, pd.attr("CategoricalDtype")))
            return fl::truthy(dtype.attr("ordered")) ? Kind::OrderedCategories : Kind::Categories;
        if (fl::truthy(types.attr("is_bool_dtype")(dtype))) return Kind::Booleans;
        if (fl::truthy(types.attr("is_datetime64_any_dtype")(dtype))) return Kind::Dates;
        if (fl::truthy(types.attr("is_timedelta64_dtype")(dtype))) return Kind::Durations;
        if (fl::truthy(types.attr("is_numeric_dtype")(dtype))) return Kind::Numbers;
        if (fl::truthy(types.attr("is_object_dtype")(dtype))) return object_kind(types);
        if (fl::truthy(types.attr("is_string_dtype")(dtype))) return Kind::Text;
        return Kind::Other;
    }

    // An object column is what its values are: numbers read from a file, text, or a mix.
    // Text and gaps alone are told by the scan; pandas judges any other mix.
    Kind object_kind(py::handle types) {
        learned_.text_objects = only_text();
        if (learned_.text_objects) return Kind::Text;
        const std::string inferred = fl::to_string(types.attr("infer_dtype")(series_, py::arg("skipna") = true));
        if (inferred == "string") {
            learned_.text_objects = true;
            return Kind::Text;
        }
        if (inferred == "integer" || inferred == "floating" || inferred == "mixed-integer-float" ||
            inferred == "decimal")
            return Kind::Numbers;
        if (inferred == "boolean") return Kind::Booleans;
        if (inferred == "empty") return Kind::Empty;
        if (inferred == "mixed" || inferred == "mixed-integer") return Kind::Mixed;
        return Kind::Other;
    }

    fl::Globals g_;
    py::object series_;
    Learned learned_;
};

FrameColumns::FrameColumns(const fl::Globals& g, py::object df) : g_(g), df_(std::move(df)), run_(step_run()) {}

// Keeps what was learned for the rest of the run; a new run, or another frame, starts afresh.
FrameColumns::~FrameColumns() {
    if (run_ < 0) return;
    RunMemory& memory = run_memory();
    if (memory.run != run_ || memory.frame != identity(df_)) {
        memory.run = run_;
        memory.frame = identity(df_);
        memory.columns.clear();
    }
    for (const auto& [location, facts] : known_) {
        auto kept = std::find_if(memory.columns.begin(), memory.columns.end(),
                                 [&](const auto& column) { return column.first == location; });
        if (kept != memory.columns.end())
            kept->second = facts->learned();
        else
            memory.columns.emplace_back(location, facts->learned());
    }
}

ColumnFacts& FrameColumns::of(py::handle label) {
    const py::ssize_t location = one_column(g_, df_, label);
    for (auto& known : known_)
        if (known.first == location) return *known.second;
    Learned learned;
    const RunMemory& memory = run_memory();
    if (run_ >= 0 && memory.run == run_ && memory.frame == identity(df_))
        for (const auto& column : memory.columns)
            if (column.first == location) learned = column.second;
    py::object series = df_.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), location)];
    known_.emplace_back(location, std::make_unique<ColumnFacts>(g_, std::move(series), learned));
    return *known_.back().second;
}

bool contains(py::handle container, py::handle item) {
    const int found = PySequence_Contains(container.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

std::vector<ResultColumn> result_columns(py::handle triples) {
    std::vector<ResultColumn> out;
    for (py::handle triple : triples) {
        py::tuple t = py::reinterpret_borrow<py::object>(triple);
        out.push_back({t[0], t[1], t[2]});
    }
    return out;
}

py::list to_python(const std::vector<ResultColumn>& columns) {
    py::list out;
    for (const ResultColumn& c : columns) out.append(py::make_tuple(c.column, c.aggregation, c.name));
    return out;
}

bool is_group_number(py::handle aggregation) {
    return py::isinstance<py::str>(aggregation) && aggregation.cast<std::string>() == kGroupNumber;
}

py::str result_name(py::handle column, py::handle aggregation) {
    return fl::join({py::str(column), py::str("_"), py::str(aggregation)});
}

bool usable_as_keyword_argument(py::handle name) {
    if (!py::isinstance<py::str>(name) || !fl::truthy(name.attr("isidentifier")())) return false;
    if (fl::truthy(py::module_::import("keyword").attr("iskeyword")(name))) return false;
    py::object normalized = py::module_::import("unicodedata").attr("normalize")("NFKC", name);
    return normalized.equal(name);
}

py::str aggregation_code(const fl::Globals& g, py::handle aggregation) {
    if (py::isinstance<py::str>(aggregation) && aggregation.cast<std::string>() == "mad") return py::str(kMadFunction);
    return g("string_to_code")(aggregation);
}

py::str aggregation_list_item(const fl::Globals& g, py::handle aggregation) {
    if (py::isinstance<py::str>(aggregation) && aggregation.cast<std::string>() == "mad")
        return fl::join({py::str("('mad', "), py::str(kMadFunction), py::str(")")});
    return g("string_to_code")(aggregation);
}

py::object input_df(py::handle step) {
    py::object history = step.attr("frame_history");
    if (!history.is_none() && !fl::truthy(history.attr("is_new_transformation")(step))) {
        py::object before = history.attr("get_penultimate_df")();
        if (!before.is_none()) return before;
    }
    return step.attr("get_df")();
}

void check_group_columns(const fl::Globals& g, FrameColumns& frame, py::handle keys) {
    if (!py::len(keys)) fl::raise(g("FrameloomError"), py::str(kNoGroupbyColumns));
    py::list seen;
    for (py::handle key : keys) {
        if (contains(seen, key))
            fl::raise(g("FrameloomError"), "<b>%s</b> is chosen more than once to group by.<br>Please choose it once",
                      py::make_tuple(escaped(g, key)));
        seen.append(key);
        frame.of(key);
    }
    // Columns of text and gaps hold no containers: the scan that told so is not made again.
    py::list unknown;
    for (py::handle key : keys)
        if (!frame.of(key).only_text()) unknown.append(key);
    if (py::len(unknown)) g("refuse_unhashable_columns")(frame.df(), unknown, "cannot form groups");
}

void check_aggregations(const fl::Globals& g, FrameColumns& frame, const std::vector<ResultColumn>& columns) {
    if (columns.empty())
        fl::raise(g("FrameloomError"),
              py::str("You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation"));
    for (const ResultColumn& c : columns) {
        ColumnFacts& facts = frame.of(c.column);
        const Kind kind = facts.kind();
        const std::string aggregation = fl::to_string(c.aggregation);
        // pandas' grouped median counts a missing date or duration as the smallest value.
        if (aggregation == "median" && (kind == Kind::Dates || kind == Kind::Durations) && facts.gaps())
            fl::raise(g("FrameloomError"),
                      "<b>Median</b> cannot be calculated for the column <b>%s</b> while it has missing values: "
                      "pandas would count them as the earliest values.<br>"
                      "Please fill or drop the missing values first, or choose another aggregation",
                      py::make_tuple(escaped(g, c.column)));
        if (aggregation == "nunique" && !facts.only_text()) {
            py::list column;
            column.append(c.column);
            g("refuse_unhashable_columns")(frame.df(), column, "cannot be counted as distinct values");
        }
        if (accepts(kind, aggregation.c_str())) continue;
        py::object label = c.aggregation;
        for (py::handle option : g("AGGREGATION_OPTIONS"))
            if (py::object(option[py::int_(1)]).equal(c.aggregation)) label = option[py::int_(0)];
        py::str holds = kind == Kind::Other
                            ? fl::percent(describe(kind), py::make_tuple(escaped(g, facts.series().attr("dtype"))))
                            : py::str(describe(kind));
        fl::raise(g("FrameloomError"),
                  "<b>%s</b> cannot be calculated for the column <b>%s</b>, which holds %s.<br>"
                  "Please choose another aggregation for it, or change its data type first",
                  py::make_tuple(escaped(g, label), escaped(g, c.column), holds));
    }
}

void check_result_names(const fl::Globals& g, py::handle df, py::handle keys,
                        const std::vector<ResultColumn>& columns, bool merge, const char* existing_advice) {
    py::list taken;
    if (!merge)
        for (py::handle key : keys) taken.append(key);
    py::object frame_columns = df.attr("columns");
    for (const ResultColumn& c : columns) {
        if (!is_group_number(c.aggregation)) {
            for (const char* reserved : kAggParameters)
                if (c.name.equal(py::str(reserved)))
                    fl::raise(g("FrameloomError"),
                              "<b>%s</b> cannot name a result column: pandas' aggregation keeps this name for "
                              "itself.<br>Please choose another name",
                              py::make_tuple(escaped(g, c.name)));
        }
        if (contains(taken, c.name))
            fl::raise(g("FrameloomError"),
                      "The result would have two columns named <b>%s</b>.<br>"
                      "Please change the calculations so that every result column has a name of its own",
                      py::make_tuple(escaped(g, c.name)));
        taken.append(c.name);
        if (merge && contains(frame_columns, c.name))
            fl::raise(g("FrameloomError"), "The dataframe already has a column named <b>%s</b>.<br>%s",
                      py::make_tuple(escaped(g, c.name), py::str(existing_advice)));
    }
}

py::dict robust_aggregation_dict(py::handle name, py::handle column, py::handle aggregation) {
    py::dict entry;
    entry[name] = py::make_tuple(column, aggregation);
    return entry;
}

py::str simple_aggregation_code(const fl::Globals& g, py::handle name, py::handle column, py::handle aggregation) {
    return fl::join({py::str(name), py::str("=("), g("string_to_code")(column), py::str(", "),
                     aggregation_code(g, aggregation), py::str(")")});
}

py::str robust_aggregation_code(const fl::Globals& g, py::handle rows) {
    py::dict named;
    for (py::handle row : rows) named.attr("update")(row.attr("get_robust_aggregation_dict")());
    py::list entries;
    py::object string_to_code = g("string_to_code");
    for (auto item : named) {
        py::tuple pair = py::reinterpret_borrow<py::object>(item.second);
        entries.append(fl::join({string_to_code(item.first), py::str(": ("), string_to_code(pair[0]), py::str(", "),
                                 aggregation_code(g, pair[1]), py::str(")")}));
    }
    return fl::join({py::str("**{"), fl::join(", ", entries), py::str("}")});
}

py::str groupby_call(const fl::Globals& g, FrameColumns& frame, py::handle keys) {
    bool categorical = false, unordered = false;
    for (py::handle key : keys) {
        // Whether text has gaps does not matter here: that is left unasked.
        const Kind kind = frame.of(key).kind_of_values();
        categorical = categorical || kind == Kind::Categories || kind == Kind::OrderedCategories;
        unordered = unordered || kind == Kind::Mixed;
    }
    py::list options;
    // One row per group that occurs, as for every other dtype (and no warning on pandas 2.1+).
    if (categorical) options.append(py::str("observed=True"));
    // pandas sorts the groups, which fails for keys of mixed types: they keep the order in
    // which they first occur.
    if (unordered) options.append(py::str("sort=False"));
    py::str keys_code = g("string_to_code")(keys);
    if (py::len(options)) keys_code = fl::join({keys_code, py::str(", "), fl::join(", ", options)});
    return fl::join({py::str(g("DF_OLD")), py::str(".groupby("), keys_code, py::str(")")});
}

py::str aggregation_call(py::handle code) {
    py::str text(code);
    if (py::len(text) == 0) return py::str("[[]].first()");
    return fl::join({py::str(".agg("), text, py::str(")")});
}

py::str normalization_code(const fl::Globals& g, py::handle df_name, bool flatten,
                           const std::vector<ResultColumn>& columns, bool reset_index) {
    py::str name(df_name);
    py::list lines;
    if (flatten)
        lines.append(fl::join({name, py::str(".columns = ['_'.join(map(str, multi_index)) for multi_index in "),
                               name, py::str(".columns.ravel()]")}));
    // The group numbers are the rows' positions: the table holds one row per group, in the
    // order that pandas numbers the groups.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_group_number(columns[i].aggregation)) continue;
        lines.append(fl::join({name, py::str(".insert("), py::str(py::int_(i)), py::str(", "),
                               g("string_to_code")(columns[i].name), py::str(", range(len("), name,
                               py::str(")))")}));
    }
    if (py::len(lines) == 0) return py::str(reset_index ? ".reset_index()" : "");
    if (reset_index) lines.append(fl::join({name, py::str(" = "), name, py::str(".reset_index()")}));
    return fl::join({py::str("\n"), fl::join("\n", lines)});
}

py::str join_code(py::handle df_new, py::handle df_old, py::handle table, py::handle keys_code) {
    return fl::join({py::str(df_new), py::str(" = "), py::str(df_old), py::str(".join("), py::str(table),
                     py::str(", on="), py::str(keys_code), py::str(")")});
}

py::object aggregation_target(const fl::Globals& g, bool merge) {
    return merge ? py::object(py::str(kTmpFrame)) : g("DF_NEW");
}

py::str with_join(const fl::Globals& g, py::handle code, bool merge, py::handle keys) {
    if (!merge) return py::str(code);
    return fl::join({py::str(code), py::str("\n"),
                     join_code(g("DF_NEW"), g("DF_OLD"), py::str(kTmpFrame), g("string_to_code")(keys))});
}

// ---------------------------------------------------------------- the steps

bool merges(py::handle step) { return fl::truthy(step.attr("merge_result").attr("value")); }

py::object groupby_keys(py::handle step) { return py::list(step.attr("groupby_columns").attr("value")); }

void init_step(const fl::Args& a, const fl::Globals& g, const char* merge_width) {
    py::object step = a.self();
    fl::init_super(a);
    py::list options;
    for (py::handle column : step.attr("get_df")().attr("columns")) {
        py::object label = py::reinterpret_borrow<py::object>(column);
        options.append(py::make_tuple(py::str(label), label));
    }
    step.attr("groupby_columns") =
        g("Multiselect")(py::arg("options") = options, py::arg("placeholder") = "Choose column(s)",
                         py::arg("focus_after_init") = true, py::arg("width") = "lg");
    step.attr("aggregation_section") = g("AggregationSection")(step);
    step.attr("merge_result") =
        g("Singleselect")(py::arg("placeholder") = "Choose style", py::arg("options") = g("MERGE_RESULT_OPTIONS"),
                          py::arg("set_soft_value") = true, py::arg("width") = merge_width);
}

void render_step(const fl::Globals& g, py::handle step, const char* title, const char* heading, const char* gap) {
    step.attr("set_title")(title);
    py::object html = g("widgets").attr("HTML");
    py::list children;
    children.append(html(heading));
    children.append(step.attr("groupby_columns"));
    if (gap) children.append(html(gap));
    children.append(step.attr("aggregation_section"));
    children.append(html("and store result as"));
    children.append(step.attr("merge_result"));
    children.append(step.attr("new_df_name_input"));
    step.attr("set_content")(g("widgets").attr("VBox")(py::tuple(children)));
}

void init_section_rows(const fl::Globals& g, py::handle section, const char* heading) {
    section.attr("init_selector_group")("add calculation");
    section.attr("children") = py::make_tuple(g("widgets").attr("HTML")(heading), section.attr("selector_group"),
                                              section.attr("add_selector_button"));
}

py::dict step_metainfos(py::handle step) {
    py::dict metainfos;
    metainfos["groupby_type"] = step.attr("merge_result").attr("label");
    metainfos["groupby_columns_count"] = py::len(step.attr("groupby_columns").attr("value"));
    return metainfos;
}

py::object has_valid_simple_syntax(const fl::Args& a) {
    py::object name;
    try {
        name = a.self().attr("get_new_column_name")();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::bool_(false);
    }
    return py::bool_(usable_as_keyword_argument(name));
}

void import_common(py::module_& m) {
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("pd") = py::module_::import("pandas");
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "FrameloomError", "string_to_code", "escape",
                             "refuse_unhashable_columns"})
        m.attr(name) = fl::from_import("frameloom.helper", name);
    for (const char* name : {"Multiselect", "Singleselect"}) m.attr(name) = fl::from_import("frameloom.widgets", name);
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin"})
        m.attr(name) = fl::from_import("frameloom.transformations.step_scaffolding", name);
}

py::object reset_preview_columns_selection(const fl::Args& a) { return py::bool_(!merges(a.self())); }

py::object test_select_merge_result(const fl::Args& a) {
    a.self().attr("merge_result").attr("value") = a.get("merge_result");
    return py::none();
}

}  // namespace fl::grouping
