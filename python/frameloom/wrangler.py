"""The interface shell: what a displayed DataFrame opens into.

One shell per frame: it owns the frame's history manager (`DfManager`) and shows

- a toolbar with the step catalogue's search box, the loaders ("Load data": a loader opens
  in the side window, "Load CSV" and "Load Excel" with their file chooser in the full-size
  outlet, and the frame a loader loads becomes the interface's frame), "Explore" (the
  overview of the frame in a new tab), "Create chart" (a chart builder in a new "Chart"
  tab), "Export" (the export menu in the side window), undo and redo;
- the tabs (`parent_tabs`): "Data", the windowed grid of the current frame, "History", the
  steps with "Edit last step" and the code of all steps, and the tabs that views open;
- the side window (`side_window_outlet`), where a chosen step shows itself;
- the full-size outlet (`full_parent_modal_outlet`), shown over the whole interface.

Outlets and tabs, for the step and view bases
    A step or view shows its window in an `Outlet` with ``outlet.show(widget)``;
    ``outlet.show(None)`` or ``outlet.hide()`` empties and hides it (a step that ran gives way
    to the grid). ``parent_tabs.open_tab(title, widget)`` opens a view in a new tab, which the
    user closes with its close button.

The live code export reaches the notebook through the grid (`grid.export_code`), whose state
it is: a page that shows the interface later writes it into the cell too.
"""
import contextlib
import functools

import ipywidgets as widgets
import traitlets

from frameloom import _views, _warm_up
from frameloom._quoting import free_variable_name
from frameloom._running import _default_name_still_free
from frameloom.widgets._identity import identity_traits
from frameloom.frame_history import DfManager
from frameloom.helper import (DisplayFailure, _interruptible, _load_frame, close_widget, close_widget_tree, escape,
                              log_action, log_error, notification, page_serves_plotly_widget)
from frameloom.step_catalogue import LOADER_DISCOVERERS, LOADERS, build_catalogue
from frameloom.tab_strip import TabStrip
from frameloom.widgets import Button, CloseButton, CopyButton
from frameloom.widgets.grid import Grid
from frameloom.widgets.step_picker import StepPicker
from frameloom.widgets.tabs import Tab

# The grid's height in rows, header included: a small frame takes less.
GRID_ROWS = 18

# The file loaders: a file chooser beside the options of the chosen file. They take their
# format's options panel (their `options_embeddable`) and `on_open_file` instead of the
# loader base's keywords.
def _file_loader_options(loader_class):
    """The options panel factory of a file loader class, or None for any other loader."""
    return getattr(loader_class, "options_embeddable", None)


class Outlet(widgets.VBox):
    """Where a step or a view shows its window, with a close button; hidden while empty.

    `on_replace(widget)`, when given, is called with each widget the outlet stops showing;
    `on_put_away(step)`, when given, puts away a step that ran here (see `put_away`)."""

    def __init__(self, css_class, on_replace=None, on_put_away=None):
        self.close_button = CloseButton(tooltip="Close", on_click=lambda _: self.hide())
        self.close_button.add_class("frameloom-outlet-close")
        self.content = widgets.VBox()
        self.content.add_class("frameloom-outlet-content")
        self._on_replace = on_replace
        self._on_put_away = on_put_away
        super().__init__(children=[self.close_button, self.content])
        self.add_class("frameloom-outlet")
        self.add_class(css_class)
        self.add_class("frameloom-hidden")

    def show(self, widget):
        """Show `widget` alone, or, for None, nothing: the outlet hides."""
        (old,) = self.content.children or (None,)
        self.content.children = () if widget is None else (widget,)
        (self.add_class if widget is None else self.remove_class)("frameloom-hidden")
        if old is not None and old is not widget and self._on_replace is not None:
            self._on_replace(old)

    def set_content(self, widget):
        """Show `widget` alone, as `show` does: what a step puts in its outlet."""
        self.show(widget)

    def hide(self):
        """Empty and hide the outlet."""
        self.show(None)

    def shown(self):
        """The widget the outlet shows, or None."""
        return self.content.children[0] if self.content.children else None

    def put_away(self, step):
        """Put away `step`, a step of this outlet that ran and whose window has given way (or
        was never shown): as `on_put_away(step)` does, else at once (`let_go`)."""
        if self._on_put_away is None:
            step.let_go()
        else:
            self._on_put_away(step)


class TabSection(TabStrip):
    """The interface's tabs: "Data" (the grid), "History", and the tabs views open."""

    def __init__(self, wrangler):
        self.wrangler = wrangler
        super().__init__()
        self.history = widgets.VBox()
        self.history.add_class("frameloom-history")
        self._history_is_stale = True
        # The frame history whose view the History shows: another one (a loaded frame) has
        # a view of its own.
        self._history_source = None
        # The grid stays in the section, hidden while another tab is shown: its view must
        # exist to write the live code export into the notebook cell.
        self._add(Tab("Data", closable=False), wrangler.grid)
        self._add(Tab("History", closable=False), self.history)
        self.select(wrangler.grid)

    def open_tab(self, title, widget, prepared=None):
        """Show `widget` in a new tab titled `title` (a text, shown as it stands), with a
        close button, and select it; `prepared`, the (header, holder) of `prepare_chart_tab`."""
        header, holder = prepared or (Tab("" if title is None else str(title), True), None)
        self._add(header, widget, holder)
        self.select(widget)

    def prepare_chart_tab(self, widget):
        """The (header, holder) of a "Chart" tab for `widget`, made but not added (`open_tab`)."""
        return Tab("Chart", True), self.prepare_tab(widget)

    def close_tab(self, page):
        closed = super().close_tab(page)
        if closed:
            self.wrangler.tab_closed(page)
        return closed

    def close_view_tabs(self):
        """Close every tab that a view opened and show the Data tab: the views showed the
        frame the interface no longer shows. Their widgets are closed, so that nothing keeps
        the old frame. Charts stay: each draws from a history of its own, and is the user's work."""
        charts = {id(chart.widget) for chart in self.wrangler.charts}
        closing = [(header, holder) for header, holder, page in self._tabs
                   if header.closable and id(page) not in charts]
        closed = {id(holder) for _, holder in closing}
        self._tabs = [tab for tab in self._tabs if id(tab[1]) not in closed]
        shown = [(header, self._vacate(holder)) for header, holder in closing]
        self._show_tabs()
        self.select(self.wrangler.grid)
        for header, _ in shown:
            close_widget(header)
        self._close_pages([widget for _, widgets_shown in shown for widget in widgets_shown])

    def _shared_root(self):
        # The interface shows the widgets pages may share: the grid, the History, the outlets.
        return self.wrangler

    def select(self, page):
        """Show the tab of `page`; the History is built as it is shown, and a chart draws the
        frame as it is now."""
        super().select(page)
        if page is self.history and self._history_is_stale:
            self._render_history()
        self.wrangler.tab_shown(page)

    def df_did_change(self):
        """The history changed: the History shows it now if it is shown, else when it is
        next shown. A click then costs the same at the fiftieth step as at the first."""
        self._history_is_stale = True
        if self.selected() is self.history:
            self._render_history()
        elif self.history.children:
            # What it showed is out of date: its widgets go now, not at the next showing.
            old, self.history.children = self.history.children, ()
            self._history_source = None
            for widget in old:
                close_widget_tree(widget)

    def names_did_change(self):
        """The cell gave a frame another name: the History's code and steps name it so."""
        self.df_did_change()

    def _render_history(self):
        """Show the history and the code of all steps as they are now. The view shown is
        brought up to date in place (a step adds its row, an undo takes it away, the code
        changes its text): only the first showing and a loaded frame build it anew."""
        self._history_is_stale = False
        history = self.wrangler.frame_history
        code = history.get_transformations_code()
        old = self.history.children
        if old and self._history_source is history:
            steps, *export = old
            steps = history._update_steps_view(steps)
            export = self._update_code_view(export, code)
        else:
            steps, export = history.render_steps(), self._code_view(code)
        self._history_source = history
        shown = (steps, *export)
        if len(shown) != len(old) or any(a is not b for a, b in zip(shown, old)):
            self.history.children = shown
        # The widgets it no longer shows would stay open in ipywidgets.
        for widget in old:
            if not any(widget is kept for kept in shown):
                close_widget_tree(widget)

    @staticmethod
    def _code_view(code):
        if not code:
            return [widgets.HTML("There is no code to export yet: the history holds no step.")]
        return [widgets.HTML("<b>Code of all steps</b>"), CopyButton(copy_string=code, description="Copy code"),
                widgets.HTML(TabSection._code_html(code))]

    @staticmethod
    def _code_html(code):
        return f"<pre class='frameloom-code'>{escape(code)}</pre>"

    def _update_code_view(self, export, code):
        """The code view `export` showing `code`: its text changed in place where it shows code."""
        if not code or len(export) != 3:
            return export if not code and len(export) == 1 else self._code_view(code)
        _, copy_button, text = export
        if copy_button.copy_string != code:
            copy_button.copy_string = code
            text.value = self._code_html(code)
        return export


@widgets.register
class Wrangler(widgets.VBox):
    """The interface of one frame. Build it with `create_dataframe_ui`."""

    locals().update(identity_traits("FlmShellModel", "FlmShellView"))
    # The prepared chart's tab, for the page to show at a click on "Create chart" before the kernel
    # has answered: (the button, the tab bar, the tab pages, the tab's header, its holder); empty
    # while none is prepared. The kernel adds the same tab when the click reaches it, and the
    # page keeps the views it showed.
    _next_chart = traitlets.Tuple().tag(sync=True, **widgets.widget_serialization)

    def __init__(self, df, symbols=None, df_name=None, origin=None):
        # Before the widget opens: its page may tell that it serves plotly's widget code as soon
        # as it shows the widget, while the rest is still built here (on a worker, or slowed by
        # a warm-up), and a message that comes before its handler is lost.
        self.on_msg(self._page_message)
        # A chart builder and its tab, made while the page is quiet, for the next "Create chart":
        # making its widgets here, and their models in the page, is most of that click's wait,
        # and the page shows the tab without waiting for the kernel. One made for a frame before
        # is never shown, and is closed at the next quiet moment: closing its widgets as the
        # frame changes would slow the click that changed it.
        self._spare_chart = None  # (chart, header, holder)
        self._stale_charts = []
        # The steps of the history whose window left the side window, put away at the next quiet
        # moment or change of the side window (see `_side_window_replaced`).
        self._steps_to_put_away = []
        super().__init__()
        self.origin = origin
        # An empty dict makes the manager use the kernel's own variables.
        self.frame_history = DfManager(df, symbols={} if symbols is None else symbols, df_name=df_name)
        # The code before the steps of the frame shown: what made the frames loaded since.
        self._setup_code = ""
        # The grid's view records the notebook cell's source and writes the live code export
        # (`grid.export_code`) into that cell.
        self.grid = Grid(self.frame_history.get_current_df(), record_cell_source=True,
                         max_visible_rows=GRID_ROWS)
        self.grid.observe(self._record_initial_user_code, names="cell_source")
        # The page answers through the grid where a cell the kernel ran stands (see DfManager).
        self.grid.on_msg(self._cell_position_message)
        self.catalogue = build_catalogue()
        self.step_picker = StepPicker([{"label": item.label, "description": item.description}
                                       for item in self.catalogue], on_choose=self.open_step)
        self.loaders = build_catalogue(LOADERS, LOADER_DISCOVERERS)
        self.loader_picker = StepPicker([{"label": item.label, "description": item.description}
                                         for item in self.loaders], on_choose=self.open_loader,
                                        placeholder="Load data")
        self.undo_button = Button(description="Undo", icon="undo", on_click=self._undo,
                                  layout=widgets.Layout(width="auto"))
        self.redo_button = Button(description="Redo", icon="repeat", on_click=self._redo,
                                  layout=widgets.Layout(width="auto"))
        self.explore_button = Button(description="Explore", icon="bar-chart", on_click=self.open_exploration,
                                     layout=widgets.Layout(width="auto"))
        self.chart_button = Button(description="Create chart", icon="line-chart", on_click=self.open_chart,
                                   layout=widgets.Layout(width="auto"))
        self.export_button = Button(description="Export", icon="download", on_click=self.open_export_menu,
                                    layout=widgets.Layout(width="auto"))
        # The chart builders of the open "Chart" tabs, and those whose frame changed while
        # their tab was hidden: each is drawn anew when its tab is shown.
        self.charts = []
        self._charts_behind = []
        self._chosen_step = self._chosen_step_shown = None
        self._chosen_loader = None
        # The name the options panel of the file chosen last proposed (see on_open_file).
        self._proposed_file_name = None
        self.side_window_outlet = Outlet("frameloom-side-window", on_replace=self._side_window_replaced,
                                         on_put_away=self._put_away_after_run)
        # Whatever the side window shows next, the steps that left it are put away first.
        self.side_window_outlet.content.observe(self._side_window_changed, names="children")
        # Nothing shows a window of the full-size outlet again once it has left (a file
        # loader, a value's output): it is closed.
        self.full_parent_modal_outlet = Outlet("frameloom-modal", on_replace=close_widget_tree)
        self.parent_tabs = TabSection(self)
        self.frame_history.register_wrangler(self)
        self.frame_history.register_tab_section(self.parent_tabs)
        toolbar = widgets.HBox([self.step_picker, self.loader_picker, self.explore_button, self.chart_button,
                                self.export_button, self.undo_button, self.redo_button])
        toolbar.add_class("frameloom-toolbar")
        body = widgets.HBox([self.parent_tabs, self.side_window_outlet])
        body.add_class("frameloom-body")
        self.children = [toolbar, body, self.full_parent_modal_outlet]
        self._update_buttons()
        # The first chart and its figure need seconds of imports: done now, in the background.
        _warm_up.warm_up_charts()

    def _page_message(self, _, content, buffers=None):
        if not isinstance(content, dict):
            return
        # Each page that holds the interface says that it serves plotly's widget code: the
        # interface's new figures then find it there instead of carrying it.
        if content.get("type") == "plotly_widget":
            page_serves_plotly_widget(content.get("sha256"))
        # The page has been quiet for a while since the user's last action.
        elif content.get("type") == "quiet":
            self._put_steps_away()
            _views.close_held_widgets()
            self._make_spare_chart()

    def _cell_position_message(self, _, content, buffers=None):
        if isinstance(content, dict) and content.get("type") == "flm_cell_position":
            self.frame_history._cell_position(content.get("request"), content.get("position"))

    def _make_spare_chart(self):
        self._close_stale_charts()
        if self._spare_chart is not None or self.comm is None:
            return
        try:
            from frameloom.chart_builder import ChartBuilder

            chart = ChartBuilder(self.frame_history)
            header, holder = self.parent_tabs.prepare_chart_tab(chart.widget)
        except Exception as error:  # noqa: BLE001 - "Create chart" makes its own and tells why it fails
            log_error("wrangler", "chart", "preparing the next chart failed", error)
            return
        self._spare_chart = (chart, header, holder)
        self._next_chart = (self.chart_button, self.parent_tabs.bar, self.parent_tabs.pages, header, holder)

    def _set_spare_chart_aside(self):
        if self._spare_chart is not None:
            self._next_chart = ()
            self._stale_charts.append(self._spare_chart)
            self._spare_chart = None

    def _close_stale_charts(self):
        stale, self._stale_charts = self._stale_charts, []
        for chart, header, holder in stale:
            try:
                chart.close()
                close_widget(header)
                close_widget(holder)
            except Exception as error:  # noqa: BLE001 - a chart nobody was shown; the rest goes on
                log_error("wrangler", "chart", "closing a prepared chart failed", error)

    def close(self):
        self._set_spare_chart_aside()
        self._close_stale_charts()
        self._put_steps_away()
        _views.close_held_widgets()
        super().close()

    def _record_initial_user_code(self, change):
        # The cell's source when the interface was first shown is the user's own code: the
        # cell keeps it in front of the exported steps and gets it back when all are undone.
        self.frame_history.set_initial_user_code(change["new"])
        # Steps taken before a page first showed the interface were exported without it: the
        # page left the cell as it was, and takes the export with the user's code now.
        if self.grid.live_code_export["number"]:
            self.frame_history.update_live_code_export()

    def show_ui(self):
        """Called whenever the interface is shown: draw the current frame and history."""
        self._show_current_frame()
        self.parent_tabs.df_did_change()

    def df_did_change(self):
        """The history changed (a step, undo, redo), and the cell follows it already: show the
        current frame and what undo and redo can do, and tell the chart shown. A chart in a
        hidden tab is told when its tab is shown, as a view is built when shown: a step costs
        the same with one chart open as with many. The buttons and the charts follow the
        history even when the grid cannot draw the frame."""
        try:
            self._show_current_frame()
        finally:
            self._set_spare_chart_aside()
            shown = self.parent_tabs.selected()
            for chart in list(self.charts):
                if chart.frame_history is not self.frame_history:
                    continue  # a chart of a frame that a loader has replaced keeps its own
                if chart.widget is shown:
                    self._chart_df_did_change(chart)
                elif not any(chart is behind for behind in self._charts_behind):
                    self._charts_behind.append(chart)

    def tab_shown(self, page):
        """The tab of `page` is shown: a chart there whose frame changed while it was hidden
        draws the frame as it is now."""
        for chart in [chart for chart in self._charts_behind if chart.widget is page]:
            self._charts_behind.remove(chart)
            self._chart_df_did_change(chart)

    @staticmethod
    def _chart_df_did_change(chart):
        try:
            chart.df_did_change()
        except Exception as error:  # noqa: BLE001 - the step stays done; the chart says why
            log_error("wrangler", "chart", "updating a chart after the frame changed failed", error)

    def names_did_change(self):
        """The cell gave a frame another name (a name bound above it): every chart's code names
        it as the cell does, also a chart of a frame that a loader has replaced, whose code
        stands before the loader's in the cell; so do the texts typed into the step shown in the
        side window, or Execute would run them on the user's variables of the old names."""
        for chart in list(self.charts):
            try:
                chart.names_did_change()
            except Exception as error:  # noqa: BLE001 - the names have changed; the chart is logged
                log_error("wrangler", "chart", "naming the frame anew in a chart failed", error)
        step = self._step_shown()
        if step is not None:
            try:
                self.frame_history._show_typed_texts_under_todays_names(step)
            except Exception as error:  # noqa: BLE001 - the names have changed; the step is logged
                log_error("wrangler", "step", "naming the frames anew in a step's texts failed", error)

    def _step_shown(self):
        """The step whose window the side window shows: a new one, or the newest ("Edit last step")."""
        shown = self.side_window_outlet.shown()
        if shown is None:
            return None
        for step in (self._chosen_step, *self.frame_history.transformations[-1:]):
            if step is not None and getattr(step, "widget", None) is shown:
                return step
        return None

    def _show_current_frame(self):
        try:
            self.grid.set_frame(self.frame_history.get_current_df())
        finally:
            self._update_buttons()

    def open_step(self, position):
        """Build the catalogue's step at `position` on the current frame and show it in the
        side window."""
        item = self.catalogue[position]
        with self._failure_shown(item.label, f"opening the step {item.label!r}", f"open {escape(item.label)}"):
            step = item.step_class(frame_history=self.frame_history)
            # Tracked once shown: showing it is what lets the step shown before go.
            step.add_to(self.side_window_outlet)
            self._chosen_step = step
            # The step's window, or the notice that it put in its place.
            self._chosen_step_shown = self.side_window_outlet.shown()

    def open_loader(self, position):
        """Build the loader at `position` of `loaders` and show it in the side window; the
        frame it loads becomes the interface's frame (`show_loaded_frame`)."""
        item = self.loaders[position]
        with self._failure_shown(item.label, f"opening the loader {item.label!r}", f"open {escape(item.label)}"):
            options = _file_loader_options(item.step_class)
            if options is not None:
                self._open_file_loader(item, options)
                return
            loader = item.step_class(frame_history=self.frame_history, parent_tabs=self.parent_tabs,
                                     on_loaded=self.show_loaded_frame)
            loader.add_to(self.side_window_outlet)
            self._chosen_loader = loader

    def _open_file_loader(self, item, options):
        # The chooser and the options side by side need more room than the side window has.
        loader = item.step_class(functools.partial(self._file_options, options), on_open_file=self.on_open_file)
        title = widgets.HTML(f"<h3>{escape(item.label)}</h3>")
        title.add_class("frameloom-panel-title")
        self.full_parent_modal_outlet.show(widgets.VBox([title, loader]))

    def _file_options(self, options, path, on_open_file):
        # The options panel of a chosen file proposes a name that holds nothing.
        # Nor one that the cell of another interface binds.
        self._proposed_file_name = free_variable_name(self.frame_history.symbols, "df",
                                                      taken=self.frame_history._names_of_other_interfaces().__contains__)
        return options(path, on_open_file, df_name=self._proposed_file_name)

    def on_open_file(self, df_name, code):
        """Run a file loader's read `code` (an expression, with pandas as `pd`) among the
        notebook's variables, bind the frame to `df_name` there and make it the interface's
        frame. A name that is refused or a file that fails to read raises, and nothing
        changes: the loader shows why. The name the panel proposed, bound in the notebook
        since, is left as it is: the frame gets a free name, and a notice says so."""
        symbols = self.frame_history.symbols
        df_name, notice = _default_name_still_free(df_name.strip(), self._proposed_file_name, symbols,
                                                   "The new dataframe is named")
        with _interruptible():
            df = _load_frame(df_name, symbols, code, expression=True, source="file")
        log_action("loader", "on_open_file", "execute")
        self.full_parent_modal_outlet.hide()
        self.show_loaded_frame(df_name, df, f"import pandas as pd\n{df_name} = {code}", notice=notice)

    def open_export_menu(self, button=None):
        """Show the export menu (code, variable, CSV) in the side window."""
        with self._failure_shown("export", "opening the export menu", "open the export menu"):
            from frameloom.views.output_menu_view import ExportOptionsView

            menu = ExportOptionsView(full_parent_modal_outlet=self.full_parent_modal_outlet,
                                     side_window_outlet=self.side_window_outlet, frame_history=self.frame_history)
            menu.add_to(self.side_window_outlet)

    def show_loaded_frame(self, df_name, df, code, notice=None):
        """Show the frame a loader bound to `df_name`, with a history of its own. The cell
        keeps the code so far and gets the loader's `code` after it, so that it still makes
        every frame when run in a fresh kernel. `notice` (HTML), when given, tells about the
        frame's name in the side window."""
        old = self.frame_history
        # The old frame's export begins with the code that made it, so it is all that came before.
        self._setup_code = f"{old.get_transformations_code()}{code.strip()}\n"
        self.frame_history = DfManager(df, symbols=old.symbols, setup_code=self._setup_code, df_name=df_name,
                                       initial_user_code=old.get_initial_user_code())
        # The old history writes no cell any more: the names of its own in that code follow the
        # notebook's order through the new one.
        self.frame_history._take_over_names(old)
        self.frame_history.register_wrangler(self)
        self.frame_history.register_tab_section(self.parent_tabs)
        # Made for the old history: it lets it go at the next quiet moment.
        self._set_spare_chart_aside()
        self.side_window_outlet.hide()
        self.parent_tabs.close_view_tabs()
        self.frame_history.update_live_code_export()
        self.show_ui()
        if notice is not None:
            self.side_window_outlet.show(notification(notice, type="warning"))

    def open_exploration(self, button=None):
        """Open the exploration of the current frame (its overview) in a new tab."""
        with self._failure_shown("exploration", "opening the exploration", "open the exploration"):
            view = exploration_view_class()(frame_history=self.frame_history, parent_tabs=self.parent_tabs)
            view.render_in(self.parent_tabs)

    def open_chart(self, button=None):
        """Open a chart builder on the current frame in a new "Chart" tab."""
        with self._failure_shown("chart", "opening the chart builder", "open the chart builder"):
            spare, self._spare_chart = self._spare_chart, None
            try:
                if spare is None:
                    from frameloom.chart_builder import ChartBuilder

                    chart, prepared = ChartBuilder(self.frame_history), None
                else:
                    chart, *prepared = spare
                self.parent_tabs.open_tab("Chart", chart.widget, prepared)
                self.charts.append(chart)
            except Exception:
                if spare is not None:
                    self._stale_charts.append(spare)  # closed at the next quiet moment, as any
                raise
            finally:
                # Only now, also after a failure: the page keeps the views it showed early once
                # the tab is added, and drops those still unclaimed when this changes.
                self._next_chart = ()
            # The chart's code names the frame: run in a cell below the interface's, it finds it.
            self.frame_history._bind_frame_name()
            notice = self.frame_history.take_binding_notice()
            if notice is not None:
                self.side_window_outlet.show(notification(notice, type="warning"))

    def tab_closed(self, page):
        """A tab was closed: a chart shown in it lets go of its widgets."""
        for chart in [chart for chart in self.charts if chart.widget is page]:
            self.charts.remove(chart)
            self._charts_behind = [behind for behind in self._charts_behind if behind is not chart]
            chart.close()

    def _side_window_replaced(self, widget):
        # A loader, and a chosen step that never ran, are gone for good once their window
        # leaves the side window: close their widgets, or ipywidgets keeps them, the step or
        # loader and its frame alive. A step in the history stays: "Edit last step" and redo
        # show it again.
        loader = self._chosen_loader
        if loader is not None and getattr(loader, "widget", None) is widget:
            self._chosen_loader = None
            close = getattr(loader, "close", None)
            if close is not None:
                close()
            return
        history = self.frame_history
        kept = [*history.transformations, *history.redo_transformations]
        step = self._chosen_step
        if step is not None and (getattr(step, "widget", None) is widget or self._chosen_step_shown is widget):
            self._chosen_step = self._chosen_step_shown = None
            if not any(s is step for s in kept):
                close = getattr(step, "close", None)
                if close is not None:
                    close()
                return
        # A step of the history whose window leaves (after "Edit last step", or once it ran)
        # is put away: its widgets closed, its frames left to the frame history, which gives
        # them back when the step is shown again. In a kernel, at the next quiet moment or
        # change of the side window, before any other step runs: a page drawn anew while the
        # step ran learns of the kernel's widgets only after the step (its request waits
        # behind the step on the kernel's main thread), and logs an error for each close of a
        # widget it was never told of.
        for step in history.transformations[-1:] + history.redo_transformations[-1:]:
            if getattr(step, "widget", None) is widget:
                self._steps_to_put_away.append(step)
                if not _views.pages_may_listen():
                    self._put_steps_away()
                return
        if any(getattr(step, "widget", None) is widget for step in kept):
            return
        # Nothing shows the rest again: what a step found once it ran, a failure notice, a
        # view's window. ipywidgets would keep them open for the rest of the session.
        close_widget_tree(widget)

    def _side_window_changed(self, change):
        self._put_steps_away()

    def _put_away_after_run(self, step):
        # A step whose window left the side window as it ran is put away with the others that
        # left it; one whose window it never showed, at once.
        if not any(left is step for left in self._steps_to_put_away):
            step.let_go()

    def _put_steps_away(self):
        """Put away the steps whose window left the side window since, but one it shows again
        ("Edit last step"), which a later change of the side window puts away."""
        steps, self._steps_to_put_away = self._steps_to_put_away, []
        shown = self.side_window_outlet.shown()
        for step in steps:
            let_go = getattr(step, "let_go", None)
            if let_go is not None and getattr(step, "widget", None) is not shown:
                let_go()

    @contextlib.contextmanager
    def _failure_shown(self, origin, attempt, action):
        """Widget callbacks swallow exceptions: an error of the block is logged as `attempt`
        failed and the user reads that frameloom could not `action` (HTML, escaped)."""
        try:
            yield
        except Exception as error:  # noqa: BLE001 - shown to the user and logged
            log_error("wrangler", origin, f"{attempt} failed", error)
            self._show_failure(f"frameloom could not {action}: {escape(type(error).__name__)}.")

    def _show_failure(self, text):
        self.side_window_outlet.show(notification(f"{text} The details are in the error log.", type="error"))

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
        # A step open in the side window was built on the frame that undo or redo replaces; one
        # that left it is put away while it is the newest.
        self._put_steps_away()
        self.side_window_outlet.hide()
        # Widget callbacks swallow exceptions: say what failed where the user looks.
        failure = None
        try:
            move()
        except DisplayFailure as error:
            # The move is done, the cell and the variables follow it: only a view lags behind.
            log_error("wrangler", name, f"showing the frame after {name} failed", error.error)
            failure = f"frameloom could not show the frame after {name}: {type(error.error).__name__}."
        except Exception as error:  # noqa: BLE001 - shown to the user and logged
            log_error("wrangler", name, f"{name} failed", error)
            failure = f"frameloom could not {name}: {type(error).__name__}."
        shown = [] if failure is None else [notification(f"{failure} The details are in the error log.", type="error")]
        # A variable of the user's that the move left as it is.
        notice = self.frame_history.take_binding_notice()
        if notice is not None:
            shown.append(notification(notice, type="warning"))
        if shown:
            self.side_window_outlet.show(shown[0] if len(shown) == 1 else widgets.VBox(shown))


def exploration_view_class():
    """The view of the "Exploration" tab: the exploration's own tab view, or, in an
    installation without the exploration views, the platform's, which says so."""
    from frameloom.viz import DataframeExploration, exploration_module

    if exploration_module() is None:
        return DataframeExploration
    try:
        from frameloom.views.frame_chart_view import DfVisualization
    except ModuleNotFoundError as error:
        if error.name != "frameloom.views.frame_chart_view":
            raise
        return DataframeExploration
    return DfVisualization


def create_dataframe_ui(df, symbols=None, df_name=None, origin=None):
    """The interface widget for `df`.

    symbols: the kernel's variables (None or empty: the running kernel's own);
    df_name: the frame's variable name (None: guessed); origin: what opened it."""
    return Wrangler(df, symbols=symbols, df_name=df_name, origin=origin)
