"""Check that a built wheel carries the prebuilt JupyterLab extension where JupyterLab looks
for it (share/jupyter/labextensions/frameloom) and not inside the package, and the server
extension beside the package with the configuration file that enables it in every Jupyter
server of the environment (etc/jupyter/jupyter_server_config.d)."""
import json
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
config = f"{prefix}etc/jupyter/jupyter_server_config.d/frameloom.json"
enabled = json.loads(wheel.read(config))["ServerApp"]["jpserver_extensions"] if config in names else {}
if enabled != {"frameloom_server": True} or "frameloom_server.py" not in names:
    sys.exit(f"wheel's server extension is wrong: enabled {enabled}, "
             f"module {'present' if 'frameloom_server.py' in names else 'missing'}")
print(f"wheel: JupyterLab extension with {sum(n.startswith(labext) for n in names)} files, "
      "server extension frameloom_server enabled")
