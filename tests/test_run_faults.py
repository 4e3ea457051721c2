"""A step under faults: an interrupt stops it and changes nothing; a view that cannot show a
step the history took never splits the interface from its history; messages say what went
wrong in words a user can act on."""
import os
import signal

import pandas as pd
import pytest

from frameloom import helper
from frameloom.helper import DF_NEW, DF_OLD
from frameloom.wrangler import create_dataframe_ui
from tests.step_support import CopyColumn


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def message_text(step):
    return " ".join(child.value for child in step._panel.messages.children)


class SelfInterrupting(helper.Transformation):
    """A step whose run receives the notebook's Interrupt (SIGINT) while it works."""

    def get_code(self):
        return f"import os, signal, time\nos.kill(os.getpid(), signal.SIGINT)\ntime.sleep(5)\n{DF_NEW} = {DF_OLD}"

    def get_description(self):
        return "Interrupted"


@pytest.fixture
def ui():
    df = pd.DataFrame({"a": [1, 2, 3]})
    symbols = {"df": df}
    return create_dataframe_ui(df, symbols=symbols, df_name="df")


def test_an_interrupt_stops_the_step_and_changes_nothing(ui, sent):
    history, symbols = ui.frame_history, ui.frame_history.symbols
    handler = signal.getsignal(signal.SIGINT)
    step = SelfInterrupting(frame_history=history)
    step.add_to(ui.side_window_outlet)
    click(step.execute_button)
    assert history.transformations == [] and symbols["df"] is history.get_current_df()
    assert message_text(step) == helper.INTERRUPTED_TEXT and sent == []
    assert (step.execute_button.description, step.execute_button.disabled) == ("Execute", False)
    # The kernel's own handling of Ctrl-C between requests comes back.
    assert signal.getsignal(signal.SIGINT) is handler
    # Usable at once: the next step runs.
    step = CopyColumn(frame_history=history)
    click(step.execute_button)
    assert len(history.transformations) == 1


@pytest.mark.parametrize("error, says", [
    pytest.param(MemoryError(), "there is not enough free memory to show its result (the frame takes", id="memory"),
    pytest.param(KeyboardInterrupt(), "showing its result was interrupted", id="interrupt"),
    pytest.param(ValueError("<b>bad</b>"), "its result could not be shown (ValueError: &lt;b&gt;bad&lt;/b&gt;)",
                 id="error"),
])
def test_a_grid_that_cannot_show_the_step_leaves_everything_else_up_to_date(ui, sent, monkeypatch, error, says):
    history, symbols = ui.frame_history, ui.frame_history.symbols

    def fail(df):
        raise error

    monkeypatch.setattr(ui.grid, "set_frame", fail)
    step = CopyColumn(frame_history=history)
    step.add_to(ui.side_window_outlet)
    click(step.execute_button)
    # The history, the buttons, the history view, the cell and the kernel's variable follow the step.
    assert history.transformations == [step] and list(history.get_current_df().columns) == ["a", "copy"]
    assert (ui.undo_button.disabled, ui.redo_button.disabled) == (False, True)
    ui.parent_tabs.select(ui.parent_tabs.history)  # built as it is shown
    assert "copy" in ui.parent_tabs.history.children[-1].value
    assert "df['copy'] = df['a']" in sent[-1]["code_export"]
    assert symbols["df"] is history.get_current_df()
    # The window stays and says what could not be shown.
    assert ui.side_window_outlet.shown() is step.widget
    assert message_text(step).startswith("The step was applied and its code exported, but " + says)
    # Undo works at once, and the grid shows the frame again once it can.
    monkeypatch.undo()
    click(ui.undo_button)
    assert history.transformations == [] and ui.grid.get_changed_df() is history.get_current_df()


def test_a_step_that_runs_out_of_memory_says_so_with_the_frame_size(ui):
    class Huge(helper.Transformation):
        def get_code(self):
            return f"raise MemoryError\n{DF_NEW} = {DF_OLD}"

    step = Huge(frame_history=ui.frame_history)
    click(step.execute_button)
    assert ui.frame_history.transformations == []
    assert message_text(step).startswith("<b>MemoryError:</b> this needs more memory than is free (the frame takes 0.0 MiB)")


def test_csv_export_to_a_folder_says_so_at_once(tmp_path, monkeypatch):
    from frameloom.views.delimited_export_view import ExportToCSVView

    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    df = pd.DataFrame({"a": [1]})
    view = ExportToCSVView(frame_history=create_dataframe_ui(df, symbols={"df": df}, df_name="df").frame_history)
    view.render()
    view.file_name_input.value = "out"
    # Twice: a folder is never offered for replacing.
    assert view.execute() is False and view.execute() is False
    assert view.warning.children[0].value.endswith(
        "</code> is a folder.<br>Please add a file name, such as <code>out/df.csv</code>")
    assert sorted(os.listdir(tmp_path)) == ["out"] and os.listdir(tmp_path / "out") == []


def test_a_csv_deleted_after_the_listing_is_said_to_be_gone(tmp_path):
    from frameloom.views.file_import_view import CSVOptions

    path = tmp_path / "gone.csv"
    opened = []

    def on_open_file(df_name, code):
        opened.append(code)
        return eval(code, {"pd": pd})  # noqa: S307 - the read code, as the shell runs it

    options = CSVOptions(str(path), on_open_file)
    click(options.open_csv_button)
    text = options.messages.children[0].value
    assert opened and text.startswith("<b>The file is gone:</b> it was moved or deleted after the folder was listed.")
    assert "separators" not in text and "FileNotFoundError" in text
    assert options.open_csv_button.disabled is False
