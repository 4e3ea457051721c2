"""The front-end module registers at the version every kernel-side widget asks for, and serves
the widget code the kernel's plotly sends."""
import hashlib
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


def test_the_extension_serves_the_code_the_kernel_s_plotly_sends_under_its_sha256():
    # The page tells the kernel the sha256 the extension was built with; the kernel names the
    # served file only where it equals that of the code its own plotly would send.
    from frameloom import helper

    generated = (ROOT / "js" / "src" / "plotly_widget_bundle.ts").read_text()
    sha256 = re.search(r"PLOTLY_WIDGET_SHA256: string = '([0-9a-f]{64})'", generated).group(1)
    name = re.search(r"PLOTLY_WIDGET_FILE: string = '(plotly-widget\.[0-9a-f]{20}\.js)'", generated).group(1)
    served = (ROOT / "python" / "frameloom" / "labextension" / "static" / name).read_bytes()
    assert sha256 == hashlib.sha256(served).hexdigest() == helper._plotly_widget_sha256()
    assert name == f"plotly-widget.{sha256[:20]}.js"
