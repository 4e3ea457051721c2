"""Steps and a stand-in interface shell for the frame history tests."""
import contextlib
import re

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config
from frameloom.frame_history import DfManager
from frameloom.helper import DF_NEW, DF_OLD, Transformation
from frameloom.widgets.grid import Grid


def manager(df, undo_levels=5, live=True, **kwargs):
    """A manager for `df`, known as "df", built under the given options."""
    config.set_option("global.undo_levels", undo_levels)
    config.set_option("global.show_live_code_export", live)
    kwargs.setdefault("symbols", {"df": df})
    kwargs.setdefault("df_name", "df")
    return DfManager(df, **kwargs)


class CodeStep(Transformation):
    """A step whose code is given; the step base runs it and fills `result`."""

    def __init__(self, frame_history, code, description="step", **kwargs):
        super().__init__(frame_history=frame_history, **kwargs)
        self.code = code
        self.description = description
        self.shown_in = []

    def get_code(self):
        return self.code

    def get_description(self):
        return self.description

    def add_to(self, outlet):
        self.shown_in.append(outlet)


class ResultStep(CodeStep):
    """A step whose result frame is given (as steps with `get_result_df` do)."""

    def __init__(self, frame_history, result_df, code="", **kwargs):
        super().__init__(frame_history, code, **kwargs)
        self.result_df = result_df

    def get_result_df(self):
        return self.result_df


def marker_step(frame_history, label, new_df_name=None):
    """A step that adds the column "step" holding `label`, so a frame tells which step made it."""
    code = f"{DF_NEW} = {DF_OLD}.assign(step={label!r})"
    return CodeStep(frame_history, code, description=f"<b>{label}</b>", new_df_name=new_df_name)


def trail_step(frame_history, label, new_df_name=None):
    """A step that appends `label` to the column "trail": a frame tells every step that made
    it, in order (the frame it starts from needs the column)."""
    code = f"{DF_NEW} = {DF_OLD}.assign(trail={DF_OLD}['trail'] + {label!r})"
    step = CodeStep(frame_history, code, description=f"<b>{label}</b>", new_df_name=new_df_name)
    step.label = label
    return step


def run_export(m, initial):
    """Run the manager's exported code from the caller's frame `initial`: the frame it makes."""
    namespace = {"pd": __import__("pandas"), m._original_df_name: initial}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the export is code to run
    return namespace[m.get_current_df_name()]


class Shell:
    """The interface shell as the manager sees it: a grid widget, outlets, a change hook."""

    def __init__(self, log=None):
        # Shown in a cell, as far as the manager asks.
        self.grid = Grid(cell_id="shown")
        self.side_window_outlet = object()
        self.full_parent_modal_outlet = ipywidgets.VBox()
        self.log = [] if log is None else log

    def df_did_change(self):
        self.log.append("shell")


class TabSection:
    def __init__(self, log):
        self.log = log

    def df_did_change(self):
        self.log.append("tabs")


def interface(df, **kwargs):
    """A manager with a shell, as the interface builds it; `df` is the user's variable "df"."""
    m = manager(df, **kwargs)
    m.register_wrangler(Shell())
    return m


def readable(code):
    """Step code with the frame placeholders read as `df` (input) and `out` (result)."""
    return code.replace(DF_OLD, "df").replace(DF_NEW, "out")


def run_exported(m, df):
    """The history's exported code run on a copy of the user's frame `df`, as a notebook
    runs it: the frame it makes."""
    namespace = {"pd": pd, "np": np, "df": df.copy()}
    exec(m.get_transformations_code(), namespace)  # noqa: S102 - the exported code
    return namespace[m.get_current_df_name()]


def shown_message(step):
    """The text of the message the step shows to the user ("" when none)."""
    return " ".join(w.value for w in step._panel.messages.children)


# pandas 3.1 deprecates `inplace=True` where it only rebinds the frame (drop, sort_values ...;
# its whatsnew, "deprecation-inplace"): such code still runs, and warns.
INPLACE_DEPRECATED = tuple(int(part) for part in pd.__version__.split(".")[:2]) >= (3, 1)


def inplace_notice(method):
    """A pattern of what a step says once it ran code that passes inplace=True to `method`
    ("DataFrame.drop"): the deprecation, from pandas 3.1 on; nothing before, nor for None."""
    if not INPLACE_DEPRECATED or method is None:
        return ""
    return (re.escape("The step was applied, but its code uses what is deprecated; the exported code gives the "
                      "same warning in your notebook:<br>")
            + rf"<b>Pandas4Warning:</b> The inplace keyword in {re.escape(method)} is deprecated[^<]*")


def inplace_warning(method):
    """Where exported code passes inplace=True to `method`: the warning pandas 3.1 gives
    when the notebook runs it (None: no such call)."""
    if not INPLACE_DEPRECATED or method is None:
        return contextlib.nullcontext()
    return pytest.warns(DeprecationWarning, match=f"The inplace keyword in {re.escape(method)} is deprecated")
