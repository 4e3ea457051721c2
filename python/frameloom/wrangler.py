"""The interface shell: what a displayed DataFrame opens into.

One shell per frame: it owns the frame's history manager (`DfManager`), shows the current
frame's first rows in its grid, the history of steps, and undo/redo buttons. Steps and views
show themselves in its outlets; the live code export reaches the notebook through its grid.
"""
import ipywidgets as widgets

from frameloom.frame_history import DfManager
from frameloom.helper import log_error, notification
from frameloom.widgets import Button
from frameloom.widgets.grid import Grid

# The preview is a glance, not the table: a huge or very wide frame stays cheap to show.
PREVIEW_ROWS = 10
PREVIEW_COLUMNS = 50


def preview_html(df):
    """The HTML of the first rows of `df` with its size; labels and values are escaped."""
    rows, columns = df.shape
    table = df.head(PREVIEW_ROWS).to_html(max_cols=PREVIEW_COLUMNS, escape=True)
    return f"<p>{rows:,} rows &times; {columns:,} columns</p>{table}"


class TabSection(widgets.Tab):
    """The shell's tabs: the frame ("Data") and the history of its steps ("History")."""

    def __init__(self, wrangler):
        self.wrangler = wrangler
        self.history = widgets.VBox()
        super().__init__(children=[wrangler.grid, self.history], titles=["Data", "History"])

    def df_did_change(self):
        """Show the history as it is now."""
        self.history.children = [self.wrangler.frame_history.render_steps()]


class Wrangler(widgets.VBox):
    """The interface of one frame. Build it with `create_dataframe_ui`."""

    def __init__(self, df, symbols=None, df_name=None, origin=None):
        super().__init__()
        self.origin = origin
        # An empty dict makes the manager use the kernel's own variables.
        self.frame_history = DfManager(df, symbols={} if symbols is None else symbols, df_name=df_name)
        self.preview = widgets.HTML()
        # The grid's view records the notebook cell's source and writes the live code export
        # (`grid.send`) into that cell.
        self.grid = Grid([self.preview])
        self.grid.observe(self._record_initial_user_code, names="cell_source")
        self.undo_button = Button(description="Undo", icon="undo", on_click=self._undo)
        self.redo_button = Button(description="Redo", icon="repeat", on_click=self._redo)
        self.side_window_outlet = widgets.VBox()
        self.full_parent_modal_outlet = widgets.VBox()
        self.parent_tabs = TabSection(self)
        self.frame_history.register_wrangler(self)
        self.frame_history.register_tab_section(self.parent_tabs)
        self.children = [
            widgets.HBox([self.undo_button, self.redo_button]),
            self.parent_tabs,
            self.side_window_outlet,
            self.full_parent_modal_outlet,
        ]
        self._update_buttons()

    def _record_initial_user_code(self, change):
        # The cell's source when the interface was first shown is the user's own code: the
        # cell keeps it in front of the exported steps and gets it back when all are undone.
        self.frame_history.set_initial_user_code(change["new"])

    def show_ui(self):
        """Called whenever the interface is shown: draw the current frame and history."""
        self.df_did_change()
        self.parent_tabs.df_did_change()

    def df_did_change(self):
        """The history changed: show the current frame and what undo and redo can do."""
        self.preview.value = preview_html(self.frame_history.get_current_df())
        self._update_buttons()

    def _update_buttons(self):
        self.undo_button.disabled = not self.frame_history.undo_is_possible()
        self.redo_button.disabled = not self.frame_history.redo_is_possible()

    def _undo(self, button=None):
        if self.frame_history.undo_is_possible():
            self._run(self.frame_history.undo, "undo")

    def _redo(self, button=None):
        if self.frame_history.redo_is_possible():
            self._run(self.frame_history.redo, "redo")

    def _run(self, move, name):
        # Widget callbacks swallow exceptions: say what failed where the user looks.
        try:
            move()
        except Exception as error:  # noqa: BLE001 - shown to the user and logged
            log_error("wrangler", name, f"{name} failed", error)
            self.side_window_outlet.children = [notification(
                f"frameloom could not {name}: {type(error).__name__}. The details are in the error log.",
                type="error")]


def create_dataframe_ui(df, symbols=None, df_name=None, origin=None):
    """The interface widget for `df`.

    symbols: the kernel's variables (None or empty: the running kernel's own);
    df_name: the frame's variable name (None: guessed); origin: what opened it."""
    return Wrangler(df, symbols=symbols, df_name=df_name, origin=origin)
