"""The interface shell's grid: the box the interface lives in, whose front-end view writes
the live code export into the notebook cell that shows the interface."""
import ipywidgets as widgets
from traitlets import Unicode

from frameloom import __widgets_version__


@widgets.register
class Grid(widgets.VBox):
    """A vertical box of the interface. A message {"type": "flm_live_code_export",
    "code_export": ..., "initial_user_code": ...} sent to it with `send` replaces the source
    of the notebook cell that shows it (with `initial_user_code` when `code_export` is
    empty; a cell is never emptied and never run)."""

    _model_name = Unicode("FlmGridModel").tag(sync=True)
    _view_name = Unicode("FlmGridView").tag(sync=True)
    _model_module = Unicode("frameloom").tag(sync=True)
    _view_module = Unicode("frameloom").tag(sync=True)
    _model_module_version = Unicode(__widgets_version__).tag(sync=True)
    _view_module_version = Unicode(__widgets_version__).tag(sync=True)
