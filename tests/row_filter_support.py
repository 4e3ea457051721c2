"""Helpers for the row filter and conditional values tests: conditions set as a user sets them."""
import ipywidgets

from frameloom.helper import DF_OLD
from frameloom.transformations import row_filter_step as rfs
from frameloom.transformations.row_filter_step import FilterTransformer


def A(column):
    return f"{DF_OLD}[{column!r}]"


def set_condition(row, column, label, value=None):
    """Choose the column and the condition, then fill the condition's input, as a user does."""
    row.test_select_column(column)
    row.condition_dropdown.value = label
    condition = row.condition
    if isinstance(value, dict):  # contains: text and the two boxes
        condition.textfield.value = value["text"]
        condition.case_sensitive_checkbox.value = value.get("case", False)
        condition.regexp_checkbox.value = value.get("regex", False)
    elif isinstance(value, list):
        if isinstance(condition.selector_group, rfs.TextfieldSelectorGroup):
            for i, text in enumerate(value):
                entry = condition.selector_group.add_selector() if i else condition.selector_group.get_selectors()[0]
                entry.text_input.value = text
        else:
            condition.selector_group.value = value
    elif value is not None:
        (condition.formula_input if hasattr(condition, "formula_input") else condition.textfield).value = value


def run_filter(m, filter_type, *conditions, connectors=()):
    step = FilterTransformer(m)
    step.add_to(ipywidgets.VBox())
    step.filter_type.value = filter_type
    section = step.condition_section
    for i, condition in enumerate(conditions):
        if i:
            section.add_selector_button.click()
            section.get_selectors()[-1].connector.value = connectors[i - 1]
        set_condition(section.get_selectors()[-1], *condition)
    return step
