// kernel.hpp: the numeric work of the predictive power score, without Python.
//
// One (feature, target) pair is scored on a seeded sample of the rows where both have a value:
// a CART tree of the target on the feature alone, out-of-fold predictions from k-fold
// cross-validation, and the model's error set against a naive baseline's. Everything here
// runs without the interpreter lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace predora {

// Set when the process shuts down: the long loops below then give up with Stopped, so that
// the threads that run them end at once instead of holding up the exit. The package sets it
// only at the interpreter's exit, and it stays set.
std::atomic<bool>& stop_flag();
// Not a std::exception: no handler of a pair's failures takes it for one.
struct Stopped {};
inline void check_stop() {
    if (stop_flag().load(std::memory_order_relaxed)) throw Stopped{};
}

// Rows a pair is scored on at most, and the folds of its cross-validation.
constexpr std::size_t kSampleSize = 5000;
constexpr std::size_t kFolds = 4;

// Independent random streams of one seed: which rows are sampled, and the shuffled target
// that classification's baseline predicts.
enum class Stream : std::uint64_t { sample = 1, shuffle = 2 };

// xoshiro256** seeded through splitmix64: the same numbers for a seed and stream on every
// machine, unlike the standard library's distributions.
class Rng {
public:
    Rng(std::uint64_t seed, Stream stream);
    std::uint64_t next();
    // Uniform in [0, bound), bound > 0, without modulo bias.
    std::uint64_t below(std::uint64_t bound);

private:
    std::uint64_t s_[4];
};

// The first k entries of a uniformly random permutation of 0..m-1 (a Fisher-Yates shuffle
// stopped after k steps). Memory follows k, not m, when m is much larger.
std::vector<std::uint64_t> permutation_prefix(std::uint64_t m, std::uint64_t k, Rng& rng);
// The two ways of computing it, which must agree: an array of m entries, or a map of the
// entries that moved.
std::vector<std::uint64_t> permutation_prefix_dense(std::uint64_t m, std::uint64_t k, Rng& rng);
std::vector<std::uint64_t> permutation_prefix_sparse(std::uint64_t m, std::uint64_t k, Rng& rng);

// A seeded sample of at most `limit` of the rows 0..n_rows-1 where neither column misses a
// value (`missing_*` has one flag per row, or is null when the column misses none), in the
// random order of the draw, so that consecutive blocks of it are random folds.
std::vector<std::uint32_t> sample_rows(std::size_t n_rows, const std::uint8_t* missing_x,
                                       const std::uint8_t* missing_y, std::uint64_t seed,
                                       std::size_t limit = kSampleSize);

// A CART tree of one feature. Its leaves are consecutive intervals of the feature: a value
// belongs to the first leaf whose threshold it does not exceed.
struct Tree {
    std::vector<double> thresholds;  // one fewer than leaves, ascending
    std::vector<double> values;      // per leaf: the mean, or the class code
    double predict(double x) const;
};

// Grows the tree until every leaf is pure or holds a single feature value; each split is the
// best by squared error (regression) or Gini impurity (classification), the first of equals.
// `x` is sorted ascending; `y` is aligned with it; class codes lie in [0, n_classes).
Tree fit_regression_tree(const double* x, const double* y, std::size_t n);
Tree fit_classification_tree(const double* x, const std::int32_t* y, std::size_t n, std::int32_t n_classes);

// Support-weighted mean of the per-class F1 scores of `predicted` against `truth`.
double weighted_f1(const std::vector<std::int32_t>& truth, const std::vector<std::int32_t>& predicted,
                   std::int32_t n_classes);
double mean_absolute_error(const std::vector<double>& truth, const std::vector<double>& predicted);

// The n rows of a pair in sample order. The feature is a number per row (a category's rank
// among the sample's categories); `x_order` lists the rows by feature value, equal values by
// row of the frame. The target is `y` (regression) or `classes` (classification).
struct Pair {
    std::vector<double> x;
    std::vector<std::uint32_t> x_order;
    std::vector<double> y;
    std::vector<std::int32_t> classes;
    std::int32_t n_classes = 0;
};

struct Fit {
    double model_score;     // mean absolute error, or weighted F1
    double baseline_score;  // the same metric for the baseline
    double score;           // the predictive power, in [0, 1]
};

// Regression: the baseline predicts the median of the training fold; the score is
// max(0, 1 - model / baseline) (0 when the baseline makes no error).
Fit score_regression(const Pair& pair);
// Classification: the baseline is the better of the training fold's most common class and a
// seeded shuffle of the target; the score is 0 when the model does not beat it, else the
// share of the distance from the baseline to a perfect F1 that the model covers.
Fit score_classification(const Pair& pair, std::uint64_t seed);

// How a column's values enter a pair: as numbers (numeric), or as ranks of categories in the
// column's order of values (categorical), or as 0 and 1 (boolean: a number as a feature, a
// class as a target).
enum class Kind { numeric, boolean, categorical };

// A column on the rows that the samples of a call use (ascending rows of the frame).
struct ColumnValues {
    Kind kind = Kind::numeric;
    std::vector<double> value;         // per row: the number, or the rank of the category
    std::vector<std::uint32_t> order;  // the rows by value, equal values by row
    std::uint32_t n_ranks = 0;         // boolean and categorical: ranks lie in [0, n_ranks)
};
// Sorts the rows once, for all the pairs that use the column.
void order_rows(ColumnValues& column);
// A column with its rows sorted.
ColumnValues column_values(Kind kind, std::vector<double> value, std::uint32_t n_ranks);

enum class Case { regression, classification, target_is_constant, target_is_id, feature_is_id, no_rows };

struct Outcome {
    Case case_;
    Fit fit;  // regression and classification only
};

// Scores feature `x` for target `y` on `sample` (indices into the columns' rows, in sample
// order). Categories are ranked anew among the sample's own, so that a pair scores the same
// whichever other rows the columns hold.
Outcome evaluate_pair(const ColumnValues& x, const ColumnValues& y, const std::vector<std::uint32_t>& sample,
                      std::uint64_t seed);

// The k folds of n rows in sample order: fold f holds rows [bounds[f], bounds[f + 1]); the
// first n % k folds hold one row more. k = min(kFolds, n).
std::vector<std::size_t> fold_bounds(std::size_t n);

}  // namespace predora
