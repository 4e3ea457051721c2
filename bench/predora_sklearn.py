"""The predictive power score written with scikit-learn, for the benchmark to compare against.

Runs in the benchmark's own environment (`make bench` creates it with scikit-learn); the
project itself never depends on scikit-learn. Prints one JSON line: its timings and scores.

The same computation as predora's: the pair's complete rows, a seeded sample of at most
5,000, a decision tree on the feature alone (categories as codes), 4-fold out-of-fold
predictions, mean absolute error against the training fold's median or weighted F1 against
the better of the training fold's most common class and a shuffled target.
"""
import json
import sys
import time

import numpy as np
import pandas as pd
from sklearn.metrics import f1_score, mean_absolute_error
from sklearn.model_selection import KFold
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

import predora_frames

SAMPLE = 5000
FOLDS = 4


def as_numbers(series):
    """A feature as the tree takes it: numbers, or the codes of sorted categories."""
    if pd.api.types.is_bool_dtype(series.dtype) or pd.api.types.is_numeric_dtype(series.dtype):
        return series.to_numpy(dtype=float)
    return pd.Categorical(series).codes.astype(float)


def is_categorical(series):
    return not pd.api.types.is_numeric_dtype(series.dtype) or isinstance(series.dtype, pd.CategoricalDtype)


def score(df, x, y, seed):
    if x == y:
        return 1.0
    pair = df[[x, y]].dropna()
    if len(pair) > SAMPLE:
        pair = pair.sample(SAMPLE, random_state=seed)
    feature, target = pair[x], pair[y]
    if target.nunique() == 1:
        return 1.0
    if is_categorical(target) and target.nunique() == len(pair):
        return 0.0
    if is_categorical(feature) and feature.nunique() == len(pair):
        return 0.0
    features = as_numbers(feature).reshape(-1, 1)
    folds = KFold(FOLDS, shuffle=True, random_state=seed)
    regression = pd.api.types.is_numeric_dtype(target.dtype) and not pd.api.types.is_bool_dtype(target.dtype)
    if regression:
        values = target.to_numpy(dtype=float)
        model, baseline = np.empty(len(values)), np.empty(len(values))
        for train, test in folds.split(features):
            tree = DecisionTreeRegressor(random_state=seed).fit(features[train], values[train])
            model[test] = tree.predict(features[test])
            baseline[test] = np.median(values[train])
        model_error, baseline_error = mean_absolute_error(values, model), mean_absolute_error(values, baseline)
        return max(0.0, 1 - model_error / baseline_error) if baseline_error > 0 else 0.0
    classes = pd.Categorical(target).codes
    model, majority = np.empty(len(classes), int), np.empty(len(classes), int)
    for train, test in folds.split(features):
        tree = DecisionTreeClassifier(random_state=seed).fit(features[train], classes[train])
        model[test] = tree.predict(features[test])
        majority[test] = np.bincount(classes[train]).argmax()
    shuffled = np.random.default_rng(seed).permutation(classes)
    model_f1 = f1_score(classes, model, average="weighted")
    baseline_f1 = max(f1_score(classes, majority, average="weighted"), f1_score(classes, shuffled, average="weighted"))
    return 0.0 if model_f1 <= baseline_f1 else (model_f1 - baseline_f1) / (1 - baseline_f1)


def matrix(df, seed):
    return [score(df, x, y, seed) for x in df.columns for y in df.columns]


def best_time(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    repeat = int(sys.argv[1])
    seed = predora_frames.SEED
    df = predora_frames.mixed_frame()
    big = predora_frames.million_rows()
    print(json.dumps({
        "matrix": best_time(lambda: matrix(df, seed), repeat),
        "pair_1m": best_time(lambda: score(big, "x", "y", seed), repeat),
        "small": [score(frame, x, y, seed) for _, frame, x, y, _ in predora_frames.small_frames()],
    }))


if __name__ == "__main__":
    main()
