"""Selection inputs: the selection logic of the stock ipywidgets controls, drawn by views of
the front-end module "frameloom" that show a placeholder, each option's description, and
filter the options while the user types.

Options may be plain values, (label, value) pairs with any Python object as value, or
dicts with "label", "value" and optionally "description"."""
import ipywidgets as widgets
from ipywidgets import TypedTuple
from traitlets import Bool, HasTraits, TraitError, Unicode, observe, validate

from frameloom.widgets._identity import identity_traits

# Size words of the `width` keyword.
WIDTHS = {"xxs": "60px", "xs": "100px", "sm": "150px", "md": "220px", "lg": "320px", "xl": "440px", "xxl": "560px"}


def _layout_width(width):
    if width not in WIDTHS:
        raise ValueError(f"width must be one of {list(WIDTHS)}, not {width!r}")
    return WIDTHS[width]


def normalize_options(options):
    """Options as a tuple of (label, value) pairs."""
    pairs = []
    for option in options:
        if isinstance(option, dict):
            if "value" not in option:
                raise ValueError(f"An option dict needs a 'value' key: {option!r}")
            pairs.append((str(option.get("label", option["value"])), option["value"]))
        elif isinstance(option, tuple) and len(option) == 2:
            pairs.append((str(option[0]), option[1]))
        else:
            pairs.append((str(option), option))
    return tuple(pairs)


def option_descriptions(options):
    """Each option's description text, "" where it has none (only dict options have one)."""
    return tuple(
        str(option.get("description") or "") if isinstance(option, dict) else "" for option in options
    )


class _Selectize(HasTraits):
    """What both selection inputs show beyond the stock controls' state."""

    placeholder = Unicode("", help="Text shown while nothing is chosen.").tag(sync=True)
    _options_descriptions = TypedTuple(trait=Unicode(), help="Each option's description, \"\" for none.").tag(
        sync=True)
    focus_after_init = Bool(False, help="The view takes the keyboard focus when it is shown.").tag(sync=True)

    @validate("options")
    def _validate_options(self, proposal):
        options = list(proposal.value)
        proposal.value = normalize_options(options)
        pairs = super()._validate_options(proposal)
        self._options_descriptions = option_descriptions(options)
        return pairs


def _position(values, value, equals):
    """The position of the first of `values` equal to `value`, or None."""
    for i, option in enumerate(values):
        try:
            if bool(equals(option, value)):  # numpy labels compare to numpy booleans
                return i
        except Exception:  # noqa: BLE001 - values that cannot be compared (arrays) are not equal
            continue
    return None


@widgets.register
class Singleselect(_Selectize, widgets.Dropdown):
    """Choose one option. `value` is the chosen option's value, `label` its label."""

    locals().update(identity_traits("FlmSingleselectModel", "FlmSingleselectView"))

    def __init__(self, options=(), value=None, placeholder="Choose", focus_after_init=False,
                 set_soft_value=False, width="md", on_change=None, css_classes=(), **kwargs):
        # Classes given as it is made: each one added later is one more message to the page.
        super().__init__(options=(), value=None, placeholder=placeholder, focus_after_init=focus_after_init,
                         layout=widgets.Layout(width=_layout_width(width)), _dom_classes=tuple(css_classes), **kwargs)
        # Set afterwards, so that every option passes the validator, which keeps descriptions.
        self.options = options
        if value is not None:
            self.value = value
        elif set_soft_value:
            self.set_soft_value()
        if on_change is not None:
            self.on_change(on_change)

    @observe("options")
    def _propagate_options(self, change):
        # The stock control chooses the first option whenever the options change: a choice
        # that is still offered stays (a column that the changed frame still has), and one
        # that is gone leaves nothing chosen, never another option the user did not choose.
        had_choice, chosen = self.index is not None, self.value
        self.set_trait("_options_labels", tuple(label for label, _ in self._options_full))
        self._options_values = tuple(value for _, value in self._options_full)
        position = _position(self._options_values, chosen, self.equals) if had_choice else None
        if not had_choice or self._initializing_traits_ is True:
            super()._propagate_options(change)
        elif position is None:
            self.index = None
        elif self.index == position:
            # The value stays, its label may not.
            self._notify_trait("index", position, position)
        else:
            self.index = position

    def set_soft_value(self):
        """Choose the first option when nothing is chosen."""
        if self.value is None and self.options:
            self.value = self.options[0][1]

    def on_change(self, callback):
        """Call `callback(widget)` whenever the value changes, from the browser or from code."""
        self.observe(lambda _change: callback(self), names="value")


class _SelectMultiple(widgets.SelectMultiple):
    """The stock multiple selection, with choices found through a table of positions: the
    stock widget scans all options for every chosen one, so choosing all 20,000 columns of a
    wide frame took seconds. Options whose values cannot be hashed are scanned as before."""

    _value_positions = None
    _label_positions = None

    @observe("options")
    def _propagate_options(self, change):
        # The stock control unselects everything whenever the options change: the chosen
        # values that are still offered stay chosen, in their order.
        chosen = self.value
        self.set_trait("_options_labels", tuple(label for label, _ in self._options_full))
        self._options_values = tuple(value for _, value in self._options_full)
        self._label_positions = {}
        for i, label in enumerate(self._options_labels):
            self._label_positions.setdefault(label, i)
        try:
            positions = {}
            for i, value in enumerate(self._options_values):
                positions.setdefault(value, i)
        except TypeError:
            positions = None
        self._value_positions = positions
        if self._initializing_traits_ is True:
            return
        kept = []
        for value in chosen:
            try:
                kept.append(self._value_position(value))
            except TraitError:
                continue  # no longer offered
        kept = tuple(dict.fromkeys(kept))
        if kept == self.index:
            # The values stay, their labels may not.
            self._notify_trait("index", kept, kept)
        else:
            self.index = kept

    def _value_position(self, value):
        if self._value_positions is not None:
            try:
                return self._value_positions[value]
            except KeyError:
                raise TraitError("Invalid selection: value not found") from None
            except TypeError:
                pass
        for i, option in enumerate(self._options_values):
            if self.equals(option, value):
                return i
        raise TraitError("Invalid selection: value not found")

    @validate("value")
    def _validate_value(self, proposal):
        return tuple(self._options_values[self._value_position(v)] for v in proposal.value)

    @observe("value")
    def _propagate_value(self, change):
        index = tuple(self._value_position(v) for v in change.new)
        if self.index != index:
            self.index = index

    @validate("label")
    def _validate_label(self, proposal):
        if any(label not in self._label_positions for label in proposal.value):
            raise TraitError("Invalid selection: label not found")
        return proposal.value

    @observe("label")
    def _propagate_label(self, change):
        index = tuple(self._label_positions[label] for label in change.new)
        if self.index != index:
            self.index = index


@widgets.register
class MultiselectInput(_Selectize, _SelectMultiple):
    """The input inside a `Multiselect`: the chosen options as removable items and the
    list of the others."""

    locals().update(identity_traits("FlmMultiselectModel", "FlmMultiselectView"))

    def __init__(self, options=(), value=(), **kwargs):
        super().__init__(options=(), value=(), **kwargs)
        self.options = options
        self.value = tuple(value)


class Multiselect(widgets.VBox):
    """Choose several options. `value` is the list of the chosen options' values."""

    def __init__(self, options=(), value=None, placeholder="Choose", focus_after_init=False,
                 set_soft_value=False, width="md", on_change=None, css_classes=(), **kwargs):
        self._select = MultiselectInput(options=options, value=tuple(value or ()), placeholder=placeholder,
                                        focus_after_init=focus_after_init,
                                        layout=widgets.Layout(width=_layout_width(width)))
        if not self._select.value and set_soft_value:
            self.set_soft_value()
        super().__init__([self._select], _dom_classes=tuple(css_classes), **kwargs)
        self._change_callbacks = widgets.CallbackDispatcher()
        self._select.observe(self._value_changed, names="value")
        if on_change is not None:
            self.on_change(on_change)

    def _value_changed(self, _change):
        self._change_callbacks(self)

    @property
    def value(self):
        return list(self._select.value)

    @value.setter
    def value(self, value):
        self._select.value = tuple(value or ())

    @property
    def label(self):
        return list(self._select.label)

    @property
    def options(self):
        return self._select.options

    @options.setter
    def options(self, options):
        self._select.options = options

    @property
    def placeholder(self):
        return self._select.placeholder

    @placeholder.setter
    def placeholder(self, placeholder):
        self._select.placeholder = placeholder

    def set_soft_value(self):
        if not self._select.value and self._select.options:
            self._select.value = (self._select.options[0][1],)

    def focus(self):
        self._select.focus()

    def on_change(self, callback, remove=False):
        """Call `callback(widget)` whenever the value changes, from the browser or from code."""
        self._change_callbacks.register_callback(callback, remove=remove)
