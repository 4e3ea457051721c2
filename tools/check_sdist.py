"""Check that a source distribution holds what installing it needs, the JupyterLab extension
built included (so pip needs no Node.js), and none of what only the development uses."""
import sys
import tarfile

with tarfile.open(sys.argv[1]) as sdist:
    names = sdist.getnames()
root = names[0].split("/")[0] + "/"
files = {name.removeprefix(root) for name in names if name.startswith(root)}
needed = ["PKG-INFO", "pyproject.toml", "CMakeLists.txt", "cpp/core/src/function.cpp", "cpp/frameloom/_types.cpp",
          "python/frameloom/__init__.py", "python/frameloom/datasets/titanic.csv", "python/predora/__init__.py",
          "python/cellweave.py", "python/frameloom_server.py", "jupyter-config/jupyter_server_config.d/frameloom.json",
          "js/install.json", "python/frameloom/labextension/package.json",
          "python/frameloom/labextension/static/style.js"]
missing = [name for name in needed if name not in files]
remote = [name for name in files if name.startswith("python/frameloom/labextension/static/remoteEntry.")]
unwanted = sorted(name for name in files if name.split("/")[0] in {"tests", "bench", "demo", "tools", ".venv", "build"}
                  or name.startswith(("cpp/tests/", "cpp/testing/")) or "node_modules/" in name or name.startswith("js/lib/") or name.endswith(".so")
                  or "__pycache__/" in name)
problems = ([f"missing {missing}"] if missing else []) + ([] if remote else ["missing the extension's remoteEntry"]) \
    + ([f"unwanted {unwanted[:10]}"] if unwanted else [])
if problems:
    sys.exit("sdist is wrong: " + "; ".join(problems))
print(f"sdist: {len(files)} files, the JupyterLab extension built, no tests or development files")
