"""Print the project's Python dependencies (runtime and dev) from pyproject.toml, one per line."""
from pyproject import project

print("\n".join(project()["dependencies"] + project()["optional-dependencies"]["dev"]))
