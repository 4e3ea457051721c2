"""Missing-value replacement: the code of each fill option, the values it gives on numbers,
nullable integers, booleans and texts, and the refusals."""
import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.fill_gaps_step import OPTIONS, CustomValue, Option, ReplaceMissingValues
from column_step_support import interface, run_export
from frame_history_support import shown_message

OPTION = {label: cls for label, cls in OPTIONS}


@pytest.fixture
def df():
    return pd.DataFrame({
        "n": pd.array([1, None, 2, None], dtype="Int64"),
        "x": [1.0, np.nan, 4.0, 4.0],
        "it's": ["a", None, "b", "b"],
        "flag": pd.array([True, None, False, None], dtype="boolean"),
    })


def fill_step(m, label, columns=None, value=None):
    step = ReplaceMissingValues(m)
    step.add_to(ipywidgets.VBox())
    if columns is not None:
        step.column.value = columns
    step.type_dropdown.label = label
    if value is not None:
        step.type_option.value.test_set_value(value)
    return step


def sel(*columns):
    return f"{DF_OLD}[{list(columns)!r}]"


ALL = sel("n", "x", "it's", "flag")
TEXT = sel("it's")
MIXED = sel("n", "it's", "x")


@pytest.mark.parametrize(("label", "columns", "value", "code", "expected"), [
    pytest.param("Custom value", ["n", "x"], "0", f"{sel('n', 'x')} = {sel('n', 'x')}.fillna(0)",
                 {"n": [1, 0, 2, 0], "x": [1.0, 0.0, 4.0, 4.0]}, id="custom-value"),
    # A typed value is read by each column's type: text keeps its zeros, numbers are numbers.
    pytest.param("Custom value", ["it's"], "007", TEXT + " = " + TEXT + ".fillna('007')",
                 {"it's": ["a", "007", "b", "b"]}, id="custom-value-into-text"),
    pytest.param("Custom value", ["n", "it's", "x"], "007",
                 MIXED + " = " + MIXED + ".fillna({'n': 7, \"it's\": '007', 'x': 7})",
                 {"n": [1, 7, 2, 7], "it's": ["a", "007", "b", "b"], "x": [1.0, 7.0, 4.0, 4.0]},
                 id="custom-value-per-column-type"),
    pytest.param("Custom value", ["it's"], "frameloom_df_old_placeholder",
                 TEXT + " = " + TEXT + ".fillna('frameloom_df_old_placeholder')",
                 {"it's": ["a", "frameloom_df_old_placeholder", "b", "b"]}, id="custom-value-like-a-placeholder"),
    pytest.param("Mean of column", None, None,
                 f"{sel('n', 'x')} = {sel('n', 'x')}.astype({{'n': 'Float64'}}).fillna({sel('n', 'x')}.mean())",
                 {"n": [1.0, 1.5, 2.0, 1.5], "x": [1.0, 3.0, 4.0, 4.0], "it's": ["a", None, "b", "b"]},
                 id="mean-fills-the-numeric-columns-only"),
    pytest.param("Median of column", ["x"], None, f"{sel('x')} = {sel('x')}.fillna({sel('x')}.median())",
                 {"x": [1.0, 4.0, 4.0, 4.0]}, id="median"),
    pytest.param("Mode (most frequent value) of column", None, None,
                 f"{ALL} = {ALL}.fillna({{column: values.value_counts(sort=False).idxmax() for column, values in {ALL}.items() "
                 "if values.notna().any()})",
                 {"n": [1, 1, 2, 1], "it's": ["a", "b", "b", "b"], "flag": [True, True, False, True]},
                 id="mode-ties-in-order-of-appearance"),
    pytest.param("Last valid value (forward fill)", None, None, f"{ALL} = {ALL}.ffill()",
                 {"n": [1, 1, 2, 2], "it's": ["a", "a", "b", "b"]}, id="forward-fill"),
    pytest.param("Next valid value (backward fill)", None, None, f"{ALL} = {ALL}.bfill()",
                 {"n": [1, 2, 2, None], "flag": [True, False, False, None]}, id="backward-fill"),
])
def test_fill_options(df, label, columns, value, code, expected):
    m = interface(df)
    step = fill_step(m, label, columns, value)
    assert step.get_code() == code
    assert step.get_description() == "<b>Replace missing values</b>"
    step.execute_button.click()
    assert step.result is not None, shown_message(step)
    result = m.get_current_df()
    for column, values in expected.items():
        assert result[column].astype(object).where(result[column].notna(), None).tolist() == values, column
    run_export(m, df)


@pytest.mark.parametrize(("label", "columns", "message"), [
    pytest.param("Custom value", [], "No columns are selected.<br>Please select one or multiple columns", id="none-chosen"),
    pytest.param("Mean of column", [], "No columns are selected", id="none-chosen-mean"),
    pytest.param("Median of column", ["it's", "flag"], "The median can only fill numeric columns", id="no-numeric-column"),
    pytest.param("Custom value", ["n"], "'text' is not a number", id="value-that-does-not-fit"),
])
def test_refusals_change_nothing(df, label, columns, message):
    m = interface(df)
    step = fill_step(m, label, columns, "text" if label == "Custom value" else None)
    step.execute()
    assert m.transformations == [] and message in shown_message(step)


@pytest.mark.parametrize(("label", "columns", "notice"), [
    pytest.param("Mean of column", None, "<b>it&#x27;s</b>, <b>flag</b>", id="mean-names-both"),
    pytest.param("Median of column", ["x", "flag"], "<b>flag</b>", id="median-names-the-boolean"),
    pytest.param("Median of column", ["n", "x"], None, id="nothing-left-out"),
    pytest.param("Custom value", None, None, id="not-a-statistic"),
])
def test_a_statistic_names_the_columns_it_leaves_out(df, label, columns, notice):
    m = interface(df)
    outlet = ipywidgets.VBox()
    step = ReplaceMissingValues(m)
    step.add_to(outlet)
    if columns is not None:
        step.column.value = columns
    step.type_dropdown.label = label
    if label == "Custom value":
        step.type_option.value.test_set_value("1")
    step.execute()
    assert step.result is not None, shown_message(step)
    shown = " ".join(getattr(w, "value", "") for w in outlet.children)
    if notice is None:
        assert "not numeric" not in shown
    else:
        assert f"These columns are not numeric and still hold their missing values: {notice}" in shown


def test_mode_of_columns_without_any_value_or_of_unsortable_values():
    df = pd.DataFrame({"a": [np.nan, np.nan], "o": [None, None], "t": pd.Series([pd.NaT, pd.NaT])})
    for frame in (df, df.iloc[:0]):
        m = interface(frame)
        fill_step(m, "Mode (most frequent value) of column").execute()
        pd.testing.assert_frame_equal(m.get_current_df(), frame)
    mixed = pd.DataFrame({"m": [(4, 5), None, 1.5, "two", "two"]})
    m = interface(mixed)
    fill_step(m, "Mode (most frequent value) of column").execute()
    assert m.get_current_df()["m"].tolist() == [(4, 5), "two", 1.5, "two", "two"]


def test_each_option_change_shows_a_new_option_and_closes_the_old(df):
    step = ReplaceMissingValues(interface(df))
    first = step.type_option
    assert isinstance(first, CustomValue) and step.type_outlet.children == (first,)
    step.type_dropdown.label = "Mean of column"
    assert step.type_outlet.children == (step.type_option,) and step.type_option.children == ()
    step.type_dropdown.label = "Custom value"
    assert step.type_option is not first and step.type_option.value.value_input.value == ""
    assert first.comm is None and first.value.comm is None  # closed: it no longer holds the step
    with pytest.raises(NotImplementedError):
        Option().get_code()
