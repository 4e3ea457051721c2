"""Composite inputs: the list editor and the key/value editor with its two row layouts.

Imported on first use, so that importing the package stays cheap."""

_OFFERED = {
    "ListInput": "frameloom.widget_combinations.sequence_editor",
    "DictInput": "frameloom.widget_combinations.mapping_editor",
    "IndentationDictItem": "frameloom.widget_combinations.mapping_editor",
    "SideBySideDictItem": "frameloom.widget_combinations.mapping_editor",
}


def __getattr__(name):
    if name in _OFFERED:
        import importlib

        return getattr(importlib.import_module(_OFFERED[name]), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
