"""Reading a cell: what a cell's run adds to follow the interface's names, for a cell that calls a 20,000-line function of the user's (goal: the second call well under 5 ms), for a 5,000-line cell naming the frame (goal: about its compile), and beside 5,000 functions of the user's for a cell of 1,000 calls and a 300-line cell (goal: each within 1.5x of its run without the reading).

Each case runs in a fresh interpreter with an IPython shell, beside an interface whose frame no
variable held (its cell binds `df`, so every cell is read for that name). The reading is what
IPython's post-run hook does after the cell ran; it is timed alone, on the result of the cell's
run, in interleaved rounds with what it is compared to. A function's first reading is its cold
one: the same source defined anew, a new code object, each round.
"""
import json
import pathlib
import subprocess
import sys

from common import report

ROOT = pathlib.Path(__file__).resolve().parents[1]

# An IPython shell beside an interface (see below), in the benchmark's own interpreter.
SET_UP = r"""
import json, statistics, time
import ipywidgets
import pandas as pd
from IPython.core.interactiveshell import InteractiveShell
from frameloom import frame_history
from frameloom._code_tokens import replace_variable_names


class Shell:
    def __init__(self):
        self.grid = ipywidgets.Box()
        self.side_window_outlet = object()
        self.full_parent_modal_outlet = ipywidgets.VBox()

    def df_did_change(self):
        pass


shell = InteractiveShell.instance()
"""

CHILD = SET_UP + r"""read = "pd.DataFrame({'Fare': range(100)})"
m = frame_history.DfManager(eval(read), symbols=shell.user_ns, df_name=None, initial_user_code=read)
m.register_wrangler(Shell())
# The hook is called here, timed alone, not by IPython's run of the cell.
shell.events.unregister("post_run_cell", frame_history._after_cell)
shell.run_cell("import pandas as pd\nrows = list(range(50))")


def function_of(lines):
    # A function of the user's that names df among many statements (so its code is read for it)
    # and stores no global.
    body = "\n".join(f"    total += rows[{i} % 50] * {i} if total >= 0 else len(df)" for i in range(lines))
    return f"def big():\n    total = 0\n{body}\n    return total"


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


out = {}
for lines in LINES:
    source = function_of(lines)
    runs, first, second = [], [], []
    for _ in range(ROUNDS):
        shell.run_cell(source, store_history=True)
        result = shell.run_cell("r = big()", store_history=True, cell_id="below")
        first.append(timed(lambda: frame_history._after_cell(result)))
        runs.append(timed(lambda: shell.user_ns["big"]()))
        result = shell.run_cell("r = big()", store_history=True, cell_id="below")
        second.append(timed(lambda: frame_history._after_cell(result)))
    out[lines] = {"run": statistics.median(runs), "first": statistics.median(first),
                  "second": statistics.median(second)}

# A cell that names df (never evaluated: no variable holds the interface's frame) and binds total.
cell = "\n".join(f"total = total + (len(df) if total < 0 else {i})" for i in range(5000))
typed = "\n".join(f"df = df.assign(x{i}=df.Fare * {i}).query('Fare > @df.Fare.min()')" for i in range(5000))
shell.run_cell("total = 0")
compiles, readings, typed_compiles, renamings = [], [], [], []
for _ in range(ROUNDS):
    result = shell.run_cell(cell, store_history=True, cell_id="below")
    compiles.append(timed(lambda: compile(cell, "<cell>", "exec")))
    readings.append(timed(lambda: frame_history._after_cell(result)))
    typed_compiles.append(timed(lambda: compile(typed, "<typed>", "exec")))
    renamings.append(timed(lambda: replace_variable_names(typed, {"df": "df_1"})))
out["cell"] = {"compile": statistics.median(compiles), "reading": statistics.median(readings),
               "typed_compile": statistics.median(typed_compiles), "renaming": statistics.median(renamings)}
print("RESULT " + json.dumps(out))
"""


# Reading costs what the cell costs, whatever the namespace holds: 5,000 functions of the user's
# beside the interface, and cells run by IPython with the reading (its post-run hook) and without
# it, in interleaved rounds.
BESIDE_FUNCTIONS = SET_UP + r"""
shell.run_cell("import pandas as pd")
read = "pd.DataFrame({'Fare': range(100)})"
m = frame_history.DfManager(eval(read, shell.user_ns), symbols=shell.user_ns, df_name=None, initial_user_code=read)
m.register_wrangler(Shell())
shell.run_cell("\n".join(f"def f{i}(x):\n    return x + {i}" for i in range(FUNCTIONS)))
cells = {
    "calls": "\n".join(f"r{i} = f{i * (FUNCTIONS // 1000)}({i})" for i in range(1000)),
    "lines": "\n".join(f"v{i} = [{i}, 'text {i}', {i} * 2.5][{i} % 3]" for i in range(300)),
}


def run(cell):
    start = time.perf_counter()
    shell.run_cell(cell, store_history=True, cell_id="below")
    return time.perf_counter() - start


out = {}
for name, cell in cells.items():
    with_reading, without = [], []
    for _ in range(ROUNDS):
        without.append(run(cell))
        shell.events.register("post_run_cell", frame_history._after_cell)
        with_reading.append(run(cell))
        shell.events.unregister("post_run_cell", frame_history._after_cell)
    out[name] = {"with": statistics.median(with_reading), "without": statistics.median(without)}
print("RESULT " + json.dumps(out))
"""


def child_result(code):
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", code], check=True, capture_output=True, text=True,
                         cwd=ROOT).stdout
    return json.loads(next(line for line in out.splitlines() if line.startswith("RESULT "))[len("RESULT "):])


def beside_functions(functions, rounds):
    return child_result(BESIDE_FUNCTIONS.replace("FUNCTIONS", str(functions)).replace("ROUNDS", str(rounds)))


def measure(lines, rounds):
    return child_result(CHILD.replace("LINES", repr(lines)).replace("ROUNDS", str(rounds)))


def run():
    r = measure([1_000, 20_000], rounds=5)
    for lines in ("1000", "20000"):
        t = r[lines]
        report(f"r = big(), {lines} lines: the function's own run (ms)", t["run"] * 1e3)
        report(f"r = big(), {lines} lines: first reading of the cell (ms)", t["first"] * 1e3)
        report(f"r = big(), {lines} lines: second reading, goal well under 5 (ms)", t["second"] * 1e3)
        report(f"r = big(), {lines} lines: second reading / the function's run", t["second"] / t["run"], "x")
    c = r["cell"]
    report("5,000-line cell naming df: compile (ms)", c["compile"] * 1e3)
    report("5,000-line cell naming df: reading (ms)", c["reading"] * 1e3)
    report("5,000-line cell naming df: reading / compile (goal about 1-2)", c["reading"] / c["compile"], "x")
    report("5,000 lines of typed code renamed / their compile", c["renaming"] / c["typed_compile"], "x")
    b = beside_functions(5_000, rounds=15)
    for name, what in (("calls", "1,000 calls among 5,000 functions"), ("lines", "a 300-line cell beside 5,000 functions")):
        t = b[name]
        report(f"{what}: the cell's run without the reading (ms)", t["without"] * 1e3)
        report(f"{what}: the cell's run with the reading (ms)", t["with"] * 1e3)
        report(f"{what}: with / without the reading (goal within 1.5)", t["with"] / t["without"], "x")
