"""The step catalogue: one table of steps, resolved when an interface is built; a broken line
is left out and logged, never breaking the interface."""
import logging

import pytest

from frameloom import helper
from frameloom.step_catalogue import CatalogueItem, StepEntry, build_catalogue


class CopyColumn(helper.Transformation):
    pass


class Sort(helper.Transformation):
    pass


not_a_class = CopyColumn()


@pytest.fixture
def exploding_module(tmp_path, monkeypatch):
    (tmp_path / "exploding_step.py").write_text("raise RuntimeError('bad import')\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    return "exploding_step"


def logged(caplog):
    return [(r.getMessage(), r.exc_info[1] if r.exc_info else None) for r in caplog.records
            if r.name == "frameloom.disk_journal"]


def test_lines_that_load_are_offered_by_label_and_broken_lines_are_logged(exploding_module, caplog):
    entries = [
        StepEntry("copy column", "Copy a column under a new name", __name__, "CopyColumn"),
        StepEntry("Exploding", "Its module raises", exploding_module, "Step"),
        StepEntry("Missing module", "No such module", "frameloom.transformations.no_such_step", "Step"),
        StepEntry("Missing class", "No such class", __name__, "NoSuchStep"),
        StepEntry("Not a class", "An instance", __name__, "not_a_class"),
        StepEntry("Sort rows", "Sort by one or more columns", __name__, "Sort"),
        StepEntry("copy column", "A second line under a taken label", __name__, "Sort"),
    ]
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        items = build_catalogue(entries, discoverers=[])
    # Sorted without regard to case, so "copy column" comes before "Sort rows".
    assert items == [CatalogueItem("copy column", "Copy a column under a new name", CopyColumn),
                     CatalogueItem("Sort rows", "Sort by one or more columns", Sort)]
    messages = logged(caplog)
    assert [m for m, _ in messages] == [
        f"step catalogue | Exploding | step 'Exploding' left out: {exploding_module}.Step failed to load",
        "step catalogue | Missing module | step 'Missing module' left out: "
        "frameloom.transformations.no_such_step.Step failed to load",
        f"step catalogue | Missing class | step 'Missing class' left out: {__name__}.NoSuchStep failed to load",
        f"step catalogue | Not a class | step 'Not a class' left out: {__name__}.not_a_class failed to load",
        "step catalogue | copy column | step 'copy column' left out: the label is taken",
    ]
    assert [type(e).__name__ for _, e in messages] == [
        "RuntimeError", "ModuleNotFoundError", "AttributeError", "TypeError", "NoneType"]


def test_discovered_steps_join_the_table_and_a_failing_discoverer_is_logged(caplog):
    def plugins():
        return [CatalogueItem("Running total", "Cumulative sum of a column", Sort)]

    def broken():
        raise ImportError("plugin package missing")

    def wrong():
        return [("Odd", "Not a class", not_a_class)]

    entries = [StepEntry("Copy column", "Copy a column", __name__, "CopyColumn")]
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        items = build_catalogue(entries, discoverers=[broken, plugins, wrong])
    assert [(i.label, i.step_class) for i in items] == [("Copy column", CopyColumn), ("Running total", Sort)]
    assert [(m.split(" | ")[1], type(e).__name__) for m, e in logged(caplog)] == [
        ("broken", "ImportError"), ("wrong", "TypeError")]
