"""The group-by step with new column names: aggregation rows with an optional name, the
keyword and dictionary forms, new table and new columns, and what is refused."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.transformations.grouping_rename_step import GroupbyWithRename
from conftest import from_browser
from frame_history_support import interface, readable, run_exported, shown_message

NO_COLUMN = ("You didn't specify a <b>column</b> what you want to aggregate.\n"
             "                Please select a column to aggregate.")
NO_AGGREGATION = ("You didn't specify an <b>aggregation function</b> (e.g. sum or mean)\n"
                  "                for your column(s).")
MAD = "lambda s: (s - s.mean()).abs().mean()"


@pytest.fixture
def df():
    return pd.DataFrame({"region": ["n", "s", "n", None], "year": [1, 1, 2, 2], "sales": [1, 2, 3, 4],
                         "price": [1.5, 2.5, 3.5, 4.5], "it's": [1, 1, 2, 2], "0": [5, 6, 7, 8],
                         "label": ["a", "b", "c", "d"]}, index=[30, 20, 10, 0])


def rename_step(m, rows, keys=("region",), merge=False):
    """The step as a user fills it: one (aggregation, column, name) per row."""
    step = GroupbyWithRename(m).test_select_groupby_columns(list(keys))
    for i, row in enumerate(rows):
        if i:
            step.aggregation_section.add_selector()
        step.test_select_aggregation(*row)
    step.test_select_merge_result(merge)
    return step


GROUPBY = "out = df.groupby(['region'])"


@pytest.mark.parametrize(("keys", "rows", "merge", "code", "columns"), [
    pytest.param(["region"], [("sum", "sales", "")], False, f"{GROUPBY}.agg(sales_sum=('sales', 'sum')).reset_index()",
                 ["region", "sales_sum"], id="default-name"),
    pytest.param(["region"], [("sum", "sales", "total")], False, f"{GROUPBY}.agg(total=('sales', 'sum')).reset_index()",
                 ["region", "total"], id="chosen-name"),
    pytest.param(["region", "year"], [("sum", "sales", "total"), ("mean", "price", "")], False,
                 "out = df.groupby(['region', 'year']).agg(total=('sales', 'sum'), price_mean=('price', 'mean'))"
                 ".reset_index()", ["region", "year", "total", "price_mean"], id="two-rows"),
    pytest.param(["region", "year"], [("sum", "sales", "total sales"), ("mean", "price", "")], False,
                 "out = df.groupby(['region', 'year']).agg(**{'total sales': ('sales', 'sum'), "
                 "'price_mean': ('price', 'mean')}).reset_index()", ["region", "year", "total sales", "price_mean"],
                 id="a-name-with-a-blank-puts-every-row-in-the-dictionary"),
    pytest.param(["region"], [("sum", "sales", "class")], False, f"{GROUPBY}.agg(**{{'class': ('sales', 'sum')}}).reset_index()",
                 ["region", "class"], id="reserved-word"),
    pytest.param(["region"], [("sum", "sales", "ﬁx")], False, f"{GROUPBY}.agg(**{{'ﬁx': ('sales', 'sum')}}).reset_index()",
                 ["region", "ﬁx"], id="name-that-nfkc-would-change"),
    pytest.param(["region"], [("sum", "sales", "größe")], False, f"{GROUPBY}.agg(größe=('sales', 'sum')).reset_index()",
                 ["region", "größe"], id="identifier-in-another-script"),
    pytest.param(["region"], [("sum", "sales", " ")], False, f"{GROUPBY}.agg(**{{' ': ('sales', 'sum')}}).reset_index()",
                 ["region", " "], id="one-blank"),
    pytest.param(["region"], [("sum", "it's", "")], False,
                 f"{GROUPBY}.agg(**{{\"it's_sum\": (\"it's\", 'sum')}}).reset_index()", ["region", "it's_sum"],
                 id="label-with-a-quote"),
    pytest.param(["region"], [("sum", "it's", "n")], False, f"{GROUPBY}.agg(n=(\"it's\", 'sum')).reset_index()",
                 ["region", "n"], id="label-with-a-quote-named"),
    pytest.param(["region"], [("sum", "0", "")], False, f"{GROUPBY}.agg(**{{'0_sum': ('0', 'sum')}}).reset_index()",
                 ["region", "0_sum"], id="name-starting-with-a-digit"),
    pytest.param(["region"], [("mad", "sales", "spread")], False, f"{GROUPBY}.agg(spread=('sales', {MAD})).reset_index()",
                 ["region", "spread"], id="mean-absolute-deviation"),
    pytest.param(["region"], [("sum", "sales", ""), ("ngroup", "sales", "group")], False,
                 f"{GROUPBY}.agg(sales_sum=('sales', 'sum'))\nout.insert(1, 'group', range(len(out)))\n"
                 "out = out.reset_index()", ["region", "sales_sum", "group"], id="group-number"),
    pytest.param(["region"], [("sum", "sales", "")], True,
                 "out = df.join(df.groupby(['region']).agg(sales_sum=('sales', 'sum')), on=['region'])",
                 ["region", "year", "sales", "price", "it's", "0", "label", "sales_sum"], id="new-columns"),
    pytest.param(["region"], [("ngroup", "sales", "group"), ("max", "price", "")], True,
                 "tmp_groupby_df = df.groupby(['region']).agg(price_max=('price', 'max'))\n"
                 "tmp_groupby_df.insert(0, 'group', range(len(tmp_groupby_df)))\n"
                 "out = df.join(tmp_groupby_df, on=['region'])",
                 ["region", "year", "sales", "price", "it's", "0", "label", "group", "price_max"],
                 id="new-columns-with-group-number"),
])
def test_code_of_the_aggregation_rows(df, keys, rows, merge, code, columns):
    m = interface(df)
    step = rename_step(m, rows, keys=keys, merge=merge)
    assert readable(step.get_code()) == code
    step.execute()
    assert shown_message(step) == ""
    result = m.get_current_df()
    assert list(result.columns) == columns
    if merge:
        assert list(result.index) == [30, 20, 10, 0]  # every input row, in order, with its index
    pd.testing.assert_frame_equal(run_exported(m, df), result)


def test_new_columns_give_rows_without_a_group_missing_values(df):
    m = interface(df)
    rename_step(m, [("sum", "sales", "total"), ("ngroup", "sales", "group")], merge=True).execute()
    result = m.get_current_df()
    assert result["total"].tolist()[:3] == [4, 2, 4] and result["group"].tolist()[:3] == [0, 1, 0]
    assert result.loc[0, ["total", "group"]].isna().all()


def refused(step):
    m = step.frame_history
    step.execute()
    assert m.transformations == [] and step.result is None
    return shown_message(step)


@pytest.mark.parametrize(("keys", "rows", "merge", "message"), [
    pytest.param([], [("sum", "sales", "")], False,
                 "You did not select any columns to group by.<br>Please select some groupby column(s)", id="no-groupby"),
    pytest.param(["region"], [("sum", None, "")], False, NO_COLUMN, id="no-column"),
    pytest.param(["region"], [(None, None, "")], False, NO_COLUMN, id="neither-column-nor-aggregation"),
    pytest.param(["region"], [(None, "sales", "")], False, NO_AGGREGATION, id="no-aggregation"),
    pytest.param(["region"], [("sum", "sales", ""), ("sum", None, "")], False, NO_COLUMN, id="incomplete-second-row"),
    pytest.param(["region"], [("sum", "sales", "total"), ("mean", "price", "total")], False,
                 "The result would have two columns named <b>total</b>.<br>"
                 "Please change the calculations so that every result column has a name of its own",
                 id="same-name-twice"),
    pytest.param(["region"], [("sum", "sales", "region")], False,
                 "The result would have two columns named <b>region</b>.<br>"
                 "Please change the calculations so that every result column has a name of its own",
                 id="name-of-a-groupby-column"),
    pytest.param(["region"], [("sum", "sales", "price")], True,
                 "The dataframe already has a column named <b>price</b>.<br>"
                 "Please give the new column another name, or store the result as a New Table", id="new-column-exists"),
    pytest.param(["region"], [("sum", "sales", "func")], False,
                 "<b>func</b> cannot name a result column: pandas' aggregation keeps this name for itself.<br>"
                 "Please choose another name", id="name-of-agg-parameter"),
    pytest.param(["region"], [("mean", "label", "<b>m</b>")], False,
                 "<b>Mean/Average</b> cannot be calculated for the column <b>label</b>, which holds text.<br>"
                 "Please choose another aggregation for it, or change its data type first",
                 id="numeric-aggregation-of-text"),
    pytest.param(["region"], [("sum", "sales", "<b>x</b>"), ("sum", "sales", "<b>x</b>")], False,
                 "The result would have two columns named <b>&lt;b&gt;x&lt;/b&gt;</b>.<br>"
                 "Please change the calculations so that every result column has a name of its own",
                 id="names-escaped"),
])
def test_what_is_refused_before_running(df, keys, rows, merge, message):
    m = interface(df)
    step = rename_step(m, [], keys=keys, merge=merge)
    for i, (aggregation, column, name) in enumerate(rows):
        row = step.aggregation_section.add_selector() if i else step.aggregation_section.get_selectors()[0]
        row.aggregation_dropdown.value, row.column_dropdown.value, row.new_column_name.value = aggregation, column, name
    assert refused(step) == message


def test_rows_are_checked_when_the_code_is_written(df):
    step = rename_step(interface(df), [("sum", None, "")])
    assert step.is_valid_transformation() is True
    with pytest.raises(Exception, match="what you want to aggregate"):
        step.get_code()


def test_enter_in_a_name_runs_the_step(df):
    m = interface(df)
    step = rename_step(m, [("sum", "sales", "total")])
    step.add_to(ipywidgets.VBox())
    from_browser(step.aggregation_section.get_selectors()[0].new_column_name, event="submit")
    assert list(m.get_current_df().columns) == ["region", "total"]


@pytest.mark.parametrize(("merge", "description", "metainfos", "reset"), [
    pytest.param(False, "<b>Group by</b> region, &lt;i&gt; <b>and calculate new column(s)</b>",
                 {"groupby_type": "New Table", "groupby_columns_count": 2}, True, id="new-table"),
    pytest.param(True, "<b>Add new column(s)</b> based on <b>Group by</b> region, &lt;i&gt; "
                       "<b>and calculate new column(s)</b>",
                 {"groupby_type": "New Columns", "groupby_columns_count": 2}, False, id="new-columns"),
])
def test_description_metainfos_and_preview(df, merge, description, metainfos, reset):
    step = rename_step(interface(df.rename(columns={"year": "<i>"})), [("sum", "sales", "")], keys=["region", "<i>"],
                       merge=merge)
    assert step.get_description() == description
    assert step.get_metainfos() == metainfos and list(step.get_metainfos()) == ["groupby_type", "groupby_columns_count"]
    assert step.reset_preview_columns_selection() is reset


def test_window_rows_and_test_hooks(df):
    m = interface(df)
    step = GroupbyWithRename(m)
    step.add_to(ipywidgets.VBox())
    assert "Group by with column rename" in step._panel.title.value
    (box,) = step._panel.content.children
    assert [box.children[i] for i in (1, 3, 5, 6)] == [step.groupby_columns, step.aggregation_section,
                                                       step.merge_result, step.new_df_name_input]
    assert step.rename_df_group not in box.children
    section = step.aggregation_section
    first = section.get_selectors()[0]
    assert first.aggregation_dropdown.value == "size" and first.column_dropdown.value is None
    assert first.children[-1] is first.delete_selector_button
    section.add_selector_button.click()
    assert step.test_select_aggregation("max", "price", "top") is None
    assert first.new_column_name.value == "" and section.get_selectors()[1].new_column_name.value == "top"
    with pytest.raises(TypeError, match="incorrect type"):
        step.test_select_groupby_columns("region")
    with pytest.raises(TypeError, match="incorrect type"):
        step.test_select_aggregation("sum", 3, "")
