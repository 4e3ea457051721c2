"""The front-end module registers at the version every kernel-side widget asks for."""
import json
import pathlib
import re

import frameloom

ROOT = pathlib.Path(__file__).resolve().parents[1]


def test_js_package_and_built_module_carry_the_widgets_version():
    package = json.loads((ROOT / "js" / "package.json").read_text())
    generated = (ROOT / "js" / "src" / "version.ts").read_text()
    assert (package["name"], package["version"]) == ("frameloom", frameloom.__widgets_version__)
    assert re.search(r"MODULE_VERSION = '([^']+)'", generated).group(1) == frameloom.__widgets_version__
    built = json.loads((ROOT / "python" / "frameloom" / "labextension" / "package.json").read_text())
    assert built["version"] == frameloom.__widgets_version__
