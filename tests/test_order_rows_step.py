"""The sort step: its keys, code, description and metainformation, the result in the
history, the test hooks, and the keys it refuses before pandas would fail on them."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.order_rows_step import SortTransformer
from frameloom.widgets import CloseButton
from frame_history_support import interface, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"Age": [30, 20, 30, 10], "Name": ["b", "c", "a", "d"], "<i>x</i>": [1, 2, 3, 4]})


def set_rows(step, keys):
    """Choose (column, "ascending"/"descending") for each row, adding rows as a user does."""
    section = step.sort_section
    for i, (column, direction) in enumerate(keys):
        if i > 0:
            section.add_selector_button.click()
        step.test_select_column(column)
        step.test_select_sort_direction(direction)


@pytest.mark.parametrize(("keys", "code", "description"), [
    pytest.param([("Age", "ascending")], "by=['Age'], ascending=[True]",
                 "<b>Sort column(s)</b> Age ascending (A-Z)", id="one-key-lists-even-so"),
    pytest.param([("Age", "descending"), ("Name", "ascending")], "by=['Age', 'Name'], ascending=[False, True]",
                 "<b>Sort column(s)</b> Age descending (Z-A), Name ascending (A-Z)", id="two-keys-in-row-order"),
    pytest.param([("<i>x</i>", "descending")], "by=['<i>x</i>'], ascending=[False]",
                 "<b>Sort column(s)</b> &lt;i&gt;x&lt;/i&gt; descending (Z-A)", id="markup-label-escaped-in-text"),
])
def test_sort_code_description_and_result(df, keys, code, description):
    m = interface(df)
    step = SortTransformer(m)
    set_rows(step, keys)
    step.add_to(ipywidgets.VBox())
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.sort_values({code})"
    assert step.get_description() == description
    assert step.get_metainfos() == {"sort_dimensions_count": len(keys)}
    step.execute()
    assert shown_message(step) == ""
    columns = [c for c, _ in keys]
    expected = df.sort_values(by=columns, ascending=[d == "ascending" for _, d in keys])
    pd.testing.assert_frame_equal(m.get_current_df(), expected)


def test_rows_added_and_deleted_keep_their_order(df):
    m = interface(df)
    step = SortTransformer(m, column="Name")
    section = step.sort_section
    (first,) = section.get_selectors()
    assert first.column_dropdown.value == "Name" and not isinstance(first.delete_selector_button, CloseButton)
    section.add_selector_button.click()
    step.test_select_column("Age")
    section.add_selector_button.click()
    step.test_select_column("<i>x</i>")
    step.test_select_sort_direction("descending")
    middle = section.get_selectors()[1]
    assert isinstance(middle.delete_selector_button, CloseButton)
    middle.delete_selector_button.click()
    assert section.get_columns() == ["Name", "<i>x</i>"]
    assert section.get_directions() == [True, False]
    assert step.get_metainfos() == {"sort_dimensions_count": 2}
    # The test hooks act on the last row only.
    assert section.get_selectors()[0].direction_dropdown.value is True


@pytest.mark.parametrize(("direction", "error", "text"), [
    pytest.param("up", Exception, "Invalid sort direction", id="unknown-word"),
    pytest.param(None, Exception, "Invalid sort direction", id="none"),
    pytest.param(1, TypeError, "incorrect type", id="not-a-text"),
])
def test_the_direction_hook_refuses_other_words(df, direction, error, text):
    step = SortTransformer(interface(df))
    with pytest.raises(error, match=text):
        step.test_select_sort_direction(direction)


@pytest.mark.parametrize(("frame", "shown"), [
    pytest.param(pd.DataFrame(index=range(3)), "A sort key has no column", id="no-columns"),
    pytest.param(pd.DataFrame({"m": [1, "two", 3.0, None]}), "The column <b>m</b> holds values of different types",
                 id="numbers-beside-texts"),
])
def test_keys_pandas_cannot_sort_are_refused_before_the_run(frame, shown):
    m = interface(frame)
    step = SortTransformer(m)
    step.execute()
    assert shown in shown_message(step)
    assert m.transformations == []


def test_a_column_of_mixed_but_comparable_values_sorts():
    frame = pd.DataFrame({"t": [(2, "b"), (1, "a"), None]})
    m = interface(frame)
    step = SortTransformer(m)
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df()["t"]) == [(1, "a"), (2, "b"), None]
