"""The frame copy step: its window, code and description, and the copy under a new name."""
import ipywidgets
import pandas as pd

from frameloom.helper import DF_NEW, DF_OLD
from frameloom.transformations.frame_clone_step import CopyDataframe
from frame_history_support import Shell, manager


def test_copy_dataframe_copies_the_frame_under_the_new_name():
    df = pd.DataFrame({"a": [1, 2]})
    symbols = {"df": df}
    m = manager(df, symbols=symbols)
    m.register_wrangler(Shell())
    step = CopyDataframe(m)
    outlet = ipywidgets.VBox()
    step.add_to(outlet)
    assert "Copy Dataframe" in step._panel.title.value
    assert step._panel.content.children == (step.new_df_name_input,)
    assert (step.get_code(), step.get_description()) == (f"{DF_NEW} = {DF_OLD}.copy()", "Copy Dataframe")
    step.new_df_name_input.value = "df_copy"
    step.execute_button.click()
    assert m.get_current_df_name() == "df_copy"
    assert symbols["df_copy"] is not df and symbols["df_copy"].equals(df) and symbols["df"] is df
    assert "\ndf_copy = df.copy()\n" in m.get_transformations_code()
