"""frameloom's widgets: the package's own widgets and the selection inputs."""
from frameloom.widgets.button import Button
from frameloom.widgets.selectize import Multiselect, Singleselect
from frameloom.widgets.text import Text
