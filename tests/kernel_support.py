"""Code run in a real kernel through jupyter_client, as the notebook runs a cell."""
import contextlib
import os
import shutil
import tempfile
import weakref


def execute(client, code, cell_id=None):
    """Send `code` to the kernel as the notebook sends a cell: with the cell's id, where given,
    which the kernel hands to IPython's cell events."""
    if cell_id is None:
        return client.execute(code)
    content = {"code": code, "silent": False, "store_history": True, "user_expressions": {}, "allow_stdin": False,
               "stop_on_error": True}
    message = client.session.msg("execute_request", content, metadata={"cellId": cell_id})
    client.shell_channel.send(message)
    return message["header"]["msg_id"]


def run(client, code, timeout=120, cell_id=None):
    """Execute `code` in the kernel of `client` (as the cell `cell_id`, where given); its printed
    text. A traceback fails the test."""
    msg_id = execute(client, code, cell_id)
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


def kernel_manager():
    """The manager of a new IPython kernel, not yet started. The kernel talks over Unix sockets,
    not TCP: Jupyter picks a kernel's TCP ports free and the kernel binds them a moment later,
    when a connection opened meanwhile on a busy machine may hold one; that kernel then hangs for
    good without ever answering."""
    from jupyter_client.manager import KernelManager

    folder = tempfile.mkdtemp(prefix="flm-kernel-")  # short: a socket's path has a low limit
    manager = KernelManager(kernel_name="python3", transport="ipc", ip=os.path.join(folder, "kernel"))
    weakref.finalize(manager, shutil.rmtree, folder, True)
    return manager


@contextlib.contextmanager
def fresh_kernel(**start):
    """A client of a new IPython kernel started with `start` (`env=...`), its manager as
    `client.manager`; shut down afterwards."""
    manager = kernel_manager()
    manager.start_kernel(**start)
    client = manager.client()
    client.manager = manager  # the notebook's Interrupt button goes through it
    client.start_channels()
    try:
        client.wait_for_ready(timeout=120)
        yield client
    finally:
        client.stop_channels()
        manager.shutdown_kernel(now=True)
