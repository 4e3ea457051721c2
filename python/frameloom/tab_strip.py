"""A row of tab headers above the pages they select: the base of the interface's tab section
and of the tabs an exploration view brings to a notebook."""
import ipywidgets as widgets

from frameloom._views import close_for_good, close_widget, widgets_shown_by
from frameloom.widgets._identity import view_traits


class TabStrip(widgets.VBox):
    """Tabs: a header per page in a bar, the pages below it, one of them shown.

    Pages not selected stay in the strip, hidden, so that their views keep existing. The page
    of a closed tab leaves its place empty while pages follow it: the browser draws a box's
    children anew from the first one that changed, and a plotly figure drawn anew can no
    longer be redrawn in place (its removed view still answers its changes, and fails).

    Nothing shows the page of a closed tab again: its widgets are closed, also those that its
    background work puts into it later, but not those the strip still shows elsewhere."""

    def __init__(self):
        # Their views can show a prepared tab (`prepare_tab`) as soon as the user asks for it,
        # before the kernel adds it.
        self.bar = widgets.HBox(**view_traits("FlmTabBarView"), _dom_classes=("frameloom-tab-bar",))
        self.pages = widgets.VBox(**view_traits("FlmTabPagesView"), _dom_classes=("frameloom-tab-pages",))
        super().__init__(children=[self.bar, self.pages])
        self.add_class("frameloom-tab-section")
        self._tabs = []  # (header, holder, page), in the order shown
        self._vacated = []  # holders of closed tabs that keep their place among the pages
        self._selected = None

    def _add(self, header, page, holder=None):
        """Add `page` with its `header` (a Tab) as the last tab, without selecting it; in
        `holder`, the one `prepare_tab` made for it, else a new one."""
        header.on_click(lambda _: self.select(page))
        header.on_close(lambda _: self.close_tab(page))
        if holder is None:
            holder = self.prepare_tab(page)
        self._tabs.append((header, holder, page))
        self._show_tabs()

    @staticmethod
    def prepare_tab(page):
        """The holder of a tab for `page`, made but not added: its widgets, and their models in
        the page, exist before the tab is added with it."""
        return widgets.VBox([page], _dom_classes=("frameloom-tab-holder",))

    def _show_tabs(self):
        self.bar.children = [header for header, _, _ in self._tabs]
        holders = {id(holder): holder for _, holder, _ in self._tabs}
        vacated = {id(holder) for holder in self._vacated}
        # The pages in the places they had; new ones after them.
        pages = [holder for holder in self.pages.children if id(holder) in holders or id(holder) in vacated]
        shown = {id(holder) for holder in pages}
        pages += [holder for key, holder in holders.items() if key not in shown]
        # An empty place that no page follows is given up: no view is drawn anew for it.
        ended = []
        while pages and id(pages[-1]) in vacated:
            ended.append(pages.pop())
        self.pages.children = pages
        self._vacated = [holder for holder in self._vacated if all(holder is not end for end in ended)]
        for holder in ended:
            close_widget(holder)

    def _vacate(self, holder):
        """Empty and hide `holder`, the holder of a closed tab, which keeps its place while pages
        follow it; the widgets it showed."""
        shown = holder.children
        holder.children = ()
        holder.add_class("frameloom-hidden")
        self._vacated.append(holder)
        return shown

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
        """Remove the tab of `page` (only a closable one) and close the page's widgets; its left
        neighbour is shown. Returns whether a tab was closed."""
        for position, (header, holder, tab_page) in enumerate(self._tabs):
            if tab_page is page and header.closable:
                del self._tabs[position]
                # The header's handlers hold the page: left open, ipywidgets would keep it,
                # and whatever the page shows, for the rest of the session.
                self._vacate(holder)
                self._show_tabs()
                if self._selected is page:
                    self.select(self._tabs[position - 1][2])
                close_widget(header)
                self._close_pages([page])
                return True
        return False

    def _shared_root(self):
        """The widget that shows everything the strip's pages may share: what it shows is never
        closed with a page."""
        return self

    def _close_pages(self, pages):
        """Close the widgets of `pages`, pages of closed tabs, and what their background work
        puts into them later; widgets still shown elsewhere stay open."""
        shared = widgets_shown_by(self._shared_root())
        for page in pages:
            close_for_good(page, keep=shared)
