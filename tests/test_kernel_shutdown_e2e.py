"""A Jupyter shutdown while the exploration scores predictive power in the background: the
scores stop at the interpreter's exit, and the kernel ends by itself with exit code 0, before
jupyter_client would end it by a signal (SIGTERM after half its wait, SIGKILL after all of it).
A kernel whose chart exported a static image ends likewise, and so does the browser it kept."""
import time

import pytest

from process_support import descendants, still_there
from tests.kernel_support import kernel_manager, run
from tests.test_interpreter_exit import AFTER_THE_FIGURE, BROWSER_END_SECONDS, CHART_WITH_PNG_EXPORT

pytestmark = pytest.mark.e2e

# The predictive-power view of 40 columns of 100k rows (all pairs in one call of the engine,
# on every core, with its progress reported, then the heatmap's figure): it takes longer than
# jupyter_client waits before it sends SIGTERM. The cell returns once the view's worker scores.
START = """
import threading, time
import numpy as np, pandas as pd
import frameloom.quorvis.__modules__ as m
rng = np.random.default_rng(0)
df = pd.DataFrame({f"c{i}": rng.normal(size=100_000) for i in range(40)})
df["c1"] = df["c0"] * 2 + rng.normal(size=len(df))
view = m.PredoraHeatmap(df, df_column_indices=list(df.columns))
def scoring():
    return [t for t in threading.enumerate() if t.name == "frameloom-worker" and t.is_alive()]
deadline = time.monotonic() + 60
while not scoring() and time.monotonic() < deadline:
    time.sleep(0.01)
time.sleep(0.3)
print(len(scoring()))
"""


def shut_down_after(code, expected, before_shutdown=lambda process: None, wait=None):
    """Run `code` in a new kernel (it prints `expected`), then shut the kernel down as Jupyter
    does, waiting `wait` seconds in all where given (Jupyter's own wait otherwise); the kernel's
    process and its manager. `before_shutdown(process)` looks at the kernel just before."""
    manager = kernel_manager()
    if wait is not None:
        manager.shutdown_wait_time = wait
    manager.start_kernel()
    try:
        client = manager.client()
        client.start_channels()
        try:
            client.wait_for_ready(timeout=120)
            assert run(client, code) == expected
        finally:
            client.stop_channels()
        process = manager.provisioner.process
        before_shutdown(process)
        manager.shutdown_kernel()
    finally:
        if manager.has_kernel:
            manager.shutdown_kernel(now=True)
    return process, manager


# Ten kernels, each a test of its own: the race is rare, and one test of ten kernels in a row
# would hold one worker a minute after the others are done.
@pytest.mark.parametrize("attempt", range(10))
def test_a_shutdown_during_a_predictive_power_run_ends_the_kernel_by_itself(attempt):
    process, manager = shut_down_after(START, "1\n")  # the scores are under way
    # A kernel ended by SIGTERM or SIGKILL has a negative code, and the manager records
    # that it had to send one.
    assert (process.returncode, manager._shutdown_status.name) == (0, "ShutdownRequest")


def test_a_shutdown_after_a_static_image_export_ends_the_kernel_and_its_browser(tmp_path):
    png = tmp_path / "chart.png"
    browser = {}

    def kept_browser(process):
        # Kept running after the export.
        browser.update(descendants(process.pid))
        assert any("chrom" in name for name in browser.values()), browser

    # Closing a browser takes seconds on a busy machine, longer than Jupyter's wait for the
    # kernel: what must hold is that the kernel ends by itself, with its browser.
    process, manager = shut_down_after(CHART_WITH_PNG_EXPORT.replace("PNG", repr(str(png))) + AFTER_THE_FIGURE,
                                       "drawn\n", kept_browser, wait=120)
    assert (process.returncode, manager._shutdown_status.name) == (0, "ShutdownRequest")
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    deadline = time.monotonic() + BROWSER_END_SECONDS
    while still_there(browser) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not still_there(browser)


# ipykernel's control thread sends its last status for a shutdown request while the main
# thread already exits; here it is held back a fifth of a second there. What the exit does after
# frameloom's handlers (IPython's collection, ipykernel's stop of its output thread) must come
# after that answer. The note at the exit is registered before frameloom is imported, so it
# runs after frameloom's handlers.
LATE_ANSWER = """
import atexit, threading, time
from ipykernel.kernelbase import Kernel
def note(text, path=NOTES):
    with open(path, "a") as notes:
        notes.write(text + "\\n")
atexit.register(note, "the exit goes on")
import frameloom
publish = Kernel._publish_status_and_flush
def late_publish(self, status, channel, stream, parent=None):
    last = channel == "control" and status == "idle" and self._shutdown_message is not None
    if last:
        time.sleep(0.2)
    publish(self, status, channel, stream, parent)
    if last:
        note("answered")
Kernel._publish_status_and_flush = late_publish
print("ready")
"""


def test_the_exit_goes_on_once_the_kernel_has_answered_its_shutdown_request(tmp_path):
    notes = tmp_path / "notes"
    process, manager = shut_down_after(LATE_ANSWER.replace("NOTES", repr(str(notes))), "ready\n", wait=30)
    assert (process.returncode, manager._shutdown_status.name) == (0, "ShutdownRequest")
    assert notes.read_text().splitlines() == ["answered", "the exit goes on"]
