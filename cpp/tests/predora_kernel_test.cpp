// The predictive power score's kernel: random draws, samples, trees, metrics, pairs.
#include "predora/kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>

using namespace predora;

namespace {

// Checks the scoring kernel from the bottom up: random draws first, then row samples, trees,
// metrics and folds, and last the scores and case decisions built on them. Expected values are
// worked out by hand, except that random trees are compared with Reference, a slow tree that sums
// impurities directly. Fixed seeds make the random inputs repeat from run to run. Tests share no
// data, but the stop flag belongs to the whole process, so the last test has to leave it down.
std::vector<std::uint32_t> iota(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// A pair whose rows are already in feature order.
Pair sorted_pair(std::vector<double> x, std::vector<double> y) {
    // The order is built before x is moved from, because x.size() could not be relied on
    // afterwards. Classes stay unset, so such a pair suits regression.
    Pair p;
    p.x_order = iota(x.size());
    p.x = std::move(x);
    p.y = std::move(y);
    return p;
}

// A tree grown the plain way: each candidate split's impurity summed directly. `ambiguous` is
// set when two splits come within rounding of each other, where either choice is right.
struct Reference {
    // These are references: both vectors must outlive the Reference.
    const std::vector<double>& x;
    const std::vector<double>& y;
    bool classes;
    Tree tree;
    bool ambiguous = false;

    // Works on the half-open range [a, b), which must not be empty because n is a divisor. The
    // result is scaled by the row count, so the two sides of a split can simply be added: classes
    // {0, 0, 1} give 3 * (1 - 4/9 - 1/9) = 4/3.
    double impurity(std::size_t a, std::size_t b) const {
        const double n = static_cast<double>(b - a);
        if (classes) {
            // Eight counters, so class numbers must stay below 8; the random test draws 0 to 3.
            std::vector<double> count(8, 0.0);
            for (std::size_t i = a; i < b; ++i) count[static_cast<std::size_t>(y[i])] += 1;
            double gini = 1;
            for (double c : count) gini -= (c / n) * (c / n);
            return n * gini;
        }
        double mean = 0, sse = 0;
        for (std::size_t i = a; i < b; ++i) mean += y[i] / n;
        for (std::size_t i = a; i < b; ++i) sse += (y[i] - mean) * (y[i] - mean);
        return sse;
    }

    // Recurses left before right, so leaves are reached in feature order and both lists come out
    // sorted. A leaf adds the border to the leaf before it, which gives one threshold fewer than
    // values.
    void grow(std::size_t a, std::size_t b) {
        const bool pure = std::all_of(y.begin() + static_cast<std::ptrdiff_t>(a), y.begin() + static_cast<std::ptrdiff_t>(b),
                                      [&](double v) { return v == y[a]; });
        // Comparing the two ends is enough to see a single feature value, because x is sorted.
        if (pure || x[a] == x[b - 1]) {
            if (a > 0) tree.thresholds.push_back((x[a - 1] + x[a]) / 2);
            double value = 0;
            if (classes) {
                std::vector<int> count(8, 0);
                for (std::size_t i = a; i < b; ++i) ++count[static_cast<std::size_t>(y[i])];
                // max_element returns the first of equal counts, so a tie goes to the lowest class
                // number.
                value = static_cast<double>(std::max_element(count.begin(), count.end()) - count.begin());
            } else {
                for (std::size_t i = a; i < b; ++i) value += y[i];
                value /= static_cast<double>(b - a);
            }
            tree.values.push_back(value);
            return;
        }
        // The ends differ here, so at least one cut exists and both halves get rows, which ends
        // the recursion. With a single candidate, second stays at 1e300 and the node is not
        // ambiguous.
        double best = 1e300, second = 1e300;
        std::size_t at = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            // Rows with equal feature values cannot be told apart by a threshold, so no cut falls
            // between them.
            if (x[i - 1] == x[i]) continue;
            const double total = impurity(a, i) + impurity(i, b);
            if (total < best) {
                second = best;
                best = total;
                at = i;
            } else {
                second = std::min(second, total);
            }
        }
        // The mark is never taken back: one near tie at any node makes the whole tree unfit for
        // comparison.
        if (second - best < 1e-9) ambiguous = true;
        grow(a, at);
        grow(at, b);
    }
};

}  // namespace

TEST(Rng, SameSeedAndStreamRepeatDifferentOnesDiffer) {
    Rng a(7, Stream::sample), b(7, Stream::sample), c(7, Stream::shuffle), d(8, Stream::sample);
    int same_stream = 0, other_stream = 0, other_seed = 0;
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t v = a.next();
        // Each comparison adds 0 or 1. All four generators advance once per round, so equal
        // positions in their sequences are compared.
        same_stream += v == b.next();
        other_stream += v == c.next();
        other_seed += v == d.next();
    }
    EXPECT_EQ(same_stream, 100);
    EXPECT_EQ(other_stream, 0);
    EXPECT_EQ(other_seed, 0);
    // A bound of 1 leaves 0 as the sole result, and 2^63 + 1 is just over half the 64-bit range.
    for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 1000ULL, (1ULL << 63) + 1}) {
        for (int i = 0; i < 1000; ++i) ASSERT_LT(a.below(bound), bound);
    }
}

TEST(PermutationPrefix, DenseAndSparseAgreeAndDrawDistinctIndices) {
    struct Case { std::uint64_t m, k; };
    // Covers a full permutation (k = m), more draws than indices (5 and 9 give 5 results) and an
    // empty range.
    for (Case c : {Case{1, 1}, Case{10, 10}, Case{10, 3}, Case{5, 9}, Case{100000, 5000}, Case{0, 4}}) {
        SCOPED_TRACE(std::to_string(c.m) + " " + std::to_string(c.k));
        // Three generators from the same seed, because a shared one would have moved on after the
        // first call and the results could not match.
        Rng r1(42, Stream::sample), r2(42, Stream::sample), r3(42, Stream::sample);
        auto dense = permutation_prefix_dense(c.m, c.k, r1);
        EXPECT_EQ(dense, permutation_prefix_sparse(c.m, c.k, r2));
        EXPECT_EQ(dense, permutation_prefix(c.m, c.k, r3));
        EXPECT_EQ(dense.size(), std::min(c.m, c.k));
        std::set<std::uint64_t> distinct(dense.begin(), dense.end());
        EXPECT_EQ(distinct.size(), dense.size());
        // An empty set has no last element to dereference.
        if (!dense.empty()) {
            EXPECT_LT(*distinct.rbegin(), c.m);
        }
    }
}

TEST(SampleRows, OnlyRowsWhereBothColumnsHaveAValue) {
    const std::size_t n = 20000;
    // A nonzero mask byte marks a missing value. Of 20000 rows, 6667 + 4000 - 1334 = 9333 lack one
    // or both values, which leaves 10667 complete rows; the size check needs kSampleSize to be no
    // larger.
    std::vector<std::uint8_t> mx(n, 0), my(n, 0);
    for (std::size_t i = 0; i < n; i += 3) mx[i] = 1;
    for (std::size_t i = 0; i < n; i += 5) my[i] = 1;
    auto sample = sample_rows(n, mx.data(), my.data(), 9);
    EXPECT_EQ(sample.size(), kSampleSize);
    EXPECT_EQ(std::set<std::uint32_t>(sample.begin(), sample.end()).size(), sample.size());
    for (std::uint32_t row : sample) ASSERT_TRUE(!mx[row] && !my[row]) << row;
    EXPECT_EQ(sample, sample_rows(n, mx.data(), my.data(), 9));
    EXPECT_NE(sample, sample_rows(n, mx.data(), my.data(), 10));
    // Fewer complete rows than the limit: all of them, in a shuffled order.
    auto few = sample_rows(12, mx.data(), nullptr, 9);
    // Without a second mask nothing is missing in that column, so 5 and 10 stay in and just the
    // multiples of 3 drop out.
    EXPECT_EQ(std::set<std::uint32_t>(few.begin(), few.end()), (std::set<std::uint32_t>{1, 2, 4, 5, 7, 8, 10, 11}));
    // A shuffle could return sorted rows by chance; the fixed seed keeps this check from varying
    // between runs.
    EXPECT_FALSE(std::is_sorted(few.begin(), few.end()));
    EXPECT_TRUE(sample_rows(0, nullptr, nullptr, 9).empty());
}

TEST(Tree, RegressionSplitsAtMidpointsAndPredictsLeafMeans) {
    const double x[] = {1, 2, 2, 4, 6, 6};
    const double y[] = {0, 1, 3, 5, 5, 5};
    // The root cuts at 3.0, where the squared error left is 14/3, against 12.8 at 1.5 and 14.75 at
    // 5. The cut at 1.5 comes second, yet the thresholds are listed in feature order.
    Tree t = fit_regression_tree(x, y, 6);
    // x = 2 holds two values: a leaf of one feature value keeps their mean; 4 and 6 are pure.
    EXPECT_EQ(t.thresholds, (std::vector<double>{1.5, 3.0}));
    EXPECT_EQ(t.values, (std::vector<double>{0, 2, 5}));
    EXPECT_EQ(t.predict(1.5), 0);  // on a threshold: left
    EXPECT_EQ(t.predict(1.6), 2);
    EXPECT_EQ(t.predict(-100), 0);
    EXPECT_EQ(t.predict(100), 5);
}

TEST(Tree, RunsOfOneTargetValueStayWhole) {
    // Squared error and Gini never cut a run of equal targets: the one split separates the
    // different value.
    const double x[] = {1, 2, 3, 4};
    // Cutting between 3 and 4 leaves no error on either side, while a cut at 2.5 would leave {5,
    // 9} with a squared error of 8.
    const double y[] = {5, 5, 5, 9};
    const std::int32_t c[] = {0, 0, 0, 1};
    EXPECT_EQ(fit_regression_tree(x, y, 4).thresholds, std::vector<double>{3.5});
    EXPECT_EQ(fit_classification_tree(x, c, 4, 2).thresholds, std::vector<double>{3.5});
    EXPECT_EQ(fit_classification_tree(x, c, 4, 2).values, (std::vector<double>{0, 1}));
}

// Grows random trees both ways, regression in even rounds and classification in odd ones, and
// compares thresholds and leaf values.
TEST(Tree, SameAsSummingEachSplitsImpurity) {
    Rng rng(5, Stream::sample);
    int compared = 0;
    for (int round = 0; round < 200; ++round) {
        const bool classes = round % 2 == 1;
        std::vector<double> x(30), y(30);
        // Thirty rows share at most 12 feature values, so repeated values occur in every round.
        for (double& v : x) v = static_cast<double>(rng.below(12));
        std::sort(x.begin(), x.end());
        // Plateaus of equal targets over several feature values, with a few strays.
        for (std::size_t i = 0; i < y.size(); ++i) {
            // Integer division turns features 0 to 11 into the steps 0, 1 and 2. About one row in
            // five is then a stray that breaks its plateau.
            const auto step = static_cast<std::uint64_t>(x[i]) / 4;
            const bool stray = rng.below(5) == 0;
            y[i] = classes ? static_cast<double>(stray ? rng.below(4) : step % 3)
                           : static_cast<double>(step) * 1.5 + (stray ? static_cast<double>(rng.below(1000000)) / 1e5 : 0.0);
        }
        Reference ref{x, y, classes, {}};
        ref.grow(0, x.size());
        // On a near tie the two trees may rightly differ, so the round is skipped.
        if (ref.ambiguous) continue;
        ++compared;
        SCOPED_TRACE(round);
        Tree t;
        if (classes) {
            std::vector<std::int32_t> c(y.begin(), y.end());
            t = fit_classification_tree(x.data(), c.data(), c.size(), 4);
        } else {
            t = fit_regression_tree(x.data(), y.data(), y.size());
        }
        // Midpoints of small whole numbers are exact in a double, so thresholds must match
        // exactly. Leaf means carry rounding and get a tolerance.
        ASSERT_EQ(t.thresholds, ref.tree.thresholds);
        ASSERT_EQ(t.values.size(), ref.tree.values.size());
        for (std::size_t i = 0; i < t.values.size(); ++i) ASSERT_NEAR(t.values[i], ref.tree.values[i], 1e-9);
    }
    // Guards against a pass that comes from skipping nearly all rounds.
    EXPECT_GT(compared, 100);  // most rounds have one best split at every node
}

TEST(Tree, ClassificationLeafOfOneFeatureValueTakesTheFirstMostCommonClass) {
    const double x[] = {0, 0, 0, 0, 1, 1, 1};
    // At x = 0 classes 1 and 2 both occur twice. Class 1 wins although a row of class 2 comes
    // first, so "first" means the lowest class number, not the earliest row.
    const std::int32_t c[] = {2, 1, 1, 2, 0, 0, 3};
    Tree t = fit_classification_tree(x, c, 7, 4);
    EXPECT_EQ(t.values, (std::vector<double>{1, 0}));
    EXPECT_EQ(t.thresholds, std::vector<double>{0.5});
}

TEST(Tree, ThresholdBetweenAdjacentDoublesSendsTheRightValueRight) {
    // No double lies between a and b, so their midpoint must round to one of them. It has to be a:
    // values on a threshold go left, and a threshold of b would send b left too.
    const double a = 1.0, b = std::nextafter(1.0, 2.0);
    const double x[] = {a, b};
    const double y[] = {0, 1};
    Tree t = fit_regression_tree(x, y, 2);
    EXPECT_EQ(t.predict(a), 0);
    EXPECT_EQ(t.predict(b), 1);
    // The distance between these two exceeds the largest double, so a midpoint taken from b - a
    // would become infinite; their sum is 0.
    const double huge[] = {-1.7e308, 1.7e308};
    EXPECT_EQ(fit_regression_tree(huge, y, 2).predict(1.7e308), 1);
}

TEST(Metrics, WeightedF1AndMeanAbsoluteError) {
    // Class 0: F1 2/4 (weight 2); class 1: 4/5 (weight 2); class 2: 0 (weight 1).
    EXPECT_DOUBLE_EQ(weighted_f1({0, 0, 1, 1, 2}, {0, 1, 1, 1, 0}, 3), (2 * 0.5 + 2 * 0.8) / 5);
    // Three of the four classes have no rows; they must add nothing rather than divide zero by
    // zero.
    EXPECT_DOUBLE_EQ(weighted_f1({1, 1, 1}, {1, 1, 1}, 4), 1.0);
    EXPECT_DOUBLE_EQ(mean_absolute_error({1, 2, 3}, {2, 2, 0}), 4.0 / 3);
}

TEST(Folds, FirstFoldsTakeTheRemainder) {
    // Four folds share 10 rows as 3, 3, 2, 2. With fewer than four rows there is one fold per row,
    // so no fold is empty.
    EXPECT_EQ(fold_bounds(10), (std::vector<std::size_t>{0, 3, 6, 8, 10}));
    EXPECT_EQ(fold_bounds(3), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(fold_bounds(1), (std::vector<std::size_t>{0, 1}));
}

TEST(ScoreRegression, AgainstTheTrainingFoldsMedian) {
    // Leave one out on 4 rows: each row is predicted by its nearest neighbour's value, the
    // baseline by the median of the other three.
    Fit fit = score_regression(sorted_pair({1, 2, 3, 4}, {1, 2, 3, 10}));
    // Each row is held out in turn. The errors are 1, 1, 1 and 7: the row at x = 2 lies on the
    // threshold between 1 and 3 and goes left, and the last row is predicted as 3 instead of 10.
    EXPECT_DOUBLE_EQ(fit.model_score, 10.0 / 4);
    // The medians of the other rows are 3, 3, 2 and 2, with errors 2, 1, 1 and 8.
    EXPECT_DOUBLE_EQ(fit.baseline_score, 12.0 / 4);
    // One minus model error over baseline error: 1 - 2.5 / 3.
    EXPECT_DOUBLE_EQ(fit.score, 1.0 / 6);
    // A constant feature: the tree predicts each training fold's mean, worse than its median
    // (of 6 values: the mean of the middle two); a model worse than the baseline scores 0.
    fit = score_regression(sorted_pair(std::vector<double>(8, 0.0), {1, 2, 4, 8, 16, 32, 64, 128}));
    // Folds are pairs of neighbouring rows. The training medians 24, 24, 6 and 6 give summed
    // errors of 45, 36, 36 and 180, and 297 / 8 = 37.125.
    EXPECT_DOUBLE_EQ(fit.baseline_score, 37.125);
    // The training means 42, 40.5, 34.5 and 10.5 give 81 + 69 + 21 + 171 = 342, and 342 / 8 =
    // 42.75.
    EXPECT_DOUBLE_EQ(fit.model_score, 42.75);
    EXPECT_EQ(fit.score, 0.0);
}

TEST(ScoreClassification, PerfectUselessAndTheBaseline) {
    // Two clusters, each fold taking a row of each: every row has neighbours of its class.
    Pair p;
    p.x = {1, 11, 2, 12, 3, 13, 4, 14};
    // Lists row numbers by rising x, while x and classes stay in row order. Folds are cut from the
    // row order, so rows 0 and 1 form the first.
    p.x_order = {0, 2, 4, 6, 1, 3, 5, 7};
    p.classes = {0, 1, 0, 1, 0, 1, 0, 1};
    p.n_classes = 2;
    Fit fit = score_classification(p, 3);
    EXPECT_EQ(fit.model_score, 1.0);
    EXPECT_EQ(fit.score, 1.0);
    EXPECT_LT(fit.baseline_score, 1.0);
    // A constant feature predicts the most common class: exactly the baseline, so 0.
    p.x.assign(8, 0.0);
    p.x_order = iota(8);
    p.classes = {0, 1, 1, 1, 0, 1, 1, 1};
    fit = score_classification(p, 3);
    // Class 1 leads in every training part, so all eight rows are predicted as 1. Its F1 is 12/14
    // and its weight 6/8, which gives 9/14; class 0 adds nothing.
    EXPECT_EQ(fit.model_score, weighted_f1(p.classes, std::vector<std::int32_t>(8, 1), 2));
    EXPECT_GE(fit.baseline_score, fit.model_score);
    EXPECT_EQ(fit.score, 0.0);
}

TEST(EvaluatePair, Cases) {
    auto numeric = [](std::vector<double> v) { return column_values(Kind::numeric, std::move(v), 0); };
    auto categories = [](std::vector<double> v, std::uint32_t n) { return column_values(Kind::categorical, std::move(v), n); };
    const ColumnValues x = numeric({1, 2, 3, 4, 5, 6});
    const std::vector<std::uint32_t> all = iota(6);
    // This local Case hides the kernel's enum of the same name, hence the qualified predora::Case.
    struct Case { const char* name; ColumnValues x, y; predora::Case expected; };
    // Decisions rest on the sampled rows: five declared categories still count as constant when
    // the rows hold just one. Numeric x never repeats a value, yet it is no id, since that rule
    // concerns categories.
    const Case cases[] = {
        {"constant numeric target", x, numeric({7, 7, 7, 7, 7, 7}), predora::Case::target_is_constant},
        {"constant category", x, categories({2, 2, 2, 2, 2, 2}, 5), predora::Case::target_is_constant},
        {"every category once in the target", x, categories({0, 1, 2, 3, 4, 5}, 6), predora::Case::target_is_id},
        {"every category once in the feature", categories({5, 4, 3, 2, 1, 0}, 6), numeric({1, 2, 1, 2, 1, 3}),
         predora::Case::feature_is_id},
        {"booleans are no ids", x, column_values(Kind::boolean, {0, 1, 0, 1, 0, 1}, 2), predora::Case::classification},
        {"numeric target", categories({0, 0, 1, 1, 2, 2}, 3), numeric({1, 2, 1, 2, 1, 3}), predora::Case::regression},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluate_pair(c.x, c.y, all, 1).case_, c.expected);
    }
    // Without rows there is nothing to judge as constant or id, so the empty sample has its own
    // case.
    EXPECT_EQ(evaluate_pair(x, x, {}, 1).case_, predora::Case::no_rows);
}

TEST(EvaluatePair, SameScoreWhateverOtherRowsTheColumnsHold) {
    // The same 40 rows, once alone and once among rows of other categories and values:
    // categories are ranked among the sample's own, so the trees and the score agree.
    std::vector<double> cat_alone, y_alone, cat_among, y_among;
    std::vector<std::uint32_t> sample_alone, sample_among;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const double category = i % 5, target = (i % 5) * 2.0 + (i % 3);
        sample_alone.push_back(i);
        cat_alone.push_back(category);
        y_alone.push_back(target);
        // Others: the category between each of ours, and targets far off.
        cat_among.push_back(2 * category + 1);
        y_among.push_back(-50.0 - i);
        // Taken after the foreign row and before our own is appended, so it is the index our row
        // is about to get: 1, 3, 5 and so on.
        sample_among.push_back(static_cast<std::uint32_t>(cat_among.size()));
        // Doubling keeps the order of our categories (0, 2, 4, 6, 8) and leaves the odd numbers to
        // the foreign rows, which makes 10 categories in all.
        cat_among.push_back(2 * category);
        y_among.push_back(target);
    }
    // Both lists are reversed alike, so the same position still names the same values in both.
    std::reverse(sample_alone.begin(), sample_alone.end());
    std::reverse(sample_among.begin(), sample_among.end());
    Outcome alone = evaluate_pair(column_values(Kind::categorical, cat_alone, 5),
                                  column_values(Kind::numeric, y_alone, 0), sample_alone, 4);
    Outcome among = evaluate_pair(column_values(Kind::categorical, cat_among, 10),
                                  column_values(Kind::numeric, y_among, 0), sample_among, 4);
    ASSERT_EQ(alone.case_, predora::Case::regression);
    ASSERT_EQ(among.case_, predora::Case::regression);
    EXPECT_EQ(alone.fit.score, among.fit.score);
    EXPECT_EQ(alone.fit.model_score, among.fit.model_score);
    // Two scores of 0 would also be equal; this shows that the model really learned something.
    EXPECT_GT(alone.fit.score, 0.5);
}

TEST(Stop, EveryLongLoopGivesUpOnceTheFlagIsSet) {
    struct Cleared {  // the flag is the process's: the other tests need it down
        // A destructor lowers the flag however the test is left, even by an exception.
        ~Cleared() { stop_flag() = false; }
    } cleared;
    const ColumnValues x = column_values(Kind::numeric, {1, 2, 3, 4, 5, 6}, 0);
    const ColumnValues y = column_values(Kind::numeric, {1, 2, 1, 2, 1, 3}, 0);
    const std::vector<std::uint8_t> missing(6, 0);
    const double xs[] = {1, 2, 3};
    const double ys[] = {1, 2, 1};
    const std::int32_t classes[] = {0, 1, 0};
    const std::vector<std::pair<const char*, std::function<void()>>> loops = {
        {"a pair", [&] { evaluate_pair(x, y, iota(6), 1); }},
        {"the folds", [&] { score_regression(sorted_pair({1, 2, 3, 4, 5, 6}, {1, 2, 1, 2, 1, 3})); }},
        {"a regression tree", [&] { fit_regression_tree(xs, ys, 3); }},
        {"a classification tree", [&] { fit_classification_tree(xs, classes, 3, 2); }},
        {"the rows of a sample", [&] { sample_rows(6, missing.data(), nullptr, 1); }},
    };
    for (const auto& [name, loop] : loops) {
        SCOPED_TRACE(name);
        // The previous round left the flag up. The loop must first finish normally, so that the
        // later throw can be put down to the flag.
        stop_flag() = false;
        EXPECT_NO_THROW(loop());
        // Raised before the call, so even these tiny inputs must reach a check of the flag.
        stop_flag() = true;
        EXPECT_THROW(loop(), Stopped);
    }
}
