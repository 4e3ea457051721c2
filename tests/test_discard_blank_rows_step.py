"""The drop missing rows step: all columns or a chosen subset, its code run in the history,
its description and metainformation."""
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.discard_blank_rows_step import ALL_COLUMNS_DESCRIPTOR, DropNaTransformation
from frame_history_support import Shell, manager, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"Age": [1.0, np.nan, 3.0, 4.0], "it's": ["x", "y", None, "z"], "c": [1, 2, 3, np.nan]})


@pytest.mark.parametrize(("chosen", "arguments", "shown", "infos"), [
    pytest.param(None, "", "[All columns]", (1, True), id="untouched"),
    pytest.param([ALL_COLUMNS_DESCRIPTOR, "Age"], "", "[All columns]", (2, True), id="all-with-a-column"),
    pytest.param([], "", "[]", (0, True), id="nothing-chosen-means-all"),
    pytest.param(["it's", "Age"], "subset=[\"it's\", 'Age']", "[&quot;it&#x27;s&quot;, &#x27;Age&#x27;]", (2, False),
                 id="columns-in-chosen-order"),
])
def test_drop_missing_rows(df, chosen, arguments, shown, infos):
    m = manager(df)
    m.register_wrangler(Shell())
    step = DropNaTransformation(m)
    if chosen is not None:
        step.column_selectize.value = chosen
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.dropna({arguments})"
    assert step.get_description() == f"<b>Drop missing values</b> in {shown}"
    assert step.get_metainfos() == {"drop_na_columns_count": infos[0], "drop_na_in_all_columns": infos[1]}
    step.execute()
    assert shown_message(step) == ""
    subset = None if infos[1] else chosen
    pd.testing.assert_frame_equal(m.get_current_df(), df.dropna(subset=subset))
