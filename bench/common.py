"""Timing helpers for the benchmarks."""
import json
import os
import pathlib
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


# The code of a notebook cell that makes `df`, 1M rows x 20 columns of mixed dtypes: floats,
# integers, text, categories, dates, booleans and text with gaps.
MIXED_FRAME_CODE = """
import numpy as np
import pandas as pd
rng = np.random.default_rng(7)
rows = 1_000_000
columns = {}
for i in range(6):
    columns[f"price_{i}"] = rng.normal(100, 25, rows)
for i in range(5):
    columns[f"units_{i}"] = rng.integers(0, 1000, rows)
for i in range(3):
    columns[f"city_{i}"] = rng.choice(["Berlin", "Lisbon", "Oslo", "Quito", "Hanoi"], rows)
for i in range(2):
    columns[f"kind_{i}"] = pd.Categorical(rng.choice(["a", "b", "c"], rows))
for i in range(2):
    columns[f"day_{i}"] = pd.Timestamp("2020-01-01") + pd.to_timedelta(rng.integers(0, 2000, rows), unit="D")
columns["flag"] = rng.random(rows) < 0.5
columns["note"] = np.where(rng.random(rows) < 0.1, None, "ok")
df = pd.DataFrame(columns)
"""


def best_of(function, repeat=5):
    """The fastest of `repeat` runs of `function()`, in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def python_run_time(code, repeat=7):
    """Median wall time of a fresh interpreter running `code`, in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", code], check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def browser_times(script, env=None):
    """The times the browser benchmark `bench/browser/<script>` writes: it runs under pytest
    with the browser tests' fixtures (JupyterLab and headless Chromium), with the variables
    `env` (a dictionary) beside the environment's."""
    root = pathlib.Path(__file__).resolve().parents[1]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "result.json")
        subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "tests.e2e.conftest", "-o", "testpaths=",
                        "-W", "ignore::pytest.PytestAssertRewriteWarning", "--rootdir", str(root),
                        str(root / "bench" / "browser" / script)],
                       check=True, cwd=root, env={**os.environ, **(env or {}), "FRAMELOOM_BENCH_OUT": out})
        with open(out, encoding="utf-8") as result:
            return json.load(result)["times"]


def report(label, value, unit=""):
    print(f"  {label:<58} {value:>10.3f}{unit}")


def run_in_kernel(code, timeout=600):
    """Run `code` as one cell in a fresh IPython kernel with a private home folder and return
    the JSON value it printed on a line starting with "RESULT "."""
    from jupyter_client.manager import KernelManager

    home = tempfile.mkdtemp(prefix="frameloom-bench-home-")
    try:
        return _run_with_home(code, timeout, home, KernelManager)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def _run_with_home(code, timeout, home, KernelManager):
    os.makedirs(os.path.join(home, ".ipython", "profile_default", "startup"))
    manager = KernelManager(kernel_name="python3", transport="ipc", ip=os.path.join(home, "kernel"))
    manager.start_kernel(env={**os.environ, "HOME": home})
    client = manager.client()
    client.start_channels()
    try:
        client.wait_for_ready(timeout=60)
        cell = client.execute(code)
        output, deadline = "", time.monotonic() + timeout
        while True:
            try:
                message = client.get_iopub_msg(timeout=max(1.0, deadline - time.monotonic()))
            except queue.Empty:
                raise SystemExit("the benchmark cell did not finish in time") from None
            if message["parent_header"].get("msg_id") != cell:
                continue
            kind, content = message["msg_type"], message["content"]
            if kind == "stream":
                output += content["text"]
            elif kind == "error":
                raise SystemExit("\n".join(content["traceback"]))
            elif kind == "status" and content["execution_state"] == "idle":
                break
    finally:
        client.stop_channels()
        manager.shutdown_kernel(now=True)
    line = next(line for line in output.splitlines() if line.startswith("RESULT "))
    return json.loads(line[len("RESULT "):])


class ChartFrameHistory:
    """The frame history as the chart options use it: the frame under the name "df" among
    `symbols` (the kernel's variables; by default that frame alone)."""

    def __init__(self, df, symbols=None):
        self.df, self.symbols = df, {"df": df, **(symbols or {})}

    def get_current_df(self):
        return self.df

    def get_current_df_name(self):
        return "df"


class ChartFigureType:
    """A figure type that offers every option and requires none."""

    def supports_config(self, config):
        return True

    def requires_config(self, config):
        return False

    def maybe_get_supported_config_class_from_same_family(self, config):
        return None

    def get_all_supported_configs(self):
        return []
