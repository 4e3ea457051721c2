"""The front-end module registers at the version every kernel-side widget asks for; the server
extension serves the widget code of plotly's file as it is now."""
import hashlib
import json
import pathlib
import re
import tomllib

import frameloom

ROOT = pathlib.Path(__file__).resolve().parents[1]


def test_js_package_and_built_module_carry_the_widgets_version():
    package = json.loads((ROOT / "js" / "package.json").read_text())
    generated = (ROOT / "js" / "src" / "version.ts").read_text()
    assert (package["name"], package["version"]) == ("frameloom", frameloom.__widgets_version__)
    assert re.search(r"MODULE_VERSION = '([^']+)'", generated).group(1) == frameloom.__widgets_version__
    built = json.loads((ROOT / "python" / "frameloom" / "labextension" / "package.json").read_text())
    assert built["version"] == frameloom.__widgets_version__


def test_a_clone_s_wheel_builds_the_extension_with_the_pinned_jupyterlab():
    # JupyterLab's Python package drives the builder of js/package.json and gives it the core's
    # package data: another version than the builder's refuses it, or builds against other
    # shared packages than those the development build uses.
    pins = dict(line.split("==") for line in (ROOT / "constraints.txt").read_text().splitlines() if "==" in line)
    (clone,) = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]["overrides"]
    assert clone["build"]["requires"] == [f"jupyterlab=={pins['jupyterlab']}"]
    builder = json.loads((ROOT / "js" / "package.json").read_text())["devDependencies"]["@jupyterlab/builder"]
    assert builder == pins["jupyterlab"]



def test_the_server_serves_plotly_s_widget_file_as_it_is_now(monkeypatch, tmp_path):
    # plotly reinstalled while the server runs: pages made from then on name the new code.
    import frameloom_server

    widget = tmp_path / "widgetbundle.js"
    monkeypatch.setattr(frameloom_server, "_plotly_widget_path", lambda: str(widget))
    served = []
    for code in ("export default {};\n", "export default {render() {}};\n // \u00e9\n", None):
        if code is None:
            widget.unlink()
        else:
            widget.write_text(code, encoding="utf-8")
        served.append(frameloom_server.plotly_widget_code())
    assert served == [(hashlib.sha256(code.encode()).hexdigest(), code.encode()) for code in (
        "export default {};\n", "export default {render() {}};\n // \u00e9\n")] + [None]
