""""Edit last step" after the cell gave its frames other names (a binding above, also while the
step was undone): every text the user typed into the step (code, a formula, a filter value, a
condition) names the frames as the cell does now, also a frame of the cell other than the step's
input, and a run as it is gives the same frame and the same cell, its comments too. The user's
frame of the old name has the same columns: a text that still read it would run, on other rows.
The step's comment in the cell and its line in the History quote its texts under today's names
before "Edit last step" already."""
import html

import ipywidgets
import pandas as pd
import pytest

from frameloom.transformations.conditional_assign_step import SetValuesTransformation
from frameloom.transformations.derived_field_step import ColumnFormulaTransformation
from frameloom.transformations.user_snippet_step import ColumnFormula, CustomCode
from frame_history_support import interface
from row_filter_support import run_filter, set_condition


def typed(step, text, store_as=None):
    step.add_to(ipywidgets.VBox())
    if store_as is not None:
        step.new_df_name_input.value = store_as
    step.input_.value = text
    step.execute()
    return step


def new_column(m, name, formula):
    step = ColumnFormulaTransformation(m)
    step.add_to(ipywidgets.VBox())
    step.new_column_input.value, step.formula_input.value = name, formula
    step.execute()
    return step


def filter_rows(m, value):
    step = run_filter(m, "keep", ("Fare", ">", value))
    step.execute()
    return step


def set_values(m, value):
    step = SetValuesTransformation(m)
    step.add_to(ipywidgets.VBox())
    set_condition(step.condition_section.get_selectors()[0], "Fare", ">", value)
    step.target_column_dropdown.value = "Name"
    step.positive_value_selector.test_set_value("rich")
    step.execute()
    return step


def stored_as_clean(m, text):
    """A frame of the cell stored as `clean` first; the step reads it and the frame before it."""
    typed(CustomCode(m), "df.head(4)")
    typed(CustomCode(m), "df.dropna()", store_as="clean")
    return typed(CustomCode(m), text)


def formula_inputs(step):
    section = getattr(step, "condition_section", None)
    if section is not None:
        return [row.condition.formula_input for row in section.get_selectors()]
    return [getattr(step, "formula_input", None) or step.input_]


# Each step kind: how it is run with the text typed, and the text as "Edit last step" shows it after
# the cell took the name df_1 beside the user's df.
KINDS = {
    "custom-code": (lambda m, t: typed(CustomCode(m), t), "df.head(2).assign(note='df')",
                    "df_1.head(2).assign(note='df')"),
    # pandas reads the plain names of a pd.eval expression, and `@name` in any string, as variables.
    "custom-code-pd-eval": (lambda m, t: typed(CustomCode(m), t), "df.assign(twice=pd.eval('df.Fare * 2'))",
                            "df_1.assign(twice=pd.eval('df_1.Fare * 2'))"),
    "custom-code-query-string": (lambda m, t: typed(CustomCode(m), t),
                                 "cond = 'Fare > @df.Fare.mean()'; df = df.query(cond)",
                                 "cond = 'Fare > @df_1.Fare.mean()'; df_1 = df_1.query(cond)"),
    "column-from-own-code": (lambda m, t: typed(ColumnFormula(m), t), 'df["twice"] = df["Fare"] * 2',
                             'df_1["twice"] = df_1["Fare"] * 2'),
    "formula": (lambda m, t: new_column(m, "share", t), "Fare - df['Fare'].mean()", "Fare - df_1['Fare'].mean()"),
    "filter-value": (filter_rows, "df['Fare'].quantile(0.5)", "df_1['Fare'].quantile(0.5)"),
    "condition": (set_values, "df.Fare.mean()", "df_1.Fare.mean()"),
    "another-frame-of-the-cell": (stored_as_clean, "pd.concat([clean, df.head(2)])", "pd.concat([clean, df_1.head(2)])"),
}


def bind_above(m, symbols, sent, name, frame):
    """The user binds `name` in a cell above the interface's, to a frame of the same columns (a run
    reading it raises nothing), and the page says where that cell stands."""
    symbols[name] = frame.tail(2).reset_index(drop=True)
    m._follow_the_users_names("cell-above")
    question = [message for message in sent if message.get("type") == "flm_cell_position"][-1]
    m._cell_position(question["request"], "above")


def edit_and_close(step):
    step.add_to(ipywidgets.VBox())  # "Edit last step", and its window closed as it is
    step.let_go()


# What happens after the step ran, and the name the cell then gives the frame. A second binding
# above, after "Edit last step" showed the texts under the first's names, renames those.
RENAMINGS = {
    "binding-above": (["df"], "df_1"),
    "undo-binding-above-redo": (["undo", "df", "redo"], "df_1"),
    "binding-above-edit-binding-above": (["df", "edit", "df_1"], "df_2"),
}


@pytest.mark.parametrize("renaming", list(RENAMINGS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_edit_last_step_shows_the_typed_texts_under_todays_names(tmp_path, sent, kind, renaming):
    path = tmp_path / "rows.csv"
    path.write_text("Name,Fare\na,1\nb,2\nc,\nd,4\ne,8\n")
    frame, read = pd.read_csv(path), "pd.read_csv(path)"
    symbols = {"pd": pd, "In": ["", read], "_i1": read, "Out": {1: frame}}
    m = interface(frame, symbols=symbols, df_name=None, initial_user_code=read)
    make, text, shown = KINDS[kind]
    actions, name = RENAMINGS[renaming]
    shown = shown.replace("df_1", name)
    step = make(m, text)
    for action in actions:
        if action in ("undo", "redo"):
            getattr(m, action)()
        elif action == "edit":
            edit_and_close(step)
        else:
            bind_above(m, symbols, sent, action, frame)
    cell, result, record = m.get_transformations_code(), m.get_current_df(), step.result
    assert name in cell and shown.replace(name, "df") != shown
    # The step's comment and its line in the History quote the text as the code reads it.
    comment = [line for line in cell.splitlines() if line.startswith("# Step:")][-1]
    assert shown in comment and text not in comment
    assert html.escape(shown) in m.render_steps().children[-2].value
    step.add_to(ipywidgets.VBox())  # "Edit last step"
    assert [widget.value for widget in formula_inputs(step)] == [shown]
    step.execute()  # as it is
    assert step.result is not record, "the step ran again"
    assert m.get_transformations_code() == cell
    pd.testing.assert_frame_equal(m.get_current_df(), result)


def value_at_df(m, condition="2"):
    """Set values with the value '@df' typed as text: a handle, not pandas' `@df`."""
    step = SetValuesTransformation(m)
    step.add_to(ipywidgets.VBox())
    set_condition(step.condition_section.get_selectors()[0], "Fare", ">", condition)
    step.target_column_dropdown.value = "Name"
    step.positive_value_selector.test_set_value("@df")
    step.execute()


def column_at_df(m):
    """A column named '@df' of the frame stored as clean, whose formula reads the cell's df."""
    typed(CustomCode(m), "df.head(4)")
    typed(CustomCode(m), "df.fillna(0)", store_as="clean")
    new_column(m, "@df", "Fare - df['Fare'].mean()")


# Labels and values the steps quote that read like pandas' `@df`, as the cell renames df to df_1
# (the step's input, or another frame its formula reads), and the name the cell gives its frame.
QUOTED = {
    "value-of-the-input-frame": (value_at_df, "df_1"),
    # A literal of the same shape that the user typed into the condition's formula.
    "value-beside-a-typed-literal": (lambda m: value_at_df(m, "len('@a')"), "df_1"),
    "label-beside-a-typed-formula": (column_at_df, "clean"),
}


@pytest.mark.parametrize("case", list(QUOTED))
def test_a_label_or_value_the_step_quotes_stays_as_typed_when_the_cell_renames_a_frame(tmp_path, sent, case):
    path = tmp_path / "rows.csv"
    path.write_text("Name,Fare\na,1\nb,2\nc,\nd,4\ne,8\n")
    frame, read = pd.read_csv(path), "pd.read_csv(path)"
    symbols = {"pd": pd, "In": ["", read], "_i1": read, "Out": {1: frame}}
    m = interface(frame, symbols=symbols, df_name=None, initial_user_code=read)
    make, result = QUOTED[case]
    make(m)
    bind_above(m, symbols, sent, "df", frame)
    cell = m.get_transformations_code()
    code = [line for line in cell.splitlines() if line and not line.startswith("#")]
    assert "df_1" in code[-1] and "'@df'" in code[-1] and "@df_1" not in cell, cell
    # Run from the top, the cell gives the interface's frame.
    namespace = {"pd": pd, "path": path}
    exec(cell, namespace)
    pd.testing.assert_frame_equal(namespace[result], m.get_current_df())
