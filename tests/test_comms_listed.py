"""A page that restores the widgets it shows (a reload, a second view of the notebook) lists
the kernel's comms and asks for every widget's state while other threads open and close
widgets: in a real IPython kernel, while interfaces and their views build on background
threads, every request is answered, whole, and the kernel logs no traceback; and a widget that
another thread closes while ipywidgets' listing hands it on stays readable until the listing
has moved on."""
import collections
import gc
import json
import threading
import time

import ipywidgets
import pytest

# Imported for its effect: background work lists the kernel's comms and widgets safely from then on.
from frameloom import _background, _comms  # noqa: F401
from tests.kernel_support import execute, fresh_kernel, run

SETUP = """\
import frameloom as flm
import pandas as pd
flm.enable()
df = pd.read_csv(flm.titanic_csv)"""
# Each displayed frame builds its interface on a worker, each glimpse its view: a dozen workers
# open and close widgets for a few seconds after the cell has returned.
BUILD = """\
for _ in range(6):
    display(df)
    display(flm.glimpse(df))"""
ROUNDS = 5
# What the page sends as it restores its widgets: ipywidgets' request for every widget's state
# over the control comm and, where that fails, the kernel's comm info of the widgets' target.
COMM_INFO_REQUESTS = 60
WIDGET_TARGET = "jupyter.widget"
CONTROL_TARGET = "jupyter.widget.control"
# The widgets' control protocol that ipywidgets 8 speaks.
CONTROL_VERSION = "1.0.0"
QUIET = """\
import time
from frameloom import _background
while any(thread.is_alive() for thread in list(_background._running_workers)):
    time.sleep(0.05)
from ipywidgets.widgets.widget import _instances
print(json.dumps(sorted(key for key, widget in _instances.items() if widget.comm is not None)))"""


def send(client, msg_type, content, metadata=None):
    message = client.session.msg(msg_type, content, metadata=metadata or {})
    client.shell_channel.send(message)
    return message["header"]["msg_id"]


def comm_info_request(client):
    return send(client, "comm_info_request", {"target_name": WIDGET_TARGET})


def request_states(client, control):
    return send(client, "comm_msg", {"comm_id": control, "data": {"method": "request_states"}})


def answers(client, requests, timeout=240):
    """The answers to `requests` (message ids), by id: a comm info reply's comms, or the widget
    states that the control comm sent back; and the tracebacks that the kernel printed
    meanwhile. The kernel handles its shell messages in order: once a cell sent after them has
    ended, whatever is not answered never will be."""
    marker = execute(client, "pass")
    found, tracebacks = {}, []
    replied = idle = False
    deadline = time.monotonic() + timeout
    while not (replied and idle):
        if time.monotonic() > deadline:
            pytest.fail(f"the kernel did not end the cell after {len(requests)} requests")
        channels = [channel for channel in (client.shell_channel, client.iopub_channel) if channel.msg_ready()]
        if not channels:
            time.sleep(0.001)
        for channel in channels:
            msg = channel.get_msg(timeout=0)
            parent, kind, content = msg["parent_header"].get("msg_id"), msg["msg_type"], msg["content"]
            if kind == "comm_info_reply" and parent in requests and content["status"] == "ok":
                found[parent] = content["comms"]
            elif kind == "comm_msg" and parent in requests and content["data"].get("method") == "update_states":
                found[parent] = content["data"]["states"]
            elif (kind == "stream" and "Traceback" in content["text"]) or kind == "error":
                tracebacks.append(content.get("text") or "\n".join(content["traceback"]))
            replied = replied or (kind == "execute_reply" and parent == marker)
            idle = idle or (kind == "status" and parent == marker and content["execution_state"] == "idle")
    return found, tracebacks


@pytest.mark.e2e
def test_the_page_lists_comms_and_widget_states_while_views_build(tmp_path):
    log = tmp_path / "kernel-stderr.txt"
    with open(log, "w") as stderr, fresh_kernel(stderr=stderr) as kernel:
        run(kernel, SETUP)
        control = "flm-test-control"
        send(kernel, "comm_open", {"comm_id": control, "target_name": CONTROL_TARGET, "data": {}},
             metadata={"version": CONTROL_VERSION})
        # Opened before a request names it: ipykernel 7 looks each comm message's comm up as it arrives.
        run(kernel, "pass")
        asked, unanswered, tracebacks = collections.Counter(), collections.Counter(), []
        for _ in range(ROUNDS):
            execute(kernel, BUILD)
            # Handled one after the other once the cell has returned, while the workers build.
            requests = {request_states(kernel, control): "widget states"}
            requests.update((comm_info_request(kernel), "comm info") for _ in range(COMM_INFO_REQUESTS))
            found, printed = answers(kernel, requests)
            asked.update(requests.values())
            unanswered.update(kind for msg_id, kind in requests.items() if msg_id not in found)
            tracebacks += printed
        assert (unanswered, tracebacks) == ({}, []), f"unanswered {dict(unanswered)} of {dict(asked)}"

        # Once the views are built, both listings name exactly the widgets that are open.
        open_widgets = json.loads(run(kernel, "import json\n" + QUIET))
        info, states = comm_info_request(kernel), request_states(kernel, control)
        found, printed = answers(kernel, {info, states})
        assert printed == []
        assert sorted(found[info]) == open_widgets
        assert sorted(found[states]) == open_widgets
    assert "Traceback" not in log.read_text()


class SignallingCondition(threading.Condition):
    """The listings' condition, which tells who waits on it."""

    def __init__(self, lock):
        super().__init__(lock)
        self.waiting = threading.Event()
        self.waiters = []

    def wait(self, timeout=None):
        self.waiters.append(threading.current_thread())
        self.waiting.set()
        return super().wait(timeout)


def test_a_listing_hands_on_open_widgets_and_holds_up_the_close_of_the_one_it_hands_on(monkeypatch):
    condition = SignallingCondition(_comms._lock)
    monkeypatch.setattr(_comms, "_moved_on", condition)
    # Long enough that a close which waited for a listing of its own thread would fail the test.
    monkeypatch.setattr(_comms, "HANDED_ON_WAIT_SECONDS", 60)
    first, closed_meanwhile, handed_on = (ipywidgets.HTML(text) for text in ("first", "closed", "handed on"))
    ours = {id(first), id(closed_meanwhile), id(handed_on)}
    open_widgets = ipywidgets.widgets.widget._instances
    listing = (widget for widget in open_widgets.values() if id(widget) in ours)
    assert next(listing) is first
    # On this thread while the listing is under way: a widget closed is left out, one made
    # counts from the next listing on.
    closed_meanwhile.close()
    made_meanwhile = ipywidgets.HTML("made")
    ours.add(id(made_meanwhile))
    assert next(listing) is handed_on

    closing = threading.Thread(target=handed_on.close)
    closing.start()
    # The close waits for the listing (or, were it not held up, ends at once).
    while closing.is_alive() and not condition.waiting.wait(0.01):
        pass
    assert closing.is_alive() and condition.waiters == [closing]
    # Still open: ipywidgets reads the model id of each widget it hands on.
    assert handed_on.model_id in open_widgets

    assert list(listing) == []
    closing.join()
    assert handed_on.comm is None
    assert [widget for widget in open_widgets.values() if id(widget) in ours] == [first, made_meanwhile]
    assert [key for key, widget in open_widgets.items() if id(widget) in ours] == [first.model_id,
                                                                                    made_meanwhile.model_id]
    # A listing's own thread closes what it hands on at once (ipywidgets' `close_all`).
    for widget in open_widgets.values():
        if id(widget) in ours:
            widget.close()
    assert condition.waiters == [closing]
    assert not any(id(widget) in ours for widget in open_widgets.values())


class CollectingLock:
    """The listings' lock, which runs the collector each time it has been taken: as any
    allocation may while the lock is held."""

    def __init__(self):
        self._lock = threading.Lock()
        self.collecting = False

    def acquire(self, blocking=True, timeout=-1):
        taken = self._lock.acquire(blocking, timeout)
        if taken and self.collecting:
            gc.collect()
        return taken

    def release(self):
        self._lock.release()

    def __enter__(self):
        return self.acquire()

    def __exit__(self, *exc_info):
        self.release()


def test_a_close_ends_when_the_collector_ends_a_listing_while_the_lock_is_held(monkeypatch):
    lock = CollectingLock()
    condition = SignallingCondition(lock)
    monkeypatch.setattr(_comms, "_lock", lock)
    monkeypatch.setattr(_comms, "_moved_on", condition)
    # Long enough that a close which waited for the listing until then would fail the test.
    monkeypatch.setattr(_comms, "HANDED_ON_WAIT_SECONDS", 60)
    handed_on, other = ipywidgets.HTML("handed on"), ipywidgets.HTML("other")
    open_widgets = ipywidgets.widgets.widget._instances
    listing = (widget for widget in open_widgets.values() if widget is handed_on)
    assert next(listing) is handed_on
    # From here on the lock collects: a listing takes it once for each open widget, and a full
    # collection for each widget that the earlier tests of the process left open took minutes.
    lock.collecting = True
    # Only the collections the lock runs: the listing must end inside one.
    collecting = gc.isenabled()
    gc.disable()
    try:
        held_up = threading.Thread(target=handed_on.close, daemon=True)
        held_up.start()
        while held_up.is_alive() and not condition.waiting.wait(0.01):
            pass
        assert held_up.is_alive() and condition.waiters == [held_up]
        # Left half-way in a reference cycle: only the collector ends it.
        cycle = [listing]
        cycle.append(cycle)
        del listing, cycle
        # Closing another widget takes the lock, and the collection ends the listing meanwhile.
        closing = threading.Thread(target=other.close, daemon=True)
        closing.start()
        closing.join(30)
        assert not closing.is_alive(), "the close waits for good"
        # The close the listing held up goes on, long before its wait would have ended.
        held_up.join(30)
        assert not held_up.is_alive()
    finally:
        lock.collecting = False
        if collecting:
            gc.enable()
    assert handed_on.comm is None and other.comm is None
    assert not any(widget is handed_on or widget is other for widget in open_widgets.values())
    assert set(condition.waiters) == {held_up}
