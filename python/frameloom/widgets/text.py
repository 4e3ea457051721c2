"""A text input that reports Enter, on the stock ipywidgets text control."""
import ipywidgets as widgets

from frameloom.widgets.selectize import _add_classes, _layout_width


class Text(widgets.Text):
    """A one-line text input. Enter runs `execute.execute()` (when given) and the
    `on_submit` callbacks, each with the widget."""

    def __init__(self, value="", placeholder="", description="", focus_after_init=False, width="md",
                 on_submit=None, execute=None, css_classes=(), **kwargs):
        super().__init__(value=value, placeholder=placeholder, description=description,
                         layout=widgets.Layout(width=_layout_width(width)), **kwargs)
        self._submit_callbacks = widgets.CallbackDispatcher()
        self._execute = execute
        _add_classes(self, css_classes)
        if on_submit is not None:
            self.on_submit(on_submit)
        if focus_after_init:
            self.focus()

    # The stock handler calls ipywidgets' deprecated submission callbacks; ours replaces it.
    def _handle_string_msg(self, _, content, buffers):
        if content.get("event", "") == "submit":
            self.submit()

    def on_submit(self, callback, remove=False):
        """Call `callback(widget)` when the user presses Enter."""
        self._submit_callbacks.register_callback(callback, remove=remove)

    def submit(self):
        """Act as if the user pressed Enter."""
        if self._execute is not None:
            self._execute.execute()
        self._submit_callbacks(self)
