"""The `[project]` table of pyproject.toml, for the tools that run before anything is installed;
run, it prints the build's requirements.
Python 3.10 has no tomllib: there, pip's own copy of tomli reads it (every venv has pip)."""
import pathlib

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    from pip._vendor import tomli as tomllib


def pyproject():
    return tomllib.loads((pathlib.Path(__file__).parent.parent / "pyproject.toml").read_text())


def project():
    return pyproject()["project"]


if __name__ == "__main__":
    # What building the package needs, one a line: what pip installs for an isolated build.
    print("\n".join(pyproject()["build-system"]["requires"]))
