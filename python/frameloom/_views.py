"""Outlets and views: closing replaced widgets, the frames a step holds, the panel of a
step, loader or view, and the view bases."""
import collections
import functools
import sys
import weakref

import ipywidgets as widgets
import pandas as pd

from frameloom._notices import FrameloomError, escape, notification
from frameloom._running import _error_notice, _log_failure

# ---------------------------------------------------------------- closes a page is told of late

# The closes asked for while a step runs in a kernel, done at a page's next quiet moment. A page
# drawn anew during a step asks the kernel for its widgets, and the request waits behind the
# step on the kernel's main thread: a widget closed before the answer is one the page was never
# told of, and it logs the close as an error. A page that shows an interface and is quiet has had
# its answer. Threads add to it and take from it one close at a time.
_closes_held = collections.deque()


def pages_may_listen():
    """Whether widgets reach pages, which may list them later than the kernel closes some: in a
    kernel, not where frameloom is used alone."""
    from IPython import get_ipython

    return getattr(get_ipython(), "kernel", None) is not None


def _held_while_a_step_runs(close, widget):
    """Hold `close(widget)` for the page's next quiet moment if a step runs in a kernel (see
    `_closes_held`); whether it is held."""
    helper = sys.modules.get("frameloom.helper")
    if helper is None or helper._no_step_running.is_set() or not pages_may_listen():
        return False
    _closes_held.append((close, widget))
    return True


def close_held_widgets():
    """Do the closes held while steps ran (see `_closes_held`): a page is quiet."""
    # Those held again meanwhile (a step runs now) wait for the next quiet moment.
    for _ in range(len(_closes_held)):
        try:
            close, widget = _closes_held.popleft()
        except IndexError:
            return
        close(widget)


# ---------------------------------------------------------------- views


# The widgets every widget owns as traits: closing a widget leaves them open, and ipywidgets
# keeps each open one for the rest of the session.
_OWNED_TRAIT_WIDGETS = ("layout", "style")


def close_widget_tree(widget):
    """Close `widget` and every widget inside it, with their layouts and styles. ipywidgets
    keeps each open widget alive, and with it whatever its callbacks reach (a step and its
    frame). While a step runs in a kernel, at the page's next quiet moment (see `_closes_held`)."""
    if _held_while_a_step_runs(close_widget_tree, widget):
        return
    stack, seen = [widget], set()
    while stack:
        current = stack.pop()
        if not isinstance(current, widgets.Widget) or id(current) in seen:
            continue
        seen.add(id(current))
        # Its layout and style are widgets of their own, open until closed.
        stack.extend(_widget_references(current))
        current.close()
        _release_file_watch(current)


def close_for_good(widget, keep=()):
    """Close `widget`, which nothing shows again (the page of a closed tab), and every widget
    inside it, as `close_widget_tree` does, except the widgets of `keep` and what they show.
    A box among them stays sealed: whatever is put into it later is closed at once, so that
    background work that finishes after the page closed leaves nothing open."""
    kept = keep if isinstance(keep, _Kept) else _Kept(keep)
    stack, seen = [widget], set()
    while stack:
        current = stack.pop()
        if not isinstance(current, widgets.Widget) or id(current) in seen or current in kept:
            continue
        seen.add(id(current))
        if current.has_trait("children"):
            # Sealed before its children are read: a child put in between is closed either way.
            current.observe(functools.partial(_close_arrivals, kept), names="children")
        stack.extend(_widget_references(current))
        if _is_frameloom_object(current):
            # A view keeps widgets it does not show at the moment (spacers, its figure behind a
            # notice, a loading indicator): they are the page's too.
            stack.extend(_kept_aside(current))
        current.close()
        _release_file_watch(current)


class _Kept:
    """Widgets that a closing page must leave open, held weakly: a sealed box holds them for
    as long as it lives, and must not keep the interface's widgets alive. By identity: a
    plotly figure cannot be hashed."""

    def __init__(self, kept):
        self._refs = {id(widget): weakref.ref(widget) for widget in kept}

    def __contains__(self, widget):
        ref = self._refs.get(id(widget))
        return ref is not None and ref() is widget


def _kept_aside(view):
    """The widgets a view widget holds in its attributes, also in their lists and dicts one
    level down; not what it is given (`_NOT_OWNED`, the kernel's variables)."""
    found = []
    for key, value in vars(view).items():
        if key in _NOT_OWNED or key == "symbols" or key in _WIDGET_INTERNALS or key.startswith("_trait"):
            continue
        for item in _items(value):
            if isinstance(item, widgets.Widget):
                found.append(item)
            else:
                found.extend(inner for inner in _items(item) if isinstance(inner, widgets.Widget))
    return found


def _items(value):
    if isinstance(value, widgets.Widget):
        return (value,)
    if isinstance(value, dict):
        return tuple(value.values())
    if isinstance(value, (list, tuple)):
        return value
    return ()


def _close_arrivals(kept, change):
    old = {id(widget) for widget in change["old"] or ()}
    for child in change["new"] or ():
        if id(child) not in old:
            close_for_good(child, kept)


def widgets_shown_by(root):
    """`root` and every widget it shows, through children, layouts and styles."""
    found, stack = {}, [root]
    while stack:
        current = stack.pop()
        if isinstance(current, widgets.Widget) and id(current) not in found:
            found[id(current)] = current
            stack.extend(_widget_references(current))
    return list(found.values())


def close_widget(widget):
    """Close `widget` with its layout and style, but not the widgets it shows: for a
    container whose children live on elsewhere. While a step runs in a kernel, at the page's
    next quiet moment (see `_closes_held`)."""
    if _held_while_a_step_runs(close_widget, widget):
        return
    for name in _OWNED_TRAIT_WIDGETS:
        owned = widget._trait_values.get(name) if widget.has_trait(name) else None
        if isinstance(owned, widgets.Widget):
            owned.close()
    widget.close()
    _release_file_watch(widget)


def _release_file_watch(widget):
    # anywidget ties each widget whose front-end code is a file (plotly's FigureWidget) to
    # that file's change signal, through a function that holds the widget: closed, a figure
    # would stay in memory with its data for the rest of the session. The file stands in the
    # class that named it, behind the subclass of trait descriptors anywidget puts in front.
    signals = {id(changed): changed for cls in type(widget).__mro__ for key in ("_esm", "_css")
               if (changed := getattr(cls.__dict__.get(key), "changed", None)) is not None}
    for changed in signals.values():
        for slot in list(getattr(changed, "_slots", ())):
            function = slot.dereference()
            if any(_holds(cell, widget) for cell in getattr(function, "__closure__", None) or ()):
                changed.disconnect(function)


def _holds(cell, value):
    try:
        return cell.cell_contents is value
    except ValueError:  # an empty cell
        return False


# What a step or loader is given, not what it owns: the shell's side window and tabs, which
# must stay open for the next one.
_BORROWED_WIDGETS = ("outlet", "parent_tabs")


def _close_window_and_widgets(owner):
    """Close the window of a step, loader or view and every widget it holds, also those it keeps
    out of the window. A borrowed container that shows the window lets go of it: it stays
    open, and would otherwise keep the closed window and the owner alive."""
    window = owner.widget
    for name in _BORROWED_WIDGETS:
        borrowed = getattr(owner, name, None)
        children = getattr(borrowed, "children", None)
        if children is not None and any(child is window for child in children):
            borrowed.children = tuple(child for child in children if child is not window)
    close_widget_tree(window)
    for name, value in list(vars(owner).items()):
        if name not in _BORROWED_WIDGETS and isinstance(value, widgets.Widget):
            close_widget_tree(value)


def _close_replaced(owner, replaced):
    """Close the widgets that the window of `owner` showed in `replaced` and shows no more,
    with the widgets they show, unless the owner still holds them. A window filled anew (a
    step shown again with "Edit last step", a message that gives way to the next) makes new
    labels and notices: the old ones would stay open in ipywidgets for the session."""
    if not replaced:
        return
    history = getattr(owner, "frame_history", None)
    skip = [obj for obj in (history, getattr(history, "wrangler", None), getattr(history, "tab_section", None),
                            getattr(owner, "outlet", None), getattr(owner, "parent_tabs", None),
                            getattr(owner, "result", None)) if obj is not None]
    held = _reachable_widgets(owner, skip)
    for widget in _opening_order(list(replaced), skip):
        if id(widget) not in held and widget.comm is not None and not _held_while_a_step_runs(_close_alone, widget):
            _close_alone(widget)


def _close_alone(widget):
    """Close `widget`, but not its layout, style or the widgets it shows."""
    widget.close()
    _release_file_watch(widget)


def _reachable_widgets(owner, skip):
    """The ids of the widgets `owner` can still show: those it reaches through its attributes,
    its containers (dicts included) and frameloom's objects, and the widgets they show. A wide
    walk on purpose: a widget it misses would be closed while in use."""
    found, seen, stack = set(), {id(obj) for obj in skip}, [owner]
    while stack:
        obj = stack.pop()
        if id(obj) in seen:
            continue
        seen.add(id(obj))
        if isinstance(obj, dict):
            stack.extend(obj.values())
            continue
        if isinstance(obj, (list, tuple, set, frozenset)):
            stack.extend(obj)
            continue
        is_widget = isinstance(obj, widgets.Widget)
        if is_widget:
            found.add(id(obj))
            stack.extend(_widget_references(obj))
        elif obj is not owner and not _is_frameloom_object(obj):
            continue  # frames, modules, the kernel's variables: they show no window of the owner
        attributes = getattr(obj, "__dict__", None)
        if isinstance(attributes, dict):
            stack.extend(value for key, value in attributes.items()
                         if key not in _NOT_OWNED and key != "symbols"
                         and not (is_widget and (key in _WIDGET_INTERNALS or key.startswith("_trait"))))
    return found


def _is_frameloom_object(obj):
    """Whether `obj` is an object of frameloom's classes, or of a class built on them (a plugin)."""
    return any(cls.__module__.startswith("frameloom") for cls in type(obj).__mro__[:-1])


# ---------------------------------------------------------------- frames a step holds

# What a step must not walk into when it lets go of its frames: what it is given, not what
# it owns (the frame history keeps the frames, the shell its own widgets).
_NOT_OWNED = ("frame_history", "outlet", "parent_tabs", "result", "wrangler", "tab_section")
# A widget's link to the kernel: reaching through it would reach every object of the kernel.
_WIDGET_INTERNALS = ("comm", "keys")


class _HeldFrames:
    """The places where a step's own objects held the frame it works on, or one of that
    frame's columns, emptied while the step is not shown: the frame history gives them back.
    Other frames a step holds (a result it made itself) stay: nothing could give them back."""

    def __init__(self):
        self.places = []  # (container, key, column label or None for the frame itself)

    def add(self, container, key, value, input_df):
        if value is input_df:
            self.places.append((container, key, None))
        elif (isinstance(value, pd.Series) and value.index is input_df.index
              and _is_unique_label(input_df, value.name)):
            self.places.append((container, key, (value.name,)))
        else:
            return
        container[key] = None

    def restore(self, input_df):
        for container, key, column in self.places:
            if column is None:
                container[key] = input_df
            else:
                container[key] = input_df[column[0]] if _is_unique_label(input_df, column[0]) else None


def _is_unique_label(df, label):
    try:
        return label in df.columns and isinstance(df[label], pd.Series)
    except TypeError:  # an unhashable name
        return False


def _owned(owner, skip):
    """What `owner` holds in its attributes and in those of the widgets and lists it owns:
    the places of its pandas frames and series, as (container, key, value), and its widgets.
    Frames: a section's `df`, a value input's `series`, a completion input's copy of the
    kernel's variables. Objects in a dict (the kernel's variables) are not the owner's: only
    the dict's frames count, never what its other values hold."""
    found, held, seen, stack = [], [], {id(obj) for obj in skip}, [owner]
    while stack:
        obj = stack.pop()
        if id(obj) in seen:
            continue
        seen.add(id(obj))
        if isinstance(obj, dict):
            found.extend((obj, key, value) for key, value in obj.items()
                         if isinstance(value, (pd.DataFrame, pd.Series)))
            continue
        if isinstance(obj, (list, tuple)):
            container, items = obj, list(enumerate(obj))
        else:
            container = getattr(obj, "__dict__", None)
            if not isinstance(container, dict):
                continue
            is_widget = isinstance(obj, widgets.Widget)
            items = [(key, value) for key, value in container.items()
                     if key not in _NOT_OWNED and not (is_widget and (key in _WIDGET_INTERNALS or key.startswith("_trait")))]
            if is_widget:
                held.append(obj)
                stack.append(obj.children if hasattr(obj, "children") else ())
        for key, value in items:
            if isinstance(value, (pd.DataFrame, pd.Series)):
                if not isinstance(container, tuple):
                    found.append((container, key, value))
            elif isinstance(value, (list, tuple, dict, widgets.Widget, _Panel)):
                stack.append(value)
    return found, held


def _widget_references(widget):
    """The widgets that `widget` shows or styles through its synced traits (children,
    layout, style ...)."""
    values = widget._trait_values
    for name in _widget_trait_names(type(widget)):
        value = values.get(name)
        if isinstance(value, widgets.Widget):
            yield value
        elif isinstance(value, (list, tuple)):
            yield from (item for item in value if isinstance(item, widgets.Widget))


@functools.lru_cache(maxsize=None)
def _widget_trait_names(widget_class):
    """The names of the traits of `widget_class` that may hold widgets: a step is put away at
    every run, and reading every trait of every widget would cost more than the rest."""
    import traitlets

    # Traits of any value (a choice's options, a comm) are left out: widgets are held in
    # traits typed as widgets, and a list of a million options must not be read at a click.
    def may_hold_widgets(trait):
        if isinstance(trait, traitlets.Container):
            return trait._trait is not None and may_hold_widgets(trait._trait)
        if isinstance(trait, traitlets.Instance):
            return isinstance(trait.klass, type) and issubclass(trait.klass, widgets.Widget)
        if isinstance(trait, traitlets.Union):
            return any(may_hold_widgets(t) for t in trait.trait_types)
        return False

    return tuple(name for name, trait in widget_class.class_traits().items() if may_hold_widgets(trait))


def _opening_order(held, skip):
    """The widgets `held` and those they refer to in their synced traits, each after the
    widgets it refers to: a widget's state names the widgets it shows, so those must be open
    first."""
    order, done = [], {id(obj) for obj in skip}
    for root in held:
        pending = [(root, False)]
        while pending:
            widget, expanded = pending.pop()
            if expanded:
                order.append(widget)
            elif id(widget) not in done:
                done.add(id(widget))
                pending.append((widget, True))
                pending.extend((child, False) for child in _widget_references(widget) if id(child) not in done)
    return order


class _Panel:
    """The title, content, message area and action of a step, loader or view: what
    `set_title`, `set_content` and the run's messages fill."""

    def __init__(self):
        self.title = widgets.HTML(layout=widgets.Layout(flex="1 1 auto"))
        self.title.add_class("frameloom-panel-title")
        self.content = widgets.VBox()
        self.content.add_class("frameloom-panel-content")
        self.messages = widgets.VBox()
        self.footer = widgets.HBox()
        self.footer.add_class("frameloom-panel-footer")
        self.box = widgets.VBox([self.title, self.content, self.messages, self.footer])
        self.box.add_class("frameloom-panel")


def _show_in(outlet, widget):
    """Make `widget` the one thing `outlet` shows. Outlets are boxes, or objects with a
    `show(widget)` method (the interface shell's)."""
    show = getattr(outlet, "show", None)
    if callable(show):
        show(widget)
    else:
        outlet.children = [] if widget is None else [widget]


def _as_outlet(container):
    """`container` as the outlet of a step, loader or view: an outlet's `set_content(widget)`
    makes `widget` all it shows (the interface shell's outlets have it; a plain box given
    instead gets it)."""
    if container is not None and not callable(getattr(container, "set_content", None)):
        container.set_content = functools.partial(_show_in, container)
    return container


def _outlet_content(outlet):
    shown = getattr(outlet, "shown", None)
    return (shown(),) if callable(shown) else tuple(getattr(outlet, "children", ()))


def _put_away(step):
    """Put away `step`, which ran and whose window gave way (or was never shown): its widgets
    closed, its frames left to the frame history (`let_go`). At once, or when its outlet says
    where the outlet puts the steps that left it away itself (`outlet.put_away(step)`, the
    interface's side window)."""
    put_away = getattr(step.outlet, "put_away", None)
    if callable(put_away):
        put_away(step)
    else:
        step.let_go()


def _render_into(owner, outlet):
    """Render `owner` and show its window in `outlet`, unless `render()` filled the outlet
    itself with `outlet.set_content` (a notice that the owner cannot be used): then that
    stays, and nothing else is shown."""
    owner.outlet = _as_outlet(outlet)
    before = _outlet_content(outlet)
    owner.render()
    after = _outlet_content(outlet)
    if len(after) != len(before) or any(a is not b for a, b in zip(after, before)):
        return False
    _show_in(outlet, owner.widget)
    return True


class _PanelBase:
    """What steps, loaders and views share: a window (`widget`) with a title, content and
    messages, which `render()` fills with `set_title` and `set_content`, shown in an outlet
    of the interface by `add_to`."""

    def __init__(self, frame_history=None, parent_tabs=None, outlet=None):
        self.frame_history = frame_history
        self.parent_tabs = parent_tabs
        self.outlet = outlet
        self._title_text = ""
        self._panel = _Panel()

    def render(self):
        """Fill the window: subclasses call `set_title` and `set_content`."""

    def set_title(self, title):
        self._title_text = "" if title is None else str(title)
        self._panel.title.value = f"<h3>{escape(self._title_text)}</h3>"

    def set_content(self, *content):
        replaced, self._panel.content.children = self._panel.content.children, list(content)
        _close_replaced(self, replaced)

    def show_message(self, widget):
        """Show `widget` (a notification) below the content; None clears the messages."""
        replaced, self._panel.messages.children = self._panel.messages.children, [] if widget is None else [widget]
        _close_replaced(self, replaced)

    @property
    def widget(self):
        """The window: title, content, messages and the actions below them."""
        return self._panel.box

    def add_to(self, outlet):
        """Render the window and show it in `outlet`."""
        _render_into(self, outlet)

    def close(self):
        """Close the window and every widget held: the browser forgets them, and the step,
        loader or view can be freed."""
        _close_window_and_widgets(self)


class Viewable(_PanelBase):
    """Base of the views shown in an outlet of the interface: `render()` calls `set_title`
    once and `set_content(...)` with the widgets in display order."""

    def __init__(self, frame_history=None, parent_tabs=None, outlet=None, **kwargs):
        super().__init__(frame_history, parent_tabs, outlet)

    def render_in(self, outlet):
        """Render the view into `outlet` (the same as `add_to` for a plain view)."""
        self.add_to(outlet)


def show_loader_and_maybe_error_modal(method):
    """Decorate a view's action `method(self, ...)`: the view's window shows that it is busy
    while the action runs, and an error of the action is shown in the window (and logged)
    instead of being lost in a widget callback; the call then returns None."""

    @functools.wraps(method)
    def run_and_show_errors(self, *args, **kwargs):
        box = self.widget
        self.show_message(None)
        box.add_class("frameloom-busy")
        try:
            return method(self, *args, **kwargs)
        except FrameloomError as error:
            self.show_message(notification(str(error), type="error"))
        except Exception as error:  # noqa: BLE001 - shown to the user, never lost
            _log_failure("view", type(self).__name__, error)
            self.show_message(_error_notice(error))
        finally:
            box.remove_class("frameloom-busy")
        return None

    return run_and_show_errors


class TabViewable(Viewable):
    """A view shown as a closable tab of the interface's tab section."""

    def render_in(self, tabs=None):
        """Render the view as a new, selected tab of `tabs`; without a tab section (a call
        outside the interface) the view is displayed in place."""
        if tabs is not None:
            self.parent_tabs = tabs
        self.render()
        if self.parent_tabs is None:
            from IPython.display import display

            display(self.widget)
        else:
            self.parent_tabs.open_tab(self._title_text, self.widget)
