"""Copy buttons (non-blocking "Copied!" feedback) and icon buttons."""
import asyncio
import threading

import pytest
import traitlets

from frameloom.widgets import CloseButton, CopyButton
from frameloom.widgets.clipboard_control import BaseCopyButton
from frameloom.widgets.vector_icon_control import BackButton, SVGButton
from conftest import from_browser

CLOSE_PATH = ("M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 37.2 7.1 7 "
              "37.1-37.2 37.2 37.2")
BACK_PATH = "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z"


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


class FakeTimer:
    """Stands in for threading.Timer: records the delay, runs only when the test says so."""

    started = []

    def __init__(self, interval, function):
        self.interval, self.function, self.cancelled, self.daemon = interval, function, False, False

    def start(self):
        FakeTimer.started.append(self)

    def cancel(self):
        self.cancelled = True


@pytest.fixture
def timers(monkeypatch):
    FakeTimer.started = []
    monkeypatch.setattr(threading, "Timer", FakeTimer)
    return FakeTimer.started


def test_click_shows_copied_without_blocking_and_restores_later(timers):
    seen = []
    button = CopyButton(copy_string="df.head()", style="primary",
                        on_click=lambda b: seen.append((b, b.description)))
    assert (button.description, button.copy_string) == ("Copy code", "df.head()")
    click(button)
    # The caller's callback ran first, then the feedback; the click returned at once.
    assert seen == [(button, "Copy code")]
    assert button.description == "Copied!"
    assert [(t.interval, t.daemon) for t in timers] == [(1, True)]
    timers[0].function()
    assert button.description == "Copy code"


def test_two_clicks_within_the_second_keep_the_resting_text(timers):
    button = CopyButton("Copy the code")
    click(button)
    click(button)
    assert button.description == "Copied!"
    assert [t.cancelled for t in timers] == [True, False]
    timers[0].function()  # a cancelled timer that fires anyway changes nothing
    assert button.description == "Copied!"
    timers[1].function()
    assert button.description == "Copy the code"


def test_description_assigned_between_clicks_is_restored(timers):
    button = CopyButton()
    click(button)
    timers[0].function()
    button.description = "Copy again"
    click(button)
    timers[1].function()
    assert button.description == "Copy again"


def test_description_assigned_during_the_feedback_wins(timers):
    button = CopyButton()
    click(button)
    button.description = "Copy the new code"
    timers[0].function()
    assert button.description == "Copy the new code"


def test_feedback_runs_on_the_running_event_loop():
    # In a kernel, clicks are handled inside its event loop: no thread, no blocking.
    button = CopyButton()

    async def session():
        click(button)
        assert button.description == "Copied!"
        assert isinstance(button._feedback_timer, asyncio.TimerHandle)
        await asyncio.sleep(1.2)
        return button.description

    assert asyncio.run(session()) == "Copy code"


def test_base_copy_button_gives_no_feedback(timers):
    calls = []
    button = BaseCopyButton(copy_string="x", on_click=calls.append)
    click(button)
    assert (button.description, calls, timers) == ("", [button], [])


@pytest.mark.parametrize(("content", "answered"), [
    pytest.param({"event": "click", "request": "7"}, True, id="a-click-that-asks"),
    pytest.param({"event": "click"}, False, id="a-click-that-does-not-ask"),
    pytest.param({"event": "click", "request": 7}, False, id="request-not-text"),
    pytest.param({"event": "focus", "request": "7"}, False, id="not-a-click"),
])
def test_a_click_is_answered_with_the_text_the_kernel_holds_as_it_handles_it(timers, sent, content, answered):
    # The page copies the answer: its own copy_string may not show a change the kernel made of
    # what the page sent just before the click. It comes before what the click's callbacks send.
    def answers():
        return [message for message in sent if message.get("type") == "copy"]

    answered_when_clicked = []
    button = CopyButton(copy_string="fig = px.line(df, x='Date')",
                        on_click=lambda _: answered_when_clicked.append(len(answers())))
    button.copy_string = "fig = px.line(df, x='Units')"
    from_browser(button, **content)
    assert answers() == ([{"type": "copy", "request": "7", "text": "fig = px.line(df, x='Units')"}] if answered else [])
    assert answered_when_clicked == ([int(answered)] if content["event"] == "click" else [])


@pytest.mark.parametrize(("call", "error", "message"), [
    (lambda: CopyButton(5), TypeError, "Argument 'description' has incorrect type (expected str, got int)"),
    (lambda: CopyButton(style="danger"), ValueError, "The 'style' argument has to be one of ['primary', 'secondary']"),
    (lambda: CopyButton("a", "b"), TypeError, "takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: BaseCopyButton("a"), TypeError, "takes 1 positional argument but 2 were given"),
    (lambda: CloseButton(svg_size="20"), TypeError, "got multiple values for keyword argument 'svg_size'"),
    (lambda: BackButton(path=""), TypeError, "got multiple values for keyword argument 'path'"),
    (lambda: SVGButton("x"), TypeError, "takes 1 positional argument but 2 were given"),
])
def test_refused_arguments(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert message in str(info.value)


@pytest.mark.parametrize(("cls", "icon"), [
    (SVGButton, ("12", "", "")),
    (CloseButton, ("12", "-255 340 100 100", CLOSE_PATH)),
    (BackButton, ("20", "0 -8 48 48", BACK_PATH)),
])
def test_icon_values(cls, icon):
    button = cls()
    assert (button.svg_size, button.view_box, button.path) == icon
    assert SVGButton.class_traits()["svg_size"].help == "Size of the SVG in pixels. e.g. '12'"


def test_close_button_click_and_later_icon_changes():
    calls = []
    button = CloseButton(on_click=calls.append)
    click(button)
    button.path = BACK_PATH
    state = button.get_state()
    assert (calls, state["path"], state["svg_size"]) == ([button], BACK_PATH, "12")
    with pytest.raises(traitlets.TraitError, match="style"):
        SVGButton(style="primary")  # icon buttons know no style word
