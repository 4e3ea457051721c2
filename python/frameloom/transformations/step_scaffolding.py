"""Building blocks of the steps' forms: groups of rows that grow and shrink, the column
dropdown and the value input.

A group mixes in `SelectorGroupMixin` and implements `create_selector(show_delete_button,
**kwargs)`; it may also define `get_initial_selector()` (its first row) and
`get_new_selector()` (each row added with the add button). Each row mixes in
`SelectorMixin`, which takes the keywords `selector_group` (the group) and
`show_delete_button` and gives the row `delete_selector_button`."""
import ipywidgets as widgets

from frameloom.helper import DF_OLD, FrameloomError, close_widget_tree, escape, string_to_code
from frameloom.widgets import Button, CloseButton, Singleselect, Text


class SelectorGroupMixin:
    """A group of rows with an add button. Call `init_selector_group(add_button_text)` once
    the group's own attributes are set; it makes `selector_group` (the box of the rows,
    holding the first row) and `add_selector_button`."""

    def init_selector_group(self, add_button_text="add"):
        self.selector_group = widgets.VBox([self._make_initial_selector()])
        self.selector_group.add_class("frameloom-selector-group")
        self.add_selector_button = Button(description=add_button_text, icon="plus", style=None,
                                          on_click=self._on_add_selector_click)
        self.add_selector_button.add_class("frameloom-add-selector-button")

    def _make_initial_selector(self):
        get_initial = getattr(self, "get_initial_selector", None)
        if get_initial is not None:
            return get_initial()
        return self.create_selector(show_delete_button=False)

    def create_selector(self, show_delete_button=None, **kwargs):
        raise NotImplementedError

    def get_selectors(self):
        """The rows, in display order."""
        return list(self.selector_group.children)

    def add_selector(self):
        """Add a row, as a click on the add button does; the new row."""
        get_new = getattr(self, "get_new_selector", None)
        selector = get_new() if get_new is not None else self.create_selector(show_delete_button=True)
        self.selector_group.children = (*self.selector_group.children, selector)
        return selector

    def _on_add_selector_click(self, button=None):
        self.add_selector()

    def remove_selector(self, selector):
        """Take `selector` out of the group, as its delete button does, and close it: an open
        row stays in ipywidgets' registry and would keep its step alive."""
        self.selector_group.children = tuple(row for row in self.selector_group.children if row is not selector)
        close_widget_tree(selector)


class SelectorMixin:
    """A row of a group: `selector_group` is the group, `delete_selector_button` the row's
    delete button (an empty placeholder of the same width when the row cannot be deleted,
    so the rows stay aligned)."""

    def __init__(self, *args, selector_group=None, show_delete_button=None, **kwargs):
        self.selector_group = selector_group
        super().__init__(*args, **kwargs)
        if show_delete_button:
            self.delete_selector_button = CloseButton(on_click=self._on_delete_selector_click)
            self.delete_selector_button.add_class("frameloom-delete-selector-button")
        else:
            self.delete_selector_button = widgets.Box(layout=widgets.Layout(width="28px"))

    def _on_delete_selector_click(self, button=None):
        self.delete_selector()

    def delete_selector(self):
        """Remove this row from its group, as a click on its delete button does."""
        self.selector_group.remove_selector(self)


class SingleColumnSelector(Singleselect):
    """A dropdown of column names; `value` is the chosen column's label itself."""

    def __init__(self, options=(), value=None, placeholder="Choose column", **kwargs):
        super().__init__(options=[(str(column), column) for column in options], value=value,
                         placeholder=placeholder, **kwargs)


# What a value input can hold: a typed value, another column, or a missing value.
_TYPED_VALUE = "value"
_COLUMN_VALUE = "column"
_MISSING_VALUE = "missing"


def _typed_value_code(text, series):
    """The literal of the text the user typed, as the column's kind reads it: numbers for
    numeric columns, True/False for booleans, timestamps for datetimes, text otherwise."""
    from pandas.api import types

    dtype = None if series is None else series.dtype
    if dtype is not None and types.is_bool_dtype(dtype):
        word = text.strip().lower()
        if word in ("true", "1"):
            return "True"
        if word in ("false", "0"):
            return "False"
        raise FrameloomError(f"'{escape(text)}' is not a boolean value.<br>Please type True or False")
    if dtype is not None and types.is_datetime64_any_dtype(dtype):
        import pandas as pd

        try:
            pd.Timestamp(text.strip())
        except (ValueError, TypeError):
            raise FrameloomError(f"'{escape(text)}' is not a date or time.<br>"
                                 "Please type it like 2024-12-31 or 2024-12-31 23:59") from None
        return f"pd.Timestamp({string_to_code(text.strip())})"
    number = _as_number(text)
    if dtype is not None and types.is_numeric_dtype(dtype):
        if number is None:
            raise FrameloomError(f"'{escape(text)}' is not a number.<br>Please type a number, e.g. 42 or 3.14")
        return string_to_code(number)
    if dtype is None and number is not None:
        return string_to_code(number)
    return string_to_code(text)


def _as_number(text):
    stripped = text.strip()
    for convert in (int, float):
        try:
            return convert(stripped)
        except ValueError:
            pass
    return None


class ValueSelector(widgets.HBox):
    """Input of one value for generated code: a typed value (read as the column's kind
    reads it), another column of the frame, or a missing value.

    transformation: the step. series: the column the value is meant for (its dtype decides
    how a typed value is read). columns: the frame's column labels offered as values.
    `get_value_code()` gives the value as code, `get_value_description()` as HTML text."""

    def __init__(self, transformation=None, series=None, columns=None, show_column=True, show_missing_value=True,
                 focus_after_init=False, **kwargs):
        super().__init__(**kwargs)
        self.transformation = transformation
        self.series = series
        self.columns = list(columns) if columns is not None else []
        kinds = [("Value", _TYPED_VALUE)]
        if show_column and self.columns:
            kinds.append(("Column", _COLUMN_VALUE))
        if show_missing_value:
            kinds.append(("Missing value", _MISSING_VALUE))
        self.kind_dropdown = Singleselect(options=kinds, value=_TYPED_VALUE, width="sm",
                                          on_change=self._update_input)
        self.value_input = Text(placeholder="Value", width="md", focus_after_init=focus_after_init,
                                execute=transformation if hasattr(transformation, "execute") else None)
        self.column_dropdown = SingleColumnSelector(options=self.columns, set_soft_value=True, width="md")
        self._update_input()

    def _update_input(self, *args):
        kind = self.kind_dropdown.value
        shown = {_TYPED_VALUE: [self.value_input], _COLUMN_VALUE: [self.column_dropdown]}.get(kind, [])
        self.children = [*([self.kind_dropdown] if len(self.kind_dropdown.options) > 1 else []), *shown]

    def close(self):
        """Close the input with the inputs it is not showing: open, they would keep the step.
        Their layouts and styles go with them, as its own does."""
        for widget in (self.kind_dropdown, self.value_input, self.column_dropdown):
            close_widget_tree(widget)
        self.layout.close()
        super().close()

    def get_value_code(self):
        kind = self.kind_dropdown.value
        if kind == _COLUMN_VALUE:
            return f"{DF_OLD}[{string_to_code(self.column_dropdown.value)}]"
        if kind == _MISSING_VALUE:
            from pandas.api import types

            if self.series is not None and types.is_datetime64_any_dtype(self.series.dtype):
                return "pd.NaT"
            return "np.nan"
        return _typed_value_code(self.value_input.value, self.series)

    def get_value_description(self):
        kind = self.kind_dropdown.value
        if kind == _COLUMN_VALUE:
            return f"column {escape(self.column_dropdown.value)}"
        if kind == _MISSING_VALUE:
            return "missing value"
        return f"'{escape(self.value_input.value)}'"

    def test_set_value(self, value):
        """Type `value`, as the user would."""
        self.kind_dropdown.value = _TYPED_VALUE
        self.value_input.value = str(value)
