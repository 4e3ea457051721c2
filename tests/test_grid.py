"""The windowed grid and its cellweave stand-in: the kernel formats only the block the view
asks for, as text; selections reach the handlers; the user's frame is never changed."""
import logging

import numpy as np
import pandas as pd
import pytest

import cellweave
from frameloom.widgets.grid import CLIP_LENGTH, HOVER_TEXT_LIMIT, Grid, format_window
from tests.conftest import PANDAS3, from_browser, state_from_browser


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


LONG = "x" * (CLIP_LENGTH + 5)


@pytest.mark.parametrize(("values", "texts"), [
    pytest.param([1.5, np.nan, 1e20, 1 / 3, -0.0, 2.5e-7, float("-inf")],
                 ["1.5", "NaN", "1e+20", "0.333333", "0", "2.5e-07", "-inf"], id="float"),
    pytest.param(pd.array([1, None], dtype="Int64"), ["1", "<NA>"], id="nullable-int"),
    pytest.param(pd.array([0.5, None], dtype="Float64"), ["0.5", "<NA>"], id="nullable-float"),
    pytest.param([True, False], ["True", "False"], id="bool"),
    pytest.param(pd.array(["a", None], dtype="string"), ["a", "<NA>"], id="string"),
    pytest.param(pd.array(["a", None], dtype=pd.StringDtype(na_value=np.nan)), ["a", "NaN"], id="str"),
    pytest.param(pd.Categorical(["b", None]), ["b", "NaN"], id="category"),
    pytest.param(pd.to_datetime(["2024-01-02", None]), ["2024-01-02", "NaT"], id="dates"),
    pytest.param(pd.to_datetime(["2024-01-02 10:30"]).tz_localize("UTC"), ["2024-01-02 10:30:00+00:00"],
                 id="tz-aware"),
    pytest.param(pd.to_timedelta([90, None], unit="s"), ["0 days 00:01:30", "NaT"], id="timedelta"),
    pytest.param(pd.PeriodIndex(["2024-01", None], freq="M"), ["2024-01", "NaT"], id="period"),
    pytest.param(["<script>alert(1)</script>", None, np.nan, [1, 2], Unprintable(), 7],
                 ["<script>alert(1)</script>", "None", "NaN", "[1, 2]", "<unprintable Unprintable>", "7"],
                 id="object-mix"),
    pytest.param([LONG], [LONG[:CLIP_LENGTH] + "\u2026"], id="long-text-clipped"),
])
def test_values_are_formatted_as_an_analyst_reads_them(values, texts):
    df = pd.DataFrame({"v": values})
    index, cells, clipped = format_window(df, (0, len(df)), (0, 1))
    assert [row[0] for row in cells] == texts
    assert index == [[str(i)] for i in range(len(df))]
    assert clipped == [[r, 0] for r, text in enumerate(texts) if text.endswith("\u2026")]


def test_the_view_gets_only_the_block_it_asks_for_of_a_large_frame(sent):
    rows = 1_000_000
    df = pd.DataFrame({f"c{j}": np.arange(rows) * (j + 1) for j in range(30)})
    grid = Grid(df)
    assert grid.get_changed_df() is df  # the frame itself, never a copy
    assert (grid.row_count, grid.column_count, grid.columns[29]) == (rows, 30, {"label": "c29", "dtype": "int64"})

    from_browser(grid, type="window", version=grid.version, rows=[rows - 2, rows + 50], columns=[25, 40])
    (reply,) = sent
    # Clamped to the frame: the last two rows, the last five columns.
    assert (reply["rows"], reply["columns"], reply["index"]) == ([rows - 2, rows], [25, 30], [["999998"], ["999999"]])
    assert reply["cells"][1] == [str(999_999 * k) for k in range(26, 31)]

    sent.clear()
    for bad in [dict(version=grid.version - 1, rows=[0, 10], columns=[0, 5]),  # an older frame's
                dict(version=grid.version, rows=[0, "10"], columns=[0, 5]),
                dict(version=grid.version, rows=[0], columns=[0, 5])]:
        from_browser(grid, type="window", **bad)
    assert sent == []


def test_labels_index_levels_and_hover_texts(sent):
    long_label = "L" * (CLIP_LENGTH + 1)
    huge = "y" * (HOVER_TEXT_LIMIT + 10)
    df = pd.DataFrame({("sales", "<b>2024</b>"): [1, 2], long_label: [huge, "short"]},
                      index=pd.MultiIndex.from_tuples([("a", 1), ("b", 2)], names=["city", None]))
    grid = Grid(df)
    assert grid.columns == [{"label": "sales / <b>2024</b>", "dtype": "int64"},
                            {"label": long_label[:CLIP_LENGTH] + "\u2026", "dtype": "str" if PANDAS3 else "object",
                             "title": long_label}]
    assert grid.index_names == ["city", ""]

    from_browser(grid, type="window", version=grid.version, rows=[0, 2], columns=[0, 2])
    assert sent[-1]["index"] == [["a", "1"], ["b", "2"]] and sent[-1]["clipped"] == [[0, 1]]
    from_browser(grid, type="cell", version=grid.version, row=0, column=1)
    assert sent[-1] == {"type": "cell", "version": grid.version, "row": 0, "column": 1,
                        "text": f"{huge[:HOVER_TEXT_LIMIT]}\u2026 ({len(huge):,} characters)"}


def test_selections_reach_every_handler_and_a_new_frame_clears_them(caplog):
    grid = cellweave.show_grid(pd.DataFrame({"a": range(5)}))
    events = []

    def broken(event, widget):
        raise RuntimeError("handler bug")

    grid.on("selection_changed", broken)
    grid.on(["selection_changed"], lambda event, widget: events.append((event["old"], event["new"], widget)))
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        # As the view sends it: the order of the user's clicks; stale positions are dropped.
        state_from_browser(grid, selected_rows=[3, 1, 3, 9])
    assert events == [([], [3, 1], grid)]
    assert [r.exc_info[1].args for r in caplog.records] == [("handler bug",)]

    grid.set_frame(pd.DataFrame({"b": range(2)}))
    assert events[-1] == ([3, 1], [], grid) and grid.selected_rows == []
    with pytest.raises(ValueError, match="no event 'cell_edited'"):
        grid.on("cell_edited", print)


def test_a_drill_down_reads_the_clicked_rows_of_the_grid_and_the_frame_stays_as_it_was():
    # The use the exploration views make of it: positions of the selection in the grid's frame.
    df = pd.DataFrame({"city": ["Oslo", "Lima", "Oslo"], "n": [1, 2, 3]})
    before = pd.util.hash_pandas_object(df).tolist()
    grid = cellweave.show_grid(df, show_toolbar=False, grid_options={
        "forceFitColumns": False, "editable": True, "enableColumnReorder": True,
        "minVisibleRows": 5, "maxVisibleRows": np.int64(5)})
    chosen = []
    grid.on("selection_changed", lambda event, g: chosen.append(g.get_changed_df().iloc[event["new"]]))
    state_from_browser(grid, selected_rows=[2, 0])
    assert chosen[0]["n"].tolist() == [3, 1]
    assert (grid.min_visible_rows, grid.max_visible_rows) == (5, 5)
    assert grid.get_changed_df() is df and pd.util.hash_pandas_object(df).tolist() == before
    assert cellweave.show_grid(pd.Series([1, 2], name="s")).columns == [{"label": "s", "dtype": "int64"}]


@pytest.mark.parametrize(("arguments", "error", "message"), [
    pytest.param({"show_toolbar": True}, ValueError, "read-only and has no toolbar", id="toolbar"),
    pytest.param({"grid_options": {"rowHeight": 20}}, ValueError, "Unknown grid option 'rowHeight'", id="unknown"),
    pytest.param({"grid_options": {"editable": "yes"}}, TypeError, "'editable' takes bool, not str", id="type"),
    pytest.param({"grid_options": {"maxVisibleRows": True}}, TypeError, "takes int, not bool", id="bool-rows"),
    pytest.param({"grid_options": {"minVisibleRows": -1}}, ValueError, "must not be negative", id="negative"),
    pytest.param({"grid_options": {"minVisibleRows": 6, "maxVisibleRows": 5}}, ValueError,
                 r"minVisibleRows \(6\) is more than maxVisibleRows \(5\)", id="min-above-max"),
    pytest.param({"grid_options": [("editable", True)]}, TypeError, "must be a dict", id="not-a-dict"),
])
def test_show_grid_refuses_what_it_cannot_do(arguments, error, message):
    with pytest.raises(error, match=message):
        cellweave.show_grid(pd.DataFrame({"a": [1]}), **arguments)


def test_a_grid_shows_only_frames():
    with pytest.raises(TypeError, match="DataFrame or Series, not list"):
        cellweave.show_grid([[1, 2]])
