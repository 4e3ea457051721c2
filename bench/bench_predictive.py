"""Predictive-power views on 1M rows: the patterns view of 20 columns and the predictors list of 50.

The patterns view (goal: ready in under 1 s) scores the chosen columns in one call of the
engine's matrix, on seeded samples of 5,000 rows, fitted on every core; it is set against the
same matrix computed as the view used to, with one ranking of every frame column per target.
The predictors list (goal: under 1 s) scores 50 columns for one target. Both print the share of
their time spent in the engine.
"""
import time

import numpy as np

import predora_frames
from common import best_of, report

ROWS = 1_000_000
SEED = predora_frames.SEED


class EngineClock:
    """Stands in for the engine in the module and adds up the time spent in its calls."""

    def __init__(self, engine):
        self.engine = engine
        self.seconds = 0.0

    def _timed(self, name):
        def call(*args, **kwargs):
            start = time.perf_counter()
            try:
                return getattr(self.engine, name)(*args, **kwargs)
            finally:
                self.seconds += time.perf_counter() - start
        return call

    def __getattr__(self, name):
        return self._timed(name)


def fifty_features(rows):
    """The 20 mixed columns of the engine's benchmark and 31 more of both kinds: a target and
    50 features."""
    df = predora_frames.mixed_frame(rows=rows)
    rng = np.random.default_rng(SEED)
    base = df["price"].to_numpy()
    for i in range(15):
        df[f"num_{i}"] = base * (i + 1) + rng.normal(size=rows) * (i + 1) * 5
        df[f"cat_{i}"] = np.where(base + rng.normal(size=rows) * i > 50, f"high {i}", f"low {i}")
    df["num_last"] = rng.normal(size=rows)
    return df


def timed(function, clock, repeat=3):
    """(the fastest wall time of `function()`, the engine's share of that run)."""
    best = None
    for _ in range(repeat):
        clock.seconds = 0.0
        start = time.perf_counter()
        function()
        wall = time.perf_counter() - start
        if best is None or wall < best[0]:
            best = (wall, clock.seconds / wall)
    return best


def run():
    from frameloom import config, helper
    import frameloom.quorvis.__modules__ as m

    # The views' background builds run at once, in this thread, so that they are timed whole.
    helper.execute_asynchronously = lambda task: task()
    config.set_option("global.random_seed", SEED)
    engine = m.pps
    df = fifty_features(ROWS)
    twenty = df[list(df.columns[:20])]

    def patterns_view():
        view = m.patterns(twenty)
        reducer = view.children[1]
        reducer.update_button.click()
        (heatmap,) = reducer.outlet.children
        assert len(heatmap.children) == 3, heatmap.children  # explanation, heatmap, compare outlet
        return heatmap

    clock = EngineClock(engine)
    m.pps = clock
    try:
        patterns_view()  # warm: imports, plotly's validators
        ours, engine_share = timed(patterns_view, clock)
    finally:
        m.pps = engine

    def ranking_per_target():
        return [m.pp_score_features(twenty, target) for target in twenty.columns]

    before = best_of(ranking_per_target, repeat=1)
    report("patterns view, 20 columns x 1,000,000 rows, ready (s, goal < 1)", ours)
    report("... share of it in the engine (%)", engine_share * 100)
    report("... one ranking of every column per target, as before (s)", before)
    report("ratio", before / ours, "x faster")

    target = "price"
    features = [c for c in df.columns if c != target]

    def predictors_list():
        tabs = m.predictors(df, target)  # called in a notebook: the list is the first of its own tabs
        (reducer,) = tabs.selected().children
        (listing,) = reducer.outlet.children
        assert len(listing.children) >= 2 + len(features) - 1, len(listing.children)
        return listing

    clock = EngineClock(engine)
    m.pps = clock
    try:
        predictors_list()
        ours, engine_share = timed(predictors_list, clock)
    finally:
        m.pps = engine
    scores_only = best_of(lambda: [engine.score(df, x=f, y=target, random_seed=SEED) for f in features], repeat=3)
    report(f"predictors list of {len(features)} columns x 1,000,000 rows (s, goal < 1)", ours)
    report("... share of it in the engine (%)", engine_share * 100)
    report("... the bare score calls alone (s)", scores_only)
    report("ratio", ours / scores_only, "x")
