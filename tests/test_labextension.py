"""The front-end module registers at the version every kernel-side widget asks for; a clone's
build takes only a Node.js and npm that run, and says in one sentence what to install
otherwise; the server extension serves the widget code of plotly's file as it is now."""
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import tomllib

import pytest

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


# Programs on PATH by what they print and how they end; bytes that no machine runs stand for a
# node built for another machine.
def program(version, status=0):
    return f"#!/bin/sh\necho {version}\nexit {status}\n"


ANOTHER_MACHINE = "\x7fELF\x01\x02\x03 for another machine"


@pytest.mark.parametrize(("programs", "fault"), [
    pytest.param({}, "which are not on PATH here", id="neither"),
    pytest.param({"node": program("v22.1.0")}, "which are not on PATH here", id="node-without-npm"),
    pytest.param({"node": ANOTHER_MACHINE, "npm": program("10.2.4")}, "and the node on PATH here ({dir}/node) does not run",
                 id="node-for-another-machine"),
    pytest.param({"node": program("", status=127), "npm": program("10.2.4")},
                 "and the node on PATH here ({dir}/node) does not run", id="node-that-fails"),
    pytest.param({"node": program("v18.19.1"), "npm": program("10.2.4")},
                 "and the node on PATH here ({dir}/node) is Node.js v18.19.1", id="node-18"),
    pytest.param({"node": program("v22.1.0"), "npm": program("npm: command not found", status=127)},
                 "and the npm on PATH here ({dir}/npm) does not run", id="npm-that-fails"),
    pytest.param({"node": program("v20.0.0"), "npm": program("10.2.4")}, None, id="node-20-and-npm"),
])
def test_a_clone_s_build_takes_a_node_and_npm_that_run_and_says_what_to_install(tmp_path, programs, fault):
    for name, text in programs.items():
        (tmp_path / name).write_text(text)
        (tmp_path / name).chmod(0o755)
    run = subprocess.run([shutil.which("cmake"), "-P", str(ROOT / "cmake" / "find_node.cmake")],
                         env={**os.environ, "PATH": str(tmp_path)}, capture_output=True, text=True)
    said = " ".join(run.stderr.split())
    if fault is None:
        assert (run.returncode, said) == (0, "")
    else:
        assert run.returncode != 0
        assert ("frameloom's JupyterLab extension is built from js/ with Node.js 20 or newer and npm, "
                f"{fault.format(dir=tmp_path)}: install Node.js 20 or newer with npm, or install frameloom from "
                "its sdist or a wheel, which carry the extension built.") in said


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
