"""Helpers for the column step tests: an interface around a frame, and the exported code run
as the user would run it."""
import numpy as np
import pandas as pd

from frame_history_support import Shell, interface, manager


def run_export(m, df):
    """The frame that the exported code of `m` makes from a fresh copy of `df`; it must be the
    frame the interface shows."""
    namespace = {"pd": pd, "np": np, "df": df.copy(deep=True)}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    result = namespace[m.get_current_df_name()]
    pd.testing.assert_frame_equal(result, m.get_current_df())
    return result
