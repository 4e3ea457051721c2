"""The list editor: values edited row by row, rows added and deleted with the buttons,
and the values of the accepted rows."""
import ipywidgets as widgets
import pytest

from frameloom.widget_combinations import ListInput
from frameloom.widget_combinations.sequence_editor import ListItem
from frameloom.widgets import CloseButton, Singleselect, Text


class RecordedText(Text):
    """A text input that keeps the keywords it was built with."""

    def __init__(self, **kwargs):
        self.given = dict(kwargs)
        super().__init__(**kwargs)


def type_rows(editor, values):
    """Put `values` into the rows' inputs, each further row added with the add button."""
    for i, value in enumerate(values):
        if i:
            editor.add_selector_button.click()
        editor.get_selectors()[-1].item_input.value = value


@pytest.mark.parametrize(("texts", "item_is_valid", "expected"), [
    pytest.param([""], None, [""], id="an-empty-row-counts"),
    pytest.param(["a", "", "a"], None, ["a", "", "a"], id="duplicates-and-empty-texts-kept"),
    pytest.param(["x", " ", "y"], str.strip, ["x", "y"], id="a-text-result-decides-by-truth"),
    pytest.param(["1", "0", "2"], int, ["1", "2"], id="a-zero-result-rejects"),
    pytest.param(["a", "b"], lambda value: None, [], id="none-accepted"),
])
def test_value_holds_the_accepted_rows_in_order(texts, item_is_valid, expected):
    judged = []

    def counting(value):
        judged.append(value)
        return item_is_valid(value)

    editor = ListInput(item_class=Text, **({"item_is_valid": counting} if item_is_valid else {}))
    type_rows(editor, texts)
    judged.clear()
    assert editor.value == expected
    assert judged == (texts if item_is_valid else [])  # once per row and read


def test_values_of_any_type_are_taken_unchanged():
    options = [("one", 1), ("pair", (2, "b")), ("none", None)]
    editor = ListInput(item_class=Singleselect, item_kwargs={"options": options})
    type_rows(editor, [(2, "b"), 1, None])
    assert editor.value == [(2, "b"), 1, None]


def test_rows_are_added_and_deleted_with_the_buttons():
    header = widgets.HTML("Colours")
    editor = ListInput(header=header, add_button_text="add colour", item_class=RecordedText)
    assert editor.children == (header, editor.selector_group, editor.add_selector_button)
    assert editor.add_selector_button.description == "add colour"
    first = editor.get_selectors()[0]
    assert not isinstance(first.delete_selector_button, CloseButton)  # the first row stays
    type_rows(editor, ["red", "green", "blue"])
    rows = editor.get_selectors()
    assert [row.item_input.focus_after_init for row in rows] == [False, True, True]
    assert all(isinstance(row.delete_selector_button, CloseButton) for row in rows[1:])
    assert all(row.children == (row.item_input, row.delete_selector_button) for row in rows)
    assert all("frameloom-overflow-visible" in w._dom_classes for w in (editor, *rows))

    rows[1].delete_selector_button.click()
    assert editor.value == ["red", "blue"]
    assert rows[1].item_input.comm is None  # closed with its row
    editor.add_selector_button.click()
    editor.get_selectors()[-1].item_input.value = "black"
    assert editor.value == ["red", "blue", "black"]


def test_keywords_reach_the_rows_inputs():
    item_kwargs = {"focus_after_init": True, "placeholder": "colour"}
    editor = ListInput(item_class=RecordedText, item_kwargs=item_kwargs)
    first = editor.get_selectors()[0].item_input
    assert first.given == {"focus_after_init": False, "placeholder": "colour"}
    assert item_kwargs["focus_after_init"] is True  # the caller's mapping stays as it was

    own = editor.create_selector(item_kwargs={"placeholder": "own"})
    assert own.item_input.given == {"focus_after_init": True, "placeholder": "own"}
    assert isinstance(own, ListItem) and own.selector_group is editor
    editor.add_selector_button.click()
    assert editor.get_selectors()[-1].item_input.placeholder == "colour"

    assert ListInput(item_class=Text, focus_after_init=True).get_selectors()[0].item_input.focus_after_init
    headers = [ListInput(item_class=Text).children[0] for _ in range(2)]
    assert all(type(h) is widgets.VBox and h.children == () for h in headers) and headers[0] is not headers[1]


def failing(value):
    raise ZeroDivisionError("validator")


@pytest.mark.parametrize(("kwargs", "error", "message"), [
    pytest.param({}, TypeError, "ListItem\\(\\) missing the keyword 'item_class'", id="no-item-class"),
    pytest.param({"item_class": Text, "item_kwargs": [("value", "a")]}, TypeError,
                 "item_kwargs must be a mapping of keywords, not list", id="item-kwargs-not-a-mapping"),
])
def test_a_row_that_cannot_be_built(kwargs, error, message):
    with pytest.raises(error, match=message):
        ListInput(**kwargs)


def test_a_failing_validator_passes_out_of_value():
    editor = ListInput(item_class=Text, item_is_valid=failing)
    with pytest.raises(ZeroDivisionError, match="validator"):
        editor.value
