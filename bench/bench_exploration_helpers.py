"""The exploration's helpers on 1M rows against the bare pandas and numpy calls that do the same work."""
import numpy as np
import pandas as pd

from common import best_of, report

ROWS = 1_000_000


def run():
    from frameloom.helper import return_styled_df_as_widget
    from frameloom.quorvis.utils import (compute_numeric_to_cat_heatmap_data, compute_numeric_to_numeric_heatmap_data,
                                         value_counts)

    rng = np.random.default_rng(0)
    df = pd.DataFrame({"x": rng.normal(size=ROWS), "y": rng.gamma(2.0, size=ROWS),
                       "city": rng.choice([f"city {i}" for i in range(1000)], size=ROWS),
                       "kind": rng.choice(list("abcdefgh"), size=ROWS)})
    df.loc[::50, "x"] = np.nan

    for column in ("city", "x"):
        ours = best_of(lambda: value_counts(df[column]))
        bare = best_of(lambda: df[column].value_counts())
        report(f"value_counts of {column!r} in a fixed order (s)", ours)
        report(f"... pandas' value_counts (s)", bare)
        report("ratio", ours / bare, "x")

    ours = best_of(lambda: compute_numeric_to_numeric_heatmap_data(df, "x", "y", [100, 100]), repeat=3)
    clean = df[["x", "y"]].dropna()
    bare = best_of(lambda: np.histogram2d(clean["y"], clean["x"], bins=[100, 100]), repeat=3)
    report("numeric pair heatmap, 100 x 100 bins, with shares (s)", ours)
    report("... numpy's histogram2d on the complete rows (s)", bare)
    report("ratio", ours / bare, "x")

    ours = best_of(lambda: compute_numeric_to_cat_heatmap_data(df, "x", "kind", 10), repeat=3)
    bare = best_of(lambda: pd.crosstab(pd.cut(df["x"], 10), df["kind"], normalize="index"), repeat=3)
    report("numeric to category heatmap, 10 bins (s)", ours)
    report("... pandas' crosstab of cut (s)", bare)
    report("ratio", ours / bare, "x")

    table = pd.DataFrame({"value": [f"<v{i}>" for i in range(10)], "Count": range(10)})
    styler = table.style.bar(subset=["Count"], color="#9cc3e6", align="mid").hide(axis="index")
    ours = best_of(lambda: return_styled_df_as_widget(styler), repeat=20)
    bare = best_of(lambda: styler.to_html(), repeat=20)
    report("styled table of 10 rows as an escaped widget (s)", ours)
    report("... the Styler's own to_html (s)", bare)
    report("ratio", ours / bare, "x")
