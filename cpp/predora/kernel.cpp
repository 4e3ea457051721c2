// kernel.cpp: the numeric work of the predictive power score (see kernel.hpp).
#include "predora/kernel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace predora {

std::atomic<bool>& stop_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// A value that falls on a threshold goes left; the midpoint is nudged down where rounding
// would put it on the right-hand value (or overflow), so that value still goes right.
double midpoint(double left, double right) {
    double t = left / 2.0 + right / 2.0;
    if (t >= right || std::isinf(t)) t = left;
    return t;
}

// The rows of a training fold in feature order, cut into groups of equal feature values:
// the only places a split can go. A node of a tree is a range of groups.
struct Groups {
    std::vector<std::size_t> start;  // group g holds the rows [start[g], start[g + 1])
    std::vector<double> value;       // its feature value
    std::vector<std::size_t> run;    // per row: where its run of equal targets begins
    std::vector<double> inverse;     // 1 / k, for the splits' weights without a division each

    template <class Target>
    Groups(const double* x, const Target* y, std::size_t n) : run(n), inverse(n + 1, 0.0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i == 0 || x[i - 1] < x[i]) {
                start.push_back(i);
                value.push_back(x[i]);
            }
            run[i] = i > 0 && y[i - 1] == y[i] ? run[i - 1] : i;
        }
        start.push_back(n);
        for (std::size_t k = 1; k <= n; ++k) inverse[k] = 1.0 / static_cast<double>(k);
    }
    std::size_t size() const { return value.size(); }
    // Whether the groups [a, b) hold one target value only.
    bool pure(std::size_t a, std::size_t b) const { return run[start[b] - 1] <= start[a]; }
};

struct Range {
    std::size_t begin, end;  // groups
};

// The best split of node r: the first group boundary with the largest `gain`.
template <class Gain>
std::size_t best_split(Range r, Gain gain) {
    double best = -std::numeric_limits<double>::infinity();
    std::size_t at = r.begin + 1;
    for (std::size_t g = r.begin + 1; g < r.end; ++g) {
        const double value = gain(g);
        if (value > best) {
            best = value;
            at = g;
        }
    }
    return at;
}

// Grows a tree depth first, left before right, so that leaves come out in feature order. A
// node is a leaf when it is pure or holds one feature value; `leaf(r)` gives its value, and
// `split(r)` the boundary where any other node is split.
template <class Leaf, class Split>
Tree grow(const Groups& groups, Leaf leaf, Split split) {
    Tree tree;
    if (groups.size() == 0) return tree;
    tree.values.reserve(groups.size());
    tree.thresholds.reserve(groups.size());
    std::vector<Range> stack{{0, groups.size()}};
    while (!stack.empty()) {
        check_stop();
        const Range r = stack.back();
        stack.pop_back();
        if (r.end - r.begin == 1 || groups.pure(r.begin, r.end)) {
            if (r.begin > 0) tree.thresholds.push_back(midpoint(groups.value[r.begin - 1], groups.value[r.begin]));
            tree.values.push_back(leaf(r));
            continue;
        }
        const std::size_t at = split(r);
        stack.push_back({at, r.end});
        stack.push_back({r.begin, at});
    }
    return tree;
}

// Ranks of the present values among themselves: ranks[v] for v in [0, n_ranks) becomes the
// number of present values below v. Returns how many are present.
std::uint32_t dense_ranks(const std::vector<double>& values, std::uint32_t n_ranks, std::vector<std::uint32_t>& ranks) {
    ranks.assign(n_ranks, 0);
    for (double v : values) ranks[static_cast<std::size_t>(v)] = 1;
    std::uint32_t next = 0;
    for (std::uint32_t& r : ranks) {
        const std::uint32_t present = r;
        r = next;
        next += present;
    }
    return next;
}

}  // namespace

// ---------------------------------------------------------------- random numbers

Rng::Rng(std::uint64_t seed, Stream stream) {
    std::uint64_t state = seed ^ (static_cast<std::uint64_t>(stream) * 0xd1b54a32d192ed03ULL);
    for (std::uint64_t& s : s_) s = splitmix64(state);
}

std::uint64_t Rng::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

std::uint64_t Rng::below(std::uint64_t bound) {
    // Draws under `threshold` would make the low residues more likely.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t r = next();
        if (r >= threshold) return r % bound;
    }
}

std::vector<std::uint64_t> permutation_prefix_dense(std::uint64_t m, std::uint64_t k, Rng& rng) {
    k = std::min(k, m);
    std::vector<std::uint64_t> a(m);
    for (std::uint64_t i = 0; i < m; ++i) a[i] = i;
    for (std::uint64_t i = 0; i < k; ++i) std::swap(a[i], a[i + rng.below(m - i)]);
    a.resize(k);
    return a;
}

std::vector<std::uint64_t> permutation_prefix_sparse(std::uint64_t m, std::uint64_t k, Rng& rng) {
    k = std::min(k, m);
    std::unordered_map<std::uint64_t, std::uint64_t> moved;
    moved.reserve(2 * k);
    auto at = [&](std::uint64_t i) {
        auto found = moved.find(i);
        return found == moved.end() ? i : found->second;
    };
    std::vector<std::uint64_t> out(k);
    for (std::uint64_t i = 0; i < k; ++i) {
        const std::uint64_t j = i + rng.below(m - i);
        const std::uint64_t vi = at(i), vj = at(j);
        out[i] = vj;
        moved[j] = vi;  // position i is never read again
    }
    return out;
}

std::vector<std::uint64_t> permutation_prefix(std::uint64_t m, std::uint64_t k, Rng& rng) {
    // The dense array is faster while it stays small against the draws.
    return m <= 16 * std::max<std::uint64_t>(k, 1024) ? permutation_prefix_dense(m, k, rng)
                                                       : permutation_prefix_sparse(m, k, rng);
}

std::vector<std::uint32_t> sample_rows(std::size_t n_rows, const std::uint8_t* missing_x,
                                       const std::uint8_t* missing_y, std::uint64_t seed, std::size_t limit) {
    Rng rng(seed, Stream::sample);
    std::vector<std::uint32_t> sample;
    if (!missing_x && !missing_y) {
        for (std::uint64_t row : permutation_prefix(n_rows, limit, rng)) sample.push_back(static_cast<std::uint32_t>(row));
        return sample;
    }
    std::vector<std::uint32_t> complete;
    for (std::size_t row = 0; row < n_rows; ++row) {
        if (row % 65536 == 0) check_stop();
        if (!(missing_x && missing_x[row]) && !(missing_y && missing_y[row]))
            complete.push_back(static_cast<std::uint32_t>(row));
    }
    for (std::uint64_t i : permutation_prefix(complete.size(), limit, rng)) sample.push_back(complete[i]);
    return sample;
}

// ---------------------------------------------------------------- trees

double Tree::predict(double x) const {
    const auto leaf = std::lower_bound(thresholds.begin(), thresholds.end(), x) - thresholds.begin();
    return values[static_cast<std::size_t>(leaf)];
}

Tree fit_regression_tree(const double* x, const double* y, std::size_t n) {
    const Groups groups(x, y, n);
    // Sums of deviations from the mean, per group boundary: a node's sums on either side of a
    // boundary are differences of these, and small numbers when the target's level dwarfs
    // its spread.
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) mean += y[i];
    mean /= static_cast<double>(n);
    std::vector<double> before(groups.size() + 1, 0.0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        double sum = 0;
        for (std::size_t i = groups.start[g]; i < groups.start[g + 1]; ++i) sum += y[i] - mean;
        before[g + 1] = before[g] + sum;
    }
    const std::size_t* start = groups.start.data();
    const double* inverse = groups.inverse.data();
    auto leaf = [&](Range r) {
        const std::size_t first = start[r.begin], end = start[r.end];
        if (groups.pure(r.begin, r.end)) return y[first];
        double sum = 0;
        for (std::size_t i = first; i < end; ++i) sum += y[i];
        return sum / static_cast<double>(end - first);
    };
    auto split = [&](Range r) {
        // Less squared error on both sides is more of sum_left^2 / n_left + sum_right^2 / n_right.
        const double low = before[r.begin], high = before[r.end];
        const std::size_t first = start[r.begin], last = start[r.end];
        return best_split(r, [&](std::size_t g) {
            const double left = before[g] - low, right = high - before[g];
            return left * left * inverse[start[g] - first] + right * right * inverse[last - start[g]];
        });
    };
    return grow(groups, leaf, split);
}

Tree fit_classification_tree(const double* x, const std::int32_t* y, std::size_t n, std::int32_t n_classes) {
    const Groups groups(x, y, n);
    const std::size_t* start = groups.start.data();
    const double* inverse = groups.inverse.data();
    const auto k = static_cast<std::size_t>(n_classes);
    std::vector<std::int64_t> node(k, 0), left(k, 0);
    std::vector<std::int32_t> present;  // the node's classes, to clear the counts after it
    auto count = [&](Range r) {
        for (std::size_t i = start[r.begin]; i < start[r.end]; ++i)
            if (node[static_cast<std::size_t>(y[i])]++ == 0) present.push_back(y[i]);
    };
    auto clear = [&] {
        for (std::int32_t c : present) node[static_cast<std::size_t>(c)] = left[static_cast<std::size_t>(c)] = 0;
        present.clear();
    };
    auto leaf = [&](Range r) {
        if (groups.pure(r.begin, r.end)) return static_cast<double>(y[start[r.begin]]);
        // One feature value: its most common class, among equals the first.
        count(r);
        std::int32_t best = present.front();
        for (std::int32_t c : present) {
            const std::int64_t votes = node[static_cast<std::size_t>(c)], top = node[static_cast<std::size_t>(best)];
            if (votes > top || (votes == top && c < best)) best = c;
        }
        clear();
        return static_cast<double>(best);
    };
    auto split = [&](Range r) {
        // Less Gini impurity on both sides is more of sum_c left_c^2 / n_left + sum_c right_c^2 / n_right.
        count(r);
        // Integer sums: their additions chain row to row, and integers add fastest.
        std::int64_t squares_left = 0, squares_right = 0;
        for (std::int32_t c : present) squares_right += node[static_cast<std::size_t>(c)] * node[static_cast<std::size_t>(c)];
        const std::size_t first = start[r.begin], last = start[r.end];
        const std::size_t at = best_split(r, [&](std::size_t g) {
            for (std::size_t i = start[g - 1]; i < start[g]; ++i) {
                // A row moves from right to left: (l + 1)^2 - l^2 and (r - 1)^2 - r^2.
                const auto c = static_cast<std::size_t>(y[i]);
                squares_left += 2 * left[c]++ + 1;
                squares_right -= 2 * node[c]-- - 1;
            }
            return static_cast<double>(squares_left) * inverse[start[g] - first] +
                   static_cast<double>(squares_right) * inverse[last - start[g]];
        });
        clear();
        return at;
    };
    return grow(groups, leaf, split);
}

// ---------------------------------------------------------------- metrics

double weighted_f1(const std::vector<std::int32_t>& truth, const std::vector<std::int32_t>& predicted,
                   std::int32_t n_classes) {
    const auto k = static_cast<std::size_t>(n_classes);
    std::vector<std::int64_t> hits(k, 0), in_truth(k, 0), in_prediction(k, 0);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto t = static_cast<std::size_t>(truth[i]), p = static_cast<std::size_t>(predicted[i]);
        ++in_truth[t];
        ++in_prediction[p];
        if (t == p) ++hits[t];
    }
    double sum = 0;
    for (std::size_t c = 0; c < k; ++c) {
        if (in_truth[c] == 0) continue;
        // F1 = 2 precision recall / (precision + recall) = 2 hits / (predicted + true).
        const double f1 = 2.0 * static_cast<double>(hits[c]) / static_cast<double>(in_truth[c] + in_prediction[c]);
        sum += f1 * static_cast<double>(in_truth[c]);
    }
    return truth.empty() ? 0.0 : sum / static_cast<double>(truth.size());
}

double mean_absolute_error(const std::vector<double>& truth, const std::vector<double>& predicted) {
    double sum = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) sum += std::fabs(truth[i] - predicted[i]);
    return truth.empty() ? 0.0 : sum / static_cast<double>(truth.size());
}

// ---------------------------------------------------------------- cross-validation

std::vector<std::size_t> fold_bounds(std::size_t n) {
    const std::size_t k = std::min(kFolds, n);
    std::vector<std::size_t> bounds{0};
    for (std::size_t f = 0; f < k; ++f) bounds.push_back(bounds.back() + n / k + (f < n % k ? 1 : 0));
    return bounds;
}

namespace {

// Calls fold(training x, training targets, test rows) for every fold: the training rows in
// feature order, and the test rows (positions in the sample) too.
template <class Target, class Fold>
void for_each_fold(const Pair& pair, const std::vector<Target>& target, Fold fold) {
    const std::size_t n = pair.x.size();
    const std::vector<std::size_t> bounds = fold_bounds(n);
    std::vector<double> xs;
    std::vector<Target> ts;
    std::vector<std::uint32_t> tests;
    xs.reserve(n);
    ts.reserve(n);
    tests.reserve(n);
    for (std::size_t f = 0; f + 1 < bounds.size(); ++f) {
        check_stop();
        xs.clear();
        ts.clear();
        tests.clear();
        for (std::uint32_t row : pair.x_order) {
            if (row >= bounds[f] && row < bounds[f + 1]) {
                tests.push_back(row);
            } else {
                xs.push_back(pair.x[row]);
                ts.push_back(target[row]);
            }
        }
        fold(xs, ts, tests);
    }
}

// The tree's prediction for each test row, walking its leaves alongside the rows' ascending
// feature values.
template <class Out>
void predict_sorted(const Tree& tree, const Pair& pair, const std::vector<std::uint32_t>& tests, std::vector<Out>& out) {
    std::size_t leaf = 0;
    for (std::uint32_t row : tests) {
        while (leaf < tree.thresholds.size() && tree.thresholds[leaf] < pair.x[row]) ++leaf;
        out[row] = static_cast<Out>(tree.values[leaf]);
    }
}

}  // namespace

Fit score_regression(const Pair& pair) {
    const std::size_t n = pair.x.size();
    std::vector<double> model(n), baseline(n);
    for_each_fold(pair, pair.y, [&](const std::vector<double>& xs, std::vector<double>& ys, const std::vector<std::uint32_t>& tests) {
        predict_sorted(fit_regression_tree(xs.data(), ys.data(), xs.size()), pair, tests, model);
        // The median, as numpy takes it: the mean of the middle two of an even count.
        const std::size_t half = ys.size() / 2;
        std::nth_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(half), ys.end());
        double median = ys[half];
        if (ys.size() % 2 == 0) median = (median + *std::max_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(half))) / 2.0;
        for (std::uint32_t row : tests) baseline[row] = median;
    });
    Fit fit{mean_absolute_error(pair.y, model), mean_absolute_error(pair.y, baseline), 0.0};
    if (fit.baseline_score > 0) fit.score = std::max(0.0, 1.0 - fit.model_score / fit.baseline_score);
    return fit;
}

Fit score_classification(const Pair& pair, std::uint64_t seed) {
    const std::size_t n = pair.x.size();
    const auto k = static_cast<std::size_t>(pair.n_classes);
    std::vector<std::int32_t> model(n), majority(n), shuffled(n);
    std::vector<std::int64_t> counts(k);
    for_each_fold(pair, pair.classes, [&](const std::vector<double>& xs, std::vector<std::int32_t>& cs, const std::vector<std::uint32_t>& tests) {
        predict_sorted(fit_classification_tree(xs.data(), cs.data(), xs.size(), pair.n_classes), pair, tests, model);
        std::fill(counts.begin(), counts.end(), 0);
        for (std::int32_t c : cs) ++counts[static_cast<std::size_t>(c)];
        const auto top = static_cast<std::int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        for (std::uint32_t row : tests) majority[row] = top;
    });
    Rng rng(seed, Stream::shuffle);
    const std::vector<std::uint64_t> order = permutation_prefix_dense(n, n, rng);
    for (std::size_t i = 0; i < n; ++i) shuffled[i] = pair.classes[order[i]];
    Fit fit{weighted_f1(pair.classes, model, pair.n_classes), 0.0, 0.0};
    fit.baseline_score = std::max(weighted_f1(pair.classes, majority, pair.n_classes),
                                  weighted_f1(pair.classes, shuffled, pair.n_classes));
    if (fit.model_score > fit.baseline_score)
        fit.score = (fit.model_score - fit.baseline_score) / (1.0 - fit.baseline_score);
    return fit;
}

// ---------------------------------------------------------------- pairs

void order_rows(ColumnValues& column) {
    column.order.resize(column.value.size());
    for (std::uint32_t i = 0; i < column.order.size(); ++i) column.order[i] = i;
    const std::vector<double>& v = column.value;
    std::sort(column.order.begin(), column.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return v[a] < v[b] || (v[a] == v[b] && a < b); });
}

ColumnValues column_values(Kind kind, std::vector<double> value, std::uint32_t n_ranks) {
    ColumnValues column{kind, std::move(value), {}, n_ranks};
    order_rows(column);
    return column;
}

Outcome evaluate_pair(const ColumnValues& x, const ColumnValues& y, const std::vector<std::uint32_t>& sample,
                      std::uint64_t seed) {
    check_stop();
    const std::size_t n = sample.size();
    if (n == 0) return {Case::no_rows, {}};
    Pair pair;
    std::vector<std::uint32_t> ranks;

    // The target.
    pair.y.resize(n);
    for (std::size_t i = 0; i < n; ++i) pair.y[i] = y.value[sample[i]];
    const bool regression = y.kind == Kind::numeric;
    if (regression) {
        const bool constant = std::all_of(pair.y.begin(), pair.y.end(), [&](double v) { return v == pair.y[0]; });
        if (constant) return {Case::target_is_constant, {}};
    } else {
        const std::uint32_t distinct = dense_ranks(pair.y, y.n_ranks, ranks);
        if (distinct == 1) return {Case::target_is_constant, {}};
        if (y.kind == Kind::categorical && distinct == n) return {Case::target_is_id, {}};
        pair.n_classes = static_cast<std::int32_t>(distinct);
        pair.classes.resize(n);
        for (std::size_t i = 0; i < n; ++i) pair.classes[i] = static_cast<std::int32_t>(ranks[static_cast<std::size_t>(pair.y[i])]);
    }

    // The feature.
    pair.x.resize(n);
    for (std::size_t i = 0; i < n; ++i) pair.x[i] = x.value[sample[i]];
    if (x.kind == Kind::categorical) {
        // Splits fall midway between neighbouring ranks: rank among the sample's categories
        // only, or a category outside the sample would move them.
        const std::uint32_t distinct = dense_ranks(pair.x, x.n_ranks, ranks);
        if (distinct == n) return {Case::feature_is_id, {}};
        for (double& v : pair.x) v = ranks[static_cast<std::size_t>(v)];
    }
    std::vector<std::int64_t> position(x.value.size(), -1);
    for (std::size_t i = 0; i < n; ++i) position[sample[i]] = static_cast<std::int64_t>(i);
    pair.x_order.reserve(n);
    for (std::uint32_t row : x.order)
        if (position[row] >= 0) pair.x_order.push_back(static_cast<std::uint32_t>(position[row]));

    if (regression) return {Case::regression, score_regression(pair)};
    return {Case::classification, score_classification(pair, seed)};
}

}  // namespace predora
