"""Step base: real steps run with a click on Execute against their own pandas code run directly, on 10k and 1M rows (goal: fixed cost <= 1 ms).

Each step is set up as a user sets it; its pandas code is the step's own code, run on the frame
in pandas' copy-on-write mode as the step base runs it. Runs alternate (the code alone, then a
new step clicked), so that drift of the machine hits both alike; each figure is the median of
the runs. The fixed cost is the step's median minus the code's: what the step base, the step's
validation and code generation and the frame history add to a click. The last rows run the
click through the real interface shell (grid, buttons, side window) instead of a shell that
shows nothing.
"""
import statistics

import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from frameloom.helper import DF_NEW, DF_OLD
from step_runs import manager_of, table_columns, timed_execute, undo_window

RUNS = 15


def filter_rows(m):
    from frameloom.transformations.row_filter_step import FilterTransformer

    step = FilterTransformer(m)
    row = step.condition_section.get_selectors()[0]
    row.test_select_column("c0")
    row.condition_dropdown.value = ">"
    row.condition.formula_input.value = "0.5"
    return step


def sort_rows(m):
    from frameloom.transformations.order_rows_step import SortTransformer

    return SortTransformer(m, column="c1")


def fill_missing(m):
    from frameloom.transformations.fill_gaps_step import ReplaceMissingValues

    step = ReplaceMissingValues(m)
    step.type_dropdown.label = "Custom value"
    step.column.value = ["c0", "c1"]
    step.type_option.value.test_set_value("0")
    return step


def to_float(m):
    from frameloom.transformations.type_cast_step import DtypeTransformer

    step = DtypeTransformer(m, column="k")
    step.test_set_target_dtype("float64")
    return step


def copy_column(m):
    from frameloom.transformations.duplicate_field_step import CopyColumn

    step = CopyColumn(m, column="c0")
    step.new_column_name_input.value = "c0 copy"
    return step


def drop_duplicates(m):
    from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer

    step = DropDuplicatesTransformer(m)
    step.column_selectize.value = ["k"]
    return step


def own_code(m):
    from frameloom.transformations.user_snippet_step import CustomCode

    step = CustomCode(m)
    step.input_.value = "df[df['c1'] < 0.5]"
    return step


STEPS = {"filter rows": filter_rows, "sort": sort_rows, "fill missing values": fill_missing,
         "change data type": to_float, "copy a column": copy_column, "drop duplicates": drop_duplicates,
         "own code": own_code}


def pandas_code(step):
    """The step's own code as the user would run it on `df`, the result in `result`."""
    code = step.get_code().replace(DF_NEW, "result").replace(DF_OLD, "df")
    if "result" not in code:
        code = f"df = df.copy(deep=False)\n{code}\nresult = df"  # a step that changes its input's copy
    return compile(code, "<pandas>", "exec")


def interleaved(df, build, m, results):
    t_direct, t_step = [], []
    direct = pandas_code(build(m))
    for _ in range(RUNS):
        namespace = {"df": df, "pd": pd, "np": np}
        with pd.option_context("mode.copy_on_write", True):
            t_direct.append(best_of(lambda: exec(direct, namespace), repeat=1))  # noqa: S102 - the step's code
        results.append(namespace["result"])
        # The step is built when the user opens it; the click on "Execute" runs it.
        t_step.append(timed_execute(m, build(m), results=results))
    return statistics.median(t_direct), statistics.median(t_step)


def in_shell(df, build):
    """The click on Execute in the real shell: the step shown in the side window, the grid
    and buttons updated, the live code export sent."""
    from frameloom.wrangler import create_dataframe_ui

    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    ui.show_ui()
    m = ui.frame_history
    times, results = [], undo_window()
    for _ in range(RUNS):
        step = build(m)
        step.add_to(ui.side_window_outlet)
        ui._chosen_step = step
        times.append(timed_execute(m, step, results=results))
    return statistics.median(times)


def run():
    config.reset_options()
    rng = np.random.default_rng(0)
    frames = {rows: pd.DataFrame(table_columns(rows, 3, rng)) for rows in (10_000, 1_000_000)}
    worst = 0.0
    for rows, df in frames.items():
        for label, build in STEPS.items():
            m = manager_of(df)
            direct, step = interleaved(df, build, m, undo_window())
            fixed = (step - direct) * 1e3
            worst = max(worst, fixed) if rows == 10_000 else worst
            report(f"{label}, {rows:,} rows: pandas code alone (ms)", direct * 1e3)
            report(f"{label}, {rows:,} rows: click on Execute (ms)", step * 1e3)
            report(f"{label}, {rows:,} rows: fixed cost (ms, goal <= 1)", fixed)
    report("largest fixed cost at 10,000 rows (ms, goal <= 1)", worst)
    df = frames[10_000]
    for label in ("filter rows", "sort"):
        report(f"{label}, 10,000 rows: click on Execute in the real shell (ms)", in_shell(df, STEPS[label]) * 1e3)
