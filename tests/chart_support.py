"""What the chart tests and benchmarks share: stand-ins for the chart builder, its figure
types and its frame history, as the options use them, and readers of what a block shows."""
import ipywidgets as widgets
import pandas as pd
import pytest

import frameloom.views.chart_builder_options as options


class FrameHistory:
    def __init__(self, df, name="df", symbols=None):
        self.df, self.name = df, name
        self.symbols = {} if symbols is None else symbols

    def get_current_df(self):
        return self.df

    def get_current_df_name(self):
        return self.name


class History(FrameHistory):
    """A frame history whose notebook variables hold its frame, as the real one's do, and
    `others`; a test step replaces `df`."""

    def __init__(self, df, name="df", others=None):
        super().__init__(df, name, {name: df, **(others or {})})


class FigureType:
    """Supports and requires the listed configuration classes; a family member is replaced
    by the first supported class of its family."""

    def __init__(self, name="scatter", supported=(), required=(), offered=None):
        self.name, self.supported, self.required = name, list(supported), list(required)
        self.offered = offered

    def supports_config(self, config):
        return type(config) in self.supported

    def requires_config(self, config):
        return type(config) in self.required

    def maybe_get_supported_config_class_from_same_family(self, config):
        for cls in self.supported:
            if options.config_classes_belong_to_same_family(type(config), cls):
                return cls
        return None

    def get_all_supported_configs(self):
        return list(self.supported if self.offered is None else self.offered)


class Builder:
    """Records every call the blocks make of it, in order, as (name, arguments)."""

    def __init__(self, df=None, figure_type=None, selectable=lambda cls: True, name="df", symbols=None):
        self.frame_history = FrameHistory(pd.DataFrame({"a": [1, 2, 3]}) if df is None else df, name, symbols)
        self.figure_type = figure_type or FigureType()
        self.selectable = selectable
        self.df_is_outdated = False
        self.calls = []

    def get_figure_type(self):
        return self.figure_type

    def get_figure_type_name(self):
        return self.figure_type.name

    def config_can_be_selected_by_user(self, config_class):
        self.calls.append(("config_can_be_selected_by_user", (config_class,)))
        return self.selectable(config_class)

    def _record(name):
        def record(self, *args):
            self.calls.append((name, args))
        return record

    remove_config = _record("remove_config")
    replace_config = _record("replace_config")
    request_figure_update = _record("request_figure_update")
    force_figure_update = _record("force_figure_update")
    config_got_selected = _record("config_got_selected")
    refresh_ui = _record("refresh_ui")
    del _record

    def called(self, name):
        return [args for called, args in self.calls if called == name]


def click(button):
    """A click as the browser reports it."""
    button._handle_button_msg(None, {"event": "click"}, [])


def row(block):
    """The widgets of a block's one row, left to right."""
    (content,) = block.children
    return list(content.children)


def shown(block):
    """The content widgets a block shows in its row's column."""
    for item in row(block):
        if isinstance(item, widgets.VBox) and "frameloom-overflow-visible" in item._dom_classes:
            return list(item.children)
    raise AssertionError("the block shows no content column")


def texts(widget):
    """The HTML texts and button captions shown anywhere inside `widget`, in order."""
    found = []
    if isinstance(widget, widgets.HTML):
        found.append(widget.value)
    elif isinstance(widget, widgets.Button):
        found.append(widget.description)
    for child in getattr(widget, "children", ()):
        found.extend(texts(child))
    return found


def stderr(output):
    """The text an Output widget shows on its error stream."""
    return "".join(item["text"] for item in output.outputs if item.get("name") == "stderr")


@pytest.fixture
def synchronous(monkeypatch):
    """Background runs of the module run at once, on the caller's thread."""
    monkeypatch.setattr(options, "execute_asynchronously", lambda function, *args: function(*args))


@pytest.fixture
def held_runs(monkeypatch):
    """Background runs of the module, held as (function, args) until the test runs them."""
    runs = []
    monkeypatch.setattr(options, "execute_asynchronously", lambda function, *args: runs.append((function, args)))
    return runs


@pytest.fixture
def show_code(monkeypatch):
    """The module's show-code flag, put back after the test (the shell IPython makes to show
    the code as rich display data goes with the test: conftest's `no_shell_left`)."""
    monkeypatch.setattr(options, "SHOW_CODE", False)
