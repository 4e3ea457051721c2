"""Chart in the browser: a click on a property's choice to its figure, on the sales sample (goal: <= 0.5 s).

JupyterLab in headless Chromium as the browser tests run it: a line of sales over time, then
the colour column picked with the mouse in turn (Category, Product), each pick timed from the
click on the choice to the figure's legend showing its groups; the median of 5, after one
pick as a warm-up.
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

from common import report

ROOT = pathlib.Path(__file__).resolve().parents[1]


def run():
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "result.json")
        subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "tests.e2e.conftest", "-o", "testpaths=",
                        "-W", "ignore::pytest.PytestAssertRewriteWarning", "--rootdir", str(ROOT),
                        str(ROOT / "bench" / "browser" / "chart_property_change.py")],
                       check=True, cwd=ROOT, env={**os.environ, "FRAMELOOM_BENCH_OUT": out})
        with open(out, encoding="utf-8") as result:
            times = json.load(result)["times"]
    median = statistics.median(times)
    report("click on a choice to the figure drawn (s, goal <= 0.5)", median)
    report("... slowest of the 5 (s)", max(times))
    report("against the goal (goal <= 0.5)", median / 0.5, "x")
