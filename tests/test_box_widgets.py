"""Clickable box, focus widgets, main-thread trigger and tab: messages, callbacks, constructors."""
import ipywidgets
import pytest
import traitlets
from conftest import from_browser

from frameloom.widgets.attention_frame import FocusBox
from frameloom.widgets.attention_marker import FocusPoint
from frameloom.widgets.clickable import ClickableWidget
from frameloom.widgets.glimpse import GlimpseRow
from frameloom.widgets.kernel_wakeup import MainThreadTrigger
from frameloom.widgets.tabs import Tab

# The events each widget reports, by the method that registers their callbacks.
EVENTS = {
    ClickableWidget: ("on_click",),
    GlimpseRow: ("on_click",),
    Tab: ("on_click", "on_close"),
    MainThreadTrigger: ("on_trigger",),
}

MESSAGES = {
    "on_click": {"type": "on_click"},
    "on_click-extra-keys": {"type": "on_click", "x": 1, "event": "close"},
    "on_close": {"type": "on_close"},
    "no-type": {},
    "letter-case": {"type": "ON_CLICK"},
    "letter-case-close": {"type": "On_Close"},
    "click": {"type": "click"},
    "close": {"type": "close"},
}

# Which events each message runs: click widgets read "type", the trigger answers anything.
EXPECTED = {
    ClickableWidget: {"on_click": ["on_click"], "on_click-extra-keys": ["on_click"]},
    GlimpseRow: {"on_click": ["on_click"], "on_click-extra-keys": ["on_click"]},
    Tab: {"on_click": ["on_click"], "on_click-extra-keys": ["on_click"], "on_close": ["on_close"]},
    MainThreadTrigger: {name: ["on_trigger"] for name in MESSAGES},
}


def record_events(widget, log):
    for event in EVENTS[type(widget)]:
        for tag in ("first", "second"):
            getattr(widget, event)(lambda w, event=event, tag=tag: log.append((event, tag, w)))


@pytest.mark.parametrize("message", list(MESSAGES))
@pytest.mark.parametrize("cls", list(EVENTS), ids=lambda c: c.__name__)
def test_messages_run_the_matching_callbacks_with_the_widget(cls, message):
    widget, other = cls(), cls()
    log = []
    record_events(widget, log)
    record_events(other, log)  # a second instance never hears the first one's messages
    from_browser(widget, **MESSAGES[message])
    expected = [(event, tag, widget) for event in EXPECTED[cls].get(message, []) for tag in ("first", "second")]
    assert log == expected


@pytest.mark.parametrize(("cls", "event"), [(c, e) for c, events in EVENTS.items() for e in events],
                         ids=lambda x: getattr(x, "__name__", x))
def test_removed_callback_no_longer_runs(cls, event):
    widget = cls()
    log = []
    first, second = (lambda w: log.append("first")), (lambda w: log.append("second"))
    getattr(widget, event)(first)
    getattr(widget, event)(second)
    assert getattr(widget, event)(first, remove=True) is None
    from_browser(widget, type=event)
    assert log == ["second"]


def test_one_function_on_both_tab_events_runs_once_per_message():
    tab = Tab(closable=False)
    calls = []
    tab.on_click(calls.append)
    tab.on_close(calls.append)
    from_browser(tab, type="on_click")
    from_browser(tab, type="on_close")  # closable False: the close callbacks still run
    assert calls == [tab, tab]
    assert (tab.title, tab.closable) == ("", False)  # the tab changes nothing of its own


def test_trigger_and_focus_send_an_empty_message(sent):
    calls = []
    trigger = MainThreadTrigger()
    trigger.on_trigger(calls.append)
    # The view answers its display and each trigger(); the answers run the callbacks.
    from_browser(trigger, displayed=True)
    for _ in range(3):
        assert trigger.trigger() is None
        from_browser(trigger)
    assert FocusPoint().focus() is None
    assert sent == [{}, {}, {}, {}]
    assert calls == [trigger] * 4


def test_trigger_called_from_a_background_thread_runs_no_callback_itself(sent):
    import threading

    calls = []
    trigger = MainThreadTrigger()
    trigger.on_trigger(calls.append)
    thread = threading.Thread(target=trigger.trigger)
    thread.start()
    thread.join()
    assert (sent, calls) == ([{}], [])


@pytest.mark.parametrize("cls", [ClickableWidget, FocusPoint, FocusBox, MainThreadTrigger])
def test_box_constructors_pass_children_and_layout_to_the_box(cls):
    children = [ipywidgets.Label("a"), ipywidgets.Label("b")]
    layout = ipywidgets.Layout(width="200px")
    by_position = cls(children, layout=layout)
    by_keyword = cls(children=children)
    assert (list(by_position.children), by_position.layout, list(by_keyword.children)) == (children, layout, children)


def test_tab_constructor():
    layout = ipywidgets.Layout(width="100px")
    tab = Tab("Summary", False)
    keyword = Tab(title="Age", layout=layout, children=[ipywidgets.Label("x")])
    assert (Tab().title, Tab().closable) == ("", True)
    assert (tab.title, tab.closable) == ("Summary", False)
    assert (keyword.title, keyword.layout, len(keyword.children)) == ("Age", layout, 1)
    with pytest.raises(TypeError, match="takes from 1 to 3 positional arguments but 4 were given"):
        Tab("a", True, [ipywidgets.Label("x")])
    with pytest.raises(traitlets.TraitError):
        Tab(title=5)
