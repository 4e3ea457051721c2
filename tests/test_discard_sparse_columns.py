"""Dropping columns with missing values: only missing, or at least one."""
import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformation_plugins.discard_sparse_columns import (DROP_NA_COLUMNS_OPTIONS,
                                                                     DropColumnsWithMissingValues)
from frame_history_support import Shell, manager

TITLE = "Drop columns with missing values"


@pytest.fixture
def df():
    return pd.DataFrame({"full": [1, 2, 3], "gap": [1.0, np.nan, 3.0], "empty": [None, None, None],
                         "nat": pd.Series([pd.NaT] * 3)})


@pytest.mark.parametrize(("choice", "how", "kept"), [
    pytest.param(None, "all", ["full", "gap"], id="default-only-missing"),
    pytest.param("any", "any", ["full"], id="at-least-one-missing"),
])
def test_the_chosen_columns_are_dropped_and_rows_never(df, choice, how, kept):
    original = df.copy()
    m = manager(df)
    m.register_wrangler(Shell())
    step = DropColumnsWithMissingValues(m)
    if choice is not None:
        step.drop_na_option.value = choice
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.dropna(how='{how}', axis=1)"
    step.execute()
    assert list(m.get_current_df().columns) == kept and len(m.get_current_df()) == 3
    assert step.result["description"] == f"<b>{TITLE}</b>"
    m.undo()
    pd.testing.assert_frame_equal(m.get_current_df(), original)
    pd.testing.assert_frame_equal(df, original)


def test_a_frame_without_gaps_or_columns_keeps_its_columns():
    for frame in (pd.DataFrame({"a": [1], "b": ["x"]}), pd.DataFrame(index=range(2))):
        m = manager(frame)
        m.register_wrangler(Shell())
        step = DropColumnsWithMissingValues(m)
        step.drop_na_option.value = "any"
        step.execute()
        pd.testing.assert_frame_equal(m.get_current_df(), frame)


def test_the_window_reads_as_a_sentence_and_keeps_its_title_in_subclasses(df):
    class Renamed(DropColumnsWithMissingValues):
        name = "Something else"

    step = Renamed(manager(df))
    assert step.drop_na_option.options == DROP_NA_COLUMNS_OPTIONS == (
        ("only missing values", "all"), ("at least 1 missing value", "any"))
    step.add_to(ipywidgets.VBox())
    assert f"<h3>{TITLE}</h3>" == step._panel.title.value
    first, dropdown, rename = step._panel.content.children
    assert (first.value, dropdown, rename) == ("Drop all columns that contain", step.drop_na_option, step.rename_df_group)
    step.drop_na_option.value = "any"
    assert step.get_description() == f"<b>{TITLE}</b>"
    assert (DropColumnsWithMissingValues.name, DropColumnsWithMissingValues.description) == (
        TITLE, "Drop columns that contain at least one missing value or only missing values")
