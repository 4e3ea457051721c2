"""Every step on the hostile frames: its code compiles, the exported code gives the frame
the interface shows, no label ever runs as code, and the user's frame stays as it was.

A step joins the bench with one row in STEPS: an id, a function that builds the step from
the frame history and sets it as a user would (the frame it may look at is
`m.get_current_df()`), and the frames whose labels or dtypes the step does not support,
each with the words of the clear message it refuses them with (a FrameloomError, before its
code runs; then nothing may change). It must accept every other frame: a step that refuses
a frame it supports fails, as does code that fails when it runs."""
import dataclasses
import logging
from typing import Callable

import numpy as np
import pandas as pd
import pytest

import frameloom as flm
from frameloom import helper
from frameloom.frame_history import DfManager
from frameloom.helper import DF_OLD, FrameloomError, string_to_code
from frame_history_support import Shell, shown_message
from hostile_frames import CODE_LABELS, FRAMES, PROBE


@dataclasses.dataclass
class StepCase:
    id: str
    build: Callable  # build(frame_history) -> a step, set as the user would set it
    # Frame name -> words of the message the step refuses that frame with.
    refuses: dict = dataclasses.field(default_factory=dict)
    # The step runs the user's own code among the notebook's variables, as the notebook runs
    # it: a frame the user named `len` hides the builtin there as it does in the notebook.
    users_code: bool = False

    def __post_init__(self):
        unknown = set(self.refuses) - set(FRAMES)
        if unknown:
            raise ValueError(f"{self.id} refuses frames the bench does not have: {sorted(unknown)}")
        if not self.accepts:
            raise ValueError(f"{self.id} accepts no frame: such a case would pass for a step that refuses them all")

    @property
    def accepts(self):
        return [name for name in FRAMES if name not in self.refuses]


# The frames with a datetime column, all that the steps on dates and times work on.
DATETIME_FRAMES = ("one_row", "all_missing", "time_and_categories", "arrow_dtypes", "arrow_first")


def all_but(frames, message):
    """Refusals, with `message`, of every frame but `frames`."""
    return {name: message for name in FRAMES if name not in frames}


# What steps say of a frame without columns, where nothing can be chosen.
NO_FRAME_COLUMNS = "This dataframe has no columns."
NO_COLUMN_CHOSEN = "No column is chosen."
NO_COLUMNS_SELECTED = "No columns are selected."
NO_GROUP_KEYS = "You did not select any columns to group by."
NO_NUMBERS = "Currently, the dataframe contains no numeric columns."
CONTAINERS = "</b> holds lists, dicts or sets, which "
# The first columns of mixed_objects (numbers, texts and a tuple) and containers_first (lists):
# a row of the row filter left on one has no condition to offer.
UNFILTERABLE = {"mixed_objects": "The column 'm' cannot be filtered.",
                "containers_first": "The column 'l' cannot be filtered."}


class CopyFirstColumn(helper.Transformation):
    """The smallest real step: copies the first column under a new name."""

    def get_df_column(self):
        columns = list(self.get_df().columns)
        if not columns:
            raise FrameloomError("This dataframe has no columns.<br>Please add a column first")
        return columns[0]

    def is_valid_transformation(self):
        self.get_df_column()
        return True

    def get_code(self):
        column = self.get_df_column()
        return f"{DF_OLD}[{string_to_code(str(column) + '_copy')}] = {DF_OLD}[{string_to_code(column)}]"

    def get_description(self):
        return f"<b>Copy column</b> {helper.escape(self.get_df_column())}"


def usable_labels(m, count):
    """The first `count` labels a user can type into a formula (not empty, not blank)."""
    return [c for c in m.get_current_df().columns if str(c).strip()][:count]


def formula_column(m):
    from frameloom.transformations.derived_field_step import ColumnFormulaTransformation

    step = ColumnFormulaTransformation(m)
    step.new_column_input.value = CODE_LABELS[0]
    # Each label also stands inside a literal, after a blank: that copy is text, not the column;
    # and the number 2 is a number, also beside a column named 2.
    step.formula_input.value = " | ".join(f"{label}.isna() | ({label} == {' ' + label!r}) | ({label} == 2)"
                                          for label in usable_labels(m, 2)) or "1"
    return step


def rename_columns(m):
    from frameloom.transformations.relabel_step import RenameMultipleColumnsTransformation

    step = RenameMultipleColumnsTransformation(m)
    for i, (label, new) in enumerate(zip(m.get_current_df().columns, [CODE_LABELS[1], "it's \"new\""])):
        row = step.rename_section.add_selector() if i else step.rename_section.get_selectors()[0]
        row.test_set_rename(label, new)
    return step


def rename_column(m):
    from frameloom.transformations.relabel_step import RenameColumnTransformation

    columns = list(m.get_current_df().columns)
    return RenameColumnTransformation(m, column=columns[-1] if columns else None, new_name=CODE_LABELS[0])


def date_parts(m):
    from frameloom.transformations.date_parts_step import DatetimeAttributesTransformer

    step = DatetimeAttributesTransformer(m)
    step.selected_attributes.value = ["year", "week", "weekday_name", "is_month_end", "timestamp"]
    return step


def fill_gaps(label, value=None):
    def build(m):
        from pandas.api import types

        from frameloom.transformations.fill_gaps_step import ReplaceMissingValues

        step = ReplaceMissingValues(m)
        step.type_dropdown.label = label
        if value is not None:
            df = m.get_current_df()
            step.column.value = [c for c in df.columns
                                 if types.is_numeric_dtype(df[c]) and not types.is_bool_dtype(df[c])]
            step.type_option.value.test_set_value(value)
        return step

    return build


def label_codes(by_frequency, sentinel):
    def build(m):
        from frameloom.transformations.category_codes_step import LabelEncoder

        step = LabelEncoder(m)
        step.columns.value = list(m.get_current_df().columns)
        step.sort_label_codes.value = by_frequency
        step.na_sentinel.value = sentinel
        step.new_column_suffix.value = "'] ; __import__('hostile_probe').ran() ; ['"
        return step

    return build


def indicator_columns(drop_first, dummy_na):
    def build(m):
        from frameloom.transformations.indicator_columns_step import OneHotEncoderTransformation

        step = OneHotEncoderTransformation(m)
        step.field_chooser.value = list(m.get_current_df().columns)
        step.drop_first_dummy_checkbox.value = drop_first
        step.create_na_dummy_checkbox.value = dummy_na
        return step

    return build


def copy_column(m):
    from frameloom.transformations.duplicate_field_step import CopyColumn

    step = CopyColumn(m)
    step.new_column_name_input.value = CODE_LABELS[2]
    return step


def clean_column_names(m):
    from frameloom.transformations.tidy_headers_step import CleanColumnNames

    return CleanColumnNames(frame_history=m)


def copy_dataframe(m):
    from frameloom.transformations.frame_clone_step import CopyDataframe

    step = CopyDataframe(m)
    step.new_df_name_input.value = "df_copy"
    return step


def _labels(m):
    return list(m.get_current_df().columns)


def sort_first_column(m):
    from frameloom.transformations.order_rows_step import SortTransformer

    return SortTransformer(m)


def sort_two_columns_descending(m):
    from frameloom.transformations.order_rows_step import SortTransformer

    step = SortTransformer(m)
    step.test_select_sort_direction("descending")
    if len(_labels(m)) > 1:
        step.sort_section.add_selector_button.click()
        step.test_select_column(_labels(m)[-1])
        step.test_select_sort_direction("descending")
    return step


def dedupe_all_columns(m):
    from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer

    return DropDuplicatesTransformer(m)


def dedupe_first_column_keep_last(m):
    from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer

    step = DropDuplicatesTransformer(m)
    step.column_selectize.value = _labels(m)[:1]
    step.keep_dropdown.value = "last"
    return step


def drop_missing_in_any_column(m):
    from frameloom.transformations.discard_blank_rows_step import DropNaTransformation

    return DropNaTransformation(m)


def drop_missing_in_last_column(m):
    from frameloom.transformations.discard_blank_rows_step import DropNaTransformation

    step = DropNaTransformation(m)
    step.column_selectize.value = _labels(m)[-1:]
    return step


def melt_around_first_column(m):
    from frameloom.transformations.unpivot_step import MeltTransformation

    return MeltTransformation(m, column=(_labels(m) or [None])[0])


def melt_without_id(m):
    from frameloom.transformations.unpivot_step import MeltTransformation

    return MeltTransformation(m)


def resample_fill_days(m):
    from frameloom.transformations.resample_step import ChangeDatetimeFrequency

    return ChangeDatetimeFrequency(m)


def resample_mean_of_two_weeks(m):
    from frameloom.transformations.resample_step import ChangeDatetimeFrequency

    step = ChangeDatetimeFrequency(m)
    if not step._no_datetime_columns:
        step.frequency_amount.value = "2"
        step.frequency_type.value = "W"
        step.calculation_dropdown.value = "mean(numeric_only=True)"
    return step


def own_code_expression(m):
    from frameloom.transformations.user_snippet_step import CustomCode

    step = CustomCode(m)
    step.input_.value = f"{m.get_current_df_name()}.iloc[::-1].head(2)"
    return step


def own_code_statements(m):
    from frameloom.transformations.user_snippet_step import CustomCode

    step = CustomCode(m)
    name = m.get_current_df_name()
    step.input_.value = f"{name} = {name}.iloc[::-1]\n{name}['rows'] = [len({name}) for _ in {name}.index]"
    return step


def column_formula(m):
    from frameloom.transformations.user_snippet_step import ColumnFormula

    step = ColumnFormula(m)
    step.input_.value += "1"
    return step


def first_column(m, predicate):
    """The first column whose dtype passes `predicate`, else the first column (None without any)."""
    df = m.get_current_df()
    columns = [c for c in df.columns if predicate(df[c].dtype)] or list(df.columns)
    return columns[0] if columns else None


def change_dtype(target, predicate=lambda dtype: True, string_format=None):
    def build(m):
        from frameloom.transformations.type_cast_step import DtypeTransformer

        step = DtypeTransformer(m, column=first_column(m, predicate))
        if step.dtype_selector is not None:
            step.test_set_target_dtype(target)
            if string_format is not None and hasattr(step.dtype_selector.option_section, "string_format_text"):
                step.test_set_string_format(string_format)
        return step

    return build


def to_text_of_first_column(m):
    from frameloom.transformations.type_cast_step import ToStringTransformer

    return ToStringTransformer(frame_history=m)


def running_calc(name, grouped=False):
    """A running calculation on the first numeric column, in groups of the first column."""

    def build(m):
        from frameloom.transformation_plugins import running_calc_steps

        step = getattr(running_calc_steps, name)(m)
        if step.has_numeric_columns():
            step.value_column_input.value = step.numeric_columns[0]
            if grouped:
                step.groupby_columns_input.value = [m.get_current_df().columns[0]]
        return step

    return build


def drop_sparse_columns(how):
    def build(m):
        from frameloom.transformation_plugins.discard_sparse_columns import DropColumnsWithMissingValues

        step = DropColumnsWithMissingValues(m)
        step.drop_na_option.value = how
        return step

    return build


def bulk_change(target, predicate=lambda dtype: True, suffix=""):
    def build(m):
        from frameloom.transformation_plugins.multi_type_cast import BulkChangeDatatype

        df = m.get_current_df()
        step = BulkChangeDatatype(m)
        step.test_set_column_names([c for c in df.columns if predicate(df[c].dtype)])
        step.test_set_target_dtype(target)
        step.new_column_name_suffix_input.value = suffix
        return step

    return build


def _first_and_others(m):
    columns = list(m.get_current_df().columns)
    return columns[:1], columns[1:]


def grouping_new_table(m):
    from frameloom.transformations.grouping_step import GroupbyWithMultiselect

    keys, others = _first_and_others(m)
    step = GroupbyWithMultiselect(m)
    step.test_select_groupby_columns(keys)
    step.test_select_columns_to_aggregate(others[-1:])
    step.test_select_aggregation_functions(["count"])
    return step


def grouping_new_columns(m):
    from frameloom.transformations.grouping_step import GroupbyWithMultiselect

    keys, others = _first_and_others(m)
    step = GroupbyWithMultiselect(m)
    step.test_select_groupby_columns(keys)
    step.test_select_columns_to_aggregate(others)
    step.test_select_aggregation_functions(["first", "nunique", "ngroup"])
    step.test_select_merge_result(True)
    return step


def grouping_rename(merge):
    def build(m):
        from frameloom.transformations.grouping_rename_step import GroupbyWithRename

        keys, others = _first_and_others(m)
        step = GroupbyWithRename(m).test_select_groupby_columns(keys)
        column = others[-1] if others else None
        step.test_select_aggregation("size", column, "rows in group")
        step.aggregation_section.add_selector()
        step.test_select_aggregation("ngroup" if merge else "last", column, "")
        step.test_select_merge_result(merge)
        return step
    return build


def _column_of_kind(m, kind, labels=None):
    """The first column (of `labels`) that the row filter offers `kind` conditions for, else None."""
    from pandas.api import types

    df = m.get_current_df()
    for label in df.columns if labels is None else labels:
        dtype = df[label].dtype
        if kind == "text":
            categories = df[label].cat.categories.dtype if isinstance(dtype, pd.CategoricalDtype) else None
            if (types.is_object_dtype(dtype) and types.infer_dtype(df[label].head(10000)) == "string") or (
                    isinstance(dtype, pd.StringDtype)) or (categories is not None and types.is_object_dtype(categories)):
                return label
        elif kind == "number" and types.is_numeric_dtype(dtype) and not types.is_bool_dtype(dtype):
            return label
        elif kind == "datetime" and types.is_datetime64_any_dtype(dtype):
            return label
        elif kind == "bool" and types.is_bool_dtype(dtype):
            return label
    return None


def _condition(row, m, kind):
    """Set `row` to a condition of `kind` on a column that offers it; without one, to "is not
    missing" of the column it starts with (a column that cannot be filtered stays as it is)."""
    column = _column_of_kind(m, "text" if kind == "values" else kind)
    if column is None:
        if "is not missing" in (getattr(row, "dropdown_options", None) or {}):
            row.condition_dropdown.value = "is not missing"
        return
    row.test_select_column(column)
    if kind == "text":
        row.condition_dropdown.value = "contains"
        row.condition.textfield.value = CODE_LABELS[1] + "\\"
        row.condition.case_sensitive_checkbox.value = True
    elif kind == "values":
        options = row.condition.selector_group.options
        row.condition.selector_group.value = [value for _, value in options[:2]]
    elif kind == "number":
        others = [c for c in usable_labels(m, 99) if c != column and _column_of_kind(m, "number", [c])]
        row.condition_dropdown.value = ">="
        row.condition.formula_input.value = f"{others[0]} - 1" if others else "0"
    elif kind == "datetime":
        row.condition_dropdown.value = ">="
        row.condition.textfield.value = " 2024-01-01 "
    elif kind == "bool":
        row.condition_dropdown.value = "is True"


def filter_rows(filter_type, *kinds):
    """The row filter with one condition row per kind, joined by "and" then "or"."""
    def build(m):
        from frameloom.transformations.row_filter_step import FilterTransformer

        step = FilterTransformer(m)
        step.filter_type.value = filter_type
        section = step.condition_section
        for i, kind in enumerate(kinds):
            if i:
                section.add_selector_button.click()
                section.get_selectors()[-1].connector.value = "&" if i == 1 else "|"
            _condition(section.get_selectors()[-1], m, kind)
        return step

    return build


def _fitting_value(series):
    from pandas.api import types

    if series is None:
        return "x"
    if types.is_bool_dtype(series.dtype):
        return "True"
    if types.is_datetime64_any_dtype(series.dtype):
        return "2024-02-29 12:00"
    if types.is_numeric_dtype(series.dtype):
        return "0"
    return "it's \\ new"


def set_values(with_else):
    def build(m):
        from frameloom.transformations.conditional_assign_step import SetValuesTransformation

        step = SetValuesTransformation(m)
        row = step.condition_section.get_selectors()[0]
        labels = _labels(m)
        _condition(row, m, "number")
        if labels:
            step.target_column_dropdown.value = labels[-1]
        value = _fitting_value(step.positive_value_selector.series)
        step.positive_value_selector.test_set_value(value)
        if with_else:
            step.add_else_checkbox.value = True
            step.negative_value_selector.kind_dropdown.value = "missing"
        return step

    return build


def lists_in(column, action):
    """The refusal of a column that holds lists, dicts or sets, which `action`."""
    return f"<b>{column}{CONTAINERS}{action}"


def nothing_converted(column, target):
    """The refusal of a conversion to `target` that no value of the column survives."""
    return f"None of the 3 values of the column <b>{column}</b> could be converted to {target}"


STEPS = [
    StepCase("copy-first-column", CopyFirstColumn, {"no_columns": NO_FRAME_COLUMNS}),
    # Each step of the interface adds its rows here, in the section of its family.
    # -- column transformations
    StepCase("formula-column", formula_column),
    StepCase("rename-columns", rename_columns),
    StepCase("rename-column", rename_column, {"no_columns": NO_COLUMN_CHOSEN}),
    StepCase("date-parts", date_parts,
             all_but(DATETIME_FRAMES, "the dataframe contains no columns with data type datetime")),
    StepCase("fill-gaps-value", fill_gaps("Custom value", "0"), {"no_columns": NO_COLUMNS_SELECTED}),
    StepCase("fill-gaps-mean", fill_gaps("Mean of column"), {"no_columns": NO_COLUMNS_SELECTED}),
    StepCase("fill-gaps-mode", fill_gaps("Mode (most frequent value) of column"), {
        "no_columns": NO_COLUMNS_SELECTED,
        # pandas fills with single values only.
        "nested_objects": "The most frequent value of the column <b>l</b> is a list",
        "containers_first": "The most frequent value of the column <b>l</b> is a list"}),
    StepCase("fill-gaps-forward", fill_gaps("Last valid value (forward fill)"), {"no_columns": NO_COLUMNS_SELECTED}),
    StepCase("label-codes-by-frequency", label_codes(True, "-1"), {
        "no_columns": NO_COLUMNS_SELECTED, "nested_objects": lists_in("l", "cannot be numbered as labels"),
        "containers_first": lists_in("l", "cannot be numbered as labels")}),
    StepCase("label-codes-by-appearance", label_codes(False, "007"), {
        "no_columns": NO_COLUMNS_SELECTED, "nested_objects": lists_in("l", "cannot be numbered as labels"),
        "containers_first": lists_in("l", "cannot be numbered as labels")}),
    StepCase("indicator-columns", indicator_columns(False, False), {
        "no_columns": NO_COLUMNS_SELECTED, "nested_objects": lists_in("l", "cannot become indicator columns"),
        "containers_first": lists_in("l", "cannot become indicator columns")}),
    StepCase("indicator-columns-k-1", indicator_columns(True, False), {
        "no_columns": NO_COLUMNS_SELECTED, "nested_objects": lists_in("l", "cannot become indicator columns"),
        "containers_first": lists_in("l", "cannot become indicator columns")}),
    StepCase("copy-column", copy_column, {"no_columns": NO_COLUMN_CHOSEN}),
    StepCase("clean-column-names", clean_column_names),
    # -- row filter and conditional values
    StepCase("filter-keep-text", filter_rows("keep", "text"), {"no_columns": NO_FRAME_COLUMNS, **UNFILTERABLE}),
    StepCase("filter-drop-values", filter_rows("drop", "values"), {"no_columns": NO_FRAME_COLUMNS, **UNFILTERABLE}),
    StepCase("filter-keep-number-and-datetime-or-bool", filter_rows("keep", "number", "datetime", "bool"),
             {"no_columns": NO_FRAME_COLUMNS, **UNFILTERABLE}),
    StepCase("filter-drop-number-or-text", filter_rows("drop", "number", "text"),
             {"no_columns": NO_FRAME_COLUMNS, **UNFILTERABLE}),
    StepCase("set-values", set_values(False), {"no_columns": NO_FRAME_COLUMNS}),
    StepCase("set-values-else-missing", set_values(True), {"no_columns": NO_FRAME_COLUMNS}),
    # -- row and table transformations
    StepCase("sort-first-column", sort_first_column, {
        "no_columns": "A sort key has no column.",
        "mixed_objects": "The column <b>m</b> holds values of different types (such as numbers and texts) that "
                         "cannot be put in order."}),
    StepCase("sort-two-columns-descending", sort_two_columns_descending, {
        "no_columns": "A sort key has no column.",
        "mixed_objects": "The column <b>m</b> holds values of different types (such as numbers and texts) that "
                         "cannot be put in order.",
        "containers_first": lists_in("l", "cannot be sorted together with other columns")}),
    StepCase("dedupe-all-columns", dedupe_all_columns, {
        "no_columns": NO_COLUMNS_SELECTED, "nested_objects": lists_in("l", "cannot be compared for duplicates"),
        "containers_first": lists_in("l", "cannot be compared for duplicates")}),
    # The first column of nested_objects holds texts: the lists beside it do not count.
    StepCase("dedupe-first-column-keep-last", dedupe_first_column_keep_last, {
        "no_columns": NO_COLUMNS_SELECTED, "containers_first": lists_in("l", "cannot be compared for duplicates")}),
    StepCase("drop-missing-any-column", drop_missing_in_any_column),
    StepCase("drop-missing-last-column", drop_missing_in_last_column),
    StepCase("melt-around-first-column", melt_around_first_column),
    StepCase("melt-without-id", melt_without_id),
    StepCase("copy-dataframe", copy_dataframe),
    StepCase("resample-fill-days", resample_fill_days, {
        **all_but(DATETIME_FRAMES, "there is no column with type 'datetime' in your dataframe"),
        "all_missing": "The column <b>c</b> holds no dates or times: all of its values are missing."}),
    StepCase("resample-mean-of-two-weeks", resample_mean_of_two_weeks, {
        **all_but(DATETIME_FRAMES, "there is no column with type 'datetime' in your dataframe"),
        "all_missing": "The column <b>c</b> holds no dates or times: all of its values are missing."}),
    StepCase("own-code-expression", own_code_expression, users_code=True),
    StepCase("own-code-statements", own_code_statements, users_code=True),
    StepCase("column-formula", column_formula, users_code=True),
    # -- plugins
    StepCase("cumulative-sum", running_calc("CumulativeSum"), {"no_columns": NO_NUMBERS}),
    StepCase("cumulative-sum-in-groups", running_calc("CumulativeSum", grouped=True), {
        "no_columns": NO_NUMBERS, "containers_first": lists_in("l", "cannot form groups")}),
    StepCase("cumulative-product", running_calc("CumulativeProduct"), {
        "no_columns": NO_NUMBERS,
        # Its first numeric column holds durations: a product of durations is no duration.
        "time_and_categories": "The column <b>took</b> holds durations, which have no cumulative product."}),
    StepCase("percentage-change", running_calc("PercentageChange"), {"no_columns": NO_NUMBERS}),
    StepCase("percentage-change-in-groups", running_calc("PercentageChange", grouped=True), {
        "no_columns": NO_NUMBERS, "containers_first": lists_in("l", "cannot form groups")}),
    StepCase("drop-columns-only-missing", drop_sparse_columns("all")),
    StepCase("drop-columns-any-missing", drop_sparse_columns("any")),
    # -- data type conversion
    StepCase("to-text-preset", to_text_of_first_column, {"no_columns": NO_FRAME_COLUMNS}),
    # A column of texts or lists of which no value reads as a number would become all missing.
    StepCase("to-integer", change_dtype("int64", lambda d: pd.api.types.is_integer_dtype(d) or d == bool),
             {"no_columns": NO_FRAME_COLUMNS, "nested_objects": nothing_converted("k", "Integer"),
              "containers_first": nothing_converted("l", "Integer")}),
    StepCase("to-float", change_dtype("float64", pd.api.types.is_numeric_dtype), {"no_columns": NO_FRAME_COLUMNS}),
    StepCase("datetime-to-text", change_dtype("string", pd.api.types.is_datetime64_any_dtype, "%Y-%m-%d %H:%M"),
             {"no_columns": NO_FRAME_COLUMNS}),
    StepCase("to-category", change_dtype("category"), {
        "no_columns": NO_FRAME_COLUMNS, "containers_first": lists_in("l", "cannot become categories")}),
    StepCase("to-boolean", change_dtype("bool"), {"no_columns": NO_FRAME_COLUMNS}),
    StepCase("bulk-to-text-with-suffix", bulk_change("string", suffix="_text"), {"no_columns": NO_COLUMNS_SELECTED}),
    StepCase("bulk-numbers-to-float", bulk_change("float64", pd.api.types.is_numeric_dtype),
             {"no_columns": NO_COLUMNS_SELECTED}),
    StepCase("bulk-to-boolean", bulk_change("bool"), {"no_columns": NO_COLUMNS_SELECTED}),
    # -- grouping and aggregation
    StepCase("grouping-new-table", grouping_new_table, {
        "no_columns": NO_GROUP_KEYS, "containers_first": lists_in("l", "cannot form groups")}),
    StepCase("grouping-new-columns", grouping_new_columns, {
        "no_columns": NO_GROUP_KEYS, "containers_first": lists_in("l", "cannot form groups"),
        # The lists stand in a column it counts the distinct values of.
        "nested_objects": lists_in("l", "cannot be counted as distinct values")}),
    StepCase("grouping-rename-new-table", grouping_rename(False), {
        "no_columns": NO_GROUP_KEYS, "containers_first": lists_in("l", "cannot form groups")}),
    StepCase("grouping-rename-new-columns", grouping_rename(True), {
        "no_columns": NO_GROUP_KEYS, "containers_first": lists_in("l", "cannot form groups")}),
]


def snapshot(df):
    """What must not change of the user's frame: its values, dtypes and labels."""
    return df.copy(deep=True), list(df.columns), list(df.index)


# Other frames of the notebook, named after builtins that step code calls (`str = pd.read_csv(...)`):
# they must not hide the builtins from the code the interface runs.
BUILTIN_NAMED_FRAMES = ("str", "len", "list", "set", "dict", "int", "float", "range", "sorted", "min", "max", "sum")


def run_on_frame(case, frame, caplog, new_name=None):
    """Run the step of `case` on the frame named `frame` as a user would, storing its result
    under `new_name` when given: an AssertionError names what went wrong."""
    caplog.set_level(logging.ERROR, logger="frameloom.disk_journal")
    df = FRAMES[frame]()
    copy, columns, index = snapshot(df)
    symbols = {"df": df}
    if not case.users_code:
        symbols.update({name: pd.DataFrame({name: [0]}) for name in BUILTIN_NAMED_FRAMES})
    m = DfManager(df, symbols=symbols, df_name="df")
    m.register_wrangler(Shell())
    PROBE.calls = 0
    step = case.build(m)
    if new_name is not None:
        step.new_df_name_input.value = new_name
    step.execute()
    message = shown_message(step)
    if frame in case.refuses:
        assert step.result is None and m.transformations == [], "the step accepted a frame it must refuse"
        assert case.refuses[frame] in message, f"the refusal does not say why: {message!r}"
        assert not caplog.records, f"the step failed instead of refusing the frame: {message}"
    else:
        assert step.result is not None, f"the step refused a frame it must accept: {message}"
        code = m.get_transformations_code()
        compile(code, "<export>", "exec")
        fresh = {"pd": pd, "np": np, "flm": flm, "df": copy.copy(deep=True)}
        exec(code, fresh)  # noqa: S102 - the exported code, as the user runs it
        pd.testing.assert_frame_equal(fresh[m.get_current_df_name()], m.get_current_df())
        if new_name is not None:
            assert m.get_current_df_name() == new_name
            # The result has a name of its own: the user's frame stays as the interface
            # holds it before the step (normalized, where it needed that).
            pd.testing.assert_frame_equal(fresh["df"], m.df)
    assert PROBE.calls == 0, "a label ran as code"
    pd.testing.assert_frame_equal(df, copy)
    assert (list(df.columns), list(df.index)) == (columns, index)


@pytest.mark.parametrize("case", [pytest.param(c, id=c.id) for c in STEPS])
@pytest.mark.parametrize("frame", list(FRAMES))
def test_step_on_hostile_frame(frame, case, caplog):
    run_on_frame(case, frame, caplog)


# Frames that step code changes in place most easily: odd labels, labels that clean or
# normalize to duplicates, dates and categories. A step that refuses them all runs on the first
# frame it accepts.
NEW_NAME_FRAMES = ("odd_labels", "duplicate_labels", "time_and_categories")


NEW_NAME_RUNS = [pytest.param(case, frame, id=f"{frame}-{case.id}") for case in STEPS
                 for frame in [f for f in NEW_NAME_FRAMES if f in case.accepts] or case.accepts[:1]]


@pytest.mark.parametrize(("case", "frame"), NEW_NAME_RUNS)
def test_step_under_a_new_name_leaves_the_users_frame(case, frame, caplog):
    """"Store result as" a new name: the exported code makes that frame and leaves the
    user's own as it was, whatever the step's code changes in place."""
    run_on_frame(case, frame, caplog, new_name="result")


class RefuseEveryFrame(CopyFirstColumn):
    def is_valid_transformation(self):
        raise FrameloomError("This step takes no frame")


@pytest.mark.parametrize(("case", "fault"), [
    pytest.param(StepCase("refuses-everything", RefuseEveryFrame, {"no_columns": NO_FRAME_COLUMNS}),
                 "refused a frame it must accept", id="refuses-a-frame-it-supports"),
    pytest.param(StepCase("accepts-a-refused-frame", CopyFirstColumn, {"code_labels": "has no columns"}),
                 "accepted a frame it must refuse", id="accepts-a-frame-it-refuses"),
    pytest.param(StepCase("refuses-for-another-reason", RefuseEveryFrame, {"code_labels": NO_FRAME_COLUMNS}),
                 "does not say why", id="refuses-with-another-message"),
])
def test_the_bench_fails_a_step_that_does_not_do_what_its_case_says(case, fault, caplog):
    with pytest.raises(AssertionError, match=fault):
        run_on_frame(case, "code_labels", caplog)


def test_a_case_must_accept_some_frame():
    with pytest.raises(ValueError, match="accepts no frame"):
        StepCase("refuses-everything", RefuseEveryFrame, all_but((), NO_FRAME_COLUMNS))
    with pytest.raises(ValueError, match="no_such_frame"):
        StepCase("refuses-a-missing-frame", CopyFirstColumn, {"no_such_frame": NO_FRAME_COLUMNS})


def set_category(m):
    """Set the categorical column c to a value it has no category for."""
    from frameloom.transformations.conditional_assign_step import SetValuesTransformation

    step = SetValuesTransformation(m)
    _condition(step.condition_section.get_selectors()[0], m, "number")
    step.target_column_dropdown.value = "c"
    step.positive_value_selector.test_set_value("new")
    return step



@pytest.mark.parametrize(("frame", "build", "message"), [
    pytest.param("nested_objects", label_codes(True, "-1"), f"<b>l{CONTAINERS}cannot be numbered as labels",
                 id="label-codes"),
    pytest.param("nested_objects", indicator_columns(False, False), f"<b>l{CONTAINERS}cannot become indicator columns",
                 id="indicator-columns"),
    pytest.param("nested_objects", dedupe_all_columns, f"<b>l{CONTAINERS}cannot be compared for duplicates",
                 id="duplicates"),
    pytest.param("containers_first", grouping_new_table, f"<b>l{CONTAINERS}cannot form groups", id="group-by"),
    pytest.param("containers_first", running_calc("CumulativeSum", grouped=True), f"<b>l{CONTAINERS}cannot form groups",
                 id="running-calculation-in-groups"),
    pytest.param("containers_first", change_dtype("category"), f"<b>l{CONTAINERS}cannot become categories",
                 id="to-category"),
    pytest.param("containers_first", fill_gaps("Mode (most frequent value) of column"),
                 "The most frequent value of the column <b>l</b> is a list", id="mode-that-is-a-list"),
    pytest.param("arrow_dtypes", filter_rows("keep", "datetime"), None, id="arrow-timestamps-filtered"),
    pytest.param("arrow_dtypes", set_category, None, id="category-added-for-the-new-value"),
])
def test_values_pandas_cannot_handle_get_a_clear_message_or_work(frame, build, message):
    df = FRAMES[frame]()
    m = DfManager(df, symbols={"df": df}, df_name="df")
    m.register_wrangler(Shell())
    step = build(m)
    step.execute()
    if message is not None:
        assert step.result is None and message in shown_message(step)
        return
    assert step.result is not None, shown_message(step)
    fresh = {"pd": pd, "np": np, "df": FRAMES[frame]()}
    exec(m.get_transformations_code(), fresh)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(fresh[m.get_current_df_name()], m.get_current_df())
    if build is set_category:
        assert "new" in m.get_current_df()["c"].cat.categories
