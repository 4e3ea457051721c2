"""frameloom's Jupyter server extension: serves plotly's widget code (the `_esm` of plotly's
FigureWidget, about 5 MB) of the plotly installed beside the server, so that a page imports it
once instead of receiving it with every new figure.

The code is served at `<base_url>frameloom/plotly-widget/<sha256>.js`, and every JupyterLab and
Notebook 7 page finds that sha256 and URL in its configuration (`frameloomPlotlyWidgetSha256`,
`frameloomPlotlyWidgetUrl`) and tells the kernel. The kernel names the URL in its figures only
where its own plotly sends the same code (`frameloom.helper`): a kernel of another environment,
or a page of a server without this extension, gets figures that carry the code.

It is a module of its own, beside the package: `import frameloom` takes seconds (pandas,
IPython) that a Jupyter server must not spend at every start. The wheel enables it with
`etc/jupyter/jupyter_server_config.d/frameloom.json`; `make labextension` links that file into
the development checkout's `.venv`."""
import functools
import hashlib
import importlib.util
import os

URL_PATH = "frameloom/plotly-widget"
PAGE_CONFIG_SHA256 = "frameloomPlotlyWidgetSha256"
PAGE_CONFIG_URL = "frameloomPlotlyWidgetUrl"

# The file's size and time of change when it was last read, and its sha256 and code then.
_read_key = None
_read_code = None


# Found once: plotly stays where it is installed, while a reinstall may change the file, which
# each use looks at anew.
@functools.cache
def _plotly_widget_path():
    # Found, not imported: the server has no use for plotly's modules.
    spec = importlib.util.find_spec("plotly")
    folders = [] if spec is None else list(spec.submodule_search_locations or ())
    # Where plotly's FigureWidget reads its `_esm` from (plotly 6 and 7). A plotly that reads it
    # elsewhere sends other code than any served here, and its figures carry it.
    return os.path.join(folders[0], "package_data", "widgetbundle.js") if folders else None


def plotly_widget_code():
    """The sha256 and the code (UTF-8 bytes) of plotly's widget code as a kernel of the server's
    environment sends it, or None where that plotly has none."""
    global _read_key, _read_code
    path = _plotly_widget_path()
    try:
        stat = os.stat(path) if path is not None else None
    except OSError:
        stat = None
    if stat is None:
        return None
    key = (stat.st_size, stat.st_mtime_ns)
    # Only the server's event loop calls this.
    if _read_key != key:
        try:
            # As anywidget reads an `_esm` file, so that the sha256 is that of the text it sends.
            with open(path, encoding="utf-8") as file:
                code = file.read().encode("utf-8")
        except (OSError, UnicodeDecodeError):
            return None
        _read_key, _read_code = key, (hashlib.sha256(code).hexdigest(), code)
    return _read_code


def _handler_class():
    from jupyter_server.base.handlers import JupyterHandler
    from tornado import web

    class PlotlyWidgetHandler(JupyterHandler):
        """plotly's widget code under its sha256; a missing file for any other sha256 (plotly was
        reinstalled since the page was made, and its kernels send other code)."""

        sha256 = None

        def compute_etag(self):
            # The sha256 names the content: tornado would hash the 5 MB anew for each answer.
            return f'"{self.sha256}"'

        def _answer(self, sha256, include_body):
            served = plotly_widget_code()
            if served is None or served[0] != sha256:
                raise web.HTTPError(404)
            self.sha256 = sha256
            self.set_header("Content-Type", "text/javascript; charset=utf-8")
            # The address names the content: a page imports it from its cache for as long as it
            # is the same, and a new plotly's code has a new address.
            self.set_header("Cache-Control", "private, max-age=31536000, immutable")
            if include_body:
                self.finish(served[1])
            else:
                self.set_header("Content-Length", str(len(served[1])))
                self.finish()

        @web.authenticated
        def get(self, sha256):
            self._answer(sha256, True)

        @web.authenticated
        def head(self, sha256):
            self._answer(sha256, False)

    return PlotlyWidgetHandler


def _jupyter_server_extension_points():
    return [{"module": "frameloom_server"}]


def _load_jupyter_server_extension(serverapp):
    from jupyter_server.utils import url_path_join

    settings = serverapp.web_app.settings
    base_url = settings.get("base_url", "/")
    url = url_path_join(base_url, URL_PATH)
    # JupyterLab's and Notebook 7's pages take their configuration through this one hook: another
    # extension's hook set before stays in force.
    earlier = settings.get("page_config_hook")

    def page_config_hook(handler, page_config):
        if earlier is not None:
            page_config = earlier(handler, page_config)
        served = plotly_widget_code()
        if served is not None:
            page_config[PAGE_CONFIG_SHA256] = served[0]
            page_config[PAGE_CONFIG_URL] = url_path_join(url, f"{served[0]}.js")
        return page_config

    settings["page_config_hook"] = page_config_hook
    serverapp.web_app.add_handlers(".*$", [(url_path_join(url, r"([0-9a-f]{64})\.js"), _handler_class())])
    serverapp.log.debug("frameloom serves plotly's widget code at %s", url)
