"""Column steps opened on a frame of 20,000 columns: build and render each (goal < 0.5 s).

The time from the shell's click to a filled window: the step's constructor and render(),
with the widget messages to the front end taken by a recording comm."""
import comm
import numpy as np
import pandas as pd

from common import best_of, report
from frameloom import config
from step_runs import manager_of

COLUMNS = 20_000
GOAL = 0.5


class Comm:
    """Takes the widget messages and drops them, as a front end that is not looking would."""

    kernel = object()
    comm_id = "bench"

    def __init__(self, **_):
        pass

    def send(self, *args, **kwargs):
        pass

    def on_msg(self, callback):
        pass

    def close(self, *args, **kwargs):
        pass


def steps():
    from frameloom.transformations.category_codes_step import LabelEncoder
    from frameloom.transformations.date_parts_step import DatetimeAttributesTransformer
    from frameloom.transformations.derived_field_step import ColumnFormulaTransformation
    from frameloom.transformations.duplicate_field_step import CopyColumn
    from frameloom.transformations.fill_gaps_step import ReplaceMissingValues
    from frameloom.transformations.indicator_columns_step import OneHotEncoderTransformation
    from frameloom.transformations.relabel_step import RenameColumnTransformation, RenameMultipleColumnsTransformation
    from frameloom.transformations.tidy_headers_step import CleanColumnNames

    return {
        "new column from formula": ColumnFormulaTransformation,
        "rename columns": RenameMultipleColumnsTransformation,
        "rename column": lambda m: RenameColumnTransformation(m, column="c0"),
        "date parts": DatetimeAttributesTransformer,
        "fill missing values": ReplaceMissingValues,
        "label encoding": LabelEncoder,
        "one-hot encoding": OneHotEncoderTransformation,
        "copy column": CopyColumn,
        "clean column names": lambda m: CleanColumnNames(frame_history=m),
    }


def run():
    config.reset_options()
    comm.create_comm = Comm
    rng = np.random.default_rng(0)
    df = pd.DataFrame(rng.random((10, COLUMNS)), columns=[f"c{i}" for i in range(COLUMNS)])
    df["when"] = pd.date_range("2024-01-01", periods=10)
    m = manager_of(df)

    def opener(build):
        def open_step():
            step = build(m)
            step.render()
            step.close()

        return open_step

    for label, build in steps().items():
        seconds = best_of(opener(build), repeat=3)
        report(f"{label}: build and render (ms)", seconds * 1e3)
        report(f"{label}: share of the {GOAL:g} s goal", seconds / GOAL, "x")
