"""Every column step, built, used and closed, is freed with all it holds: its callbacks keep
it only where the collector can see them."""
import weakref

import ipywidgets
import pandas as pd
import pytest

from column_step_support import interface
from conftest import collect_garbage


def formula(m):
    from frameloom.transformations.derived_field_step import ColumnFormulaTransformation

    step = ColumnFormulaTransformation(m)
    step.formula_input.value = "a * 2"
    step._parse_formula()
    return step


def rename_columns(m):
    from frameloom.transformations.relabel_step import RenameMultipleColumnsTransformation

    step = RenameMultipleColumnsTransformation(m)
    row = step.rename_section.add_selector()
    row.column_dropdown.value = "b"
    row.delete_selector()
    return step


def rename_column(m):
    from frameloom.transformations.relabel_step import RenameColumnTransformation

    return RenameColumnTransformation(m, column="a")


def date_parts(m):
    from frameloom.transformations.date_parts_step import DatetimeAttributesTransformer

    step = DatetimeAttributesTransformer(m)
    step.column_selector.value = "when"
    return step


def fill_gaps(m):
    from frameloom.transformations.fill_gaps_step import ReplaceMissingValues

    step = ReplaceMissingValues(m)
    step.type_dropdown.label = "Mean of column"
    step.type_dropdown.label = "Custom value"
    return step


def label_codes(m):
    from frameloom.transformations.category_codes_step import LabelEncoder

    return LabelEncoder(m)


def indicator_columns(m):
    from frameloom.transformations.indicator_columns_step import OneHotEncoderTransformation

    return OneHotEncoderTransformation(m)


def copy_column(m):
    from frameloom.transformations.duplicate_field_step import CopyColumn

    return CopyColumn(m)


def clean_column_names(m):
    from frameloom.transformations.tidy_headers_step import CleanColumnNames

    return CleanColumnNames(frame_history=m)


@pytest.mark.parametrize("build", [formula, rename_columns, rename_column, date_parts, fill_gaps, label_codes,
                                   indicator_columns, copy_column, clean_column_names])
def test_a_closed_step_is_freed(build):
    m = interface(pd.DataFrame({"a": [1, 2], "b": ["x", None], "when": pd.to_datetime(["2024-01-01", None])}))
    refs = []
    for _ in range(3):
        step = build(m)
        step.add_to(ipywidgets.VBox())
        refs.append(weakref.ref(step))
        step.close()
    del step
    collect_garbage()
    assert [ref() for ref in refs] == [None, None, None]


def test_a_closed_inline_rename_box_is_freed():
    from frameloom.helper import close_widget_tree
    from frameloom.transformations.relabel_step import RenameColumnQuickAccess

    class View:
        outlet = ipywidgets.VBox()

    m = interface(pd.DataFrame({"a": [1]}))
    box = RenameColumnQuickAccess(m, "a", View())
    ref = weakref.ref(box)
    close_widget_tree(box)
    del box
    collect_garbage()
    assert ref() is None
