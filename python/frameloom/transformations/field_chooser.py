"""The steps' picker of several columns."""
from frameloom.helper import DF_OLD, FrameloomError, string_to_code
from frameloom.widgets import Multiselect

NO_COLUMNS_SELECTED = "No columns are selected.<br>Please select one or multiple columns"


class ColumnsSelector(Multiselect):
    """Choose columns of the step's frame. `value` is the list of the chosen labels, in the
    frame's order of choice; `get_columns_code()` the list as code, `get_df_code()` the
    chosen columns of `DF_OLD` as code that is a frame and a valid assignment target."""

    def __init__(self, transformation=None, *, width="lg", focus_after_init=False, set_all_columns_as_default=False,
                 on_change=None, df=None, **kwargs):
        self.transformation = transformation
        if df is None:
            df = transformation.get_df()
        columns = list(df.columns)
        super().__init__(options=[(str(column), column) for column in columns],
                         value=columns if set_all_columns_as_default else [], placeholder="Choose column(s)",
                         focus_after_init=focus_after_init, width=width or "lg", on_change=on_change, **kwargs)

    def has_column_names(self):
        return True

    def get_columns_code(self):
        return string_to_code(list(self.value))

    def get_df_code(self):
        if not self.value:
            raise FrameloomError(NO_COLUMNS_SELECTED)
        return f"{DF_OLD}[{self.get_columns_code()}]"
