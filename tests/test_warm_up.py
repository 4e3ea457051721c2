"""Warm-ups: what a first use needs, done ahead in the background, once per process. They give
way to the kernel's main thread (a step that runs first, also one that waits for what a
warm-up is importing), and the interface starts one for the first chart and figure."""
import ast
import gc
import logging
import os
import subprocess
import sys
import textwrap
import types
import threading
import time

import pandas as pd
import pytest
from frame_history_support import CodeStep, manager

from frameloom import _background, _warm_up
from frameloom.helper import DF_NEW, DF_OLD
from conftest import wait_for_background_work, wait_for_warm_up_threads


@pytest.fixture
def quiet():
    """No warm-up runs: one that an earlier test's interface started (the chart's, or jedi's,
    which takes seconds with a cold cache and gives way to every step later tests run) has
    ended, and the switch interval is the one it found."""
    wait_for_background_work()


@pytest.fixture
def fresh(quiet, monkeypatch, tmp_path):
    """No stage taken on yet; modules written to `tmp_path` import from there, and are
    forgotten after the test. Every warm-up thread a test starts has ended when it ends."""
    monkeypatch.setattr(_warm_up, "_warm_ups", {})
    monkeypatch.setattr(_warm_up, "_waiting", {})
    monkeypatch.syspath_prepend(str(tmp_path))
    before = set(sys.modules)
    yield tmp_path
    wait_for_warm_up_threads()
    for name in set(sys.modules) - before:
        if name.startswith("warm_"):
            del sys.modules[name]


def test_stages_run_once_in_order_and_a_failing_one_is_left_to_its_first_use(fresh, caplog):
    ran = []

    def work(name, fails=False):
        def run():
            ran.append(name)
            if fails:
                import warm_missing_module  # noqa: F401 - a missing optional module
        return (name, run)

    with caplog.at_level(logging.DEBUG, logger="frameloom"):
        _warm_up.warm_up(work("a"), work("b", fails=True), work("c"))
        _warm_up.warm_up(work("a"), work("c"), work("d"))  # a and c are taken on already
        for name in "abcd":
            _warm_up.wait_for_warm_up(name)
    assert sorted(ran) == ["a", "b", "c", "d"] and ran.index("a") < ran.index("b") < ran.index("c")
    assert _warm_up._warm_ups == {"a": "warm", "c": "warm", "d": "warm"}
    assert caplog.records == []
    _warm_up.warm_up(work("b"))  # as if never done: a later warm-up takes it on
    _warm_up.wait_for_warm_up("b")
    assert ran.count("b") == 2


def write_modules(folder, count, seconds):
    """Modules warm_0 ... that each take `seconds` and note when they were imported."""
    (folder / "warm_log.py").write_text("imported = []\n")
    for i in range(count):
        (folder / f"warm_{i}.py").write_text(
            f"import time, warm_log\ntime.sleep({seconds})\nwarm_log.imported.append(time.monotonic())\n")


def import_all(count):
    def run():
        for i in range(count):
            __import__(f"warm_{i}")
    return run


def one_long_module(folder):
    """A module that imports nothing for 2 s but builds what it keeps (as one that builds
    grammars at import), and notes the time at each of its calls."""
    (folder / "warm_log.py").write_text("imported = []\n")
    (folder / "warm_long.py").write_text(textwrap.dedent("""
        import time, warm_log
        built = []
        def note():
            warm_log.imported.append(time.monotonic())
            built.append([[] for _ in range(20)])
        end = time.monotonic() + 2
        while time.monotonic() < end:
            note()
        """))
    return lambda: __import__("warm_long")


def many_modules(folder):
    write_modules(folder, 40, 0.03)
    return import_all(40)


@pytest.mark.parametrize("work", [
    pytest.param(many_modules, id="at-each-import"),
    pytest.param(one_long_module, id="inside-a-long-module"),
])
def test_a_warm_up_waits_while_a_step_runs_on_the_main_thread(work, fresh):
    _warm_up.warm_up(("work", work(fresh)))
    import warm_log

    started = time.monotonic()
    while not warm_log.imported and time.monotonic() < started + 30:
        time.sleep(0.01)
    step = CodeStep(manager(pd.DataFrame({"a": [1]})),
                    f"import time\nend = time.monotonic() + 1\nwhile time.monotonic() < end:\n    pass\n{DF_NEW} = {DF_OLD}")
    begin = time.monotonic()
    step.execute()
    end = time.monotonic()
    assert step.result is not None
    # What was under way when the step began may end; nothing else goes on while it computes.
    during = [t for t in warm_log.imported if begin + 0.1 < t < end]
    assert len(during) <= 2
    _warm_up.wait_for_warm_up("work")
    assert warm_log.imported[-1] > end


@pytest.fixture
def main_thread(monkeypatch):
    """The main thread as a warm-up sees it, on a clock of the test's own:
    `main_thread(step_runs, share, own, seconds)` lets `seconds` pass in which the main
    thread computed `share` of the time, and the warm-up's own thread computed `own` of it."""
    from frameloom import helper

    clock = {"now": 100.0, "cpu": 10.0, "own": 5.0}
    monkeypatch.setattr(_warm_up, "time", type("Clock", (), {"monotonic": staticmethod(lambda: clock["now"]),
                                                             "thread_time": staticmethod(lambda: clock["own"])}))
    monkeypatch.setattr(_warm_up, "_main_thread_cpu", lambda: clock["cpu"])

    steps = []

    def advance(step_runs, share, own=0.0, seconds=1.5 * _warm_up._LOOK_SECONDS):
        steps.append(threading.Event())
        monkeypatch.setattr(helper, "_no_step_running", steps[-1])
        if not step_runs:
            helper._no_step_running.set()
        clock["now"] += seconds
        clock["cpu"] += share * seconds
        clock["own"] += own * seconds
    yield advance
    # Background work of an earlier test (code completion) that gave way to a step of the
    # test's own waits for it to end.
    for step in steps:
        step.set()


# Each look: (a step runs, CPU share the main thread computed since the last look, and the
# share the warm-up's own thread computed); the main thread counts as working after the last
# one or not.
WORKING, LOOSE = 0.9, 0.05


@pytest.mark.parametrize("looks, works", [
    pytest.param([(True, WORKING)], True, id="a-step-in-a-tight-loop"),
    pytest.param([(True, LOOSE)], True, id="a-step-on-a-loaded-machine"),
    pytest.param([(True, WORKING), (True, 0)], True, id="a-step-waits-once-for-a-core"),
    pytest.param([(True, WORKING), (True, 0), (True, 0)], False, id="a-step-that-went-on-to-wait"),
    pytest.param([(False, 0)] + [(True, 0)] * 3, False, id="a-step-that-waits-for-a-module-being-imported"),
    pytest.param([(False, 0), (True, 0)], True, id="a-step-that-just-began"),
    pytest.param([(False, LOOSE)], False, id="an-idle-kernel-polling"),
    pytest.param([(False, WORKING)], True, id="a-cell-computing"),
    pytest.param([(False, WORKING), (False, LOOSE), (False, LOOSE)], False, id="a-cell-that-ended"),
    pytest.param([(False, 0.1, 0.6)], True, id="a-cell-computing-all-the-warm-up-left-it"),
    pytest.param([(True, 0, 1.0)], True, id="a-step-that-began-while-the-warm-up-computed"),
    pytest.param([(True, 0, 1.0)] + [(True, 0)] * 3, False, id="a-step-that-waits-once-the-warm-up-waits"),
    pytest.param([(False, 0, 1.0)], False, id="an-idle-kernel-while-the-warm-up-computed"),
])
def test_what_counts_as_the_main_thread_working(main_thread, looks, works):
    look = _warm_up._Look()
    for seen_in_look in looks:
        main_thread(*seen_in_look)
        seen = _warm_up._main_thread_works(look)
    assert seen is works
    # Asked again before the next look, the answer stands.
    assert _warm_up._main_thread_works(look) is works


def test_a_step_that_begins_during_a_long_collection_is_seen_as_it_ends(quiet, main_thread, monkeypatch):
    # A warm-up thread inside a long module collects garbage while the kernel is idle; a full
    # collection of a large heap takes long, and a step begins meanwhile.
    look = _warm_up._Look()
    monkeypatch.setitem(_warm_up._warm_up_threads, threading.get_ident(), look)
    seen = []
    monkeypatch.setattr(_warm_up, "_give_way", lambda look, frame: seen.append(_warm_up._main_thread_works(look)) or True)
    before = sys.gettrace()
    try:
        main_thread(False, 0)
        _warm_up._collection_callback("start", {})
        # The collection held the interpreter: the step's code could not run.
        main_thread(True, 0, own=1.0, seconds=0.4)
        _warm_up._collection_callback("stop", {})
        traced = look.traced
        helper_of_another_library()
        after = sys.gettrace()
    finally:
        sys.settrace(before)
    # It looks at its next call, sees the step and gives way there; then traces no more.
    assert traced and seen == [True]
    assert after is None and not look.traced


def test_the_exit_stops_a_warm_up_at_its_next_call_never_where_it_lets_a_lock_go(quiet, monkeypatch):
    # At the exit, a warm-up that must give way stops (SystemExit) at its next call. Stopped at
    # the call that lets a lock go, it would end holding the lock: the exit waits for
    # `_lock` itself.
    exiting = threading.Event()
    monkeypatch.setattr(_background, "_exiting", exiting)
    monkeypatch.setattr(_warm_up, "_main_thread_works", lambda look: True)
    condition, stopped = threading.Condition(), []

    def warm_up_thread():
        _warm_up._warm_up_threads[threading.get_ident()] = _warm_up._Look()
        try:
            with _warm_up._lock, condition:
                exiting.set()
                _warm_up._trace_next_call()
            helper_of_another_library()
        except SystemExit:
            stopped.append(sys.gettrace())
        finally:
            sys.settrace(None)
            del _warm_up._warm_up_threads[threading.get_ident()]

    thread = threading.Thread(target=warm_up_thread)
    thread.start()
    thread.join(30)
    assert stopped == [None]
    free = [lock.acquire(timeout=5) for lock in (_warm_up._lock, condition)]
    for lock, acquired in zip((_warm_up._lock, condition), free):
        if acquired:
            lock.release()
    assert free == [True, True]


class Finalized:
    """Garbage in a reference cycle, whose finalizer calls a function: a collection runs it."""

    def __init__(self, call):
        self.call, self.cycle = call, self

    def __del__(self):
        self.call()


def another_library_s_callback(phase, info):
    # Its code calls on: a warm-up thread's trace function sees these calls too.
    len(str(phase))
    helper_of_another_library()


def helper_of_another_library():
    return None


# A warm-up that must give way traces its calls; a collection starts on its thread. Nothing
# may wait until it has ended: CPython runs one at a time, and skips every other meanwhile.
@pytest.mark.parametrize("callbacks, finalizer", [
    pytest.param(["ours"], False, id="our-callback-alone"),
    pytest.param(["another", "ours"], False, id="another-library-s-callback-before-ours"),
    pytest.param(["ours", "another"], False, id="another-library-s-callback-after-ours"),
    pytest.param(["ours"], True, id="a-finalizer-that-calls-a-function"),
])
def test_a_warm_up_that_must_give_way_never_waits_inside_a_collection(quiet, monkeypatch, callbacks, finalizer):
    works = threading.Event()
    works.set()
    monkeypatch.setattr(_warm_up, "_main_thread_works", lambda look: works.is_set())
    look, collected, went_on = _warm_up._Look(), [], threading.Event()
    named = {"ours": _warm_up._collection_callback, "another": another_library_s_callback}
    saved = list(gc.callbacks)

    def warm_up_thread():
        _warm_up._warm_up_threads[threading.get_ident()] = look
        _background._switch_often()
        try:
            if finalizer:
                Finalized(helper_of_another_library)
            look.traced = True
            _warm_up._trace_next_call()
            gc.collect()
            collected.append(True)  # a call of compiled code: not traced
            helper_of_another_library()  # the next call after the collection gives way
            went_on.set()
        finally:
            sys.settrace(None)
            _background._switch_as_before()
            del _warm_up._warm_up_threads[threading.get_ident()]

    gc.callbacks[:] = saved + [named[name] for name in callbacks]
    thread = threading.Thread(target=warm_up_thread, daemon=True)
    try:
        thread.start()
        deadline = time.monotonic() + 5
        while not collected and time.monotonic() < deadline:
            time.sleep(0.01)
        ended = bool(collected)
        gave_way = not went_on.wait(10 * _warm_up._LOOK_SECONDS)
    finally:
        works.clear()
        thread.join(30)
        gc.callbacks[:] = saved
    assert ended, "the collection waited for the main thread"
    assert gave_way and went_on.is_set()


def parse_in_a_loop(stop, started):
    started.release()
    while not stop.is_set():
        # What an import does on a warm-up's thread: inspect reads a builtin's signature so.
        ast.parse("def foo(cls, value): pass")


# While background work gives way (a warm-up and code completion at once), a collection on the
# main thread runs no Python code of ours: such code may hand the interpreter to a background
# thread in the middle of anything the main thread does. CPython 3.11 shares the depth of the
# AST it builds between threads, and a cell parsed meanwhile failed with "AST constructor
# recursion depth mismatch".
def test_a_collection_on_the_main_thread_runs_no_python_code_of_ours_while_background_work_gives_way(
        fresh, monkeypatch):
    import jedi

    from frameloom.widgets import suggest_input

    monkeypatch.setattr(_warm_up, "_main_thread_works", lambda look: False)
    stop, started = threading.Event(), threading.Semaphore(0)

    class Interpreter:
        def __init__(self, *args, **kwargs):
            parse_in_a_loop(stop, started)

        def complete(self, *args):
            return []

    monkeypatch.setattr(jedi, "Interpreter", Interpreter)
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    monkeypatch.setattr(suggest_input, "_completions_ready", threading.Event())
    _warm_up.warm_up(("parsing", lambda: parse_in_a_loop(stop, started)))
    suggest_input.warm_up_completions()
    calls = []

    def profile(frame, event, arg):
        if event == "call":
            calls.append(frame.f_code)

    cell = "\n".join(f"x{i} = [{', '.join(map(str, range(30)))}]" for i in range(200))
    errors = []
    try:
        assert started.acquire(timeout=30) and started.acquire(timeout=30)
        sys.setprofile(profile)
        try:
            gc.collect()
        finally:
            sys.setprofile(None)
        for _ in range(300):
            try:
                ast.parse(cell)
            except SystemError as error:
                errors.append(str(error))
    finally:
        stop.set()
        _warm_up.wait_for_warm_up("parsing")
        assert suggest_input._completions_ready.wait(30)
    package = os.path.dirname(_background.__file__) + os.sep
    ours = [code for code in calls if code.co_filename.startswith(package)]
    assert errors == []
    assert ours == []


class StepRuns:
    """`helper._no_step_running` of a step that begins once `running` holds an item: a call of
    compiled code that the completion's thread can make, untraced."""

    def __init__(self):
        self.running, self.ended = [], threading.Event()

    def is_set(self):
        return not self.running or self.ended.is_set()

    def wait(self):
        self.ended.wait()


def complete_in_the_background(monkeypatch, interpreter, step):
    """Start code completion's warm-up on its thread with `interpreter` in place of jedi's,
    giving way to `step` (a `StepRuns`)."""
    import jedi

    from frameloom import helper
    from frameloom.widgets import suggest_input

    monkeypatch.setattr(jedi, "Interpreter", interpreter)
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    monkeypatch.setattr(suggest_input, "_completions_ready", threading.Event())
    monkeypatch.setattr(helper, "_no_step_running", step)
    suggest_input.warm_up_completions()


@pytest.mark.parametrize("callbacks, finalizer", [
    pytest.param(["another"], False, id="another-library-s-callback"),
    pytest.param([], True, id="a-finalizer-that-calls-a-function"),
])
def test_code_completion_that_gives_way_to_a_step_never_waits_inside_a_collection(
        quiet, monkeypatch, callbacks, finalizer):
    from frameloom.widgets import suggest_input

    collected = []
    step = StepRuns()

    class Interpreter:
        def __init__(self, *args, **kwargs):
            if finalizer:
                Finalized(helper_of_another_library)
            step.running.append(True)
            gc.collect()
            collected.append(True)  # a call of compiled code: not traced

        def complete(self, *args):
            return []

    saved = list(gc.callbacks)
    gc.callbacks.extend(another_library_s_callback for name in callbacks)
    try:
        complete_in_the_background(monkeypatch, Interpreter, step)
        deadline = time.monotonic() + 5
        while not collected and time.monotonic() < deadline:
            time.sleep(0.01)
        ended = bool(collected)
        # Once past the collection, it gives way to the step.
        time.sleep(10 * _warm_up._LOOK_SECONDS)
        gave_way = not suggest_input._completions_ready.is_set()
    finally:
        step.ended.set()
        suggest_input._completions_ready.wait(30)
        gc.callbacks[:] = saved
    assert ended, "the collection waited for the step"
    assert gave_way


def test_code_completion_never_waits_for_a_step_inside_an_import_the_step_needs(quiet, monkeypatch, tmp_path):
    import importlib

    from frameloom.widgets import suggest_input

    # A module that jedi's work imports; as it runs, a step begins that imports it too.
    (tmp_path / "shared_by_a_step.py").write_text(
        "import test_warm_up_step\ntest_warm_up_step.begins()\ntest_warm_up_step.helper()\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    monkeypatch.delitem(sys.modules, "shared_by_a_step", raising=False)
    step = StepRuns()
    shared = types.ModuleType("test_warm_up_step")
    shared.begins = lambda: step.running.append(True)
    shared.helper = lambda: None
    monkeypatch.setitem(sys.modules, "test_warm_up_step", shared)

    class Interpreter:
        def __init__(self, *args, **kwargs):
            importlib.import_module("shared_by_a_step")

        def complete(self, *args):
            return []

    imported = threading.Event()

    def the_step():
        importlib.import_module("shared_by_a_step")
        imported.set()

    try:
        complete_in_the_background(monkeypatch, Interpreter, step)
        deadline = time.monotonic() + 10
        while not step.running and time.monotonic() < deadline:
            time.sleep(0.01)
        threading.Thread(target=the_step, daemon=True).start()
        went_on = imported.wait(10)
    finally:
        step.ended.set()
        suggest_input._completions_ready.wait(30)
    assert went_on, "the step waited for the import that the completion's thread held while it gave way"


@pytest.mark.timeout(120)
def test_a_step_that_imports_what_a_warm_up_imports_meanwhile_goes_on(fresh):
    # The warm-up imports warm_a, which imports warm_b once the step runs; the step imports
    # warm_a, and so waits for the warm-up, which must not wait for the step in turn.
    (fresh / "warm_sync.py").write_text("import threading\nstarted, step_runs = threading.Event(), threading.Event()\n")
    (fresh / "warm_a.py").write_text("import warm_sync\nwarm_sync.started.set()\nwarm_sync.step_runs.wait()\nimport warm_b\n")
    (fresh / "warm_b.py").write_text("VALUE = 3\n")
    import warm_sync

    _warm_up.warm_up(("a", lambda: __import__("warm_a")))
    assert warm_sync.started.wait(30)
    time.sleep(10 * _warm_up._LOOK_SECONDS)  # the warm-up looks at the main thread anew at warm_b
    step = CodeStep(manager(pd.DataFrame({"a": [1]})),
                    f"import warm_sync\nwarm_sync.step_runs.set()\nimport warm_a\n{DF_NEW} = {DF_OLD}.assign(b=warm_a.warm_b.VALUE)")
    step.execute()
    assert step.result["result_df"]["b"].tolist() == [3]
    _warm_up.wait_for_warm_up("a")
    assert _warm_up._warm_ups == {"a": "warm"}


# The stage waited for, or a later one of the same warm-up, which its thread reaches only
# through the first.
@pytest.mark.parametrize("waited_for", ["modules", "later"])
def test_a_first_use_waiting_for_a_stage_makes_it_go_on_while_the_main_thread_works(fresh, waited_for):
    write_modules(fresh, 5, 0.01)
    import warm_log

    _warm_up.warm_up(("modules", import_all(5)), ("later", lambda: None))
    waited = []
    waiter = threading.Thread(target=lambda: waited.append(_warm_up.wait_for_warm_up(waited_for)))
    waiter.start()
    # The main thread computes (no step) until the stage has ended, which its waiter made
    # go on; a stage that gave way would not end before the main thread gave up.
    end = time.monotonic() + 30
    while len(warm_log.imported) < 5 and time.monotonic() < end:
        pass
    assert len(warm_log.imported) == 5
    waiter.join(30)
    assert waited == [None]


def test_code_completion_and_a_warm_up_leave_the_switch_interval_as_they_found_it(fresh, monkeypatch):
    import jedi

    from frameloom.widgets import suggest_input

    jedi_works, jedi_done = threading.Event(), threading.Event()

    class Interpreter:
        def __init__(self, *args, **kwargs):
            jedi_works.set()
            jedi_done.wait(30)

        def complete(self, *args):
            return []

    monkeypatch.setattr(jedi, "Interpreter", Interpreter)
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    monkeypatch.setattr(suggest_input, "_completions_ready", threading.Event())
    original = sys.getswitchinterval()
    ours_runs, ours_done = threading.Event(), threading.Event()
    _warm_up.warm_up(("ours", lambda: (ours_runs.set(), ours_done.wait(30))))
    assert ours_runs.wait(30)
    suggest_input.warm_up_completions()
    assert jedi_works.wait(30)
    # Ours ends first, jedi's work after it: the interval each found is not the one to restore.
    ours_done.set()
    _warm_up.wait_for_warm_up("ours")
    jedi_done.set()
    assert suggest_input._completions_ready.wait(30)
    deadline = time.monotonic() + 30
    while sys.getswitchinterval() != original and time.monotonic() < deadline:
        time.sleep(0.01)
    assert sys.getswitchinterval() == original


def test_opening_the_interface_warms_up_the_first_chart_and_figure():
    script = textwrap.dedent("""
        import sys
        import pandas as pd
        import frameloom
        from frameloom import _warm_up
        from frameloom.wrangler import Wrangler
        before = sorted(_warm_up._warm_ups)
        df = pd.read_csv(frameloom.sales_csv)
        Wrangler(df, symbols={"df": df}, df_name="df")
        for name in ("chart modules", "plotly's first figure", "plotly's figure widget"):
            _warm_up.wait_for_warm_up(name)
        print(before, sorted(_warm_up._warm_ups.items()))
        print(all(name in sys.modules for name in ("frameloom.views.chart_builder_options", "plotly.express",
                                                   "plotly.graph_objs._figurewidget")))
        # The first figure compares plotly's widget code with the page's: hashed ahead too.
        from frameloom import helper
        print(helper._PLOTLY_WIDGET_SHA256 is not None)
        """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.splitlines() == [
        "[] [('chart modules', 'warm'), (\"plotly's figure widget\", 'warm'), (\"plotly's first figure\", 'warm')]",
        "True", "True"]


def parse_a_large_tree_in_a_loop(stop, started, errors):
    """What a warm-up's import can do for long (a grammar's literals read by `literal_eval`):
    build trees of thousands of nodes, whose allocations start collections on its thread; and
    the garbage there holds widgets of closed views, whose finalizers are Python code."""
    source = "\n".join(f"def f{i}(a, b=[x for x in range({i})]):\n    return (a + b) * {i} if a else b"
                       for i in range(100))
    started.release()
    while not stop.is_set():
        for _ in range(3):
            Finalized(helper_of_another_library)
        try:
            ast.parse(source)
        except SystemError as error:
            errors.append(str(error))


# A warm-up thread builds a syntax tree while the main thread renames the frames in typed code,
# which reads the code's tree too. CPython 3.11 shares the depth of the tree it builds between
# threads: a collection in the middle of the warm-up's tree that runs Python code (ours, or a
# finalizer) hands the interpreter to the main thread, whose tree then leaves the warm-up's depth
# wrong (its import failed with "AST constructor recursion depth mismatch", nbformat's under
# plotly), and the reverse left typed code silently unrenamed.
def test_a_warm_up_building_a_syntax_tree_and_the_main_thread_reading_typed_code_never_meet(fresh, monkeypatch):
    from frameloom._code_tokens import replace_variable_names

    monkeypatch.setattr(_warm_up, "_main_thread_works", lambda look: False)
    stop, started, errors = threading.Event(), threading.Semaphore(0), []
    _warm_up.warm_up(("parsing", lambda: parse_a_large_tree_in_a_loop(stop, started, errors)))
    typed = "\n".join(f"t{i} = df[df['x'] > {i}].pipe(lambda d, df=1: d.head(df))" for i in range(60))
    renamed = []
    try:
        assert started.acquire(timeout=30)
        for _ in range(50):
            renamed.append(replace_variable_names(typed, {"df": "df_1"}))
    finally:
        stop.set()
        _warm_up.wait_for_warm_up("parsing")
    assert errors == []
    expected = "\n".join(f"t{i} = df_1[df_1['x'] > {i}].pipe(lambda d, df=1: d.head(df))" for i in range(60))
    assert set(renamed) == {expected}
