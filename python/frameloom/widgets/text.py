"""A text input that reports Enter: the stock ipywidgets text control, drawn by a view of
the front-end module "frameloom" that can take the keyboard focus when it is shown."""
import ipywidgets as widgets
from traitlets import Bool

from frameloom.widgets._identity import identity_traits
from frameloom.widgets.selectize import _layout_width


@widgets.register
class Text(widgets.Text):
    """A one-line text input. Enter runs `execute.execute()` (when given) and the
    `on_submit` callbacks, each with the widget."""

    locals().update(identity_traits("FlmTextModel", "FlmTextView"))
    focus_after_init = Bool(False, help="The view takes the keyboard focus when it is shown.").tag(sync=True)

    def __init__(self, value="", placeholder="", description="", focus_after_init=False, width="md",
                 on_submit=None, execute=None, css_classes=(), **kwargs):
        super().__init__(value=value, placeholder=placeholder, description=description,
                         focus_after_init=focus_after_init, layout=widgets.Layout(width=_layout_width(width)),
                         _dom_classes=tuple(css_classes), **kwargs)
        self._submit_callbacks = widgets.CallbackDispatcher()
        self._execute = execute
        if on_submit is not None:
            self.on_submit(on_submit)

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
