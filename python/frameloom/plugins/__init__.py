"""Write your own frameloom plugins here: transformation steps, loaders and views.

    from frameloom.plugins import TransformationPlugin, DF_OLD, DF_NEW

    class DropFirstRow(TransformationPlugin):
        name = "Drop first row"
        description = "Removes the first row of the frame"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.iloc[1:]"

A plugin is any subclass of `TransformationPlugin`, `LoaderPlugin` or `ViewPlugin`; the
interface lists every such class that is defined in the kernel (`plugin_classes`)."""

_PLUGIN_BASES = []


def create_plugin_base_class(cls):
    """Mark `cls` as a plugin base: its subclasses are plugins. Returns `cls` itself."""
    _PLUGIN_BASES.append(cls)
    return cls


def plugin_classes(base):
    """Every plugin class derived from the plugin base `base`, oldest definition first.

    A class defined again (a notebook cell run twice) is listed once, in its newest form."""
    found = {}
    stack = list(base.__subclasses__())
    while stack:
        cls = stack.pop(0)
        stack.extend(cls.__subclasses__())
        if cls in _PLUGIN_BASES:
            continue
        key = (cls.__module__, cls.__qualname__)
        found.pop(key, None)
        found[key] = cls
    return list(found.values())


# The bases import create_plugin_base_class from this package: it must exist first.
from frameloom.helper import DF_NEW, DF_OLD  # noqa: E402
from frameloom.plugins._extension_bases import LoaderPlugin, TransformationPlugin, ViewPlugin  # noqa: E402
from frameloom.widgets import Multiselect, Singleselect, Text  # noqa: E402
