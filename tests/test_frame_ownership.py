"""Long analyses: the frame history is the only long-lived owner of frames. However many
steps run, only the result frames within the undo levels stay alive, and only the widgets
of the views on screen stay open; a step shown again with "Edit last step" gets its frame
and its widgets back and runs as before."""
import gc
import weakref

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import _views, config
from frameloom._views import widgets_shown_by
from frameloom.helper import DF_NEW, DF_OLD, Transformation
from frameloom.plugins import LoaderPlugin
from frameloom.wrangler import create_dataframe_ui
from conftest import collect_garbage, from_browser
from frame_history_support import CodeStep, shown_message
from test_hostile_frames import STEPS

UNDO_LEVELS = 2
ROUNDS = 4
# A frame of the analysis has this many rows, or more (melted): no other frame of the process does.
ROWS = 4000


def start_frame(rows=ROWS):
    rng = np.random.default_rng(1)
    return pd.DataFrame({
        "city": rng.choice(["Oslo", "Lima", "Kyiv"], rows).astype(object),
        "x": rng.random(rows),
        "k": rng.integers(0, 10, rows),
        "when": pd.Timestamp("2024-01-01") + pd.to_timedelta(np.arange(rows), unit="h"),
        "flag": rng.random(rows) < .5,
        "y": np.where(rng.random(rows) < .1, np.nan, rng.random(rows)),
    })


class ShownStep(CodeStep):
    """A step of given code, shown in the side window as every step is."""

    add_to = Transformation.add_to


def live(refs):
    collect_garbage()
    return sum(ref() is not None for ref in refs)


def frames_alive(before=()):
    """The frames of an analysis alive now, wherever they are held, but those in `before`."""
    collect_garbage()
    earlier = {id(frame) for frame in before}
    # A frame that a background thread (a warm-up, an exploration's worker) is building at this
    # moment has no data yet: it has no length, and is none of the analysis's.
    return [obj for obj in gc.get_objects()
            if isinstance(obj, pd.DataFrame) and getattr(obj, "_mgr", None) is not None and len(obj) >= ROWS
            and id(obj) not in earlier]


def run_shown(ui, step):
    """Run `step` as the user does: chosen in the catalogue, shown, Execute clicked."""
    step.add_to(ui.side_window_outlet)
    ui._chosen_step = step
    step.execute()
    assert step.result is not None, shown_message(step)


@pytest.mark.parametrize("undo_levels", [0, 1, UNDO_LEVELS])
@pytest.mark.parametrize("case", [pytest.param(c, id=c.id) for c in STEPS])
def test_only_the_undo_window_keeps_frames(case, undo_levels):
    config.set_option("global.undo_levels", undo_levels)
    earlier = frames_alive()  # of the tests before, which may keep their interfaces
    start = start_frame()
    symbols = {"df": start, "start": start}
    ui = create_dataframe_ui(start, symbols=symbols, df_name="df")
    m = ui.frame_history
    refs = []
    for _ in range(ROUNDS):
        # Every round starts from a fresh copy, so that any step can run again; the copy is
        # a frame of the history like any other, and the step is built and run on it.
        run_shown(ui, ShownStep(m, f"{DF_NEW} = start.copy()", new_df_name="df"))
        refs.append(weakref.ref(m.get_current_df()))
        run_shown(ui, case.build(m))
        refs.append(weakref.ref(m.get_current_df()))
    window = [ref() for ref in refs[-undo_levels - 1:]]
    assert all(frame is not None for frame in window)
    # No step and none of its widgets keeps a frame: those alive are the window's and those
    # the kernel's variables hold (the user's, and the results bound to their names).
    kept = {id(frame) for frame in [*window, *symbols.values()]}
    assert [frame.shape for frame in frames_alive(earlier) if id(frame) not in kept] == []
    del window, earlier
    if undo_levels == 0:
        return  # nothing to edit: the frame before the last step is gone

    # "Edit last step": the step takes its frame back from the history and runs as before.
    first = m.get_current_df()
    m._open_edit_last_transformation()
    assert ui.side_window_outlet.shown() is m.transformations[-1].widget
    m.transformations[-1].execute()
    assert len(m.transformations) == 2 * ROUNDS and shown_message(m.transformations[-1]) == ""
    pd.testing.assert_frame_equal(m.get_current_df(), first)
    del first
    refs.append(weakref.ref(m.get_current_df()))
    assert live(refs) == undo_levels + 1


class FrameOfTheAnalysis(LoaderPlugin):
    """Loads a frame as big as the analysis's."""

    name = "A frame of the analysis"
    new_df_name_placeholder = "loaded"

    def get_code(self):
        return f"{DF_NEW} = pd.DataFrame({{'n': range({ROWS})}})"


def load_with_plugin(ui, tmp_path):
    position = next(i for i, item in enumerate(ui.loaders) if item.step_class is FrameOfTheAnalysis)
    ui.open_loader(position)
    ui._chosen_loader.execute_button.click()


def load_csv_file(ui, tmp_path):
    """As the file chooser's "Open" does: the shell reads the file under the proposed name."""
    path = tmp_path / "frame.csv"
    start_frame().to_csv(path, index=False)
    ui._proposed_file_name = "df_file"
    ui.on_open_file("df_file", f"pd.read_csv({str(path)!r})")


@pytest.mark.parametrize("undo_levels", [0, 1])
@pytest.mark.parametrize("load", [load_with_plugin, load_csv_file], ids=["loader-plugin", "csv-file"])
def test_a_loaded_frame_leaves_no_frame_of_the_history_it_replaced(load, undo_levels, tmp_path):
    config.set_option("global.undo_levels", undo_levels)
    earlier = frames_alive()
    start = start_frame()
    symbols = {"df": start, "start": start}
    ui = create_dataframe_ui(start, symbols=symbols, df_name="df")
    for _ in range(3):
        m = ui.frame_history
        run_shown(ui, ShownStep(m, f"{DF_NEW} = start.copy()", new_df_name="df"))
        run_shown(ui, next(case for case in STEPS if case.id == "to-float").build(m))
        load(ui, tmp_path)
        assert ui.frame_history is not m and len(ui.frame_history.get_current_df()) == ROWS
    del m
    kept = {id(frame) for frame in [ui.frame_history.get_current_df(), *symbols.values()]}
    assert [frame.shape for frame in frames_alive(earlier) if id(frame) not in kept] == []


def test_closing_an_edited_step_lets_go_and_undone_steps_go_with_the_redo_list():
    config.set_option("global.undo_levels", 1)
    start = start_frame()
    ui = create_dataframe_ui(start, symbols={"df": start}, df_name="df")
    m = ui.frame_history
    refs = []
    for label in "abc":
        run_shown(ui, ShownStep(m, f"{DF_NEW} = {DF_OLD}.assign(step={label!r})"))
        refs.append(weakref.ref(m.get_current_df()))
    step = m.transformations[-1]
    step.held = m.get_penultimate_df()  # a frame the step's own objects hold while shown
    m._open_edit_last_transformation()
    ui.side_window_outlet.hide()
    assert step.held is None and live(refs) == 2
    m._open_edit_last_transformation()
    assert step.held is m.get_penultimate_df()
    ui.side_window_outlet.hide()

    ui._undo()
    assert [s is step for s in m.redo_transformations] == [True]
    run_shown(ui, ShownStep(m, f"{DF_NEW} = {DF_OLD}.assign(step='d')"))
    del step
    # The undone step's frame went with the redo list; b's and d's frames are the window.
    assert [ref() is not None for ref in refs] == [False, True, False]


def open_widgets():
    return len(ipywidgets.widgets.widget._instances)


def widgets_in(*views):
    """The widgets of `views` and everything they show, their layouts and styles included."""
    seen, stack = set(), list(views)
    while stack:
        widget = stack.pop()
        if id(widget) not in seen:
            seen.add(id(widget))
            stack.extend(value for name in widget.keys for value in _widget_values(getattr(widget, name)))
    return len(seen)


def _widget_values(value):
    items = value if isinstance(value, (list, tuple)) else [value]
    return [item for item in items if isinstance(item, ipywidgets.Widget)]


def test_fifty_steps_add_no_more_widgets_than_the_views_on_screen_hold():
    start = start_frame()
    ui = create_dataframe_ui(start, symbols={"df": start}, df_name="df")
    ui.show_ui()
    tabs, picker = ui.parent_tabs, ui.step_picker
    position = [item["label"] for item in picker.steps].index("Copy a column")
    before = open_widgets()
    for i in range(50):
        from_browser(picker, type="choose", position=position)
        step = ui._chosen_step
        step.new_column_name_input.value = f"copy {i}"
        step.execute()
        assert len(ui.frame_history.transformations) == i + 1, shown_message(step)
    # The History is not shown: the steps' windows and the History's widgets are closed.
    assert open_widgets() == before and tabs.history.children == ()

    tabs.select(tabs.history)
    shown = widgets_in(*tabs.history.children)
    assert shown > 100 and open_widgets() == before + shown
    steps_view, *export = tabs.history.children
    assert len(steps_view.children) == 51 and "&#x27;copy 49&#x27;" in export[-1].value  # 50 steps and "Edit last step"
    ui._undo()  # rebuilt while shown: what it replaces is closed
    assert open_widgets() == before + widgets_in(*tabs.history.children)
    tabs.select(ui.grid)
    ui._redo()
    assert open_widgets() == before

    # "Edit last step" opens the newest step again, with its settings, and it runs.
    tabs.select(tabs.history)
    tabs.history.children[0].children[-1].click()
    step = ui.side_window_outlet.shown()
    newest = ui.frame_history.transformations[-1]
    assert step is newest.widget and newest.new_column_name_input.value == "copy 49"
    newest.execute()
    assert list(ui.frame_history.get_current_df().columns)[-1] == "copy 49" and shown_message(newest) == ""


def the_page_is_quiet(ui):
    from_browser(ui, type="quiet")


def the_user_picks_a_step(ui):
    from_browser(ui.step_picker, type="choose", position=0)


def the_user_edits_the_step_and_the_page_is_quiet(ui):
    ui.frame_history._open_edit_last_transformation()
    from_browser(ui, type="quiet")


@pytest.mark.parametrize(("then", "shown_again"), [
    pytest.param(the_page_is_quiet, False, id="quiet"),
    pytest.param(the_user_picks_a_step, False, id="next-step"),
    pytest.param(lambda ui: ui._undo(), False, id="undo"),
    pytest.param(lambda ui: ui.close(), False, id="interface-closed"),
    pytest.param(the_user_edits_the_step_and_the_page_is_quiet, True, id="edit-last-step"),
])
def test_in_a_kernel_a_step_that_ran_is_put_away_once_the_page_is_quiet_or_the_side_window_changes(
        monkeypatch, then, shown_again):
    """A page drawn anew while a step runs learns of the kernel's widgets only after the step:
    the step's window stays open as it ends, and is put away (its widgets closed, its frame
    let go) at the page's next quiet moment, or before the side window shows anything else."""
    monkeypatch.setattr(_views, "pages_may_listen", lambda: True)
    config.set_option("global.undo_levels", 1)
    start = start_frame()
    ui = create_dataframe_ui(start, symbols={"df": start}, df_name="df")
    step = ShownStep(ui.frame_history, f"{DF_NEW} = {DF_OLD}.assign(step=1)")
    step.held = frame = step.get_df()  # a frame the step's own objects hold while shown
    run_shown(ui, step)
    window = widgets_shown_by(step.widget)
    assert ui.side_window_outlet.shown() is not step.widget
    assert len(window) > 5 and all(widget.comm is not None for widget in window) and step.held is frame
    then(ui)
    if shown_again:
        assert ui.side_window_outlet.shown() is step.widget
        assert all(widget.comm is not None for widget in window) and step.held is frame
    else:
        assert [widget for widget in window if widget.comm is not None] == [] and step.held is None


def visit_the_history(ui):
    ui.parent_tabs.select(ui.parent_tabs.history)
    ui.parent_tabs.select(ui.grid)


@pytest.mark.parametrize("before", [
    pytest.param(lambda ui: None, id="grid"),
    pytest.param(visit_the_history, id="history-visited"),
    pytest.param(lambda ui: ui.open_chart(), id="chart-shown"),
])
def test_in_a_kernel_the_widgets_a_step_closes_as_it_ends_close_once_the_page_is_quiet(monkeypatch, before):
    """What the end of a step closes (its window, a hidden History, a shown chart's notices) is
    closed at the page's next quiet moment in a kernel: the same widgets as at once without one."""
    def closed_by_a_step(in_a_kernel):
        monkeypatch.setattr(_views, "pages_may_listen", lambda: in_a_kernel)
        start = start_frame(200)
        ui = create_dataframe_ui(start, symbols={"df": start}, df_name="df")
        ui.show_ui()
        before(ui)
        step = ShownStep(ui.frame_history, f"{DF_NEW} = {DF_OLD}.assign(step=1)")
        step.add_to(ui.side_window_outlet)
        ui._chosen_step = step
        opened = list(ipywidgets.widgets.widget._instances.values())
        step.execute()
        assert step.result is not None, shown_message(step)
        as_it_ends = [widget for widget in opened if widget.comm is None]
        from_browser(ui, type="quiet")
        return as_it_ends, sorted(type(widget).__name__ for widget in opened if widget.comm is None)

    _, at_once = closed_by_a_step(False)
    as_it_ends, once_quiet = closed_by_a_step(True)
    assert len(at_once) > 5 and as_it_ends == [] and once_quiet == at_once
