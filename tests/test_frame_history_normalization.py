"""Frame normalization: the interface's frame, the code that reproduces it, on both paths."""
import re

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config
from frameloom.frame_history import DfManager
from frameloom.helper import DF_NEW
from frame_history_support import ResultStep

FLATTEN = 'df.columns = ["_".join([str(index) for index in multi_index]) for multi_index in df.columns.ravel()]'
STRINGS = "df.columns = [str(column) for column in df.columns]"
RESET = "df = df.reset_index()"
TO_FRAME = "df = df.to_frame()"

# (frame factory, the interface's column labels, the lines that make it from the caller's frame)
CASES = [
    pytest.param(lambda: pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}), ["a", "b"], [], id="clean"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2, 3]}).iloc[[0, 2]], ["a"], [], id="int64-index-with-gaps"),
    pytest.param(lambda: pd.Series([1, 2]), ["0"], [TO_FRAME, STRINGS], id="unnamed-series"),
    pytest.param(lambda: pd.Series([1, 2], name="s", index=[0.5, 1.5]), ["index", "s"], [TO_FRAME, RESET],
                 id="named-series-float-index"),
    pytest.param(lambda: pd.DataFrame([[1, 2, 3]], columns=pd.MultiIndex.from_tuples([("x", "mean"), ("x", 1), ("y", "")])),
                 ["x_mean", "x_1", "y_"], [FLATTEN], id="multiindex-columns"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2]}, index=["p", "q"]), ["index", "a"], [RESET], id="string-index"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2]}, index=pd.RangeIndex(2, name="k")), ["k", "a"], [RESET],
                 id="named-range-index"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2]}, index=pd.date_range("2024-01-01", periods=2, tz="UTC")),
                 ["index", "a"], [RESET], id="datetime-index"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2]}, index=pd.Index([1, 2], dtype="int32")), ["index", "a"], [RESET],
                 id="int32-index"),
    pytest.param(lambda: pd.DataFrame([[1, 2]]), ["0", "1"], [STRINGS], id="int-labels"),
    pytest.param(lambda: pd.DataFrame([[1, 2]], columns=pd.Index([("a", 1), "b"], tupleize_cols=False)),
                 ["('a', 1)", "b"], [STRINGS], id="tuple-labels"),
    pytest.param(lambda: pd.DataFrame([[1, 2, 3]], columns=["a", "a", "a_2"]), ["a", "a_2", "a_2_2"],
                 ["df.columns = ['a', 'a_2', 'a_2_2']"], id="duplicate-labels"),
    pytest.param(lambda: pd.DataFrame([[1, 2]], columns=[1, "1"]), ["1", "1_2"], [STRINGS, "df.columns = ['1', '1_2']"],
                 id="int-and-text-alike"),
    pytest.param(lambda: pd.DataFrame([[1, 2]], columns=[np.str_("a"), np.str_("a")]), ["a", "a_2"],
                 ["df.columns = ['a', 'a_2']"], id="numpy-text-labels"),
    pytest.param(lambda: pd.DataFrame({"index": [1, 2]}, index=[0.5, 1.5]), ["level_0", "index"], [RESET],
                 id="column-named-index"),
    pytest.param(lambda: pd.DataFrame({"index": [1, 2], "level_0": [3, 4]}, index=[0.5, 1.5]),
                 ["level_0_2", "index", "level_0"], ["df = df.reset_index(names=['level_0_2'])"],
                 id="columns-index-and-level_0"),
    pytest.param(lambda: pd.DataFrame({"a": [1, 2]}, index=pd.Index([5, 6], name="a")), ["a_2", "a"],
                 ["df = df.reset_index(names=['a_2'])"], id="index-named-like-a-column"),
    pytest.param(lambda: pd.DataFrame({"level_0": [1, 2]}, index=pd.MultiIndex.from_tuples([(1, "x"), (2, "y")])),
                 ["level_0_2", "level_1", "level_0"], ["df = df.reset_index(names=['level_0_2', 'level_1'])"],
                 id="multiindex-rows-clash"),
    pytest.param(lambda: pd.DataFrame({"g": ["a", "b", "a"], "v": [1, 2, 3]}).groupby("g").agg({"v": ["sum", "mean"]}),
                 ["g", "v_sum", "v_mean"], [FLATTEN, RESET], id="grouped"),
]


def snapshot(frame):
    return frame.copy(deep=True), list(frame.index), getattr(frame, "columns", None)


def assert_unchanged(frame, before):
    copy, index, columns = before
    if isinstance(frame, pd.Series):
        pd.testing.assert_series_equal(frame, copy)
    else:
        pd.testing.assert_frame_equal(frame, copy)
        assert frame.columns is columns
    assert list(frame.index) == index


@pytest.mark.parametrize(("make", "labels", "lines"), CASES)
def test_construction_path(make, labels, lines):
    original = make()
    before = snapshot(original)
    m = DfManager(original, {"df": original}, df_name="df")
    assert list(m.df.columns) == labels
    assert m._df_was_normalized() is bool(lines)
    code = m.get_transformations_code()
    assert code == "".join(line + "\n" for line in lines)
    if not lines:
        assert m.df is original
    namespace = {"df": make(), "pd": pd}
    exec(code, namespace)
    pd.testing.assert_frame_equal(namespace["df"], m.df)
    assert_unchanged(original, before)


def step_piece(line):
    """The step path's form of a line before all steps."""
    return "\n" + re.sub(r"\bdf\b", DF_NEW, line).replace('"_"', "'_'")


@pytest.mark.parametrize(("make", "labels", "lines"), CASES)
def test_step_path(make, labels, lines):
    config.set_option("global.export_transformation_descriptions", False)
    base = pd.DataFrame({"z": [0]})
    m = DfManager(base, {"df": base}, df_name="df")
    produced = make()
    before = snapshot(produced)
    step = ResultStep(m, produced, code=f"{DF_NEW} = case.copy()", description="made")
    step.execute()
    record = step.result
    assert list(record["result_df"].columns) == labels
    assert record["code"] == f"{DF_NEW} = case.copy()" + "".join(step_piece(line) for line in lines)
    assert record["description"] == "made" + (" and, afterwards, normalized dataframe" if lines else "")
    if not lines:
        assert record["result_df"] is produced
    namespace = {"df": base.copy(), "case": make(), "pd": pd}
    exec(m.get_transformations_code(), namespace)
    pd.testing.assert_frame_equal(namespace["df"], m.get_current_df())
    assert_unchanged(produced, before)


def test_normalization_shares_the_values_it_does_not_change():
    values = np.arange(6.0).reshape(3, 2)
    # copy=False: pandas 3's constructor copies an array by default.
    original = pd.DataFrame(values, columns=pd.MultiIndex.from_tuples([("x", 1), ("x", 2)]),
                            index=pd.Index([0.5, 1.5, 2.5], name="k"), copy=False)
    m = DfManager(original, {"df": original}, df_name="df")
    assert list(m.df.columns) == ["k", "x_1", "x_2"]
    assert np.shares_memory(m.df["x_1"].to_numpy(), values) and np.shares_memory(m.df["x_2"].to_numpy(), values)
    step = ResultStep(m, original.copy(), code="")
    step.execute()
    assert np.shares_memory(m.get_current_df()["x_1"].to_numpy(), step.result_df["x", 1].to_numpy())


def test_descriptions_of_the_normalization():
    series = pd.Series([1, 2], index=[0.5, 1.5])  # to frame, index reset, label 0 to "0"
    m = DfManager(series, {"s": series}, df_name="s")
    values = [w.value for w in m._maybe_add_normalization_descriptions([])]
    assert values == ["<b>Automatic dataframe normalization:</b>", "Normalize series via converting to dataframe",
                      "Normalize row index via reset", "Normalize column names via converting them into strings"]
    columns = pd.MultiIndex.from_tuples([("a", 1), ("a", 1)])
    flat = DfManager(pd.DataFrame([[1, 2]], columns=columns), {"d": 1}, df_name="d")
    descriptions = []
    assert flat._maybe_add_normalization_descriptions(descriptions) is descriptions
    assert all(isinstance(w, ipywidgets.HTML) for w in descriptions)
    assert [w.value for w in descriptions] == [
        "<b>Automatic dataframe normalization:</b>", "Normalize columns via flattening multi-index columns",
        "Normalize column names via renaming duplicate names"]
    assert flat._renamed_column_names == ["a_1", "a_1_2"]
    assert DfManager(pd.DataFrame({"a": [1]}), {"d": 1}, df_name="d")._maybe_add_normalization_descriptions([]) == []


@pytest.mark.parametrize(("labels", "unique"), [
    pytest.param(["a", "a", "a"], ["a", "a_2", "a_3"], id="repeated"),
    pytest.param(["a", "a", "a_2"], ["a", "a_2", "a_2_2"], id="generated-name-taken-later"),
    pytest.param(["a_2", "a", "a"], ["a_2", "a", "a_3"], id="generated-name-taken-earlier"),
    pytest.param([1, 1, "1_2"], [1, "1_2", "1_2_2"], id="non-text"),
    pytest.param([], [], id="empty"),
])
def test_create_unique_column_names(labels, unique):
    m = DfManager(pd.DataFrame({"a": [1]}), {"d": 1}, df_name="d")
    assert m.create_unique_column_names(labels) == unique
    assert m.has_duplicate_list_entries(labels) is (labels != unique)


@pytest.mark.parametrize(("index", "valid"), [
    pytest.param(pd.RangeIndex(3), True, id="range"),
    pytest.param(pd.Index([0, 5, 9]), True, id="int64-with-gaps"),
    pytest.param(pd.RangeIndex(3, name="n"), False, id="named"),
    pytest.param(pd.Index([0, 1, 2], dtype="uint64"), False, id="uint64"),
    pytest.param(pd.Index([0, 1, 2], dtype="Int64"), False, id="nullable-int"),
    pytest.param(pd.Index([0.0, 1.0, 2.0]), False, id="float"),
    pytest.param(pd.date_range("2024", periods=3), False, id="datetime"),
    pytest.param(pd.MultiIndex.from_tuples([(0, 0), (1, 0), (2, 0)]), False, id="multi"),
    pytest.param(pd.CategoricalIndex([0, 1, 2]), False, id="categorical"),
])
def test_valid_row_index(index, valid):
    m = DfManager(pd.DataFrame({"a": [1]}), {"d": 1}, df_name="d")
    assert m._is_valid_df_index(pd.DataFrame({"a": [1, 2, 3]}, index=index)) is valid


def test_all_columns_are_strings():
    m = DfManager(pd.DataFrame({"a": [1]}), {"d": 1}, df_name="d")
    assert m._all_columns_are_strings(pd.DataFrame(index=[0]))
    assert m._all_columns_are_strings(pd.DataFrame([[1]], columns=[np.str_("a")]))
    assert not m._all_columns_are_strings(pd.DataFrame([[1, 2]], columns=["a", 2]))


def test_only_normalized_records_change():
    m = DfManager(pd.DataFrame({"a": [1]}), {"d": 1}, df_name="d")
    clean = pd.DataFrame({"b": [2]})
    record = {"result_df": clean, "code": "C", "description": "D"}
    m._maybe_normalize_transformation(record)
    assert record == {"result_df": clean, "code": "C", "description": "D"}
    assert [m._maybe_reset_index_new({"result_df": clean})] == [False]
