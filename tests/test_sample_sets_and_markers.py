"""The sample data sets, the marker symbol table and the feature-request tab."""
import pathlib

import ipywidgets
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom import _path, config
from frameloom.datasets import sample_sets
from frameloom.views.marker_symbol_table import MARKERS
from frameloom.views.wishlist_view import RequestFeature


def test_sample_paths_lie_in_the_packages_datasets_folder():
    root = pathlib.Path(_path.FRAMELOOM_LIBRARY_ROOT_PATH)
    assert sample_sets.titanic_csv == root / "datasets" / "titanic.csv"
    assert sample_sets.sales_csv == root / "datasets" / "sales.csv"
    assert isinstance(sample_sets.sales_csv, pathlib.PurePath)


def test_sample_frames_are_read_anew_and_ignore_keywords():
    sales = sample_sets.get_sales_df(path="elsewhere.csv", nrows=3)
    pd.testing.assert_frame_equal(sales, pd.read_csv(sample_sets.sales_csv))
    assert sample_sets.get_sales_df() is not sample_sets.get_sales_df()
    with pytest.raises(TypeError):
        sample_sets.get_titanic_df("titanic.csv")


def test_the_large_titanic_frame_stacks_1211_copies_numbered_from_0(monkeypatch):
    titanic = sample_sets.get_titanic_df()
    reads = []
    monkeypatch.setattr(sample_sets, "get_titanic_df", lambda: reads.append(1) or titanic)
    big = sample_sets.get_1mio_rows_titanic_df(rows=10)
    assert reads == [1] and len(big) == 1211 * len(titanic)
    assert list(big.columns) == list(titanic.columns)
    assert big.index.equals(pd.RangeIndex(len(big)))
    pd.testing.assert_frame_equal(big.iloc[len(titanic):2 * len(titanic)].reset_index(drop=True), titanic)


def test_markers_offer_each_shape_with_its_plotly_variants_in_order():
    assert len(MARKERS) == 158 and len(set(MARKERS)) == 158
    assert MARKERS[:5] == ["circle", "circle-open", "circle-dot", "circle-open-dot", "square"]
    assert MARKERS[-4:] == ["arrow-bar-left", "arrow-bar-left-open", "arrow-bar-right", "arrow-bar-right-open"]
    at = MARKERS.index("asterisk-open")
    assert MARKERS[at + 1:at + 6] == ["hash", "hash-open", "hash-dot", "hash-open-dot", "y-up"]
    assert "hourglass-dot" not in MARKERS and "arrow-up-open-dot" not in MARKERS
    for symbol in MARKERS:  # plotly refuses a symbol it does not know
        go.scatter.Marker(symbol=symbol)


def test_the_feature_request_tab_mails_the_configured_contact():
    config.set_option("global.feature_request_email", "wishes@example.org")
    tabs = []

    class Tabs:
        def open_tab(self, title, widget):
            tabs.append((title, widget))

    view = RequestFeature(parent_tabs=Tabs())
    view.render_in()
    ((title, widget),) = tabs
    assert title == "Not found what you're looking for?"
    (notice,) = view._panel.content.children
    assert isinstance(notice, ipywidgets.HTML) and "frameloom-notification-info" in notice._dom_classes
    assert notice.value == (
        "Let us know so that we can build it for you!<br><br>Send us an email to <b><a href=\"mailto:wishes@example.org"
        "?subject=Did not find what I was looking for&amp;body=I used frameloom and searched for [PLEASE FILL IN] "
        "because I wanted to do [PLEASE FILL IN].%0D%0A %0D%0AFor example: I searched for &#x27;drop NA&#x27; because "
        "I wanted to &#x27;delete missing values&#x27;%0D%0A %0D%0A %0D%0A\" target=\"_blank\">wishes@example.org</a></b>")
