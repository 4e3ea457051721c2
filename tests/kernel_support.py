"""Code run in a real kernel through jupyter_client, as the notebook runs a cell."""
import contextlib


def run(client, code, timeout=120):
    """Execute `code` in the kernel of `client`; its printed text. A traceback fails the test."""
    msg_id = client.execute(code)
    out = []
    while True:
        msg = client.get_iopub_msg(timeout=timeout)
        if msg["parent_header"].get("msg_id") != msg_id:
            continue
        if msg["msg_type"] == "stream":
            out.append(msg["content"]["text"])
        elif msg["msg_type"] == "error":
            raise AssertionError("\n".join(msg["content"]["traceback"]))
        elif msg["msg_type"] == "status" and msg["content"]["execution_state"] == "idle":
            return "".join(out)


def error_of(client, code, timeout=120):
    """Execute `code` in the kernel of `client`, which must fail: the error's name and text. The
    kernel runs what is sent after it as usual (a failed cell does not stop the ones queued)."""
    msg_id = client.execute(code, stop_on_error=False)
    error = None
    while True:
        msg = client.get_iopub_msg(timeout=timeout)
        if msg["parent_header"].get("msg_id") != msg_id:
            continue
        if msg["msg_type"] == "error":
            error = (msg["content"]["ename"], msg["content"]["evalue"])
        elif msg["msg_type"] == "status" and msg["content"]["execution_state"] == "idle":
            assert error is not None, f"no error from:\n{code}"
            return error


@contextlib.contextmanager
def fresh_kernel():
    """A client of a new IPython kernel, shut down afterwards."""
    from jupyter_client.manager import start_new_kernel

    manager, client = start_new_kernel(kernel_name="python3")
    try:
        yield client
    finally:
        client.stop_channels()
        manager.shutdown_kernel(now=True)
