"""What the exploration tests share: a background runner that holds its tasks, and readers
of what a widget shows."""
import ipywidgets as widgets
import pytest

from frameloom import helper


class Runner(list):
    """Background tasks, held until the test runs them."""

    def run(self):
        while self:
            self.pop(0)()


@pytest.fixture
def runner(monkeypatch):
    tasks = Runner()
    monkeypatch.setattr(helper, "execute_asynchronously", tasks.append)
    return tasks


@pytest.fixture
def plotly_builds(monkeypatch):
    """Every plotly object built (a figure, trace or layout part) as (its class name, whether
    the building thread held helper.PLOTLY_LOCK), in order."""
    from plotly.basedatatypes import BaseFigure, BasePlotlyType

    built = []
    for base in (BasePlotlyType, BaseFigure):
        def init(self, *args, original=base.__init__, **kwargs):
            built.append((type(self).__name__, helper.PLOTLY_LOCK._is_owned()))
            original(self, *args, **kwargs)
        monkeypatch.setattr(base, "__init__", init)
    return built


def texts(widget):
    """The HTML texts shown anywhere inside `widget`, in order."""
    found = [widget.value] if isinstance(widget, widgets.HTML) else []
    for child in getattr(widget, "children", ()):
        found.extend(texts(child))
    return found


def loading_shown(widget):
    """Whether a loading indicator shows anywhere inside `widget`."""
    return "frameloom-loading" in widget._dom_classes or any(
        loading_shown(child) for child in getattr(widget, "children", ()))
