"""Setting values where conditions hold: the code with and without an else value, the else
box, the value inputs that follow the target column, and missing conditions."""
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.conditional_assign_step import SetValuesTransformation
from column_step_support import interface, run_export
from frame_history_support import shown_message
from row_filter_support import A, set_condition
from conftest import collect_garbage


def build(m, condition, target, value, other=None):
    step = SetValuesTransformation(m)
    step.add_to(ipywidgets.VBox())
    set_condition(step.condition_section.get_selectors()[0], *condition)
    step.target_column_dropdown.value = target
    step.positive_value_selector.test_set_value(value)
    if other is not None:
        step.add_else_checkbox.value = True
        step.negative_value_selector.test_set_value(other)
    return step


@pytest.mark.parametrize(("df", "condition", "target", "value", "other", "code", "description", "result"), [
    pytest.param(pd.DataFrame({"age": [10, 20, 30, np.nan], "my group": ["a", "b", "a", "b"]}),
                 ("age", ">", "15"), "my group", "old", None,
                 f"{DF_OLD}.loc[{A('age')} > 15, 'my group'] = 'old'",
                 "<b>Set values</b> of my group to 'old' where age &gt; 15", ["a", "old", "old", "b"], id="no-else"),
    pytest.param(pd.DataFrame({"age": [10, 20, 30, np.nan], "my group": ["a", "b", "a", "b"]}),
                 ("age", ">", "15"), "my group", "old", "young",
                 f"tmp_condition = {A('age')} > 15\n"
                 f"{DF_OLD}.loc[tmp_condition, 'my group'] = 'old'\n"
                 f"{DF_OLD}.loc[~tmp_condition, 'my group'] = 'young'",
                 "<b>Set values</b> of my group to 'old' where age &gt; 15 and otherwise to 'young'",
                 ["young", "old", "old", "young"], id="else"),
    pytest.param(pd.DataFrame({"n": pd.array([5, None, 3], dtype="Int64"), "<b>t</b>": ["", "", ""]}),
                 ("n", "==", "5"), "<b>t</b>", "yes", "no",
                 f"tmp_condition = ({A('n')} == 5).fillna(False)\n"
                 f"{DF_OLD}.loc[tmp_condition, '<b>t</b>'] = 'yes'\n"
                 f"{DF_OLD}.loc[~tmp_condition, '<b>t</b>'] = 'no'",
                 "<b>Set values</b> of &lt;b&gt;t&lt;/b&gt; to 'yes' where n == 5 and otherwise to 'no'",
                 ["yes", "no", "no"], id="missing-condition-gets-the-else-value"),
])
def test_values_set_where_the_condition_holds(df, condition, target, value, other, code, description, result):
    m = interface(df)
    step = build(m, condition, target, value, other)
    assert step.get_code() == code
    assert step.get_description() == description
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df()[target]) == result
    assert m.get_current_df_name() == "df"
    run_export(m, df)


def test_the_else_value_shows_while_ticked_and_keeps_what_was_typed():
    m = interface(pd.DataFrame({"a": [1, 2], "b": [0, 0]}))
    step = build(m, ("a", "==", "1"), "b", 7, other=9)
    negative = step.negative_value_selector
    assert step.else_section.children[1] is step.negative_value_box
    step.add_else_checkbox.value = False
    assert step.else_section.children == ()
    assert step.get_code() == f"{DF_OLD}.loc[{A('a')} == 1, 'b'] = 7"
    assert "otherwise" not in step.get_description()
    step.add_else_checkbox.value = True
    assert step.negative_value_selector is negative and negative.value_input.value == "9"
    step.execute()
    assert list(m.get_current_df()["b"]) == [7, 9]


def test_a_new_target_column_gets_new_value_inputs():
    m = interface(pd.DataFrame({"a": [1, 2], "when": pd.to_datetime(["2020-01-01", "2021-01-01"])}))
    step = build(m, ("a", "==", "1"), "a", 5)
    old = step.positive_value_selector, step.negative_value_selector
    step.target_column_dropdown.value = "when"
    assert step.positive_value_selector not in old and step.negative_value_selector not in old
    assert all(selector.comm is None for selector in old)  # closed, so they do not keep the step
    pd.testing.assert_series_equal(step.positive_value_selector.series, step.df["when"])
    step.positive_value_selector.test_set_value("2022-02-02")
    assert step.get_code() == f"{DF_OLD}.loc[{A('a')} == 1, 'when'] = pd.Timestamp('2022-02-02')"


def test_the_window_has_no_result_name_and_the_first_condition_takes_the_focus():
    m = interface(pd.DataFrame({"a": [1, 2]}))
    step = SetValuesTransformation(m)
    step.add_to(ipywidgets.VBox())
    assert "Set values by conditions" in step._panel.title.value
    content = step._panel.content.children
    assert len(content) == 8 and step.rename_df_group not in content
    assert [w.value for w in content if isinstance(w, ipywidgets.HTML)] == [
        "<h4>If</h4>", "<h4>Set value of column</h4>", "<h4>To</h4>"]
    section = step.condition_section
    assert section.get_selectors()[0].column_dropdown.focus_after_init
    section.add_selector_button.click()
    assert not section.get_selectors()[1].column_dropdown.focus_after_init
    assert step.target_column_dropdown.value == "a"


def test_a_frame_without_columns_is_refused():
    m = interface(pd.DataFrame(index=range(2)))
    step = SetValuesTransformation(m)
    step.execute()
    assert shown_message(step) == "This dataframe has no columns.<br>Please choose a dataframe with at least one column"
    assert m.transformations == []


def test_steps_built_and_dropped_free_their_frames():
    refs = []
    for _ in range(5):
        df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
        refs.append(weakref.ref(df))
        step = build(interface(df), ("a", ">", "1"), "b", "z", other="w")
        step.target_column_dropdown.value = "a"
        step.close()
    del step, df
    collect_garbage()
    assert all(ref() is None for ref in refs)
