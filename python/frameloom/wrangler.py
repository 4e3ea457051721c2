"""The interface shell: what a displayed DataFrame opens into.

One shell per frame: it owns the frame's history manager (`DfManager`) and shows

- a toolbar with the step catalogue's search box, undo and redo;
- the tabs (`parent_tabs`): "Data", the windowed grid of the current frame, "History", the
  steps with "Edit last step" and the code of all steps, and the tabs that views open;
- the side window (`side_window_outlet`), where a chosen step shows itself;
- the full-size outlet (`full_parent_modal_outlet`), shown over the whole interface.

Outlets and tabs, for the step and view bases
    A step or view is shown in an `Outlet` with ``step.add_to(outlet)``; its ``render()``
    then calls the base's ``set_title(text)`` and ``set_content(*widgets)``, which land in
    ``outlet.set_title(text)`` and ``outlet.set_content(*widgets)``. Assigning
    ``outlet.children`` sets the content as well. ``outlet.hide()`` closes an outlet.
    A view that opens a tab of its own (``render_in(parent_tabs)``) asks
    ``parent_tabs.new_tab()`` for an outlet: its title is the tab's title, and the tab has a
    close button.

The live code export reaches the notebook through the grid (`grid.send`).
"""
import ipywidgets as widgets
from traitlets import Unicode, validate

from frameloom import __widgets_version__
from frameloom.frame_history import DfManager
from frameloom.helper import escape, log_error, notification
from frameloom.step_catalogue import build_catalogue
from frameloom.widgets import Button, CloseButton, CopyButton
from frameloom.widgets.grid import Grid
from frameloom.widgets.step_picker import StepPicker
from frameloom.widgets.tabs import Tab

# The grid's height in rows, header included: a small frame takes less.
GRID_ROWS = 18


class Outlet(widgets.VBox):
    """Where a step or a view shows itself: a title and a close button above its content.

    Hidden while it shows nothing; `set_content` (or assigning `children`) shows it."""

    def __init__(self, css_class, closable=True):
        self.title = widgets.Label()
        self.title.add_class("frameloom-outlet-title")
        self.close_button = CloseButton(tooltip="Close", on_click=lambda _: self.close())
        self.close_button.layout.display = None if closable else "none"
        self.header = widgets.HBox([self.title, self.close_button])
        self.header.add_class("frameloom-outlet-header")
        self.content = widgets.VBox()
        self.content.add_class("frameloom-outlet-content")
        super().__init__(children=[self.header, self.content])
        self.add_class("frameloom-outlet")
        self.add_class(css_class)
        self.hide()

    @validate("children")
    def _as_content(self, proposal):
        # Callers that treat the outlet as a plain box (assigning `children`) get their
        # widgets shown as its content, under the title bar.
        children = proposal["value"]
        if tuple(children[:1]) == (self.header,):
            return children
        self.set_content(*children)
        return (self.header, self.content)

    def set_title(self, title):
        """Show `title` (a text, shown as it stands) above the content."""
        self.title.value = "" if title is None else str(title)

    def set_content(self, *widgets_):
        """Show `widgets_` in the outlet, in the order given, and open it."""
        self.content.children = widgets_
        self.show()

    def show(self):
        self.remove_class("frameloom-hidden")

    def hide(self):
        self.add_class("frameloom-hidden")

    def is_shown(self):
        return "frameloom-hidden" not in self._dom_classes

    def close(self):
        """Hide the outlet and let go of what it showed."""
        self.hide()
        self.title.value = ""
        self.content.children = ()


class TabPage(Outlet):
    """The outlet of one tab: its title is the tab's, and hiding it closes the tab."""

    def __init__(self, tab_section, header):
        self.tab_section = tab_section
        self.tab_header = header
        super().__init__("frameloom-tab-page", closable=False)
        self.header.add_class("frameloom-hidden")  # the tab header carries title and close button
        self.show()

    def set_title(self, title):
        super().set_title(title)
        self.tab_header.title = self.title.value

    def hide(self):
        self.tab_section.close_tab(self)

    def close(self):
        self.hide()


class TabSection(widgets.VBox):
    """The interface's tabs: "Data" (the grid), "History", and the tabs views open."""

    def __init__(self, wrangler):
        self.wrangler = wrangler
        self.bar = widgets.HBox()
        self.bar.add_class("frameloom-tab-bar")
        self.pages = widgets.VBox()
        self.pages.add_class("frameloom-tab-pages")
        super().__init__(children=[self.bar, self.pages])
        self.add_class("frameloom-tab-section")
        self._tabs = []  # (header, holder, page), in the order shown
        self._selected = None
        self.history = widgets.VBox()
        self.history.add_class("frameloom-history")
        self._add(Tab("Data", closable=False), wrangler.grid)
        self._add(Tab("History", closable=False), self.history)
        self.select(wrangler.grid)

    def _add(self, header, page):
        header.on_click(lambda _: self.select(page))
        header.on_close(lambda _: self.close_tab(page))
        # Pages not selected stay in the page, hidden: the grid's view must exist to write
        # the live code export into the notebook cell.
        holder = widgets.VBox([page])
        holder.add_class("frameloom-tab-holder")
        self._tabs.append((header, holder, page))
        self._show_tabs()

    def _show_tabs(self):
        self.bar.children = [header for header, _, _ in self._tabs]
        self.pages.children = [holder for _, holder, _ in self._tabs]

    def new_tab(self, title="", closable=True):
        """A new tab, selected, and its outlet, for a view to show itself in."""
        header = Tab(title, closable)
        page = TabPage(self, header)
        self._add(header, page)
        self.select(page)
        return page

    def titles(self):
        """The titles of the tabs, in order."""
        return [header.title for header, _, _ in self._tabs]

    def selected(self):
        """The page of the selected tab."""
        return self._selected

    def select(self, page):
        """Show the tab of `page`."""
        for header, holder, tab_page in self._tabs:
            chosen = tab_page is page
            (header.add_class if chosen else header.remove_class)("frameloom-tab-selected")
            (holder.remove_class if chosen else holder.add_class)("frameloom-hidden")
        self._selected = page

    def close_tab(self, page):
        """Remove the tab of `page` (only a closable one); its left neighbour is shown."""
        for position, (header, _, tab_page) in enumerate(self._tabs):
            if tab_page is page and header.closable:
                del self._tabs[position]
                self._show_tabs()
                if self._selected is page:
                    self.select(self._tabs[position - 1][2])
                return

    def df_did_change(self):
        """Show the history and the code of all steps as they are now."""
        history = self.wrangler.frame_history
        code = history.get_transformations_code()
        if code:
            export = [widgets.HTML("<b>Code of all steps</b>"),
                      CopyButton(copy_string=code, description="Copy code"),
                      widgets.HTML(f"<pre class='frameloom-code'>{escape(code)}</pre>")]
        else:
            export = [widgets.HTML("There is no code to export yet: the history holds no step.")]
        self.history.children = [history.render_steps(), *export]


@widgets.register
class Wrangler(widgets.VBox):
    """The interface of one frame. Build it with `create_dataframe_ui`."""

    _model_name = Unicode("FlmShellModel").tag(sync=True)
    _view_name = Unicode("FlmShellView").tag(sync=True)
    _model_module = Unicode("frameloom").tag(sync=True)
    _view_module = Unicode("frameloom").tag(sync=True)
    _model_module_version = Unicode(__widgets_version__).tag(sync=True)
    _view_module_version = Unicode(__widgets_version__).tag(sync=True)

    def __init__(self, df, symbols=None, df_name=None, origin=None):
        super().__init__()
        self.origin = origin
        # An empty dict makes the manager use the kernel's own variables.
        self.frame_history = DfManager(df, symbols={} if symbols is None else symbols, df_name=df_name)
        # The grid's view records the notebook cell's source and writes the live code export
        # (`grid.send`) into that cell.
        self.grid = Grid(self.frame_history.get_current_df(), record_cell_source=True,
                         max_visible_rows=GRID_ROWS)
        self.grid.observe(self._record_initial_user_code, names="cell_source")
        self.catalogue = build_catalogue()
        self.step_picker = StepPicker([{"label": item.label, "description": item.description}
                                       for item in self.catalogue], on_choose=self.open_step)
        self.undo_button = Button(description="Undo", icon="undo", on_click=self._undo,
                                  layout=widgets.Layout(width="auto"))
        self.redo_button = Button(description="Redo", icon="repeat", on_click=self._redo,
                                  layout=widgets.Layout(width="auto"))
        self.side_window_outlet = Outlet("frameloom-side-window")
        self.full_parent_modal_outlet = Outlet("frameloom-modal")
        self.parent_tabs = TabSection(self)
        self.frame_history.register_wrangler(self)
        self.frame_history.register_tab_section(self.parent_tabs)
        toolbar = widgets.HBox([self.step_picker, self.undo_button, self.redo_button])
        toolbar.add_class("frameloom-toolbar")
        body = widgets.HBox([self.parent_tabs, self.side_window_outlet])
        body.add_class("frameloom-body")
        self.children = [toolbar, body, self.full_parent_modal_outlet]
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
        self.grid.set_frame(self.frame_history.get_current_df())
        self._update_buttons()

    def open_step(self, position):
        """Build the catalogue's step at `position` on the current frame and show it in the
        side window."""
        item = self.catalogue[position]
        outlet = self.side_window_outlet
        outlet.close()
        try:
            step = item.step_class(self.frame_history)
            step.add_to(outlet)
        except Exception as error:  # noqa: BLE001 - shown to the user and logged
            log_error("wrangler", item.label, f"opening the step {item.label!r} failed", error)
            outlet.set_title(item.label)
            outlet.set_content(notification(
                f"frameloom could not open {escape(item.label)}: {escape(type(error).__name__)}. "
                "The details are in the error log.", type="error"))
            return
        if not outlet.title.value:
            outlet.set_title(item.label)
        outlet.show()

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
        # A step open in the side window was built on the frame that undo or redo replaces.
        self.side_window_outlet.close()
        # Widget callbacks swallow exceptions: say what failed where the user looks.
        try:
            move()
        except Exception as error:  # noqa: BLE001 - shown to the user and logged
            log_error("wrangler", name, f"{name} failed", error)
            self.side_window_outlet.set_title(name.capitalize())
            self.side_window_outlet.set_content(notification(
                f"frameloom could not {name}: {type(error).__name__}. The details are in the error log.",
                type="error"))


def create_dataframe_ui(df, symbols=None, df_name=None, origin=None):
    """The interface widget for `df`.

    symbols: the kernel's variables (None or empty: the running kernel's own);
    df_name: the frame's variable name (None: guessed); origin: what opened it."""
    return Wrangler(df, symbols=symbols, df_name=df_name, origin=origin)
