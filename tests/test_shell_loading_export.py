"""The interface shell with the file loaders and the export menu: a CSV or Excel file read
into a new frame that the interface then shows, read errors that change nothing, and the
export menu in the side window."""
import pandas as pd
import pytest

from excel_files import HEADER, ROWS, WRITERS
from frameloom.views.file_import_view import CSVLoader, ExcelLoader
from frameloom.wrangler import create_dataframe_ui
from frame_history_support import marker_step
from tests.conftest import from_browser


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def labels(ui):
    return [item.label for item in ui.loaders]


def open_loader(ui, label):
    from_browser(ui.loader_picker, type="choose", position=labels(ui).index(label))
    title, loader = ui.full_parent_modal_outlet.shown().children
    assert title.value == f"<h3>{label}</h3>"
    return loader


def choose(loader, path):
    """The chooser's report of a chosen file, as after a click on it."""
    loader.options_section.path_changed(path=str(path))
    return loader.options_section.children[0]


@pytest.fixture
def ui():
    df = pd.DataFrame({"a": [1, 2]})
    symbols = {"df": df, "rate": 0.5}
    return create_dataframe_ui(df, symbols=symbols, df_name="df")


def test_a_csv_file_becomes_the_interfaces_frame_and_its_code_joins_the_export(ui, tmp_path, sent):
    assert {"Load CSV", "Load Excel"} <= set(labels(ui))
    path = tmp_path / "sales;2024.csv"
    path.write_text("month;amount\nJan;1,5\nFeb;2,25\n", encoding="utf-8")
    loader = open_loader(ui, "Load CSV")
    assert isinstance(loader, CSVLoader) and loader.file_chooser.on_update_selected_path is not None
    options = choose(loader, path)
    options.df_name_input.value = "sales"
    options.column_separator_input.value, options.decimal_separator_input.value = ";", ","
    click(options.open_csv_button)

    symbols = ui.frame_history.symbols
    expected = pd.DataFrame({"month": ["Jan", "Feb"], "amount": [1.5, 2.25]})
    pd.testing.assert_frame_equal(symbols["sales"], expected)
    assert ui.frame_history.get_current_df() is symbols["sales"] and ui.frame_history.get_current_df_name() == "sales"
    assert ui.grid.get_changed_df() is symbols["sales"] and ui.full_parent_modal_outlet.shown() is None
    code = f"import pandas as pd\nsales = pd.read_csv(r'{path}', sep=';', decimal=',')"
    assert sent[-1]["code_export"] == f"{code}\nsales"
    # The cell's code makes the same frame in a fresh namespace.
    namespace = {}
    exec(sent[-1]["code_export"], namespace)  # noqa: S102 - the export is code to run
    pd.testing.assert_frame_equal(namespace["sales"], expected)
    # The export menu works on the loaded frame's history.
    marker_step(ui.frame_history, "first").execute()
    click(ui.export_button)
    click(ui.side_window_outlet.shown().children[1].children[0].children[0])  # "Export code"
    code_view_text = ui.side_window_outlet.shown().children[1].children[1].value
    assert "sales = sales.assign(step='first')" in code_view_text
    assert code_view_text == ui.frame_history.get_transformations_code()


def test_an_excel_file_is_read_through_the_shell(ui, tmp_path):
    path = tmp_path / "report.xlsb"
    WRITERS["xlsb"](path)
    options = choose(open_loader(ui, "Load Excel"), path)
    assert isinstance(open_loader(ui, "Load Excel"), ExcelLoader)
    options.df_name_input.value = "report"
    click(options.open_excel_button)
    pd.testing.assert_frame_equal(ui.frame_history.symbols["report"], pd.DataFrame(ROWS, columns=HEADER))
    assert ui.frame_history.get_current_df_name() == "report"


@pytest.mark.parametrize("name, text, df_name, shown", [
    pytest.param("broken.csv", "a,b\n1,2\n1,2,3,4\n", "sales", "Error tokenizing data", id="broken-file"),
    pytest.param("fine.csv", "a\n1\n", "rate", "already holds a float", id="name-of-another-value"),
    pytest.param("fine.csv", "a\n1\n", "x'] = 1; y", "is not a valid name", id="no-variable-name"),
    pytest.param("fine.csv", "a\n1\n", "np", "is a name that the code frameloom writes uses", id="name-code-uses"),
])
def test_a_refused_name_or_failed_read_changes_nothing(ui, tmp_path, name, text, df_name, shown):
    path = tmp_path / name
    path.write_text(text)
    history = ui.frame_history
    symbols_before = dict(history.symbols)
    options = choose(open_loader(ui, "Load CSV"), path)
    options.df_name_input.value = df_name
    click(options.open_csv_button)
    assert shown in options.messages.children[0].value
    assert history.symbols == symbols_before and ui.frame_history is history
    assert ui.full_parent_modal_outlet.shown() is not None  # the loader stays open to try again


def test_export_opens_the_menu_in_the_side_window_and_the_code_view_replaces_it(ui):
    click(ui.export_button)
    menu_widget = ui.side_window_outlet.shown()
    assert menu_widget.children[0].value == "<h3>Export options</h3>"
    (menu_box,) = menu_widget.children[1].children
    code_button = menu_box.children[0]
    assert code_button.description == "Export code"
    click(code_button)
    shown = ui.side_window_outlet.shown()
    assert shown is not menu_widget and shown.children[0].value == "<h3>Export code</h3>"


def _load_csv(ui, tmp_path):
    path = tmp_path / "it's.csv"
    path.write_text("a,b\n1,x\n2,y\n", encoding="utf-8")
    options = choose(open_loader(ui, "Load CSV"), path)
    options.df_name_input.value = "loaded"
    click(options.open_csv_button)


def _load_excel(ui, tmp_path):
    path = tmp_path / "report.xlsx"
    WRITERS["xlsx"](path)
    options = choose(open_loader(ui, "Load Excel"), path)
    options.df_name_input.value = "loaded"
    click(options.open_excel_button)


def _load_dummy_data(ui, tmp_path):
    from_browser(ui.loader_picker, type="choose", position=labels(ui).index("Load dummy data"))
    loader = ui._chosen_loader
    loader.new_df_name_input.value = "loaded"
    loader.execute_button.click()


@pytest.mark.parametrize("load", [_load_csv, _load_excel, _load_dummy_data], ids=["csv", "excel", "dummy-data"])
def test_every_code_view_begins_with_the_load_code_of_a_loaded_frame(ui, tmp_path, load):
    load(ui, tmp_path)
    history = ui.frame_history
    assert history.get_current_df_name() == "loaded"
    marker_step(history, "first").execute()
    click(ui.export_button)
    click(ui.side_window_outlet.shown().children[1].children[0].children[0])  # "Export code"
    ui.parent_tabs.select(ui.parent_tabs.history)  # built as it is shown
    history_copy = ui.parent_tabs.history.children[2].copy_string  # after the steps and the title
    views = {"export": history.get_transformations_code(), "history": history_copy,
             "code-view": ui.side_window_outlet.shown().children[1].children[1].value}
    for view, code in views.items():
        namespace = {}  # a new notebook: nothing but what the code makes itself
        exec(code, namespace)  # noqa: S102 - the export is code to run
        pd.testing.assert_frame_equal(namespace["loaded"], history.get_current_df(), obj=view)


@pytest.mark.parametrize("load", [_load_csv, _load_dummy_data])
def test_a_new_frame_closes_the_views_of_the_old_one_and_shows_its_data(ui, tmp_path, monkeypatch, load):
    from frameloom import helper
    from frameloom.viz import ColumnSummary

    monkeypatch.setattr(helper, "execute_asynchronously", lambda task: task())
    old_history = ui.frame_history
    click(ui.explore_button)
    ColumnSummary(column="a", frame_history=old_history, parent_tabs=ui.parent_tabs).render_in(ui.parent_tabs)
    views = [page for _, _, page in ui.parent_tabs._tabs[2:]]
    assert ui.parent_tabs.titles() == ["Data", "History", "Exploration", "a"]

    load(ui, tmp_path)
    assert ui.frame_history is not old_history
    assert ui.parent_tabs.titles() == ["Data", "History"] and ui.parent_tabs.selected() is ui.grid
    assert "frameloom-hidden" not in ui.parent_tabs.pages.children[0]._dom_classes
    # The old frame's views are closed: neither the browser nor the interface keeps them.
    assert all(view.comm is None for view in views)
