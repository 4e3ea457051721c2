"""The export views: the CSV file written and read back, an empty name and an existing file,
the code export beside its copy button, the variable export, and the menu that opens them."""
import asyncio
import logging
import weakref

import ipywidgets
import pandas as pd
import pytest

from frameloom import helper
from frameloom.views import delimited_export_view, output_menu_view, script_export_view
from frameloom.views.delimited_export_view import ExportToCSVView
from frameloom.views.output_menu_view import ExportOptionsView
from frameloom.views.script_export_view import ExportCodeView
from frameloom.views.variable_export_view import ExportToVariableView
from frame_history_support import manager, marker_step
from hostile_frames import odd_labels
from tests.conftest import collect_garbage, from_browser, record_calls


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def texts(box):
    return [w.value for w in box.children]


@pytest.fixture
def history():
    df = pd.DataFrame({"city": ["Oslo", "Lima"], "units": [1, 2], "price": [1.5, None]})
    return manager(df)


def csv_view(history):
    view = ExportToCSVView(frame_history=history)
    view.add_to(ipywidgets.VBox())
    return view


# ---------------------------------------------------------------- CSV export


@pytest.mark.parametrize("frame", [
    pytest.param(pd.DataFrame({"city": ["Oslo", "Lima"], "units": [1, 2], "price": [1.5, None]}), id="three-columns"),
    # Every odd label but the empty one, which a CSV header cannot tell from a missing one.
    pytest.param(odd_labels().drop(columns=[""]), id="odd-labels"),
])
def test_the_current_frame_is_written_without_its_index_and_reads_back_equal(tmp_path, monkeypatch, frame):
    monkeypatch.chdir(tmp_path)
    calls = record_calls(monkeypatch, delimited_export_view, "log_action")
    history = manager(frame.set_axis(range(10, 10 + len(frame))))  # an index that must not be written
    view = csv_view(history)
    assert view._panel.title.value == "<h3>Export to CSV</h3>"
    assert [type(w).__name__ for w in view._panel.content.children] == ["HTML", "Text", "VBox", "HTML", "Button"]
    assert view.file_name_input.value == "df.csv"
    click(view.execute_button)
    read_back = pd.read_csv(tmp_path / "df.csv", keep_default_na=False, na_values=[""])
    assert list(read_back.columns) == list(frame.columns)
    pd.testing.assert_frame_equal(read_back, frame.reset_index(drop=True), check_dtype=False)
    assert calls == [("log_action", "export", view, "export to csv")]
    assert "exported to <code>" in texts(view.warning)[0] and str(tmp_path / "df.csv") in texts(view.warning)[0]


def test_enter_exports_the_frame_after_the_newest_step(tmp_path, monkeypatch, history):
    monkeypatch.chdir(tmp_path)
    view = csv_view(history)
    marker_step(history, "first").execute()
    view.file_name_input.value = "out.csv"
    from_browser(view.file_name_input, event="submit")
    assert pd.read_csv(tmp_path / "out.csv")["step"].tolist() == ["first", "first"]


def test_an_empty_name_is_refused_and_nothing_written(tmp_path, monkeypatch, history):
    monkeypatch.chdir(tmp_path)
    calls = record_calls(monkeypatch, delimited_export_view, "log_action")
    view = csv_view(history)
    view.file_name_input.value = ""
    assert view.execute() is False
    assert texts(view.warning) == ["The file/path name cannot be empty"]
    assert list(tmp_path.iterdir()) == [] and calls == []


def test_an_existing_file_is_replaced_only_after_the_user_was_told(tmp_path, monkeypatch, history):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "df.csv").write_text("precious\n")
    view = csv_view(history)
    assert view.execute() is False
    assert (tmp_path / "df.csv").read_text() == "precious\n"
    assert "already exists" in texts(view.warning)[0] and "Click Execute again" in texts(view.warning)[0]
    view.file_name_input.value = "other.csv"  # another name: written at once
    assert view.execute() is True and (tmp_path / "other.csv").exists()
    view.file_name_input.value = "df.csv"  # the user is told again, then it is replaced
    assert view.execute() is False and view.execute() is True
    assert pd.read_csv(tmp_path / "df.csv").shape == (2, 3)
    assert texts(view.warning)[0].startswith("The existing file was replaced")


def test_a_failed_write_is_shown_in_the_view_and_not_reported(tmp_path, monkeypatch, history, caplog):
    monkeypatch.chdir(tmp_path)
    calls = record_calls(monkeypatch, delimited_export_view, "log_action")
    view = csv_view(history)
    view.file_name_input.value = "missing/<img src=x>.csv"
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        assert view.execute() is None
    (notice,) = view._panel.messages.children
    assert "OSError" in notice.value and "missing" in notice.value and "<img" not in notice.value
    assert calls == [] and "frameloom-busy" not in view.widget._dom_classes


# ---------------------------------------------------------------- code export


def test_code_export_shows_the_code_of_all_steps_and_reports_copies(monkeypatch, history):
    calls = record_calls(monkeypatch, script_export_view, "log_action")
    marker_step(history, "first").execute()
    view = ExportCodeView(frame_history=history)
    view.add_to(ipywidgets.VBox())
    code = history.get_transformations_code()
    assert code and view.code == code and view._panel.title.value == "<h3>Export code</h3>"
    assert view._panel.content.children == (view.clipboard_control, view.textarea)
    assert (view.textarea.value, view.clipboard_control.copy_string) == (code, code)
    assert "frameloom-code-export" in view.textarea._dom_classes
    view.textarea.value = "edited by the user"
    click(view.clipboard_control)
    assert view.clipboard_control.copy_string == code and calls == [("log_action", "export", view, "click copy code")]


@pytest.mark.parametrize("code, shown", [
    pytest.param("", "note", id="no-code"),
    pytest.param("  \n", "code", id="white-space-is-code"),
])
def test_code_export_without_code_shows_a_note(code, shown):
    class History:
        def get_transformations_code(self):
            return code

    view = ExportCodeView(frame_history=History())
    view.add_to(ipywidgets.VBox())
    if shown == "note":
        assert texts(view._panel.content) == ["Currently, there is no code to export. Please add some transformations"]
    else:
        assert view._panel.content.children == (view.clipboard_control, view.textarea)


def test_a_closed_code_view_is_freed(history):
    marker_step(history, "first").execute()
    view, outlet = ExportCodeView(frame_history=history), ipywidgets.VBox()
    view.add_to(outlet)
    ref = weakref.ref(view)
    helper.close_widget_tree(outlet)
    del view, outlet
    collect_garbage()
    assert ref() is None


# ---------------------------------------------------------------- variable export


def test_variable_export_binds_a_copy_under_a_valid_name(history):
    view = ExportToVariableView(frame_history=history)
    view.add_to(ipywidgets.VBox())
    view.variable_name_input.value = "1 bad"
    assert view.execute() is False and "1 bad" not in history.symbols
    view.variable_name_input.value = "result"
    click(view.execute_button)
    assert history.symbols["result"].equals(history.get_current_df())
    assert history.symbols["result"] is not history.get_current_df()


# ---------------------------------------------------------------- menu


class Outlet(ipywidgets.VBox):
    """An outlet as the interface's: `show` and `hide`."""

    def show(self, widget):
        self.children = [] if widget is None else [widget]

    def hide(self):
        self.show(None)


def test_the_menu_offers_three_views_and_opens_them_in_the_side_window(history):
    side, modal = Outlet(), Outlet()
    menu = ExportOptionsView(full_parent_modal_outlet=modal, side_window_outlet=side, frame_history=history)
    menu.add_to(side)
    assert menu._panel.title.value == "<h3>Export options</h3>"
    assert [b.description for b in menu.buttons] == ["Export code", "Export to variable", "Export to CSV"]
    assert all("frameloom-button-secondary" in b._dom_classes for b in menu.buttons)
    for button in menu.buttons:
        click(button)
        (shown,) = side.children  # the view's window: its title first
        assert shown.children[0].value == f"<h3>{button.description}</h3>"
    menu.render(column="ignored")
    assert [b.description for b in menu.buttons] == ["Export code", "Export to variable", "Export to CSV"]


def test_each_click_makes_a_new_view_with_the_menus_history_only(monkeypatch, history):
    made = []

    class Recorded:
        def __init__(self, **kwargs):
            made.append(kwargs)

        def add_to(self, outlet):
            outlet.show(ipywidgets.HTML("recorded"))

    monkeypatch.setattr(output_menu_view, "ExportToCSVView", Recorded)
    side = Outlet()
    menu = ExportOptionsView(Outlet(), side, frame_history=history)
    menu.add_to(side)
    click(menu.buttons[2])
    click(menu.buttons[2])
    assert made == [{"frame_history": history}, {"frame_history": history}]


def test_a_menu_shown_elsewhere_hides_a_second_later_without_blocking_the_kernel(history):
    side, modal = Outlet(), Outlet()
    menu = ExportOptionsView(modal, side, frame_history=history)

    async def click_and_watch():
        menu.add_to(modal)
        click(menu.buttons[0])
        # The click came back with the menu still shown: the hiding waits on the loop.
        shown_after_click = modal.children == (menu.widget,)
        await asyncio.sleep(1.2)
        return shown_after_click

    assert asyncio.run(click_and_watch()) is True
    assert modal.children == () and side.children[0].children[0].value == "<h3>Export code</h3>"
