"""The synced traits that name a widget's model and view in the front-end module "frameloom",
for the widgets written in Python (the C++ widgets take the same from the core)."""
from traitlets import Unicode


def identity_traits(model, view):
    """The six identity traits of a widget whose front end is `model` and `view` of the module
    "frameloom", at the version the package root binds: set them in the class body with
    ``locals().update(identity_traits(model, view))``, so that traitlets sees them when it
    creates the class."""
    from frameloom import __widgets_version__ as version

    return {
        "_model_name": Unicode(model).tag(sync=True),
        "_view_name": Unicode(view).tag(sync=True),
        "_model_module": Unicode("frameloom").tag(sync=True),
        "_view_module": Unicode("frameloom").tag(sync=True),
        "_model_module_version": Unicode(version).tag(sync=True),
        "_view_module_version": Unicode(version).tag(sync=True),
    }


def view_traits(view):
    """The identity traits of `view` of the module "frameloom", a view of one of ipywidgets' own
    models: given to that widget as keywords."""
    from frameloom import __widgets_version__ as version

    return {"_view_name": view, "_view_module": "frameloom", "_view_module_version": version}
