"""Print the oldest pandas and plotly that the wheel accepts, as pins for pip ("pandas==2.2.1"),
one per line: the lower bounds of pyproject.toml's dependencies."""
import re

from pyproject import project

for name in ("pandas", "plotly"):
    (requirement,) = [r for r in project()["dependencies"] if re.match(rf"{name}\b", r)]
    lowest = re.search(r">=\s*([^,\s;]+)", requirement)
    print(f"{name}=={lowest.group(1)}")
