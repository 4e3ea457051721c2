"""The kind predicates of the column summary: which columns are time spans, binary, numeric
or of the object data type."""
import numpy as np
import pandas as pd
import pytest

from frameloom.quorvis.semantic_kinds import is_binary, is_dtype_timedelta, is_numeric, is_object

KINDS = (is_dtype_timedelta, is_binary, is_numeric, is_object)


def kinds(series):
    return [name.__name__ for name in KINDS if name(series)]


@pytest.mark.parametrize("series, expected", [
    pytest.param(pd.Series([], dtype=float), ["is_numeric"], id="empty float column"),
    pytest.param(pd.Series([np.nan, np.nan]), ["is_numeric"], id="all missing: no class"),
    pytest.param(pd.Series(["a", None, None]), ["is_object"], id="one value and missings"),
    pytest.param(pd.Series(["a", "b", None, None, "a"]), ["is_binary", "is_object"], id="two texts and missings"),
    pytest.param(pd.Series(["a", "b", "c"]), ["is_object"], id="three texts"),
    pytest.param(pd.Series([True, False, True]), ["is_binary"], id="booleans: binary, not numeric"),
    pytest.param(pd.Series([0.0, 1.0, 1.0]), ["is_binary", "is_numeric"], id="floats 0 and 1"),
    pytest.param(pd.Series([1, 2, 3], dtype="int8"), ["is_numeric"], id="signed integers"),
    pytest.param(pd.Series([1, 2, 3], dtype="uint64"), ["is_numeric"], id="unsigned integers"),
    pytest.param(pd.Series([1, 2, None], dtype="Int64"), ["is_binary", "is_numeric"], id="nullable integers"),
    pytest.param(pd.Series([1 + 2j, 3j, 4j]), [], id="complex numbers"),
    pytest.param(pd.to_timedelta(pd.Series(["1D", "2h", "3s"])), ["is_dtype_timedelta"], id="time spans"),
    pytest.param(pd.to_datetime(pd.Series(["2020-01-01", "2021-01-01"])), ["is_binary"], id="dates"),
    pytest.param(pd.Series(pd.Categorical(["a", "a", None], categories=["a", "b"])), ["is_object"],
                 id="category with an unused class is not binary"),
])
def test_kinds_of_a_column(series, expected):
    assert kinds(series) == expected
    assert all(type(predicate(series)) is bool for predicate in KINDS)


def test_keywords_are_ignored_and_one_positional_series_is_required():
    series = pd.Series([1, 2])
    assert is_numeric(series, anything=object()) is True
    assert is_binary(series=series, frame_history=None) is True
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'series'"):
        is_object()
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        is_object(series, series)
    with pytest.raises(AttributeError):
        is_numeric([1, 2])
