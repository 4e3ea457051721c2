"""Completing text input: construction, Enter, completion requests and their answers."""
import sys
import threading
import time

import pandas as pd
import pytest
import traitlets
from conftest import from_browser
from frame_history_support import CodeStep, manager

import frameloom.helper
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.widgets import suggest_input
from frameloom.widgets import FlmAutocompleteTextV0 as V0
from frameloom.widgets import FlmAutocompleteTextV1 as V1


@pytest.fixture(autouse=True)
def warmed_up(monkeypatch):
    """jedi counts as warmed up: requests complete kernel names at once."""
    ready = threading.Event()
    ready.set()
    monkeypatch.setattr(suggest_input, "_completions_ready", ready)
    monkeypatch.setattr(suggest_input, "_warm_up_started", True)
    return ready


@pytest.fixture
def tasks(monkeypatch):
    """Background tasks, queued instead of run, so a test decides when each one runs."""
    queued = []
    monkeypatch.setattr(frameloom.helper, "execute_asynchronously", queued.append)
    return queued


def answer(widget, sent, tasks, **content):
    """The completions sent for one request, after its background task ran."""
    from_browser(widget, type="completion_request", **content)
    assert len(tasks) == 1
    tasks.pop()()
    assert [m["type"] for m in sent] == ["completion"]
    return sent.pop()["completions"]


def items(*pairs):
    return [{"label": label, "completion": completion} for label, completion in pairs]


def test_constructor_sets_traits_and_attributes():
    symbols, columns = {"x": 1}, ["Age"]
    widget = V1("a + b", "Value", 2, 1, True, symbols, columns, True, ["c1", "c2"], layout={"width": "50%"})
    assert (widget.value, widget.placeholder, widget.margin_top, widget.nrows, widget.focus_after_init) == (
        "a + b", "Value", 2, 1, True)
    assert (widget.symbols, widget.column_names, widget.show_symbol_completions) == (symbols, columns, True)
    assert (widget.symbols is symbols, widget.column_names is columns, widget._completion_id) == (True, True, 0)
    assert (list(widget._dom_classes), widget.layout.width) == (["c1", "c2"], "50%")
    first, second = V0(), V0()
    assert (first.nrows, first.margin_top, first.placeholder, first.show_symbol_completions) == (2, 0, "", False)
    assert first.symbols is second.symbols and first.column_names is second.column_names
    assert V0.class_traits()["placeholder"].help == "The value placeholder"


@pytest.mark.parametrize(("kwargs", "error", "message"), [
    ({"value": 5}, TypeError, "Argument 'value' has incorrect type (expected str, got int)"),
    ({"placeholder": b"x"}, TypeError, "Argument 'placeholder' has incorrect type (expected str, got bytes)"),
    ({"symbols": type("Namespace", (dict,), {})()}, TypeError,
     "Argument 'symbols' has incorrect type (expected dict, got Namespace)"),
    ({"column_names": ("a",)}, TypeError, "Argument 'column_names' has incorrect type (expected list, got tuple)"),
    ({"value": None}, traitlets.TraitError, "The 'value' trait"),
])
def test_refused_arguments(kwargs, error, message):
    with pytest.raises(error) as info:
        V0(**kwargs)
    assert message in str(info.value)


def test_symbols_none_passes_and_missing_jedi_fails(monkeypatch):
    assert V0(symbols=None).symbols is None
    monkeypatch.setitem(sys.modules, "jedi", None)
    with pytest.raises(ImportError):
        V0()


def test_enter_runs_submit_callbacks_in_order(sent, tasks):
    widget = V1()
    from_browser(widget, type="on_press_enter")  # no callback: nothing happens
    calls = []
    first, second = (lambda w: calls.append(("first", w))), (lambda w: calls.append(("second", w)))
    widget.on_submit(first)
    widget.on_submit(second)
    from_browser(widget, type="on_press_enter", value="ignored")
    assert widget.on_submit(first, remove=True) is None
    from_browser(widget, type="on_press_enter")
    from_browser(widget, type="on_click")  # an unknown kind changes nothing
    from_browser(widget)
    assert calls == [("first", widget), ("second", widget), ("second", widget)]
    assert (sent, tasks, widget._completion_id) == ([], [], 0)


AGE = ["Age", "age", "Fare", "Name"]
TWELVE = [f"col{i}" for i in range(12)]


@pytest.mark.parametrize(("cls", "columns", "content", "expected"), [
    pytest.param(V0, AGE, {"input": "df['", "cursor_position": 4}, [], id="after-single-quote"),
    pytest.param(V1, AGE, {"input": 'x == "'}, [], id="after-double-quote"),
    pytest.param(V0, AGE, {"input": "df['Ag"}, items(("Age", "e")), id="v0-inside-string"),
    pytest.param(V0, AGE, {"input": "df['Fa'] + df['Ag", "cursor_position": 6},
                 items(("Fare", "re")), id="cursor-inside-text"),
    pytest.param(V0, AGE, {"input": "a"}, items(("age", "ge")), id="case-sensitive"),
    pytest.param(V0, AGE, {"input": "df.Ag"}, [], id="v0-takes-whole-text"),
    pytest.param(V1, AGE, {"input": "df.Ag"}, items(("Age", "e")), id="v1-full-stop"),
    pytest.param(V1, AGE, {"input": "Age + Fa"}, items(("Fare", "re")), id="v1-operator"),
    pytest.param(V1, AGE, {"input": "a,  Ag"}, items(("Age", "e")), id="v1-comma-spaces"),
    pytest.param(V1, AGE, {"input": "(Ag)"}, [], id="v1-closing-bracket"),
    pytest.param(V1, AGE, {"input": "Age >= Fa"}, [], id="v1-comparison-is-no-separator"),
    pytest.param(V1, AGE, {"input": "Age +\n  Fa"}, items(("Fare", "re")), id="v1-multi-line"),
    pytest.param(V1, AGE, {"input": ""}, items(*[(c, c) for c in AGE]), id="empty-input"),
    pytest.param(V1, AGE, {}, items(*[(c, c) for c in AGE]), id="no-input"),
    pytest.param(V1, TWELVE, {"input": "co"}, items(*[(c, c[2:]) for c in TWELVE[:10]]), id="at-most-ten"),
])
def test_column_name_completions(sent, tasks, cls, columns, content, expected):
    widget = cls(column_names=columns)
    assert answer(widget, sent, tasks, **content) == expected


def test_stale_requests_are_dropped(sent, tasks):
    widget = V1(column_names=AGE)
    from_browser(widget, type="completion_request", input="A")
    from_browser(widget, type="completion_request", input="F")
    assert widget._completion_id == 2
    first, second = tasks
    second()
    first()  # overtaken: its answer is dropped
    assert sent == [{"type": "completion", "completions": items(("Fare", "are"))}]


def test_a_failed_request_sends_nothing_and_the_next_one_works(sent, tasks):
    widget = V1(column_names=["Age", 3])
    for content in ({"input": "A"}, {"input": ["not", "text"]}, {"input": "A", "cursor_position": "x"}):
        from_browser(widget, type="completion_request", **content)  # the column 3 is no text either
        tasks.pop()()
    assert sent == []
    widget.column_names = ["Age"]
    assert answer(widget, sent, tasks, input="A") == items(("Age", "ge"))


SYMBOLS = {"my_variable": 1, "my_frame_name": "df", "other": 2}


@pytest.mark.parametrize(("text", "cursor", "expected"), [
    pytest.param("my_v", None, items(("my_variable", "ariable")), id="single-line"),
    pytest.param("x = 1\nmy_v", None, items(("my_variable", "ariable")), id="last-line"),
    # The cursor index lies beyond the last line's length: jedi needs its real line.
    pytest.param("import os\nmy_v", None, items(("my_variable", "ariable")), id="long-first-line"),
    pytest.param("my_v\nimport os", 4, items(("my_variable", "ariable")), id="cursor-on-first-line"),
    pytest.param("print(1)\r\nmy_f", None, items(("my_frame_name", "rame_name")), id="crlf"),
])
def test_symbol_completions_in_a_real_namespace(sent, tasks, text, cursor, expected):
    widget = V0(symbols=SYMBOLS, show_symbol_completions=True)
    content = {"input": text} if cursor is None else {"input": text, "cursor_position": cursor}
    assert answer(widget, sent, tasks, **content) == expected


def test_columns_come_first_then_at_most_ten_symbols(sent, tasks):
    symbols = {f"my_name_{i:02}": i for i in range(15)}
    widget = V0(symbols=symbols, show_symbol_completions=True, column_names=["my_col", "other"])
    completions = answer(widget, sent, tasks, input="my_")
    assert completions[0] == {"label": "my_col", "completion": "col"}
    assert completions[1:] == items(*[(f"my_name_{i:02}", f"name_{i:02}") for i in range(9)])
    widget.show_symbol_completions = False  # read at each request
    assert answer(widget, sent, tasks, input="my_") == items(("my_col", "col"))


def test_a_jedi_error_keeps_the_column_names(sent, tasks, monkeypatch):
    import jedi

    def broken(*args, **kwargs):
        raise ValueError("jedi refused the position")

    monkeypatch.setattr(jedi, "Interpreter", broken)
    widget = V1(symbols=SYMBOLS, show_symbol_completions=True, column_names=AGE)
    assert answer(widget, sent, tasks, input="Age + Fa") == items(("Fare", "re"))


@pytest.fixture
def parsed_in_memory():
    """parso's modules parsed in this process, emptied at will (as in a new kernel) and put back."""
    import parso.cache

    kept = {grammar: dict(modules) for grammar, modules in parso.cache.parser_cache.items()}
    yield parso.cache.parser_cache
    parso.cache.parser_cache.clear()
    parso.cache.parser_cache.update(kept)


def test_a_cut_file_in_jedi_s_cache_is_parsed_again_and_written_anew(sent, tasks, monkeypatch, tmp_path,
                                                                     parsed_in_memory):
    # A kernel that ends while parso writes a module's pickle leaves it cut; every kernel of
    # the user reads the same directory.
    import json
    import pickle

    import jedi

    monkeypatch.setattr(jedi.settings, "cache_directory", str(tmp_path))
    widget = V0(symbols={"json": json}, show_symbol_completions=True)
    parsed_in_memory.clear()
    assert {"label": "dumps", "completion": "ps"} in answer(widget, sent, tasks, input="json.dum")
    pickles = sorted(tmp_path.rglob("*.pkl"))
    assert pickles
    for path in pickles:
        path.write_bytes(path.read_bytes()[:len(path.read_bytes()) // 2])

    parsed_in_memory.clear()  # a new kernel: only the files
    assert {"label": "dumps", "completion": "ps"} in answer(widget, sent, tasks, input="json.dum")
    for path in pickles:
        with path.open("rb") as cached:
            assert pickle.load(cached).node is not None


def test_completions_run_in_the_background_through_the_helper(sent):
    widget = V1(column_names=AGE, symbols=SYMBOLS, show_symbol_completions=True)
    from_browser(widget, type="completion_request", input="x = 1\nmy_", cursor_position=9)
    deadline = time.monotonic() + 30
    while not sent and time.monotonic() < deadline:
        time.sleep(0.01)
    assert sent == [{"type": "completion",
                     "completions": items(("my_frame_name", "frame_name"), ("my_variable", "variable"))}]


def test_completion_warms_up_once_and_answers_from_what_is_ready(sent, tasks, monkeypatch):
    monkeypatch.setattr(suggest_input, "_completions_ready", threading.Event())
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    monkeypatch.setattr(suggest_input, "_pending_request", None)
    V0(column_names=["my_col"])  # completes no kernel names: nothing to warm up
    assert tasks == []
    widget = V0(symbols=SYMBOLS, show_symbol_completions=True, column_names=["my_col"])
    V0(symbols=SYMBOLS, show_symbol_completions=True)
    (warm_up,) = tasks  # once per process, when the first such input is built
    tasks.clear()
    # Not warmed up yet: the answer comes at once, with the column names; once warmed up,
    # the newest request is answered in full.
    assert answer(widget, sent, tasks, input="my_") == items(("my_col", "col"))
    warm_up()
    assert suggest_input._completions_ready.is_set()
    assert sent.pop()["completions"] == items(("my_col", "col"), ("my_frame_name", "frame_name"),
                                              ("my_variable", "variable"))
    assert answer(widget, sent, tasks, input="my_") == items(("my_col", "col"), ("my_frame_name", "frame_name"),
                                                              ("my_variable", "variable"))


def test_a_request_that_looks_as_the_warm_up_ends_is_answered_in_full(sent, tasks, monkeypatch):
    """The warm-up ends on another thread right after a request found jedi not ready: the
    request is answered in full all the same, not left waiting for a warm-up that is over."""
    import jedi

    real_interpreter = jedi.Interpreter

    def interpreter(code, namespaces):
        # The warm-up's own completion, made instant: only the order of the two threads counts.
        if code == "df.":
            return type("Done", (), {"complete": lambda self, line, column: []})()
        return real_interpreter(code, namespaces)

    monkeypatch.setattr(jedi, "Interpreter", interpreter)
    request_thread, warm_ups = threading.current_thread(), []

    class Racing(threading.Event):
        def is_set(self):
            ready = super().is_set()
            if not ready and threading.current_thread() is request_thread and not warm_ups:
                warm_ups.append(threading.Thread(target=warm_up))
                warm_ups[0].start()
                warm_ups[0].join(0.5)  # the warm-up ends here, unless it must wait for the request
            return ready

    monkeypatch.setattr(suggest_input, "_completions_ready", Racing())
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    monkeypatch.setattr(suggest_input, "_pending_request", None)
    widget = V0(symbols=SYMBOLS, show_symbol_completions=True, column_names=["my_col"])
    (warm_up,) = tasks
    tasks.clear()
    from_browser(widget, type="completion_request", input="my_")
    tasks.pop()()
    warm_ups[0].join(30)
    assert [m["completions"] for m in sent] == [
        items(("my_col", "col")), items(("my_col", "col"), ("my_frame_name", "frame_name"), ("my_variable", "variable"))]
    assert suggest_input._pending_request is None


def test_jedi_completes_one_request_at_a_time(sent, tasks, monkeypatch):
    """Each request has its own thread, and jedi's caches are not safe on two at once: the
    requests of two inputs overlap, and jedi works for one after the other; both are answered."""
    import jedi

    real_interpreter, working, most = jedi.Interpreter, [], []

    class Interpreter:
        def __init__(self, code, namespaces):
            self.real = real_interpreter(code, namespaces)

        def complete(self, line, column):
            working.append(1)
            most.append(len(working))
            time.sleep(0.2)
            working.pop()
            return self.real.complete(line, column)

    monkeypatch.setattr(jedi, "Interpreter", Interpreter)
    first, second = (V0(symbols=SYMBOLS, show_symbol_completions=True) for _ in range(2))
    for widget in (first, second):
        from_browser(widget, type="completion_request", input="my_")
    threads = [threading.Thread(target=task) for task in tasks]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert max(most) == 1
    assert [m["completions"] for m in sent] == [items(("my_frame_name", "frame_name"), ("my_variable", "variable"))] * 2


def test_a_step_run_makes_pending_requests_stale(sent, tasks):
    widget = V1(symbols=SYMBOLS, show_symbol_completions=True, column_names=AGE)
    from_browser(widget, type="completion_request", input="my_")
    request = tasks.pop()
    m = manager(pd.DataFrame({"a": [1]}))
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.assign(b=2)").execute()  # Execute clicked before the answer
    assert len(m.transformations) == 1
    request()
    assert sent == []
    assert answer(widget, sent, tasks, input="my_") == items(("my_frame_name", "frame_name"), ("my_variable", "variable"))


def test_background_completion_work_waits_while_a_step_runs(monkeypatch):
    monkeypatch.setattr(suggest_input, "_completions_ready", threading.Event())
    monkeypatch.setattr(suggest_input, "_warm_up_started", False)
    frameloom.helper._no_step_running.clear()  # a step runs
    try:
        suggest_input.warm_up_completions()
        assert not suggest_input._completions_ready.wait(1.0)  # jedi's work waits for the step
    finally:
        frameloom.helper._no_step_running.set()
    assert suggest_input._completions_ready.wait(60)


def test_a_request_made_stale_while_jedi_works_ends_there(sent, tasks, monkeypatch):
    import types

    import jedi

    reached, unraisable = [], []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)

    def other_code():
        return "other code"

    def cleanup():
        reached.append("cleaned up")

    def filters():
        try:
            yield "first"
            yield "second"
        finally:
            jedis_cleanup()

    # jedi's own generators and functions, as jedi's module namespace makes them
    jedis = {"__name__": "jedi.inference.compiled"}
    jedis["jedis_cleanup"] = types.FunctionType(cleanup.__code__, jedis, closure=cleanup.__closure__)
    jedis_filters = types.FunctionType(filters.__code__, jedis)

    def keystroke_then_more_work(*args, **kwargs):
        import parso

        started = jedis_filters()
        reached.append(next(started))
        widget._completion_id += 1  # a later keystroke arrives while jedi works
        # Code other than jedi's on its thread (a garbage collector's callback, a finalizer),
        # where Python would print what is raised as an error: not ended there.
        reached.append(other_code())
        del started  # nor where jedi's generator is closed by its finalizer
        reached.append(parso.split_lines("a\nb"))  # more of jedi's work: ended at its first call
        raise AssertionError("the stale request went on")

    monkeypatch.setattr(jedi, "Interpreter", keystroke_then_more_work)
    widget = V1(symbols=SYMBOLS, show_symbol_completions=True, column_names=AGE)
    from_browser(widget, type="completion_request", input="my_")
    tasks.pop()()
    assert sent == [] and reached == ["first", "other code", "cleaned up"] and unraisable == []
