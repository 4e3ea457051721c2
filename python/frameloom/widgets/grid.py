"""The interface shell's grid: the box the interface lives in, whose front-end view records
the source of the notebook cell that shows it and writes the live code export into that cell."""
import ipywidgets as widgets
from traitlets import Unicode, validate

from frameloom import __widgets_version__


@widgets.register
class Grid(widgets.VBox):
    """A vertical box of the interface.

    On its first display inside a notebook cell its view records the cell's source in
    `cell_source`. A message {"type": "flm_live_code_export", "code_export": ...,
    "initial_user_code": ...} sent to it with `send` replaces the source of the cell that
    shows it with `initial_user_code` followed by `code_export` on a line of its own, or with
    `initial_user_code` alone when `code_export` is empty; a cell is never emptied and never run."""

    _model_name = Unicode("FlmGridModel").tag(sync=True)
    _view_name = Unicode("FlmGridView").tag(sync=True)
    _model_module = Unicode("frameloom").tag(sync=True)
    _view_module = Unicode("frameloom").tag(sync=True)
    _model_module_version = Unicode(__widgets_version__).tag(sync=True)
    _view_module_version = Unicode(__widgets_version__).tag(sync=True)
    cell_source = Unicode("", help="Source of the notebook cell that first showed the grid, "
                                   "recorded once by its view: the user's own code.").tag(sync=True)

    # The first non-empty record. Kept apart from the trait: while a browser update is
    # applied, the trait already holds the new value when it is validated.
    _first_cell_source = ""

    @validate("cell_source")
    def _record_once(self, proposal):
        # Set once: a later view (a second browser, say) may find the cell already holding
        # exported code, which is not the user's own; the views get the first record back.
        if not self._first_cell_source:
            self._first_cell_source = proposal["value"]
        return self._first_cell_source
