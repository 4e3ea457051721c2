"""Bulk change data types: the loop over the picked columns, per target type and selection,
the suffix, refusals, and the selector that follows the selection."""
import logging
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import frameloom as flm
from frameloom.helper import DF_OLD
from frameloom.plugins import TransformationPlugin, plugin_classes
from frameloom.transformation_plugins import multi_type_cast as mtc
from frameloom.transformation_plugins.multi_type_cast import BulkChangeDatatype
from frame_history_support import Shell, manager, shown_message
from conftest import PANDAS3, collect_garbage


def frame():
    return pd.DataFrame({
        "i": [1, 2, 3],
        "j": [4, 5, 6],
        "i_na": [1.0, None, 3.0],
        "x": [1.5, 2.5, 3.5],
        "o": ["1", "2", "3"],
        "d": pd.to_datetime(["2020-01-02", "2021-03-04", None]),
        "e": pd.to_datetime(["2022-05-06", "2023-07-08", "2024-09-10"]),
        "later": [None, "b", "c"],
    })


def interface(df):
    m = manager(df, symbols={"df": df})
    m.register_wrangler(Shell())
    return m


# (picked columns, target, suffix, format, the loop's second line with D for the input frame,
#  the resulting dtypes of the written columns)
CASES = [
    pytest.param(["i", "j"], "float64", "", None, "D[column_name] = D[column_name].astype('float64')",
                 {"i": "float64", "j": "float64"}, id="float-in-place"),
    pytest.param(["i", "j"], "float64", "_f", None, "D[column_name + '_f'] = D[column_name].astype('float64')",
                 {"i": "int64", "i_f": "float64", "j_f": "float64"}, id="float-with-suffix"),
    pytest.param(["i"], "float64", " ", None, "D[column_name + ' '] = D[column_name].astype('float64')",
                 {"i ": "float64"}, id="a-blank-is-a-suffix"),
    pytest.param(["i", "j"], "int64", "", None, "D[column_name] = D[column_name].astype('int')",
                 {"i": "int64"}, id="integer-is-written-int"),
    pytest.param(["i", "i_na"], "int64", "", None, "D[column_name] = D[column_name].astype('Int64')",
                 {"i": "Int64", "i_na": "Int64"}, id="one-missing-value-makes-all-nullable"),
    pytest.param(["i", "j"], "int32", "", None, "D[column_name] = D[column_name].astype('Int32').astype('int32')",
                 {"i": "int32", "j": "int32"}, id="narrower-integer-is-checked"),
    pytest.param(["i", "i_na"], "int32", "", None, "D[column_name] = D[column_name].astype('Int32')",
                 {"i": "Int32", "i_na": "Int32"}, id="narrower-integer-with-missing-value"),
    pytest.param(["i", "o"], "string", "", None, "D[column_name] = D[column_name].astype('string')",
                 {"i": "string", "o": "string"}, id="mixed-dtypes-to-text"),
    pytest.param(["d", "e"], "string", "", "%Y", "D[column_name] = D[column_name].dt.strftime('%Y').astype('string')",
                 {"d": "string", "e": "string"}, id="datetimes-to-text-with-format"),
    pytest.param(["d", "e"], "string", "", "", "D[column_name] = D[column_name].astype('string')",
                 {"d": "string"}, id="datetimes-to-text-without-format"),
    pytest.param(["o"], "datetime64[ns]", "", "%d", "D[column_name] = pd.to_datetime(D[column_name], format='%d')",
                 {"o": "datetime64[us]" if PANDAS3 else "datetime64[ns]"}, id="to-datetime-with-format"),
    pytest.param(["o", "later"], "category", "", None, "D[column_name] = D[column_name].astype('category')",
                 {"o": "category", "later": "category"}, id="to-category"),
    pytest.param(["i", "j"], "bool", "", None, "D[column_name] = D[column_name].astype(bool)",
                 {"i": "bool", "j": "bool"}, id="to-boolean"),
    pytest.param(["i", "i_na", "d"], "bool", "", None,
                 "D[column_name] = D[column_name].astype(object).where(D[column_name].notna())"
                 ".map(bool, na_action='ignore').astype('boolean')",
                 {"i": "boolean", "i_na": "boolean", "d": "boolean"}, id="to-boolean-keeps-missing-values"),
    pytest.param(["i", "j"], "uint8", "", None, "D[column_name] = D[column_name].astype('UInt8').astype('uint8')",
                 {"i": "uint8"}, id="unsigned-is-checked"),
]


@pytest.mark.parametrize("columns, target, suffix, string_format, line, dtypes", CASES)
def test_the_loop_converts_every_picked_column(columns, target, suffix, string_format, line, dtypes):
    df = frame()
    m = interface(df)
    step = BulkChangeDatatype(m)
    step.test_set_column_names(columns)
    step.test_set_target_dtype(target)
    if string_format is not None:
        step.test_set_string_format(string_format)
    step.new_column_name_suffix_input.value = suffix
    first, second = step.get_code().replace(DF_OLD, "D").split("\n")
    assert (first, second) == (f"for column_name in {columns!r}:", f"    {line}")
    step.execute()
    result = m.get_current_df()
    assert {column: str(result[column].dtype) for column in dtypes} == dtypes
    namespace = {"pd": pd, "np": np, "flm": flm, "df": frame()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace[m.get_current_df_name()], result)
    pd.testing.assert_frame_equal(df, frame())


def test_missing_values_stay_missing_in_a_conversion_to_boolean():
    m = interface(frame())
    step = BulkChangeDatatype(m)
    step.test_set_column_names(["i_na", "d", "later"])
    step.test_set_target_dtype("bool")
    step.execute()
    result = m.get_current_df()
    converted = {c: (str(result[c].dtype), result[c].astype(object).where(result[c].notna(), None).tolist())
                 for c in ["i_na", "d", "later"]}
    assert converted == {"i_na": ("boolean", [True, None, True]), "d": ("boolean", [True, True, None]),
                         "later": ("boolean", [None, True, True])}


def test_values_that_do_not_fit_fail_visibly_and_change_nothing():
    m = interface(frame())
    step = BulkChangeDatatype(m)
    step.test_set_column_names(["i", "x"])
    step.test_set_target_dtype("int64")
    step.execute()
    assert step.result is None and m.transformations == []
    assert "cannot safely cast" in shown_message(step)


# As in the single-column step: values that were there and are missing after the conversion are
# counted per column once it is applied; a column that would keep none of them is refused.
def lossy():
    return pd.DataFrame({"a": ["2024", "nan", "2025"], "b": ["", "", None], "c": ["2024-05", "", None]})


@pytest.mark.parametrize("columns, target, suffix, said", [
    pytest.param(["a"], "float64", "", "1 of 3 values of 'a' could not be converted and are now missing",
                 id="text-nan-to-float"),
    pytest.param(["a"], "float64", "_f", "1 of 3 values of 'a' could not be converted and are now missing",
                 id="into-suffixed-columns"),
    pytest.param(["a", "c"], "datetime64[ns]", "", "1 of 3 values of 'a' could not be converted and are now missing"
                 "<br>1 of 2 values of 'c' could not be converted and are now missing", id="each-column-counted"),
    pytest.param(["a", "b"], "datetime64[ns]", "", "!None of the 2 values of the column <b>b</b> could be converted to "
                 "Datetime: the column would hold nothing but missing values", id="a-column-that-would-keep-nothing"),
    pytest.param(["a", "b"], "string", "", None, id="nothing-lost"),
])
def test_values_the_loop_turns_missing_are_counted_or_refused(columns, target, suffix, said):
    m = interface(lossy())
    outlet = ipywidgets.VBox()
    step = BulkChangeDatatype(m)
    step.add_to(outlet)
    step.test_set_column_names(columns)
    step.test_set_target_dtype(target)
    step.new_column_name_suffix_input.value = suffix
    step.execute()
    if said is not None and said.startswith("!"):
        assert step.result is None and m.transformations == [] and said[1:] in shown_message(step)
        return
    assert [w.value for w in outlet.children] == ([] if said is None else [said])
    namespace = {"pd": pd, "np": np, "flm": flm, "df": lossy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace[m.get_current_df_name()], m.get_current_df())


def test_values_beyond_a_float_type_are_refused_naming_the_column():
    df = pd.DataFrame({"small": [1.5, 2.0], "big": [1.0, 1e5]})
    m = interface(df)
    step = BulkChangeDatatype(m)
    step.test_set_column_names(["small", "big"])
    step.test_set_target_dtype("float16")
    step.execute()
    assert step.result is None and m.transformations == []
    assert "column <b>big</b> are out of the range of the chosen float type (up to 65504)" in shown_message(step)


def test_an_empty_selection_is_refused_with_a_message():
    m = interface(frame())
    step = BulkChangeDatatype(m)
    step.execute()
    assert step.result is None and m.transformations == []
    assert shown_message(step) == "No columns are selected.<br>Please select one or multiple columns"


def test_the_selector_falls_back_to_the_first_column_and_follows_the_selection(caplog):
    caplog.set_level(logging.ERROR, logger="frameloom.disk_journal")
    df = frame()
    step = BulkChangeDatatype(interface(df))
    step.add_to(ipywidgets.VBox())
    assert "Bulk change data types" in step._panel.title.value
    assert step._panel.content.children == (step.column_header, step.dtype_selector_wrapper,
                                            step.new_column_name_suffix_input)
    assert [w.value for w in step.column_header.children[::2]] == ["Change data type of column(s)", "to"]
    selector = step.dtype_selector
    assert (selector.columns, str(selector.old_column_dtype), bool(selector.has_na)) == (["i"], "int64", False)
    step.test_set_column_names(["d", "e"])
    step.test_set_target_dtype("datetime64[ns]")
    step.test_set_string_format("%Y")
    step.new_column_name_suffix_input.value = "_t"
    step.test_set_column_names(["i", "o"])
    selector = step.dtype_selector
    assert selector.dropdown.value == "string" and selector.children == (selector.dropdown, selector.option_section)
    assert isinstance(selector.option_section, mtc.NoOptionsEmbeddable)
    assert step.new_column_name_suffix_input.value == "_t"
    assert step.get_metainfos() == {"dtype_change_from_string": True, "dtype_change_to_string": True,
                                    "dtype_change_pair": "string to string"}
    assert step.get_description() == "<b>Change data type</b> of [&#x27;i&#x27;, &#x27;o&#x27;] to String/Text"
    assert not caplog.records


def test_missing_values_are_looked_for_only_in_the_picked_columns():
    df = frame()
    assert not mtc.has_na(df, ["i", "j", "o"])
    assert mtc.has_na(df, ["i", "later"]) and mtc.has_na(df)
    assert not mtc.has_na(df.iloc[:0])


def test_the_separator_row_makes_the_step_invalid_until_another_type_is_chosen():
    step = BulkChangeDatatype(interface(frame()))
    step.test_set_column_names(["i"])
    step.test_set_target_dtype(mtc.ADVANCED_SECTION_SEPARATOR)
    assert step.is_valid_transformation() is False
    assert "This is a separator" in step.dtype_selector.option_section.children[0].value
    step.test_set_target_dtype("bool")
    assert step.is_valid_transformation() is True


def test_the_plugin_is_offered_with_its_own_vocabulary():
    from frameloom.transformations import type_cast_step as tcs

    assert BulkChangeDatatype in plugin_classes(TransformationPlugin)
    assert mtc.DTYPE_CHOICES == tcs.DTYPE_CHOICES and mtc.ToString is not tcs.ToString
    assert mtc.DATETIME_FORMAT_HELP_TEXT is tcs.DATETIME_FORMAT_HELP_TEXT
    with pytest.raises(TypeError, match="column_names"):
        BulkChangeDatatype(interface(frame())).test_set_column_names("i")


def test_plugins_built_and_dropped_free_their_frames():
    refs = []
    for _ in range(10):
        df = frame()
        refs.append(weakref.ref(df))
        step = BulkChangeDatatype(interface(df))
        step.test_set_column_names(["d", "e"])
        step.test_set_target_dtype("datetime64[ns]")
        step.test_set_column_names(["i"])
        step.add_to(ipywidgets.VBox())
        step.close()
    del step, df
    collect_garbage()
    assert all(ref() is None for ref in refs)
