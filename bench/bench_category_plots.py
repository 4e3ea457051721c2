"""Category plots of two columns on 1M rows against one pandas groupby().size() of the pair."""
import numpy as np
import pandas as pd

from common import best_of, report

ROWS = 1_000_000


def run():
    from frameloom.quorvis import plots

    rng = np.random.default_rng(0)
    df = pd.DataFrame({
        "two": rng.choice(["yes", "no"], size=ROWS),
        "ten": rng.choice([f"kind {i}" for i in range(10)], size=ROWS),
        "many": rng.choice([f"city {i}" for i in range(300)], size=ROWS),
    })
    df.loc[::97, "many"] = None

    cases = [
        ("cat10_to_cat10_ppplot", "ten", "many"),
        ("stacked_bar_chart_sorted_by_x", "ten", "many"),
        ("cat10_to_cat2_ppplot", "many", "two"),
        ("cat2_to_cat10_ppplot", "two", "many"),
        ("cat2_to_cat2_facet_bar_plot", "two", "ten"),
        ("mosaic_plot", "two", "ten"),
    ]
    for name, x, y in cases:
        plot = getattr(plots, name)
        ours = best_of(lambda: plot(df, x, y), repeat=3)
        bare = best_of(lambda: df.groupby([x, y]).size(), repeat=3)
        report(f"{name} ({df[x].nunique()} x {df[y].nunique()} classes) (s)", ours)
        report("... groupby([x, y]).size() (s)", bare)
        report("ratio", ours / bare, "x")
