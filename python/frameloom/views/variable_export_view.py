"""The view that stores the interface's current frame in a variable of the notebook."""
import ipywidgets as widgets

from frameloom.helper import (FrameloomError, Viewable, _check_new_frame_name, _default_name_still_free, escape,
                              free_variable_name, notification)


class ExportToVariableView(Viewable):
    """Store the current dataframe under a name of the user's choice among the kernel's
    variables: a copy, so that later changes to the variable leave the history alone. The
    name proposed holds nothing, so that the default never replaces a variable of the user's."""

    default_variable_name = "df_export"

    def render(self):
        from frameloom.widgets import Button, Text

        self._proposed_name = free_variable_name(self.frame_history.symbols, self.default_variable_name)
        self.variable_name_input = Text(value=self._proposed_name, placeholder="Variable name", width="md",
                                        execute=self)
        self.execute_button = Button(description="Execute", style="primary", on_click=self._on_execute_click)
        self.set_title("Export to variable")
        self.set_content(widgets.HTML("Store the current dataframe in a variable of your notebook"),
                         self.variable_name_input, self.execute_button)

    def _on_execute_click(self, button=None):
        self.execute()

    def execute(self):
        """Bind a copy of the current frame to the typed name; False when the name is refused."""
        history = self.frame_history
        name, notice = _default_name_still_free(self.variable_name_input.value.strip(), self._proposed_name,
                                                history.symbols, "The dataframe is stored in")
        try:
            _check_new_frame_name(name, history.symbols, allowed=(history.get_current_df_name(),))
        except FrameloomError as error:
            self.show_message(notification(str(error), type="error"))
            return False
        value = history.symbols[name] = history.get_current_df().copy()
        # The interface's own binding: the cell's names stay as they are.
        history._record_own_binding(name, value)
        text = notice or f"The dataframe is stored in the variable <b>{escape(name)}</b>"
        self.show_message(notification(text, type="success"))
        return True
