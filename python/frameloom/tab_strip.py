"""A row of tab headers above the pages they select: the base of the interface's tab section
and of the tabs an exploration view brings to a notebook."""
import ipywidgets as widgets


class TabStrip(widgets.VBox):
    """Tabs: a header per page in a bar, the pages below it, one of them shown.

    Pages not selected stay in the strip, hidden, so that their views keep existing."""

    def __init__(self):
        self.bar = widgets.HBox()
        self.bar.add_class("frameloom-tab-bar")
        self.pages = widgets.VBox()
        self.pages.add_class("frameloom-tab-pages")
        super().__init__(children=[self.bar, self.pages])
        self.add_class("frameloom-tab-section")
        self._tabs = []  # (header, holder, page), in the order shown
        self._selected = None

    def _add(self, header, page):
        """Add `page` with its `header` (a Tab) as the last tab, without selecting it."""
        header.on_click(lambda _: self.select(page))
        header.on_close(lambda _: self.close_tab(page))
        holder = widgets.VBox([page])
        holder.add_class("frameloom-tab-holder")
        self._tabs.append((header, holder, page))
        self._show_tabs()

    def _show_tabs(self):
        self.bar.children = [header for header, _, _ in self._tabs]
        self.pages.children = [holder for _, holder, _ in self._tabs]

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
        """Remove the tab of `page` (only a closable one); its left neighbour is shown.
        Returns whether a tab was closed."""
        for position, (header, holder, tab_page) in enumerate(self._tabs):
            if tab_page is page and header.closable:
                del self._tabs[position]
                self._show_tabs()
                if self._selected is page:
                    self.select(self._tabs[position - 1][2])
                # The header's handlers hold the page: left open, ipywidgets would keep it,
                # and whatever the page shows, for the rest of the session.
                holder.children = ()
                header.close()
                holder.close()
                return True
        return False
