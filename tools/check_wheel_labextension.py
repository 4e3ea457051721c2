"""Check that a built wheel carries the prebuilt JupyterLab extension where JupyterLab looks
for it (share/jupyter/labextensions/frameloom) and not inside the package, with plotly's widget
code among its static files under the name of its own sha256 (tools/plotly_widget_bundle.py)."""
import hashlib
import re
import sys
import zipfile

wheel = zipfile.ZipFile(sys.argv[1])
names = wheel.namelist()
prefix = next((n.split("/data/")[0] + "/data/" for n in names if ".data/data/" in n), None)
labext = f"{prefix}share/jupyter/labextensions/frameloom/"
missing = [f for f in ("package.json", "install.json", "static/style.js") if labext + f not in names]
remote = [n for n in names if n.startswith(labext + "static/remoteEntry.")]
inside = [n for n in names if n.startswith("frameloom/labextension/")]
if prefix is None or missing or not remote or inside:
    sys.exit(f"wheel's JupyterLab extension is wrong: missing {missing or 'remoteEntry'}, "
             f"{len(inside)} files inside the package")
plotly = [(n, m.group(1)) for n in names if (m := re.fullmatch(re.escape(labext) + r"static/plotly-widget\.([0-9a-f]{20})\.js", n))]
if len(plotly) != 1 or not hashlib.sha256(wheel.read(plotly[0][0])).hexdigest().startswith(plotly[0][1]):
    sys.exit(f"wheel's JupyterLab extension does not serve one plotly widget code under its own hash: {plotly}")
print(f"wheel: JupyterLab extension with {sum(n.startswith(labext) for n in names)} files, "
      f"plotly's widget code {plotly[0][0].rsplit('/', 1)[1]}")
