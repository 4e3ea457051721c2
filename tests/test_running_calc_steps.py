"""The running calculations: their window, the proposed column name, their code and result
(within groups too), and the frames they cannot work on."""
import warnings
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_OLD, FrameloomError
from frameloom.transformation_plugins.running_calc_steps import (CumulativeProduct, CumulativeSum,
                                                                 NumericTransformation, PercentageChange)
from frame_history_support import interface, shown_message
from conftest import collect_garbage

D = DF_OLD
NAN = np.nan
SUFFIX = {CumulativeSum: "cumsum", CumulativeProduct: "cumprod", PercentageChange: "pct_change"}


@pytest.fixture
def df():
    return pd.DataFrame({
        "store": ["a", "b", "a", "b", "a"],
        "price": [1.0, 2.0, NAN, 4.0, 4.0],
        "units": [1, 2, 3, 4, 5],
        "note": list("vwxyz"),
    })


def values(series):
    return [None if pd.isna(v) else round(float(v), 6) for v in series]


@pytest.mark.parametrize(("cls", "column", "groupby", "code", "expected"), [
    pytest.param(CumulativeSum, "price", [],
                 f"{D}['price_cumsum'] = {D}['price'].cumsum()", [1, 3, None, 7, 11], id="cumsum"),
    pytest.param(CumulativeSum, "units", ["store"],
                 f"{D}['units_cumsum'] = {D}.groupby(['store'], observed=True, sort=False)['units'].cumsum()",
                 [1, 2, 4, 6, 9], id="cumsum-in-groups"),
    pytest.param(CumulativeProduct, "units", [],
                 f"{D}['units_cumprod'] = {D}['units'].cumprod()", [1, 2, 6, 24, 120], id="cumprod"),
    # A gap is filled forward before the change, as pandas' old default fill did.
    pytest.param(PercentageChange, "price", [],
                 f"{D}['price_pct_change'] = {D}['price'].ffill().pct_change(fill_method=None)",
                 [None, 1, 0, 1, 0], id="pct-change"),
    pytest.param(PercentageChange, "price", ["store"],
                 f"{D}['price_pct_change'] = {D}.groupby(['store'], observed=True, sort=False)['price'].ffill()"
                 f".pipe(lambda filled: filled / filled.groupby([{D}['store']], observed=True, sort=False).shift() - 1)",
                 [None, None, 0, 1, 3], id="pct-change-in-groups"),
])
def test_the_calculation_adds_a_column_and_undo_gives_the_frame_back(df, cls, column, groupby, code, expected):
    original = df.copy()
    m = interface(df)
    step = cls(m)
    step.value_column_input.value = column
    step.groupby_columns_input.value = groupby
    assert step.get_code() == code
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # pandas 2 must have nothing to say about the code
        step.execute()
    result = m.get_current_df()
    assert list(result.columns) == [*original.columns, f"{column}_{SUFFIX[cls]}"]
    assert values(result.iloc[:, -1]) == expected
    assert step.result["description"] == f"<b>{cls.name}</b>"
    # The code changed its input in place: the history and the user's frame did not change.
    pd.testing.assert_frame_equal(df, original)
    m.undo()
    pd.testing.assert_frame_equal(m.get_current_df(), original)
    # The exported code gives the same frame.
    fresh = {"pd": pd, "np": np, "df": original.copy()}
    m.redo()
    exec(m.get_transformations_code(), fresh)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(fresh["df"], result)


@pytest.mark.parametrize("values_", [
    pytest.param([1.0, NAN, 3.0, 0.0, 5.0, NAN, 2.0, 4.0], id="floats with gaps and a zero"),
    pytest.param([1, 2, 3, 0, 5, 6, 2, 4], id="integers"),
    pytest.param(pd.array([1, None, 3, 0, 5, None, 2, 4], dtype="Int64"), id="nullable integers"),
])
def test_the_change_in_groups_is_pandas_own_percentage_change_with_gaps_filled(values_):
    df = pd.DataFrame({"g": [1, 2, 1, 1, 2, 2, None, 1], "v": values_})
    m = interface(df)
    step = PercentageChange(m)
    step.value_column_input.value = "v"
    step.groupby_columns_input.value = ["g"]
    step.execute()
    # pandas 2 fills the gaps by default, pandas 3 fills none: the step writes the fill out.
    filled = df.assign(v=df.groupby("g")["v"].ffill())
    expected = filled.groupby("g")["v"].pct_change(fill_method=None)
    pd.testing.assert_series_equal(m.get_current_df()["v_pct_change"], expected, check_names=False)


def test_groups_of_categories_and_of_mixed_values_run_quietly():
    df = pd.DataFrame({"cat": pd.Categorical(["x", "y", "x", "y"], categories=["x", "y", "unused"]),
                       "mixed": [1, "one", 1, (2, 3)], "v": [1.0, NAN, 3.0, 5.0]})
    m = interface(df)
    step = PercentageChange(m)
    step.value_column_input.value = "v"
    step.groupby_columns_input.value = ["cat", "mixed"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    assert values(m.get_current_df()["v_pct_change"]) == [None, None, 2, None]


@pytest.mark.parametrize(("cls", "title", "label", "suffix"), [
    (CumulativeSum, "Calculate cumulative sum", "Calculate cumulative sum of", "cumsum"),
    (CumulativeProduct, "Calculate cumulative product", "Calculate cumulative product of", "cumprod"),
    (PercentageChange, "Calculate percentage change", "Calculate percentage change of", "pct_change"),
])
def test_the_window_offers_numeric_columns_and_proposes_the_new_name(df, cls, title, label, suffix):
    step = cls(interface(df))
    assert [v for _, v in step.value_column_input.options] == ["price", "units"]
    assert [v for _, v in step.groupby_columns_input.options] == ["store", "price", "units", "note"]
    assert step.new_column_name_input.value == "" and step.value_column_input.value is None
    step.add_to(ipywidgets.VBox())
    assert title in step._panel.title.value
    content = step._panel.content.children
    assert [content[0].value, content[2].value] == [label, "For each group in - optional"]
    assert (content[1], content[3], content[4]) == (step.value_column_input, step.groupby_columns_input,
                                                    step.relabel_step_group)

    step.value_column_input.value = "price"
    assert step.new_column_name_input.value == f"price_{suffix}"
    step.new_column_name_input.value = "my name"
    step.groupby_columns_input.value = ["store"]  # groups leave the name alone
    assert step.new_column_name_input.value == "my name"
    step.value_column_input.value = "units"  # another column replaces a typed name
    assert step.new_column_name_input.value == f"units_{suffix}"
    step.value_column_input.value = None
    assert step.new_column_name_input.value == ""


def test_a_run_without_a_column_says_so_and_changes_nothing(df):
    m = interface(df)
    step = CumulativeProduct(m)
    with pytest.raises(FrameloomError) as raised:
        step.is_valid_transformation()
    assert str(raised.value) == (
        "\n                You haven't specified the column for which you want to calculate the cumulative product."
        "\n                Please select a column.\n            ")
    step.execute()
    assert m.transformations == [] and "Please select a column." in shown_message(step)


def test_odd_labels_reach_the_code_as_literals_and_a_typed_name_is_kept():
    hostile = "x'] ; __import__('os').system('echo hacked') ; ['"
    df = pd.DataFrame({hostile: [1, 2], 'say "hi"': [3.0, 4.0]})
    m = interface(df)
    step = CumulativeSum(m)
    step.value_column_input.value = 'say "hi"'
    step.groupby_columns_input.value = [hostile]
    assert step.new_column_name_input.value == 'say "hi"_cumsum'
    step.new_column_name_input.value = hostile + "2"
    assert step.get_code() == (f"{D}[{hostile + '2'!r}] = {D}.groupby([{hostile!r}], observed=True, sort=False)"
                               f"['say \"hi\"'].cumsum()")
    step.execute()
    assert list(m.get_current_df()[hostile + "2"]) == [3.0, 4.0]


class FrameOnly:
    """A frame history that hands out its frame as it is: the interface's own normalizes
    labels, so a step meets duplicates only from a caller like this one."""

    def __init__(self, df):
        self.df = df

    def get_current_df(self):
        return self.df

    def is_new_transformation(self, step):
        return True

    def get_current_df_name(self):
        return "df"


@pytest.mark.parametrize(("frame", "notice"), [
    pytest.param(pd.DataFrame({"a": ["x"], "b": [True]}), "Currently, the dataframe contains no numeric columns.",
                 id="no-numeric-columns"),
    pytest.param(pd.DataFrame(index=range(3)), "Currently, the dataframe contains no numeric columns.",
                 id="no-columns"),
    pytest.param(pd.DataFrame([[1, 2, "<b>"]], columns=["<i>a</i>", "<i>a</i>", "<b>"]),
                 "more than one column named &#x27;&lt;i&gt;a&lt;/i&gt;&#x27;.", id="duplicate-labels"),
])
@pytest.mark.parametrize("cls", [CumulativeSum, CumulativeProduct, PercentageChange])
def test_a_frame_the_step_cannot_work_on_shows_only_a_notice(frame, notice, cls):
    step = cls(FrameOnly(frame))
    assert not hasattr(step, "value_column_input") and not hasattr(step, "groupby_columns_input")
    outlet = ipywidgets.VBox()
    step.add_to(outlet)
    (shown,) = outlet.children  # the notice and nothing else: no title, no run button
    assert notice in shown.value and "frameloom-notification-error" in shown._dom_classes
    assert step._panel.title.value == ""
    step.execute()  # a run says the same, and nothing runs
    assert step.result is None and notice in shown_message(step)


def test_durations_have_a_cumulative_sum_but_no_cumulative_product():
    df = pd.DataFrame({"took": pd.to_timedelta([1, 2], unit="h")})
    m = interface(df)
    product = CumulativeProduct(m)
    product.value_column_input.value = "took"
    product.execute()
    assert m.transformations == [] and "<b>took</b> holds durations" in shown_message(product)
    total = CumulativeSum(m)
    total.value_column_input.value = "took"
    total.execute()
    assert list(m.get_current_df()["took_cumsum"]) == list(pd.to_timedelta([1, 3], unit="h"))


def test_a_mixin_of_numeric_transformation_renders_through_its_hooks(df):
    class Doubled(NumericTransformation):
        def init_numeric_transformation(self):
            self.inputs_built = True

        def render_numeric_transformation(self):
            self.set_title("Doubled")

    step = Doubled(interface(df))
    assert step.numeric_columns == ["price", "units"] and step.has_numeric_columns() and step.inputs_built
    step.add_to(ipywidgets.VBox())
    assert "Doubled" in step._panel.title.value
    step.user_changed_column_input("price")
    assert step.new_column_name_input.value == "price_"


def test_steps_built_and_dropped_free_their_frames(df):
    m = interface(df)
    refs = []
    for _ in range(10):
        step = PercentageChange(m)
        step.value_column_input.value = "price"
        step.add_to(ipywidgets.VBox())
        refs.append(weakref.ref(step))
        step.close()
    del step
    collect_garbage()
    assert all(ref() is None for ref in refs)
