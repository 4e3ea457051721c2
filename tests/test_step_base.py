"""The step base: running a step's code safely, its result record, failures and names."""
import json
import threading
import warnings
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import helper
from frameloom.helper import DF_NEW, DF_OLD, FrameloomError, Transformation
from frame_history_support import CodeStep, interface, shown_message
from conftest import collect_garbage


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})


class Step(Transformation):
    """A step with a form: its code and its hooks are given."""

    def __init__(self, frame_history, code, **hooks):
        super().__init__(frame_history)
        self.code = code
        self.column_input = ipywidgets.Text()
        for name, hook in hooks.items():
            setattr(self, name, hook)

    def render(self):
        self.set_title("A step")
        self.set_content(self.column_input, self.rename_df_group)

    def get_code(self):
        return self.code

    def get_description(self):
        return "<b>A step</b>"


@pytest.mark.parametrize("code", [
    pytest.param(f"{DF_OLD}['a'] = 0", id="column-assignment"),
    pytest.param(f"{DF_OLD}.loc[0, 'a'] = 0", id="loc-assignment"),
    pytest.param(f"{DF_OLD}.iloc[0, 0] = 0", id="iloc-assignment"),
    pytest.param(f"{DF_OLD}.drop(columns=['b'], inplace=True)", id="inplace-drop"),
    pytest.param(f"{DF_OLD}.insert(0, 'd', 1)", id="insert"),
    pytest.param(f"{DF_OLD}.sort_values('a', ascending=False, inplace=True)", id="inplace-sort"),
])
def test_code_that_changes_the_input_in_place_never_touches_the_history_or_the_user(df, notebook_warnings, code):
    user_frame, original = df, df.copy()
    m = interface(df)
    first = Step(m, f"{DF_OLD}['c'] = {DF_OLD}['a'] + 1")
    first.execute()
    before = first.result["result_df"].copy()
    Step(m, code).execute()
    assert len(m.transformations) == 2
    pd.testing.assert_frame_equal(user_frame, original)
    pd.testing.assert_frame_equal(first.result["result_df"], before)
    m.undo()
    pd.testing.assert_frame_equal(m.get_current_df(), before)


def test_a_deprecation_the_code_gives_is_said_once_it_is_applied_and_others_pass_on(df, notebook_warnings):
    """pandas 3.1 warns of `inplace=True` in drop: the code still works and its export warns
    the same, so the step is applied and says so. A warning of frameloom's own is not hidden."""
    m = interface(df)
    code = f"import warnings\nfor _ in range(2):\n    warnings.warn('<old> way', FutureWarning)\n{DF_OLD}['c'] = 1"
    step = Step(m, code)
    step.execute()
    assert list(m.get_current_df().columns) == ["a", "b", "c"]
    assert shown_message(step) == ("The step was applied, but its code uses what is deprecated; the exported code "
                                   "gives the same warning in your notebook:<br><b>FutureWarning:</b> &lt;old&gt; way")

    def described():
        warnings.warn("a deprecation of frameloom's own", DeprecationWarning)
        return "<b>A step</b>"

    step = Step(m, f"{DF_OLD}['d'] = 1", get_description=described)
    with pytest.warns(DeprecationWarning, match="of frameloom's own"):
        step.execute()
    assert (len(m.transformations), shown_message(step)) == (2, "")


@pytest.mark.parametrize(("action", "shown"), [
    pytest.param("error", "<b>FutureWarning:</b> &lt;old&gt; way", id="an-error-fails-the-step"),
    pytest.param("ignore", "", id="ignored-is-not-said"),
    pytest.param("once", "uses what is deprecated", id="once-is-said"),
])
def test_the_notebooks_filters_decide_a_steps_warnings_as_they_decide_its_cell(df, notebook_warnings, action, shown):
    """Where the notebook makes the step's warning an error, its cell would raise it: the step
    fails with it and changes nothing. One the notebook ignores, its cell would not show."""
    warnings.simplefilter(action, FutureWarning)
    m = interface(df, symbols={"df": df})
    Step(m, f"{DF_NEW} = {DF_OLD}.head(2)").execute()
    symbols_before, export_before = dict(m.symbols), m.get_transformations_code()
    step = Step(m, f"import warnings\nwarnings.warn('<old> way', FutureWarning)\n{DF_OLD}['c'] = 1")
    step.execute()
    assert shown in shown_message(step) if shown else shown_message(step) == ""
    applied = action != "error"
    assert (len(m.transformations), list(m.get_current_df().columns)) == (
        (2, ["a", "b", "c"]) if applied else (1, ["a", "b"]))
    if not applied:
        assert (m.symbols, m.get_transformations_code()) == (symbols_before, export_before)


def figures_on_another_thread_while(run, action):
    """What a figure built on another thread warns of (`go.Scattermapbox` is deprecated) while
    `run(during)` runs on this one, under the notebook's `warnings.simplefilter(action)`: the
    figure is built while `during()` waits. Each warning shown as (thread, its text), each
    raised as its text, and what `run` gave."""
    import plotly.graph_objs as go

    shown, raised = [], []
    asked, built = threading.Event(), threading.Event()

    def show(message, category, filename, lineno, file=None, line=None):
        shown.append((threading.current_thread().name, str(message).split("!")[0]))

    def build():
        asked.wait(30)
        try:
            go.Figure(data=[go.Scattermapbox()])
        except DeprecationWarning as error:
            raised.append(str(error).split("!")[0])
        built.set()

    def during():
        asked.set()
        assert built.wait(30)

    thread = threading.Thread(target=build, name="figures")
    with warnings.catch_warnings():
        warnings.simplefilter(action)
        warnings.showwarning = show
        thread.start()
        try:
            outcome = run(during)
        finally:
            asked.set()
            thread.join()
    return shown, raised, outcome


@pytest.mark.parametrize("action", ["error", "default"])
def test_a_figure_built_on_another_thread_during_a_step_warns_there_as_without_frameloom(df, action):
    """Explore's and the charts' figures are built on frameloom's threads, also while the user's
    step runs: the step's run takes none of their warnings, which each thread shows or raises
    as it would without frameloom; and the step is applied."""
    def without_frameloom(during):
        during()
        return list(df.assign(c=1).columns)

    def with_a_step(during):
        m = interface(df, symbols={"df": df, "during": during})
        step = Step(m, f"during()\n{DF_NEW} = {DF_OLD}.assign(c=1)")
        step.execute()
        return shown_message(step) or list(m.get_current_df().columns)

    expected = figures_on_another_thread_while(without_frameloom, action)
    shown, raised, _ = expected
    # Shown where the figure is built (also for the template's own parts, before frameloom's
    # filter of them), or raised there.
    assert (raised, shown) == ((["*scattermapbox* is deprecated"], []) if action == "error" else
                               ([], [("figures", "*scattermapbox* is deprecated")] * len(shown)))
    assert shown or raised
    assert figures_on_another_thread_while(with_a_step, action) == expected


def test_warnings_after_a_step_are_as_before_though_another_thread_put_back_what_the_run_set():
    """Before Python 3.14 what warnings.catch_warnings puts back is one for all threads: one that
    a pandas or plotly call on another thread begins during a step's run and ends after it puts
    back the run's way of keeping warnings and its filters. After that a warning of the user's is
    still shown, and a chained assignment of the user's warns as before instead of raising."""
    from frameloom._running import _code_deprecations, _copy_on_write

    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        another_thread = warnings.catch_warnings()
        with _copy_on_write(), _code_deprecations([]):
            another_thread.__enter__()
        another_thread.__exit__(None, None, None)
        warnings.warn("the user's, after the step", UserWarning)
        warnings.warn("a chained assignment of the user's", pd.errors.ChainedAssignmentError)
    assert [str(w.message) for w in seen] == ["the user's, after the step", "a chained assignment of the user's"]


def test_the_code_runs_in_one_namespace_with_the_frame_pandas_numpy_and_the_package(df):
    m = interface(df)
    code = (f"total = {DF_OLD}['a'].sum()\n"
            f"{DF_NEW} = {DF_OLD}.assign(share=lambda d: d['a'] / total, rows=[len({DF_OLD}) for _ in {DF_OLD}.index])\n"
            f"{DF_NEW}['root'] = np.sqrt({DF_NEW}['a'])\n"
            f"assert flm.helper.DF_OLD and pd.DataFrame")
    step = Step(m, code)
    step.execute()
    assert shown_message(step) == ""
    assert list(m.get_current_df().columns) == ["a", "b", "share", "rows", "root"]
    assert m.get_current_df()["share"].sum() == pytest.approx(1.0)
    assert "total" not in m.symbols  # the step's own names stay in its namespace


@pytest.mark.parametrize(("code", "hooks", "shown"), [
    pytest.param("raise ValueError('<b>bad</b> value')", {}, "ValueError:</b> &lt;b&gt;bad&lt;/b&gt; value", id="error-escaped"),
    pytest.param(f"{DF_NEW} = 5", {}, "The step's result is a int, not a dataframe", id="not-a-frame"),
    pytest.param(f"{DF_NEW} = {DF_OLD}[", {}, "SyntaxError", id="syntax-error"),
    # It would change nothing here but change the frame where the exported code runs.
    pytest.param(f"{DF_OLD}['a'].replace(1, 9, inplace=True)", {}, "ChainedAssignmentError", id="chained-inplace"),
    pytest.param("", {"is_valid_transformation": lambda: (_ for _ in ()).throw(FrameloomError("Pick a <b>column</b>"))},
                 "Pick a <b>column</b>", id="frameloom-error-is-html"),
    pytest.param("raise KeyError('zz')", {"get_exception_message": lambda e: helper.notification("Own message")},
                 "Own message", id="own-exception-message"),
    pytest.param("raise KeyError('zz')", {"get_exception_message": lambda e: None}, "KeyError", id="own-hook-declines"),
])
def test_a_failing_step_leaves_everything_as_it_was_and_says_why(df, sent, code, hooks, shown):
    m = interface(df, symbols={"df": df})
    Step(m, f"{DF_NEW} = {DF_OLD}.head(2)").execute()
    symbols_before, export_before = dict(m.symbols), m.get_transformations_code()
    sent.clear()
    step = Step(m, code, **hooks)
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert shown in shown_message(step)
    assert (len(m.transformations), step.result, m.symbols, sent) == (1, None, symbols_before, [])
    assert m.get_transformations_code() == export_before
    assert not step.execute_button.disabled and step.execute_button.description == "Execute"


def test_a_step_that_declines_validation_runs_nothing_and_says_nothing(df):
    m = interface(df)
    step = Step(m, "raise AssertionError('must not run')", is_valid_transformation=lambda: False)
    step.execute()
    assert (m.transformations, shown_message(step)) == ([], "")


def test_a_failed_rerun_keeps_the_previous_record_and_export(df):
    m = interface(df)
    step = Step(m, f"{DF_NEW} = {DF_OLD}.head(1)")
    step.execute()
    record, export = step.result, m.get_transformations_code()
    step.code = f"{DF_NEW} = 5"  # "Edit last step": the user changes it so that it fails
    step.execute()
    assert step.result is record and m.get_transformations_code() == export
    assert len(m.get_current_df()) == 1


def test_a_rerun_starts_from_the_frame_before_the_step(df):
    m = interface(df)
    Step(m, f"{DF_NEW} = {DF_OLD}.head(2)").execute()
    last = Step(m, f"{DF_NEW} = {DF_OLD}.assign(n=len({DF_OLD}))")
    last.execute()
    last.execute()
    assert (len(m.transformations), m.get_current_df()["n"].tolist()) == (2, [2, 2])


def test_a_rerun_step_sees_the_frame_it_works_on(df):
    m = interface(df)
    seen = []
    step = Step(m, f"{DF_NEW} = {DF_OLD}.head(1)", is_valid_transformation=lambda: seen.append(len(step.get_df())))
    step.execute()
    step.execute()  # "Edit last step": the step works on the frame before it, not on its result
    assert seen == [3, 3] and len(step.get_df()) == 3


@pytest.mark.parametrize(("name", "shown"), [
    pytest.param("", None, id="empty-keeps-the-name"),
    pytest.param("df_small", None, id="new-name"),
    pytest.param("2nd", "is not a valid name", id="digit-first"),
    pytest.param("class", "is a name that the code frameloom writes uses", id="keyword"),
    pytest.param("x']; import os; ['", "is not a valid name", id="code"),
    pytest.param("np", "is a name that the code frameloom writes uses", id="module-generated-code-uses"),
    pytest.param("flm", "is a name that the code frameloom writes uses", id="unbound-name-generated-code-uses"),
    pytest.param("cleaned_column_names", "is a name that the code frameloom writes uses", id="helper-variable"),
    pytest.param("json", "already holds a module", id="module"),
    pytest.param("total", "already holds a int", id="user-value"),
    pytest.param("other", None, id="another-frame-may-be-replaced"),
])
def test_the_result_name_is_a_variable_name_that_replaces_no_unrelated_value(df, name, shown):
    m = interface(df, symbols={"df": df, "np": np, "json": json, "total": 3, "other": pd.DataFrame()})
    step = Step(m, f"{DF_NEW} = {DF_OLD}.head(1)")
    step.new_df_name_input.value = name
    step.execute()
    if shown is None:
        assert m.get_current_df_name() == (name or "df") and shown_message(step) == ""
    else:
        assert shown in shown_message(step) and m.transformations == []


def test_a_step_that_was_never_shown_runs_and_reports_in_the_outlet_it_was_given(df):
    m = interface(df)
    outlet = ipywidgets.VBox([ipywidgets.HTML("the parent view")])
    failing = Step(m, "raise ValueError('broken')")
    failing.outlet = outlet
    failing.execute()
    assert "broken" in outlet.children[0].value
    good = Step(m, f"{DF_OLD}['a'] = 0")
    good.outlet = outlet
    good.execute()
    assert m.get_current_df()["a"].tolist() == [0, 0, 0]


def test_a_shown_step_gives_way_to_its_insight(df):
    m = interface(df)
    outlet = ipywidgets.VBox()
    step = Step(m, f"{DF_NEW} = {DF_OLD}.head(1)", get_transformation_insight=lambda: "Kept 1 of 3 rows")
    step.add_to(outlet)
    assert outlet.children == (step.widget,)
    assert [w.value for w in step._panel.content.children[1].children[:1]] == ["Store result as"]
    step.execute()
    assert [w.value for w in outlet.children] == ["Kept 1 of 3 rows"]
    step.add_to(outlet)  # "Edit last step"
    assert outlet.children == (step.widget,)


@pytest.mark.parametrize(("reset", "expected"), [(None, ["a"]), (lambda: False, ["a"]), (lambda: True, None)])
def test_the_record_keeps_or_resets_the_columns_shown(df, reset, expected):
    m = interface(df)
    m.set_preview_columns_selection(["a"])
    hooks = {} if reset is None else {"reset_preview_columns_selection": reset}
    step = Step(m, f"{DF_NEW} = {DF_OLD}.copy()", **hooks)
    step.execute()
    assert step.result["preview_columns_selection"] == expected == m.get_preview_columns_selection()


def test_set_column_fills_the_new_column_name(df):
    step = Step(interface(df), "")
    step.set_column("a")
    assert (step.column, step.new_column_name_input.value) == ("a", "a")


def test_steps_built_and_dropped_free_their_frames(df):
    m = interface(df)
    refs = []
    for _ in range(20):
        step = Step(m, f"{DF_OLD}['c'] = 1")
        step.frame = m.get_current_df().copy()  # as steps keep the frame they were built on
        refs.append(weakref.ref(step.frame))
        step.add_to(ipywidgets.VBox())
        step.close()
    del step
    collect_garbage()
    assert all(ref() is None for ref in refs)


def test_code_step_of_the_support_module_still_runs_with_keywords(df):
    m = interface(df)
    CodeStep(m, f"{DF_NEW} = {DF_OLD}.head(1)", new_df_name="head").execute()
    assert m.get_current_df_name() == "head"
