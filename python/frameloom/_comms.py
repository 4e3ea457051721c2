"""The kernel's comms and ipywidgets' open widgets, listed whole while other threads open and
close widgets.

Interfaces and their views are built on background threads (frameloom._background), and
ipykernel 7 handles a page's widget messages on a thread of their own (a subshell): widgets are
made and closed on more threads than the kernel's main one, and each adds or removes an entry
of two dicts, the kernel's comms (`comm_manager.comms`) and ipywidgets' open widgets
(`ipywidgets.widgets.widget._instances`). A page that restores its widgets (a reload, a second
view of the notebook) has the kernel list both: ipywidgets answers its widget state request by
iterating the open widgets, reading each one's state in between, and, where that fails, the
page asks for the comm info of the widgets' target, which ipykernel answers by iterating the
comms. Either listing failed with "dictionary changed size during iteration" (a traceback in
the server's log, or in the page's Log console) when another thread opened or closed a widget
meanwhile, and the page restored nothing.

`list_safely()` replaces both dicts by dicts with the same entries whose listings go through a
copy that Python makes in one step, which no other thread can interrupt; adding and removing an
entry stays the dict's own. ipykernel and ipywidgets read them by name at each use, so their
own code lists the copies. A widget that another thread closes while ipywidgets' listing hands
it on would fail that listing all the same (a closed widget has no model id): its close waits
until the listing has moved on, which takes one widget's state. That wait is never inside a
collection: a widget handed on is open, ipywidgets holds it, and no finalizer closes it.

A listing left half-way (its consumer stopped early, and dropped it inside a reference cycle)
ends when the collector finalizes it, on whichever thread collects, at any allocation: maybe
while that very thread holds the listings' lock, or walks their marks. So the listing's cleanup
takes no lock and only drops its own mark, one step of the dict's own; nothing walks the marks
but a copy of them; and a close held up by a listing looks again every little while, since such
a cleanup tells no one."""
import threading
import time

# The listings of open widgets under way, each with the thread that runs it and the widget it
# hands on now, by a token of its own. Read only through a copy (`_copy_of`): a listing's
# cleanup may drop its entry inside a collection that interrupts a reader.
_handed_on = {}
# Held while a listing hands on its next widget and while a widget is taken out of the open
# ones, never by a listing's cleanup; taken as `with _lock:`, whose acquiring is compiled code
# (see frameloom._warm_up).
_lock = threading.Lock()
_moved_on = threading.Condition(_lock)
# How long a close waits, at most, for a listing of another thread to move on: the listing
# reads one widget's state meanwhile. One never resumed (its frame kept by a traceback) holds
# up the close of the widget it handed on this long, once.
HANDED_ON_WAIT_SECONDS = 5.0
# How long a held-up close waits before it looks again: a listing that the collector ended
# dropped its mark without telling.
LOOK_AGAIN_SECONDS = 0.5


def _copy_of(entries):
    # dict's own copy reads a dict's entries in one step, without running Python code (the keys
    # are texts), so no other thread can add or remove one meanwhile. It reads them directly only
    # from a dict whose iteration is dict's own: the classes below keep `__iter__`.
    return dict.copy(entries)


class ListedWhole(dict):
    """A dict whose listings (`keys()`, `values()`, `items()`) are views of a copy taken at
    once: an entry that another thread adds or removes meanwhile is in the next listing, and
    never fails one under way."""

    __slots__ = ()

    def keys(self):
        return _copy_of(self).keys()

    def values(self):
        return _copy_of(self).values()

    def items(self):
        return _copy_of(self).items()


class OpenWidgets(ListedWhole):
    """ipywidgets' open widgets by model id. `values()` and `items()` hand on the widgets of a
    copy taken at once, one at a time, each only while it is still open: a widget that another
    thread closes while one is handed on is taken out (`pop`, as `Widget.close` does) once the
    listing has moved on to the next."""

    __slots__ = ()

    def values(self):
        return (widget for _, widget in self._listing())

    def items(self):
        return self._listing()

    def _listing(self):
        token, ident = object(), threading.get_ident()
        try:
            for key, widget in _copy_of(self).items():
                with _lock:
                    _moved_on_from(token)
                    # Closed since the copy: its close has told the page.
                    if dict.get(self, key) is not widget:
                        continue
                    _handed_on[token] = (ident, widget)
                yield key, widget
            with _lock:
                _moved_on_from(token)
        finally:
            # Also where the collector ends a listing left half-way: no lock (the interrupted
            # code of this thread may hold it) and no notice, one step of the dict's own.
            _handed_on.pop(token, None)

    def pop(self, key, *default):
        # A key that is not open is handed on by no listing: nothing to wait for and no lock to
        # take, also where a widget's `__del__` closes it inside a collection.
        if key not in self:
            return dict.pop(self, key, *default)
        ident, deadline = threading.get_ident(), None
        with _lock:
            while _handed_on_elsewhere(dict.get(self, key), ident):
                if deadline is None:
                    deadline = time.monotonic() + HANDED_ON_WAIT_SECONDS
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    break
                _moved_on.wait(min(remaining, LOOK_AGAIN_SECONDS))
            return dict.pop(self, key, *default)


def _moved_on_from(token):
    """The listing `token` hands on nothing now: a close held up by it goes on. With `_lock` held."""
    _handed_on.pop(token, None)
    _moved_on.notify_all()


def _handed_on_elsewhere(widget, ident):
    """Whether a listing of a thread other than `ident` hands on `widget` now (by identity: a
    plotly figure compares its data)."""
    return widget is not None and any(
        shown is widget and thread != ident for thread, shown in _copy_of(_handed_on).values())


def list_safely():
    """Make the running kernel's comms and ipywidgets' open widgets dicts that are listed whole
    (see the module's text); once per process, nothing where there is no kernel or where they
    are no plain dicts (another kernel's mapping, or done before). Called as frameloom is
    imported, before any of its background work starts: an entry that another thread added or
    removed between the copy and the replacement would be missed."""
    from ipywidgets.widgets import widget as widget_module

    if type(getattr(widget_module, "_instances", None)) is dict:
        widget_module._instances = OpenWidgets(widget_module._instances)
    from IPython import get_ipython

    manager = getattr(getattr(get_ipython(), "kernel", None), "comm_manager", None)
    if type(getattr(manager, "comms", None)) is dict:
        manager.comms = ListedWhole(manager.comms)
