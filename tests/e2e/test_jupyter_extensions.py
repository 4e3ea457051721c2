"""frameloom's Jupyter extensions in the servers' environment (this one, or a user's install,
see conftest): Jupyter lists both enabled and compatible, and every JupyterLab and Notebook 7
page names the widget code of the server's plotly, which the server serves under its sha256
and which is the code the environment's kernels send."""
import hashlib
import json
import os
import re
import subprocess
import urllib.error
import urllib.request

import pytest

pytestmark = pytest.mark.e2e

ANSI = re.compile(r"\x1b\[[0-9;]*m")
PAGE_CONFIG = re.compile(r'<script id="jupyter-config-data" type="application/json">(.*?)</script>', re.DOTALL)


def jupyter(python, tmp_path, *command):
    """What `jupyter COMMAND` prints in the environment of `python`, with the user's own
    configuration left out, colours removed."""
    (tmp_path / "config").mkdir(exist_ok=True)
    done = subprocess.run([python, "-m", "jupyter", *command], capture_output=True, text=True, timeout=120,
                          cwd=tmp_path, env=dict(os.environ, HOME=str(tmp_path), JUPYTER_CONFIG_DIR=str(tmp_path / "config")))
    assert done.returncode == 0, done.stderr
    return ANSI.sub("", done.stdout + done.stderr)


def test_jupyter_lists_both_extensions_enabled_and_compatible(server_python, tmp_path):
    import frameloom

    labextensions = jupyter(server_python, tmp_path, "labextension", "list")
    # A version JupyterLab finds incompatible is marked X, with a note that it "may be outdated".
    assert re.search(rf"^\s*frameloom v{re.escape(frameloom.__widgets_version__)} enabled OK\b", labextensions,
                     re.MULTILINE), labextensions
    assert "incompatible" not in labextensions and "outdated" not in labextensions, labextensions
    server_extensions = jupyter(server_python, tmp_path, "server", "extension", "list")
    assert re.search(r"^\s*frameloom_server enabled$", server_extensions, re.MULTILINE), server_extensions
    assert re.search(r"^\s*frameloom_server\s+OK$", server_extensions, re.MULTILINE), server_extensions


def page_config(url):
    with urllib.request.urlopen(url, timeout=30) as answer:
        return json.loads(PAGE_CONFIG.search(answer.read().decode()).group(1))


def fetch(url, method="GET"):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, method=method), timeout=30) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, b""


def test_every_page_names_the_code_the_kernels_send_and_the_server_serves_it(server_python, lab_url):
    url, root = lab_url
    # The sha256 of the code a kernel of that environment sends, as the kernel finds it.
    kernel = subprocess.run([server_python, "-c", "from frameloom import helper; print(helper._plotly_widget_sha256())"],
                            capture_output=True, text=True, timeout=120, cwd=root, check=True).stdout.strip()
    assert re.fullmatch("[0-9a-f]{64}", kernel)
    # JupyterLab's page and Notebook 7's, which the same server serves.
    configs = [page_config(f"{url}/lab"), page_config(f"{url}/tree")]
    assert [(c["frameloomPlotlyWidgetSha256"], c["frameloomPlotlyWidgetUrl"]) for c in configs] == \
        [(kernel, f"/frameloom/plotly-widget/{kernel}.js")] * 2

    status, headers, code = fetch(f"{url}/frameloom/plotly-widget/{kernel}.js")
    assert (status, hashlib.sha256(code).hexdigest()) == (200, kernel)
    assert headers["Content-Type"].startswith("text/javascript")
    # The page asks whether it is served before it names it to the kernel.
    status, headers, body = fetch(f"{url}/frameloom/plotly-widget/{kernel}.js", "HEAD")
    assert (status, int(headers["Content-Length"]), body) == (200, len(code), b"")
    # Another plotly's code (the page was made before plotly was reinstalled) is not served.
    assert fetch(f"{url}/frameloom/plotly-widget/{'0' * 64}.js")[0] == 404
