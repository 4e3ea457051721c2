"""The row and table steps, built, used and closed, free the frames they were built on:
ipywidgets keeps every open widget, and a widget that reaches a step keeps its frame."""
import weakref

import ipywidgets
import pandas as pd
import pytest

from frame_history_support import Shell, manager
from conftest import collect_garbage


def sort_with_a_deleted_row(m):
    from frameloom.transformations.order_rows_step import SortTransformer

    step = SortTransformer(m)
    step.sort_section.add_selector_button.click()
    step.sort_section.get_selectors()[-1].delete_selector_button.click()
    return step


def dedupe(m):
    from frameloom.transformations.dedupe_rows_step import DropDuplicatesTransformer

    return DropDuplicatesTransformer(m)


def drop_missing(m):
    from frameloom.transformations.discard_blank_rows_step import DropNaTransformation

    return DropNaTransformation(m)


def melt(m):
    from frameloom.transformations.unpivot_step import MeltTransformation

    return MeltTransformation(m, column="a")


def resample(m):
    from frameloom.transformations.resample_step import ChangeDatetimeFrequency

    return ChangeDatetimeFrequency(m)


def own_code_showing_a_value(m):
    from frameloom.transformations.user_snippet_step import CustomCode

    step = CustomCode(m)
    step.input_.value = "df.shape"
    return step


@pytest.mark.parametrize("build", [sort_with_a_deleted_row, dedupe, drop_missing, melt, resample,
                                   own_code_showing_a_value])
def test_steps_built_and_closed_free_their_frames(build):
    refs = []
    for _ in range(5):
        df = pd.DataFrame({"a": [1, 2], "t": pd.to_datetime(["2024-01-01", "2024-01-02"])})
        refs.append(weakref.ref(df))
        m = manager(df, symbols={"df": df})
        shell = Shell()
        m.register_wrangler(shell)
        step = build(m)
        step.add_to(ipywidgets.VBox())
        step.execute()
        step.close()
        for view in shell.full_parent_modal_outlet.children:
            view.close()
        m.transformations.clear()
    del step, df, m, shell
    collect_garbage()
    assert all(ref() is None for ref in refs)
