"""Change data type: the code of every target type per source dtype, the datetime options,
the type selector, the single-column step and its presets."""
import logging
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

import frameloom as flm
from frameloom.helper import DF_OLD
from frameloom.transformation_plugins import multi_type_cast as mtc
from frameloom.transformations import type_cast_step as tcs
from frameloom.transformations.type_cast_step import DtypeTransformer
from frame_history_support import Shell, manager, shown_message
from conftest import PANDAS3, collect_garbage

SOURCES = {
    "int64": lambda: pd.Series([1, 2, 3]),
    "int64-big": lambda: pd.Series([1, 300, 3]),
    "int64-negative": lambda: pd.Series([-1, 2, 3]),
    "int8": lambda: pd.Series([1, 2, 3], dtype="int8"),
    "uint64": lambda: pd.Series([1, 2, 3], dtype="uint64"),
    "float": lambda: pd.Series([1.0, 2.0, 3.0]),
    "float-fraction": lambda: pd.Series([1.5, 2.0, 3.0]),
    "float-na": lambda: pd.Series([1.0, np.nan, 3.0]),
    "bool": lambda: pd.Series([True, False, True]),
    "text": lambda: pd.Series(["1", "2", "x"]),
    "text-na": lambda: pd.Series(["1", None, "3"]),
    "Int64-na": lambda: pd.Series(pd.array([1, None, 3], dtype="Int64")),
    "boolean-na": lambda: pd.Series(pd.array([True, None, False], dtype="boolean")),
    "Float64-fraction": lambda: pd.Series(pd.array([1.5, 2.0, 3.0], dtype="Float64")),
    "string-na": lambda: pd.Series(pd.array(["1", None, "3"], dtype="string")),
    "category": lambda: pd.Series(pd.Categorical(["lo", "hi", "lo"])),
    "dates-text": lambda: pd.Series(["2024-01-02", "2024-02-03", None]),
    "datetime-s": lambda: pd.Series(pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03"]).astype("datetime64[s]")),
    "datetime-tz": lambda: pd.Series(pd.date_range("2024-03-30", periods=3, tz="Europe/Berlin")),
    "durations-text": lambda: pd.Series(["1h", "2h", None]),
    "float-huge": lambda: pd.Series([1e39, 2.0, np.inf]),
    "int64-70000": lambda: pd.Series([70000, -1, 2]),
    "text-70000": lambda: pd.Series(["70000", "x", None]),
}

# (target, source, code with D for the input frame, resulting dtype or "!" and the message)
LOSS = "!do not fit the chosen integer type"
RANGE = "!are out of the range of the chosen float type"
CONVERSIONS = [
    ("string", "int64", "D['c'].astype('string')", "string"),
    ("string", "datetime-tz", "D['c'].astype('string')", "string"),
    ("int64", "text", "pd.to_numeric(D['c'], errors='coerce').astype('Int64')", "Int64"),
    ("int64", "string-na", "pd.to_numeric(D['c'], errors='coerce').astype('Int64')", "Int64"),
    ("int64", "float", "D['c'].astype('Int64').astype('int64')", "int64"),
    ("int64", "float-fraction", "D['c'].astype('Int64').astype('int64')", LOSS),
    ("int64", "float-na", "D['c'].astype('Int64')", "Int64"),
    ("int64", "int8", "D['c'].astype('int64')", "int64"),
    ("int64", "uint64", "D['c'].astype('Int64').astype('int64')", "int64"),
    ("int64", "bool", "D['c'].astype(int)", "int64"),
    ("int64", "Int64-na", "D['c'].astype('Int64')", "Int64"),
    ("int64", "Float64-fraction", "D['c'].astype('float64').astype('Int64').astype('int64')", LOSS),
    ("int64", "datetime-s", "D['c'].astype('int64')", "int64"),
    ("float64", "text", "pd.to_numeric(D['c'], errors='coerce').astype('float64')", "float64"),
    ("float64", "int64", "D['c'].astype('float64')", "float64"),
    ("float64", "Int64-na", "D['c'].astype('float64')", "float64"),
    ("float64", "boolean-na", "D['c'].astype('float64')", "float64"),
    ("bool", "int64", "D['c'].astype(bool)", "bool"),
    ("bool", "float-na", "D['c'].astype(object).where(D['c'].notna()).map(bool, na_action='ignore')"
                         ".astype('boolean')", "boolean"),
    ("bool", "Int64-na", "D['c'].astype('boolean')", "boolean"),
    ("category", "text", "D['c'].astype('category')", "category"),
    # pandas 3 reads texts at `us` and keeps the resolution a column has: the step gives what
    # its code gives.
    ("datetime64[ns]", "dates-text", "pd.to_datetime(D['c'], format='mixed')",
     "datetime64[us]" if PANDAS3 else "datetime64[ns]"),
    ("datetime64[ns]", "datetime-s", "pd.to_datetime(D['c'], format='mixed')", "datetime64[s]"),
    ("datetime64[ns]", "datetime-tz", "pd.to_datetime(D['c'], format='mixed')",
     "datetime64[us, Europe/Berlin]" if PANDAS3 else "datetime64[ns, Europe/Berlin]"),
    ("timedelta64[ns]", "durations-text", "pd.to_timedelta(D['c'])",
     "timedelta64[us]" if PANDAS3 else "timedelta64[ns]"),
    ("object", "Int64-na", "D['c'].astype('object')", "object"),
    ("int32", "float-na", "D['c'].astype('Int32')", "Int32"),
    ("int32", "int8", "D['c'].astype('int32')", "int32"),
    ("int32", "float", "D['c'].astype('Int32').astype('int32')", "int32"),
    ("int16", "text-na", "D['c'].astype('Int16')", "Int16"),
    ("int8", "int64-big", "D['c'].astype('Int8').astype('int8')", LOSS),
    ("float32", "Int64-na", "D['c'].astype('float32')", "float32"),
    ("float16", "float", "D['c'].astype('float16')", "float16"),
    ("float16", "int64-70000", "D['c'].astype('float16')", RANGE),
    ("float16", "text-70000", "D['c'].astype('float16')", RANGE),
    ("float32", "float-huge", "D['c'].astype('float32')", RANGE),
    ("float32", "int64-70000", "D['c'].astype('float32')", "float32"),
    ("uint64", "int64", "D['c'].astype('UInt64').astype('uint64')", "uint64"),
    ("uint32", "float-na", "D['c'].astype('UInt32')", "UInt32"),
    ("uint16", "bool", "D['c'].astype('uint16')", "uint16"),
    ("uint8", "int64-negative", "D['c'].astype('UInt8').astype('uint8')", LOSS),
]


def interface(df):
    """The manager of `df` ("df" among the kernel's variables), with a shell."""
    m = manager(df, symbols={"df": df})
    m.register_wrangler(Shell())
    return m


def readable(code):
    return code.replace(DF_OLD, "D")


def assert_export_reproduces(m, original):
    """The exported code, run on the user's frame, gives the frame the interface shows."""
    namespace = {"pd": pd, "np": np, "flm": flm, "df": original.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace[m.get_current_df_name()], m.get_current_df())


@pytest.mark.parametrize("target, source, code, result", [
    pytest.param(*row, id=f"{row[0]}-from-{row[1]}") for row in CONVERSIONS])
def test_every_target_type_converts_representative_sources(target, source, code, result):
    df = pd.DataFrame({"c": SOURCES[source]()})
    original = df.copy()
    m = interface(df)
    step = DtypeTransformer(m, column="c")
    step.test_set_target_dtype(target)
    assert readable(step.get_code()) == f"D['c'] = {code}"
    step.execute()
    if result.startswith("!"):
        assert step.result is None and m.transformations == []
        assert result[1:] in shown_message(step)
    else:
        assert str(m.get_current_df()["c"].dtype) == result
        assert_export_reproduces(m, original)
    pd.testing.assert_frame_equal(df, original)


@pytest.mark.parametrize("values, expected", [
    pytest.param([0.0, np.nan, 2.5], [False, None, True], id="float"),
    pytest.param(["x", "", None], [True, False, None], id="text"),
    pytest.param(pd.array([0, None, 7], dtype="Int64"), [False, None, True], id="nullable-integer"),
    pytest.param(pd.array(["x", None, ""], dtype="string"), [True, None, False], id="string"),
    pytest.param(pd.Categorical(["", None, "a"]), [False, None, True], id="category"),
    pytest.param(pd.to_datetime(["2024-01-01", None, "2024-01-03"]), [True, None, True], id="datetime"),
])
def test_missing_values_stay_missing_in_a_conversion_to_boolean(values, expected):
    df = pd.DataFrame({"c": values})
    original = df.copy()
    m = interface(df)
    step = DtypeTransformer(m, column="c")
    step.test_set_target_dtype("bool")
    step.execute()
    result = m.get_current_df()["c"]
    assert str(result.dtype) == "boolean"
    assert result.astype(object).where(result.notna(), None).tolist() == expected
    assert_export_reproduces(m, original)


def test_text_that_is_no_number_becomes_missing_and_numbers_keep_their_precision():
    df = pd.DataFrame({"i": ["1", "x", "123456789012"], "f": ["0.1", "y", "1234567.891"]})
    m = interface(df)
    for column, target in [("i", "int64"), ("f", "float64")]:
        step = DtypeTransformer(m, column=column)
        step.test_set_target_dtype(target)
        step.execute()
    result = m.get_current_df()
    assert result["i"].tolist() == [1, pd.NA, 123456789012]
    assert result["f"].iloc[0] == 0.1 and result["f"].iloc[2] == 1234567.891 and pd.isna(result["f"].iloc[1])


# A conversion that turns values that were there into missing ones says how many once it is
# applied, where the step's window was; one that would leave nothing of them is refused and
# changes nothing. The exported code stays the same: it turns the same values missing.
REFUSED = "!None of the {} values of the column <b>c</b> could be converted to {}: the column would hold nothing"


@pytest.mark.parametrize("target, values, said", [
    pytest.param("int64", ["7", "x", None, "12"], "1 of 3 values of 'c' could not be converted and are now missing",
                 id="text-partly-to-integer"),
    pytest.param("float64", ["0.5", "n/a", "", "2"], "2 of 4 values of 'c' could not be converted and are now missing",
                 id="text-partly-to-float"),
    pytest.param("datetime64[ns]", ["2024-01-02", ""], "1 of 2 values of 'c' could not be converted and are now missing",
                 id="empty-text-to-datetime"),
    pytest.param("int64", [1.0, None, 3.0], None, id="numbers-with-missing-values-to-integer"),
    pytest.param("float64", [1, 2], None, id="numbers-to-float"),
    pytest.param("int64", ["7", None], None, id="text-of-numbers-with-missing-values"),
    pytest.param("int64", pd.Series([None, None], dtype=object), None, id="nothing-there-to-lose"),
    pytest.param("int64", ["UA", "AA", None, "B6"], REFUSED.format(3, "Integer"), id="airline-codes-to-integer"),
    pytest.param("float64", ["Biscoe", "Dream"], REFUSED.format(2, "Float"), id="island-names-to-float"),
])
def test_values_a_conversion_turns_missing_are_counted_or_refused(target, values, said):
    df = pd.DataFrame({"c": values, "n": range(len(values))})
    original = df.copy()
    m = interface(df)
    outlet = ipywidgets.VBox()
    step = DtypeTransformer(m, column="c")
    step.add_to(outlet)
    step.test_set_target_dtype(target)
    step.execute()
    if said is not None and said.startswith("!"):
        assert step.result is None and m.transformations == [] and outlet.children == (step.widget,)
        assert said[1:] in shown_message(step)
        assert "Please choose another data type" in shown_message(step)
    else:
        assert [w.value for w in outlet.children] == ([] if said is None else [said])
        assert_export_reproduces(m, original)
    pd.testing.assert_frame_equal(df, original)


def test_the_notice_of_lost_values_names_the_column_escaped_and_counts_in_thousands():
    df = pd.DataFrame({"<i>code</i>": ["1"] * 1500 + ["x"] * 1200})
    m = interface(df)
    step = DtypeTransformer(m, column="<i>code</i>")
    step.test_set_target_dtype("float64")
    step.new_column_name_input.value = "number"
    step.execute()
    assert shown_message(step) == ("1,200 of 2,700 values of '&lt;i&gt;code&lt;/i&gt;' could not be converted "
                                   "and are now missing")
    assert m.get_current_df()["number"].isna().sum() == 1200


@pytest.mark.parametrize("source, target, typed, code, first", [
    pytest.param(["30.12.2020", "01.02.2021"], "datetime64[ns]", "%d.%m.%Y",
                 "pd.to_datetime(D['c'], format='%d.%m.%Y')", pd.Timestamp("2020-12-30"), id="to-datetime-format"),
    pytest.param(["2020-12-30", "2021-02-01"], "datetime64[ns]", "", "pd.to_datetime(D['c'], format='mixed')",
                 pd.Timestamp("2020-12-30"), id="to-datetime-inferred"),
    pytest.param(["2020-01-01", "03/02/2021", None], "datetime64[ns]", "", "pd.to_datetime(D['c'], format='mixed')",
                 pd.Timestamp("2020-01-01"), id="to-datetime-each-value-by-its-own-format"),
    pytest.param(["2020'12", "2021'02"], "datetime64[ns]", "%Y'%m", "pd.to_datetime(D['c'], format=\"%Y'%m\")",
                 pd.Timestamp("2020-12-01"), id="format-with-quote-stays-a-literal"),
    pytest.param(pd.to_datetime(["2020-12-30", None]), "string", "%d.%m.%Y",
                 "D['c'].dt.strftime('%d.%m.%Y')", "30.12.2020", id="datetime-to-text-format"),
    pytest.param(pd.to_datetime(["2020-12-30", None]), "string", "", "D['c'].astype('string')",
                 "2020-12-30", id="datetime-to-text-without-format"),
    pytest.param(pd.to_datetime(["2020-12-30", None]), "string", " ", "D['c'].dt.strftime(' ')", " ",
                 id="blank-format-counts-as-typed"),
])
def test_datetime_options(source, target, typed, code, first):
    df = pd.DataFrame({"c": source})
    m = interface(df)
    step = DtypeTransformer(m, column="c")
    step.test_set_target_dtype(target)
    step.test_set_string_format(typed)
    assert readable(step.get_code()) == f"D['c'] = {code}"
    step.execute()
    assert m.get_current_df()["c"].iloc[0] == first
    assert_export_reproduces(m, df)


def test_datetime_sections_give_their_keyword_as_typed():
    for section_class, key, empty in [(tcs.DatetimeOptionsEmbeddable, "format", {"format": "mixed"}),
                                      (tcs.DatetimeToStringOptionsEmbeddable, "date_format", {})]:
        section = section_class(transformation=None, focus_after_init=False, unused=1)
        assert section.get_kwargs() == empty
        section.string_format_text.value = "%d.%m.%Y"
        assert section.get_kwargs() == {key: "%d.%m.%Y"}
        assert section.children[1].value == tcs.DATETIME_FORMAT_HELP_TEXT
    assert tcs.HTMLEmbeddable().get_kwargs() == {"html": ""}
    assert tcs.NoOptionsEmbeddable(transformation=None, focus_after_init=True).get_kwargs() == {}
    examples = [line for line in tcs.DATETIME_FORMAT_HELP_TEXT.split("\n") if "&minus;" in line]
    assert [line.split("&minus; ")[1] for line in examples] == [
        "%Y-%m-%d %H:%M:%S</li>", "%A %d %B %Y, %z</li>", "%a %d %b %y, %I %p, %z</li>"]


@pytest.mark.parametrize("kwargs, text", [
    pytest.param({}, "", id="empty"),
    pytest.param({"n": 3, "none": None, "format": "%Y"}, "format='%Y'", id="only-texts-and-booleans"),
    pytest.param({"a": "x", "flag": True, "b": "it's"}, "a='x', flag=True, b=\"it's\"", id="insertion-order"),
])
def test_keyword_text(kwargs, text):
    assert tcs.DefaultHandler("c", np.dtype("int64"), False).kwargs_to_string(kwargs) == text


def test_percent_signs_in_labels_and_formats_reach_the_code_unchanged():
    df = pd.DataFrame({"50%": ["01%2020", "02%2021"]})
    m = interface(df)
    step = DtypeTransformer(m, column="50%")
    step.test_set_target_dtype("datetime64[ns]")
    step.test_set_string_format("%m%%%Y")
    assert readable(step.get_code()) == "D['50%'] = pd.to_datetime(D['50%'], format='%m%%%Y')"
    step.execute()
    assert m.get_current_df()["50%"].tolist() == [pd.Timestamp("2020-01-01"), pd.Timestamp("2021-02-01")]


def test_the_table_of_target_types():
    assert len(tcs.DTYPE_CHOICES) == 18
    assert tcs.DTYPE_CHOICES[0] == ("String/Text", "string")
    assert tcs.DTYPE_CHOICES[7] == ("---- advanced options ----", tcs.ADVANCED_SECTION_SEPARATOR)
    assert tcs.DTYPE_CHOICES[-1] == ("Unsigned integer (8-bit)", "uint8")
    assert [(row["name"], key) for key, row in tcs.DTYPE_TRANSFORMATION.items()] == tcs.DTYPE_CHOICES
    separator = tcs.AdvancedSection("c", np.dtype("int64"), True)
    assert (separator.column, separator.has_na) == ("c", True)
    assert separator.embeddable_kwargs == {"html": "<b>This is a separator. Please select another data type</b>"}
    assert tcs.ToInt32("c", np.dtype("int64"), False).embeddable_kwargs == {}


def test_selector_follows_the_dropdown_and_reports_unlisted_dtypes(caplog):
    caplog.set_level(logging.ERROR, logger="frameloom.disk_journal")
    df = pd.DataFrame({"n": pd.array([1, None], dtype="Int64"), "o": pd.Series(["a", "b"], dtype=object)})
    m = interface(df)
    selector = tcs.DtypeSelector(DtypeTransformer(m, column="o"), df, "n", target_dtype=None)
    assert "unavailable column dtype: Int64" in caplog.text
    assert selector.children == (selector.dropdown, selector.option_section)
    assert selector.dropdown.value == "string" and selector.has_na
    assert selector.get_description() == "<b>Change data type</b> of n to String/Text"
    selector.dropdown.value = "datetime64[ns]"
    assert isinstance(selector.option_section, tcs.DatetimeOptionsEmbeddable)
    assert isinstance(selector.dtype_change_handler, tcs.ToDatetime)
    selector.dropdown.value = tcs.ADVANCED_SECTION_SEPARATOR
    assert selector.children[0] is selector.dropdown
    assert "This is a separator" in selector.option_section.children[0].value
    assert not tcs.DtypeSelector(None, df, "o", target_dtype="category").has_na
    assert tcs.DtypeSelector(None, df, "o", target_dtype="category").get_metainfos() == {
        "dtype_change_from_object": True, "dtype_change_to_category": True, "dtype_change_pair": "object to category"}


def in_units(values, kind, units=("s", "ms", "us", "ns")):
    return [pytest.param(values.astype(f"{kind}[{unit}]"), id=f"{kind}-{unit}") for unit in units]


@pytest.mark.parametrize("values", [
    pytest.param(pd.Series(["a", None], dtype=pd.StringDtype(na_value=np.nan)), id="str"),
    pytest.param(pd.Series(["a", None], dtype="string"), id="string"),
    pytest.param(pd.Series(["a", None], dtype=object), id="object"),
    *in_units(pd.Series(pd.to_datetime(["2024-01-01", None])), "datetime64"),
    *in_units(pd.Series(pd.to_timedelta(["1h", None])), "timedelta64"),
])
def test_text_columns_and_datetimes_and_durations_of_any_resolution_are_listed_kinds(caplog, values):
    caplog.set_level(logging.ERROR, logger="frameloom.disk_journal")
    df = pd.DataFrame({"c": values})
    single = tcs.DtypeSelector(None, df, "c", target_dtype=None)
    bulk = mtc.DtypeSelector(None, df, ["c"])
    assert not caplog.records
    for selector in (single, bulk):
        assert selector.get_metainfos()["dtype_change_pair"] == f"{values.dtype} to string"


def test_the_step_converts_the_given_column_in_place_or_into_a_new_one():
    df = pd.DataFrame({"age": ["30", "41"], "other": [1, 2]})
    m = interface(df)
    step = DtypeTransformer(m, column="age")
    step.add_to(ipywidgets.VBox())
    assert "Change data type" in step._panel.title.value
    hint, space, header, wrapper, relabel = step._panel.content.children
    assert "<b>Bulk change data types</b>" in hint.value
    assert [w.value for w in header.children] == [
        f"Old data type: <b>{'str' if PANDAS3 else 'object'}</b>", "Change 'age' to"]
    assert wrapper.children == (step.dtype_selector,) and relabel is step.relabel_step_group
    assert step.new_column_name_input.value == "age"
    step.test_set_target_dtype("int64")
    step.new_column_name_input.value = "age_number"
    step.execute()
    result = m.get_current_df()
    assert result["age"].tolist() == ["30", "41"] and result["age_number"].tolist() == [30, 41]
    assert m.transformations[-1].result["description"] == "<b>Change data type</b> of age to Integer"


def test_without_a_column_the_user_picks_it_and_the_selector_starts_anew():
    df = pd.DataFrame({"a": [1.0, 2.0], "b": ["2024-01-01", "2024-01-02"]})
    step = DtypeTransformer(interface(df))
    assert [getattr(w, "value", None) for w in step.column_header.children] == [
        "Change data type of column", "a", "to"]
    assert (step.column, step.new_column_name_input.value) == ("a", "a")
    step.test_set_target_dtype("int64")
    step.test_set_column_name("b")
    assert (step.column, step.new_column_name_input.value) == ("b", "b")
    assert step.dtype_selector.dropdown.value == "string" and step.dtype_selector.column == "b"


def test_the_separator_row_makes_the_step_invalid_until_another_type_is_chosen():
    step = DtypeTransformer(interface(pd.DataFrame({"a": [1]})), column="a")
    step.test_set_target_dtype(tcs.ADVANCED_SECTION_SEPARATOR)
    assert step.is_valid_transformation() is False
    step.execute()
    assert step.result is None and shown_message(step) == ""
    step.test_set_target_dtype("int8")
    assert step.is_valid_transformation() is True


PRESETS = [
    ("ToIntegerTransformer", "int64", "To Integer", "Integer"),
    ("ToInteger32Transformer", "int32", "To Integer (32-bit)", "Integer (32-bit)"),
    ("ToInteger16Transformer", "int16", "To Integer (16-bit)", "Integer (16-bit)"),
    ("ToInteger8Transformer", "int8", "To Integer (8-bit)", "Integer (8-bit)"),
    ("ToUnsignedIntegerTransformer", "uint64", "To Unsigned Integer", "Unsigned integer (64-bit)"),
    ("ToUnsignedInteger32Transformer", "uint32", "To Unsigned Integer (32-bit)", "Unsigned integer (32-bit)"),
    ("ToUnsignedInteger16Transformer", "uint16", "To Unsigned Integer (16-bit)", "Unsigned integer (16-bit)"),
    ("ToUnsignedInteger8Transformer", "uint8", "To Unsigned Integer (8-bit)", "Unsigned integer (8-bit)"),
    ("ToFloatTransformer", "float64", "To Float", "Float"),
    ("ToFloat32Transformer", "float32", "To Float (32-bit)", "Float (32-bit)"),
    ("ToFloat16Transformer", "float16", "To Float (16-bit)", "Float (16-bit)"),
    ("ToBoolTransformer", "bool", "To Boolean", "Boolean"),
    ("ToCategoryTransformer", "category", "To Category", "Categorical/Factor"),
    ("ToStringTransformer", "string", "To Text/String", "String/Text"),
    ("ToObjectTransformer", "object", "To Object", "Object"),
    ("ToDatetimeTransformer", "datetime64[ns]", "To Datetime", "Datetime"),
    ("ToTimedeltaTransformer", "timedelta64[ns]", "To Timedelta", "Timedelta"),
]


@pytest.mark.parametrize("name, target, title, label", [pytest.param(*p, id=p[0]) for p in PRESETS])
def test_presets_fix_the_target_type(name, target, title, label):
    df = pd.DataFrame({"c": ["1", "2"]})
    step = getattr(tcs, name)(column="c", frame_history=interface(df), parent_tabs=None)
    step.add_to(ipywidgets.VBox())
    assert title in step._panel.title.value
    header, section = step.dtype_selector.children
    assert header.value == f"<b>{label}</b>" and section is step.dtype_selector.option_section
    assert step.dtype_selector.dropdown.value == target and step.is_valid_transformation()
    assert step.get_description() == f"<b>Change data type</b> of c to {label}"


def test_the_row_filter_opens_the_text_conversion_from_the_transformations_package():
    from frameloom.transformations import ToStringTransformer

    df = pd.DataFrame({"mixed": [1, "two", None]})
    m = interface(df)
    outlet = ipywidgets.VBox()
    step = ToStringTransformer(column="mixed", frame_history=m, parent_tabs=None)
    step.add_to(outlet)
    assert outlet.children == (step.widget,)
    step.execute_button.click()
    assert m.get_current_df()["mixed"].tolist() == ["1", "two", pd.NA]


def test_a_frame_without_columns_is_refused_with_a_message():
    m = interface(pd.DataFrame(index=range(2)))
    step = DtypeTransformer(m)
    step.execute()
    assert step.result is None and m.transformations == []
    assert "This dataframe has no columns" in shown_message(step)


def test_labels_are_escaped_in_html():
    step = DtypeTransformer(interface(pd.DataFrame({"<b>x</b>": [1, 2]})), column="<b>x</b>")
    assert step.column_header.children[1].value == "Change '&lt;b&gt;x&lt;/b&gt;' to"
    assert step.get_description() == "<b>Change data type</b> of &lt;b&gt;x&lt;/b&gt; to String/Text"


@pytest.mark.parametrize("step_class", [DtypeTransformer, tcs.ToDatetimeTransformer])
def test_steps_built_and_dropped_free_their_frames(step_class):
    refs = []
    for _ in range(10):
        df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
        refs.append(weakref.ref(df))
        step = step_class(interface(df))
        step.test_set_column_name("b")  # a new selector, with the format input
        step.test_set_target_dtype("string")  # a new section
        step.add_to(ipywidgets.VBox())
        step.close()
    del step, df
    collect_garbage()
    assert all(ref() is None for ref in refs)


def test_test_hooks_refuse_values_of_another_type():
    step = DtypeTransformer(interface(pd.DataFrame({"a": [1]})), column="a")
    with pytest.raises(TypeError, match="target_dtype"):
        step.test_set_target_dtype(["int64"])
    with pytest.raises(TypeError, match="string_format"):
        step.test_set_string_format(1)


def test_the_catalogue_offers_the_conversion_steps_as_the_interface_builds_them():
    from frameloom.step_catalogue import build_catalogue

    items = [item for item in build_catalogue() if "type_cast" in item.step_class.__module__]
    assert len(items) == 19  # the step, the bulk plugin and the seventeen presets
    for item in items:
        df = pd.DataFrame({"units": [1, 2], "price": ["1", "2"]})
        m = interface(df)
        step = item.step_class(frame_history=m)
        step.add_to(ipywidgets.VBox())
        if hasattr(step, "columns_input"):
            step.test_set_column_names(["units"])
        step.execute()
        assert len(m.transformations) == 1, (item.label, shown_message(step))
