"""A trivial step for the shell's tests until the real steps exist: it copies a column.

Self-contained, so the browser tests can run this file's text in a notebook's kernel."""
import time

import ipywidgets

from frameloom import helper
from frameloom.helper import DF_NEW, DF_OLD, string_to_code
from frameloom.widgets import Button


class CopyColumn(helper.Transformation):
    """Copy a column under a new name. `seconds`: how long a run takes (a slow step)."""

    seconds = 0.0

    def __init__(self, frame_history=None, **kwargs):
        super().__init__(frame_history, **kwargs)
        columns = list(self.get_df().columns)
        self.source = ipywidgets.Dropdown(options=columns, value=columns[0] if columns else None,
                                          description="Column")
        self.new_name = ipywidgets.Text(value="copy", description="New name")
        self.run_button = Button(description="Copy", style="primary", on_click=lambda _: self.execute())

    # The step base of an older checkout lacks these two; the shell's outlets take the same.
    if not hasattr(helper.Transformation, "set_content"):
        def set_title(self, title):
            self.outlet.set_title(title)

        def set_content(self, *widgets):
            self.outlet.set_content(*widgets)

    def render(self):
        self.set_title("Copy column")
        self.set_content(self.source, self.new_name, self.run_button)

    def get_code(self):
        time.sleep(self.seconds)
        new, source = string_to_code(self.new_name.value), string_to_code(self.source.value)
        return f"{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}[{new}] = {DF_OLD}[{source}]"

    def get_description(self):
        return f"Copy <b>{helper.escape(self.source.value)}</b> to <b>{helper.escape(self.new_name.value)}</b>"
