"""The datetime frequency step: fill and aggregate calculations run in the history, the
amounts it accepts, its messages for frames and columns it cannot work on, and its own
message for repeated times."""
import ipywidgets
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.resample_step import CALCULATION_OPTIONS, FREQUENCY_OPTIONS, ChangeDatetimeFrequency
from frame_history_support import interface, shown_message

LABELS = dict(CALCULATION_OPTIONS) | dict(FREQUENCY_OPTIONS)


@pytest.fixture
def df():
    return pd.DataFrame({
        "id": [1, 2, 3, 4],
        "<when>": pd.to_datetime(["2024-01-01 00:00", "2024-01-01 02:00", "2024-01-03 00:00", "2024-02-10 00:00"]),
        "value": [1.0, 2.0, 4.0, 8.0],
        "note": ["a", "b", "c", "d"],
    })


def choose(step, amount, unit, calculation):
    step.frequency_amount.value = amount
    step.frequency_type.value = LABELS[unit]
    step.calculation_dropdown.value = LABELS[calculation]


@pytest.mark.parametrize(("amount", "unit", "calculation", "rule", "call", "pandas"), [
    pytest.param("1", "Day(s)", "Keep values and fill with missings (FILL)", "1D", "asfreq()",
                 lambda r: r.asfreq(), id="fill-asfreq-1D"),
    pytest.param(" 12 ", "Hour(s)", "Backward fill (FILL)", "12h", "bfill()", lambda r: r.bfill(), id="bfill-hours"),
    pytest.param("", "Week(s)", "Sum (AGG)", "W", "sum(numeric_only=True)", lambda r: r.sum(numeric_only=True),
                 id="empty-amount-bare-alias-sum-skips-text"),
    pytest.param("1", "Month(s) (end date)", "Mean/Average (AGG)", "1ME", "mean(numeric_only=True)",
                 lambda r: r.mean(numeric_only=True), id="month-end-mean-skips-text"),
    pytest.param("2", "Day(s)", "Count rows in group (size) (AGG)", "2D", "size().to_frame(name='count')",
                 lambda r: r.size().to_frame(name="count"), id="size"),
])
def test_fill_and_aggregate_code_and_result(df, amount, unit, calculation, rule, call, pandas):
    m = interface(df)
    step = ChangeDatetimeFrequency(m)
    choose(step, amount, unit, calculation)
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.set_index('<when>').resample({rule!r}).{call}.reset_index()"
    assert step.get_description() == "Change datetime frequency"
    step.execute()
    assert shown_message(step) == ""
    expected = pandas(df.set_index("<when>").resample(rule)).reset_index()
    pd.testing.assert_frame_equal(m.get_current_df(), expected)


@pytest.mark.parametrize("amount", ["0", "-1", "1.5", "x", "1'); __import__('os'); ('", "٣"])
def test_only_an_empty_or_positive_whole_amount_is_accepted(df, amount):
    m = interface(df)
    step = ChangeDatetimeFrequency(m)
    step.frequency_amount.value = amount
    step.execute()
    assert "is not a valid amount of frequency" in shown_message(step)
    assert m.transformations == []


def test_a_frame_without_datetime_column_shows_why_and_refuses_to_run():
    m = interface(pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}))
    step = ChangeDatetimeFrequency(m)
    outlet = ipywidgets.VBox()
    step.add_to(outlet)
    (notice,) = outlet.children  # in place of the step's window
    assert "there is no column with type 'datetime'" in notice.value and "Change datetime frequency" in step._panel.title.value
    assert not hasattr(step, "datetime_column") and not hasattr(step, "frequency_amount")
    step.execute()
    assert "there is no column with type 'datetime'" in shown_message(step) and m.transformations == []


def test_columns_offered_and_preset():
    frame = pd.DataFrame({"n": [1, 2], "naive": pd.to_datetime(["2024-01-01", "2024-01-02"]),
                          "aware": pd.date_range("2024-01-01", periods=2, tz="Europe/Berlin")})
    m = interface(frame)
    assert [v for _, v in ChangeDatetimeFrequency(m).datetime_column.options] == ["naive", "aware"]
    assert ChangeDatetimeFrequency(m, column="aware").datetime_column.value == "aware"
    # A preset that is no datetime column presets nothing instead of failing.
    assert ChangeDatetimeFrequency(m, column="n").datetime_column.value == "naive"


@pytest.mark.parametrize(("frame", "calculation", "shown"), [
    pytest.param(pd.DataFrame({"t": pd.Series([pd.NaT, pd.NaT]), "v": [1, 2]}), "Sum (AGG)",
                 "The column <b>t</b> holds no dates or times", id="all-times-missing"),
    pytest.param(pd.DataFrame({"t": pd.to_datetime(["2024-01-01", "2024-01-02"]), "v": [1, 2], "<s>": ["a", "b"]}),
                 "OHLC - Open High Low Close (AGG)", "OHLC needs numeric columns only, but <b>&lt;s&gt;</b> is not numeric",
                 id="ohlc-with-text"),
])
def test_what_pandas_would_fail_on_is_refused_before_the_run(frame, calculation, shown):
    m = interface(frame)
    step = ChangeDatetimeFrequency(m)
    step.calculation_dropdown.value = LABELS[calculation]
    step.execute()
    assert shown in shown_message(step) and m.transformations == []


def test_ohlc_over_numbers_runs(df):
    m = interface(df.drop(columns=["note"]))
    step = ChangeDatetimeFrequency(m)
    choose(step, "1", "Day(s)", "OHLC - Open High Low Close (AGG)")
    step.execute()
    assert shown_message(step) == "" and len(m.transformations) == 1


def test_repeated_times_under_a_fill_get_their_own_message(df):
    frame = df.copy()
    frame.loc[1, "<when>"] = frame.loc[0, "<when>"]
    m = interface(frame)
    step = ChangeDatetimeFrequency(m)
    choose(step, "1", "Day(s)", "Forward fill (FILL)")
    step.execute()
    message = shown_message(step)
    assert ("the column <b>&lt;when&gt;</b> contains duplicate values when grouped by the frequency <b>Day(s)</b>"
            in message)
    assert m.transformations == []
    # The older pandas wording is recognised as well; any other failure is left to the base.
    assert step.get_exception_message(ValueError("x: cannot reindex from a duplicate axis")) is not None
    assert step.get_exception_message(ValueError("something else")) is None


def test_a_datetime_label_written_as_code_stays_a_label():
    from hostile_frames import CODE_LABELS, PROBE

    label = CODE_LABELS[0]
    frame = pd.DataFrame({label: pd.to_datetime(["2024-01-01", "2024-01-03"]), "v": [1, 2]})
    m = interface(frame)
    PROBE.calls = 0
    step = ChangeDatetimeFrequency(m)
    step.execute()
    namespace = {"pd": pd, "df": frame.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the export, as the user runs it
    pd.testing.assert_frame_equal(namespace["df"], m.get_current_df())
    assert PROBE.calls == 0 and len(m.get_current_df()) == 3
