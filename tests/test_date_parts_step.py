"""Date and time parts: the column choice, the code of each attribute, the values they give for
any unit, time zone and missing time, and the refusals."""
import html

import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_OLD
from frameloom.transformations.date_parts_step import DATETIME_ATTRIBUTES, DatetimeAttributesTransformer
from column_step_support import interface, run_export
from frame_history_support import shown_message


@pytest.fixture
def df():
    return pd.DataFrame({
        "n": [1, 2, 3],
        "it's <b>": pd.to_datetime(["2016-01-01 00:00:01", None, "1969-12-31 23:59:59.5"], format="ISO8601"),
        "zoned": pd.to_datetime(["2016-01-01 01:00:01", "2024-12-30 12:00:00", None]).tz_localize("Europe/Berlin"),
        "seconds": pd.to_datetime(["2016-01-01 00:00:01", "2021-01-03 00:00:00", None]).astype("datetime64[s]"),
    })


def date_step(m, attributes, **kwargs):
    step = DatetimeAttributesTransformer(m, **kwargs)
    step.selected_attributes.value = attributes
    return step


def test_the_column_selector_offers_the_datetime_columns_in_frame_order(df):
    m = interface(df)
    step = date_step(m, ["hour", "year"])
    step.add_to(ipywidgets.VBox())
    assert [o[1] for o in step.column_selector.options] == ["it's <b>", "zoned", "seconds"]
    assert step.column == "it's <b>"
    step.column_selector.value = "zoned"
    assert step.column == "zoned"
    assert step.get_code() == (f"{DF_OLD}['zoned_hour'] = {DF_OLD}['zoned'].dt.hour\n"
                               f"{DF_OLD}['zoned_year'] = {DF_OLD}['zoned'].dt.year")
    assert step.get_description() == "<b>Extract datetime attribute(s)</b> hour, year from 'zoned'"
    step.execute()
    assert m.get_current_df()["zoned_year"].tolist()[:2] == [2016, 2024]


@pytest.mark.parametrize("column", ["it's <b>", "zoned", "seconds"])
def test_every_attribute_for_any_unit_and_time_zone(df, column):
    m = interface(df)
    step = date_step(m, list(DATETIME_ATTRIBUTES), column=column)
    step.add_to(ipywidgets.VBox())
    assert step._panel.content.children[0].children[0].value == f"From '{html.escape(column)}' extract"
    step.execute_button.click()
    assert step.result is not None, shown_message(step)
    result = m.get_current_df()
    assert [c for c in result.columns[4:]] == [f"{column}_{key}" for key in DATETIME_ATTRIBUTES]
    # Whole seconds since 1970-01-01 UTC, floored; missing where the time is missing.
    assert result[f"{column}_timestamp"].dtype == "Int64"
    assert result[f"{column}_timestamp"].iloc[0] == 1451606401
    assert result[f"{column}_timestamp"].isna().tolist() == result[column].isna().tolist()
    assert result[f"{column}_week"].iloc[0] == 53  # ISO week: 2016-01-01 belongs to 2015's last week
    run_export(m, df)


def test_timestamp_before_1970_is_floored(df):
    m = interface(df)
    date_step(m, ["timestamp"], column="it's <b>").execute()
    assert m.get_current_df()["it's <b>_timestamp"].tolist()[2] == -1


@pytest.mark.parametrize(("frame", "column", "message"), [
    pytest.param("datetime", None, "You did not select an attribute", id="no-attribute"),
    pytest.param("plain", None, "contains no columns with data type datetime", id="no-datetime-column"),
    pytest.param("plain", "", "contains no columns with data type datetime", id="empty-column-name"),
    pytest.param("plain", "n", "The column 'n' is not a datetime column", id="not-a-datetime-column"),
])
def test_refusals_change_nothing(column, frame, message):
    df = pd.DataFrame({"n": [1, 2]})
    if frame == "datetime":
        df["when"] = pd.to_datetime(["2024-01-01", "2024-01-02"])
    m = interface(df)
    step = DatetimeAttributesTransformer(m, column=column)
    outlet = ipywidgets.VBox()
    step.add_to(outlet)
    if frame == "plain" and not column:
        # The outlet says at once that there is nothing to extract from, and shows nothing else.
        (notice,) = outlet.children
        assert "contains no columns with data type datetime" in notice.value
    else:
        step.selected_attributes.value = [] if frame == "datetime" else ["year"]
    step.execute()
    assert m.transformations == [] and message in shown_message(step)


def test_an_empty_column_name_starts_from_the_first_datetime_column(df):
    step = DatetimeAttributesTransformer(interface(df), column="")
    assert (step.column, step.column_selector.value) == ("it's <b>", "it's <b>")
