"""Check that a built wheel carries the prebuilt JupyterLab extension where JupyterLab looks
for it (share/jupyter/labextensions/frameloom) and not inside the package."""
import sys
import zipfile

names = zipfile.ZipFile(sys.argv[1]).namelist()
prefix = next((n.split("/data/")[0] + "/data/" for n in names if ".data/data/" in n), None)
labext = f"{prefix}share/jupyter/labextensions/frameloom/"
missing = [f for f in ("package.json", "install.json", "static/style.js") if labext + f not in names]
remote = [n for n in names if n.startswith(labext + "static/remoteEntry.")]
inside = [n for n in names if n.startswith("frameloom/labextension/")]
if prefix is None or missing or not remote or inside:
    sys.exit(f"wheel's JupyterLab extension is wrong: missing {missing or 'remoteEntry'}, "
             f"{len(inside)} files inside the package")
print(f"wheel: JupyterLab extension with {sum(n.startswith(labext) for n in names)} files")
