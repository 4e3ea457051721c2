"""A Jupyter shutdown while the exploration scores predictive power in the background: the
scores stop at the interpreter's exit, and the kernel ends by itself with exit code 0, before
jupyter_client would end it by a signal (SIGTERM after half its wait, SIGKILL after all of it)."""
import pytest
from jupyter_client import KernelManager

from tests.kernel_support import run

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


def test_a_shutdown_during_a_predictive_power_run_ends_the_kernel_by_itself():
    for attempt in range(10):
        manager = KernelManager(kernel_name="python3")
        manager.start_kernel()
        try:
            client = manager.client()
            client.start_channels()
            try:
                client.wait_for_ready(timeout=120)
                assert run(client, START) == "1\n"  # the scores are under way
            finally:
                client.stop_channels()
            process = manager.provisioner.process
            manager.shutdown_kernel()
        finally:
            if manager.has_kernel:
                manager.shutdown_kernel(now=True)
        # A kernel ended by SIGTERM or SIGKILL has a negative code, and the manager records
        # that it had to send one.
        assert (attempt, process.returncode, manager._shutdown_status.name) == (attempt, 0, "ShutdownRequest")
