"""Copy column: the copy under a new name, any label as a literal, and the refusals."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.duplicate_field_step import CopyColumn
from column_step_support import interface, run_export
from frame_history_support import shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"Age": [22, 38], "it's": ["a", "b"]})


@pytest.mark.parametrize(("column", "new_name", "code", "columns"), [
    pytest.param("Age", "age copy", f"{DF_OLD}['age copy'] = {DF_OLD}['Age']", ["Age", "it's", "age copy"], id="copy"),
    pytest.param("Age", "it's", f"{DF_OLD}[\"it's\"] = {DF_OLD}['Age']", ["Age", "it's"], id="over-another-column"),
    pytest.param("it's", "it's", f"{DF_OLD}[\"it's\"] = {DF_OLD}[\"it's\"]", ["Age", "it's"], id="onto-itself"),
    pytest.param("Age", "  ", f"{DF_OLD}['  '] = {DF_OLD}['Age']", ["Age", "it's", "  "], id="blanks-are-a-name"),
    pytest.param("Age", "x'] = 0 ; __import__('os').system('exit 1') ; ['",
                 f"{DF_OLD}[\"x'] = 0 ; __import__('os').system('exit 1') ; ['\"] = {DF_OLD}['Age']",
                 ["Age", "it's", "x'] = 0 ; __import__('os').system('exit 1') ; ['"], id="name-that-is-code"),
])
def test_copy_column(df, column, new_name, code, columns):
    m = interface(df)
    step = CopyColumn(m)
    step.add_to(ipywidgets.VBox())
    assert "Copy Column" in step._panel.title.value
    assert step._panel.content.children == (step.column_to_copy, step.new_column_name_input)
    assert step.column_to_copy.value == "Age"  # the first column until the user chooses
    step.column_to_copy.value = column
    step.new_column_name_input.value = new_name
    assert (step.get_code(), step.get_description()) == (code, "Copy a dataframe column")
    step.execute_button.click()
    result = m.get_current_df()
    assert list(result.columns) == columns and result[new_name].tolist() == df[column].tolist()
    run_export(m, df)


@pytest.mark.parametrize(("frame", "new_name", "message"), [
    pytest.param("df", "", "New column name cannot be blank", id="blank-name"),
    pytest.param("no-columns", "x", "No column is chosen.<br>Please choose the column to copy", id="no-column"),
])
def test_refusals_change_nothing(df, frame, new_name, message):
    m = interface(df if frame == "df" else pd.DataFrame(index=range(2)))
    step = CopyColumn(m)
    step.add_to(ipywidgets.VBox())
    step.new_column_name_input.value = new_name
    step.execute()
    assert m.transformations == [] and shown_message(step) == message
