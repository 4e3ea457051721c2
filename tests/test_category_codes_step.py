"""Label encoding: codes by frequency or by first appearance, the missing-value code, the
suffix, and the refusals."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.category_codes_step import LabelEncoder
from column_step_support import interface, run_export
from frame_history_support import shown_message


@pytest.fixture
def df():
    return pd.DataFrame({
        "city": ["x", "y", "y", None, "z", "z", "z"],
        "tie": ["b", "a", "a", "b", "c", None, "c"],
        "cat": pd.Categorical(["hi", "lo", "lo", None, "hi", "hi", "x"], categories=["lo", "hi", "x", "never"]),
    })


def encoder(m, columns, by_frequency=True, sentinel="-1", suffix="_label"):
    step = LabelEncoder(m)
    step.columns.value = columns
    step.sort_label_codes.value = by_frequency
    step.na_sentinel.value = sentinel
    step.new_column_suffix.value = suffix
    return step


@pytest.mark.parametrize(("by_frequency", "sentinel", "codes"), [
    pytest.param(True, "-1", {"city": [2, 1, 1, -1, 0, 0, 0], "tie": [0, 1, 1, 0, 2, -1, 2], "cat": [0, 1, 1, -1, 0, 0, 2]},
                 id="ticked-most-common-0-ties-by-first-appearance"),
    pytest.param(False, "-1", {"city": [0, 1, 1, -1, 2, 2, 2], "tie": [0, 1, 1, 0, 2, -1, 2], "cat": [0, 1, 1, -1, 0, 0, 2]},
                 id="cleared-order-of-first-appearance"),
    pytest.param(True, "007", {"city": [2, 1, 1, 7, 0, 0, 0]}, id="leading-zeros"),
    pytest.param(False, " -5 ", {"city": [0, 1, 1, -5, 2, 2, 2]}, id="blanks-around"),
])
def test_codes(df, by_frequency, sentinel, codes):
    m = interface(df)
    step = encoder(m, list(codes), by_frequency, sentinel)
    step.add_to(ipywidgets.VBox())
    step.execute_button.click()
    assert step.result is not None, shown_message(step)
    result = m.get_current_df()
    for column, expected in codes.items():
        assert result[f"{column}_label"].tolist() == expected, column
        assert result[f"{column}_label"].dtype == "int64"
    run_export(m, df)


def test_code_lines(df):
    step = encoder(interface(df), ["tie", "city"], by_frequency=False, sentinel="007")
    assert step.get_code() == (
        f"{DF_OLD}['tie_label'] = {DF_OLD}['tie'].factorize()[0]\n"
        f"{DF_OLD}['tie_label'] = {DF_OLD}['tie_label'].replace(-1, 7)\n"
        f"{DF_OLD}['city_label'] = {DF_OLD}['city'].factorize()[0]\n"
        f"{DF_OLD}['city_label'] = {DF_OLD}['city_label'].replace(-1, 7)")
    step.sort_label_codes.value = True
    assert step.get_code().splitlines()[1] == (
        f"{DF_OLD}['tie_label'] = {DF_OLD}['tie_label'].map({DF_OLD}['tie_label'].value_counts(sort=False)"
        ".drop(-1, errors='ignore').rank(method='first', ascending=False) - 1).fillna(7).astype('int64')")
    assert step.get_description() == "LabelEncoder"


def test_an_empty_suffix_encodes_the_column_itself(df):
    m = interface(df)
    encoder(m, ["city"], suffix="").execute()
    assert list(m.get_current_df().columns) == ["city", "tie", "cat"]
    assert m.get_current_df()["city"].tolist() == [2, 1, 1, -1, 0, 0, 0]


@pytest.mark.parametrize(("columns", "sentinel", "message"), [
    pytest.param(["city"], "1.5", "It seems like the current value (1.5) is not an integer.", id="fraction"),
    pytest.param(["city"], "", "It seems like the current value () is not an integer.", id="empty"),
    pytest.param(["city"], "<b>x</b>", "(&lt;b&gt;x&lt;/b&gt;) is not an integer", id="markup-escaped"),
    pytest.param([], "-1", "No columns are selected.<br>Please select one or multiple columns", id="no-column"),
])
def test_refusals_change_nothing(df, columns, sentinel, message):
    m = interface(df)
    step = encoder(m, columns, sentinel=sentinel)
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert m.transformations == [] and message in shown_message(step)
    assert step.na_sentinel.value == sentinel


@pytest.mark.parametrize("field", ["na_sentinel", "new_column_suffix"])
def test_enter_in_either_input_runs_the_step(df, field):
    m = interface(df)
    step = encoder(m, ["city"])
    getattr(step, field).submit()
    assert "city_label" in m.get_current_df().columns
