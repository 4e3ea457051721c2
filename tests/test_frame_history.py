"""The frame history manager: construction, getters, history moves, undo window, kernel variables."""
import random
import weakref

import numpy as np
import pandas as pd
import pytest

import frameloom.frame_history as fh
from frameloom import config
from frameloom._types import CyFunctionType
from frameloom.frame_history import DfManager
from frame_history_support import ResultStep, Shell, TabSection, manager, marker_step, run_export, shown_message, trail_step
from conftest import collect_garbage


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})


def current(m):
    """Which step made the current frame: its label, or "initial"."""
    frame = m.get_current_df()
    return frame["step"].iloc[0] if "step" in frame else "initial"


def labels(steps):
    return [s.description[3:-4] for s in steps]


def test_every_function_is_of_the_package_type():
    functions = [fh.updates_live_code_export, fh.remove_html_tags]
    functions += [v for v in vars(DfManager).values() if callable(v) and not isinstance(v, type)]
    assert {type(f) for f in functions} == {CyFunctionType}
    assert fh.LAST_LIST_ITEM == -1


def test_fresh_manager(df):
    m = manager(df)
    step = marker_step(m, "a")
    assert m.get_current_df() is df and m.get_penultimate_df() is df and m.df is df
    assert (m.get_current_df_name(), m.get_penultimate_df_name()) == ("df", "df")
    assert (m.undo_is_possible(), m.redo_is_possible(), m.is_new_transformation(step)) == (False, False, True)
    assert (m.wrangler, m.tab_section, m.transformations, m.redo_transformations) == (None, None, [], [])
    assert (m.undo_levels, m.show_live_code_export, m.get_initial_user_code(), m._setup_code) == (5, True, "", "")


@pytest.mark.parametrize(("setup_code", "initial_user_code", "stored"), [
    pytest.param(None, None, ("", ""), id="none"),
    pytest.param("\n  import pandas as pd \n\n", "df", ("import pandas as pd\n", "df"), id="stripped-plus-newline"),
])
def test_setup_and_initial_user_code(df, setup_code, initial_user_code, stored):
    m = manager(df, setup_code=setup_code, initial_user_code=initial_user_code)
    assert (m._setup_code, m.get_initial_user_code()) == stored
    m.set_initial_user_code(None)
    assert m.get_initial_user_code() is None


def test_options_are_read_once_at_construction(df):
    m = manager(df, undo_levels=2, live=False)
    config.set_option("global.undo_levels", 7)
    config.set_option("global.show_live_code_export", True)
    assert (m.undo_levels, m.show_live_code_export) == (2, False)


def test_empty_symbols_mean_the_kernels_variables(df, monkeypatch):
    kernel = {"other": 1}
    monkeypatch.setattr("frameloom.setup.kernel_symbols.get_kernel_symbols", lambda: kernel)
    assert DfManager(df, df_name="df").symbols is kernel
    assert DfManager(df, {}, df_name="df").symbols is kernel
    own = {"df": df}
    assert DfManager(df, own).symbols is own
    assert DfManager.__init__.__defaults__[0] == {}


def test_name_is_guessed_from_the_frame_that_is_shown():
    clean = pd.DataFrame({"a": [1]})
    assert DfManager(clean, {"sales": clean})._original_df_name == "sales"
    # A frame that needs normalization is guessed from its copy, which no variable holds.
    series = pd.Series([1, 2])
    m = DfManager(series, {"sales": series, "df": 5})
    assert (m._original_df_name, m._original_df is series, m.df is not series) == ("df_1", True, True)


@pytest.mark.parametrize(("df", "symbols", "error", "message"), [
    pytest.param([1, 2], {"x": 1}, TypeError, "df must be a pandas DataFrame or Series, not list", id="list"),
    pytest.param(None, {"x": 1}, TypeError, "df must be a pandas DataFrame or Series, not NoneType", id="none"),
    pytest.param(pd.DataFrame(), None, TypeError, "object of type 'NoneType' has no len()", id="symbols-none"),
])
def test_bad_construction_arguments(df, symbols, error, message):
    with pytest.raises(error, match=message):
        DfManager(df, symbols)


def test_one_step(df):
    m = manager(df)
    step = marker_step(m, "a", new_df_name="df2")
    step.execute()
    assert current(m) == "a"
    assert m.get_penultimate_df() is df
    assert (m.get_current_df_name(), m.get_penultimate_df_name()) == ("df2", "df")
    assert (m.is_new_transformation(step), m.undo_is_possible(), m._user_added_transformations()) == (False, True, True)
    marker_step(m, "b").execute()
    assert current(m) == "b" and m.get_penultimate_df()["step"].iloc[0] == "a"
    assert (m.get_current_df_name(), m.get_penultimate_df_name()) == ("df2", "df2")


# Sequences of new steps (a letter), undo (u) and redo (r). Expected: the step whose frame
# is current, the redo list, the steps whose frames were released (by the undo window, or
# dropped with the redo list by a new step), whether undo is offered.
@pytest.mark.parametrize(("levels", "moves", "now", "redo", "released", "can_undo"), [
    pytest.param(0, "a", "a", [], [], False, id="0-one-step"),
    pytest.param(0, "a b", "b", [], ["a"], False, id="0-only-newest-keeps-frame"),
    pytest.param(0, "a b u", "b", [], ["a"], False, id="0-undo-to-released-frame-refused"),
    pytest.param(0, "a u", "initial", ["a"], [], False, id="0-undo-to-initial-frame"),
    pytest.param(0, "a u r", "a", [], [], False, id="0-redo"),
    pytest.param(1, "a b c", "c", [], ["a"], True, id="1-window"),
    pytest.param(1, "a b c u", "b", ["c"], ["a"], False, id="1-one-undo"),
    pytest.param(1, "a b c u u", "b", ["c"], ["a"], False, id="1-second-undo-refused"),
    pytest.param(1, "a b u c", "c", [], ["b"], True, id="1-new-step-after-undo-drops-undone"),
    pytest.param(1, "a b c u r r", "c", [], ["a"], True, id="1-redo-beyond-list"),
    pytest.param(3, "a b c d e", "e", [], ["a"], True, id="3-window"),
    pytest.param(3, "a b c d e u u u", "b", ["e", "d", "c"], ["a"], False, id="3-undo-to-edge"),
    pytest.param(3, "a b c d e u u u r", "c", ["e", "d"], ["a"], True, id="3-redo-one"),
    pytest.param(3, "a b c d e f u u u g", "g", [], ["a", "b", "d", "e", "f"], True, id="3-released-step-back-in-reach"),
    pytest.param(3, "a b c d e f u u u g u", "c", ["g"], ["a", "b", "d", "e", "f"], False, id="3-stops-before-released"),
    pytest.param(3, "a b c d e f u u u g u u", "c", ["g"], ["a", "b", "d", "e", "f"], False, id="3-released-never-current"),
    pytest.param(3, "u r a u u r", "a", [], [], True, id="3-moves-on-empty-lists"),
])
def test_undo_window(df, levels, moves, now, redo, released, can_undo):
    m = manager(df, undo_levels=levels)
    made = []
    for move in moves.split():
        if move == "u":
            m.undo()
        elif move == "r":
            m.redo()
        else:
            made.append(marker_step(m, move))
            made[-1].execute()
    assert current(m) == now
    assert m.get_current_df_name() == "df"
    assert labels(m.redo_transformations) == redo
    assert labels(s for s in made if s.result["result_df"] is None) == released
    assert m.undo_is_possible() is can_undo


def test_undo_never_reaches_a_released_frame():
    """Random histories of new steps, steps run again (the newest, or one further back),
    undo and redo: the current frame is always the one the steps in the history make, in
    order; undo is offered only when it leads to a frame; no more than undo_levels + 1
    result frames stay alive; and the export, run from the caller's frame, gives the
    current frame."""
    rng = random.Random(7)
    base = pd.DataFrame({"trail": [""]})
    for _ in range(150):
        levels = rng.randint(0, 3)
        m = manager(base, undo_levels=levels)
        made, history, redo = [], [], []  # the labels the history and the redo list hold
        for _ in range(rng.randint(1, 25)):
            earlier = [s for s in m.transformations[:-1] if not isinstance(s, fh.EarlierRun)]
            move = rng.choice("nnnuur" + ("e" if m.undo_is_possible() else "") + ("a" if earlier else ""))
            if move == "n":
                made.append(trail_step(m, f"<s{len(made)}>", new_df_name=rng.choice(["df", "x", "y"])))
                made[-1].execute()
                history.append(made[-1].label)
                redo.clear()
            elif move == "a":
                step = rng.choice(earlier)
                step.execute()
                history.append(step.label)
                redo.clear()
            elif move == "e":
                m.transformations[-1].execute()  # "Edit last step", run again
                redo.clear()
            elif move == "u":
                offered, before = m.undo_is_possible(), len(m.transformations)
                m.undo()
                assert len(m.transformations) == before - 1 or not offered
                if len(m.transformations) < before:
                    redo.append(history.pop())
            elif redo:
                m.redo()
                history.append(redo.pop())
            assert m.get_current_df()["trail"].iloc[0] == "".join(history)
            kept = m.transformations + m.redo_transformations
            live = {id(s.result["result_df"]) for s in kept if s.result["result_df"] is not None}
            assert len(live) <= levels + 1
        if m.transformations:
            pd.testing.assert_frame_equal(run_export(m, base), m.get_current_df())


def test_running_the_last_step_again(df):
    log = []
    m = manager(df, undo_levels=1)
    m.register_wrangler(Shell(log))
    a, b = marker_step(m, "a"), marker_step(m, "b")
    a.execute()
    b.execute()
    m.undo()
    m.redo()
    assert m.redo_transformations == []
    m.undo()
    old_redo = m.redo_transformations
    b.execute()  # b is not the newest step: appended again
    assert (labels(m.transformations), old_redo, m.redo_transformations) == (["a", "b"], [b], [])
    log.clear()
    b.code = b.code.replace("'b'", "'b2'")
    b.execute()  # the newest step, edited: stays in place, nothing released
    assert labels(m.transformations) == ["a", "b"]
    assert current(m) == "b2" and a.result["result_df"] is not None
    assert log == ["shell"]


def test_a_step_run_again_while_not_last_is_a_new_entry(sent):
    base = pd.DataFrame({"trail": [""]})
    symbols = {"df": base}
    m = manager(base, undo_levels=3, symbols=symbols)
    m.register_wrangler(Shell())
    a, b = trail_step(m, "a", new_df_name="df_a"), trail_step(m, "b", new_df_name="df_b")
    a.execute()
    b.execute()
    a.execute()  # run again while b is the newest step: a new entry, after b
    first = m.transformations[0]
    assert isinstance(first, fh.EarlierRun) and m.transformations[1:] == [b, a]
    assert (first.transformation, first.description) == (a, "<b>a</b>")
    assert [first.result["old_df_name"], a.result["old_df_name"]] == ["df", "df_b"]
    assert sent[-1]["code_export"].splitlines() == [
        "# Step: a", "df_a = df.assign(trail=df['trail'] + 'a')", "",
        "# Step: b", "df_b = df_a.assign(trail=df_a['trail'] + 'b')", "",
        "# Step: a", "df_a = df_b.assign(trail=df_b['trail'] + 'a')", "",
        "df_a"]

    # Each undo gives the frame of the run before it; the export and the kernel follow.
    for trail in ["aba", "ab", "a"]:
        current = m.get_current_df()
        assert current["trail"].iloc[0] == trail
        pd.testing.assert_frame_equal(run_export(m, base), current)
        assert symbols[m.get_current_df_name()] is current
        m.undo()
    assert m.get_current_df() is base and sent[-1]["code_export"] == ""
    for _ in range(3):
        m.redo()
    assert m.get_current_df()["trail"].iloc[0] == "aba"

    # "Edit last step" on the earlier run: the step shows and its new run takes that place.
    m.undo()
    m.undo()
    m._open_edit_last_transformation()
    assert a.shown_in == [m.wrangler.side_window_outlet] and m.is_new_transformation(a) is False
    a.code = a.code.replace("'a'", "'A'")
    a.execute()
    assert (m.transformations, m.redo_transformations) == ([a], [])
    assert m.get_current_df()["trail"].iloc[0] == "A"


def test_an_earlier_run_leaves_the_undo_window_like_any_step():
    base = pd.DataFrame({"trail": [""]})
    m = manager(base, undo_levels=2)
    a, b, c = (trail_step(m, label) for label in "abc")
    for step in (a, b, a, c):
        step.execute()
    assert m.transformations[0].result["result_df"] is None  # a's first run left the window
    assert a.result["result_df"] is not None
    m.undo()
    m.undo()
    assert m.get_current_df()["trail"].iloc[0] == "ab"
    assert m.undo_is_possible() is False


def test_undo_and_redo_notify_in_order_after_the_cell_even_when_nothing_moves(df):
    class CellFirst(Shell):
        # The record comes first: the cell has the move's export when the views are told.
        def df_did_change(self):
            self.log.append(("shell", self.grid.live_code_export["number"]))

    log = []
    m = manager(df)
    m.register_wrangler(CellFirst(log))
    m.register_tab_section(TabSection(log))
    m.undo()
    m.redo()
    marker_step(m, "a").execute()
    assert log == [("shell", 1), "tabs", ("shell", 2), "tabs", ("shell", 3), "tabs"]


def test_a_failing_view_is_raised_after_everything_else_followed_the_step(df, sent):
    from frameloom.helper import DisplayFailure

    class FailingShell(Shell):
        def df_did_change(self):
            raise RuntimeError("shell broke")

    log = []
    m = manager(df)
    m.register_wrangler(FailingShell())
    m.register_tab_section(TabSection(log))
    step = marker_step(m, "a")
    step.result = step._get_result_record()
    with pytest.raises(DisplayFailure, match="RuntimeError: shell broke") as failure:
        m.update_transformation(step)
    assert isinstance(failure.value.error, RuntimeError) and failure.value.__cause__ is failure.value.error
    # The other view, the cell and the kernel's variable follow the history all the same.
    assert (log, len(sent), len(m.transformations)) == (["tabs"], 1, 1)
    assert m.symbols[m.get_current_df_name()] is m.get_current_df()


# What the step base may have stored as the step's record before the run failed.
BAD_RECORDS = [
    pytest.param(lambda record: None, ValueError, "its result record is None", id="no-record"),
    pytest.param(lambda record: {"code": ""}, KeyError, "result_df", id="no-frame"),
    pytest.param(lambda record: {**record, "result_df": 5}, TypeError,
                 "The step's result_df must be a pandas DataFrame or Series, not int", id="frame-is-5"),
    # A frame that needs normalization, whose normalization raises.
    pytest.param(lambda record: {**record, "result_df": pd.Series([1.0], index=[0.5]), "code": "x"}, RuntimeError,
                 "normalization broke", id="normalization-raises"),
]


@pytest.mark.parametrize("run", ["new-step", "newest-again", "earlier-again"])
@pytest.mark.parametrize(("bad_record", "error", "message"), BAD_RECORDS)
def test_a_failed_run_changes_nothing(sent, monkeypatch, run, bad_record, error, message):
    base = pd.DataFrame({"trail": [""]})
    symbols = {"df": base}
    m = manager(base, symbols=symbols)
    m.register_wrangler(Shell())
    a, b, c = (trail_step(m, label, new_df_name=f"df_{label}") for label in "abc")
    for step in (a, b, c):
        step.execute()
    m.undo()
    history, redo, kernel = list(m.transformations), m.redo_transformations, dict(symbols)
    records = {s: dict(s.result) for s in (a, b, c)}
    export, messages = m.get_transformations_code(), len(sent)

    step = {"new-step": trail_step(m, "d"), "newest-again": b, "earlier-again": a}[run]
    step.result = bad_record({"code": "", "description": "d"} if step.result is None else step.result)
    bad = dict(step.result or {})

    def broken(self, record):
        raise RuntimeError("normalization broke")

    monkeypatch.setattr(DfManager, "_maybe_reset_index_new", broken)
    with pytest.raises(error, match=message):
        m.update_transformation(step)
    assert dict(step.result or {}) == bad  # not normalized in place either

    # The step still carries the failed run's record (putting its own back is the step
    # base's part): the manager reads the records it accepted.
    assert (m.transformations, m.redo_transformations) == (history, [c]) and m.redo_transformations is redo
    assert all(dict(s.result) == record for s, record in records.items() if s is not step)
    assert symbols == kernel and all(symbols[name] is kernel[name] for name in kernel)
    assert (m.get_transformations_code(), len(sent)) == (export, messages)
    assert m.get_current_df()["trail"].iloc[0] == "ab"
    m.undo()
    assert m.get_current_df()["trail"].iloc[0] == "a"
    m.redo()
    m.redo()
    assert m.get_current_df()["trail"].iloc[0] == "abc"


def test_a_failing_normalization_changes_neither_record_nor_redo_list(df, monkeypatch):
    m = manager(df)
    a = marker_step(m, "a")
    a.execute()
    m.undo()

    def broken(self, record):
        raise RuntimeError("no")

    monkeypatch.setattr(DfManager, "_maybe_turn_column_names_into_strings_new", broken)
    step = ResultStep(m, pd.Series([1.0], index=[0.5]), code="x")
    step.execute()
    assert step.result is None and "RuntimeError" in shown_message(step)
    assert (m.transformations, m.redo_transformations) == ([], [a])


def test_preview_columns_selection_follows_the_current_frame(df):
    m = manager(df)
    m.set_preview_columns_selection(["a"])
    assert m.get_preview_columns_selection() == ["a"]
    step = marker_step(m, "a")
    step.execute()
    assert m.get_preview_columns_selection() == ["a"]  # a step keeps the columns shown
    m.set_preview_columns_selection(["b"])
    assert (m.get_preview_columns_selection(), step.result["preview_columns_selection"]) == (["b"], ["b"])
    m.undo()
    assert m.get_preview_columns_selection() == ["a"]


def test_symbols_with_masked_df_and_user_imported(df):
    symbols = {"df": df, "other": 1}
    m = manager(df, symbols=symbols)
    mask = pd.DataFrame({"m": [0]})
    masked = m.get_symbols_with_masked_df(mask)
    assert masked == {"df": mask, "other": 1} and symbols["df"] is df
    step = marker_step(m, "a", new_df_name="out")
    step.execute()
    assert m.get_symbols_with_masked_df()["out"] is step.result["result_df"]
    assert m.user_imported(df) and not m.user_imported(df.copy())


@pytest.mark.parametrize("live", [True, False])
def test_kernel_variables(df, live):
    other = object()
    symbols = {"df": df, "other": other}
    m = manager(df, live=live, symbols=symbols, undo_levels=1)
    a = marker_step(m, "a")  # keeps the name df
    b = marker_step(m, "b", new_df_name="B")
    c = marker_step(m, "c", new_df_name="C")
    frames = []
    for step in (a, b, c):
        step.execute()
        frames.append(step.result["result_df"])
    if live:
        # a's frame was released when c came; df keeps what it was last bound to.
        assert (symbols["df"] is frames[0], symbols["B"] is frames[1], symbols["C"] is frames[2]) == (True,) * 3
        m.undo()
        assert symbols["C"] is frames[2] and symbols["B"] is frames[1]
    else:
        assert set(symbols) == {"df", "other"} and symbols["df"] is df
        m.undo()
    assert a.result["result_df"] is None
    assert all(value is not None for value in symbols.values())
    assert symbols["other"] is other


def test_kernel_variables_go_back_to_the_callers_object():
    series = pd.Series([1, 2], name="s")
    symbols = {"A": series}
    m = manager(series, symbols=symbols, df_name="A")
    s1 = marker_step(m, "a")
    s2 = marker_step(m, "b", new_df_name="B")
    s1.execute()
    s2.execute()
    f1, f2 = s1.result["result_df"], s2.result["result_df"]
    assert (symbols["A"] is f1, symbols["B"] is f2) == (True, True)
    m.undo()
    assert (symbols["A"] is f1, symbols["B"] is f2) == (True, True)
    m.undo()
    assert symbols["A"] is series and symbols["A"] is not m.df


def test_callers_frame_is_never_changed(sent):
    original = pd.DataFrame([[1, 2.0], [3, 4.0]], columns=pd.MultiIndex.from_tuples([("x", 1), ("x", "y")]),
                            index=pd.Index([10.5, 11.5], name="k"))
    snapshot = original.copy(deep=True)
    m = manager(original, symbols={"orig": original}, df_name="orig")
    m.register_wrangler(Shell())
    for label in "abc":
        marker_step(m, label).execute()
    m.undo()
    m.redo()
    m.render_steps()
    m.get_transformations_code()
    m._maybe_perform_normalization(original)
    pd.testing.assert_frame_equal(original, snapshot)
    assert original.columns.nlevels == 2 and original.index.name == "k"


def test_released_managers_and_frames_are_collected(df):
    m = manager(df, undo_levels=0)
    shell = Shell()
    m.register_wrangler(shell)
    m.register_tab_section(shell)
    a, b = marker_step(m, "a"), marker_step(m, "b")
    a.execute()
    frame_a = weakref.ref(a.result["result_df"])
    b.execute()
    view = m.render_steps()
    a.close()  # ipywidgets keeps a step's open widgets, and they reach the step
    del a
    collect_garbage()
    assert frame_a() is None
    probe = weakref.ref(m)
    # ipywidgets keeps every open widget; closing them leaves only our own references.
    for widget in (*view.children, view, shell.grid):
        widget.close()
    b.close()
    del m, b, view, shell
    collect_garbage()
    assert probe() is None


def test_numpy_labels_are_written_as_python_literals():
    frame = pd.DataFrame(np.zeros((1, 2)), columns=[np.str_("a"), np.str_("a")])
    m = manager(frame, df_name="df")
    assert m.get_transformations_code() == "df.columns = ['a', 'a_2']\n"
