"""The interpreter ends cleanly while background work is under way: the exploration's workers
are waited for, and a thread that it ends at shutdown while the predictive scores report their
progress waits for the process to exit."""
import subprocess
import sys
import textwrap

import pytest

# An object of the script's own module is freed while the interpreter shuts down; its pause
# lets the background threads wake then, which is when the interpreter ends them.
SLOW_TEARDOWN = """
import time
class SlowTeardown:
    def __del__(self):
        time.sleep(0.3)
keep = SlowTeardown()
"""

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
    path.write_text(textwrap.dedent(script) + SLOW_TEARDOWN)
    for _ in range(2):
        run = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=120)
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
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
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
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout == "['the interpreter is exiting: predictive power scores are no longer computed'] []\n"
    assert "Error in background task" not in run.stderr
