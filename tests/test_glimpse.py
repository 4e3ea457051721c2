"""Glimpse rows: finished statistics texts, in-place updates, constructor rules."""
import numpy as np
import pytest
import traitlets

from frameloom.widgets import GlimpseHeader, GlimpseRow

STATS = ("unique_count", "unique_percent", "missings_count", "missings_percent")


def texts(row):
    return {k: getattr(row, k) for k in ("name", "dtype", *STATS, "loading", "sample_size")}


def test_defaults_and_a_sampled_row():
    assert texts(GlimpseRow()) == {
        "name": "", "dtype": "", "unique_count": "0", "unique_percent": "0.0%", "missings_count": "0",
        "missings_percent": "0.0%", "loading": False, "sample_size": "0"}
    row = GlimpseRow(name="Age", dtype="int64", unique_count=1234567, unique_percent=65.25, missings_count=12,
                     missings_percent=0.05, sample_size=10000, loading=True)
    assert texts(row) == {
        "name": "Age", "dtype": "int64", "unique_count": "1,234,567", "unique_percent": "65.2%",
        "missings_count": "12", "missings_percent": "0.1%", "loading": True, "sample_size": "10,000"}
    assert texts(GlimpseRow("Age", "int64", 3, 50, 1, 25, True, 7)) == {
        "name": "Age", "dtype": "int64", "unique_count": "3", "unique_percent": "50.0%", "missings_count": "1",
        "missings_percent": "25.0%", "loading": True, "sample_size": "7"}


@pytest.mark.parametrize(("count", "text"), [
    (0, "0"), (999, "999"), (1000, "1,000"), (1234567, "1,234,567"), (-1234, "-1,234"),
    (np.int64(1234567), "1,234,567"), (1234.5, "1,234.5"),
])
def test_count_format(count, text):
    assert GlimpseRow(unique_count=count).unique_count == text


@pytest.mark.parametrize(("percent", "text"), [
    (65.3, "65.3%"), (100, "100.0%"), (0, "0.0%"), (0.653, "0.7%"), (0.5, "0.5%"), (99.96, "100.0%"),
    (12.25, "12.2%"), (12.35, "12.3%"), (0.05, "0.1%"), (0.04, "0.0%"), (float("nan"), "nan%"),
    (np.float64(33.333), "33.3%"),
])
def test_percent_format(percent, text):
    assert GlimpseRow(missings_percent=percent).missings_percent == text


def test_update_in_place_keeps_loading_and_callbacks():
    calls = []
    row = GlimpseRow(name="Age", unique_count=5, loading=True)
    row.on_click(calls.append)
    assert row.set_unique_and_missings(unique_count=3, unique_percent=100, missings_count=0,
                                       missings_percent=0) is None
    assert row.loading is True
    assert [getattr(row, k) for k in STATS] == ["3", "100.0%", "0", "0.0%"]
    row.set_unique_and_missings(4, 12.25, 1, 0.5)
    assert [getattr(row, k) for k in STATS] == ["4", "12.2%", "1", "0.5%"]
    row._handle_message_from_js(None, {"type": "on_click"})
    assert calls == [row]


@pytest.mark.parametrize(("kwargs", "error"), [
    ({"name": 3}, traitlets.TraitError),
    ({"dtype": 3}, traitlets.TraitError),
    ({"unique_count": "many"}, ValueError),
    ({"sample_size": None}, TypeError),
    ({"unique_percent": "half"}, ValueError),
])
def test_refused_values(kwargs, error):
    with pytest.raises(error):
        GlimpseRow(**kwargs)


def test_failed_update_keeps_what_was_set_before_it():
    row = GlimpseRow(unique_count=1, unique_percent=10, missings_count=2, missings_percent=20)
    with pytest.raises(TypeError):
        row.set_unique_and_missings(7, 70, None, 30)
    assert [getattr(row, k) for k in STATS] == ["7", "70.0%", "2", "20.0%"]


def test_header():
    header = GlimpseHeader()
    assert (header.children, "frameloom-glimpse-header" in header._dom_classes) == ((), True)
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        GlimpseHeader([])
    with pytest.raises(TypeError, match="takes from 1 to 9 positional arguments but 10 were given"):
        GlimpseRow("a", "b", 1, 2, 3, 4, False, 5, "extra")
