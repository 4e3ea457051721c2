"""Figures as a user installs frameloom: the bytes each new figure brings the page over the kernel's websocket (goal: <= 1 MB).

The wheel installed as a user does (`make user-env`: a fresh environment, pip's newest versions
of everything the wheel allows, beside JupyterLab and Notebook 7), its servers driven in
headless Chromium as the browser tests drive them: a chart's first figure, a column summary and
a column pair, in JupyterLab and in Notebook 7 (bench/browser/figure_bytes.py). Each is set
against plotly's widget code, which a figure carries where the page cannot import it once.
"""
import pathlib
import subprocess

from common import browser_times, report

USER_PYTHON = pathlib.Path(__file__).resolve().parents[1] / "build" / "user-venv" / "bin" / "python"
VERSIONS = ("import importlib.metadata as m\n"
            "print(', '.join(f'{p} {m.version(p)}' for p in ('jupyterlab', 'notebook', 'plotly', 'pandas')))")
WIDGET_CODE = ("from plotly.basewidget import BaseFigureWidget as W\n"
               "print(len(str(W._esm).encode('utf-8')))")


def run():
    if not USER_PYTHON.exists():
        raise SystemExit(f"{USER_PYTHON} is missing: `make user-env` installs the wheel as a user does")
    python = str(USER_PYTHON)
    print("  " + subprocess.run([python, "-c", VERSIONS], capture_output=True, text=True, check=True).stdout.strip())
    code = int(subprocess.run([python, "-c", WIDGET_CODE], capture_output=True, text=True, check=True).stdout)
    report("plotly's widget code (KB)", code / 1000)
    sizes = browser_times("figure_bytes.py", env={"FRAMELOOM_SERVER_PYTHON": python})
    for what, figures in sizes.items():
        for number, size in enumerate(figures, 1):
            label = what if len(figures) == 1 else f"{what}, figure {number}"
            report(f"{label} (KB, goal <= 1000)", size / 1000)
            report("... against plotly's widget code", size / code, "x")
