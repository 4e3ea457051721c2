"""In real IPython kernels: the notebook cell that shows a frame gets the interface's steps, and,
run alone in a fresh kernel after the notebook's earlier cells, that cell gives exactly the
interface's frame, also where no variable held the frame; where no code of the cell makes it,
the cell says so and stops, never computing on a frame of the user's."""
import pytest

from tests.kernel_support import error_of, fresh_kernel, run

pytestmark = pytest.mark.e2e

IMPORTS = "import frameloom as flm\nflm.enable(print_messages=False)\nimport pandas as pd"
USERS_DF = "df = pd.DataFrame({'mine': [1]})"
RAW = "raw = pd.DataFrame({'r': [1]})"
SETDF = "def setdf():\n    global df\n    df = raw"


def module_beside(name, code):
    """A cell that writes the module `name` (dotted: in a package of its own) of the code `code`
    where the kernel imports from."""
    path = name.replace(".", "/") + ".py"
    return (f"import atexit, pathlib, shutil, sys, tempfile\nfolder = tempfile.mkdtemp()\n"
            f"atexit.register(shutil.rmtree, folder, True)\nmodule_path = pathlib.Path(folder, {path!r})\n"
            f"module_path.parent.mkdir(exist_ok=True)\nmodule_path.write_text({code!r})\nsys.path.insert(0, folder)")


# A module of the user's, beside the notebook, that binds df (to a frame equal to raw's).
MODULE_DF = module_beside("m_df", "import pandas as pd\ndf = pd.DataFrame({'r': [1]})\n")
# One whose star import leaves df out.
MODULE_ALL = module_beside("m_all", "df = 1\nother = 2\n__all__ = ['other']\n")
READ = "pd.read_csv(flm.titanic_csv)"
LOOP = f"for rows in (3, 5):\n    display({READ}.head(rows))"
STEP = "# Step: Drop missing values in ['Age']\n"
DROP = ".dropna(subset=['Age'])"
NOTICE = ("frameloom could not find the code that made the frame these steps start from: no variable held it "
          "when it was shown (display() inside a loop, say). Put code that binds it to {} in place of this line.")
UNNAMED = f"raise NameError({NOTICE!r})\n"

# The frame's interface in the analyst's kernel (of the loop's frames, the first), once the
# display hook has built it in the background; the cell's source recorded as the grid's view
# sends it; every live code export kept.
OPEN = """
import time, ipywidgets
from frameloom.setup.notebook_render_hook import ToggleRow
def rows():
    return [w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, ToggleRow)]
deadline = time.monotonic() + 60
while (len(rows()) < {count} or any(row.loading for row in rows())) and time.monotonic() < deadline:
    time.sleep(0.05)
ui = min(rows(), key=lambda row: len(row.df)).frameloom_ui
ui.grid.set_state({{"cell_source": {cell!r}, "cell_id": "shown"}})
# The page: the notebook's cells in their order; where a cell stands, asked, it answers.
ORDER = {order!r}
exported = []
def page(message, ui=ui):
    exported.append(message)
    if message.get("type") == "flm_cell_position":
        ran, shown = ORDER.index(message["cell_id"]), ORDER.index(ui.grid.cell_id)
        position = "above" if ran < shown else "below" if ran > shown else "same"
        ui._cell_position_message(None, {{"type": "flm_cell_position", "request": message["request"],
                                          "position": position}})
ui.grid.send = page
ui.grid.observe(lambda change: exported.append({{"type": "flm_live_code_export", **change["new"]}}),
                names="live_code_export")
"""
# "Drop missing values" in the column Age, as the interface runs it: a third of the rows go.
DROP_MISSING = """
ui.open_step([item.label for item in ui.catalogue].index("Drop missing values"))
ui._chosen_step.column_selectize.value = ["Age"]
ui._chosen_step.execute_button._handle_button_msg(None, {"event": "click"}, [])
(message,) = [sent for sent in exported if sent.get("type") == "flm_live_code_export"]
assert message["initial_user_code"] == CELL
print(message["code_export"], end="")
"""


# The notebook: cells before the one that shows the frame, that cell, cells run after it (before
# the step), each standing above or below that cell in the notebook, or run without a cell id
# (NO_ID: a front end that does not send it), and the cell's text once the step is exported, with
# the user's code that it keeps in front of the exported code.
ABOVE, BELOW, NO_ID = "above", "below", None
CASES = [
    pytest.param([IMPORTS, f"df = {READ}"], "df", [], "df\n", f"{STEP}df = df{DROP}\n\ndf",
                 id="common-case-the-frame-shown-by-its-name"),
    pytest.param([IMPORTS], READ, [], "", f"df = {READ}\n{STEP}df = df{DROP}\n\ndf", id="no-variable-held-it"),
    pytest.param([IMPORTS, USERS_DF], READ, [], "", f"df_1 = {READ}\n{STEP}df_1 = df_1{DROP}\n\ndf_1",
                 id="no-variable-held-it-the-users-df-defined-before"),
    # The interface named the frame df. A df the user binds below runs after the cell from the
    # top: the cell keeps the name; one bound above runs before it: the cell takes a name beside it.
    pytest.param([IMPORTS], READ, [(USERS_DF, BELOW)], "", f"df = {READ}\n{STEP}df_1 = df{DROP}\n\ndf_1",
                 id="no-variable-held-it-the-user-binds-df-below-after-it-was-shown"),
    pytest.param([IMPORTS], READ, [(USERS_DF, ABOVE)], "", f"df_1 = {READ}\n{STEP}df_1 = df_1{DROP}\n\ndf_1",
                 id="no-variable-held-it-the-user-binds-df-above-after-it-was-shown"),
    pytest.param([IMPORTS], READ, [(USERS_DF, NO_ID)], "", f"df = {READ}\n{STEP}df_1 = df{DROP}\n\ndf_1",
                 id="no-variable-held-it-the-user-binds-df-in-a-cell-of-no-id"),
    # A comment that ends in white space of Unicode's, not ASCII's: the binding takes the whole
    # statement, as the page finds it, so the cell reads the file once.
    *(pytest.param([IMPORTS], f"{READ}  # passengers{end}", [], "",
                   f"df = {READ}  # passengers{end}\n{STEP}df = df{DROP}\n\ndf", id=f"a-comment-ending-in-{name}")
      for name, end in [("u0085", "\x85"), ("ufeff", "\ufeff"), ("u00a0", "\xa0")]),
    pytest.param([IMPORTS], LOOP, [], f"{LOOP}\n", f"{UNNAMED.format('df')}{STEP}df = df{DROP}\n\ndf",
                 id="display-in-a-loop"),
    pytest.param([IMPORTS, USERS_DF], LOOP, [], f"{LOOP}\n", f"{UNNAMED.format('df_1')}{STEP}df_1 = df_1{DROP}\n\ndf_1",
                 id="display-in-a-loop-the-users-df-defined-before"),
]


@pytest.mark.parametrize(("before", "cell", "after", "kept", "code_export"), CASES)
def test_the_cell_run_alone_after_the_earlier_cells_gives_the_interfaces_frame(tmp_path, before, cell, after, kept,
                                                                               code_export):
    shown = tmp_path / "shown.pickle"
    with fresh_kernel() as analyst:
        for code in before:
            run(analyst, code)
        run(analyst, cell)
        order = [*(f"{where}-{i}" for i, (_, where) in enumerate(after) if where == ABOVE), "shown",
                 *(f"{where}-{i}" for i, (_, where) in enumerate(after) if where == BELOW)]
        run(analyst, OPEN.format(count=2 if cell == LOOP else 1, cell=cell, order=order))
        for i, (code, where) in enumerate(after):
            run(analyst, code, cell_id=None if where is NO_ID else f"{where}-{i}")
        assert run(analyst, f"CELL = {cell!r}\n{DROP_MISSING}") == code_export
        name = run(analyst, f"ui.frame_history.get_current_df().to_pickle({str(shown)!r})\n"
                            "print(ui.frame_history.get_current_df_name(), end='')")
    # The front end keeps the user's code in front of the exported code (see live_code_export.ts):
    # a browser test reads the same text from the page.
    exported_cell = kept + code_export
    with fresh_kernel() as fresh:
        for code in before:
            run(fresh, code)
        if code_export.startswith("raise"):
            assert error_of(fresh, exported_cell) == ("NameError", NOTICE.format(name))
            assert run(fresh, f"print({name!r} in globals())") == "False\n"
        else:
            # From the top, in the notebook's order.
            for code in [*(code for code, where in after if where == ABOVE), exported_cell,
                         *(code for code, where in after if where != ABOVE)]:
                run(fresh, code)
            run(fresh, f"pd.testing.assert_frame_equal({name}, pd.read_pickle({str(shown)!r}))")
        if USERS_DF in before + [code for code, _ in after]:
            assert run(fresh, "print(df.shape, list(df.columns))") == "(1, 1) ['mine']\n"


# After the last step, the user binds the frame's name: above the frame's cell (written again at
# once, so that the run from the top leaves the user's frame to the cells below), or below it,
# reading it (the cell keeps the name the cells below read).
@pytest.mark.parametrize(("users_cell", "where", "code_export"), [
    pytest.param(USERS_DF, ABOVE, f"df_1 = {READ}\n{STEP}df_1 = df_1{DROP}\n\ndf_1", id="above"),
    pytest.param("df = df[df.Age > 30]", BELOW, f"df = {READ}\n{STEP}df = df{DROP}\n\ndf", id="below-reading-it"),
])
def test_a_name_the_user_binds_after_the_last_step_follows_the_notebooks_order(tmp_path, users_cell, where,
                                                                               code_export):
    shown = tmp_path / "shown.pickle"
    users = tmp_path / "users.pickle"
    order = ["users", "shown"] if where == ABOVE else ["shown", "users"]
    with fresh_kernel() as analyst:
        run(analyst, IMPORTS)
        run(analyst, READ)
        run(analyst, OPEN.format(count=1, cell=READ, order=order))
        assert run(analyst, f"CELL = {READ!r}\n{DROP_MISSING}") == f"df = {READ}\n{STEP}df = df{DROP}\n\ndf"
        run(analyst, users_cell, cell_id="users")
        exported = run(analyst, "print([m for m in exported if 'code_export' in m][-1]['code_export'], end='')")
        assert exported == code_export
        # A cell that binds none of its names asks and writes nothing.
        run(analyst, "x = 1\ncount = len(exported)", cell_id="users")
        assert run(analyst, "print(len(exported) == count)") == "True\n"
        run(analyst, f"ui.frame_history.get_current_df().to_pickle({str(shown)!r})\ndf.to_pickle({str(users)!r})")
        if where == BELOW:  # the user's cell computed on the interface's frame
            assert run(analyst, "print(0 < len(df) < len(ui.frame_history.get_current_df()))") == "True\n"
    with fresh_kernel() as fresh:
        cells = [users_cell, exported] if where == ABOVE else [exported, users_cell]
        for code in [IMPORTS, *cells, "after = df"]:
            run(fresh, code)
        run(fresh, f"pd.testing.assert_frame_equal(after, pd.read_pickle({str(users)!r}))")
        if where == ABOVE:
            run(fresh, f"pd.testing.assert_frame_equal(df_1, pd.read_pickle({str(shown)!r}))")


# The interfaces of the notebook's frames, each with the page of its cell (see OPEN): `attach(ui,
# cell, cell_id)`; every message and live code export of every interface's grid in `exported`, with the
# interface.
PAGES = """
import time, ipywidgets
from frameloom.setup.notebook_render_hook import ToggleRow
ORDER = {order!r}
exported = []
def rows():
    return [w for w in list(ipywidgets.widgets.widget._instances.values()) if isinstance(w, ToggleRow)]
deadline = time.monotonic() + 60
while (len(rows()) < {count} or any(row.loading for row in rows())) and time.monotonic() < deadline:
    time.sleep(0.05)
def attach(ui, cell, cell_id):
    ui.grid.set_state({{"cell_source": cell, "cell_id": cell_id}})
    def page(message):
        exported.append((ui, message))
        if message.get("type") == "flm_cell_position":
            ran, shown = ORDER.index(message["cell_id"]), ORDER.index(cell_id)
            position = "above" if ran < shown else "below" if ran > shown else "same"
            ui._cell_position_message(None, {{"type": "flm_cell_position", "request": message["request"],
                                              "position": position}})
    ui.grid.send = page
    ui.grid.observe(lambda change: exported.append((ui, change["new"])), names="live_code_export")
def drop_missing(ui):
    ui.open_step([item.label for item in ui.catalogue].index("Drop missing values"))
    ui._chosen_step.column_selectize.value = ["Age"]
    ui._chosen_step.execute_button._handle_button_msg(None, {{"event": "click"}}, [])
def cell_of(ui):
    return [m["code_export"] for shown, m in exported if shown is ui and "code_export" in m][-1]
def questions():
    return [m for _, m in exported if m.get("type") == "flm_cell_position"]
def typed(ui, label, text, column=None):
    # The step `label` run with the code the user typed (a formula for the new `column`).
    ui.open_step([item.label for item in ui.catalogue].index(label))
    step, steps = ui._chosen_step, len(ui.frame_history.transformations)
    if column is None:
        step.input_.value = text
    else:
        step.new_column_input.value, step.formula_input.value = column, text
    step.execute_button._handle_button_msg(None, {{"event": "click"}}, [])
    assert len(ui.frame_history.transformations) == steps + 1, "the step was not applied"
"""
HEAD = f"{READ}.head(100)"
SECOND_CELL = f"df_1 = {HEAD}\n{STEP}df_1 = df_1{DROP}\n\ndf_1"
FIRST_RENAMED = f"df_2 = {READ}\n{STEP}df_2 = df_2{DROP}\n\ndf_2"
LOADED = (f"{{0}} = {READ}\n{STEP}{{0}} = {{0}}{DROP}\n\n"
          f"import pandas as pd\nimport frameloom as flm\n{{1}} = {READ}\n{{1}}")
# The interface of the cell "a", below the cell "top", after a step.
STEPPED_BELOW_TOP = [("a", READ), (None, PAGES.format(order=["top", "a"], count=1)),
                     (None, f"a = rows()[0].frameloom_ui\nattach(a, {READ!r}, 'a')\ndrop_missing(a)")]
TWO_FRAMES = "a, b = sorted((row.frameloom_ui for row in rows()), key=lambda ui: -len(ui.frame_history.df))"


# Sequences in real kernels that need no page of a browser: cells run with their ids (`cell_id:
# code`, each cell's place in ORDER), then what must hold.
@pytest.mark.parametrize(("order", "cells", "check"), [
    # Two frames that no variable held: the second interface's cell binds a name that the first's
    # does not, also once the user binds the first's name above both.
    pytest.param(["top", "a", "b"], [
        ("a", READ), ("b", HEAD), (None, PAGES.format(order=["top", "a", "b"], count=2)),
        (None, f"{TWO_FRAMES}\nattach(a, {READ!r}, 'a')\nattach(b, {HEAD!r}, 'b')\ndrop_missing(a)\ndrop_missing(b)"),
        (None, "first, second = cell_of(a), cell_of(b)"),
        ("top", USERS_DF),
    ], f"""
assert first.startswith("df = ") and first.endswith("\\ndf")
assert second == {SECOND_CELL!r}
assert cell_of(a) == {FIRST_RENAMED!r} and cell_of(b) == second
assert df_2 is a.frame_history.get_current_df() and df_1 is b.frame_history.get_current_df()
assert list(df.columns) == ["mine"]
""", id="two-interfaces-never-share-a-name"),
    # "Load data" replaces the history: the one before writes no cell any more; its names in the
    # code before the load, and the loaded frame's name, follow the notebook's order.
    pytest.param(["top", "a"], [
        ("a", READ), (None, PAGES.format(order=["top", "a"], count=1)),
        (None, f"a = rows()[0].frameloom_ui\nattach(a, {READ!r}, 'a')\ndrop_missing(a)\n"
               "a.open_loader([item.label for item in a.loaders].index('Load dummy data'))\n"
               "loaded = a._chosen_loader.new_df_name_input.value\n"
               "a._chosen_loader.execute_button._handle_button_msg(None, {'event': 'click'}, [])\n"
               "count = len(exported)"),
        ("top", USERS_DF),
        ("top", "df_1 = pd.DataFrame({'mine': [2]})"),
    ], f"""
assert loaded == "df_1"
cells = [m["code_export"] for _, m in exported[count:] if "code_export" in m]
assert cells == [{LOADED.format("df_2", "df_1")!r}, {LOADED.format("df_2", "df_3")!r}], cells
assert [q["cell_id"] for q in questions()] == ["top", "top"]
assert list(df.columns) == list(df_1.columns) == ["mine"]
""", id="a-replaced-history-writes-nothing"),
    # Export to variable under the cell's own name binds no name of the user's: the cells below
    # read it, and it asks nothing.
    pytest.param(["a", "below"], [
        ("a", READ), (None, PAGES.format(order=["a", "below"], count=1)),
        (None, f"a = rows()[0].frameloom_ui\nattach(a, {READ!r}, 'a')\ndrop_missing(a)\n"
               "from frameloom.views.variable_export_view import ExportToVariableView\n"
               "view = ExportToVariableView(frame_history=a.frame_history)\nview.render()\n"
               "view.variable_name_input.value = 'df'\nassert view.execute()\nbefore = cell_of(a)"),
        ("below", "n = len(df)"),
        ("a", "x = 1"),
    ], """
assert before == cell_of(a) and cell_of(a).endswith("\\ndf") and questions() == []
assert n == len(a.frame_history.get_current_df())
""", id="export-to-variable-is-the-interfaces-own-binding"),
    # Cells that bind none of the cell's names where their text names none: a call of a function
    # of the user's that reads one, the definition of one that calls a function that binds one, a
    # star import of a module whose __all__ leaves one out. They ask nothing; a call that binds
    # one, through another function, asks.
    pytest.param(["top", "a"], [
        *STEPPED_BELOW_TOP,
        ("top", f"{RAW}\n{SETDF}\ndef size():\n    return len(df)\n{MODULE_ALL}"),
        ("top", "n = size()"),
        ("top", "def reset():\n    setdf()"),
        ("top", "from m_all import *"),
        (None, "asked = questions()"),
        ("top", "reset()"),
    ], """
assert asked == [] and n == len(a.frame_history.get_current_df()) and other == 2
assert [question["cell_id"] for question in questions()] == ["top"]
assert cell_of(a).endswith("\\ndf_1") and df is raw
""", id="a-call-or-star-import-that-binds-none-of-the-names-asks-nothing"),
    # A function is read once: defined anew under its name, it is read anew, and what was kept of
    # its old code keeps none of it alive.
    pytest.param(["top", "a"], [
        *STEPPED_BELOW_TOP,
        ("top", f"{RAW}\ndef setdf():\n    return len(df)"),
        ("top", "n = setdf()"),
        ("top", "n = setdf()"),
        (None, "asked = questions()\nimport gc, weakref\nold = weakref.ref(setdf.__code__)"),
        ("top", SETDF),
        (None, "gc.collect()\nfreed = old() is None"),
        ("top", "setdf()"),
    ], """
assert asked == [] and freed
assert [question["cell_id"] for question in questions()] == ["top"]
assert cell_of(a).endswith("\\ndf_1") and df is raw
""", id="a-function-defined-anew-is-read-anew"),
])
def test_the_names_of_the_interfaces_cells(order, cells, check):
    with fresh_kernel() as analyst:
        run(analyst, IMPORTS)
        for cell_id, code in cells:
            run(analyst, code, cell_id=cell_id)
        run(analyst, check)


# Undo, Redo and the user's cells in a notebook of cells with ids, in ORDER from the top (`MOVE`
# sets a new order: a cell moved, or one deleted); then the exported cell, and a run from the top.
STEP_, UNDO, REDO, MOVE = "step", "undo", "redo", "move"
CLICK = "a.{}_button._handle_button_msg(None, {{'event': 'click'}}, [])"
ACTIONS = {STEP_: "drop_missing(a)", UNDO: CLICK.format("undo"), REDO: CLICK.format("redo")}
FILTER = "df = df[df.Age > 30]\nn = len(df)"
SHOWN = f"df = {READ}\ndf"
STEPPED = f"{{0}} = {READ}\n{STEP}{{1}} = {{0}}{DROP}\n\n{{1}}"
TWICE = f"df = {READ}\n{STEP}df_1 = df{DROP}\n\n{STEP}df_1 = df_1{DROP}\n\ndf_1"


# The user's variables hold what they held before the run from the top (`kept`), unless the user's
# cell ran on a frame that an Undo took back since: its values then follow the cell's new code.
@pytest.mark.parametrize(("order", "actions", "code_export", "kept"), [
    pytest.param(["a"], [STEP_, UNDO], SHOWN, [], id="no-binding-every-step-undone"),
    pytest.param(["a", "b"], [STEP_, UNDO, ("b", FILTER)], SHOWN, ["df", "n"],
                 id="every-step-undone-then-a-cell-below-reads-the-name"),
    pytest.param(["a", "b"], [STEP_, ("b", FILTER), UNDO], SHOWN, [],
                 id="a-cell-below-reads-the-name-then-every-step-undone"),
    pytest.param(["a", "b"], [STEP_, UNDO, REDO], STEPPED.format("df", "df"), [], id="no-binding-undo-and-redo"),
    pytest.param(["a", "b"], [STEP_, UNDO, ("b", FILTER), REDO], STEPPED.format("df", "df_1"), ["df", "n"],
                 id="redo-after-a-binding-below"),
    pytest.param(["a", "b"], [STEP_, STEP_, UNDO, UNDO, ("b", FILTER), REDO, REDO], TWICE, ["df", "n"],
                 id="two-steps-redone-after-a-binding-below"),
    pytest.param(["top", "a"], [STEP_, ("top", USERS_DF), UNDO], "df_1 = pd.read_csv(flm.titanic_csv)\ndf_1",
                 ["df"], id="undo-after-a-binding-above"),
    pytest.param(["top", "a"], [STEP_, UNDO, ("top", USERS_DF), REDO], STEPPED.format("df_1", "df_1"), ["df"],
                 id="redo-after-a-binding-above"),
    # A cell binds the name again to a frame the interface saw before: its place decides, not the value.
    # A cell of IPython's own syntax is read as IPython runs it.
    pytest.param(["top", "a", "b"], [("top", RAW), STEP_, ("b", "%pwd\ndf = raw"), (MOVE, ["imports", "top", "b", "a"]),
                                     ("b", "%pwd\ndf = raw")],
                 STEPPED.format("df_1", "df_1"), ["df", "raw"], id="a-cell-below-moved-above-and-run-again"),
    pytest.param(["top", "a", "b"], [("top", RAW), STEP_, ("b", "df = raw"), (MOVE, ["imports", "top", "c", "a", "b"]),
                                     ("c", "df = raw"), (MOVE, ["imports", "top", "c", "a"])],
                 STEPPED.format("df_1", "df_1"), ["df", "raw"], id="a-cell-below-copied-above-run-and-deleted"),
    # Bindings that Python's reading of the cell does not show, and one in another spelling that
    # Python reads as the name (`ｄｆ`, fullwidth, is df): placed by where the cell stands too.
    *(pytest.param(["top", "a", "b"], [("top", RAW), STEP_, ("b", code), (MOVE, ["imports", "top", "b", "a"]),
                                       ("b", code)],
                   STEPPED.format("df_1", "df_1"), ["df", "raw"], id=f"{binding}-moved-above")
      for binding, code in [("a-magic", "%time df = raw"), ("a-binding-in-another-spelling", "ｄｆ = raw"),
                            ("a-functions-global", "def setdf():\n    global df\n    df = raw\nsetdf()"),
                            ("a-walrus-in-a-comprehension", "[df := r for r in [raw]]")]),
    # Bindings that the cell's text does not name: a call of a function of the user's that stores
    # the name as a global (through another one), a star import of a module that holds it.
    *(pytest.param(["top", "a", "b"], [("top", top), STEP_, ("b", code), (MOVE, ["imports", "top", "b", "a"]),
                                       ("b", code)],
                   STEPPED.format("df_1", "df_1"), ["df", "raw"], id=f"{binding}-moved-above")
      for binding, top, code in [("a-call-of-the-users-function", f"{RAW}\n{SETDF}", "setdf()"),
                                 ("a-call-through-another-function", f"{RAW}\n{SETDF}\ndef reset():\n    setdf()",
                                  "reset()"),
                                 ("a-star-import", f"{RAW}\n{MODULE_DF}", "from m_df import *")]),
])
def test_undo_redo_and_cells_that_bind_the_name_follow_the_notebooks_order(tmp_path, order, actions, code_export,
                                                                         kept):
    assert replay(tmp_path, order, actions, kept) == code_export


def replay(tmp_path, order, actions, kept):
    """Runs `actions` on the interface of the cell "a" in a notebook of the cells `order`; then
    runs the notebook from the top in a fresh kernel, where the cell gives the interface's frame
    and the variables `kept` what they held. The cell's text."""
    order = ["imports", *order]
    cells = {"imports": IMPORTS, "a": READ}
    with fresh_kernel() as analyst:
        run(analyst, IMPORTS, cell_id="imports")
        run(analyst, READ, cell_id="a")
        run(analyst, f"{PAGES.format(order=order, count=1)}\na = rows()[0].frameloom_ui\nattach(a, {READ!r}, 'a')")
        for action in actions:
            if isinstance(action, str):
                run(analyst, ACTIONS[action])
            elif action[0] == MOVE:
                order = action[1]
                run(analyst, f"ORDER[:] = {order!r}")
            else:
                cells[action[0]] = action[1]
                run(analyst, action[1], cell_id=action[0])
        exported = run(analyst, "print(([m['code_export'] for _, m in exported if 'code_export' in m] or [''])[-1], "
                                "end='')")
        cells["a"] = exported
        name = exported.rsplit("\n", 1)[-1]
        run(analyst, f"import pickle\npickle.dump({{k: globals()[k] for k in {kept!r}}}, "
                     f"open({str(tmp_path / 'kept')!r}, 'wb'))\n"
                     f"a.frame_history.get_current_df().to_pickle({str(tmp_path / 'shown')!r})")
    with fresh_kernel() as fresh:
        for cell_id in (cell_id for cell_id in order if cell_id in cells):
            run(fresh, cells[cell_id])
            if cell_id == "a":
                run(fresh, f"pd.testing.assert_frame_equal({name}, pd.read_pickle({str(tmp_path / 'shown')!r}))")
        run(fresh, f"import pickle\nfor k, v in pickle.load(open({str(tmp_path / 'kept')!r}, 'rb')).items():\n"
                   "    assert v.equals(globals()[k]) if hasattr(v, 'equals') else v == globals()[k], k")
    return exported


# Code the user typed names the frame as the cell did when it ran; the cell renames it: by a
# binding above, by a result beside a name the user bound below, by Redo after a binding above.
# The typed code's names follow, as the steps' own code does; text, attributes and keyword
# arguments that read like the name stay.
EXPRESSION = "df.head(50).assign(note='df', n=__import__('types').SimpleNamespace(df=1).df)"
STATEMENTS = 'df.loc[df["Age"] < 18, "is_adult"] = False\ndf["note"] = f"{len(df)} df"'
COLUMN = 'df["new_column"] = df["Fare"] * 2'
FORMULA = 'Fare / df["Fare"].max()'
TYPED = {
    "expression": f"typed(a, 'Custom code', {EXPRESSION!r})",
    "statements": f"typed(a, 'Custom code', {STATEMENTS!r})",
    "column": f"typed(a, 'Column from own code', {COLUMN!r})",
    "formula": f"typed(a, 'New column from formula', {FORMULA!r}, column='share')",
}
ACTIONS.update(TYPED)
# Each step's comment, and its code with the names of its input ({0}) and its result ({1}); code
# that changes its frame in place changes a copy where the result goes by another name. The comment
# quotes the typed code as the cell's code reads it: under its input's name now.
TYPED_CODE = {
    "expression": ("# Step: Python code: {0}.head(50).assign(note='df', n=__import__('types').SimpleNamespace(df=1).df)",
                   "{1} = {0}.head(50).assign(note='df', n=__import__('types').SimpleNamespace(df=1).df)"),
    "statements": ('# Step: Python code: {0}.loc[{0}["Age"] < 18, "is_adult"] = False\n# {0}["note"] = f"{{len({0})}} df"',
                   '{1}.loc[{1}["Age"] < 18, "is_adult"] = False\n{1}["note"] = f"{{len({1})}} df"'),
    "column": ('# Step: Create column via formula {0}["new_column"] = {0}["Fare"] * 2', '{1}["new_column"] = {1}["Fare"] * 2'),
    "formula": ("# Step: Create new column share from formula 'Fare / {0}[\"Fare\"].max()'",
                "{1}['share'] = {1}['Fare'] / {1}[\"Fare\"].max()"),
}
# "Edit last step" and Execute as it is: the step runs again, and the cell stays as it was.
EDIT = "edit"
ACTIONS[EDIT] = ("a.frame_history._open_edit_last_transformation()\nstep = a.frame_history.transformations[-1]\n"
                 "record = step.result\nstep.execute_button._handle_button_msg(None, {'event': 'click'}, [])\n"
                 "assert step.result is not record, 'the step did not run again'")
RENAMINGS = {
    "binding-above": lambda kind: [kind, ("top", USERS_DF)],
    "binding-above-edit-execute-as-it-is": lambda kind: [kind, ("top", USERS_DF), EDIT],
    "binding-below-then-a-step": lambda kind: [STEP_, ("b", FILTER), kind],
    "undo-binding-above-redo": lambda kind: [kind, UNDO, ("top", USERS_DF), REDO],
    "undo-binding-above-redo-edit-execute-as-it-is": lambda kind: [kind, UNDO, ("top", USERS_DF), REDO, EDIT],
}


@pytest.mark.parametrize("renaming", list(RENAMINGS))
@pytest.mark.parametrize("kind", list(TYPED))
def test_code_the_user_typed_follows_the_frames_names(tmp_path, kind, renaming):
    below = renaming == "binding-below-then-a-step"
    comment, code = TYPED_CODE[kind]
    if below:
        before, names = f"df = {READ}\n{STEP}df = df{DROP}\n\n", ("df", "df_1")
    else:
        before, names = f"df_1 = {READ}\n", ("df_1", "df_1")
    copy = f"{names[1]} = {names[0]}.copy()\n" if kind != "expression" and names[0] != names[1] else ""
    cell = f"{before}{comment.format(*names)}\n{copy}{code.format(*names)}\n\n{names[1]}"
    assert replay(tmp_path, ["top", "a", "b"], RENAMINGS[renaming](kind), ["df", "n"] if below else ["df"]) == cell


# Typed code whose names Python's scoping gives to the code itself (a parameter, a keyword, a class
# body, a function's local) keeps them when the cell takes a name beside one bound above; a global
# of a function, a walrus in a comprehension, `@df` in a string, a plain name of a pd.eval
# expression, a class body's read before its own binding and every binding form name the frame,
# and follow. The cell's new name is one that its typed code does not use. The step's comment quotes
# the typed code as the cell's code reads it (an expression's code binds its value to the frame's
# name). A case's third item is a cell that the notebook runs first.
SCOPED = {
    "parameter-and-keyword": ("def clean(df):\n    return df.head(4)\ndf = clean(df=df)",
                              "def clean(df):\n    return df.head(4)\n{0} = clean(df={0})"),
    "lambda-parameter": ("df.pipe(lambda t, df: t.head(df), df=3)", "{0} = {0}.pipe(lambda t, df: t.head(df), df=3)"),
    "class-body": ("class A:\n    df = 3\ndf = df.head(A.df)", "class A:\n    df = 3\n{0} = {0}.head(A.df)"),
    "function-local": ("def f():\n    df = 2\n    return df\ndf = df.head(f())",
                       "def f():\n    df = 2\n    return df\n{0} = {0}.head(f())"),
    "global-in-a-function": ("def setdf():\n    global df\n    df = df.head(5)\nsetdf()",
                             "def setdf():\n    global {0}\n    {0} = {0}.head(5)\nsetdf()"),
    "walrus-in-a-comprehension": ("rows = [df := d.head(7) for d in [df]]", "rows = [{0} := d.head(7) for d in [{0}]]"),
    "query-at-name": ("df.query('Fare > @df.Fare.mean()')", "{0} = {0}.query('Fare > @{0}.Fare.mean()')"),
    "a-name-of-the-typed-code": ("df_1 = df.head(3)\ndf = pd.concat([df, df_1])",
                                 "df_1 = {0}.head(3)\n{0} = pd.concat([{0}, df_1])"),
    "pd-eval-plain-names": ("df.assign(twice=pd.eval('df.Fare * 2'))", "{0} = {0}.assign(twice=pd.eval('{0}.Fare * 2'))"),
    "pd-eval-given-its-names": ("df.assign(twice=pd.eval('df.Fare * 2', local_dict={'df': df}))",
                                "{0} = {0}.assign(twice=pd.eval('df.Fare * 2', local_dict={{'df': {0}}}))"),
    "query-string-held-in-a-variable": ("cond = 'Fare > @df.Fare.mean()'\ndf = df.query(cond)",
                                        "cond = 'Fare > @{0}.Fare.mean()'\n{0} = {0}.query(cond)"),
    "query-strings-joined": ("df.query(f'Fare > @df.Fare.mean() and Age > {2 + 1}' + ' and Sex == \"male\"')",
                             "{0} = {0}.query(f'Fare > @{0}.Fare.mean() and Age > {{2 + 1}}' + ' and Sex == \"male\"')"),
    "class-body-reads-before-binding": ("class Cfg:\n    df = df.head(2)\ndf = Cfg.df",
                                        "class Cfg:\n    df = {0}.head(2)\n{0} = Cfg.df"),
    # pandas' eval reached by the names the code's imports give it, or through a conditional; a
    # string in a function reads that function's locals, then the notebook's (not a variable of a
    # function around it); a call told where to read keeps its names as written.
    "pd-eval-imported-under-another-name": ("from pandas import eval as pe\ndf = df.assign(twice=pe('df.Fare * 2'))",
                                            "from pandas import eval as pe\n{0} = {0}.assign(twice=pe('{0}.Fare * 2'))"),
    "pandas-imported-under-another-name": ("import pandas as pnd\ndf = df.assign(twice=pnd.eval('df.Fare * 2'))",
                                           "import pandas as pnd\n{0} = {0}.assign(twice=pnd.eval('{0}.Fare * 2'))"),
    "pd-eval-in-a-function-inside-another": (
        "def outer():\n    df = 0\n    def inner(): return pd.eval('df.Fare * 2')\n    return inner()\n"
        "df = df.assign(twice=outer())",
        "def outer():\n    df = 0\n    def inner(): return pd.eval('{0}.Fare * 2')\n    return inner()\n"
        "{0} = {0}.assign(twice=outer())"),
    "query-in-a-function-inside-another": (
        "def outer(t):\n    df = 0\n    def inner(): return t.query('Fare > @df.Fare.mean()')\n    return inner()\n"
        "df = outer(df)",
        "def outer(t):\n    df = 0\n    def inner(): return t.query('Fare > @{0}.Fare.mean()')\n    return inner()\n"
        "{0} = outer({0})"),
    "pd-eval-through-a-conditional": ("df.assign(twice=pd.eval('df.Fare * 2' if len(df) else '0'))",
                                      "{0} = {0}.assign(twice=pd.eval('{0}.Fare * 2' if len({0}) else '0'))"),
    "query-told-where-to-read": ("df.query('Fare > @df', local_dict={'df': 30})",
                                 "{0} = {0}.query('Fare > @df', local_dict={{'df': 30}})"),
    # Literals, their escapes and joins as Python reads them.
    "query-with-an-escaped-quote": ('df.query(r"Name != \'O\\\'Brien\' and Fare > @df.Fare.mean()")',
                                    '{0} = {0}.query(r"Name != \'O\\\'Brien\' and Fare > @{0}.Fare.mean()")'),
    "query-of-literals-written-one-after-another": ("df.query('Fare > @' 'df.Fare.mean()')",
                                                    "{0} = {0}.query('Fare > @' '{0}.Fare.mean()')"),
    # An augmented assignment in a class body reads the notebook's name before it binds the class's.
    "class-body-augmented-assignment": ("class A:\n    df *= 1\ndf = A.df.head(3)",
                                        "class A:\n    df = {0}; df *= 1\n{0} = A.df.head(3)"),
    "match-mapping-rest": ("match {'rows': df}:\n    case {**df}:\n        df = df['rows'].head(3)",
                           "match {{'rows': {0}}}:\n    case {{**{0}}}:\n        {0} = {0}['rows'].head(3)"),
    "dotted-import": ("frame = df\nimport df.sub\ndf = df.sub.first_rows(frame)",
                      "frame = {0}\nimport df.sub as {0}, df as {0}\n{0} = {0}.sub.first_rows(frame)",
                      module_beside("df.sub", "def first_rows(t):\n    return t.head(3)\n")),
    # Python reads a name in its NFKC form: `ｄｆ` (fullwidth) is df, `ｄｆ_1` is df_1.
    "another-spelling": ("ｄｆ.head(3)", "{0} = {0}.head(3)"),
    "query-at-name-in-another-spelling": ("ｄｆ.query('Fare > @ｄｆ.Fare.mean()')",
                                          "{0} = {0}.query('Fare > @{0}.Fare.mean()')"),
    "a-name-of-the-typed-code-in-another-spelling": ("ｄｆ_1 = ｄｆ.head(3)\nｄｆ = pd.concat([ｄｆ, ｄｆ_1])",
                                                     "ｄｆ_1 = {0}.head(3)\n{0} = pd.concat([{0}, ｄｆ_1])"),
}


def is_expression(text):
    try:
        compile(text, "<typed>", "eval")
    except SyntaxError:
        return False
    return True


@pytest.mark.parametrize("case", list(SCOPED))
def test_typed_code_keeps_its_meaning_when_the_cell_takes_a_name_beside_one_bound_above(tmp_path, case):
    text, code, *setup = SCOPED[case]
    name = "df_2" if case.startswith("a-name-of-the-typed-code") else "df_1"
    quoted = code.format(name).removeprefix(f"{name} = ") if is_expression(text) else code.format(name)
    comment = "# Step: Python code: " + quoted.replace("\n", "\n# ")
    cell = f"{name} = {READ}\n{comment}\n{code.format(name)}\n\n{name}"
    actions = [*(("setup", first) for first in setup), f"typed(a, 'Custom code', {text!r})", ("top", USERS_DF)]
    ACTIONS.update({action: action for action in actions if isinstance(action, str)})
    assert replay(tmp_path, ["setup", "top", "a"] if setup else ["top", "a"], actions, ["df"]) == cell


# A formula names the frame in another spelling that Python reads as its name: it follows the
# cell's new name, also once the step is undone, redone after the binding and run again.
FORMULA_IN_ANOTHER_SPELLING = "typed(a, 'New column from formula', 'ｄｆ.Fare.max() - Fare', column='gap')"


@pytest.mark.parametrize("renaming", ["binding-above", "undo-binding-above-redo-edit-execute-as-it-is"])
def test_a_formula_follows_the_frames_name_in_another_spelling(tmp_path, renaming):
    ACTIONS[FORMULA_IN_ANOTHER_SPELLING] = FORMULA_IN_ANOTHER_SPELLING
    cell = (f"df_1 = {READ}\n# Step: Create new column gap from formula 'df_1.Fare.max() - Fare'\n"
            "df_1['gap'] = df_1.Fare.max() - df_1['Fare']\n\ndf_1")
    assert replay(tmp_path, ["top", "a"], RENAMINGS[renaming](FORMULA_IN_ANOTHER_SPELLING), ["df"]) == cell
