"""Frames a step must survive: odd labels (quotes, backslashes, line breaks, markup, code,
format directives, numbers, tuples, duplicates, the frame placeholders' texts, NUL, names
inside formula literals), odd shapes (empty, one row, all missing) and odd dtypes (mixed
objects, lists, dicts and sets, nullable, Arrow, time zones, categories, durations).

Labels that would run code call `hostile_probe.ran()`: the bench installs that module and
checks that it was never called."""
import sys
import types

import numpy as np
import pandas as pd

# A label that is run as code calls this; nothing else does.
PROBE = types.ModuleType("hostile_probe")
PROBE.calls = 0


def _ran():
    PROBE.calls += 1


PROBE.ran = _ran
sys.modules["hostile_probe"] = PROBE

CODE_LABELS = [
    "x'] ; __import__('hostile_probe').ran() ; ['",
    'x"] ; __import__("hostile_probe").ran() ; ["',
    "__import__('hostile_probe').ran()",
    "{__import__('hostile_probe').ran()}",
]
ODD_LABELS = ["it's", 'say "hi"', "back\\slash\\", "line\nbreak", "<script>alert(1)</script>",
              "<img src=x onerror=alert(1)>", "`tick`", "%s %d %%", "{0} {name}", " padded ", "", "Ünïcödé ✓"]


def _labelled(labels, rows=3):
    data = {}
    for i, label in enumerate(labels):
        data[label] = [i * 10 + r for r in range(rows)]
    return pd.DataFrame(data)


def code_labels():
    return _labelled(CODE_LABELS)


def odd_labels():
    return _labelled(ODD_LABELS)


def int_labels():
    return pd.DataFrame([[1, 2.5, "a"], [3, 4.5, "b"]], columns=[0, 1, 2])


def tuple_labels():
    return pd.DataFrame([[1, 2], [3, 4]], columns=pd.MultiIndex.from_tuples([("a", "x"), ("a", "y")]))


def duplicate_labels():
    return pd.DataFrame([[1, 2, 3], [4, 5, 6]], columns=["a", "a", "b"])


def multiindex_rows():
    index = pd.MultiIndex.from_tuples([("k", 1), ("k", 2), ("l", 1)], names=["key", "n"])
    return pd.DataFrame({"v": [1.0, 2.0, 3.0], "w": ["p", "q", "r"]}, index=index)


def empty():
    return pd.DataFrame({"a": pd.Series([], dtype="int64"), "b": pd.Series([], dtype="object")})


def no_columns():
    return pd.DataFrame(index=range(3))


def one_row():
    return pd.DataFrame({"a": [1], "b": ["x"], "c": [pd.Timestamp("2024-01-01")]})


def all_missing():
    return pd.DataFrame({"a": [np.nan, np.nan], "b": [None, None], "c": pd.Series([pd.NaT, pd.NaT])})


def mixed_objects():
    return pd.DataFrame({"m": [1, "two", 3.0, None, (4, 5)], "n": [1, 2, 3, 4, 5]})


def nullable_dtypes():
    return pd.DataFrame({
        "i": pd.array([1, None, 3], dtype="Int64"),
        "b": pd.array([True, None, False], dtype="boolean"),
        "s": pd.array(["x", None, "z"], dtype="string"),
        "f": pd.array([1.5, None, 2.5], dtype="Float64"),
    })


def time_and_categories():
    return pd.DataFrame({
        "when": pd.date_range("2024-03-30", periods=3, freq="D", tz="Europe/Berlin"),
        "unit": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03"]).astype("datetime64[s]"),
        "cat": pd.Categorical(["lo", "hi", "lo"], categories=["lo", "hi", "never"]),
        "took": pd.to_timedelta([1, 2, 3], unit="h"),
        "u": np.array([1, 2, 3], dtype="uint8"),
    })


# The texts that stand for the frames in step code before export: as labels and values they
# are the user's data and must come out as they are.
PLACEHOLDER_TEXTS = ["frameloom_df_old_placeholder", "frameloom_df_new_placeholder"]


def placeholder_labels():
    return pd.DataFrame({PLACEHOLDER_TEXTS[0]: [1.0, None, 3.0], PLACEHOLDER_TEXTS[1]: [*PLACEHOLDER_TEXTS, None],
                         "v": [3, 1, 2]})


def nul_texts():
    return pd.DataFrame({"nul\x00label": [1.0, None, 3.0], "t": ["a\x00b", None, "c\x00"]})


def formula_labels():
    """Labels that a formula's literals and numbers hold: a name inside "New York", number names."""
    return pd.DataFrame({"city": ["New York", "York", None], "York": [1.0, None, 2.0], "2": [10, 20, 30],
                         "0": [0.5, 1.5, 2.5], "New York": ["a", "b", "a"]})


def nested_objects():
    return pd.DataFrame({"k": ["a", "b", "a"], "l": [[1, 2], [3], [1, 2]], "d": [{"x": 1}, {"y": 2}, {"x": 1}],
                         "s": [{1, 2}, {3}, {1, 2}], "n": [1.0, None, 3.0]})


def containers_first():
    """Lists, dicts and sets in the columns that steps take first (group keys, sort keys)."""
    return pd.DataFrame({"l": [[1, 2], [3], [1, 2]], "s": [{1}, {2, 3}, {1}], "d": [{"a": 1}, {"b": 2}, {"a": 1}],
                         "n": [1.0, None, 3.0]})


def arrow_dtypes():
    return pd.DataFrame({
        "t": pd.array([pd.Timestamp("2024-01-01"), None, pd.Timestamp("2024-01-03")], dtype="timestamp[ns][pyarrow]"),
        "b": pd.array([True, None, False], dtype="bool[pyarrow]"),
        "i": pd.array([1, None, 3], dtype="int64[pyarrow]"),
        "c": pd.Categorical(["lo", "hi", None]),
    })


def arrow_first():
    """Arrow booleans and timestamps in the columns that steps take first."""
    frame = arrow_dtypes()
    return frame[["b", "t", "i", "c"]]


FRAMES = {f.__name__: f for f in (code_labels, odd_labels, int_labels, tuple_labels, duplicate_labels, multiindex_rows,
                                   empty, no_columns, one_row, all_missing, mixed_objects, nullable_dtypes,
                                   time_and_categories, placeholder_labels, nul_texts, formula_labels, nested_objects,
                                   containers_first, arrow_dtypes, arrow_first)}
