"""Import every compiled module of the installed frameloom and predora packages and check that
they share one function type: the check that an installed wheel loads."""
import importlib
import pathlib

import pandas

import frameloom
import predora
from frameloom._types import CyFunctionType

root = pathlib.Path(frameloom.__file__).parent
names = []
for package in (frameloom, predora):
    package_root = pathlib.Path(package.__file__).parent
    assert package_root.parent == root.parent, package.__file__
    for path in sorted(package_root.rglob("*.so")):
        if path.name.startswith("lib"):
            continue
        parts = path.relative_to(root.parent).parts
        names.append(".".join(parts[:-1] + (path.name.split(".")[0],)))
for name in names:
    module = importlib.import_module(name)
    functions = [v for v in vars(module).values() if callable(v) and type(v).__name__ == "cyfunction"]
    assert all(type(f) is CyFunctionType for f in functions), name
# predora's functions are the package's own type, and its engine works from the wheel.
assert type(predora.score) is CyFunctionType and type(predora.matrix) is CyFunctionType
assert predora.score(pandas.DataFrame({"a": [1, 2, 3, 4], "b": [2, 4, 6, 8]}), x="a", y="b")["case"] == "regression"
# The grid package beside frameloom, which the exploration views import by its own name.
import cellweave  # noqa: E402

assert pathlib.Path(cellweave.__file__).parent == root.parent, cellweave.__file__
print(f"wheel: imported {len(names)} compiled modules of frameloom and predora, and cellweave, from {root.parent}")
