"""End to end in a real IPython kernel: `flm.enable()` and a displayed frame, as the
notebook's front end receives them."""
import os
import queue
import time

import pytest

from tests.kernel_support import fresh_kernel

pytestmark = pytest.mark.e2e

WIDGET_VIEW = "application/vnd.jupyter.widget-view+json"
CELL = """\
import frameloom as flm
flm.enable()
import pandas as pd
sales = pd.DataFrame({"city": ["Oslo", "<b>Lisbon</b>"], "units": [3, 4]})
sales"""


@pytest.fixture
def kernel(tmp_path):
    (tmp_path / ".ipython" / "profile_default" / "startup").mkdir(parents=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTEST")}
    env["HOME"] = str(tmp_path)
    with fresh_kernel(env=env) as client:
        yield client


def messages_until(client, done, timeout=60):
    """IOPub messages until `done(messages)` holds."""
    messages, deadline = [], time.monotonic() + timeout
    while not done(messages):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            pytest.fail(f"timed out; got {[m['msg_type'] for m in messages]}")
        try:
            messages.append(client.get_iopub_msg(timeout=remaining))
        except queue.Empty:
            continue
    return messages


def comm_opens(messages):
    return {m["content"]["comm_id"]: m["content"]["data"]["state"] for m in messages if m["msg_type"] == "comm_open"}


def test_displayed_frame_carries_the_widget_view_and_the_html(kernel, tmp_path):
    cell = kernel.execute(CELL)

    def finished(messages):
        return any(m["msg_type"] == "status" and m["content"]["execution_state"] == "idle"
                   and m["parent_header"].get("msg_id") == cell for m in messages)

    messages = messages_until(kernel, finished)
    errors = [m["content"] for m in messages if m["msg_type"] == "error"]
    assert errors == []
    # One display: a front end without widgets shows the table once.
    (rich,) = [m["content"]["data"] for m in messages if m["msg_type"] == "display_data"]
    assert list(rich) == ["text/plain", "text/html", WIDGET_VIEW]
    assert "&lt;b&gt;Lisbon&lt;/b&gt;" in rich["text/html"] and "<table" in rich["text/html"]
    assert not [m for m in messages if m["msg_type"] == "execute_result"]  # the hook displayed it

    widgets = comm_opens(messages)
    app = widgets[rich[WIDGET_VIEW]["model_id"]]
    assert app["_model_name"] == "VBoxModel"
    toggle_row, df_outlet = (widgets[ref.removeprefix("IPY_MODEL_")] for ref in app["children"])
    assert toggle_row["_model_name"] == "HBoxModel"
    static_html = widgets[df_outlet["children"][0].removeprefix("IPY_MODEL_")]
    assert static_html["_model_name"] == "OutputModel"
    assert static_html["outputs"] == [{"output_type": "display_data", "metadata": {},
                                       "data": {"text/plain": rich["text/plain"], "text/html": rich["text/html"]}}]
    assert (tmp_path / ".ipython" / "profile_default" / "startup" / "frameloom_autoimport.py").exists()

    # Built in the background: the loading text gives way to the "Show frameloom UI" button.
    def ready(later):
        return any(s.get("description") == "Show frameloom UI" for s in comm_opens(messages + later).values())

    later = messages_until(kernel, ready)
    assert not [s for s in comm_opens(later).values() if "frameloom-notification-error" in s.get("_dom_classes", ())]


def cell_messages(client, code):
    """The IOPub messages of the cell `code`, until the kernel is idle again; an error fails."""
    cell = client.execute(code)

    def finished(messages):
        return any(m["msg_type"] == "status" and m["content"]["execution_state"] == "idle"
                   and m["parent_header"].get("msg_id") == cell for m in messages)

    messages = [m for m in messages_until(client, finished) if m["parent_header"].get("msg_id") == cell]
    assert [m["content"] for m in messages if m["msg_type"] == "error"] == []
    return messages


def test_after_disable_a_frame_shows_as_before_enable_through_the_user_s_formatter(kernel):
    shown = """pd.DataFrame({"city": ["Oslo"], "units": [3]})"""
    cells = [
        "import pandas as pd\n"
        "get_ipython().display_formatter.formatters['text/html'].for_type(\n"
        "    pd.DataFrame, lambda df: f'<p>mine: {len(df)} rows</p>')\n" + shown,
        "import frameloom as flm\nflm.enable(print_messages=False)\nflm.disable(print_messages=False)\n" + shown,
    ]
    shows = []
    for code in cells:
        messages = cell_messages(kernel, code)
        assert not [m for m in messages if m["msg_type"] == "display_data"]
        (result,) = [m["content"] for m in messages if m["msg_type"] == "execute_result"]  # Out[n]
        shows.append(result["data"])
    assert shows[1] == shows[0]
    assert shows[1]["text/html"] == "<p>mine: 1 rows</p>"
