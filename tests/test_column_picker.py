"""The column picker: columns chosen by name or by a special selection, the code that
selects them, and the selection record that restores the choice."""
import weakref

import numpy as np
import pandas as pd
import pytest

from frameloom.frame_history import DfManager
from frameloom.helper import DF_OLD, FrameloomError, close_widget_tree
from frameloom.widget_combinations.column_picker import (AllColumns, First100Columns, Last100Columns,
                                                         TempColumnsSelector)
from frameloom.widgets import Multiselect, Singleselect
from conftest import collect_garbage, state_from_browser
from hostile_frames import FRAMES, PROBE

ALL, FIRST, LAST = "[All columns]", "[First 100 columns]", "[Last 100 columns]"


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2], "b": [3, 4], "c": [5, 6]})


def wide(width):
    return pd.DataFrame([list(range(width))], columns=[f"c{i}" for i in range(width)])


def option_texts(picker):
    return [text for text, _ in picker._main_selector.options]


def position(widget, text, occurrence=0):
    """Where the option showing `text` stands (its `occurrence`-th appearance)."""
    return [i for i, (shown, _) in enumerate(widget.options) if shown == text][occurrence]


def pick_in_dropdown(picker, text, occurrence=0):
    """Choose an option of the special dropdown, as the browser reports it."""
    dropdown = picker._main_selector
    assert type(dropdown) is Singleselect
    state_from_browser(dropdown, index=position(dropdown, text, occurrence))
    return dropdown


def choose_names(picker, *texts):
    """Set the chosen options of the names input, as the browser reports it."""
    names = picker._main_selector
    assert type(names) is Multiselect
    state_from_browser(names._select, index=[position(names._select, text) for text in texts])
    return names


def run(code, frame):
    return eval(code, {DF_OLD: frame, "pd": pd, "np": np})


def test_a_new_picker_shows_all_columns(df):
    picker = TempColumnsSelector(df)
    dropdown, special = picker.children
    assert option_texts(picker) == [ALL, "a", "b", "c"]
    assert type(dropdown) is Singleselect and dropdown.value == ALL
    assert "frameloom-columns-selector-special" in dropdown._dom_classes
    assert isinstance(special, AllColumns) and special.manager is picker
    assert "frameloom-overflow-visible" in picker._dom_classes
    assert list(picker.value) == ["a", "b", "c"]
    assert (picker.get_columns_code(), picker.get_df_code()) == (f"{DF_OLD}.columns", DF_OLD)
    assert picker.get_selection() == {"type": ALL}
    assert not picker.has_column_names() and picker.has_special_selector()


@pytest.mark.parametrize(("flags", "labels"), [
    pytest.param({}, [ALL], id="all-only"),
    pytest.param({"show_first_and_last": True}, [ALL, FIRST, LAST], id="both"),
    pytest.param({"show_all_columns": False, "show_first_and_last": True}, [FIRST, LAST], id="first-and-last-only"),
])
def test_offered_labels_and_default(df, flags, labels):
    picker = TempColumnsSelector(df, **flags)
    assert option_texts(picker) == [*labels, "a", "b", "c"]
    assert picker.default_special_selector == (FIRST if FIRST in labels else ALL)
    assert picker.get_selection() == {"type": picker.default_special_selector}


@pytest.mark.parametrize(("kwargs", "error", "message"), [
    pytest.param({"df": None}, TypeError, "needs the data frame", id="no-frame"),
    pytest.param({"df": pd.DataFrame({"a": [1]}), "show_all_columns": False}, ValueError,
                 "Either show_all_columns or show_first_and_last must be True", id="no-selection-offered"),
])
def test_construction_refuses(kwargs, error, message):
    with pytest.raises(error, match=message):
        TempColumnsSelector(**kwargs)


@pytest.mark.parametrize(("width", "label", "positions"), [
    pytest.param(250, FIRST, range(0, 100), id="250-first"),
    pytest.param(250, LAST, range(150, 250), id="250-last-includes-the-last-column"),
    pytest.param(250, ALL, range(250), id="250-all"),
    pytest.param(50, FIRST, range(50), id="50-first"),
    pytest.param(50, LAST, range(50), id="50-last"),
    pytest.param(1, LAST, [0], id="1-last"),
    pytest.param(0, LAST, [], id="no-columns-last"),
    pytest.param(0, FIRST, [], id="no-columns-first"),
])
def test_special_selections_by_position(width, label, positions):
    frame = wide(width)
    picker = TempColumnsSelector(frame, selection={"type": label}, show_first_and_last=True)
    expected = [f"c{i}" for i in positions]
    assert list(picker.value) == expected
    assert list(run(picker.get_columns_code(), frame)) == expected
    pd.testing.assert_frame_equal(run(picker.get_df_code(), frame), frame.iloc[:, list(positions)])


@pytest.mark.parametrize(("columns", "chosen", "code"), [
    pytest.param(["a", "it's"], ["a", "it's"], "['a', \"it's\"]", id="texts"),
    pytest.param(pd.Index([np.int64(3), np.int64(4)], dtype=object), [np.int64(4)], "[4]", id="numpy-scalars-plain"),
    pytest.param([pd.Timestamp("2024-01-01"), "x"], [pd.Timestamp("2024-01-01")],
                 "[pd.Timestamp('2024-01-01T00:00:00')]", id="timestamp"),
    pytest.param(pd.MultiIndex.from_tuples([("a", "x"), ("a", "y")]), [("a", "y")], "[('a', 'y')]",
                 id="two-level-header"),
])
def test_names_code_text(columns, chosen, code):
    frame = pd.DataFrame([[1, 2]], columns=columns)
    picker = TempColumnsSelector(frame, selection={"type": "column_names", "value": chosen})
    assert picker.has_column_names() and picker.value == chosen
    assert picker.get_columns_code() == code
    assert picker.get_df_code() == f"{DF_OLD}[{code}]"
    pd.testing.assert_frame_equal(run(picker.get_df_code(), frame), frame.loc[:, chosen])


@pytest.mark.parametrize(("flags", "record", "restored"), [
    pytest.param({}, {"type": "column_names", "value": ["c", "a"]}, {"type": "column_names", "value": ["c", "a"]},
                 id="names"),
    pytest.param({}, {"type": "column_names", "value": ["gone", "b"]}, {"type": "column_names", "value": ["b"]},
                 id="names-no-longer-offered-are-dropped"),
    pytest.param({}, {"type": "column_names", "value": ["gone"]}, {"type": ALL}, id="no-offered-name"),
    pytest.param({}, {"type": "column_names", "value": []}, {"type": ALL}, id="no-name"),
    pytest.param({"show_first_and_last": True}, {"type": LAST}, {"type": LAST}, id="label"),
    pytest.param({"show_all_columns": False, "show_first_and_last": True}, {"type": ALL}, {"type": FIRST},
                 id="label-not-offered"),
    pytest.param({}, {"type": "a"}, {"type": ALL}, id="column-name-as-type"),
])
def test_selection_records_restore(df, flags, record, restored):
    for picker in (TempColumnsSelector(df, selection=record, **flags), TempColumnsSelector(df, **flags)):
        picker.set_selection(record)
        assert picker.get_selection() == restored
        assert picker.has_column_names() == (restored["type"] == "column_names")
        run(picker.get_df_code(), df)  # a restored choice runs


def test_a_restored_names_input_does_not_take_focus_nor_report(df):
    calls = []
    picker = TempColumnsSelector(df, on_change=calls.append)
    picker.set_selection({"type": "column_names", "value": ["b"]})
    assert picker._main_selector._select.focus_after_init is False
    assert calls == []


@pytest.mark.parametrize("with_callback", [True, False], ids=["on_change", "no-on_change"])
def test_picking_a_column_in_the_special_dropdown(df, with_callback):
    calls = []
    picker = TempColumnsSelector(df, on_change=calls.append if with_callback else None)
    dropdown = pick_in_dropdown(picker, "b")
    names = picker._main_selector
    assert type(names) is Multiselect and picker.children == (names,)
    assert names.value == ["b"] and names._select.focus_after_init is True
    assert picker.get_df_code() == f"{DF_OLD}[['b']]"
    assert dropdown.comm is None  # the replaced dropdown is closed
    assert calls == ([picker] if with_callback else [])


def test_adding_a_label_to_names_switches_and_drops_the_names(df):
    calls = []
    picker = TempColumnsSelector(df, selection={"type": "column_names", "value": ["a", "b"]},
                                 show_first_and_last=True, on_change=calls.append)
    names = choose_names(picker, "a", "b", LAST)
    assert isinstance(picker._special_selector, Last100Columns)
    assert picker.get_selection() == {"type": LAST}
    assert picker.children == (picker._main_selector, picker._special_selector)
    assert names.comm is None and names._select.comm is None
    assert calls == [picker]


def test_changing_names_rebuilds_nothing(df):
    calls = []
    picker = TempColumnsSelector(df, selection={"type": "column_names", "value": ["a"]}, on_change=calls.append)
    names = choose_names(picker, "a", "c")
    assert picker._main_selector is names and picker.value == ["a", "c"]
    choose_names(picker)
    assert picker.get_selection() == {"type": "column_names", "value": []}
    assert picker.get_columns_code() == "[]"
    with pytest.raises(FrameloomError, match="No columns are selected.<br>Please select one or multiple columns"):
        picker.get_df_code()
    assert calls == [picker, picker]


def test_picking_another_label_builds_a_new_selection(df):
    picker = TempColumnsSelector(df, show_first_and_last=True)
    first = picker._special_selector
    dropdown = pick_in_dropdown(picker, LAST)
    assert isinstance(picker._special_selector, Last100Columns) and isinstance(first, First100Columns)
    assert picker._main_selector is not dropdown and picker._main_selector.value == LAST
    assert first.comm is None and dropdown.comm is None


def test_a_column_named_like_a_label_is_a_column():
    frame = pd.DataFrame({ALL: [1], "x": [2]})
    record = {"type": "column_names", "value": [ALL]}
    picker = TempColumnsSelector(frame, selection=record)
    assert picker.has_column_names() and picker.value == [ALL]
    assert picker.get_df_code() == f"{DF_OLD}[['[All columns]']]"
    assert picker.get_selection() == record
    picker.value = ["x", ALL]
    assert picker.value == ["x", ALL] and picker.has_column_names()

    # The dropdown offers the label and, under a text of its own, the column.
    picker = TempColumnsSelector(frame)
    assert option_texts(picker) == [ALL, "[All columns] (column)", "x"]
    pick_in_dropdown(picker, "[All columns] (column)")
    assert picker.get_selection() == record
    choose_names(picker, "[All columns] (column)", "x")
    assert picker.get_selection() == {"type": "column_names", "value": [ALL, "x"]}
    choose_names(picker, ALL, "x")
    assert picker.get_selection() == {"type": ALL} and list(picker.value) == [ALL, "x"]


# The corpus as a step hands it to the picker (through the frame history), and the raw
# frames whose labels are no texts or are odd texts.
PICKER_FRAMES = [pytest.param(name, False, id=name) for name in FRAMES] + [
    pytest.param(name, True, id=f"raw-{name}") for name in ("int_labels", "tuple_labels", "code_labels", "odd_labels")]


@pytest.mark.parametrize(("name", "raw"), PICKER_FRAMES)
def test_hostile_frames(name, raw):
    frame = FRAMES[name]() if raw else DfManager(FRAMES[name]()).get_current_df()
    PROBE.calls = 0
    before = frame.copy()
    labels = list(frame.columns)
    choices = [(label, {"type": label}) for label in (ALL, FIRST, LAST)]
    choices += [("first name", {"type": "column_names", "value": labels[:1]}),
                ("every name", {"type": "column_names", "value": labels})]
    for what, record in choices:
        picker = TempColumnsSelector(frame, selection=record, show_first_and_last=True)
        if picker.has_column_names():
            assert picker.value == record["value"], what
            expected = frame.loc[:, picker.value]
        else:  # a special selection, or its default when there is no name to restore
            label = picker.get_selection()["type"]
            expected = frame.iloc[:, {ALL: slice(None), FIRST: slice(0, 100), LAST: slice(-100, None)}[label]]
        assert list(run(picker.get_columns_code(), frame)) == list(expected.columns), what
        pd.testing.assert_frame_equal(run(picker.get_df_code(), frame), expected, obj=what)
    assert PROBE.calls == 0
    pd.testing.assert_frame_equal(frame, before)


def test_a_closed_picker_frees_its_frame():
    frame = pd.DataFrame({"a": [1], "b": [2]})
    picker = TempColumnsSelector(frame, show_first_and_last=True)
    pick_in_dropdown(picker, "b")
    choose_names(picker, "b", LAST)
    pick_in_dropdown(picker, "a")
    freed = weakref.ref(frame)
    close_widget_tree(picker)  # as a step closes its form
    del picker, frame
    collect_garbage()
    assert freed() is None
