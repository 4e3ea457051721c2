// _engine.cpp: predora._engine, the predictive power score of the columns of a pandas
// DataFrame: `score` for one (feature, target) pair, `matrix` for every ordered pair of some
// columns. The frame is read here with the interpreter lock held; the trees, folds and
// metrics (kernel.hpp) run without it.
#include "frameloom/py.hpp"
#include "frameloom/function.hpp"
#include "predora/kernel.hpp"

#include <pybind11/numpy.h>

#include <cxxabi.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using predora::Case;
using predora::Kind;

// The score record's keys, in the order of the record and of the matrix's columns.
const char* const kKeys[] = {"x", "y", "predora", "is_valid_score", "case", "model_score", "metric", "baseline_score"};
constexpr auto kRegressionMetric = "mean absolute error";
constexpr auto kClassificationMetric = "weighted F1";
constexpr auto kErrorCase = "error";

const char* const kScoreDoc = R"(How well the column `x` of `df` predicts the column `y`: the predictive power score.

A decision tree predicts `y` from `x` alone on a sample of at most 5,000 of the rows where both
have a value, with 4-fold cross-validation; the score compares its error with a naive
baseline's: 0 means no better than the baseline, 1 a perfect prediction. A numeric target is
regressed (mean absolute error against always predicting the median), anything else is
classified (weighted F1 against the better of the most common class and a shuffle of the
target).

Parameters
----------
df : pandas.DataFrame
x, y : column labels of `df`, the feature and the target
random_seed : int
    Seeds the sample, the folds and the shuffled baseline: a seed gives the same score again.
catch_errors : bool
    When true, a pair that cannot be scored (a missing or unusable column, no row with both
    values) gives a record whose case is "error"; when false, the error is raised.
invalid_score
    The score of such an error record.

Returns
-------
dict with the keys "x", "y", "predora" (the score), "is_valid_score", "case" ("regression",
"classification", "predict_itself", "target_is_constant", "target_is_id", "feature_is_id" or
"error"), "model_score", "metric" and "baseline_score" (None where they do not apply).)";

const char* const kMatrixDoc = R"(The predictive power score of every ordered pair of `columns` of `df`.

Each pair scores as `score(df, x=..., y=..., random_seed=..., catch_errors=...,
invalid_score=...)` would score it; the work that pairs share (reading, encoding and sorting
each column) is done once, and the trees are fitted on all the cores the process may use,
without the interpreter lock.

Parameters
----------
df : pandas.DataFrame
columns : list of column labels, or None for all columns of `df`
random_seed, catch_errors, invalid_score : as for `score`
progress : callable, optional
    Called from the calling thread with the share of the pairs scored so far (a float),
    each time the pairs of one more column are done: 1/m, 2/m, ... 1.0 for m columns. An
    exception that it raises stops the call.

Returns
-------
pandas.DataFrame with one row per pair (x, y), x-major in the order of `columns`, and the
score record's keys as columns.)";

// Looked up at every call, as a Python module's functions look up their globals.
const fl::Globals global{"predora._engine"};

// An exception object of a builtin type: raised at once, or kept for an error record.
py::object make_error(PyObject* type, const py::str& message) {
    return py::reinterpret_borrow<py::object>(type)(message);
}

// The seed as the generator takes it: any integer, reduced to 64 bits.
std::uint64_t seed_of(py::handle seed) {
    if (!PyIndex_Check(seed.ptr()))
        throw py::type_error(py::str("random_seed must be an integer, not {}").format(py::type::of(seed).attr("__name__")));
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
    if (!number) throw py::error_already_set();
    return PyLong_AsUnsignedLongLongMask(number.ptr());
}

bool labels_equal(py::handle a, py::handle b) {
    const int equal = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
    if (equal < 0) PyErr_Clear();  // labels that cannot be compared are different columns
    return equal == 1;
}

// ---------------------------------------------------------------- work on all cores

// The cores this process may run on (its affinity), at least one.
std::size_t usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Calls progress(share) holding the lock that `unlocked` gave up; its exception is returned,
// not raised. At shutdown the interpreter may end this thread inside the call (a forced
// unwind): only plain references live here, so that no destructor touches a Python object on
// the way out.
std::exception_ptr report(fl::LockReleased& unlocked, py::handle progress, double share) {
    std::exception_ptr failure;
    unlocked.holding([&] {
        PyObject* argument = PyFloat_FromDouble(share);
        PyObject* result = argument ? PyObject_CallOneArg(progress.ptr(), argument) : nullptr;
        Py_XDECREF(argument);
        if (result) {
            Py_DECREF(result);
            return;
        }
        try {
            throw py::error_already_set();
        } catch (const py::error_already_set&) {
            failure = std::current_exception();
        }
    });
    return failure;
}

// The worker threads, joined on every way out of the scope that started them: a running
// std::thread that is destroyed ends the process.
class Pool {
public:
    explicit Pool(std::atomic<bool>& stop) : stop_(stop) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        stop_ = true;
        join();
    }

    // Starts run() on a new thread; false when the system has no thread to give.
    template <class Run>
    bool start(const Run& run) {
        try {
            threads_.emplace_back(run);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool empty() const { return threads_.empty(); }

    void join() {
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    std::atomic<bool>& stop_;
    std::vector<std::thread> threads_;
};

// Runs work(k) for every k in [0, n) on the usable cores; called holding the interpreter lock,
// which it releases meanwhile. `work` must not touch Python. With a `progress` callable, the
// calling thread calls it, holding the lock, with k * step / n each time k * step items are
// done (step divides n); an exception from it stops the work that has not started and is raised
// once the workers are done, as is a C++ exception of `work`.
template <class Work>
void run_on_all_cores(std::size_t n, const Work& work, py::handle progress = py::none(), std::size_t step = 1) {
    if (n == 0) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::size_t done = 0;  // guarded by `mutex`
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr failure;
    // Workers are threads of this function, never of the interpreter: nothing ends them but
    // `stop`, so a failure of one is kept for the caller.
    auto run = [&] {
        try {
            for (std::size_t k; !stop && (k = next.fetch_add(1)) < n;) {
                predora::check_stop();
                work(k);
                std::lock_guard<std::mutex> lock(mutex);
                ++done;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };
    const bool reporting = !progress.is_none();
    std::exception_ptr report_failure;
    {
        fl::LockReleased unlocked;
        Pool pool(stop);  // joined before the lock is taken back
        // The caller works too, unless it reports; a thread that cannot be started leaves its
        // share to the others.
        const std::size_t wanted = std::min(usable_cores(), n) - (reporting ? 0 : 1);
        for (std::size_t t = 0; t < wanted; ++t) {
            if (!pool.start(run)) break;
        }
        if (!reporting || pool.empty()) run();
        if (reporting) {
            for (std::size_t reported = 0; reported < n;) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stop || done >= reported + step; });
                    if (stop) break;
                }
                reported += step;
                try {
                    report_failure = report(unlocked, progress, static_cast<double>(reported) / static_cast<double>(n));
                } catch (abi::__forced_unwind&) {
                    // The interpreter ends this thread at shutdown: the workers stop, and it
                    // waits for the process to exit rather than unwind its callers.
                    stop = true;
                    pool.join();
                    fl::wait_for_exit();
                }
                if (report_failure) {
                    stop = true;
                    break;
                }
            }
        }
        pool.join();
    }
    if (report_failure) std::rethrow_exception(report_failure);
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- reading columns

// A column of the frame as the score reads it.
struct Source {
    py::object label;
    py::object lookup_error;  // the label names no single column: before everything else
    py::object error;         // the column cannot be scored: after "predict_itself"
    Kind kind = Kind::numeric;
    enum class Values { floats, codes, objects } values = Values::floats;
    py::array array;                 // float64, int64 category codes, or objects
    std::vector<std::uint8_t> missing;  // one flag per row; empty when no value is missing
    bool natural_order = true;       // objects: sorted by value, or else by (type, text)
    std::size_t n_rows = 0;

    const std::uint8_t* missing_flags() const { return missing.empty() ? nullptr : missing.data(); }
};

void flag_missing(Source& s, std::size_t row) {
    if (s.missing.empty()) s.missing.assign(s.n_rows, 0);
    s.missing[row] = 1;
}

// Scans object values: which are missing (as pandas' isna says), which type families occur,
// and whether every value can be hashed, over all rows, so that every sample agrees.
void scan_objects(Source& s) {
    py::object pd = global("pd");
    auto* values = static_cast<PyObject* const*>(s.array.data());
    py::object na_object = pd.attr("NA"), nat_object = pd.attr("NaT"), real = global("numbers").attr("Real");
    PyObject *na = na_object.ptr(), *nat = nat_object.ptr();
    bool strings = false, numbers = false, others = false;
    std::vector<std::size_t> unusual;
    for (std::size_t row = 0; row < s.n_rows; ++row) {
        PyObject* v = values[row];
        if (v == Py_None || v == na || v == nat) {
            flag_missing(s, row);
        } else if (PyUnicode_Check(v)) {
            strings = true;
        } else if (PyFloat_Check(v)) {
            if (std::isnan(PyFloat_AS_DOUBLE(v))) flag_missing(s, row);
            else numbers = true;
        } else if (PyLong_Check(v)) {
            numbers = true;
        } else {
            unusual.push_back(row);
        }
    }
    if (!unusual.empty()) {
        // numpy's NaN scalars, NaT, Decimal("NaN") ...: pandas knows them all, asked once.
        // Filled one by one: numpy would turn equal-length tuples or lists into a 2-d array.
        py::array batch(py::dtype("object"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(unusual.size())});
        auto* slots = static_cast<PyObject**>(batch.mutable_data());
        for (std::size_t i = 0; i < unusual.size(); ++i) Py_XSETREF(slots[i], Py_NewRef(values[unusual[i]]));
        py::array_t<bool> is_na = pd.attr("isna")(batch);
        auto flags = is_na.unchecked<1>();
        for (std::size_t i = 0; i < unusual.size(); ++i) {
            PyObject* v = values[unusual[i]];
            if (flags(static_cast<py::ssize_t>(i))) {
                flag_missing(s, unusual[i]);
                continue;
            }
            if (PyObject_Hash(v) == -1) {
                PyErr_Clear();
                throw py::type_error(py::str("the column {!r} holds values that cannot be hashed, such as {!r}")
                                         .format(s.label, py::type::of(v).attr("__name__")));
            }
            (fl::is_instance(v, real) ? numbers : others) = true;
        }
    }
    // Strings with strings and numbers with numbers sort by value; any other mix of types
    // has no order, so it is ordered by type and text, the same for every sample.
    s.natural_order = !others && strings != numbers;
}

// What `df.iloc[:, loc]` holds, and its missing values.
void read_values(Source& s, py::object series) {
    py::object pd = global("pd"), np = global("np");
    py::object types = pd.attr("api").attr("types");
    py::object dtype = series.attr("dtype");
    s.n_rows = py::len(series);
    auto unsupported = [&] {
        return fl::truthy(types.attr("is_datetime64_any_dtype")(dtype)) || fl::truthy(types.attr("is_timedelta64_dtype")(dtype)) ||
               fl::truthy(types.attr("is_complex_dtype")(dtype)) || fl::is_instance(dtype, pd.attr("PeriodDtype")) ||
               fl::is_instance(dtype, pd.attr("IntervalDtype"));
    };
    if (fl::is_instance(dtype, pd.attr("CategoricalDtype"))) {
        s.kind = Kind::categorical;
        s.values = Source::Values::codes;
        s.array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(
            series.attr("cat").attr("codes").attr("to_numpy")());
        const auto* codes = static_cast<const std::int64_t*>(s.array.data());
        for (std::size_t row = 0; row < s.n_rows; ++row)
            if (codes[row] < 0) flag_missing(s, row);
        return;
    }
    const bool boolean = fl::truthy(types.attr("is_bool_dtype")(dtype));
    if (!boolean && unsupported()) {
        throw py::type_error(py::str("the column {!r} holds values of the type {}, which the predictive power score cannot use")
                                 .format(s.label, dtype));
    }
    if (boolean || fl::truthy(types.attr("is_numeric_dtype")(dtype))) {
        s.kind = boolean ? Kind::boolean : Kind::numeric;
        s.values = Source::Values::floats;
        // numpy columns convert without a mask; pandas' nullable ones mark NA as NaN.
        py::object floats = fl::is_instance(dtype, np.attr("dtype"))
                                ? series.attr("to_numpy")(py::arg("dtype") = "float64")
                                : series.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = np.attr("nan"));
        s.array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(floats);
        const auto* v = static_cast<const double*>(s.array.data());
        // An infinity is no position on the feature's axis and no error a model can make.
        for (std::size_t row = 0; row < s.n_rows; ++row)
            if (!std::isfinite(v[row])) flag_missing(s, row);
        return;
    }
    s.kind = Kind::categorical;
    s.values = Source::Values::objects;
    s.array = py::array::ensure(series.attr("to_numpy")(py::arg("dtype") = "object"), py::array::c_style);
    scan_objects(s);
}

// Runs `work`; an Exception that it raises is returned instead of passed on.
template <class Work>
py::object captured(Work work) {
    try {
        work();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return e.value();
    } catch (py::builtin_exception& e) {
        e.set_error();
        return py::error_already_set().value();
    }
    return py::object();
}

Source read_column(py::handle df, py::handle label) {
    Source s;
    s.label = py::reinterpret_borrow<py::object>(label);
    py::object loc;
    try {
        loc = df.attr("columns").attr("get_loc")(label);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        s.lookup_error = make_error(PyExc_KeyError, py::str("{!r} is not a column of the frame").format(label));
        return s;
    }
    if (!PyLong_Check(loc.ptr()) && !fl::is_instance(loc, global("np").attr("integer"))) {
        s.lookup_error = make_error(PyExc_ValueError, py::str("the column label {!r} is not unique").format(label));
        return s;
    }
    s.error = captured([&] {
        read_values(s, df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), loc)]);
    });
    return s;
}

// The column on `rows` (ascending rows of the frame), its categories ranked in the column's
// order of values. Rows where the column misses its value get 0: no sample of the column
// uses them. The rows are sorted later, without the interpreter lock.
predora::ColumnValues gather(const Source& s, const std::vector<std::uint32_t>& rows) {
    const std::size_t n = rows.size();
    std::vector<double> value(n, 0.0);
    const std::uint8_t* missing = s.missing_flags();
    auto present = [&](std::size_t i) { return !missing || !missing[rows[i]]; };
    if (s.values == Source::Values::floats) {
        const auto* v = static_cast<const double*>(s.array.data());
        for (std::size_t i = 0; i < n; ++i)
            if (present(i)) value[i] = v[rows[i]];
        return {s.kind, std::move(value), {}, s.kind == Kind::boolean ? 2u : 0u};
    }
    if (s.values == Source::Values::codes) {
        const auto* codes = static_cast<const std::int64_t*>(s.array.data());
        for (std::size_t i = 0; i < n; ++i)
            if (present(i)) value[i] = static_cast<double>(codes[rows[i]]);
        std::int64_t top = -1;
        for (std::size_t i = 0; i < n; ++i)
            if (present(i)) top = std::max(top, codes[rows[i]]);
        return {s.kind, std::move(value), {}, static_cast<std::uint32_t>(top + 1)};
    }
    // Objects: a code per distinct value in order of appearance, then ranks by value.
    auto* objects = static_cast<PyObject* const*>(s.array.data());
    py::dict code_of;
    py::list distinct;
    std::vector<std::size_t> code(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!present(i)) continue;
        py::handle v(objects[rows[i]]);
        PyObject* known = PyDict_GetItemWithError(code_of.ptr(), v.ptr());
        if (known) {
            code[i] = PyLong_AsSize_t(known);
            continue;
        }
        if (PyErr_Occurred()) throw py::error_already_set();
        code[i] = py::len(distinct);
        code_of[v] = py::int_(code[i]);
        distinct.append(v);
    }
    py::object keys = distinct;
    if (!s.natural_order) {
        py::list typed;
        for (py::handle v : distinct) typed.append(py::make_tuple(py::type::of(v).attr("__qualname__"), py::str(v)));
        keys = typed;
    }
    py::list order = global("sorted")(global("range")(py::len(distinct)), py::arg("key") = keys.attr("__getitem__"));
    std::vector<double> rank(py::len(distinct));
    for (std::size_t r = 0; r < rank.size(); ++r) rank[order[r].cast<std::size_t>()] = static_cast<double>(r);
    for (std::size_t i = 0; i < n; ++i)
        if (present(i)) value[i] = rank[code[i]];
    return {s.kind, std::move(value), {}, static_cast<std::uint32_t>(rank.size())};
}

// ---------------------------------------------------------------- records

// A pair's answer before it becomes a dict: `error` is what failed (an "error" record), raised
// instead when errors are not caught.
struct Record {
    py::object score;
    bool valid = false;
    const char* case_ = kErrorCase;
    std::optional<predora::Fit> fit;
    const char* metric = nullptr;
    py::object error;
};

Record special(const char* case_, double score) { return {py::float_(score), true, case_, std::nullopt, nullptr, {}}; }

Record failure(py::object error, py::handle invalid_score) {
    return {py::reinterpret_borrow<py::object>(invalid_score), false, kErrorCase, std::nullopt, nullptr, std::move(error)};
}

Record from_outcome(const predora::Outcome& o, const Source& x, const Source& y, py::handle invalid_score) {
    switch (o.case_) {
        case Case::regression: return {py::float_(o.fit.score), true, "regression", o.fit, kRegressionMetric, {}};
        case Case::classification: return {py::float_(o.fit.score), true, "classification", o.fit, kClassificationMetric, {}};
        case Case::target_is_constant: return special("target_is_constant", 1.0);
        case Case::target_is_id: return special("target_is_id", 0.0);
        case Case::feature_is_id: return special("feature_is_id", 0.0);
        case Case::no_rows: break;
    }
    return failure(make_error(PyExc_ValueError, py::str("no row has a value in both {!r} and {!r}").format(x.label, y.label)),
                   invalid_score);
}

py::dict record_dict(py::handle x, py::handle y, const Record& r, bool catch_errors) {
    if (r.error && !catch_errors) fl::raise(r.error);
    py::dict d;
    d[kKeys[0]] = x;
    d[kKeys[1]] = y;
    d[kKeys[2]] = r.score;
    d[kKeys[3]] = py::bool_(r.valid);
    d[kKeys[4]] = r.case_;
    d[kKeys[5]] = r.fit ? py::object(py::float_(r.fit->model_score)) : py::object(py::none());
    d[kKeys[6]] = r.metric ? py::object(py::str(r.metric)) : py::object(py::none());
    d[kKeys[7]] = r.fit ? py::object(py::float_(r.fit->baseline_score)) : py::object(py::none());
    return d;
}

// What decides a pair before its rows are read, in this order: the labels, "predict_itself",
// the columns' kinds. Null when the pair goes on to be fitted.
std::optional<Record> settle_early(const Source& x, const Source& y, py::handle invalid_score) {
    if (x.lookup_error) return failure(x.lookup_error, invalid_score);
    if (y.lookup_error) return failure(y.lookup_error, invalid_score);
    if (labels_equal(x.label, y.label)) return special("predict_itself", 1.0);
    if (x.error) return failure(x.error, invalid_score);
    if (y.error) return failure(y.error, invalid_score);
    return std::nullopt;
}

void check_frame(py::handle df) {
    if (!fl::is_instance(df, global("pd").attr("DataFrame")))
        throw py::type_error(py::str("df must be a pandas DataFrame, not {}").format(py::type::of(df).attr("__name__")));
}

// The rows of `sample` as positions in `ascending` (which holds them all).
std::vector<std::uint32_t> positions(const std::vector<std::uint32_t>& sample, const std::vector<std::uint32_t>& ascending) {
    std::vector<std::uint32_t> out(sample.size());
    for (std::size_t i = 0; i < sample.size(); ++i)
        out[i] = static_cast<std::uint32_t>(std::lower_bound(ascending.begin(), ascending.end(), sample[i]) - ascending.begin());
    return out;
}

// ---------------------------------------------------------------- module functions

// score(df, x, y, *, random_seed=123, catch_errors=True, invalid_score=None)
py::object score(const fl::Args& a) {
    py::object df = a.get("df"), x = a.get("x"), y = a.get("y"), invalid_score = a.get("invalid_score");
    check_frame(df);
    const std::uint64_t seed = seed_of(a.get("random_seed"));
    const bool catch_errors = fl::truthy(a.get("catch_errors"));
    Source sx = read_column(df, x), sy = read_column(df, y);
    if (auto early = settle_early(sx, sy, invalid_score)) return record_dict(x, y, *early, catch_errors);
    const std::vector<std::uint32_t> sample = predora::sample_rows(sx.n_rows, sx.missing_flags(), sy.missing_flags(), seed);
    if (sample.empty()) return record_dict(x, y, from_outcome({Case::no_rows, {}}, sx, sy, invalid_score), catch_errors);
    // The columns are read on the sampled rows in the frame's order; the sample then names
    // them by position there, as in `matrix`.
    std::vector<std::uint32_t> ascending = sample;
    std::sort(ascending.begin(), ascending.end());
    predora::ColumnValues vx, vy;
    py::object error = captured([&] {
        vx = gather(sx, ascending);
        vy = gather(sy, ascending);
    });
    if (error) return record_dict(x, y, failure(error, invalid_score), catch_errors);
    const std::vector<std::uint32_t> at = positions(sample, ascending);
    predora::Outcome outcome;
    {
        fl::LockReleased unlocked;
        predora::order_rows(vx);
        predora::order_rows(vy);
        outcome = predora::evaluate_pair(vx, vy, at, seed);
    }
    return record_dict(x, y, from_outcome(outcome, sx, sy, invalid_score), catch_errors);
}

// matrix(df, columns=None, *, random_seed=123, catch_errors=True, invalid_score=None, progress=None)
py::object matrix(const fl::Args& a) {
    py::object df = a.get("df"), invalid_score = a.get("invalid_score"), progress = a.get("progress");
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error(py::str("progress must be callable, not {}").format(py::type::of(progress).attr("__name__")));
    check_frame(df);
    const std::uint64_t seed = seed_of(a.get("random_seed"));
    const bool catch_errors = fl::truthy(a.get("catch_errors"));
    py::object columns = a.get("columns");
    if (py::isinstance<py::str>(columns) || py::isinstance<py::bytes>(columns))
        throw py::type_error("columns must be a list of column labels, not a single text");
    py::list labels = columns.is_none() ? py::list(df.attr("columns")) : py::list(columns);
    const std::size_t m = py::len(labels);

    std::vector<Source> sources;
    for (py::handle label : labels) sources.push_back(read_column(df, label));
    std::vector<std::optional<Record>> early(m * m);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j) early[i * m + j] = settle_early(sources[i], sources[j], invalid_score);

    // One sample per unordered pair to fit; pairs of columns that miss no value share one.
    const std::size_t n_rows = sources.empty() ? 0 : sources[0].n_rows;
    std::vector<std::pair<const std::uint8_t*, const std::uint8_t*>> missing_of_sample;
    std::vector<std::size_t> sample_of(m * m, 0);
    std::vector<bool> used(m, false);
    std::optional<std::size_t> complete;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = i; j < m; ++j) {
            if (early[i * m + j]) continue;
            const Source &x = sources[i], &y = sources[j];
            used[i] = used[j] = true;
            std::size_t index = missing_of_sample.size();
            if (!x.missing_flags() && !y.missing_flags()) {
                if (!complete) {
                    complete = index;
                    missing_of_sample.emplace_back(nullptr, nullptr);
                }
                index = *complete;
            } else {
                missing_of_sample.emplace_back(x.missing_flags(), y.missing_flags());
            }
            sample_of[i * m + j] = sample_of[j * m + i] = index;
        }
    }
    // Each sample walks all the rows: they are drawn on every core.
    std::vector<std::vector<std::uint32_t>> samples(missing_of_sample.size());
    run_on_all_cores(samples.size(), [&](std::size_t k) {
        samples[k] = predora::sample_rows(n_rows, missing_of_sample[k].first, missing_of_sample[k].second, seed);
    });
    // Every column is read, encoded and sorted once, on all the rows that any sample uses.
    std::vector<std::uint32_t> ascending;
    for (const auto& sample : samples) ascending.insert(ascending.end(), sample.begin(), sample.end());
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    std::vector<predora::ColumnValues> values(m);
    std::vector<py::object> gather_error(m);
    for (std::size_t i = 0; i < m; ++i)
        if (used[i]) gather_error[i] = captured([&] { values[i] = gather(sources[i], ascending); });
    std::vector<std::vector<std::uint32_t>> at;
    for (const auto& sample : samples) at.push_back(positions(sample, ascending));

    // The trees of all pairs, on every core: the interface stays responsive while they grow.
    run_on_all_cores(m, [&](std::size_t i) {
        if (used[i] && !gather_error[i]) predora::order_rows(values[i]);
    });
    // Pairs go target by target, so that progress reports columns done.
    std::vector<predora::Outcome> outcomes(m * m);
    run_on_all_cores(
        m * m,
        [&](std::size_t pair) {
            const std::size_t j = pair / m, i = pair % m, k = i * m + j;
            if (early[k] || gather_error[i] || gather_error[j]) return;
            outcomes[k] = predora::evaluate_pair(values[i], values[j], at[sample_of[k]], seed);
        },
        progress, m);

    // The records, x-major; without catch_errors the first failing pair raises.
    std::vector<py::list> table(std::size(kKeys));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t k = i * m + j;
            const Source &x = sources[i], &y = sources[j];
            Record r;
            if (early[k]) r = *early[k];
            else if (at[sample_of[k]].empty()) r = from_outcome({Case::no_rows, {}}, x, y, invalid_score);
            else if (gather_error[i]) r = failure(gather_error[i], invalid_score);
            else if (gather_error[j]) r = failure(gather_error[j], invalid_score);
            else r = from_outcome(outcomes[k], x, y, invalid_score);
            py::dict d = record_dict(x.label, y.label, r, catch_errors);
            for (std::size_t c = 0; c < table.size(); ++c) table[c].append(d[kKeys[c]]);
        }
    }
    py::dict data;
    py::list keys;
    for (std::size_t c = 0; c < table.size(); ++c) {
        data[kKeys[c]] = table[c];
        keys.append(kKeys[c]);
    }
    return global("pd").attr("DataFrame")(data, py::arg("columns") = keys);
}

// ---------------------------------------------------------------- the interpreter's exit

constexpr auto kStopped = "the interpreter is exiting: predictive power scores are no longer computed";

// A module function that raises SystemExit once stop() was called, also from the middle of its
// work: the threads that score in the background then end at once, and no view takes the
// exit for a failure of its own.
template <py::object (*Body)(const fl::Args&)>
py::object stoppable(const fl::Args& a) {
    try {
        predora::check_stop();
        return Body(a);
    } catch (const predora::Stopped&) {
        PyErr_SetString(PyExc_SystemExit, kStopped);
        throw py::error_already_set();
    }
}

// stop()
py::object stop(const fl::Args&) {
    predora::stop_flag() = true;
    return py::none();
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
    m.doc() = "The predictive power score of DataFrame columns, computed in C++.";
    m.attr("numbers") = py::module_::import("numbers");
    m.attr("np") = py::module_::import("numpy");
    m.attr("pd") = py::module_::import("pandas");
    fl::def(m, fl::Fn("score", "df, x, y, *, random_seed=123, catch_errors=True, invalid_score=None", &stoppable<&score>)
                   .doc(kScoreDoc));
    fl::def(m, fl::Fn("matrix", "df, columns=None, *, random_seed=123, catch_errors=True, invalid_score=None, progress=None",
                          &stoppable<&matrix>)
                   .doc(kMatrixDoc));
    fl::def(m, fl::Fn("stop", "", &stop)
                   .doc("Stop every running and later call of `score` and `matrix`: they raise SystemExit. For "
                        "the interpreter's exit, so that threads that score in the background end at once."));
}
