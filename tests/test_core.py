"""The C++ core: the function type, signatures, the type check, classes from C++."""
import inspect
import weakref

import ipywidgets
import pytest

import frameloom._core_testing as t
from frameloom._types import CyFunctionType, _f
from conftest import collect_garbage


def test_one_function_type_across_modules():
    assert type(_f) is CyFunctionType
    assert type(t.echo) is CyFunctionType
    assert _f() is None
    assert (t.echo.__name__, t.echo.__qualname__, t.echo.__module__, t.echo.__doc__) == (
        "echo", "echo", "frameloom._core_testing", "Echo the binding.")
    assert t.Counter.record.__qualname__ == "Counter.record"


def test_functions_copy_as_python_functions_do():
    import copy

    # A pandas Styler deep-copies the functions given to its apply when it renders.
    assert copy.copy(t.echo) is t.echo
    (copied,) = copy.deepcopy([t.echo])
    assert copied is t.echo


def test_function_set_on_a_class_binds_like_a_method():
    class Holder:
        method = t.echo_posonly

    holder = Holder()
    assert holder.method(2) == {"a": holder, "b": 2}
    assert Holder.method is t.echo_posonly


@pytest.mark.parametrize(("call", "bound"), [
    pytest.param(lambda: t.echo(1, c=3), {"a": 1, "b": 1, "args": (), "c": 3, "d": "x", "kwargs": {}}, id="defaults"),
    pytest.param(lambda: t.echo(1, 2, 3, 4, c=5, e=6), {"a": 1, "b": 2, "args": (3, 4), "c": 5, "d": "x", "kwargs": {"e": 6}},
                 id="star-args-and-kwargs"),
    pytest.param(lambda: t.echo(b=2, a=1, c=3, d=4), {"a": 1, "b": 2, "args": (), "c": 3, "d": 4, "kwargs": {}}, id="all-keywords"),
    pytest.param(lambda: t.echo_posonly(1, b=2), {"a": 1, "b": 2}, id="positional-only"),
    pytest.param(lambda: t.echo(*[1], **{"c": 0}), {"a": 1, "b": 1, "args": (), "c": 0, "d": "x", "kwargs": {}}, id="unpacked"),
])
def test_binding(call, bound):
    assert call() == bound


@pytest.mark.parametrize(("call", "message"), [
    pytest.param(lambda: t.echo(), "echo() missing 1 required positional argument: 'a'", id="missing"),
    pytest.param(lambda: t.echo(1), "echo() missing 1 required keyword-only argument: 'c'", id="missing-keyword-only"),
    pytest.param(lambda: t.echo(1, a=2, c=3), "echo() got multiple values for argument 'a'", id="twice"),
    pytest.param(lambda: t.echo_posonly(1, 2, 3), "echo_posonly() takes from 1 to 2 positional arguments but 3 were given",
                 id="too-many"),
    pytest.param(lambda: t.echo_posonly(1, z=2), "echo_posonly() got an unexpected keyword argument 'z'", id="unexpected"),
    pytest.param(lambda: t.echo_posonly(a=1),
                 "echo_posonly() got some positional-only arguments passed as keyword arguments: 'a'", id="posonly-by-keyword"),
    pytest.param(lambda: t.echo(**{1: 2}), "keywords must be strings", id="non-string-keyword"),
])
def test_wrong_calls_raise_the_interpreters_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert message in str(info.value)


class Text(str):
    pass


@pytest.mark.parametrize(("kwargs", "message"), [
    pytest.param({"text": "a", "mapping": {}, "items": []}, None, id="exact-types"),
    pytest.param({"text": None, "mapping": None, "items": None}, None, id="none-passes"),
    pytest.param({"text": 5}, "Argument 'text' has incorrect type (expected str, got int)", id="int-for-str"),
    pytest.param({"text": Text("a")}, "Argument 'text' has incorrect type (expected str, got Text)", id="str-subclass"),
    pytest.param({"mapping": []}, "Argument 'mapping' has incorrect type (expected dict, got list)", id="list-for-dict"),
    pytest.param({"items": ()}, "Argument 'items' has incorrect type (expected list, got tuple)", id="tuple-for-list"),
])
def test_exact_type_check(kwargs, message):
    if message is None:
        t.echo_typed(**kwargs)
    else:
        with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
            t.echo_typed(**kwargs)


def test_signature_is_visible_to_inspect_and_interactive():
    sig = inspect.signature(t.echo)
    assert str(sig) == "(a, b=1, *args, c, d='x', **kwargs)"
    assert str(inspect.signature(t.echo_typed)) == "(text: str = '', mapping: dict = None, items: list = None)"
    assert str(inspect.signature(t.Counter(count=0).record)) == "(value)"
    # Defaults are evaluated once, when the function is made, as for a `def`.
    assert t.shared_default()["d"] is t.shared_default()["d"]
    assert t.echo_extra_default() == {"x": __import__("os").sep}
    widget = ipywidgets.interactive(t.Counter.add, x=2, y=3)
    assert [c.description for c in widget.children[:-1]] == ["x", "y"]
    assert widget.result == 5


def test_exceptions_cross_as_python_exceptions():
    with pytest.raises(ValueError, match="from C\\+\\+"):
        t.raise_value_error()
    with pytest.raises(RuntimeError, match="plain C\\+\\+ failure"):
        t.raise_std()


def test_arguments_are_read_by_name():
    # One body under two signatures finds whichever name was declared, given by position or
    # by keyword.
    assert (t.by_first(1), t.by_first(first=2), t.by_second(3), t.by_second(second=4)) == (1, 2, 3, 4)
    with pytest.raises(SystemError, match=r"^read_undeclared\(\) reads an argument 'y' that its signature does not declare$"):
        t.read_undeclared(1)


class _Refusal(Exception):
    pass


_KEPT = _Refusal("kept", 2)


@pytest.mark.parametrize("args, cls, exc_args", [
    pytest.param((_Refusal, "<b>x</b> is missing"), _Refusal, ("<b>x</b> is missing",), id="class and message"),
    pytest.param((ValueError, "expected %d, got %s", (2, "'a'")), ValueError, ("expected 2, got 'a'",),
                 id="message filled by %"),
    pytest.param((NotImplementedError,), NotImplementedError, (), id="a class alone, no message"),
    pytest.param((_KEPT,), _Refusal, ("kept", 2), id="an exception object as it stands"),
    pytest.param(("not an exception",), TypeError, ("exceptions must derive from BaseException",),
                 id="not an exception"),
])
def test_raise_from_cpp_as_python_raises(args, cls, exc_args):
    with pytest.raises(cls) as info:
        t.raise_(*args)
    assert type(info.value) is cls and info.value.args == exc_args
    if len(args) == 1 and isinstance(args[0], BaseException):
        assert info.value is args[0]


def test_class_from_cpp_has_traits_methods_and_subclass_hook():
    counter = t.Counter(count=3)
    assert (counter.count, counter.label, counter.LIMIT, counter.double) == (3, "start", 10, 6)
    assert counter.trait_metadata("count", "sync") is True
    assert t.Counter.__doc__ == "A widget that counts."
    assert (t.Counter.kind(), t.Counter.add(2, 3), counter.record("a"), counter.calls) == ("Counter", 5, 1, ["a"])
    changes = []
    counter.observe(lambda change: changes.append(change["new"]), "count")
    counter.count = 7
    assert changes == [7]

    class Sub(t.Counter):
        pass

    assert Sub.subclassed is True
    assert Sub(count=1).double == 2


def test_cycle_through_a_captured_widget_is_collected():
    widget = ipywidgets.Button()
    handler = t.make_closure(widget)
    widget.on_click(handler)
    assert handler() is widget
    widget.close()  # ipywidgets keeps every open widget in its registry
    ref = weakref.ref(widget)
    del widget, handler
    collect_garbage()
    assert ref() is None


def test_a_cleared_function_keeps_its_names():
    # A finalizer elsewhere in a garbage cycle may still print or call a cleared function.
    closure = t.make_closure(object())
    t.clear(closure)
    assert (closure.__name__, closure.__qualname__) == ("closure", "make_closure.<locals>.closure")
    assert repr(closure).startswith("<cyfunction make_closure.<locals>.closure at ")


@pytest.mark.parametrize("files, name, cls, message", [
    pytest.param({"broken.py": "raise ValueError('broken on import')"}, "broken", ValueError,
                 "broken on import", id="the submodule's own error"),
    pytest.param({"needs.py": "import fl_no_such_module_here"}, "needs", ModuleNotFoundError,
                 "fl_no_such_module_here", id="a module the submodule needs"),
    pytest.param({}, "absent", ImportError, "cannot import name 'absent' from", id="no such name"),
])
def test_import_from_reports_the_real_cause(tmp_path, monkeypatch, files, name, cls, message):
    package = tmp_path / f"fl_probe_{name}"  # one package per case: the import system caches them
    package.mkdir()
    (package / "__init__.py").write_text("")
    for file, text in files.items():
        (package / file).write_text(text)
    monkeypatch.syspath_prepend(str(tmp_path))
    with pytest.raises(cls, match=message):
        t.import_from(package.name, name)
    assert t.import_from(package.name, "__name__") == package.name


class _Recorder:
    def __init__(self, suppress=False):
        self.suppress, self.calls = suppress, []

    def __enter__(self):
        self.calls.append("enter")

    def __exit__(self, kind, value, trace):
        self.calls.append((kind, str(value) if value else None))
        return self.suppress


def _raise_key_error():
    raise KeyError("k")


@pytest.mark.parametrize("body, cpp_error, suppress, outcome, exit_args", [
    pytest.param(lambda: 5, False, False, 5, (None, None), id="a result"),
    pytest.param(_raise_key_error, False, False, KeyError, (KeyError, "'k'"), id="a Python error"),
    pytest.param(_raise_key_error, False, True, None, (KeyError, "'k'"), id="a suppressed error"),
    pytest.param(lambda: 5, True, False, RuntimeError, (RuntimeError, "C++ failure in the body"),
                 id="a C++ error, translated"),
])
def test_within_exits_as_a_with_statement_does(body, cpp_error, suppress, outcome, exit_args):
    manager = _Recorder(suppress)
    if isinstance(outcome, type):
        with pytest.raises(outcome):
            t.run_within(manager, body, cpp_error)
    else:
        assert t.run_within(manager, body, cpp_error) == outcome
    assert manager.calls == ["enter", exit_args]


@pytest.mark.parametrize("cls, args, kwargs, content, own", [
    pytest.param(t.Forwarding, ({"a": 1},), {"own": "x", "b": 2}, {"a": 1, "b": 2}, "x", id="positional and keywords"),
    pytest.param(t.KeywordsOnly, ({"a": 1},), {"b": 2}, {"b": 2}, {"a": 1},
                 id="keywords only: the positional stays with the constructor"),
    pytest.param(t.Bare, ({"a": 1},), {}, {}, {"a": 1}, id="no variadic parameters: nothing passed"),
])
def test_init_super_forwards_what_the_signature_collects(cls, args, kwargs, content, own):
    made = cls(*args, **kwargs)
    assert (dict(made), made.own) == (content, own)


def test_init_super_lets_the_bases_error_through():
    with pytest.raises(TypeError, match="dict expected at most 1 argument, got 2"):
        t.Forwarding({}, {})


def test_list_of_converts_cpp_values_and_keeps_objects():
    obj = object()
    made = t.list_of_mixed(obj)
    assert made == [obj, 1, 2.5, "text", True] and made[0] is obj
    assert [type(item) for item in made[1:]] == [int, float, str, bool]


@pytest.mark.parametrize("make, qualname", [
    pytest.param(t.make_closure, "make_closure.<locals>.closure", id="outer named"),
    pytest.param(t.make_local, "make_local.<locals>.closure", id="outer taken from the running body"),
])
def test_nested_function_is_named_inside_its_outer_function(make, qualname):
    closure = make(1)
    assert (closure.__qualname__, closure.__module__, closure()) == (qualname, "frameloom._core_testing", 1)
