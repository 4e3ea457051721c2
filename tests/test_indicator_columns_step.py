"""One-hot encoding: 0/1 indicator columns with the first one left out or missing values
marked, labels with quotes and markup, and the refusal without a column."""
import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.indicator_columns_step import OneHotEncoderTransformation
from column_step_support import interface, run_export
from frame_history_support import shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"n": [1, 2, 3], "city": ["b", "a", None], "it's <b>": [1.0, 1.0, np.nan]})


@pytest.mark.parametrize(("columns", "drop_first", "dummy_na", "code", "description", "indicators"), [
    pytest.param(["city"], False, False, "['city'], drop_first=False, dummy_na=False",
                 "<b>OneHotEncode column(s)</b> city", {"city_a": [0, 1, 0], "city_b": [1, 0, 0]}, id="defaults"),
    pytest.param(["city"], True, True, "['city'], drop_first=True, dummy_na=True",
                 "<b>OneHotEncode column(s)</b> city", {"city_b": [1, 0, 0], "city_nan": [0, 0, 1]},
                 id="drop-first-and-missing-dummy"),
    pytest.param(["it's <b>", "city"], False, False, "[\"it's <b>\", 'city'], drop_first=False, dummy_na=False",
                 "<b>OneHotEncode column(s)</b> it&#x27;s &lt;b&gt;, city",
                 {"it's <b>_1.0": [1, 1, 0], "city_a": [0, 1, 0]}, id="two-columns-in-order-odd-label"),
])
def test_indicator_columns(df, columns, drop_first, dummy_na, code, description, indicators):
    m = interface(df)
    step = OneHotEncoderTransformation(m, column="n")
    assert step.column is None
    step.add_to(ipywidgets.VBox())
    step.field_chooser.value = columns
    step.drop_first_dummy_checkbox.value = drop_first
    step.create_na_dummy_checkbox.value = dummy_na
    assert step.get_code() == f"{DF_OLD} = pd.get_dummies({DF_OLD}, columns={code}, dtype=int)"
    assert step.get_description() == description
    step.execute_button.click()
    result = m.get_current_df()
    assert "n" in result.columns and not set(columns) & set(result.columns)
    for column, values in indicators.items():
        assert result[column].tolist() == values and result[column].dtype == "int64"
    if drop_first:
        assert "city_a" not in result.columns
    run_export(m, df)


def test_without_a_column_nothing_runs(df):
    m = interface(df)
    step = OneHotEncoderTransformation(m)
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert m.transformations == []
    assert shown_message(step) == "No columns are selected.<br>Please select one or multiple columns"
