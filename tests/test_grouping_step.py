"""The group-by step: aggregation functions, calculation rows and their code forms, new table
and new columns, what every aggregation computes for every kind of column, and what is
refused before anything runs."""
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.transformations import grouping_rename_step
from frameloom.transformations.grouping_step import (AGGREGATION_OPTIONS, MERGE_RESULT_OPTIONS,
                                                     GroupbyWithMultiselect)
from frame_history_support import interface, readable, run_exported, shown_message
from conftest import collect_garbage

MAD = "lambda s: (s - s.mean()).abs().mean()"


def groupby_step(m, rows, keys=("a",), merge=False):
    """The step as a user fills it: group-by columns, one calculation row per (columns,
    aggregations) pair (the first row exists, the others are added), the result style."""
    step = GroupbyWithMultiselect(m)
    step.test_select_groupby_columns(list(keys))
    for i, (columns, aggregations) in enumerate(rows):
        if i:
            step.aggregation_section.add_selector()
        step.test_select_columns_to_aggregate(list(columns))
        step.test_select_aggregation_functions(list(aggregations))
    step.test_select_merge_result(merge)
    return step


@pytest.fixture
def df():
    return pd.DataFrame({"a": ["x", "y", "x", None], "b": [1, 2, 3, 4], "c": [1.5, 2.5, 3.5, 4.5],
                         "d": [5, 6, 7, 8], "1 my col": [1, 1, 2, 2]}, index=[10, 20, 30, 40])


def test_aggregation_tables_are_shared_by_both_steps():
    assert AGGREGATION_OPTIONS == [
        ("Count (size)", "size"), ("Count (excl. missings)", "count"), ("Sum", "sum"), ("Mean/Average", "mean"),
        ("Median", "median"), ("Min", "min"), ("Max", "max"), ("First value", "first"), ("Last value", "last"),
        ("Number of unique values", "nunique"), ("Standard deviation - std", "std"), ("Variance", "var"),
        ("Standard error of the mean - sem", "sem"), ("Mean absolute deviation - mad", "mad"), ("Skew", "skew"),
        ("Group number - 0 to n", "ngroup"), ("All (boolean operator)", "all"), ("Any (boolean operator)", "any"),
        ("Index of max value", "idxmax"), ("Index of min value", "idxmin"), ("Product of all values", "prod")]
    assert MERGE_RESULT_OPTIONS == [("New Table", False), ("New Columns", True)]
    assert grouping_rename_step.AGGREGATION_OPTIONS is AGGREGATION_OPTIONS
    assert grouping_rename_step.MERGE_RESULT_OPTIONS is MERGE_RESULT_OPTIONS


FLAT = "\nout.columns = ['_'.join(map(str, multi_index)) for multi_index in out.columns.ravel()]\nout = out.reset_index()"
TMP_FLAT = ("\ntmp_groupby_df.columns = ['_'.join(map(str, multi_index)) for multi_index in "
            "tmp_groupby_df.columns.ravel()]")
GROUPBY = "out = df.groupby(['a'])"


@pytest.mark.parametrize(("rows", "merge", "code", "columns"), [
    pytest.param([("b", "sum")], False, f"{GROUPBY}.agg(b_sum=('b', 'sum')).reset_index()", ["a", "b_sum"],
                 id="keyword-form"),
    pytest.param([("b", "sum"), ("c", "mean")], False,
                 f"{GROUPBY}.agg(b_sum=('b', 'sum'), c_mean=('c', 'mean')).reset_index()", ["a", "b_sum", "c_mean"],
                 id="keyword-form-two-rows"),
    pytest.param([("1 my col", "count")], False,
                 f"{GROUPBY}.agg(**{{'1 my col_count': ('1 my col', 'count')}}).reset_index()", ["a", "1 my col_count"],
                 id="dictionary-form-for-a-name-that-is-no-keyword-argument"),
    pytest.param([("b", "sum"), ("1 my col", "count")], False,
                 f"{GROUPBY}.agg(**{{'b_sum': ('b', 'sum'), '1 my col_count': ('1 my col', 'count')}}).reset_index()",
                 ["a", "b_sum", "1 my col_count"], id="one-such-name-puts-every-row-in-the-dictionary"),
    pytest.param([("b", "sum"), ("b", "mean")], False,
                 f"{GROUPBY}.agg(b_sum=('b', 'sum'), b_mean=('b', 'mean')).reset_index()", ["a", "b_sum", "b_mean"],
                 id="simple-rows-sharing-a-column"),
    pytest.param([("b", ("sum", "mean"))], False, f"{GROUPBY}.agg({{'b': ['sum', 'mean']}}){FLAT}",
                 ["a", "b_sum", "b_mean"], id="several-aggregations-per-column"),
    pytest.param([(("b", "c"), "sum")], False, f"{GROUPBY}.agg({{col: ['sum'] for col in ['b', 'c']}}){FLAT}",
                 ["a", "b_sum", "c_sum"], id="several-columns"),
    pytest.param([(("b", "c"), "sum"), ("d", ("mean", "max"))], False,
                 f"{GROUPBY}.agg({{**{{col: ['sum'] for col in ['b', 'c']}}, **{{'d': ['mean', 'max']}}}}){FLAT}",
                 ["a", "b_sum", "c_sum", "d_mean", "d_max"], id="rows-unpacked-into-one-dictionary"),
    pytest.param([("b", "sum"), ((), ())], False, f"{GROUPBY}.agg({{**{{'b': ['sum']}}}}){FLAT}", ["a", "b_sum"],
                 id="empty-row-left-out"),
    pytest.param([("b", ("sum", "mean")), (("b", "c"), ("mean", "max"))], False,
                 f"{GROUPBY}.agg({{'b': ['sum', 'mean', 'max'], 'c': ['mean', 'max']}}){FLAT}",
                 ["a", "b_sum", "b_mean", "b_max", "c_mean", "c_max"], id="rows-sharing-a-column-merge"),
    pytest.param([("b", "mad")], False, f"{GROUPBY}.agg(b_mad=('b', {MAD})).reset_index()", ["a", "b_mad"],
                 id="mean-absolute-deviation"),
    pytest.param([("b", ("mean", "mad"))], False, f"{GROUPBY}.agg({{'b': ['mean', ('mad', {MAD})]}}){FLAT}",
                 ["a", "b_mean", "b_mad"], id="mean-absolute-deviation-among-several"),
    pytest.param([("b", "sum"), ("c", "ngroup")], False,
                 f"{GROUPBY}.agg(b_sum=('b', 'sum'))\nout.insert(1, 'c_ngroup', range(len(out)))\n"
                 "out = out.reset_index()", ["a", "b_sum", "c_ngroup"], id="group-number"),
    pytest.param([(("b", "c"), ("ngroup", "max"))], False,
                 f"{GROUPBY}.agg({{col: ['max'] for col in ['b', 'c']}})"
                 "\nout.columns = ['_'.join(map(str, multi_index)) for multi_index in out.columns.ravel()]"
                 "\nout.insert(0, 'b_ngroup', range(len(out)))\nout.insert(2, 'c_ngroup', range(len(out)))"
                 "\nout = out.reset_index()", ["a", "b_ngroup", "b_max", "c_ngroup", "c_max"],
                 id="group-numbers-among-several"),
    pytest.param([("b", ("sum", "ngroup")), (("b", "c"), "mean")], False,
                 f"{GROUPBY}.agg({{'b': ['sum', 'mean'], 'c': ['mean']}})"
                 "\nout.columns = ['_'.join(map(str, multi_index)) for multi_index in out.columns.ravel()]"
                 "\nout.insert(1, 'b_ngroup', range(len(out)))\nout = out.reset_index()",
                 ["a", "b_sum", "b_ngroup", "b_mean", "c_mean"], id="group-number-in-merged-rows"),
    pytest.param([(("b", "c"), "sum"), (("d", "1 my col"), "ngroup")], False,
                 f"{GROUPBY}.agg({{**{{col: ['sum'] for col in ['b', 'c']}}}})"
                 "\nout.columns = ['_'.join(map(str, multi_index)) for multi_index in out.columns.ravel()]"
                 "\nout.insert(2, 'd_ngroup', range(len(out)))\nout.insert(3, '1 my col_ngroup', range(len(out)))"
                 "\nout = out.reset_index()", ["a", "b_sum", "c_sum", "d_ngroup", "1 my col_ngroup"],
                 id="row-of-group-numbers-only"),
    pytest.param([("c", "ngroup")], False,
                 f"{GROUPBY}[[]].first()\nout.insert(0, 'c_ngroup', range(len(out)))\nout = out.reset_index()",
                 ["a", "c_ngroup"], id="only-the-group-number"),
    pytest.param([("b", "sum")], True,
                 "tmp_groupby_df = df.groupby(['a']).agg(b_sum=('b', 'sum'))\nout = df.join(tmp_groupby_df, on=['a'])",
                 ["a", "b", "c", "d", "1 my col", "b_sum"], id="new-columns"),
    pytest.param([(("b", "c"), "sum"), ("d", ("mean", "max"))], True,
                 "tmp_groupby_df = df.groupby(['a']).agg({**{col: ['sum'] for col in ['b', 'c']}, "
                 f"**{{'d': ['mean', 'max']}}}}){TMP_FLAT}\nout = df.join(tmp_groupby_df, on=['a'])",
                 ["a", "b", "c", "d", "1 my col", "b_sum", "c_sum", "d_mean", "d_max"], id="new-columns-flattened"),
])
def test_code_of_the_calculation_rows(df, rows, merge, code, columns):
    rows = [([c] if isinstance(c, str) else list(c), [g] if isinstance(g, str) else list(g)) for c, g in rows]
    m = interface(df)
    step = groupby_step(m, rows, merge=merge)
    assert readable(step.get_code()) == code
    flattened = "\n" in code and "columns = " in code
    assert step.aggregation_section.columns_need_flattening() == flattened
    step.execute()
    assert shown_message(step) == ""
    result = m.get_current_df()
    assert list(result.columns) == columns
    pd.testing.assert_frame_equal(run_exported(m, df), result)


@pytest.mark.parametrize(("key", "call"), [
    pytest.param(pd.Categorical(["lo", "hi", "lo"], categories=["lo", "hi", "never"]),
                 "df.groupby(['k'], observed=True)", id="categories-give-the-groups-that-occur"),
    pytest.param(["lo", 1, "lo"], "df.groupby(['k'], sort=False)", id="keys-of-mixed-types-keep-their-order"),
])
@pytest.mark.parametrize("merge", [False, True])
def test_groupby_of_keys_that_pandas_cannot_sort_or_would_warn_about(recwarn, key, call, merge):
    df = pd.DataFrame({"k": key, "v": [1, 2, 3]})
    m = interface(df)
    step = groupby_step(m, [(["v"], ["sum"])], keys=["k"], merge=merge)
    assert readable(step.get_code()).startswith(("tmp_groupby_df = " if merge else "out = ") + call + ".agg(")
    step.execute()
    assert list(m.get_current_df()["v_sum"]) == ([4, 2, 4] if merge else [4, 2])
    assert not recwarn.list
    pd.testing.assert_frame_equal(run_exported(m, df), m.get_current_df())


def test_new_columns_keep_every_row_in_order_with_its_index():
    df = pd.DataFrame({"k": ["x", None, "y", "x"], "k2": [1, 1, 1, 2], "v": [1, 2, 3, 4]}, index=[40, 30, 20, 10])
    m = interface(df)
    step = groupby_step(m, [(["v"], ["sum", "ngroup"])], keys=["k"], merge=True)
    step.execute()
    result = m.get_current_df()
    assert list(result.index) == [40, 30, 20, 10]
    assert list(result.columns) == ["k", "k2", "v", "v_sum", "v_ngroup"]
    assert result["v_sum"].tolist()[0::2] == [5, 3] and result["v_ngroup"].tolist()[0::2] == [0, 1]
    assert result.loc[10, "v_sum"] == 5 and result.loc[10, "v_ngroup"] == 0
    assert result.loc[30, ["v_sum", "v_ngroup"]].isna().all()  # the row without a key is kept, unaggregated
    pd.testing.assert_frame_equal(run_exported(m, df), result)
    # Run again as the newest step ("Edit last step"): its own new columns are not in the way.
    step.execute()
    assert shown_message(step) == "" and len(m.transformations) == 1
    pd.testing.assert_frame_equal(m.get_current_df(), result)


# One column per kind of data a user meets; "key" groups them, the row without a key is dropped.
# "text" has pandas' default text dtype (objects on pandas 2, str on pandas 3).
KINDS = pd.DataFrame({
    "key": ["x", "x", "y", "y", "y", None],
    "int": [1, 2, 3, 5, 8, 13],
    "float": [1.5, np.nan, 2.5, 3.5, -1.0, 0.0],
    "Int64": pd.array([1, None, 3, 4, 4, 2], dtype="Int64"),
    "bool": [True, False, True, True, False, True],
    "boolean": pd.array([True, None, False, True, True, False], dtype="boolean"),
    "date": pd.to_datetime(["2024-01-01", "2024-01-03", None, "2024-02-01", "2024-03-01", "2024-01-01"]),
    "date with time zone": pd.date_range("2024-03-30", periods=6, freq="D", tz="Europe/Berlin"),
    "duration": pd.to_timedelta([1, 2, 3, 4, 5, 6], unit="h"),
    "category": pd.Categorical(["lo", "hi", "lo", "hi", "hi", "lo"]),
    "ordered category": pd.Categorical(["lo", "hi", "lo", "hi", "hi", "lo"], categories=["lo", "hi"], ordered=True),
    "string": pd.array(["p", None, "r", "s", "t", "u"], dtype="string"),
    "text": ["p", "q", None, "s", "t", "u"],
    "text as objects": pd.Series(["p", "q", None, "s", "t", "u"], index=[50, 40, 30, 20, 10, 0], dtype=object),
    "numbers as objects": np.array([1, 2, None, 4, 5, 6], dtype=object),
    "mixed": [1, "two", 3.0, None, (4, 5), "six"],
    "missing": [None] * 6,
    "period": pd.period_range("2024-01", periods=6, freq="M"),
}, index=[50, 40, 30, 20, 10, 0])


def _present(s):
    return list(s.dropna())


# What each aggregation means, computed from one group's values without groupby (missing
# values skipped, as pandas does); the group number is the group's place among the keys.
MEANING = {
    "size": len, "count": lambda s: len(_present(s)), "sum": pd.Series.sum, "mean": pd.Series.mean,
    "median": pd.Series.median, "min": lambda s: s.dropna().min(), "max": lambda s: s.dropna().max(),
    "first": lambda s: (_present(s) or [np.nan])[0], "last": lambda s: (_present(s) or [np.nan])[-1],
    "nunique": lambda s: len(set(_present(s))), "std": pd.Series.std, "var": pd.Series.var,
    "sem": lambda s: s.std() / np.sqrt(len(_present(s))), "mad": lambda s: (s.dropna() - s.mean()).abs().mean(),
    "skew": pd.Series.skew, "all": lambda s: all(_present(s)), "any": lambda s: any(_present(s)),
    "idxmax": lambda s: s.dropna().idxmax(), "idxmin": lambda s: s.dropna().idxmin(), "prod": pd.Series.prod,
}


def _same(got, expected):
    if pd.isna(expected):
        return pd.isna(got)
    if isinstance(expected, pd.Timedelta):
        return abs(got - expected) <= pd.Timedelta(microseconds=1)
    if isinstance(expected, (float, np.floating)):
        return np.isclose(float(got), expected)
    return got == expected


@pytest.mark.parametrize("column", [c for c in KINDS.columns if c != "key"])
def test_every_aggregation_computes_its_meaning_or_is_refused_before_running(column):
    """An aggregation either gives, per group, what its label says, or the step refuses it with
    a message naming the column, before any code runs."""
    faults = []
    for label, aggregation in AGGREGATION_OPTIONS:
        m = interface(KINDS)
        step = groupby_step(m, [([column], [aggregation])], keys=["key"])
        step.execute()
        if step.result is None:
            message = shown_message(step)
            if not (label in message and f"<b>{column}</b>" in message and "cannot be calculated" in message):
                faults.append(f"{aggregation}: failed instead of being refused: {message}")
            assert m.transformations == []
            continue
        result = m.get_current_df().set_index("key")[f"{column}_{aggregation}"]
        for number, (key, group) in enumerate(KINDS.dropna(subset=["key"]).groupby("key")[column]):
            expected = number if aggregation == "ngroup" else MEANING[aggregation](group)
            if not _same(result[key], expected):
                faults.append(f"{aggregation}: group {key} gave {result[key]!r}, means {expected!r}")
    assert faults == []


@pytest.mark.parametrize(("column", "aggregation"), [
    pytest.param("text", "mean", id="numeric-aggregation-of-text"),
    pytest.param("text as objects", "min", id="order-of-text-with-missing-values"),
    pytest.param("string", "sum", id="sum-of-text"),
    pytest.param("mixed", "idxmax", id="order-of-mixed-types"),
    pytest.param("date", "sum", id="sum-of-dates"),
    pytest.param("date", "median", id="median-of-dates-with-missing-values"),
    pytest.param("date", "any", id="truth-of-dates"),
    pytest.param("category", "max", id="order-of-unordered-categories"),
    pytest.param("boolean", "mad", id="deviation-of-booleans"),
])
def test_aggregations_that_would_fail_or_mislead_are_refused(column, aggregation):
    m = interface(KINDS)
    step = groupby_step(m, [([column], [aggregation])], keys=["key"])
    step.execute()
    assert step.result is None and "cannot be calculated for the column" in shown_message(step)


class Text(str):
    """Text of a subclass of str."""


TEXT_AND_GAPS = "text and missing values (change it to the string type to order it)"


@pytest.mark.parametrize(("values", "holds"), [
    pytest.param(["p", "q", "r", "s"], None, id="text"),
    pytest.param([np.str_("p"), "q", Text("r"), "s"], None, id="subclasses-of-str"),
    pytest.param(["p", None, "r", "s"], TEXT_AND_GAPS, id="none"),
    pytest.param(["p", "q", "r", np.nan], TEXT_AND_GAPS, id="nan-last"),
    pytest.param(["p", np.float64("nan"), "r", "s"], TEXT_AND_GAPS, id="numpy-nan"),
    pytest.param(["p", pd.NA, "r", "s"], TEXT_AND_GAPS, id="pandas-na"),
    pytest.param(["p", pd.NaT, "r", "s"], "values of mixed types", id="not-a-time"),
    pytest.param(["p", "q", "r", 1.5], "values of mixed types", id="number-last"),
    pytest.param([None, np.nan, None, None], "only missing values", id="only-gaps"),
])
def test_text_stored_as_objects_is_judged_by_all_its_values(values, holds):
    """The minimum of text stored as objects: computed, or refused for what its values are."""
    df = pd.DataFrame({"k": ["x", "x", "y", "y"], "t": pd.Series(values, dtype=object)})
    m = interface(df)
    step = groupby_step(m, [(["t"], ["min"])], keys=["k"])
    step.execute()
    if holds is None:
        assert shown_message(step) == "" and m.get_current_df()["t_min"].tolist() == ["p", "r"]
    else:
        assert shown_message(step) == (
            f"<b>Min</b> cannot be calculated for the column <b>t</b>, which holds {holds}.<br>"
            "Please choose another aggregation for it, or change its data type first")


CONTAINERS_IN_K = ("The column <b>k</b> holds lists, dicts or sets, which cannot form groups.<br>"
                   "Please turn its values into text first (Change data type to String/Text), or leave the column out")


def test_what_is_learned_of_a_column_does_not_outlive_the_run():
    """A column whose values change in place, and another frame with other values at the same
    place, are judged anew at the next run."""
    df = pd.DataFrame({"k": pd.Series(["x", "y", "x"], dtype=object), "t": pd.Series(["p", "q", "r"], dtype=object)})
    m = interface(df)
    step = groupby_step(m, [(["t"], ["min"])], keys=["k"])
    step.execute()
    assert shown_message(step) == "" and m.get_current_df()["t_min"].tolist() == ["p", "q"]
    m.undo()
    df.loc[1, "t"] = None
    step.execute()
    assert m.transformations == [] and TEXT_AND_GAPS in shown_message(step)
    df.iat[2, 0] = ["a", "list"]
    step.execute()
    assert m.transformations == [] and shown_message(step) == CONTAINERS_IN_K

    other = pd.DataFrame({"k": pd.Series(["x", "y", {"a": 1}], dtype=object), "t": ["p", "q", "r"]})
    m = interface(other)
    assert refused(groupby_step(m, [(["t"], ["min"])], keys=["k"])) == CONTAINERS_IN_K

    # After the run, hooks called by hand learn anew at every call.
    m = interface(df := pd.DataFrame({"k": pd.Series(["x", "y", "x"], dtype=object), "v": [1, 2, 3]}))
    step = groupby_step(m, [(["v"], ["sum"])], keys=["k"])
    step.execute()
    m.undo()
    assert "sort=False" not in step.get_code()
    df.iat[1, 0] = 2
    assert "sort=False" in step.get_code()


def test_every_aggregation_of_a_number_column_runs():
    m = interface(KINDS)
    step = groupby_step(m, [(["int"], [value for _, value in AGGREGATION_OPTIONS])], keys=["key"])
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df().columns) == ["key"] + [f"int_{value}" for _, value in AGGREGATION_OPTIONS]
    pd.testing.assert_frame_equal(run_exported(m, KINDS), m.get_current_df())


@pytest.mark.parametrize(("values", "expected"), [
    pytest.param([1, 2, 3, 6], 1.5, id="numbers"),
    pytest.param([2.0, np.nan, 4.0], 1.0, id="missing-values-skipped"),
    pytest.param(pd.to_datetime(["2024-01-01", "2024-01-03"]), pd.Timedelta(days=1), id="dates"),
    pytest.param(pd.to_timedelta([1, 2, 3, 6], unit="h"), pd.Timedelta(minutes=90), id="durations"),
])
def test_mean_absolute_deviation(values, expected):
    df = pd.DataFrame({"a": ["x"] * len(values), "v": values})
    m = interface(df)
    groupby_step(m, [(["v"], ["mad"])]).execute()
    assert m.get_current_df()["v_mad"].iloc[0] == expected


def refused(step):
    m = step.frame_history
    step.execute()
    assert m.transformations == [] and step.result is None
    return shown_message(step)


@pytest.mark.parametrize(("frame", "keys", "rows", "merge", "message"), [
    pytest.param("df", [], [(["b"], ["sum"])], False,
                 "You did not select any columns to group by.<br>Please select some groupby column(s)", id="no-groupby"),
    pytest.param("df", ["a"], [([], [])], False,
                 "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation",
                 id="no-aggregation"),
    pytest.param("df", ["a"], [(["b"], [])], False,
                 "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation",
                 id="row-without-aggregation"),
    pytest.param("df", ["a"], [(["b"], ["sum"]), (["b"], ["sum"])], False,
                 "The result would have two columns named <b>b_sum</b>.<br>"
                 "Please change the calculations so that every result column has a name of its own",
                 id="same-calculation-twice"),
    pytest.param("taken", ["b_sum"], [(["b"], ["sum"])], False,
                 "The result would have two columns named <b>b_sum</b>.<br>"
                 "Please change the calculations so that every result column has a name of its own",
                 id="name-of-a-groupby-column"),
    pytest.param("taken", ["a"], [(["b"], ["sum"])], True,
                 "The dataframe already has a column named <b>b_sum</b>.<br>"
                 "Please rename or drop that column first, or store the result as a New Table",
                 id="new-column-exists"),
    pytest.param("markup", ["<b>k</b>"], [(["<i>v</i>"], ["mean"])], False,
                 "<b>Mean/Average</b> cannot be calculated for the column <b>&lt;i&gt;v&lt;/i&gt;</b>, which holds "
                 "text.<br>Please choose another aggregation for it, or change its data type first",
                 id="text-of-labels-escaped"),
])
def test_what_is_refused_before_running(df, frame, keys, rows, merge, message):
    frames = {
        "df": df,
        "taken": df.assign(b_sum=0),
        "markup": pd.DataFrame({"<b>k</b>": [1], "<i>v</i>": ["text"]}),
    }
    m = interface(frames[frame])
    assert refused(groupby_step(m, rows, keys=keys, merge=merge)) == message


def test_a_label_that_looks_like_code_is_never_run(monkeypatch):
    calls = []
    monkeypatch.setattr("os.system", lambda command: calls.append(command))
    label = "__import__('os').system('echo hacked')"
    df = pd.DataFrame({"a": [1, 1, 2], label: [1, 2, 3]})
    m = interface(df)
    step = groupby_step(m, [([label], ["sum"])])
    assert readable(step.get_code()) == (
        "out = df.groupby(['a']).agg(**{\"__import__('os').system('echo hacked')_sum\": "
        "(\"__import__('os').system('echo hacked')\", 'sum')}).reset_index()")
    step.execute()
    assert m.get_current_df()[f"{label}_sum"].tolist() == [3, 3] and calls == []


@pytest.mark.parametrize(("text", "shown"), [
    pytest.param("No numeric types to aggregate", "numeric aggregation", id="pandas-1"),
    pytest.param("agg function failed [how->mean,dtype->object]", "numeric aggregation", id="pandas-2-object"),
    pytest.param("datetime64 type does not support sum operations", "numeric aggregation", id="pandas-2-dates"),
    pytest.param("could not convert string to float: 'a'", "numeric aggregation", id="pandas-2-std-of-text"),
    pytest.param("'>' not supported between instances of 'str' and 'int'", "numeric aggregation", id="pandas-2-order"),
    pytest.param("No numeric types to aggregate; No objects to concatenate", "numeric aggregation", id="both"),
    pytest.param("No objects to concatenate", "did not provide an aggregation", id="no-aggregation"),
    pytest.param("something else", None, id="other"),
])
def test_exception_messages(df, text, shown):
    step = GroupbyWithMultiselect(interface(df))
    widget = step.get_exception_message(TypeError(text))
    assert (widget is None) if shown is None else (shown in widget.value and "frameloom-notification-error" in widget._dom_classes)


@pytest.mark.parametrize(("merge", "description", "reset"), [
    pytest.param(False, "<b>Group by and aggregate</b>", True, id="new-table"),
    pytest.param(True, "<b>Add new column(s)</b> based on <b>Group by and aggregate</b>", False, id="new-columns"),
])
def test_description_metainfos_and_preview(df, merge, description, reset):
    step = groupby_step(interface(df), [(["b"], ["sum", "mean"]), (["c"], ["sum"])], keys=["a", "d"], merge=merge)
    assert step.get_description() == description
    assert step.reset_preview_columns_selection() is reset
    assert step.get_metainfos() == {
        "groupby_type": "New Columns" if merge else "New Table", "groupby_columns_count": 2,
        "aggregation_section_count": 2, "aggregation_type_sum": True, "aggregation_type_mean": True,
        "multiple_aggregations_per_column": True}
    assert list(step.get_metainfos())[:3] == ["groupby_type", "groupby_columns_count", "aggregation_section_count"]


def test_window_rows_and_test_hooks(df):
    m = interface(df)
    step = GroupbyWithMultiselect(m)
    step.add_to(ipywidgets.VBox())
    assert "Aggregate/Group by" in step._panel.title.value
    (box,) = step._panel.content.children
    assert box.children[1] is step.groupby_columns and box.children[2] is step.aggregation_section
    # One "store result as": the name input follows the style without the base's own label.
    assert box.children[4] is step.merge_result and box.children[5] is step.new_df_name_input
    assert step.rename_df_group not in box.children
    assert step.merge_result.value is False and step.merge_result.label == "New Table"
    section = step.aggregation_section
    first = section.get_selectors()[0]
    assert first.children[-1] is first.delete_selector_button
    section.add_selector_button.click()
    second = section.get_selectors()[1]
    step.test_select_columns_to_aggregate(["b"])
    assert (first.get_all_columns(), second.get_all_columns()) == ([], ["b"])  # the hooks fill the last row
    with pytest.raises(TypeError, match="incorrect type"):
        step.test_select_aggregation_functions("sum")
    second.test_select_columns_to_aggregate(["b", "c"])
    with pytest.raises(Exception, match="Cannot call get_column when the calculation is not a simple calculation"):
        second.get_column()
    second.delete_selector()
    assert section.get_selectors() == [first]


def test_a_closed_step_is_freed(df):
    m = interface(df)
    refs = []
    for _ in range(5):
        step = groupby_step(m, [(["b"], ["sum"]), (["c"], ["mean"])])
        step.aggregation_section.get_selectors()[-1].delete_selector()
        step.add_to(ipywidgets.VBox())
        refs.append(weakref.ref(step))
        step.close()
    del step
    collect_garbage()
    assert all(ref() is None for ref in refs)
