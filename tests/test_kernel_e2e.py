"""In a real IPython kernel: the copy button's feedback leaves the kernel free."""
import pytest

pytestmark = pytest.mark.e2e


@pytest.fixture(scope="module")
def kernel():
    from jupyter_client.manager import start_new_kernel

    manager, client = start_new_kernel(kernel_name="python3")
    yield client
    client.stop_channels()
    manager.shutdown_kernel(now=True)


def run(client, code):
    """Execute `code` in the kernel; its printed text."""
    msg_id = client.execute(code)
    out = []
    while True:
        msg = client.get_iopub_msg(timeout=60)
        if msg["parent_header"].get("msg_id") != msg_id:
            continue
        if msg["msg_type"] == "stream":
            out.append(msg["content"]["text"])
        elif msg["msg_type"] == "error":
            raise AssertionError("\n".join(msg["content"]["traceback"]))
        elif msg["msg_type"] == "status" and msg["content"]["execution_state"] == "idle":
            return "".join(out)


def test_copy_button_click_does_not_block_the_kernel(kernel):
    comm_id = run(kernel, "from frameloom.widgets import CopyButton\n"
                          "b = CopyButton()\n"
                          "print(b.comm.comm_id, end='')")
    # The browser's click, as the kernel receives it.
    kernel.shell_channel.send(kernel.session.msg("comm_msg", {
        "comm_id": comm_id, "data": {"method": "custom", "content": {"event": "click"}}}))
    # Handled right after the click: a blocking pause would have restored the text by now.
    assert run(kernel, "print(b.description, type(b._feedback_timer).__name__)") == "Copied! TimerHandle\n"
    assert run(kernel, "import time\ntime.sleep(1.2)\nprint(b.description)") == "Copied!\n"
    # The restore runs on the kernel's loop, once the cell has given it back.
    assert run(kernel, "print(b.description)") == "Copy code\n"
