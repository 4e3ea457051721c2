"""The name in the cell of a frame that no variable held follows the notebook's order, as the
user's own code does: after "Restart the kernel and run all cells", every variable the user bound
holds what it held before, each interface's cell gives its frame under the name on its last line,
and no cell fails. A name the user binds below the cell stays the cell's name (the cells below read
it); one bound above gives the cell a name beside it."""
import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import choose_x_and_y
from tests.e2e.test_browser_display_hook import DROPPED, IMPORTS, READ, USERS_DF, drop_missing_values, wait_for_source
from tests.e2e.test_browser_row_filter import choose
from tests.e2e.test_browser_shell import FIND_UI
from tests.e2e.test_browser_table_steps import pick_step, type_code

pytestmark = pytest.mark.e2e

HEAD = f"{READ}.head(100)"


def interface_of(book, index):
    """The kernel's code that finds the interface shown in cell `index` as `ui`."""
    cell_id = book._panel_call("(panel, i) => panel.content.widgets[i].model.id", index)
    return ("import ipywidgets\nfrom frameloom.wrangler import Wrangler\n"
            "ui = next(w for w in list(ipywidgets.widgets.widget._instances.values())\n"
            f"          if isinstance(w, Wrangler) and w.grid.cell_id == {cell_id!r})\n")


def show(book, index):
    out = book.output(index).first
    out.get_by_role("button", name="Show frameloom UI").click()
    shell = out.locator(".frameloom-shell").first
    expect(shell.locator(".frameloom-grid-summary")).to_contain_text("14 columns")
    expect(shell).to_be_visible()  # swapped in for the static table once the kernel has the click
    return shell


def select(book, index):
    """Cell `index` selected in command mode, as a click into it and Escape leave it."""
    book.cell(index).locator(".jp-InputArea-editor").click()
    book.page.keyboard.press("Escape")


def run_and_answer(book, keys):
    """Presses `keys` that run a cell; awaits the run and the page's answer to the kernel's
    question about where the cell stands."""
    ran = int(book.kernel("print(len(In))"))
    for key in keys:
        book.page.keyboard.press(key)
    book.wait_for_kernel("import frameloom.frame_history as h\n"
                         "print(all(not m._position_questions for m in h._CELL_FOLLOWING_HISTORIES)"
                         f" and len(In) > {ran})", "True")


def new_cell(book, index, where, code):
    """A new cell above or below cell `index`, made, typed and run from the keyboard; the page's
    answer to the kernel's question about where it stands is awaited."""
    select(book, index)
    book.page.keyboard.press("a" if where == "above" else "b")
    book.page.keyboard.press("Enter")
    book.page.keyboard.type(code)
    run_and_answer(book, ["Shift+Enter"])


def keep(book, tmp_path, names):
    """Each name's frame (or value) before the restart, pickled."""
    for name in names:
        book.kernel(f"import pickle\npickle.dump({name}, open({str(tmp_path / name)!r}, 'wb'))")


def restart_and_run_all(book, cells):
    """The toolbar's "Restart the kernel and run all cells"; every cell runs, none fails (a cell
    that fails stops the run)."""
    book.restart("Restart the kernel and run all cells")
    book.wait_for_kernel("print(len(globals().get('In', [])))", str(cells + 1), timeout=180, pause=0.5)


def held_as_before(book, tmp_path, names):
    for name in names:
        book.kernel(f"import pickle\nbefore = pickle.load(open({str(tmp_path / name)!r}, 'rb'))\n"
                    f"assert type(before) is type({name})\n"
                    f"assert before.equals({name}) if hasattr(before, 'equals') else before == {name}")


def keep_the_interfaces_frame(book, index, tmp_path):
    book.kernel(f"{interface_of(book, index)}shown = ui.frame_history.get_current_df()")
    keep(book, tmp_path, ["shown"])


def shown_by_the_cell_after_restart(book, index, tmp_path):
    """The value of cell `index`'s last line in the run from the top (each cell ran once, in
    order) is the interface's frame kept before the restart."""
    book.kernel(f"import pickle\nassert pickle.load(open({str(tmp_path / 'shown')!r}, 'rb')).equals(Out[{index + 1}])")


@pytest.mark.parametrize("ui", ["lab", "notebook"])
def test_a_cell_below_reads_the_name_of_the_interfaces_cell(notebook, screenshot, tmp_path, ui):
    book = notebook([IMPORTS, READ], ui=ui)
    book.run_all()
    drop_missing_values(show(book, 1))
    exported = f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf"
    wait_for_source(book, 1, exported)
    new_cell(book, 1, "below", "df = df[df.Age > 30]\nsummary = df.shape")
    new_cell(book, 2, "below", "df = df.head(3)")
    assert book.source(1) == exported  # the cells below read df
    screenshot(book.node, f"cell-names-below-{ui}")
    keep(book, tmp_path, ["df", "summary"])
    restart_and_run_all(book, 4)
    held_as_before(book, tmp_path, ["df", "summary"])


def test_names_bound_above_give_the_cell_names_beside_them(notebook, screenshot, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    show(book, 1)
    new_cell(book, 0, "below", USERS_DF)  # above the interface's cell, now the third
    shell = book.output(2).first.locator(".frameloom-shell").first
    drop_missing_values(shell)
    wait_for_source(book, 2, f"df_1 = {READ}\n{DROPPED}df_1 = df_1.dropna()\n\ndf_1")
    drop_missing_values(shell)
    new_cell(book, 1, "below", "df_1 = pd.DataFrame({'mine': [2]})")  # above it too, now the fourth
    twice = f"{DROPPED}df_2 = df_2.dropna()\n\n" * 2
    wait_for_source(book, 3, f"df_2 = {READ}\n{twice}df_2")
    screenshot(book.cell(3).locator(".jp-InputArea"), "cell-names-above")
    book.kernel(f"{interface_of(book, 3)}shown = ui.frame_history.get_current_df()")
    keep(book, tmp_path, ["df", "df_1", "shown"])
    restart_and_run_all(book, 4)
    held_as_before(book, tmp_path, ["df", "df_1"])
    book.kernel(f"import pickle\nassert pickle.load(open({str(tmp_path / 'shown')!r}, 'rb')).equals(df_2)")


def test_two_interfaces_never_bind_one_name(notebook, tmp_path):
    book = notebook([IMPORTS, USERS_DF, READ, HEAD])
    book.run_all()
    first, second = show(book, 2), show(book, 3)
    drop_missing_values(first)
    wait_for_source(book, 2, f"df_1 = {READ}\n{DROPPED}df_1 = df_1.dropna()\n\ndf_1")
    drop_missing_values(second)
    wait_for_source(book, 3, f"df_2 = {HEAD}\n{DROPPED}df_2 = df_2.dropna()\n\ndf_2")
    for index, name in [(2, "first"), (3, "second")]:
        book.kernel(f"{interface_of(book, index)}{name} = ui.frame_history.get_current_df()")
    keep(book, tmp_path, ["df", "first", "second"])
    restart_and_run_all(book, 4)
    held_as_before(book, tmp_path, ["df"])
    book.kernel("import pickle\n"
                f"assert pickle.load(open({str(tmp_path / 'first')!r}, 'rb')).equals(df_1)\n"
                f"assert pickle.load(open({str(tmp_path / 'second')!r}, 'rb')).equals(df_2)")


def test_after_load_data_the_replaced_history_writes_nothing(notebook, screenshot, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    shell = show(book, 1)
    drop_missing_values(shell)
    wait_for_source(book, 1, f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf")
    shell.get_by_role("combobox", name="Load data").click()
    shell.get_by_role("option", name="Load dummy data").click()
    side = shell.locator(".frameloom-side-window")
    expect(side.get_by_role("textbox")).to_have_value("df_1")
    side.get_by_role("button", name="Execute").click()
    loaded = f"df = {READ}\n{DROPPED}df = df.dropna()\n\nimport pandas as pd\nimport frameloom as flm\n{{}} = {READ}\n{{}}"
    wait_for_source(book, 1, loaded.format("df_1", "df_1"))
    # The loaded frame's name bound above: the cell takes a name beside it.
    new_cell(book, 0, "below", "df_1 = pd.DataFrame({'mine': [2]})")
    wait_for_source(book, 2, loaded.format("df_2", "df_2"))
    # The first frame's name bound above: the history before the load writes its old code no
    # more; the code before the load binds a name beside it.
    new_cell(book, 0, "below", "df = pd.DataFrame({'mine': [3]})")
    wait_for_source(book, 3, loaded.replace("df = ", "df_3 = ").replace("df.dropna", "df_3.dropna").format("df_2", "df_2"))
    screenshot(book.cell(3).locator(".jp-InputArea"), "cell-names-after-load-data")
    keep(book, tmp_path, ["df", "df_1"])
    restart_and_run_all(book, 4)
    held_as_before(book, tmp_path, ["df", "df_1"])
    book.kernel("assert len(df_2) == 1309 and len(df_3) == 0")


# A cell below that reads the name, run before or after Undo of every step: the cell keeps binding
# the name it gave the frame, so that the run from the top defines it. Where the cell below ran on
# the step's result, its values follow the cell's new code after the run, as after an edit.
READS = "df = df[df.Age > 30]\nn = len(df)"
SHOWN = f"df = {READ}\ndf"


@pytest.mark.parametrize(("undo_first", "ui"), [
    pytest.param(True, "lab", id="undo-then-a-cell-below-lab"),
    pytest.param(False, "lab", id="a-cell-below-then-undo-lab"),
    pytest.param(True, "notebook", id="undo-then-a-cell-below-notebook7"),
    pytest.param(False, "notebook", id="a-cell-below-then-undo-notebook7"),
])
def test_undo_of_every_step_keeps_the_name_that_a_cell_below_reads(notebook, screenshot, tmp_path, undo_first, ui):
    book = notebook([IMPORTS, READ], ui=ui)
    book.run_all()
    shell = show(book, 1)
    drop_missing_values(shell)
    wait_for_source(book, 1, f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf")
    if undo_first:
        shell.get_by_role("button", name="Undo").click()
        wait_for_source(book, 1, SHOWN)
        new_cell(book, 1, "below", READS)
    else:
        new_cell(book, 1, "below", READS)
        shell.get_by_role("button", name="Undo").click()
        wait_for_source(book, 1, SHOWN)
    screenshot(book.node, f"cell-names-undo-{ui}")
    keep_the_interfaces_frame(book, 1, tmp_path)
    keep(book, tmp_path, ["df", "n"])
    restart_and_run_all(book, 3)
    shown_by_the_cell_after_restart(book, 1, tmp_path)
    if undo_first:
        held_as_before(book, tmp_path, ["df", "n"])
    else:
        book.kernel(f"assert n == len(df) == ({READ}.Age > 30).sum() > 0")


def test_redo_after_a_binding_below_names_the_result_beside_it(notebook, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    shell = show(book, 1)
    drop_missing_values(shell)
    shell.get_by_role("button", name="Undo").click()
    wait_for_source(book, 1, SHOWN)
    new_cell(book, 1, "below", READS)
    shell.get_by_role("button", name="Redo").click()
    wait_for_source(book, 1, f"df = {READ}\n{DROPPED}df_1 = df.dropna()\n\ndf_1")
    expect(shell).to_contain_text("Your variable df was left as it is")
    keep_the_interfaces_frame(book, 1, tmp_path)
    keep(book, tmp_path, ["df", "n"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df", "n"])
    shown_by_the_cell_after_restart(book, 1, tmp_path)


# A cell below binds the name to a frame of the user's (the name stays); then that binding stands
# above the interface's cell, moved there or copied there (and the one below deleted), and runs
# again: the cell takes a name beside it, although the value is one the interface saw before, also
# where the cell's code does not show the binding (a magic's) or does not name it (a call of a
# function of the user's that binds it as a global).
@pytest.mark.parametrize(("how", "binding"), [
    pytest.param("moved", "df = raw", id="moved"),
    pytest.param("copied", "df = raw", id="copied"),
    pytest.param("moved", "%time df = raw", id="a-magic-moved"),
    pytest.param("moved", "setdf()", id="a-call-of-the-users-function-moved"),
])
def test_a_binding_that_comes_to_stand_above_gives_the_cell_a_name_beside_it(notebook, screenshot, tmp_path, how,
                                                                             binding):
    book = notebook([IMPORTS, "raw = pd.DataFrame({'r': [1]})\ndef setdf():\n    global df\n    df = raw", READ])
    book.run_all()
    shell = show(book, 2)
    drop_missing_values(shell)
    stepped = f"df = {READ}\n{DROPPED}df = df.dropna()\n\ndf"
    wait_for_source(book, 2, stepped)
    new_cell(book, 2, "below", binding)
    assert book.source(2) == stepped
    select(book, 3)
    if how == "moved":
        run_and_answer(book, ["Control+Shift+ArrowUp", "Control+Enter"])
    else:
        book.page.keyboard.press("c")
        select(book, 1)
        run_and_answer(book, ["v", "Control+Enter"])  # pasted below the cell of raw
    wait_for_source(book, 3, f"df_1 = {READ}\n{DROPPED}df_1 = df_1.dropna()\n\ndf_1")
    if how == "copied":
        select(book, 4)
        book.page.keyboard.press("d")
        book.page.keyboard.press("d")
    sources = book._panel_call("(panel) => panel.content.widgets.map((cell) => cell.model.sharedModel.getSource())")
    assert [i for i, source in enumerate(sources) if source == binding] == [2]
    screenshot(book.node, f"cell-names-binding-{how}-above")
    keep_the_interfaces_frame(book, 3, tmp_path)
    keep(book, tmp_path, ["df", "raw"])
    restart_and_run_all(book, 4)
    held_as_before(book, tmp_path, ["df", "raw"])
    shown_by_the_cell_after_restart(book, 3, tmp_path)


def run_typed(shell, search, label, code):
    """The step `label`, found by `search`, run with `code` typed into it."""
    side = pick_step(shell, search, label)
    type_code(code)(side)
    side.get_by_role("button", name="Execute").click()
    expect(side.locator(".frameloom-panel-title")).to_be_hidden()  # the window gives way once the step ran


# Code the user typed names the frame as the cell did; the cell then gives the frame a name beside one
# the user bound above it: the typed code's names follow, in the step's comment too, text that reads
# like the name stays. Each case: the step, the code typed and as the comment quotes it after the
# binding, and its line in the cell before and after the binding.
CUSTOM = ("custom", "Custom code", "df.head(50).assign(note='df')", "Python code: ", "df_1.head(50).assign(note='df')")
OWN_COLUMN = ("own code", "Column from own code", 'df["new_column"] = df["Fare"] * 2', "Create column via formula ",
              'df_1["new_column"] = df_1["Fare"] * 2')
# A query string held in a variable: pandas reads `@df` as the frame wherever the string stands.
QUERY = ("custom", "Custom code", "cond = 'Fare > @df.Fare.mean()'; df = df.query(cond)", "Python code: ",
         "cond = 'Fare > @df_1.Fare.mean()'; df_1 = df_1.query(cond)")
# A query whose quoted text holds an escaped quote: pandas reads it as Python's tokenizer does, and
# `@df` after it is the frame.
ESCAPED = ("custom", "Custom code", 'df.query(r"Name != \'O\\\'Brien\' and Fare > @df.Fare.mean()")', "Python code: ",
           'df_1.query(r"Name != \'O\\\'Brien\' and Fare > @df_1.Fare.mean()")')


@pytest.mark.parametrize(("step", "line", "renamed", "ui"), [
    pytest.param(CUSTOM, "df = df.head(50).assign(note='df')", "df_1 = df_1.head(50).assign(note='df')", "lab",
                 id="custom-code-lab"),
    pytest.param(CUSTOM, "df = df.head(50).assign(note='df')", "df_1 = df_1.head(50).assign(note='df')", "notebook",
                 id="custom-code-notebook7"),
    pytest.param(OWN_COLUMN, 'df["new_column"] = df["Fare"] * 2', 'df_1["new_column"] = df_1["Fare"] * 2', "lab",
                 id="column-from-own-code-lab"),
    pytest.param(QUERY, QUERY[2], QUERY[4], "lab", id="query-string-in-a-variable-lab"),
    pytest.param(ESCAPED, f"df = {ESCAPED[2]}", f"df_1 = {ESCAPED[4]}", "lab", id="query-with-an-escaped-quote-lab"),
])
def test_typed_code_follows_a_name_bound_above(notebook, screenshot, tmp_path, step, line, renamed, ui):
    search, label, code, described, quoted = step
    book = notebook([IMPORTS, READ], ui=ui)
    book.run_all()
    shell = show(book, 1)
    run_typed(shell, search, label, code)
    wait_for_source(book, 1, f"df = {READ}\n# Step: {described}{code}\n{line}\n\ndf")
    new_cell(book, 0, "below", USERS_DF)  # above the interface's cell, now the third
    wait_for_source(book, 2, f"df_1 = {READ}\n# Step: {described}{quoted}\n{renamed}\n\ndf_1")
    screenshot(book.node, f"cell-names-typed-code-above-{ui}")
    keep_the_interfaces_frame(book, 2, tmp_path)
    keep(book, tmp_path, ["df"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df"])
    shown_by_the_cell_after_restart(book, 2, tmp_path)


# Set values takes the value '@df' as data, beside a formula of the user's whose literal reads
# like it ('@a'): the cell renames the frame, never the value.
def test_a_value_that_reads_like_at_name_stays_when_the_cell_renames_the_frame(notebook, screenshot, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    shell = show(book, 1)
    side = pick_step(shell, "conditions", "Set values by conditions")
    fields = side.get_by_role("combobox")
    choose(fields.nth(0), side, "Fare")
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.condition_section.get_selectors()[0].column)", "Fare")
    choose(fields.nth(1), side, ">")
    typed_into(side.locator(".frameloom-autocomplete-input"), "len('@a')")
    choose(fields.nth(2), side, "Name")
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.positive_value_selector.series.name)", "Name")
    value = side.locator("input[placeholder='Value']")  # the value to set; the condition's formula is a text area
    value.fill("@df")
    value.blur()
    side.get_by_role("button", name="Execute").click()
    step = ("# Step: Set values of Name to '@df' where Fare > len('@a')\n"
            "{0}.loc[{0}['Fare'] > len('@a'), 'Name'] = '@df'\n\n{0}")
    wait_for_source(book, 1, f"df = {READ}\n{step.format('df')}")
    new_cell(book, 0, "below", USERS_DF)  # above the interface's cell, now the third
    wait_for_source(book, 2, f"df_1 = {READ}\n{step.format('df_1')}")
    screenshot(book.node, "cell-names-set-values-at-name")
    keep_the_interfaces_frame(book, 2, tmp_path)
    keep(book, tmp_path, ["df"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df"])
    shown_by_the_cell_after_restart(book, 2, tmp_path)


def test_typed_statements_after_a_binding_below_change_the_results_copy(notebook, screenshot, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    shell = show(book, 1)
    run_typed(shell, "custom", "Custom code", "df.head(100)")
    new_cell(book, 1, "below", "df = df.head(2)\nn = len(df)")
    code = 'df.loc[df["Age"] < 18, "is_adult"] = False'
    run_typed(shell, "custom", "Custom code", code)
    wait_for_source(book, 1, f"df = {READ}\n# Step: Python code: df.head(100)\ndf = df.head(100)\n\n"
                             f"# Step: Python code: {code}\n"
                             f'df_1 = df.copy()\ndf_1.loc[df_1["Age"] < 18, "is_adult"] = False\n\ndf_1')
    screenshot(book.node, "cell-names-typed-statements-below")
    keep_the_interfaces_frame(book, 1, tmp_path)
    keep(book, tmp_path, ["df", "n"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df", "n"])
    shown_by_the_cell_after_restart(book, 1, tmp_path)


def typed_into(field, text):
    field.click()
    field.page.keyboard.type(text)
    field.blur()  # the value reaches the kernel as a person moves on


def filter_fare(book, shell, value):
    side = pick_step(shell, "filter", "Filter rows")
    fields = side.get_by_role("combobox")
    choose(fields.nth(1), side, "Fare")
    book.wait_for_kernel(f"{FIND_UI}print(ui._chosen_step.condition_section.get_selectors()[0].column)", "Fare")
    choose(fields.nth(2), side, ">")
    typed_into(side.locator(".frameloom-autocomplete-input"), value)
    side.get_by_role("button", name="Execute").click()


def new_column(book, shell, formula):
    side = pick_step(shell, "formula", "New column from formula")
    side.get_by_label("New column name").fill("share")
    typed_into(side.locator(".frameloom-autocomplete-input"), formula)
    side.get_by_role("button", name="Execute").click()


def custom_code(book, shell, code):
    side = pick_step(shell, "custom", "Custom code")
    field = side.locator(".frameloom-autocomplete-input")
    field.click()
    field.page.keyboard.press("Control+A")  # it starts with the frame's name, which the typing replaces
    field.page.keyboard.type(code)
    field.blur()
    side.get_by_role("button", name="Execute").click()


# The step, the text typed into it, and its comment and code in the cell, with the frame's name
# ({0}) and the text as the comment quotes it ({1}): as the cell's code reads it.
FILTER = (filter_fare, "df['Fare'].quantile(0.5)",
          "# Step: Keep rows where Fare > {1}\n{0} = {0}.loc[{0}['Fare'] > {0}['Fare'].quantile(0.5)]")
FORMULA = (new_column, "Fare - df['Fare'].mean()",
           "# Step: Create new column share from formula '{1}'\n{0}['share'] = {0}['Fare'] - {0}['Fare'].mean()")
# pd.eval reads the plain names of its expression as the caller's variables.
PD_EVAL = (custom_code, "df.assign(twice=pd.eval('df.Fare * 2'))", "# Step: Python code: {1}\n{0} = {1}")


# A binding above with the frame's columns (a run that read it would raise nothing): the step's
# comment and its line in the History quote the typed text under the cell's new name, as "Edit last
# step" shows it, and Execute as it is gives the same frame and cell, which a restart and run of all
# cells then gives too.
@pytest.mark.parametrize(("step", "ui"), [
    pytest.param(FILTER, "lab", id="filter-value-lab"),
    pytest.param(FILTER, "notebook", id="filter-value-notebook7"),
    pytest.param(FORMULA, "lab", id="formula-lab"),
    pytest.param(PD_EVAL, "lab", id="pd-eval-lab"),
    pytest.param(PD_EVAL, "notebook", id="pd-eval-notebook7"),
])
def test_edit_last_step_after_a_binding_above_runs_as_before(notebook, screenshot, tmp_path, step, ui):
    run_step, text, code = step
    book = notebook([IMPORTS, READ], ui=ui)
    book.run_all()
    shell = show(book, 1)
    run_step(book, shell, text)
    wait_for_source(book, 1, f"df = {READ}\n{code.format('df', text)}\n\ndf")
    new_cell(book, 0, "below", f"df = {READ}.tail(5)")  # above the interface's cell, now the third
    renamed = text.replace("df", "df_1")
    cell = f"df_1 = {READ}\n{code.format('df_1', renamed)}\n\ndf_1"
    wait_for_source(book, 2, cell)
    shell = book.output(2).first.locator(".frameloom-shell").first
    summary = shell.locator(".frameloom-grid-summary").text_content()
    shell.locator(".frameloom-tab", has_text="History").click()
    history = shell.locator(".frameloom-history")
    expect(history).to_contain_text(code.format('df_1', renamed).splitlines()[0].removeprefix("# Step: "))
    history.get_by_role("button", name="Edit last step").click()
    side = shell.locator(".frameloom-side-window")
    expect(side.locator(".frameloom-autocomplete-input")).to_have_value(renamed)
    screenshot(shell, f"cell-names-edit-after-binding-above-{ui}")
    side.get_by_role("button", name="Execute").click()
    # It ran again, on the texts as shown: the same frame and the same cell.
    book.wait_for_kernel(f"{FIND_UI}print(ui.frame_history.transformations[-1].result['written_for_df_name'])", "df_1")
    expect(shell.locator(".frameloom-grid-summary")).to_have_text(summary)
    wait_for_source(book, 2, cell)
    keep_the_interfaces_frame(book, 2, tmp_path)
    keep(book, tmp_path, ["df"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df"])
    shown_by_the_cell_after_restart(book, 2, tmp_path)


# Every frame of the cell that typed code named follows the cell's names, not only the step's input:
# the frame before the result stored as `clean`.
def test_every_frame_that_typed_code_named_follows_a_binding_above(notebook, tmp_path):
    book = notebook([IMPORTS, READ])
    book.run_all()
    shell = show(book, 1)
    run_typed(shell, "custom", "Custom code", "df.head(100)")
    side = pick_step(shell, "missing", "Drop missing values")
    side.get_by_placeholder("Name of the result").fill("clean")
    side.get_by_role("button", name="Execute").click()
    run_typed(shell, "custom", "Custom code", "pd.concat([clean, df.head(2)])")
    steps = ("# Step: Python code: {0}.head(100)\n{0} = {0}.head(100)\n\n"
             f"{DROPPED}clean = {{0}}.dropna()\n\n"
             "# Step: Python code: pd.concat([clean, {0}.head(2)])\nclean = pd.concat([clean, {0}.head(2)])\n\nclean")
    wait_for_source(book, 1, f"df = {READ}\n{steps.format('df')}")
    new_cell(book, 0, "below", USERS_DF)  # above the interface's cell, now the third
    wait_for_source(book, 2, f"df_1 = {READ}\n{steps.format('df_1')}")
    keep_the_interfaces_frame(book, 2, tmp_path)
    keep(book, tmp_path, ["df"])
    restart_and_run_all(book, 3)
    held_as_before(book, tmp_path, ["df"])
    shown_by_the_cell_after_restart(book, 2, tmp_path)


# A chart's code, copied and run in a cell below the interface's, draws the interface's frame (1309
# rows, 33 of them once Custom code keeps those above 60), with no step too: the cell binds the
# frame's name as the chart opens. A df of the user's bound above has 3 rows of the same columns,
# which code that kept the old name would draw silently. Each situation in turn: what the user
# does, the name the chart's code gives the frame, and the points it draws.
MINE = "df = pd.DataFrame({'Age': [1, 2, 3], 'Fare': [10, 20, 30]})"
SITUATIONS = {
    "no-step": (None, "df", 1309),
    "a-step": ("step", "df", 33),
    "a-name-bound-above": ("above", "df_1", 33),
    "undo": ("Undo", "df_1", 1309),
    "redo": ("Redo", "df_1", 33),
    "no-step-a-name-bound-above": ("above", "df_1", 1309),
}


def paste_and_run(book, index, new):
    """Paste the copied code into cell `index` (a new cell below cell `index - 1`) and run it."""
    book.kernel("fig = None")
    if new:
        select(book, index - 1)
        book.page.keyboard.press("b")
    else:
        select(book, index)
    book.page.keyboard.press("Enter")
    book.page.keyboard.press("Control+A")
    book.page.keyboard.press("Control+V")
    book.page.keyboard.press("Control+Enter")


@pytest.mark.parametrize(("ui", "situations"), [
    pytest.param("lab", ["no-step", "a-step", "a-name-bound-above", "undo", "redo"], id="lab"),
    pytest.param("notebook", ["no-step", "no-step-a-name-bound-above"], id="notebook7"),
])
def test_a_charts_copied_code_draws_the_interfaces_frame_below_its_cell(notebook, screenshot, ui, situations):
    book = notebook([IMPORTS, READ], ui=ui)
    book.run_all()
    shell = show(book, 1)
    shell.get_by_role("button", name="Create chart").click()
    chart = shell.locator(".frameloom-chart-builder")
    choose_x_and_y(chart, "Age", "Fare")
    wait_for_source(book, 1, f"df = {READ}\ndf")
    chart.get_by_role("button", name="Show code").click()
    cell = 1
    for situation in situations:
        action, name, points = SITUATIONS[situation]
        if action == "step":
            run_typed(shell, "custom", "Custom code", "df[df['Age'] > 60]")
        elif action == "above":
            new_cell(book, 0, "below", MINE)
            cell += 1
            shell = book.output(cell).first.locator(".frameloom-shell").first
            chart = shell.locator(".frameloom-chart-builder")
        elif action is not None:
            shell.get_by_role("button", name=action).click()
        code = chart.locator(".frameloom-output-wrap-text")
        expect(code).to_contain_text(f"fig = px.scatter({name}, x='Age', y='Fare')")
        chart.get_by_role("button", name="Copy code").click()
        paste_and_run(book, cell + 1, new=situation == situations[0])
        book.wait_for_kernel("print(None if fig is None else len(fig.data[0].x))", str(points))
        assert book.source(cell).endswith(f"\n{name}")
    screenshot(book.node, f"cell-names-chart-code-{ui}")
    book.kernel("assert len(df) == 3")  # the user's df
