"""The key/value editor: keys and values edited row by row in two layouts, rows added and
deleted with the buttons, and the mapping of the accepted rows."""
import ipywidgets as widgets
import pytest

from frameloom.widget_combinations import DictInput, IndentationDictItem, ListInput, SideBySideDictItem
from frameloom.widget_combinations.mapping_editor import _BaseDictItem
from frameloom.widgets import CloseButton, Text


class RecordedText(Text):
    """A text input that keeps the keywords it was built with."""

    built = []

    def __init__(self, **kwargs):
        self.given = dict(kwargs)
        RecordedText.built.append(self)
        super().__init__(**kwargs)


def fill_rows(editor, pairs):
    """Type (key, value) into the rows, each further row added with the add button."""
    for i, (key, value) in enumerate(pairs):
        if i:
            editor.add_selector_button.click()
        row = editor.get_selectors()[-1]
        row.key_item.value, row.value_item.value = key, value


def accept(value):
    return True


@pytest.mark.parametrize(("pairs", "key_is_valid", "value_is_valid", "expected"), [
    pytest.param([("A", "1"), ("B", "2"), ("A", "3")], accept, accept, [("A", "3"), ("B", "2")],
                 id="equal-keys-last-value-in-first-place"),
    pytest.param([("", "1"), ("k", "2")], bool, accept, [("k", "2")], id="rejected-key"),
    pytest.param([("a", ""), ("b", "x")], accept, bool, [("b", "x")], id="accepted-key-rejected-value"),
    pytest.param([("a", "1"), ("b", "2")], lambda key: 0, accept, [], id="none-accepted"),
    pytest.param([("", "")], None, None, [("", "")], id="default-validators-accept-all"),
])
def test_value_maps_the_accepted_rows(pairs, key_is_valid, value_is_valid, expected):
    judged = []

    def judging(value):
        judged.append(value)
        return value_is_valid(value)

    validators = {"key_is_valid": key_is_valid, "value_is_valid": judging} if key_is_valid else {}
    editor = DictInput(key_class=Text, value_class=Text, **validators)
    fill_rows(editor, pairs)
    judged.clear()
    assert list(editor.value.items()) == expected
    # A value is judged only once its key passed.
    assert judged == ([value for key, value in pairs if key_is_valid(key)] if key_is_valid else [])


def test_layouts():
    side = DictInput(key_class=Text, value_class=Text).get_selectors()[0]
    assert type(side) is SideBySideDictItem
    assert side.children == (side.key_item, side.value_item, side.delete_selector_button)

    editor = DictInput(item_class=IndentationDictItem, key_class=Text, value_class=Text)
    editor.add_selector_button.click()
    for row in editor.get_selectors():
        assert type(row) is IndentationDictItem
        block, delete = row.children
        assert delete is row.delete_selector_button  # beside both lines
        key, line = block.children
        indentation, value = line.children
        assert key is row.key_item and value is row.value_item
        assert indentation.value == "&nbsp;" * 12
        assert "frameloom-overflow-visible" in row._dom_classes


def test_rows_are_added_and_deleted_with_the_buttons():
    header = widgets.HTML("New labels")
    editor = DictInput(header=header, add_button_text="add label", key_class=Text, value_class=Text)
    assert editor.children == (header, editor.selector_group, editor.add_selector_button)
    assert editor.add_selector_button.description == "add label"
    fill_rows(editor, [("a", "A"), ("b", "B"), ("c", "C")])
    rows = editor.get_selectors()
    assert not isinstance(rows[0].delete_selector_button, CloseButton)  # the first row stays
    assert [row.key_item.focus_after_init for row in rows] == [False, True, True]
    rows[1].delete_selector_button.click()
    assert editor.value == {"a": "A", "c": "C"}
    assert rows[1].key_item.comm is None and rows[1].value_item.comm is None  # closed with their row


def test_focus_reaches_the_key_input_only():
    key_kwargs = {"focus_after_init": True, "placeholder": "column"}
    editor = DictInput(key_class=RecordedText, key_kwargs=key_kwargs, value_class=RecordedText)
    row = editor.get_selectors()[0]
    assert row.key_item.given == {"focus_after_init": False, "placeholder": "column"}
    assert key_kwargs["focus_after_init"] is True  # the caller's mapping stays as it was
    assert row.value_item.given == {}

    editor = DictInput(key_class=Text, value_class=RecordedText, value_kwargs={"focus_after_init": True},
                       focus_after_init=True)
    row = editor.get_selectors()[0]
    assert row.key_item.focus_after_init is True
    assert row.value_item.given == {"focus_after_init": True}


@pytest.mark.parametrize(("value_is_valid", "expected"), [
    pytest.param(accept, {"a": ["x", "y"], "b": []}, id="an-empty-list-counts"),
    pytest.param(bool, {"a": ["x", "y"]}, id="an-empty-list-rejected"),
])
def test_a_list_editor_as_value(value_is_valid, expected):
    editor = DictInput(item_class=IndentationDictItem, key_class=Text, value_class=ListInput,
                       value_kwargs={"item_class": Text, "item_is_valid": bool}, value_is_valid=value_is_valid)
    first = editor.get_selectors()[0]
    first.key_item.value = "a"
    items = first.value_item
    assert items.focus_after_init is False and items.children[0].children == ()  # built from value_kwargs alone
    for text in ("x", "", "y"):
        items.get_selectors()[-1].item_input.value = text
        items.add_selector_button.click()
    editor.add_selector_button.click()
    editor.get_selectors()[-1].key_item.value = "b"
    assert editor.value == expected


def test_a_row_of_the_base_class_fails_after_its_inputs():
    RecordedText.built.clear()
    with pytest.raises(NotImplementedError):
        DictInput(item_class=_BaseDictItem, key_class=RecordedText, value_class=RecordedText)
    assert len(RecordedText.built) == 2


@pytest.mark.parametrize(("kwargs", "message"), [
    pytest.param({"value_class": Text}, "SideBySideDictItem\\(\\) missing the keyword 'key_class'", id="no-key-class"),
    pytest.param({"key_class": Text}, "missing the keyword 'value_class'", id="no-value-class"),
    pytest.param({"key_class": Text, "value_class": Text, "value_kwargs": "x"},
                 "value_kwargs must be a mapping of keywords, not str", id="value-kwargs-not-a-mapping"),
])
def test_a_row_that_cannot_be_built(kwargs, message):
    with pytest.raises(TypeError, match=message):
        DictInput(**kwargs)


def test_a_key_that_cannot_be_a_dictionary_key():
    editor = DictInput(key_class=ListInput, key_kwargs={"item_class": Text}, value_class=Text)
    with pytest.raises(TypeError, match="unhashable"):
        editor.value
