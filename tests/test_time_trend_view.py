"""The time-series views: the frequency tables and estimates, rows counted and a column
aggregated per period (checked by the chart's values), the amount input, the guard against
charts of too many bars, and the render id that keeps a superseded run from showing."""
import base64
import datetime
import json
import types
import warnings
import weakref

import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from exploration_support import Runner, loading_shown, texts
from frameloom import helper
from frameloom.quorvis import time_trend_view as ttv
from conftest import collect_garbage

DAY = pd.Timedelta(days=1)
START = pd.Timestamp("2024-03-01")


@pytest.fixture
def runner(monkeypatch):
    """Background tasks of the view base and of the views' inputs, held until run."""
    tasks = Runner()
    monkeypatch.setattr(helper, "execute_asynchronously", tasks.append)
    monkeypatch.setattr(ttv, "execute_asynchronously", tasks.append)
    return tasks


def times(*offsets):
    return pd.Series([START + offset for offset in offsets], name="when")


def univariate(runner, when, column="when"):
    view = ttv.UnivariateTimeseriesPlot(pd.DataFrame({column: when}), column)
    runner.run()
    return view


def chart(view):
    [figure] = view.figure_outlet.children
    assert isinstance(figure, go.FigureWidget)
    return figure


def values(array):
    """A trace's values as a list: numbers may be held as plotly's base64 arrays, which is how
    a figure's description carries them."""
    if isinstance(array, dict):
        return np.frombuffer(base64.b64decode(array["bdata"]), dtype=array["dtype"]).tolist()
    return list(array)


def bars(view):
    trace = chart(view).data[0]
    return [pd.Timestamp(x) for x in trace.x], values(trace.y)


def dates_in_the_browser(trace):
    """Whether the periods reach the browser as dates: nanosecond timestamps would arrive as
    plain numbers, and the axis would show numbers."""
    from plotly.serializers import _py_to_js

    sent = _py_to_js(trace.x, None)
    return all(isinstance(x, datetime.datetime) for x in sent)


def title(view):
    return chart(view).layout.title.text


def notice(widget):
    """(type, text) of the notice shown first in `widget`."""
    shown = widget.children[0]
    kinds = [c[len("frameloom-notification-"):] for c in shown._dom_classes if c.startswith("frameloom-notification-")]
    return kinds[0], shown.value


def held_back(view):
    """Whether the warning and its button stand where the chart would, above the spacers."""
    children = view.figure_outlet.children
    return (len(children) == 12 and notice(view.figure_outlet)[0] == "warning"
            and children[1].description == "Calculate result anyway - let's see what my browser can handle"
            and list(children[2:]) == view.spacer_list)


# ---------------------------------------------------------------- frequencies and estimates


@pytest.mark.parametrize("label, alias", ttv.FREQUENCY_OPTIONS)
def test_each_frequency_resamples_in_pandas_and_its_estimate_counts_its_periods(label, alias):
    unit = dict(ttv.FREQUENCY_SECONDS)[label]
    # Ranges are measured in whole microseconds: finer units need ranges of many of them.
    units = 40 if unit >= 1 else 40_000
    start = pd.Timestamp("2021-01-04")
    # At nanoseconds, as pandas 2 makes it (pandas 3 would make microseconds): pandas itself
    # cannot count periods finer than the unit of the times (see the test below).
    series = pd.Series([start, start + pd.Timedelta(seconds=units * unit)]).dt.as_unit("ns")
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no alias that pandas calls deprecated
        periods = len(series.set_axis(series).resample(alias).size())
    estimate = ttv.get_result_rows(series=series, frequency_amount=1, frequency_label=label)
    assert estimate in (units, units - 1) and abs(periods - estimate) <= 2
    assert [name for name, _ in ttv.FREQUENCY_SECONDS] == [name for name, _ in ttv.FREQUENCY_OPTIONS]


@pytest.mark.parametrize("unit, alias, span", [
    pytest.param("s", "ms", pd.Timedelta(seconds=2), id="seconds-per-millisecond"),
    pytest.param("ms", "us", pd.Timedelta(milliseconds=2), id="milliseconds-per-microsecond"),
    pytest.param("us", "ns", pd.Timedelta(microseconds=2), id="microseconds-per-nanosecond"),
    pytest.param("ns", "ns", pd.Timedelta(microseconds=2), id="nanoseconds-per-nanosecond"),
])
def test_periods_finer_than_the_unit_of_the_times_are_counted(runner, unit, alias, span):
    """pandas divides by zero where periods are finer than the unit of the times: pandas 3
    reads times at microseconds, and the view must count them per nanosecond all the same."""
    view = univariate(runner, times(pd.Timedelta(0), span, span).dt.as_unit(unit))
    change_frequency(view, alias)
    runner.run()
    x, y = bars(view)
    assert (x[0], x[-1], len(y), y[0], y[-1], sum(y)) == (START, START + span, 2001, 1, 2, 3)


@pytest.mark.parametrize("span, min_n_data_points, expected", [
    pytest.param(pd.Timedelta(days=21 * 365.25), 20, "YS", id="21 years"),
    pytest.param(pd.Timedelta(days=20 * 365.25), 20, "MS", id="exactly 20 years is not more"),
    pytest.param(pd.Timedelta(days=609), 20, "MS", id="20 months and a bit"),
    pytest.param(pd.Timedelta(days=21), 20, "D", id="21 days"),
    pytest.param(pd.Timedelta(days=20), 20, "h", id="exactly 20 days: 480 hours"),
    pytest.param(pd.Timedelta(hours=19), 20, "min", id="19 hours"),
    pytest.param(pd.Timedelta(seconds=5), 20, "min", id="seconds"),
    pytest.param(pd.Timedelta(0), 20, "min", id="one point in time"),
    pytest.param(pd.Timedelta(seconds=1), 0, "YS", id="any range is more than 0 years"),
    pytest.param(None, 20, "min", id="no timestamps"),
])
def test_default_frequency_is_the_coarsest_unit_with_enough_points(span, min_n_data_points, expected):
    series = times(pd.Timedelta(0), span) if span is not None else pd.Series([pd.NaT, pd.NaT])
    assert ttv.default_frequency(series, min_n_data_points=min_n_data_points) == expected
    assert expected in dict(map(reversed, ttv.FREQUENCY_OPTIONS))  # one of the dropdown's values


@pytest.mark.parametrize("amount, label, expected", [
    pytest.param(1, "Day(s)", 10, id="days"),
    pytest.param(2, "Day(s)", 5, id="two days"),
    pytest.param(1, "Business day(s) (weekday)", 7, id="business days, 7.14 truncated"),
    pytest.param(1, "Hour(s)", 240, id="hours"),
    pytest.param(3, "Week(s)", 0, id="less than one period"),
    pytest.param(-1, "Day(s)", -10, id="negative amount"),
])
def test_result_rows_estimate_ten_days(amount, label, expected):
    assert ttv.get_result_rows(times(pd.Timedelta(0), 10 * DAY), amount, label) == expected


def test_result_rows_of_nanoseconds_and_the_estimates_failures():
    one_day = times(pd.Timedelta(0), DAY)
    assert ttv.get_result_rows(one_day, 1, "Nanosecond(s)") == 86400 * 10**9
    with pytest.raises(IndexError):
        ttv.get_result_rows(one_day, 1, "D")  # labels are matched, not aliases
    with pytest.raises(ZeroDivisionError):
        ttv.get_result_rows(one_day, 0, "Day(s)")
    with pytest.raises(ValueError):
        ttv.get_result_rows(pd.Series([pd.NaT]), 1, "Day(s)")


# ---------------------------------------------------------------- univariate view

# Two rows on the first day, one on the third, one missing and one 24 days later, out of the
# order of time: a range of 24 days, counted per day.
COUNTED = times(24 * DAY + pd.Timedelta(hours=23), pd.Timedelta(hours=17), pd.NaT, 2 * DAY, pd.Timedelta(hours=8))


def test_univariate_view_counts_the_rows_of_each_period(runner):
    view = univariate(runner, COUNTED)
    assert texts(view)[:6] == ["<h3>Distribution of 'when'</h3>", "<b>Minimum:</b> 2024-03-01 08:00:00",
                               "<div style='width: 24px'></div>", "<b>Maximum:</b> 2024-03-25 23:00:00",
                               "<div style='width: 24px'></div>", "<b>Difference:</b> 24 days 15:00:00"]
    assert (view.frequency_type.value, view.frequency_type.label) == ("D", "Day(s)")
    x, y = bars(view)
    assert x == list(pd.date_range(START, periods=25, freq="D")) and y == [2, 0, 1] + [0] * 21 + [1]
    assert title(view) == "Count per Day(s) of when" and chart(view).layout.xaxis.title.text == "when"
    assert view.notification_outlet.children == () and dates_in_the_browser(chart(view).data[0])

    view.frequency_amount.value = "2"
    view.frequency_amount.submit()
    assert title(view) == "Count per Day(s) of when"  # recalculated off the widget event
    runner.run()
    x, y = bars(view)
    assert title(view) == "Count per 2 Day(s) of when"
    assert x == list(pd.date_range(START, periods=13, freq="2D")) and y == [2, 1] + [0] * 10 + [1]

    view.frequency_type.value = "W"
    runner.run()
    assert title(view) == "Count per 2 Week(s) of when" and sum(bars(view)[1]) == 4


@pytest.mark.parametrize("typed", ["abc", "0", "-2", "1.5", ""])
def test_an_amount_that_is_no_whole_number_of_at_least_one_is_reset_to_1(runner, typed):
    view = univariate(runner, COUNTED)
    view.frequency_type.value = "h"
    view.frequency_amount.value = typed
    view.frequency_amount.submit()
    runner.run()
    assert view.frequency_amount.value == "1"
    assert title(view) == "Count per Hour(s) of when" and len(bars(view)[0]) == 24 * 24 + 16


@pytest.mark.parametrize("last_day, thin", [(499, False), (500, True)])
def test_more_than_500_bars_bring_a_notice_that_they_are_thin(runner, last_day, thin):
    view = univariate(runner, times(pd.Timedelta(0), last_day * DAY))
    assert len(bars(view)[0]) == last_day + 1
    if thin:
        assert notice(view.notification_outlet) == ("info", "The bars are hardly visible because the frequency is "
                                                            "too high. Please zoom in the chart or lower the frequency.")
    else:
        assert view.notification_outlet.children == ()


@pytest.mark.parametrize("hours, stopped", [(4999, False), (5000, True)])
def test_an_estimate_of_5000_bars_is_held_back(runner, hours, stopped):
    view = univariate(runner, times(pd.Timedelta(0), pd.Timedelta(hours=hours)))
    view.frequency_type.value = "h"
    runner.run()
    assert held_back(view) is stopped and view.state["aborted_calculation"] is stopped
    if not stopped:
        assert len(bars(view)[0]) == hours + 1


def test_calculate_anyway_draws_what_was_estimated_and_held_back(runner):
    view = univariate(runner, times(pd.Timedelta(0), pd.Timedelta(hours=6000)))
    view.frequency_type.value = "h"
    runner.run()
    assert held_back(view)
    view.frequency_amount.value = "7"  # typed, not submitted: no calculation has seen it
    view.figure_outlet.children[1].click()
    assert title(view) == "Count per Hour(s) of when" and len(bars(view)[0]) == 6001
    assert view.state["aborted_calculation"] is False
    assert notice(view.notification_outlet)[0] == "info"  # thin bars


def test_calculate_anyway_after_a_newer_calculation_shows_nothing(runner):
    view = univariate(runner, times(pd.Timedelta(0), pd.Timedelta(hours=6000)))
    view.frequency_type.value = "h"
    runner.run()
    button = view.figure_outlet.children[1]
    view.frequency_type.value = "MS"
    runner.run()
    shown = chart(view)
    button.click()
    assert chart(view) is shown and title(view) == "Count per Month(s) (start) of when"


def test_a_run_superseded_while_it_draws_never_covers_the_newer_chart(runner, monkeypatch):
    view = univariate(runner, COUNTED)
    seen, real_bar = [], ttv.px.bar

    first = chart(view)

    def bar(*args, **kwargs):
        if not seen:
            seen.append([loading_shown(view.figure_outlet), list(view.figure_outlet.children[1:])])
            view.frequency_type.value = "MS"  # the user picks again while the chart is drawn
            runner.run()
        return real_bar(*args, **kwargs)

    monkeypatch.setattr(ttv, "px", types.SimpleNamespace(bar=bar))
    view.frequency_type.value = "W"
    runner.run()
    assert seen == [[True, view.spacer_list]]
    assert title(view) == "Count per Month(s) (start) of when"
    assert view.state["figure_output"] == [chart(view)] and chart(view) is first


def test_a_held_back_run_superseded_during_its_estimate_leaves_the_newer_chart(runner, monkeypatch):
    view = univariate(runner, COUNTED)
    estimate = ttv.get_result_rows

    def get_result_rows(**kwargs):
        if kwargs["frequency_label"] == "Nanosecond(s)":
            view.frequency_type.value = "W"
            runner.run()
        return estimate(**kwargs)

    monkeypatch.setattr(ttv, "get_result_rows", get_result_rows)
    view.frequency_type.value = "ns"
    runner.run()
    assert title(view) == "Count per Week(s) of when" and not held_back(view)
    assert view.state["aborted_calculation"] is False


def test_a_failed_calculation_shows_its_error_instead_of_loading(runner):
    view = univariate(runner, COUNTED)
    view.frequency_amount.value = "9999999999"  # no bars to hold back, but pandas cannot reach that far
    view.frequency_amount.submit()
    runner.run()
    kind, text = notice(view.figure_outlet)
    assert kind == "error" and text.startswith("<b>The chart could not be calculated.</b><br>OutOfBoundsTimedelta: ")
    assert not loading_shown(view) and list(view.figure_outlet.children[1:]) == view.spacer_list
    view.frequency_amount.value = "3"
    view.frequency_amount.submit()
    runner.run()
    assert title(view) == "Count per 3 Day(s) of when"


@pytest.mark.parametrize("when", [pd.Series([pd.NaT, pd.NaT]), pd.Series([], dtype="datetime64[ns]")],
                         ids=["all missing", "no rows"])
def test_a_column_without_timestamps_gets_a_notice(runner, when):
    view = univariate(runner, when)
    assert notice(view.figure_outlet) == ("info", "The column <b>when</b> holds no dates or times (it is empty, or "
                                                  "all of its values are missing), so there is nothing to show over time.")
    assert not loading_shown(view)


def test_labels_are_escaped_in_html_and_in_the_chart(runner):
    label = '<img src=x onerror="alert(1)">'
    view = univariate(runner, COUNTED, column=label)
    escaped_html, escaped_plotly = helper.escape(label), '&lt;img src=x onerror="alert(1)"&gt;'
    assert f"<h3>Distribution of '{escaped_html}'</h3>" in texts(view)
    assert f"of <b>{escaped_html}</b>" in texts(view)
    assert title(view) == f"Count per Day(s) of {escaped_plotly}"
    assert chart(view).layout.xaxis.title.text == escaped_plotly


def test_figures_are_built_holding_the_plotly_lock(runner, monkeypatch):
    # Threads that build figures at once share plotly's templates: a view's background run
    # must not build its figure while another thread builds one.
    held = []

    def recording(function):
        def call(*args, **kwargs):
            held.append((function.__name__, helper.PLOTLY_LOCK._is_owned()))
            return function(*args, **kwargs)
        return call

    monkeypatch.setattr(ttv, "px", types.SimpleNamespace(bar=recording(ttv.px.bar), line=recording(ttv.px.line)))
    for name in ("figure_widget", "figure_into_widget"):
        monkeypatch.setattr(ttv, name, recording(getattr(helper, name)))
    view = univariate(runner, COUNTED)
    bivariate(runner, PRICES, "price")
    view.frequency_type.value = "W"
    runner.run()
    assert held == [("bar", True), ("figure_widget", True), ("line", True), ("figure_widget", True),
                    ("bar", True), ("figure_into_widget", True)]


# ---------------------------------------------------------------- the chart updated in place

def shown(figure):
    """What `figure` shows, as plotly writes it out: arrays and dates as the browser gets them."""
    import plotly.io

    return json.loads(plotly.io.to_json(figure, validate=False))


def open_figures():
    import ipywidgets

    return sum(isinstance(widget, go.FigureWidget) for widget in list(ipywidgets.widgets.widget._instances.values()))


def open_widgets():
    import ipywidgets

    return len(ipywidgets.widgets.widget._instances)


def change_frequency(view, alias):
    view.frequency_type.value = alias


def change_amount(view, typed):
    view.frequency_amount.value = typed
    view.frequency_amount.submit()


def change_aggregations(view, names):
    view.aggregations.value = names


def calculate_anyway(view, runner):
    view.frequency_type.value = "h"
    runner.run()
    assert held_back(view)
    view.figure_outlet.children[1].click()


# The changes leave the first chart and come back to it: 25 days counted per day, prices
# over 26 days, and 6,000 hours whose chart per hour is held back and then drawn.
LONG = times(pd.Timedelta(0), pd.Timedelta(hours=6000))


@pytest.mark.parametrize("make, changes", [
    pytest.param(lambda r: univariate(r, COUNTED), [(change_frequency, "W"), (change_frequency, "D")],
                 id="frequency picked and picked back"),
    pytest.param(lambda r: univariate(r, COUNTED), [(change_amount, "3"), (change_amount, "1")],
                 id="amount typed and typed back"),
    pytest.param(lambda r: bivariate(r, PRICES, "price"),
                 [(change_aggregations, ["mean", "size", "count"]), (change_frequency, "W"),
                  (change_aggregations, ["max"]), (change_frequency, "D"), (change_aggregations, ["median"])],
                 id="lines added and removed"),
    pytest.param(lambda r: univariate(r, COUNTED), [(change_amount, "9999999999"), (change_amount, "1")],
                 id="a failed calculation between two charts"),
    pytest.param(lambda r: univariate(r, LONG), [(calculate_anyway, None), (change_frequency, "D")],
                 id="a held-back chart drawn anyway"),
    pytest.param(lambda r: bivariate(r, PRICES, "price"),
                 [(change_aggregations, []), (change_frequency, "W"), (change_aggregations, ["median"]),
                  (change_frequency, "D")], id="no aggregation, then the chart again"),
])
def test_a_change_redraws_the_chart_in_its_own_figure_widget(runner, monkeypatch, make, changes):
    """Each chart after the first goes into the view's one FigureWidget, also after a notice
    or a warning took its place: the browser keeps its model (a new one carries plotly's whole
    widget code) and draws what a new figure of that chart would show, as the widget is shown
    anew in place of the loading indicator. Coming back to the first settings shows the first
    chart again. What each change showed in between (the loading indicator, notices, the
    held-back warning and its button) is closed once it gives way."""
    put, real_put = [], ttv.figure_into_widget

    def recording(widget, figure):
        put.append(figure)
        real_put(widget, figure)

    monkeypatch.setattr(ttv, "figure_into_widget", recording)
    view = make(runner)
    first, model_id, figures = chart(view), chart(view).model_id, open_figures()
    shown_first, widgets = shown(first), open_widgets()
    for change, value in changes:
        redrawn = len(put)
        change(view, runner if change is calculate_anyway else value)
        runner.run()
        if len(put) > redrawn:
            new = helper.figure_widget(put[-1])
            assert shown(chart(view)) == shown(new)
            helper.close_widget_tree(new)
            assert all(dates_in_the_browser(trace) for trace in chart(view).data)
    assert chart(view) is first and first.model_id == model_id and open_figures() == figures
    assert shown(first) == shown_first
    assert open_widgets() == widgets


def test_a_closed_view_frees_its_frame(runner):
    df = pd.DataFrame({"when": COUNTED})
    refs = []
    for _ in range(3):
        view = ttv.UnivariateTimeseriesPlot(df.copy(), "when")
        runner.run()
        view.frequency_type.value = "ns"
        runner.run()  # held back: the button's handler holds the view too
        refs.append(weakref.ref(view.df))
        helper.close_widget_tree(view)
    del view
    collect_garbage()
    assert [ref() for ref in refs] == [None, None, None]


# ---------------------------------------------------------------- bivariate view

# Prices on the 1st (two rows), the 2nd (one row, and one without a price), the 4th and the
# 26th of March, none on the 3rd; a row without a time counts nowhere. The rows are out of the
# order of time, under an index of texts.
PRICES = pd.DataFrame({
    "when": [START + 3 * DAY, START + DAY, START + pd.Timedelta(hours=5), pd.NaT, START + 25 * DAY, START + DAY,
             START],
    "price": [7.0, 10.0, 4.0, 100.0, 2.0, np.nan, 1.0],
    "shop": [None, "a", "b", "z", "c", "a", "a"],
}, index=list("gfedcba"))


def bivariate(runner, df, target):
    view = ttv.BivariateTimeseriesPlot(df, "when", target)
    runner.run()
    return view


def lines(view):
    return {trace.name: ([pd.Timestamp(x) for x in trace.x], values(trace.y)) for trace in chart(view).data}


def test_bivariate_view_draws_a_line_per_aggregation_without_periods_missing_any(runner):
    view = bivariate(runner, PRICES, "price")
    assert view.aggregations_options is ttv.NUMERIC_AGGREGATION_OPTIONS and view.aggregations.value == ["median"]
    view.aggregations.value = ["mean", "median", "std"]
    runner.run()
    # The 3rd has no rows, and the std of a single price is missing: only the 1st remains...
    days = [START]
    assert lines(view) == {"price_mean": (days, [2.5]), "price_median": (days, [2.5]),
                           "price_std": (days, [pytest.approx(np.std([1.0, 4.0], ddof=1))])}
    view.aggregations.value = ["mean", "size", "count"]
    runner.run()
    # ... while a size and a count of 0 are values: the empty days stay, the 3rd without a mean.
    days = [START, START + DAY, START + 3 * DAY, START + 25 * DAY]
    assert lines(view) == {"price_mean": (days, [2.5, 10.0, 7.0, 2.0]), "price_size": (days, [2, 2, 1, 1]),
                           "price_count": (days, [2, 1, 1, 1])}
    assert list(view.temp_df.columns) == ["when", "price_mean", "price_size", "price_count"]
    assert all(dates_in_the_browser(trace) for trace in chart(view).data)


def test_times_of_a_time_zone_are_drawn_as_its_local_times(runner):
    local = COUNTED.dt.tz_localize("Europe/Berlin")
    view = univariate(runner, local)
    x, y = bars(view)
    assert x[0] == START and y[:3] == [2, 0, 1] and dates_in_the_browser(chart(view).data[0])


def test_mean_absolute_deviation_and_a_target_named_by_a_number(runner):
    df = PRICES.rename(columns={"price": 7})
    view = bivariate(runner, df, 7)
    view.aggregations.value = ["mad"]
    runner.run()
    mads = lines(view)["7_mad"]
    assert mads[1] == [1.5, 0.0, 0.0, 0.0] and "of <b>7</b>" in texts(view)


def test_a_text_target_offers_counts_and_starts_with_the_unique_values(runner):
    view = bivariate(runner, PRICES, "shop")
    assert view.aggregations_options is ttv.CATEGORIC_AGGREGATION_OPTIONS and view.aggregations.value == ["nunique"]
    x, y = lines(view)["shop_nunique"]
    assert x[:4] == list(pd.date_range(START, periods=4)) and y[:4] == [2, 1, 0, 0] and sum(y) == 4


def test_without_an_aggregation_the_view_asks_for_one(runner):
    view = bivariate(runner, PRICES, "price")
    view.aggregations.value = []
    runner.run()
    assert notice(view.figure_outlet) == ("info", "Please choose at least 1 aggregation e.g. 'mean' for <b>price</b>")
    assert list(view.figure_outlet.children[1:]) == view.spacer_list and view.notification_outlet.children == ()
    view.aggregations.value = ["max"]
    runner.run()
    assert lines(view)["price_max"][1][:2] == [4.0, 10.0]


def test_bivariate_view_holds_back_5000_periods_and_escapes_its_legend(runner):
    df = pd.DataFrame({"when": times(pd.Timedelta(0), pd.Timedelta(hours=5000)), "<b>p</b>": [1.0, 2.0]})
    view = bivariate(runner, df, "<b>p</b>")
    assert list(lines(view)) == ["&lt;b&gt;p&lt;/b&gt;_median"] and chart(view).layout.xaxis.title.text == "when"
    view.aggregations.value = ["mean", "max", "min"]
    view.frequency_type.value = "h"
    runner.run()
    assert held_back(view)
    view.figure_outlet.children[1].click()
    assert set(lines(view)) == {"&lt;b&gt;p&lt;/b&gt;_mean", "&lt;b&gt;p&lt;/b&gt;_max", "&lt;b&gt;p&lt;/b&gt;_min"}
