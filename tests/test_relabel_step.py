"""Renaming columns: several at once from rows, one from its form, and the inline rename box."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.relabel_step import (
    RenameColumnQuickAccess, RenameColumnTransformation, RenameMultipleColumnsTransformation)
from column_step_support import interface, run_export
from frame_history_support import shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"Age": [22, 38], "Fare": [7.25, 71.3], "it's": ["a", "b"]})


def multiple_step(m, renames):
    step = RenameMultipleColumnsTransformation(m)
    for i, (old, new) in enumerate(renames):
        if i:
            step.rename_section.add_selector_button.click()
        step.test_set_rename(old, new)
    return step


@pytest.mark.parametrize(("renames", "mapping", "description", "columns"), [
    pytest.param([("Age", "age")], "{'Age': 'age'}", "<b>Rename column</b>", ["age", "Fare", "it's"], id="one-row"),
    pytest.param([("Age", "age"), ("Fare", "fare")], "{'Age': 'age', 'Fare': 'fare'}", "<b>Rename multiple columns</b>",
                 ["age", "fare", "it's"], id="two-rows-in-order"),
    pytest.param([("Age", "a"), ("Age", "b")], "{'Age': 'b'}", "<b>Rename column</b>", ["b", "Fare", "it's"],
                 id="same-column-twice-last-wins"),
    pytest.param([("Age", "Age"), ("Fare", "")], "{'Age': 'Age', 'Fare': ''}", "<b>Rename multiple columns</b>",
                 ["Age", "", "it's"], id="unchanged-and-emptied"),
    pytest.param([("it's", 'say "hi"'), ("Age", "both ' and \"")],
                 "{\"it's\": 'say \"hi\"', 'Age': 'both \\' and \"'}", "<b>Rename multiple columns</b>",
                 ["both ' and \"", "Fare", 'say "hi"'], id="quotes-in-labels"),
    pytest.param([("Fare", "x'}) ; __import__('os').system('exit 1') ; ({'")],
                 "{'Fare': \"x'}) ; __import__('os').system('exit 1') ; ({'\"}", "<b>Rename column</b>",
                 ["Age", "x'}) ; __import__('os').system('exit 1') ; ({'", "it's"], id="name-that-is-code"),
    pytest.param([("Age", "frameloom_df_old_placeholder"), ("Fare", "frameloom_df_new_placeholder")],
                 "{'Age': 'frameloom_df_old_placeholder', 'Fare': 'frameloom_df_new_placeholder'}",
                 "<b>Rename multiple columns</b>",
                 ["frameloom_df_old_placeholder", "frameloom_df_new_placeholder", "it's"], id="placeholder-texts-as-names"),
])
def test_rename_several_columns(df, renames, mapping, description, columns):
    m = interface(df)
    step = multiple_step(m, renames)
    step.add_to(ipywidgets.VBox())
    assert step._panel.content.children == (step.rename_section, step.rename_df_group)
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.rename(columns={mapping})"
    assert step.get_description() == description
    step.new_df_name_input.value = "renamed"
    step.execute_button.click()
    assert list(m.get_current_df().columns) == columns and m.get_current_df_name() == "renamed"
    assert list(run_export(m, df).columns) == columns


def test_rename_rows_follow_their_dropdown_and_run_on_enter(df):
    m = interface(df)
    step = RenameMultipleColumnsTransformation(m, column="Fare")  # `column` presets nothing
    row = step.rename_section.get_selectors()[0]
    assert (row.column_dropdown.value, row.new_name.value) == ("Age", "Age")
    row.new_name.value = "typed"
    row.column_dropdown.value = "it's"
    assert row.new_name.value == "it's"  # choosing a column replaces what was typed
    new_row = step.rename_section.add_selector()
    assert [o[1] for o in new_row.column_dropdown.options] == ["Age", "Fare", "it's"]
    new_row.delete_selector_button.click()
    assert step.rename_section.get_selectors() == [row]
    row.new_name.value = "quote"
    row.new_name.submit()  # Enter in any row runs the whole step
    assert list(m.get_current_df().columns) == ["Age", "Fare", "quote"]


def test_rename_on_a_frame_without_columns_renames_nothing():
    df = pd.DataFrame(index=range(2))
    m = interface(df)
    step = RenameMultipleColumnsTransformation(m)
    row = step.rename_section.get_selectors()[0]
    assert (row.column_dropdown.value, row.new_name.value) == (None, "")
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.rename(columns={{}})"


@pytest.mark.parametrize(("column", "new_name", "shown_name", "code", "description"), [
    pytest.param("Age", None, "Age", "{'Age': 'Age'}", "<b>Rename column</b> 'Age' to 'Age'", id="name-defaults-to-column"),
    pytest.param("Age", "age", "age", "{'Age': 'age'}", "<b>Rename column</b> 'Age' to 'age'", id="new-name-given"),
    pytest.param("it's", "<i>x</i>", "<i>x</i>", "{\"it's\": '<i>x</i>'}",
                 "<b>Rename column</b> 'it&#x27;s' to '&lt;i&gt;x&lt;/i&gt;'", id="quotes-and-markup"),
])
def test_rename_one_column(df, column, new_name, shown_name, code, description):
    m = interface(df)
    step = RenameColumnTransformation(m, column=column, new_name=new_name)
    step.add_to(ipywidgets.VBox())
    content = step._panel.content.children
    assert [content[0].value, content[2].value] == ["Rename", "To"]
    assert (step.column_dropdown.value, step.new_name_input.value) == (column, shown_name)
    assert (step.get_code(), step.get_description()) == (f"{DF_OLD} = {DF_OLD}.rename(columns={code})", description)
    step.column_dropdown.value = "Fare"
    assert step.new_name_input.value == shown_name  # the new name does not follow the dropdown
    step.new_name_input.submit()
    assert "Fare" not in m.get_current_df().columns and shown_name in m.get_current_df().columns
    run_export(m, df)


def test_rename_one_column_needs_a_column(df):
    m = interface(df)
    step = RenameColumnTransformation(m)
    step.add_to(ipywidgets.VBox())
    step.new_name_input.value = "x"
    step.execute()
    assert m.transformations == []
    assert shown_message(step) == "No column is chosen.<br>Please choose the column to rename"


class ParentView:
    def __init__(self):
        self.outlet = ipywidgets.VBox()


@pytest.mark.parametrize("how", ["enter", "click"])
def test_inline_rename_box(df, how):
    m = interface(df)
    parent = ParentView()
    box = RenameColumnQuickAccess(m, "Age", parent)
    text, button = box.children
    assert (text is box.new_name_input, text.value, button.description) == (True, "Age", "Rename")

    def act():
        text.submit() if how == "enter" else button.click()

    act()
    assert m.transformations == []  # unchanged text: nothing built, nothing run
    text.value = "age"
    act()
    assert [s.result["code"] for s in m.transformations] == [f"{DF_OLD} = {DF_OLD}.rename(columns={{'Age': 'age'}})"]
    assert m.transformations[0].result["description"] == "<b>Rename column</b> 'Age' to 'age'"
    act()  # the box keeps its column: Age no longer exists, and the failure shows in the parent view
    assert len(m.transformations) == 1
    assert "Age" in parent.outlet.children[0].value
