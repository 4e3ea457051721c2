"""Import every compiled module of the installed frameloom package and check that they share
one function type: the check that an installed wheel loads."""
import importlib
import pathlib

import frameloom
from frameloom._types import CyFunctionType

root = pathlib.Path(frameloom.__file__).parent
names = []
for path in sorted(root.rglob("*.so")):
    if path.name.startswith("lib"):
        continue
    parts = path.relative_to(root.parent).parts
    names.append(".".join(parts[:-1] + (path.name.split(".")[0],)))
for name in names:
    module = importlib.import_module(name)
    functions = [v for v in vars(module).values() if callable(v) and type(v).__name__ == "cyfunction"]
    assert all(type(f) is CyFunctionType for f in functions), name
# The grid package beside frameloom, which the exploration views import by its own name.
import cellweave  # noqa: E402

assert pathlib.Path(cellweave.__file__).parent == root.parent, cellweave.__file__
print(f"wheel: imported {len(names)} compiled modules and cellweave from {root}")
