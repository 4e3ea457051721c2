"""The interpreter ends cleanly while background work is under way: the exploration's workers
are waited for, a thread that it ends at shutdown while the predictive scores report their
progress waits for the process to exit, and the browser of static image exports ends."""
import ast
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import pytest

from process_support import descendants, still_there

# An object of the script's own module is freed while the interpreter shuts down; its pause
# lets the background threads wake then, which is when the interpreter ends them.
SLOW_TEARDOWN = """
import time
class SlowTeardown:
    def __del__(self):
        time.sleep(0.3)
keep = SlowTeardown()
"""


# The line a script prints last before its exit: what it does until then (imports of pandas and
# plotly, a view's build) takes as long as the machine makes it, minutes for a process at the
# lowest priority beside busy browsers on two cores; the exit is what these tests time.
EXITING = "-- exiting --"
# How long an exit may take: frameloom's own wait for its workers (WORKER_EXIT_WAIT_SECONDS)
# and the interpreter's teardown, with room for a starved process, and less than the two
# minutes that the slow imports below compute for.
EXIT_SECONDS = 60


def run_to_the_exit(args, env=None):
    """Run the Python script that `args` (after the interpreter) name to its end, the script
    printing EXITING last; the exit that follows must end within EXIT_SECONDS. A
    CompletedProcess with what the script printed, EXITING left out."""
    # What the script prints is read through one file object to the end: the lines it read
    # ahead past EXITING (a finalizer's, printed as the interpreter exits) are in its buffer,
    # which a read of the pipe itself would pass by. Errors go to a file, which never fills.
    with tempfile.TemporaryFile("w+") as errors, subprocess.Popen(
            [sys.executable, *args], stdout=subprocess.PIPE, stderr=errors, text=True, env=env) as process:
        before = []
        for line in process.stdout:
            if line == EXITING + "\n":
                break
            before.append(line)
        after = []
        reader = threading.Thread(target=lambda: after.append(process.stdout.read()), daemon=True)
        reader.start()
        try:
            process.wait(timeout=EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            errors.seek(0)
            pytest.fail(f"the exit took more than {EXIT_SECONDS} s: {errors.read()[-2000:]}")
        reader.join()
        errors.seek(0)
        return subprocess.CompletedProcess(process.args, process.returncode, "".join(before + after), errors.read())


def exiting(script):
    """`script` that prints EXITING last."""
    return script + f"\nprint({EXITING!r}, flush=True)\n"

SHELL = """
import numpy as np
import pandas as pd
from frameloom.wrangler import Wrangler
rng = np.random.default_rng(0)
df = pd.DataFrame({"a": rng.integers(0, 30, 20000), "b": rng.normal(size=20000), "c": rng.random(20000) < 0.5})
shell = Wrangler(df, symbols={"df": df}, df_name="df")
"""

SCRIPTS = [
    pytest.param(SHELL + """
from frameloom.viz import ColumnSummary
ColumnSummary(column="b", frame_history=shell.frame_history, parent_tabs=shell.parent_tabs).render_in(shell.parent_tabs)
""", id="column-summary"),
    pytest.param(SHELL + """
from frameloom.viz import RelateColumns
RelateColumns(x="b", y="a", frame_history=shell.frame_history, parent_tabs=shell.parent_tabs).render_in(shell.parent_tabs)
""", id="pair-view"),
    pytest.param("""
import threading, time
import numpy as np, pandas as pd
from predora import _engine
rng = np.random.default_rng(0)
df = pd.DataFrame({f"c{i}": rng.normal(size=20000) for i in range(12)})
started = threading.Event()
def progress(share):
    started.set()
    time.sleep(0.05)
threading.Thread(target=lambda: _engine.matrix(df, progress=progress), daemon=True).start()
started.wait()
""", id="predictive-scores-reporting-progress"),
]


@pytest.mark.parametrize("script", SCRIPTS)
def test_the_interpreter_exits_cleanly_with_background_work_running(script, tmp_path):
    path = tmp_path / "script.py"
    path.write_text(exiting(textwrap.dedent(script) + SLOW_TEARDOWN))
    for _ in range(2):
        run = run_to_the_exit([str(path)])
        assert run.returncode == 0, run.stderr[-2000:]
        assert "exception not rethrown" not in run.stderr


def test_the_exit_waits_for_a_worker_that_a_worker_starts_and_for_no_unstarted_one():
    # A worker that starts another right before it ends, and a thread registered but never
    # started: the exit waits for the second worker and does not fail on the unstarted one.
    script = textwrap.dedent("""
        import threading, time
        from frameloom import _background
        from frameloom.helper import execute_asynchronously
        _background._running_workers.add(threading.Thread(target=lambda: None))
        def second():
            time.sleep(0.5)
            print("second done", flush=True)
        def first():
            time.sleep(0.2)
            execute_asynchronously(second)
        execute_asynchronously(first)
        """)
    run = run_to_the_exit(["-c", exiting(script)])
    assert run.returncode == 0, run.stderr[-2000:]
    assert "second done" in run.stdout
    assert "cannot join thread" not in run.stderr


@pytest.mark.parametrize("call", [
    pytest.param('_engine.score(df, x="c0", y="c1")', id="score"),
    pytest.param("_engine.matrix(df)", id="matrix"),
    pytest.param("_engine.matrix(df, progress=lambda share: None)", id="matrix-reporting-progress"),
])
def test_the_exit_stops_the_predictive_scores_a_worker_runs(call):
    # A worker that would score forever: the exit stops it from inside the engine's loops,
    # with SystemExit, which is no fault for the error log.
    script = textwrap.dedent("""
        import threading
        import numpy as np, pandas as pd
        from frameloom import _background
        from frameloom.helper import execute_asynchronously
        from predora import _engine
        rng = np.random.default_rng(0)
        df = pd.DataFrame({f"c{i}": rng.normal(size=20000) for i in range(8)})
        started, ended = threading.Event(), []
        def forever():
            started.set()
            try:
                while True:
                    CALL
            except SystemExit as error:
                ended.append(str(error))
                raise
        execute_asynchronously(forever)
        started.wait()
        _background._wait_for_workers()
        print(ended, [t.name for t in threading.enumerate() if t.name == "frameloom-worker"])
        """).replace("CALL", call)
    run = run_to_the_exit(["-c", exiting(script)])
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout == "['the interpreter is exiting: predictive power scores are no longer computed'] []\n"
    assert "Error in background task" not in run.stderr


# Registered before frameloom's own exit handler, so run after it: frameloom's background
# threads that the exit left running.
LEFT_AT_EXIT = """
import atexit, sys, threading
atexit.register(lambda: print("left", sorted(t.name for t in threading.enumerate() if t.name.startswith("frameloom")),
                              flush=True))
"""


def run_until_exit(script, folder):
    """Run `script` (after LEFT_AT_EXIT, with `folder` first on the module path) and return
    what it printed; its exit must end cleanly, and long before its slow imports would end."""
    code = LEFT_AT_EXIT + f"sys.path.insert(0, {str(folder)!r})\n" + textwrap.dedent(script)
    run = run_to_the_exit(["-c", exiting(code)])
    assert run.returncode == 0, run.stderr[-2000:]
    assert "Error in background task" not in run.stderr
    return run.stdout


def test_the_exit_stops_a_worker_making_the_first_figure_widget_and_its_imports(tmp_path):
    # plotly's figure widget imports nbformat (seconds where JupyterLab is installed beside
    # the kernel, in grammars that import nothing): here it computes for two minutes. The worker
    # that waits for it and the warm-up's thread that imports it are both stopped.
    (tmp_path / "importing.py").write_text("import threading\nnbformat = threading.Event()\n")
    (tmp_path / "nbformat.py").write_text(
        "import importing, time\nimporting.nbformat.set()\nend = time.monotonic() + 120\n"
        "while time.monotonic() < end:\n    pass\n")
    out = run_until_exit("""
        import importing
        import plotly.graph_objs as go
        from frameloom import helper
        figure = go.Figure()
        def draw():
            helper.figure_widget(figure)
            print("drawn", flush=True)
        helper.execute_asynchronously(draw)
        importing.nbformat.wait()
        """, tmp_path)
    assert out == "left []\n"


def write_slow_modules(folder, count=30, seconds=0.1):
    """Modules slow_0 ... that take `seconds` each, and `import_slowly()` that imports them."""
    for i in range(count):
        (folder / f"slow_{i}.py").write_text(f"import time\ntime.sleep({seconds})\n")
    (folder / "slowly.py").write_text(
        f"def import_slowly():\n    for i in range({count}):\n        __import__(f'slow_{{i}}')\n    print('done', flush=True)\n")


@pytest.mark.parametrize("start, left", [
    # An exploration view's build: nobody sees what it builds after the exit.
    pytest.param("execute_asynchronously(display_work(import_slowly))", "left []\n", id="display-work-stops"),
    # Work whose effects outlast the page (a chart's export) is done to its end.
    pytest.param("execute_asynchronously(import_slowly)", "done\nleft []\n", id="other-work-ends"),
    # A warm-up: nobody would use what it makes.
    pytest.param("warm_up(('chart modules', import_slowly))", "left []\n", id="warm-up-stops"),
])
def test_at_the_exit_display_work_and_warm_ups_stop(start, left, tmp_path):
    write_slow_modules(tmp_path)
    out = run_until_exit(f"""
        import time
        from frameloom._background import display_work, execute_asynchronously
        from frameloom._warm_up import warm_up
        from slowly import import_slowly
        {start}
        time.sleep(0.5)
        """, tmp_path)
    assert out == left


@pytest.mark.parametrize("module, printed", [
    # Inside an import that runs for long without importing anything (as plotly's figure
    # widget builds its grammars): stopped there, not only at its next import.
    pytest.param("""
        import time, __main__
        try:
            __main__.looping.set()
            while True:
                time.monotonic()
        except SystemExit:
            print("stopped by the exit", flush=True)
            raise
        """, "stopped by the exit\n", id="long-import"),
    # Inside a finalizer, where Python would print the stop as an error.
    pytest.param("""
        import time, __main__
        class Slow:
            def __del__(self):
                __main__.looping.set()
                while True:
                    time.monotonic()
        Slow()
        print("after the finalizer", flush=True)
        """, "after the finalizer\n", id="inside-a-finalizer"),
])
def test_the_exit_stops_display_work_wherever_it_computes(module, printed, tmp_path):
    # The exit waits for it; SystemExit is no fault for any log.
    (tmp_path / "slow_module.py").write_text(textwrap.dedent(module))
    script = textwrap.dedent("""
        import sys, threading
        sys.path.insert(0, DIRECTORY)
        from frameloom.helper import display_work, execute_asynchronously
        looping = threading.Event()
        def build():
            import slow_module
        execute_asynchronously(display_work(build))
        looping.wait()
        """).replace("DIRECTORY", repr(str(tmp_path)))
    run = run_to_the_exit(["-c", exiting(script)])
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout == printed
    assert "Error in background task" not in run.stderr and "Exception ignored" not in run.stderr, run.stderr



def test_a_finalizer_that_fails_late_in_the_exit_is_reported_as_itself():
    # colorsys, imported before frameloom, is emptied after it at the exit: its failing
    # finalizer then runs under frameloom's hook, whose module Python has emptied already.
    script = textwrap.dedent("""
        import colorsys
        import frameloom._background as background
        background._wait_for_workers()  # as the exit does first: the hook is in place
        class Faulty:
            def __del__(self):
                raise ValueError("a finalizer's own fault")
        colorsys.held = Faulty()
        """)
    run = run_to_the_exit(["-c", exiting(script)])
    assert run.returncode == 0
    assert "ValueError: a finalizer's own fault" in run.stderr and "TypeError" not in run.stderr, run.stderr


# A chart of the sales sample with a PNG export, drawn on a worker as in the interface.
CHART_WITH_PNG_EXPORT = """
import sys
import pandas as pd
import frameloom
from frameloom import chart_builder as cb
import frameloom.views.chart_builder_options as options

class History:
    def __init__(self, df):
        self.df, self.symbols = df, {"df": df}
    def get_current_df(self):
        return self.df
    def get_current_df_name(self):
        return "df"

def add(chart, name, value):
    chart.config_got_selected(getattr(options, name))
    for input_name in ("singleselect", "columns", "file_name"):
        if hasattr(chart.configs[-1], input_name):
            getattr(chart.configs[-1], input_name).value = value
            return chart.configs[-1]

chart = cb.ChartBuilder(History(pd.read_csv(frameloom.sales_csv)), figure_type="scatter")
add(chart, "XAxis", "Units")
add(chart, "YAxisWithMultipleColumns", ["Sales"])
add(chart, "FigureExportAsStaticImage", PNG).file_name.submit()
"""
# Waits until the figure is shown and says so.
AFTER_THE_FIGURE = """
import time
while not hasattr(chart.result_renderer.result_outlet.children[0], "data"):  # the loading text until then
    time.sleep(0.05)
print("drawn", flush=True)
"""
# Processes of a browser may end a moment after the interpreter that ended them.
BROWSER_END_SECONDS = 10


# How long a script of these tests may take in all: the exit of one whose browser hung would
# otherwise hold the test for ever (the test's own timeout ends only its first wait).
SCRIPT_SECONDS = 240


def run_to_the_end(process, browser):
    """Wait until `process` ends, adding the processes below it to `browser` meanwhile; its
    standard error. One still running after SCRIPT_SECONDS is ended with what it started, and
    fails the test."""
    deadline = time.monotonic() + SCRIPT_SECONDS
    while process.poll() is None and time.monotonic() < deadline:
        browser.update(descendants(process.pid))
        time.sleep(0.05)
    if process.poll() is None:
        for pid in [process.pid, *descendants(process.pid)]:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass  # ended meanwhile
        process.wait()
        pytest.fail(f"still running after {SCRIPT_SECONDS} s: {process.stderr.read()[-2000:]}")
    return process.stderr.read()


@pytest.mark.parametrize("after_the_figure", [
    pytest.param(True, id="after-the-export"),
    pytest.param(False, id="export-in-flight"),
])
def test_the_exit_ends_the_browser_of_static_image_exports(after_the_figure, tmp_path):
    png = tmp_path / "chart.png"
    # After the figure, the script exits once told to.
    after = AFTER_THE_FIGURE + "sys.stdin.readline()\n"
    # The exit waits for an export in flight as long as it takes: on a machine busy enough,
    # starting the browser alone takes longer than the exit's usual wait for its workers.
    script = (CHART_WITH_PNG_EXPORT.replace("PNG", repr(str(png))) + (after if after_the_figure else "")
              + f"import frameloom._background\nframeloom._background.WORKER_EXIT_WAIT_SECONDS = {SCRIPT_SECONDS}\n")
    browser = {}
    with subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True) as process:
        if after_the_figure:
            assert process.stdout.readline() == "drawn\n"
            # Kept running after the export.
            browser = descendants(process.pid)
            assert any("chrom" in name for name in browser.values()), browser
        process.stdin.close()
        stderr = run_to_the_end(process, browser)
    assert process.returncode == 0, stderr[-2000:]
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert any("chrom" in name for name in browser.values()), browser
    deadline = time.monotonic() + BROWSER_END_SECONDS
    while still_there(browser) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not still_there(browser)


def test_the_exit_ends_a_browser_of_static_image_exports_that_never_answers():
    # kaleido's own stop at the exit waits for its browser without limit; frameloom's ends it.
    script = textwrap.dedent("""
        import os
        from frameloom import _image_engine
        from process_support import freeze_browsers
        _image_engine._STOP_SECONDS = _image_engine._ENDED_SECONDS = 1
        _image_engine.start_image_server()
        print(repr(freeze_browsers(os.getpid())), flush=True)  # frozen, they never answer kaleido's close
        """)
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(pathlib.Path(__file__).parent),
                                                        os.environ.get("PYTHONPATH", "")])}
    with subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env) as process:
        browser = {pid: name for pid, name in ast.literal_eval(process.stdout.readline() or "{}").items()
                   if "chrom" in name}
        stderr = run_to_the_end(process, {})
    assert process.returncode == 0 and browser, stderr[-2000:]
    deadline = time.monotonic() + BROWSER_END_SECONDS
    while still_there(browser) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not still_there(browser)
