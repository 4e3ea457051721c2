"""The row filter: the condition code of every column kind and condition kind, keep and drop,
the and/or fold of the rows, the choice of conditions by dtype and the notices, the value
list and its bound, the insight, and what the filter refuses before pandas would fail."""
import logging
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations import row_filter_step as rfs
from frameloom.transformations.row_filter_step import ConditionSection, FilterTransformer
from conftest import collect_garbage, from_browser
from row_filter_support import A, run_filter
from column_step_support import interface, run_export
from frame_history_support import CodeStep, Shell, manager, shown_message


def people():
    return pd.DataFrame({
        "name": ["Ann", "O'Neil", "back\\", "line\nbreak", None],
        "age": [30, 20, 50, 40, 35],
        "age_mean": [35.0] * 5,
        "when": pd.to_datetime(["2020-01-01", "2021-01-01", None, "2022-05-05", "2019-12-31"]),
        "flag": [True, False, True, False, True],
        "size": pd.Categorical(["S", "M", "S", "L", "M"]),
        "rank": pd.Categorical([3, 1, 3, 2, 1], categories=[3, 1, 2, 4]),
        "n": pd.array([5, None, 3, 5, 1], dtype="Int64"),
        "ok": pd.array([True, None, False, True, None], dtype="boolean"),
        "s": pd.array(["ab", None, "AB", "b", "a"], dtype="string"),
        "band": pd.cut([1, 5, 9, 2, 7], [0, 3, 6, 9]),
        "month": pd.Categorical(pd.PeriodIndex(["2024-01", "2024-02", "2024-01", "2024-03", "2024-02"], freq="M")),
    })


CONDITIONS = [
    # id, (column, label, value), condition code, description, matching rows
    ("text-values", ("name", "has value(s)", ["Ann", "O'Neil"]), f"{A('name')}.isin(['Ann', \"O'Neil\"])",
     "name is one of: Ann, O&#x27;Neil", [0, 1]),
    ("text-starts-with-quote", ("name", "starts with", "O'"), f"{A('name')}.str.startswith(\"O'\", na=False)",
     "name starts with O&#x27;", [1]),
    ("text-ends-with-backslash", ("name", "ends with", "back\\"), f"{A('name')}.str.endswith('back\\\\', na=False)",
     "name ends with back\\", [2]),
    ("text-line-break", ("name", "starts with", "line\nbreak"), f"{A('name')}.str.startswith('line\\nbreak', na=False)",
     "name starts with line\nbreak", [3]),
    ("text-contains-plain", ("name", "contains", {"text": "BREAK"}),
     f"{A('name')}.str.contains('BREAK', case=False, regex=False, na=False)", "name contains BREAK (not case-sensitive)",
     [3]),
    ("text-contains-regex", ("name", "contains", {"text": "^[AO]", "case": True, "regex": True}),
     f"{A('name')}.str.contains('^[AO]', case=True, regex=True, na=False)",
     "name contains ^[AO] (case-sensitive, regular expression)", [0, 1]),
    ("text-missing", ("name", "is missing"), f"{A('name')}.isna()", "name is missing", [4]),
    ("text-not-missing", ("name", "is not missing"), f"{A('name')}.notna()", "name is not missing", [0, 1, 2, 3]),
    ("categories-of-text", ("size", "starts with", "M"), f"{A('size')}.str.startswith('M', na=False)",
     "size starts with M", [1, 4]),
    ("categories-numbers", ("rank", "has value(s)", [3, 1]), f"{A('rank')}.isin([3, 1])", "rank is one of: 3, 1",
     [0, 1, 2, 4]),
    ("categories-intervals", ("band", "has value(s)", [pd.Interval(3, 6)]),
     f"{A('band')}.isin([pd.Interval(3, 6, closed='right')])", "band is one of: (3, 6]", [1]),
    ("categories-periods", ("month", "has value(s)", [pd.Period("2024-02", "M")]),
     f"{A('month')}.isin([pd.Period('2024-02', freq='M')])", "month is one of: 2024-02", [1, 4]),
    ("datetime-stripped", ("when", "<", " 2021-01-01 "), f"{A('when')} < '2021-01-01'", "when &lt; 2021-01-01", [0, 4]),
    ("datetime-not-equal", ("when", "!=", "2020-01-01"), f"{A('when')} != '2020-01-01'", "when != 2020-01-01",
     [1, 2, 3, 4]),
    ("number-formula", ("age", ">", "age_mean"), f"{A('age')} > {A('age_mean')}", "age &gt; age_mean", [2, 3]),
    ("number-literal", ("age", "<=", "30"), f"{A('age')} <= 30", "age &lt;= 30", [0, 1]),
    ("bool-false", ("flag", "is False"), f"{A('flag')} == False", "flag is False", [1, 3]),
    ("nullable-int", ("n", "==", "5"), f"{A('n')} == 5", "n == 5", [0, 3]),
    ("nullable-bool", ("ok", "is True"), f"{A('ok')} == True", "ok is True", [0, 3]),
    ("nullable-text", ("s", "starts with", "a"), f"{A('s')}.str.startswith('a', na=False)", "s starts with a", [0, 4]),
]


@pytest.mark.parametrize(("condition", "code", "description", "rows"),
                         [pytest.param(*case[1:], id=case[0]) for case in CONDITIONS])
def test_each_condition_keeps_its_rows_and_drops_them(condition, code, description, rows):
    df = people()
    m = interface(df)
    step = run_filter(m, "keep", condition)
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.loc[{code}]"
    assert step.get_description() == f"<b>Keep rows</b> where {description}"
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df().index) == rows
    run_export(m, df)

    # Dropping keeps every other row, also those where the condition is missing (NA).
    m = interface(df)
    step = run_filter(m, "drop", condition)
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.loc[~({code}).fillna(False)]"
    assert step.get_description() == f"<b>Drop rows</b> where {description}"
    step.execute()
    assert list(m.get_current_df().index) == [i for i in df.index if i not in rows]
    run_export(m, df)


@pytest.mark.parametrize(("formula", "rows"), [
    pytest.param("x.apply(lambda x: x - 7)", [1, 2], id="lambda-parameter-named-like-a-column"),
    pytest.param("pd.Series([v - 7 for v in x])", [1, 2], id="comprehension-target-named-like-a-column"),
    pytest.param("x.clip(upper=upper)", [1], id="keyword-named-like-a-column"),
    pytest.param("int(f'{upper.max()}')", [1], id="column-in-an-f-string"),
])
def test_a_formula_condition_keeps_the_names_it_binds(formula, rows):
    df = pd.DataFrame({"a": [1, 5, 3], "x": [9, 9, 9], "v": [0, 0, 0], "upper": [4, 4, 4]})
    m = interface(df)
    step = run_filter(m, "keep", ("a", ">", formula))
    step.execute()
    assert shown_message(step) == ""
    pd.testing.assert_frame_equal(m.get_current_df(), df.loc[rows])  # only rows dropped, no column written
    run_export(m, df)


def test_a_compared_number_is_no_column_named_like_it():
    # A frame made from a numpy array: its labels 0, 1, 2 become the texts "0", "1", "2".
    df = pd.DataFrame(np.array([[5, 1, 3], [1, 2, 0]]))
    m = interface(df)
    step = run_filter(m, "keep", ("0", ">", "2"))
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df().index) == [0]
    run_export(m, df)


def test_rows_fold_top_to_bottom_and_a_deleted_row_takes_its_connector_along():
    df = pd.DataFrame({"a": [1, 2, 3, 4], "b": ["x", "y", "x", "z"]})
    m = interface(df)
    step = run_filter(m, "drop", ("a", ">", "1"), ("b", "starts with", "x"), ("a", "==", "4"), connectors=["&", "|"])
    A_, B, C = f"{A('a')} > 1", f"{A('b')}.str.startswith('x', na=False)", f"{A('a')} == 4"
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.loc[~((({A_}) & ({B})) | ({C}))]"
    assert step.get_description() == ("<b>Drop rows</b> where ((a &gt; 1) <b>and</b> (b starts with x)) "
                                      "<b>or</b> (a == 4)")
    infos = step.get_metainfos()
    assert list(infos)[:4] == ["filter_rows_type", "condition_section_count", "condition_metaformula",
                               "condition_metaconnections"]
    assert infos["filter_rows_type"] == "drop" and infos["condition_section_count"] == 3
    # Each condition is named by its column's dtype: pandas 3 holds text as `str`, pandas 2 as objects.
    assert infos["condition_metaformula"] == f"int64 > and {df['b'].dtype} starts with or int64 =="
    assert infos["condition_metaconnections"] == "and or"
    assert infos["condition_connector_or"] and infos["condition_type_starts with"]

    step.condition_section.get_selectors()[1].delete_selector_button.click()
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.loc[~(({A_}) | ({C}))]"
    step.execute()
    assert list(m.get_current_df()["a"]) == [1]


@pytest.mark.parametrize(("text", "filled"), [
    pytest.param(pd.StringDtype(), True, id="text-with-NA-gaps"),
    pytest.param(pd.StringDtype(na_value=np.nan), False, id="text-with-NaN-gaps-as-pandas-3-reads-it"),
])
def test_a_dropping_condition_is_filled_only_when_the_frame_can_make_it_missing(text, filled):
    df = pd.DataFrame({"a": [1, 2, 3], "b": pd.array(["x", None, "y"], dtype=text)})
    m = interface(df)
    step = run_filter(m, "drop", ("b", "has value(s)", ["x"]))
    condition = f"{A('b')}.isin(['x'])"
    assert step.get_code() == (f"{DF_NEW} = {DF_OLD}.loc[~({condition}).fillna(False)]" if filled
                               else f"{DF_NEW} = {DF_OLD}.loc[~({condition})]")
    step.execute()
    assert list(m.get_current_df()["a"]) == [2, 3]
    run_export(m, df)


def test_a_row_that_is_not_filled_in_stops_the_run_with_its_message():
    df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    m = interface(df)
    step = run_filter(m, "keep", ("a", ">", "1"), ("b", "starts with", ""), connectors=["&"])
    step.execute()
    assert shown_message(step) == "The textfield is empty.<br>Please insert a value"
    assert m.transformations == [] and step.result is None
    step.test_filter(starts_with="y")
    step.execute()
    assert list(m.get_current_df()["a"]) == [2]


@pytest.mark.parametrize(("series", "offered"), [
    pytest.param(pd.Series(["a", "b"]), list(rfs.STRING_DROPDOWN_OPTIONS), id="texts"),
    pytest.param(pd.Series(["a", "b"], dtype="string"), list(rfs.STRING_DROPDOWN_OPTIONS), id="string-dtype"),
    pytest.param(pd.Series(["a"] * 10000 + [1]), list(rfs.STRING_DROPDOWN_OPTIONS), id="texts-in-the-first-10000"),
    pytest.param(pd.Series(["a", "b"], dtype="category"), list(rfs.STRING_DROPDOWN_OPTIONS), id="text-categories"),
    pytest.param(pd.Series([1, 2], dtype="category"), ["has value(s)", "is missing", "is not missing"],
                 id="number-categories"),
    pytest.param(pd.Series([1.5, 2]), ["<", "<=", "==", "!=", ">", ">=", "is missing", "is not missing"],
                 id="numbers"),
    pytest.param(pd.Series(pd.to_datetime(["2020-01-01"]).tz_localize("UTC")),
                 ["<", "<=", "==", "!=", ">", ">=", "is missing", "is not missing"], id="datetimes"),
    pytest.param(pd.Series([True, False]), ["is True", "is False", "is missing", "is not missing"], id="booleans"),
    pytest.param(pd.Series(["a", 1]), "mixed", id="mixed-objects"),
    pytest.param(pd.Series([None, None], dtype=object), "mixed", id="objects-all-missing"),
    *[pytest.param(pd.Series(pd.to_timedelta([1], unit="h")).astype(f"timedelta64[{unit}]"), "unsupported",
                   id=f"durations-{unit}") for unit in ("s", "ms", "us", "ns")],
])
def test_the_conditions_offered_follow_the_dtype(series, offered, caplog):
    caplog.set_level(logging.ERROR, logger="frameloom.disk_journal")
    df = pd.DataFrame({"c": series})
    m = interface(df)
    step = FilterTransformer(m)
    row = step.condition_section.get_selectors()[0]
    if isinstance(offered, list):
        assert [label for label, _ in row.condition_dropdown.options] == offered
        assert row.condition_outlet.children[1] is row.condition_dropdown
        return
    notice = row.condition_outlet.children[1]
    if offered == "mixed":
        text, button = notice.children
        assert text.value.startswith("The column 'c' cannot be filtered because it has the dtype 'object'")
        assert button.description == "Convert To String"
    else:
        assert notice.value.startswith(f"Sorry, columns with type <b>{series.dtype}</b> cannot be filtered yet.")
        assert [r.getMessage() for r in caplog.records] == [
            f"missing feature | ConditionRow | unsupported column dtype: {series.dtype}"]
    step.execute()
    assert shown_message(step) == "The column 'c' cannot be filtered.<br>Please remove the column from the filter."
    assert m.transformations == []


def test_picking_a_column_rebuilds_the_condition_and_focus_follows_the_users_changes(sent):
    df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    step = FilterTransformer(interface(df), column="b")
    section = step.condition_section
    row = section.get_selectors()[0]
    assert (row.column, row.condition_dropdown.value) == ("b", "has value(s)")
    assert not row.condition_dropdown.focus_after_init and not row.condition.focus_after_init
    old = row.condition
    row.column_dropdown.value = "a"
    assert row.condition_dropdown.value == "<" and row.condition_dropdown.focus_after_init
    assert not row.condition.formula_input.focus_after_init
    assert old.comm is None  # the dropped condition is closed
    # Another comparison keeps the input and what is typed in it (also what a fast typist types
    # before the kernel hears of the change) and moves the focus there.
    condition = row.condition
    condition.formula_input.value = "10"
    sent.clear()
    row.condition_dropdown.value = ">"
    assert row.condition is condition and condition.formula_input.comm is not None
    assert (sent, row.get_code()) == ([{"do": "focus"}], f"{A('a')} > 10")
    row.condition_dropdown.value = "is missing"
    assert condition.comm is None and row.get_code() == f"{A('a')}.isna()"
    row.condition_dropdown.value = ">"
    assert row.condition.formula_input.focus_after_init and row.condition.formula_input.value == ""
    # Rows added later start with the step's column too.
    section.add_selector_button.click()
    assert section.get_selectors()[1].column == "b"
    # The hooks act on the last row.
    step.test_select_column("a")
    step.test_filter(greater_than=1)
    assert (row.column, section.get_selectors()[1].condition.formula_input.value) == ("a", "1")


def test_the_formula_input_completes_column_names_longest_first_after_a_run():
    df = pd.DataFrame({"age": [1, 4], "age_mean": [3, 3]})
    m = interface(df)
    step = run_filter(m, "keep", ("age", ">", "age_mean - age"))
    condition = step.condition_section.get_selectors()[0].condition
    assert step.get_code().endswith(f"{A('age')} > {A('age_mean')} - {A('age')}]")
    assert condition.column_names == ["age_mean", "age"]
    assert condition.formula_input.column_names is condition.column_names
    from_browser(condition.formula_input, type="on_press_enter")  # Enter runs the step
    assert list(m.get_current_df()["age"]) == [4]


@pytest.mark.parametrize(("text", "message"), [
    pytest.param("   ", "The textfield is empty.<br>Please insert a value", id="blanks"),
    pytest.param("soon", "'soon' is not a date or time.<br>Please type it like 2020-12-31 or 2020-12-31 22:58:10",
                 id="no-date"),
])
def test_a_date_that_is_no_date_is_refused(text, message):
    m = interface(pd.DataFrame({"t": pd.to_datetime(["2020-01-01"])}))
    step = run_filter(m, "keep", ("t", ">=", text))
    step.execute()
    assert shown_message(step) == message and m.transformations == []


def test_an_invalid_regular_expression_is_refused_before_the_run():
    m = interface(pd.DataFrame({"t": ["a(b"]}))
    step = run_filter(m, "keep", ("t", "contains", {"text": "a(b", "regex": True}))
    step.execute()
    assert shown_message(step).startswith("The text is no valid regular expression (missing ), unterminated")
    assert m.transformations == []


def test_hostile_typed_text_is_one_literal_and_escaped_in_html():
    typed = "x'] ; __import__('os').system('echo') ; ['<b>"
    df = pd.DataFrame({"<i>label</i>": [typed, "y"]})
    m = interface(df)
    step = run_filter(m, "keep", ("<i>label</i>", "contains", {"text": typed}))
    assert "&lt;i&gt;label&lt;/i&gt; contains x&#x27;] ; __import__" in step.get_description()
    assert "<b>" not in step.get_description().replace("<b>Keep rows</b>", "")
    step.execute()
    assert list(m.get_current_df().index) == [0]
    assert f"# Step: Keep rows where <i>label</i> contains {typed} (not case-sensitive)\n" in \
        m.get_transformations_code()
    run_export(m, df)


@pytest.mark.parametrize(("distinct", "missing", "kind"), [
    pytest.param(99_999, True, rfs.SelectizeValueSelector, id="below-the-bound-missing-not-counted"),
    pytest.param(100_000, False, rfs.TextfieldSelectorGroup, id="at-the-bound"),
])
def test_the_value_list_bound(distinct, missing, kind):
    values = [f"v{i}" for i in range(distinct)] + ([None] if missing else [])
    m = interface(pd.DataFrame({"c": values}))
    condition = FilterTransformer(m).condition_section.get_selectors()[0].condition
    assert isinstance(condition.selector_group, kind)
    if kind is rfs.SelectizeValueSelector:
        assert len(condition.selector_group.options) == distinct


def test_value_options_keep_their_order_and_type():
    step = FilterTransformer(interface(pd.DataFrame({"t": ["b", "a", None, "b", "a"]})))
    assert [v for _, v in step.condition_section.get_selectors()[0].condition.selector_group.options] == ["b", "a"]
    # Every category is offered, also unused ones, with its own type.
    rank = pd.DataFrame({"r": pd.Categorical([3, 1, 3], categories=[3, 1, 2])})
    condition = FilterTransformer(interface(rank)).condition_section.get_selectors()[0].condition
    assert list(condition.selector_group.options) == [("3", 3), ("1", 1), ("2", 2)]


def test_typed_values_become_the_categories_they_name():
    # 100,000 used categories: the values are typed, and read as the categories' numbers.
    df = pd.DataFrame({"code": pd.Categorical(np.arange(100_000) * 2)})
    m = interface(df)
    step = run_filter(m, "keep", ("code", "has value(s)", ["4", " 10", "", "8"]))
    assert step.get_code().endswith(".isin([4, 10, 8])]")
    assert step.get_description() == "<b>Keep rows</b> where code is one of: 4, 10, 8"
    step.execute()
    assert list(m.get_current_df().index) == [2, 4, 5]
    m = interface(df)
    step = run_filter(m, "keep", ("code", "has value(s)", ["4", "5"]))
    step.execute()
    assert shown_message(step) == ("The column <b>code</b> has no value '5'.<br>"
                                   "Please type the values as the column shows them")


def test_an_empty_value_list_is_refused():
    m = interface(pd.DataFrame({"t": ["a"]}))
    step = FilterTransformer(m)
    step.execute()
    assert shown_message(step) == "The multiselect input is empty.<br>Please select at least one value"


@pytest.mark.parametrize(("before", "after", "text"), [
    pytest.param(4, 4, "Filter: removed 0 rows (0%)", id="nothing"),
    pytest.param(4, 0, "Filter: removed 4 rows (100%)", id="everything"),
    pytest.param(3, 1, "Filter: removed 2 rows (66%)", id="two-of-three-rounded-down"),
    pytest.param(1000, 999, "Filter: removed 1 rows (0%)", id="one-of-a-thousand"),
    pytest.param(100, 71, "Filter: removed 29 rows (29%)", id="29-of-100-exactly"),
    pytest.param(100, 43, "Filter: removed 57 rows (57%)", id="57-of-100-exactly"),
    pytest.param(1_234_568, 1, "Filter: removed 1,234,567 rows (99%)", id="thousands-separated"),
    pytest.param(0, 0, "Filter: removed 0 rows", id="no-rows-no-percentage"),
])
def test_the_insight_counts_the_removed_rows(before, after, text):
    m = interface(pd.DataFrame({"n": np.arange(before)}))
    step = run_filter(m, "keep", ("n", "<", str(after)))
    step.execute()
    assert step.outlet.children[0].value == text


def test_the_insight_without_the_frame_before_the_step():
    m = interface(pd.DataFrame({"n": np.arange(10)}), undo_levels=0)
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.head(8)").execute()
    step = run_filter(m, "drop", ("n", ">=", "6"))
    step.execute()
    assert m.get_penultimate_df() is None
    assert step.outlet.children[0].value == "Filter: removed 2 rows (25%)"


@pytest.mark.parametrize("shell", [True, False], ids=["side-window", "no-shell"])
def test_convert_to_string_opens_the_conversion_step(shell):
    df = pd.DataFrame({"m": [1, "two", None]})
    m = manager(df)
    if shell:
        m.register_wrangler(Shell())
        m.wrangler.side_window_outlet, m.wrangler.parent_tabs = ipywidgets.VBox(), None
    step = FilterTransformer(m)
    outlet = ipywidgets.VBox()
    step.add_to(outlet)
    button = step.condition_section.get_selectors()[0].condition_outlet.children[1].children[1]
    button.click()
    button.click()
    where = m.wrangler.side_window_outlet if shell else outlet
    conversion = where.children[0]
    assert "To Text/String" in conversion.children[0].value
    conversion.children[-1].children[0].click()  # its Execute button
    assert str(m.get_current_df()["m"].dtype) == "string"


def test_a_frame_without_a_usable_column_is_refused():
    m = interface(pd.DataFrame(index=range(3)))
    step = FilterTransformer(m)
    row = step.condition_section.get_selectors()[0]
    assert row.condition_outlet.children[1].value == "This dataframe has no columns, so there is nothing to filter by."
    step.execute()
    assert shown_message(step) == "This dataframe has no columns.<br>Please choose a dataframe with at least one column"
    # A label found twice (the interface renames such columns; a section may still get one).
    section = ConditionSection(None, pd.DataFrame([[1, 2]], columns=["a", "a"]))
    row = section.get_selectors()[0]
    assert "holds more than one column with this name" in row.condition_outlet.children[1].value
    with pytest.raises(rfs.FrameloomError, match="The column 'a' cannot be filtered"):
        section.is_valid_condition()


def test_a_section_without_rows_is_not_valid_and_gives_empty_texts():
    section = ConditionSection(None, pd.DataFrame({"a": [1]}))
    section.get_selectors()[0].delete_selector()
    assert section.is_valid_condition() is False
    assert (section.get_code(), section.get_description(), section._get_condition_metaconnections()) == ("", "", "")


def test_tables_are_not_changed_by_rows_with_templates_of_their_own():
    record = rfs.STRING_DROPDOWN_OPTIONS["starts with"]
    kept = dict(record["embeddable_kwargs"])
    section = ConditionSection(None, pd.DataFrame({"t": ["a"]}), default_filter="starts with",
                               default_filter_kwargs={"code_template": "X[%s] %s", "value": "pre"})
    condition = section.get_selectors()[0].condition
    assert (condition.code_template, condition.textfield.value) == ("X[%s] %s", "pre")
    assert record["embeddable_kwargs"] == kept


def test_steps_built_and_dropped_free_their_frames():
    refs = []
    for _ in range(5):
        df = pd.DataFrame({"a": [1, 2], "b": ["x", "y"], "m": [1, "x"]})
        refs.append(weakref.ref(df))
        m = interface(df)
        step = FilterTransformer(m)
        step.add_to(ipywidgets.VBox())
        step.test_select_column("m")  # the notice with its button
        step.test_select_column("a")
        step.test_filter(greater_than=1)
        step.condition_section.add_selector_button.click()
        step.test_select_column("b")
        step.test_filter(starts_with="x")
        step.close()
    del step, df, m
    collect_garbage()
    assert all(ref() is None for ref in refs)


def test_run_again_the_filter_works_on_the_frame_before_it():
    df = pd.DataFrame({"n": np.arange(10)})
    m = interface(df)
    step = run_filter(m, "keep", ("n", "<", "3"))
    step.execute()
    step.add_to(ipywidgets.VBox())  # "Edit last step"
    step.test_filter(greater_than=4)
    step.execute()
    assert len(m.transformations) == 1 and list(m.get_current_df()["n"]) == [5, 6, 7, 8, 9]
    assert step.outlet.children[0].value == "Filter: removed 5 rows (50%)"


def test_the_catalogue_offers_both_steps_as_the_interface_builds_them():
    from frameloom.step_catalogue import build_catalogue
    from frameloom.transformations.conditional_assign_step import SetValuesTransformation

    offered = {item.label: item.step_class for item in build_catalogue()}
    assert offered["Filter rows"] is FilterTransformer
    assert offered["Set values by conditions"] is SetValuesTransformation
    for step_class in (FilterTransformer, SetValuesTransformation):
        m = interface(pd.DataFrame({"units": [1, 2]}))
        step = step_class(frame_history=m)
        step.add_to(ipywidgets.VBox())
        step.condition_section.get_selectors()[0].condition.formula_input.value = "2"  # units < 2
        if step_class is SetValuesTransformation:
            step.positive_value_selector.test_set_value(0)
        step.execute()
        assert list(m.get_current_df()["units"]) == ([1] if step_class is FilterTransformer else [0, 2])
