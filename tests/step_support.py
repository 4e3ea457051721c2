"""A trivial step for the shell's tests, apart from the real steps: it copies a column.

Self-contained, so the browser tests can run it as a module in a notebook's kernel."""
import time

import ipywidgets

from frameloom import helper
from frameloom.helper import DF_NEW, DF_OLD, string_to_code


class CopyColumn(helper.Transformation):
    """Copy a column under a new name. `seconds`: how long a run takes (a slow step)."""

    seconds = 0.0

    def __init__(self, frame_history=None, **kwargs):
        super().__init__(frame_history, **kwargs)
        columns = list(self.get_df().columns)
        self.source = ipywidgets.Dropdown(options=columns, value=columns[0] if columns else None,
                                          description="Column")
        self.new_name = ipywidgets.Text(value="copy", description="New name")

    def render(self):
        self.set_title("Copy column")
        self.set_content(self.source, self.new_name)

    def get_code(self):
        time.sleep(self.seconds)
        new, source = string_to_code(self.new_name.value), string_to_code(self.source.value)
        return f"{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}[{new}] = {DF_OLD}[{source}]"

    def get_description(self):
        return f"Copy <b>{helper.escape(self.source.value)}</b> to <b>{helper.escape(self.new_name.value)}</b>"
