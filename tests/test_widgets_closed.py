"""Every step of the catalogue and every loader closes the widgets it made once it leaves:
run ten times as the user runs it (chosen, set, Execute clicked, the side window closed), it
leaves no more widgets open than there were before. A step or loader without a row here fails,
so that a new one cannot leak unnoticed."""
import ipywidgets
import numpy as np
import pandas as pd
import pytest

from excel_files import write_openpyxl
from frameloom.step_catalogue import LOADER_DISCOVERERS, LOADERS, build_catalogue
from frameloom.wrangler import create_dataframe_ui
from conftest import from_browser
from frame_history_support import shown_message
from frameloom.helper import DF_NEW, DF_OLD, Transformation

RUNS = 10


def start_frame(rows=12):
    rng = np.random.default_rng(4)
    return pd.DataFrame({
        "city": rng.choice(["Oslo", "Lima", "Kyiv"], rows).astype(object),
        "x": rng.random(rows),
        "k": rng.integers(0, 10, rows),
        "when": pd.Timestamp("2024-01-01") + pd.to_timedelta(np.arange(rows), unit="h"),
        "flag": rng.random(rows) < .5,
        "y": np.where(np.arange(rows) % 3 == 0, np.nan, rng.random(rows)),
    })


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def open_widgets():
    return len(ipywidgets.widgets.widget._instances)


# ---------------------------------------------------------------- the simplest valid input of each step
# The frame's first column, "city", is the one a step opens with: a step whose column is chosen
# here gets another one, as the user picks it.

def nothing(step):
    pass


def column(name):
    def choose(step):
        step.test_set_column_name(name)
    return choose


def group_by(step):
    step.test_select_groupby_columns(["city"])
    step.test_select_columns_to_aggregate(["x"])
    step.test_select_aggregation_functions(["count"])


def group_by_with_rename(step):
    step.test_select_groupby_columns(["city"])
    step.test_select_aggregation("size", "x", "rows")


def change_data_type(step):
    step.test_set_column_name("k")
    step.test_set_target_dtype("float64")


def bulk_change(step):
    step.test_set_column_names(["k"])
    step.test_set_target_dtype("float64")


def formula(step):
    step.new_column_input.value = "z"
    step.formula_input.value = "x * 2"


def rename_columns(step):
    step.rename_section.get_selectors()[0].test_set_rename("x", "x2")


def rename_one_column(step):
    step.column_dropdown.value = "x"
    step.new_name_input.value = "x2"


def date_parts(step):
    step.selected_attributes.value = ["year"]


def fill_gaps(step):
    step.type_dropdown.label = "Custom value"
    step.column.value = ["y"]
    step.type_option.value.test_set_value("0")


def label_codes(step):
    step.columns.value = ["city"]


def one_hot(step):
    step.field_chooser.value = ["city"]


def copy_column(step):
    step.new_column_name_input.value = "copy"


def filter_rows(step):
    row = step.condition_section.get_selectors()[0]
    row.test_select_column("flag")
    row.condition_dropdown.value = "is True"


def set_values(step):
    row = step.condition_section.get_selectors()[0]
    row.test_select_column("flag")
    row.condition_dropdown.value = "is True"
    step.target_column_dropdown.value = "x"
    step.positive_value_selector.test_set_value("0")


def copy_dataframe(step):
    step.new_df_name_input.value = "df_copy"


def custom_code(step):
    step.input_.value = "df.head(2)"


def column_from_own_code(step):
    step.input_.value += "1"


def drop_sparse_columns(step):
    step.drop_na_option.value = "any"


def running_calc(step):
    step.value_column_input.value = "x"


STEP_INPUTS = {
    "Aggregate/Group by": group_by,
    "Group by with column rename": group_by_with_rename,
    "Change data type": change_data_type,
    "Bulk change data types": bulk_change,
    "To Integer": column("k"),
    "To Integer (32-bit)": column("k"),
    "To Integer (16-bit)": column("k"),
    "To Integer (8-bit)": column("k"),
    "To Unsigned Integer": column("k"),
    "To Unsigned Integer (32-bit)": column("k"),
    "To Unsigned Integer (16-bit)": column("k"),
    "To Unsigned Integer (8-bit)": column("k"),
    "To Float": column("k"),
    "To Float (32-bit)": column("k"),
    "To Float (16-bit)": column("k"),
    "To Boolean": column("flag"),
    "To Category": column("k"),
    "To Text/String": column("k"),
    "To Object": column("k"),
    "To Datetime": column("when"),
    "To Timedelta": column("k"),
    "New column from formula": formula,
    "Rename columns": rename_columns,
    "Rename one column": rename_one_column,
    "Date and time parts": date_parts,
    "Fill missing values": fill_gaps,
    "Label encoding": label_codes,
    "One-hot encoding": one_hot,
    "Copy a column": copy_column,
    "Clean column names": nothing,
    "Filter rows": filter_rows,
    "Set values by conditions": set_values,
    "Sort rows": nothing,
    "Drop duplicates": nothing,
    "Drop missing values": nothing,
    "Unpivot / Melt": nothing,
    "Copy dataframe": copy_dataframe,
    "Change datetime frequency": nothing,
    "Custom code": custom_code,
    "Column from own code": column_from_own_code,
    "Drop columns with missing values": drop_sparse_columns,
    "Percentage change": running_calc,
    "Cumulative product": running_calc,
    "Cumulative sum": running_calc,
}


# ---------------------------------------------------------------- the simplest valid input of each loader

def load_sample(ui, tmp_path):
    click(ui._chosen_loader.execute_button)


def _choose_file(ui, path):
    _, loader = ui.full_parent_modal_outlet.shown().children
    loader.options_section.path_changed(path=str(path))
    return loader.options_section.children[0]


def load_csv(ui, tmp_path):
    path = tmp_path / "sales.csv"
    path.write_text("month,amount\nJan,1.5\nFeb,2.25\n", encoding="utf-8")
    click(_choose_file(ui, path).open_csv_button)


def load_excel(ui, tmp_path):
    path = tmp_path / "sales.xlsx"
    write_openpyxl(path)
    click(_choose_file(ui, path).open_excel_button)


LOADER_INPUTS = {
    "Load dummy data": load_sample,
    "Load CSV": load_csv,
    "Load Excel": load_excel,
}


# The package's own steps and loaders: plugins that a test defines in this process come and go.
def _offered(items):
    return [item.label for item in items if item.step_class.__module__.startswith("frameloom.")]


@pytest.fixture
def ui():
    df = start_frame()
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    ui.show_ui()
    return ui


def run(step):
    click(step.execute_button)
    assert step.frame_history.transformations[-1:] == [step], shown_message(step)


def run_after_a_refused_name(step):
    """A first click that the step refuses, with its message, then the run."""
    name = step.new_df_name_input.value
    step.new_df_name_input.value = "1 frame"
    click(step.execute_button)
    assert "is not a valid name" in shown_message(step)
    step.new_df_name_input.value = name
    run(step)


def run_edit_and_run_again(step):
    """A run, then "Edit last step" (the button's action) and a second run."""
    run(step)
    step.frame_history._open_edit_last_transformation()
    assert step.outlet.shown() is step.widget
    run(step)


@pytest.mark.parametrize("path", [run, run_after_a_refused_name, run_edit_and_run_again], ids=lambda p: p.__name__)
@pytest.mark.parametrize("label", _offered(build_catalogue()))
def test_a_step_run_ten_times_leaves_no_widget_open(ui, label, path):
    if label not in STEP_INPUTS:
        pytest.fail(f"the step {label!r} has no simplest input in STEP_INPUTS: add its row")
    position = [item.label for item in ui.catalogue].index(label)
    before = open_widgets()
    for _ in range(RUNS):
        from_browser(ui.step_picker, type="choose", position=position)
        step = ui._chosen_step
        STEP_INPUTS[label](step)
        path(step)
        click(ui.side_window_outlet.close_button)
        # Each run starts from the user's frame.
        click(ui.undo_button)
    assert open_widgets() - before == 0


@pytest.mark.parametrize("label", _offered(build_catalogue(LOADERS, LOADER_DISCOVERERS)))
def test_a_loader_run_ten_times_leaves_no_widget_open(ui, label, tmp_path):
    if label not in LOADER_INPUTS:
        pytest.fail(f"the loader {label!r} has no simplest input in LOADER_INPUTS: add its row")
    position = [item.label for item in ui.loaders].index(label)
    before = open_widgets()
    for number in range(1, RUNS + 1):
        from_browser(ui.loader_picker, type="choose", position=position)
        LOADER_INPUTS[label](ui, tmp_path)
        # The name proposed holds nothing: each load is a new variable beside "df".
        assert (ui.frame_history.get_current_df_name(), "flag" in ui.frame_history.get_current_df()) == (
            f"df_{number}", False)
        click(ui.side_window_outlet.close_button)
    assert open_widgets() - before == 0


class LabelledCopy(Transformation):
    """A step that draws a new label and row around the inputs it keeps, at every showing."""

    def __init__(self, frame_history=None, **kwargs):
        super().__init__(frame_history, **kwargs)
        self.name_input = ipywidgets.Text(value="copy")
        self.names = {"hint": ipywidgets.HTML("kept in a dict")}

    def render(self):
        self.set_title("Labelled copy")
        self.set_content(ipywidgets.HBox([ipywidgets.HTML("New name"), self.name_input]), self.names["hint"])

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(**{{{self.name_input.value!r}: 1}})"

    def get_description(self):
        return "Labelled copy"


def test_a_step_shown_again_closes_what_it_drew_for_the_last_showing_and_keeps_what_it_holds(ui):
    step = LabelledCopy(ui.frame_history)
    step.add_to(ui.side_window_outlet)
    ui._chosen_step = step
    first_row = step._panel.content.children[0]
    click(step.execute_button)
    before = open_widgets()
    for _ in range(RUNS):
        step.frame_history._open_edit_last_transformation()
        click(step.execute_button)
    assert open_widgets() - before == 0
    assert first_row.comm is None and first_row.children[0].comm is None
    held = [step.name_input, step.name_input.layout, step.names["hint"]]
    assert all(widget.comm is None for widget in held)  # put away while the step is not shown
    step.frame_history._open_edit_last_transformation()
    assert all(widget.comm is not None for widget in held)
    assert step._panel.content.children[0].children[1] is step.name_input
