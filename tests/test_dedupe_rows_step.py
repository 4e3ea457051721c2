"""The drop duplicates step: the columns that decide, which duplicate stays, its code run
in the history, and the refusal of an empty choice."""
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer
from frame_history_support import interface, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 1, 1, 2], "<b>": ["x", "x", "y", "y"], "c": [1, 2, 3, 4]})


@pytest.mark.parametrize(("columns", "keep", "call", "description"), [
    pytest.param(None, "first", "drop_duplicates(keep='first')",
                 "<b>Drop duplicates</b> based on [&#x27;a&#x27;, &#x27;&lt;b&gt;&#x27;, &#x27;c&#x27;]", id="untouched-all-columns"),
    pytest.param(["a", "<b>"], "last", "drop_duplicates(subset=['a', '<b>'], keep='last')",
                 "<b>Drop duplicates</b> based on [&#x27;a&#x27;, &#x27;&lt;b&gt;&#x27;]", id="subset-keep-last"),
    pytest.param(["c", "a", "<b>"], "first", "drop_duplicates(keep='first')",
                 "<b>Drop duplicates</b> based on [&#x27;c&#x27;, &#x27;a&#x27;, &#x27;&lt;b&gt;&#x27;]", id="all-chosen-again-no-subset"),
])
def test_drop_duplicates_code_and_result(df, columns, keep, call, description):
    m = interface(df)
    step = DropDuplicatesTransformer(m)
    if columns is not None:
        step.column_selectize.value = columns
    step.keep_dropdown.value = keep
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.{call}"
    assert step.get_description() == description
    assert step.get_metainfos() == {"dedupe_rows_step_keep": keep}
    step.execute()
    assert shown_message(step) == ""
    subset = None if columns is None else columns
    pd.testing.assert_frame_equal(m.get_current_df(), df.drop_duplicates(subset=subset, keep=keep))


def test_no_column_chosen_is_refused(df):
    m = interface(df)
    step = DropDuplicatesTransformer(m)
    step.column_selectize.value = []
    step.execute()
    assert shown_message(step) == "No columns are selected.<br>Please select one or multiple columns"
    assert m.transformations == []
