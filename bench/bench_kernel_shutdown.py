"""Kernel shutdown through jupyter_client while the exploration scores predictive power (goal:
within 1 s, exit code 0, no signal), against an idle kernel that imported the same modules.

Interleaved runs; each starts a fresh kernel, runs the cell, then times `shutdown_kernel()`,
the call the Jupyter server makes. jupyter_client sends SIGTERM after half its wait (2.5 s)."""
import pathlib
import statistics
import sys
import time

from jupyter_client import KernelManager

from common import report

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from test_kernel_shutdown_e2e import START  # noqa: E402
from test_kernel_shutdown_e2e import run as run_cell  # noqa: E402

# The same cell without the view: the same modules and frame, nothing running.
IDLE = START.replace("view = m.PredoraHeatmap(df, df_column_indices=list(df.columns))", "view = None").replace(
    "while not scoring()", "while False")
assert IDLE.count("None") == 1 and "while False" in IDLE
RUNS = 5


def shutdown_time(code):
    manager = KernelManager(kernel_name="python3")
    manager.start_kernel()
    client = manager.client()
    client.start_channels()
    client.wait_for_ready(timeout=120)
    run_cell(client, code)
    client.stop_channels()
    process = manager.provisioner.process
    start = time.perf_counter()
    manager.shutdown_kernel()
    elapsed = time.perf_counter() - start
    return elapsed, process.returncode, manager._shutdown_status.name


def run():
    cases = {"idle kernel": IDLE, "during the predictive-power heatmap": START}
    times = {name: [] for name in cases}
    signalled = {name: 0 for name in cases}
    for _ in range(RUNS):
        for name, code in cases.items():
            elapsed, code_, status = shutdown_time(code)
            times[name].append(elapsed)
            signalled[name] += code_ != 0 or status != "ShutdownRequest"
    idle = statistics.median(times["idle kernel"])
    for name in cases:
        median = statistics.median(times[name])
        report(f"{name}: shutdown, median of {RUNS} (s)", median, " s")
        report(f"{name}: x idle", median / idle, "x")
        report(f"{name}: ended by a signal or exit code != 0 (runs)", signalled[name])

