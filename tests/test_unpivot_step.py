"""The melt step: its picture, the id columns, its code run in the history and its
description."""
import pandas as pd
import pytest

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.unpivot_step import MeltTransformation
from frame_history_support import interface, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"region": ["n", "s"], "year": [2023, 2024], "<q>": [1, 2], "sales": [3.5, 4.5]})


@pytest.mark.parametrize(("preset", "chosen", "id_vars", "names"), [
    pytest.param(None, None, [], "", id="no-id-column"),
    pytest.param("year", None, ["year"], "year", id="preset-column"),
    pytest.param(None, ["region", "<q>"], ["region", "<q>"], "region, &lt;q&gt;", id="two-ids-in-chosen-order"),
])
def test_melt_code_description_and_result(df, preset, chosen, id_vars, names):
    m = interface(df)
    step = MeltTransformation(m, column=preset)
    if chosen is not None:
        step.field_chooser.value = chosen
    assert step.field_chooser.value == id_vars
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.melt(id_vars={id_vars!r})"
    assert step.get_description() == f"<b>Melt columns</b> based on the id columns {names}"
    step.execute()
    assert shown_message(step) == ""
    pd.testing.assert_frame_equal(m.get_current_df(), df.melt(id_vars=id_vars))


def test_the_window_shows_the_picture_and_the_id_choice(df):
    step = MeltTransformation(interface(df))
    shown = []
    for _ in range(2):
        step.render()
        shown.append([getattr(w, "value", w) for w in step._panel.content.children])
    assert shown[0] == shown[1]
    image, text, heading, chooser, rename = step._panel.content.children
    assert image is step.explanation_image and chooser is step.field_chooser and rename is step.rename_df_group
    assert bytes(image.value[:6]) == b"\x89PNG\r\n" and image.format == "png"
    assert "frameloom-hint-img" in image._dom_classes
    assert (text.value, heading.value) == ("Melts all columns except the id column(s).", "<h4>Select id column(s):</h4>")
