"""A fresh kernel's first chart in the browser, 100,000 rows: "Create chart" to its panel (goal: <= 60 ms) and the x column's pick to the first figure (goal: <= 0.6 s), in JupyterLab 4 and Notebook 7.

Each round a fresh page and kernel per front end, the interface shown on a frame of 100,000 rows
and "Create chart" clicked 4 s later (the case the goals are for) or as soon as the interface
shows, in a headless Chromium that composites on a GPU as a person's browser does (SwiftShader's,
in software); the 4 s case also in the browser tests' Chromium, run with --disable-gpu, whose
software compositing reads each WebGL canvas back on the page's main thread. The front ends and cases take turns round
by round; medians of 5 rounds. Times are the page's own, from the event the clicked element
acts on to the frame painted after what it waited for came; the first figure also to the page
taking in its traces from the kernel, which tells waiting apart from drawing.
"""
import statistics

from common import browser_times, report

CASES = (("lab", "JupyterLab 4"), ("notebook", "Notebook 7"))


def run():
    times = browser_times("first_chart.py")
    for ui, name in CASES:
        for wait, browser, when in (("4", "gpu", "clicked 4 s after the interface showed"),
                                    ("0", "gpu", "clicked as it shows"),
                                    ("4", "no gpu", "clicked 4 s after, browser run with --disable-gpu")):
            case = times[f"{ui} {wait} {browser}"]
            print(f"  {name}, {when}:")
            report("... Create chart to its panel, median (ms)", statistics.median(case["create"]) * 1000)
            report("... pick of x to the figure's traces in the page, median (s)", statistics.median(case["came"]))
            report("... pick of x to the first figure drawn, median (s)", statistics.median(case["first"]))
            report("... slowest first figure of the rounds (s)", max(case["first"]))
        case = times[f"{ui} 4 gpu"]
        report(f"{name}: Create chart against the goal (goal <= 60 ms)", statistics.median(case["create"]) / 0.06, "x")
        report(f"{name}: first figure against the goal (goal <= 0.6 s)", statistics.median(case["first"]) / 0.6, "x")
