// normalization.cpp: the normalization that makes any frame or series fit for the interface,
// of the caller's frame when the manager is made and of each step's result.
#include "frame_history.hpp"

namespace fl::history {

// A new frame that shares the values of `df`: labels can then be set on it without
// touching `df` and without copying data that does not change.
py::object shallow_copy(py::handle df) {
    return py::reinterpret_borrow<py::object>(df).attr("copy")(py::arg("deep") = false);
}

namespace {

// Appended to the description of a step, at most once per normalization run, by
// maybe_normalize_transformation. The leading blank separates it from the description.
constexpr auto kNormalizedSuffix = " and, afterwards, normalized dataframe";

// The two names divide the generated code: lines for the caller's frame, put before all steps,
// rebind DF_OLD, while lines added to a step rebind DF_NEW. Mixing them up would make a step's
// code normalize its input instead of its result.
py::object df_old() { return global("DF_OLD"); }
py::object df_new() { return global("DF_NEW"); }

// A list literal for generated code; string_to_code writes numpy scalars as Python ones.
py::object list_literal(py::handle values) {
    // The values may come as a pandas Index or another iterable; they are made a plain list first
    // so that the generated text is a list literal.
    return global("string_to_code")(py::list(py::reinterpret_borrow<py::object>(values)));
}

// The labels replace all columns by position, so there must be exactly one for each column; pandas
// raises a ValueError otherwise. The assignment lands on the shallow copy, which is why callers
// can pass the user's own frame.
py::object with_columns(py::handle df, py::object labels) {
    py::object frame = shallow_copy(df);
    frame.attr("columns") = labels;
    return frame;
}

// "{}_{}".format(label, counter): Python's text of the label, as the exported code reads it.
py::object suffixed(py::handle label, long counter) {
    // The result is a text whatever the type of the label: "a" with 2 gives "a_2", and the number
    // 5 with 3 gives "5_3".
    return py::str("{}_{}").attr("format")(label, counter);
}

// A membership test with Python's `in` over a growing list, fast for hashable labels.
class SeenLabels {
public:
    // Asks the set while all labels so far were hashable, and the list otherwise. The first
    // unhashable label switches to the list for good, which keeps the answer right at the cost of
    // a linear search.
    bool contains(py::handle label) {
        if (hashable_) {
            const int found = PySet_Contains(set_.ptr(), label.ptr());
            if (found >= 0) return found == 1;
            // A TypeError is taken as the sign of an unhashable label. Any other exception, such
            // as one raised by a label's own comparison, goes on to the caller.
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            // The error indicator must be cleared before the next Python call, as calling into the
            // interpreter with an exception still set is not allowed.
            PyErr_Clear();
            hashable_ = false;
        }
        const int found = PySequence_Contains(list_.ptr(), label.ptr());
        if (found < 0) throw py::error_already_set();
        return found == 1;
    }
    // The list receives every label, the set only those added while hashing worked. The list is
    // thus complete at any time, which is what makes the switch in contains() possible without
    // copying anything.
    void add(py::handle label) {
        list_.append(label);
        if (hashable_ && PySet_Add(set_.ptr(), label.ptr()) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
            PyErr_Clear();
            hashable_ = false;
        }
    }
    // Returns a reference to the internal list, in the order of adding, and not a copy. The
    // callers here ask for it after the last add().
    py::list list() const { return list_; }

private:
    py::set set_;
    py::list list_;
    bool hashable_ = true;
};

// The names pandas' reset_index() gives the index levels.
py::list pandas_reset_names(py::handle df) {
    // Must be given a DataFrame, since the test for "index" below asks for a column. For levels
    // named "city" and None the result is ["city", "level_1"]: the number is the level's position,
    // with named levels counted too.
    py::object index = df.attr("index");
    py::list names;
    if (is_instance(index, global("pd").attr("MultiIndex"))) {
        long level = 0;
        for (py::handle name : index.attr("names")) {
            names.append(name.is_none() ? py::object(py::str("level_" + std::to_string(level)))
                                        : py::reinterpret_borrow<py::object>(name));
            ++level;
        }
    } else {
        py::object name = index.attr("name");
        if (name.is_none()) {
            // An unnamed single index becomes "index", or "level_0" when a column "index" exists.
            // Whether "level_0" is taken as well is not looked at here; free_reset_names does
            // that.
            const bool index_taken = df.attr("__contains__")("index").cast<bool>();
            name = py::str(index_taken ? "level_0" : "index");
        }
        names.append(name);
    }
    return names;
}

// None when reset_index() can insert the index levels under pandas' own names; otherwise
// those names made free by the unique-name rule (pandas would refuse to insert a level
// whose name is already a column).
py::object free_reset_names(py::handle df) {
    // Takes the names pandas would use and looks for trouble first. With an unnamed index and the
    // columns "index" and "level_0", pandas' name is "level_0", which is taken; the second loop
    // tries "level_0_2", finds it free, and the result is ["level_0_2"].
    py::list names = pandas_reset_names(df);
    py::object columns = df.attr("columns");
    SeenLabels taken;
    bool clash = false;
    for (py::handle name : names) {
        // There are two kinds of clash: a level named like a column, and two levels with the same
        // name. The second is why the names already visited are collected.
        if (columns.attr("__contains__")(name).cast<bool>() || taken.contains(name)) clash = true;
        taken.add(name);
    }
    if (!clash) return py::none();
    // On a clash the full list is built, since reset_index(names=...) needs a name for each level.
    // Levels without a clash keep their names: two levels both called "a", with no such column,
    // become "a" and "a_2".
    SeenLabels chosen;
    for (py::handle name : names) {
        py::object candidate = py::reinterpret_borrow<py::object>(name);
        long counter = 1;
        // A candidate has to be free among the columns and among the levels named so far. The
        // suffix is always put on the original name, so the attempts run "a_2", "a_3" and not
        // "a_2_3".
        while (columns.attr("__contains__")(candidate).cast<bool>() || chosen.contains(candidate)) {
            ++counter;
            candidate = suffixed(name, counter);
        }
        chosen.add(candidate);
    }
    return chosen.list();
}

// The index levels become the first columns of a new frame. Under copy-on-write the new
// frame shares the values of `df`: a plain reset_index() deep-copies every column otherwise,
// although their values stay the same.
py::object reset_index(py::handle df, py::handle names) {
    py::dict kwargs;
    // The argument is left out when the names are None, so that the call is the plain one which
    // reset_index_call writes for the same value.
    if (!names.is_none()) kwargs["names"] = names;
    py::object frame = py::reinterpret_borrow<py::object>(df);
    // The call runs inside the context manager that _copy_on_write returns, so the setting covers
    // this one reset_index() only.
    return fl::within(global("_copy_on_write")(), [&] { return frame.attr("reset_index")(**kwargs); });
}

// ".reset_index()" or ".reset_index(names=[...])": the same call that built the frame.
py::object reset_index_call(py::handle names) {
    // Has to take the same branch as reset_index above: both decide by whether names is None. If
    // they differed, the exported code would build other column names than the frame on the screen
    // has.
    if (names.is_none()) return text(".reset_index()");
    return join({text(".reset_index(names="), list_literal(names), text(")")});
}

// Each label's text form; a text stays the very same object.
py::list string_labels(py::handle columns) {
    // The label 1 becomes "1" and "a" stays "a". Labels that differ only by type, such as 1 and
    // "1", coincide afterwards, which is left to the renaming of duplicates.
    py::list labels;
    for (py::handle label : columns) {
        if (PyUnicode_Check(label.ptr())) labels.append(label);
        else labels.append(py::str(label));
    }
    return labels;
}

// Multi-level labels joined with "_", each level value in its text form.
py::list flat_labels(py::handle columns) {
    // Each column label is a tuple of level values: ("a", 1) gives "a_1", and an empty second
    // level, ("a", ""), gives "a_". Different tuples can give the same text, for instance ("a_b",
    // "c") and ("a", "b_c"), so duplicates have to be handled after this.
    py::list labels;
    py::str separator("_");
    for (py::handle levels : py::reinterpret_borrow<py::object>(columns).attr("ravel")()) {
        py::list parts;
        // join accepts only texts, so numbers, dates and other level values are converted one by
        // one.
        for (py::handle value : levels) parts.append(py::str(value));
        labels.append(separator.attr("join")(parts));
    }
    return labels;
}

}  // namespace

// ---------------------------------------------------------------- normalization: tests

py::object is_valid_df_index(const fl::Args& a) {
    // Accepts an unnamed integer index of one level. The values are not looked at: the int64 index
    // [0, 2, 5] that a row filter leaves is valid and is not reset, so row labels with gaps or
    // repeats must be expected.
    py::object pd = global("pd");
    py::object index = a.get("df").attr("index");
    const bool integer_index = is_instance(index, pd.attr("RangeIndex")) ||
                               (is_instance(index, pd.attr("Index")) &&
                                fl::to_string(index.attr("dtype")) == "int64");
    // An integer index with a name is not accepted; the reset then turns it into a column of that
    // name, which keeps its values visible as data.
    const bool valid = integer_index && index.attr("name").is_none() &&
                       !is_instance(index, pd.attr("MultiIndex")) &&
                       !truthy(pd.attr("api").attr("types").attr("is_datetime64_any_dtype")(index));
    return py::bool_(valid);
}

// A frame without columns passes, as there is no label to object to. Multi-level labels are tuples
// and fail.
py::object all_columns_are_strings(const fl::Args& a) {
    for (py::handle label : a.get("df").attr("columns"))
        if (!PyUnicode_Check(label.ptr())) return py::bool_(false);
    return py::bool_(true);
}

// Compares the number of entries with the number of distinct ones: ["a", "a"] gives 2 against 1.
// The entries must be hashable, else building the set raises a TypeError.
py::object has_duplicate_list_entries(const fl::Args& a) {
    py::object entries = a.get("list_");
    return py::bool_(py::len(entries) != py::len(py::set(entries)));
}

// Goes from left to right and keeps the first occurrence of a label. ["a", "a", "a_2"] gives "a",
// then "a_2", and the third label, now taken, becomes "a_2_2". An originally unique label can thus
// be renamed because an earlier duplicate took its text.
py::object create_unique_column_names(const fl::Args& a) {
    SeenLabels result;
    for (py::handle label : a.get("duplicate_columns")) {
        py::object candidate = py::reinterpret_borrow<py::object>(label);
        long counter = 1;
        // The counter starts anew for each label and is raised before use, so the first suffix
        // tried is _2. A third "a" finds "a_2" taken and ends at "a_3".
        while (result.contains(candidate)) {
            ++counter;
            candidate = suffixed(label, counter);
        }
        result.add(candidate);
    }
    return result.list();
}

py::object df_needs_normalization(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    py::object pd = global("pd");
    // The Series test must stay first: a Series has no columns attribute, and the short-circuit of
    // || keeps the later tests from asking for it.
    const bool needs = is_instance(df, pd.attr("Series")) ||
                       is_instance(df.attr("columns"), pd.attr("MultiIndex")) ||
                       !truthy(self.attr("_is_valid_df_index")(df)) ||
                       !truthy(self.attr("_all_columns_are_strings")(df)) ||
                       truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    return py::bool_(needs);
}

// ---------------------------------------------------------------- normalization: construction

py::object maybe_perform_normalization(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    // The order matters. A Series needs columns before anything can look at them, and the columns
    // are flattened before the reset adds index levels beside them. Text conversion follows the
    // reset because level names may be numbers, and duplicates come last because the earlier steps
    // can create them: a level "0" beside a column 0 gives "0" twice, then "0" and "0_2".
    for (const char* normalizer : {"_maybe_convert_series_to_frame", "_maybe_flatten_columns", "_maybe_reset_index",
                                   "_maybe_turn_column_names_into_strings",
                                   "_maybe_rename_duplicate_column_names"})
        df = self.attr(normalizer)(df);
    return df;
}

// The construction-path normalizers set their flag and return a new frame when they change
// something; the frame they are given is never changed.
py::object maybe_convert_series_to_frame(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = is_instance(df, global("pd").attr("Series"));
    // The flag is written whether or not the normalizer applies, so False is recorded as well and
    // the readers of the flags find a value.
    self.attr("_converted_to_frame") = py::bool_(applies);
    // An unnamed Series gets the column label 0 from pandas, which the later text conversion turns
    // into "0".
    return applies ? df.attr("to_frame")() : df;
}

py::object maybe_flatten_columns(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = is_instance(df.attr("columns"), global("pd").attr("MultiIndex"));
    self.attr("_flattened_columns") = py::bool_(applies);
    // When nothing applies, the very same object is returned, not a copy. A caller that gets the
    // result must still treat it as possibly the user's own frame.
    return applies ? with_columns(df, flat_labels(df.attr("columns"))) : df;
}

py::object maybe_reset_index(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = !truthy(self.attr("_is_valid_df_index")(df));
    self.attr("_did_reset_index") = py::bool_(applies);
    // None covers two cases, no reset at all and a reset under pandas' own names. Which of them
    // holds is told by _did_reset_index, not by the names.
    py::object names = applies ? free_reset_names(df) : py::none();
    // Read by the lines before all steps, so the export names the levels the same way.
    self.attr("_reset_index_names") = names;
    return applies ? reset_index(df, names) : df;
}

py::object maybe_turn_column_names_into_strings(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = !truthy(self.attr("_all_columns_are_strings")(df));
    self.attr("_turned_column_names_into_strings") = py::bool_(applies);
    return applies ? with_columns(df, string_labels(df.attr("columns"))) : df;
}

py::object maybe_rename_duplicate_column_names(const fl::Args& a) {
    py::object self = a.self(), df = a.get("df");
    const bool applies = truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    self.attr("_renamed_duplicate_columns") = py::bool_(applies);
    if (!applies) return df;
    py::object names = self.attr("create_unique_column_names")(df.attr("columns"));
    // Set only when labels were renamed, unlike the flag. Readers therefore have to check
    // _renamed_duplicate_columns first, as maybe_add_initial_normalization_code does.
    self.attr("_renamed_column_names") = names;
    return with_columns(df, names);
}

// True as soon as one of the five flags is set. A new normalizer needs its flag in this list, or
// the history view would leave out the heading above its line.
py::object df_was_normalized(const fl::Args& a) {
    py::object self = a.self();
    for (const char* flag : {"_converted_to_frame", "_flattened_columns", "_did_reset_index",
                             "_turned_column_names_into_strings", "_renamed_duplicate_columns"})
        if (truthy(self.attr(flag))) return py::bool_(true);
    return py::bool_(false);
}

py::object maybe_add_initial_normalization_code(const fl::Args& a) {
    // Appends one line for each flag to the given code, in the order in which
    // maybe_perform_normalization applied the changes. Each line works on the frame as the
    // previous line left it, so the two orders have to stay equal.
    py::object self = a.self(), code = a.get("code");
    py::object old = df_old(), line_break = text("\n");
    if (truthy(self.attr("_converted_to_frame")))
        code = join({code, old, text(" = "), old, text(".to_frame()"), line_break});
    if (truthy(self.attr("_flattened_columns")))
        code = join({code, old,
                     text(".columns = [\"_\".join([str(index) for index in multi_index]) for multi_index in "), old,
                     text(".columns.ravel()]"), line_break});
    // Passes on the names stored by maybe_reset_index, so the exported call matches the one that
    // was made. A manager without that attribute is treated like one with None and gets a plain
    // ".reset_index()".
    if (truthy(self.attr("_did_reset_index")))
        code = join({code, old, text(" = "), old,
                     reset_index_call(py::getattr(self, "_reset_index_names", py::none())), line_break});
    if (truthy(self.attr("_turned_column_names_into_strings")))
        code = join({code, old, text(".columns = [str(column) for column in "), old, text(".columns]"), line_break});
    // The new labels are written out as a literal list, since the suffix rule lives here and is
    // not part of the exported code. The list fits only a frame with the same columns in the same
    // order.
    if (truthy(self.attr("_renamed_duplicate_columns")))
        code = join({code, old, text(".columns = "), list_literal(self.attr("_renamed_column_names")), line_break});
    return code;
}

// The lines of the normalization block of the history view, heading first; none when the
// caller's frame needed no normalization.
std::vector<const char*> normalization_lines(py::handle self) {
    // The entries point to string literals, which exist for the whole run of the program, so the
    // vector can be returned without copying texts.
    std::vector<const char*> lines;
    if (truthy(self.attr("_df_was_normalized")())) lines.push_back("<b>Automatic dataframe normalization:</b>");
    if (truthy(self.attr("_converted_to_frame"))) lines.push_back("Normalize series via converting to dataframe");
    if (truthy(self.attr("_flattened_columns")))
        lines.push_back("Normalize columns via flattening multi-index columns");
    if (truthy(self.attr("_did_reset_index"))) lines.push_back("Normalize row index via reset");
    if (truthy(self.attr("_turned_column_names_into_strings")))
        lines.push_back("Normalize column names via converting them into strings");
    if (truthy(self.attr("_renamed_duplicate_columns")))
        lines.push_back("Normalize column names via renaming duplicate names");
    return lines;
}

// Extends the caller's list in place, one HTML widget for each line, and returns that same list.
// When the frame needed no normalization, the list comes back unchanged.
py::object maybe_add_normalization_descriptions(const fl::Args& a) {
    py::object self = a.self(), descriptions = a.get("descriptions");
    py::object html = global("widgets").attr("HTML");
    for (const char* line : normalization_lines(self)) descriptions.attr("append")(html(py::arg("value") = line));
    return descriptions;
}

// ---------------------------------------------------------------- normalization: steps

py::object maybe_normalize_transformation(const fl::Args& a) {
    // Changes the step's record in place and returns None. The record must already hold
    // "result_df", "code" and "description".
    py::object self = a.self(), record = a.get("transformation");
    bool normalized = false;
    // Same order as for the caller's frame. Each normalizer reads the "result_df" that the
    // previous one stored, and each of them runs even after one has reported a change.
    for (const char* normalizer : {"_maybe_convert_series_to_frame_new", "_maybe_flatten_columns_new",
                                   "_maybe_reset_index_new", "_maybe_turn_column_names_into_strings_new",
                                   "_maybe_rename_duplicate_column_names_new"})
        if (truthy(self.attr(normalizer)(record))) normalized = true;
    // Done after the loop so that the suffix appears once, however many normalizers changed the
    // result.
    if (normalized) record["description"] = join({record["description"], text(kNormalizedSuffix)});
    return py::none();
}

namespace {

// Stores the new frame and appends "\n" + the code that makes it from the step's frame.
void apply_to_record(py::handle record, py::object frame, py::object code) {
    // Frame and code are replaced together, so the record's code keeps producing the record's
    // frame. The existing code is kept and the new line goes behind it, where DF_NEW already names
    // the step's result.
    py::object r = py::reinterpret_borrow<py::object>(record);
    r["result_df"] = frame;
    r["code"] = join({r["code"], text("\n"), code});
}

}  // namespace

py::object maybe_convert_series_to_frame_new(const fl::Args& a) {
    py::object record = a.get("transformation"), df = record["result_df"];
    // Returning before the record is touched is what lets the caller read False as "nothing
    // changed". The other step normalizers follow the same rule.
    if (!is_instance(df, global("pd").attr("Series"))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, df.attr("to_frame")(), join({name, text(" = "), name, text(".to_frame()")}));
    return py::bool_(true);
}

py::object maybe_flatten_columns_new(const fl::Args& a) {
    py::object record = a.get("transformation"), df = record["result_df"];
    if (!is_instance(df.attr("columns"), global("pd").attr("MultiIndex"))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, with_columns(df, flat_labels(df.attr("columns"))),
                    join({name, text(".columns = ['_'.join([str(index) for index in multi_index]) for multi_index in "),
                          name, text(".columns.ravel()]")}));
    return py::bool_(true);
}

py::object maybe_reset_index_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (truthy(self.attr("_is_valid_df_index")(df))) return py::bool_(false);
    // The names stay local to this step. Storing them in _reset_index_names would overwrite those
    // of the caller's frame, and the lines before all steps would then name the levels wrongly.
    py::object names = free_reset_names(df), name = df_new();
    apply_to_record(record, reset_index(df, names), join({name, text(" = "), name, reset_index_call(names)}));
    return py::bool_(true);
}

py::object maybe_turn_column_names_into_strings_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (truthy(self.attr("_all_columns_are_strings")(df))) return py::bool_(false);
    py::object name = df_new();
    apply_to_record(record, with_columns(df, string_labels(df.attr("columns"))),
                    join({name, text(".columns = [str(column) for column in "), name, text(".columns]")}));
    return py::bool_(true);
}

py::object maybe_rename_duplicate_column_names_new(const fl::Args& a) {
    py::object self = a.self(), record = a.get("transformation"), df = record["result_df"];
    if (!truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")))) return py::bool_(false);
    // The names are computed once and used for both the frame and the literal in the code, so the
    // two cannot differ.
    py::object names = self.attr("create_unique_column_names")(df.attr("columns"));
    apply_to_record(record, with_columns(df, names), join({df_new(), text(".columns = "), list_literal(names)}));
    return py::bool_(true);
}

}  // namespace fl::history
