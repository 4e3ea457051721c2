"""The search box of the interface's step catalogue: typing filters the steps by their name
and description in the browser, without asking the kernel; choosing one tells the kernel."""
import ipywidgets as widgets
from traitlets import Dict, List, Unicode

from frameloom.widgets._identity import identity_traits


@widgets.register
class StepPicker(widgets.DOMWidget):
    """A search box over `steps` (each {"label": ..., "description": ...}).

    When the user chooses a step (a click, or Enter on the highlighted one), the view sends
    {"type": "choose", "position": n}, and every `on_choose` callback is called with n, the
    step's position in `steps`; `choose(n)` takes the same way from Python."""

    locals().update(identity_traits("FlmStepPickerModel", "FlmStepPickerView"))
    steps = List(Dict(), help="The steps offered, in order: their label and one-line description.").tag(sync=True)
    placeholder = Unicode("Search steps", help="Shown while the search box is empty.").tag(sync=True)

    def __init__(self, steps=(), on_choose=None, **kwargs):
        super().__init__(steps=list(steps), **kwargs)
        self.add_class("frameloom-step-picker")
        self._choose_callbacks = widgets.CallbackDispatcher()
        if on_choose is not None:
            self.on_choose(on_choose)
        self.on_msg(self._handle_message_from_js)

    def on_choose(self, callback, remove=False):
        """Add (or with `remove`, take out) `callback(position)`, called when a step is chosen."""
        self._choose_callbacks.register_callback(callback, remove=remove)

    def choose(self, position):
        """Choose the step at `position` of `steps`, as the user's click does."""
        if type(position) is int and 0 <= position < len(self.steps):
            self._choose_callbacks(position)

    def _handle_message_from_js(self, _, content, buffers=None):
        if isinstance(content, dict) and content.get("type") == "choose":
            self.choose(content.get("position"))
