"""The History tab, shown while the user works, follows the history in place: a new step adds
its row, an undo takes the last row away, a redo adds it back, the code changes its text; only
a loaded frame builds the view anew. After every move it shows exactly what a fresh build
shows."""
import ipywidgets
import pandas as pd
import pytest

from frameloom import config
from frameloom.helper import DF_NEW, DF_OLD, Transformation, escape
from frameloom.widgets import CopyButton
from frameloom.wrangler import create_dataframe_ui
from frame_history_support import shown_message


class ShownStep(Transformation):
    """A step of given code and description, shown in the side window as every step is."""

    def __init__(self, frame_history, code, description, **kwargs):
        super().__init__(frame_history=frame_history, **kwargs)
        self.code, self.description = code, description

    def get_code(self):
        return self.code

    def get_description(self):
        return self.description


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def run(ui, label):
    """Show a new step that adds the column `label` and click Execute, as the user does."""
    step = ShownStep(ui.frame_history, f"{DF_NEW} = {DF_OLD}.assign(**{{{label!r}: 1}})", f"<b>Add</b> <i>{label}</i>")
    step.add_to(ui.side_window_outlet)
    ui._chosen_step = step
    click(step.execute_button)
    assert ui.frame_history.transformations[-1] is step, shown_message(step)
    return step


def shown(widget):
    """All that the browser receives of `widget` and the widgets it shows: its synced traits,
    with the widgets they name (children, layout, style) in place of their ids."""
    def value(item):
        if isinstance(item, ipywidgets.Widget):
            return shown(item)
        if isinstance(item, (list, tuple)):
            return [value(i) for i in item]
        return item

    return {key: value(getattr(widget, key)) for key in widget.keys}


def tree(widget):
    """The widgets of `widget`'s tree, by identity."""
    found, stack = {}, [widget]
    while stack:
        current = stack.pop()
        if isinstance(current, ipywidgets.Widget) and id(current) not in found:
            found[id(current)] = current
            stack.extend(getattr(current, key) for key in current.keys)
        elif isinstance(current, (list, tuple)):
            stack.extend(current)
    return found


def fresh_build(ui):
    """The History as a fresh build shows it: the steps view and the code of all steps."""
    history = ui.frame_history
    code = history.get_transformations_code()
    if code:
        export = [ipywidgets.HTML("<b>Code of all steps</b>"), CopyButton(copy_string=code, description="Copy code"),
                  ipywidgets.HTML(f"<pre class='frameloom-code'>{escape(code)}</pre>")]
    else:
        export = [ipywidgets.HTML("There is no code to export yet: the history holds no step.")]
    view = ipywidgets.VBox([history.render_steps(), *export])
    view.add_class("frameloom-history")
    return view


def assert_shows_a_fresh_build(ui):
    tabs = ui.parent_tabs
    fresh = fresh_build(ui)
    try:
        assert shown(tabs.history) == shown(fresh)
    finally:
        for widget in tree(fresh).values():
            widget.close()


@pytest.fixture
def ui(request):
    config.set_option("global.undo_levels", getattr(request, "param", 5))
    df = pd.DataFrame({"a": [1, 2, 3]})
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    ui.show_ui()
    ui.parent_tabs.select(ui.parent_tabs.history)
    return ui


def test_steps_undo_redo_and_edit_last_step_change_the_history_in_place(ui):
    tabs = ui.parent_tabs
    for label in ("b", "c", "d"):
        run(ui, label)
        assert_shows_a_fresh_build(ui)

    def move(action):
        """Do `action`; the widgets it added to the History and those it took away (closed)."""
        before = tree(tabs.history)
        action()
        assert_shows_a_fresh_build(ui)
        after = tree(tabs.history)
        added = [w for key, w in after.items() if key not in before]
        removed = [w for key, w in before.items() if key not in after]
        assert all(w.comm is None for w in removed)
        return added, removed

    row = lambda index: tabs.history.children[0].children[index]  # noqa: E731 - the step rows in order
    newest = row(2)
    # An undo takes away the last row alone, with its layout and style.
    added, removed = move(lambda: click(ui.undo_button))
    assert added == [] and set(map(id, removed)) == set(tree(newest))
    # A redo adds a row back, and a new step adds its own: three widgets each, at any length.
    added, removed = move(lambda: click(ui.redo_button))
    assert (len(added), removed, row(2).value) == (3, [], "<b>Add</b> <i>d</i>")
    added, removed = move(lambda: run(ui, "e"))
    assert (len(added), removed, row(3).value) == (3, [], "<b>Add</b> <i>e</i>")
    # "Edit last step" opens the newest step; run again with other code, its row changes its text.
    click(tabs.history.children[0].children[-1])
    step = ui.frame_history.transformations[-1]
    assert ui.side_window_outlet.shown() is step.widget
    step.code, step.description = step.code.replace("'e'", "'e2'"), "<b>Add</b> <i>e2</i>"
    added, removed = move(lambda: click(step.execute_button))
    assert (added, removed, row(3).value) == ([], [], "<b>Add</b> <i>e2</i>")
    # The code view changed its text in place (nothing was added), and copies the new code.
    copy = tabs.history.children[-2]
    assert copy.copy_string == ui.frame_history.get_transformations_code() and "'e2'" in copy.copy_string
    # Undone to the start: the view says that there is nothing to show, and back.
    for _ in range(4):
        click(ui.undo_button)
        assert_shows_a_fresh_build(ui)
    click(ui.redo_button)
    assert_shows_a_fresh_build(ui)


@pytest.mark.parametrize("ui", [pytest.param(0, id="no-undo-levels"), pytest.param(1, id="one-undo-level")],
                         indirect=True)
def test_the_edit_button_comes_and_goes_with_what_undo_can_do(ui):
    run(ui, "b")
    run(ui, "c")
    assert_shows_a_fresh_build(ui)
    has_button = isinstance(ui.parent_tabs.history.children[0].children[-1], ipywidgets.Button)
    assert has_button == ui.frame_history.undo_is_possible() == (ui.frame_history.undo_levels > 0)
    for move in (ui.undo_button, ui.redo_button):
        click(move)
        assert_shows_a_fresh_build(ui)


def test_a_normalized_frame_keeps_its_block_and_gets_the_heading_with_the_first_step():
    config.set_option("global.undo_levels", 5)
    df = pd.DataFrame({1: [1, 2], 2: [3, 4]})
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    ui.show_ui()
    ui.parent_tabs.select(ui.parent_tabs.history)
    assert_shows_a_fresh_build(ui)
    block = list(ui.parent_tabs.history.children[0].children)
    run(ui, "b")
    assert_shows_a_fresh_build(ui)
    assert ui.parent_tabs.history.children[0].children[:len(block)] == tuple(block)
    click(ui.undo_button)
    assert_shows_a_fresh_build(ui)


def test_a_loaded_frame_builds_the_history_anew(ui):
    run(ui, "b")
    before = tree(ui.parent_tabs.history.children)
    loaded = pd.DataFrame({"z": [1.5]})
    ui.frame_history.symbols["loaded"] = loaded
    ui.show_loaded_frame("loaded", loaded, "loaded = make()")
    ui.parent_tabs.select(ui.parent_tabs.history)
    assert_shows_a_fresh_build(ui)
    after = tree(ui.parent_tabs.history.children)
    assert not set(before) & set(after) and all(w.comm is None for w in before.values())
    # The view of the loaded frame follows its own history: the button edits its step.
    step = run(ui, "c")
    assert_shows_a_fresh_build(ui)
    click(ui.parent_tabs.history.children[0].children[-1])
    assert ui.side_window_outlet.shown() is step.widget
