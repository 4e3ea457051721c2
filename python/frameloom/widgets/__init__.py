"""frameloom's widgets: the package's own widgets and the selection inputs."""
from frameloom.widgets.button import Button
from frameloom.widgets.clipboard_control import CopyButton
from frameloom.widgets.glimpse import GlimpseHeader, GlimpseRow
from frameloom.widgets.selectize import Multiselect, Singleselect
from frameloom.widgets.suggest_input import FlmAutocompleteTextV0, FlmAutocompleteTextV1
from frameloom.widgets.text import Text
from frameloom.widgets.vector_icon_control import CloseButton
