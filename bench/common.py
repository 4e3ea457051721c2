"""Timing helpers for the benchmarks."""
import statistics
import subprocess
import sys
import time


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


def report(label, value, unit=""):
    print(f"  {label:<58} {value:>10.3f}{unit}")
