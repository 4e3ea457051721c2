"""The `[project]` table of pyproject.toml, for the tools that run before anything is installed.
Python 3.10 has no tomllib: there, pip's own copy of tomli reads it (every venv has pip)."""
import pathlib

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    from pip._vendor import tomli as tomllib


def project():
    return tomllib.loads((pathlib.Path(__file__).parent.parent / "pyproject.toml").read_text())["project"]
