"""The panel block: one displayable box whose whole content a subclass replaces at will.

The chart builder's panel is a stack of blocks (options, the renderer, the property search).
A block keeps CSS classes and tags; `set_content` swaps its one child, closing nothing, since
the widgets it showed belong to the block and may be shown again."""
import ipywidgets as widgets


class Block(widgets.VBox):
    """A panel block: a box with one content widget, CSS classes and tags."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.tags = []

    def add_class(self, css_class):
        """Set a CSS class on the block's widget; returns the block like ipywidgets does."""
        return super().add_class(css_class)

    def add_tag(self, tag):
        """Mark the block with `tag` (a class name, "Configuration", ...); tags never repeat."""
        if tag not in self.tags:
            self.tags.append(tag)

    def has_tag(self, tag):
        return tag in self.tags

    def set_content(self, widget):
        """Show `widget` as the block's whole content, in place of the previous one."""
        self.children = (widget,)
