"""The plugin bases: their default hooks, and plugins written on them in a notebook (here: in
this module) that are found, shown and run."""
import ipywidgets
import pandas as pd
import pytest

import frameloom.plugins
from frameloom import helper
from frameloom.plugins import DF_NEW, DF_OLD, LoaderPlugin, Text, TransformationPlugin, ViewPlugin, plugin_classes
from frame_history_support import Shell, manager, shown_message


class Recording:
    """Records what the default hooks pass to `set_title` and `set_content`: the hooks must
    find them on the instance, as a Python subclass would override them."""

    def set_title(self, title):
        self.calls.append(("title", title))

    def set_content(self, *widgets):
        self.calls.append(("content", widgets))


class BareStep(Recording, TransformationPlugin):
    pass


class BareLoader(Recording, LoaderPlugin):
    pass


class BareView(Recording, ViewPlugin):
    pass


def build(cls):
    plugin = cls(symbols={}) if issubclass(cls, LoaderPlugin) else cls()
    plugin.calls = []
    return plugin


def loader_widgets(p):
    return (p.new_df_name_group, p.spacer, p.execute_button)


@pytest.mark.parametrize(("cls", "content"), [
    pytest.param(BareStep, lambda p: (), id="transformation"),
    pytest.param(BareLoader, loader_widgets, id="loader"),
    pytest.param(BareView, lambda p: (), id="view"),
])
def test_a_plugin_that_defines_nothing_shows_its_name_and_the_bases_widgets(cls, content):
    plugin = build(cls)
    assert (cls.name, cls.description) == (None, "")
    plugin.render(1, 2, key=3)  # further arguments are ignored
    assert plugin.calls == [("title", None), ("content", content(plugin))]


@pytest.mark.parametrize("cls", [BareStep, BareLoader], ids=["transformation", "loader"])
def test_get_code_must_be_written_by_the_plugin(cls):
    with pytest.raises(NotImplementedError) as raised:
        build(cls).get_code("ignored", key=1)
    assert raised.type is NotImplementedError and str(raised.value) == "" and raised.value.args == ()


@pytest.mark.parametrize(("name", "description"), [
    (None, "<b>None</b>"),
    ("Drop first row", "<b>Drop first row</b>"),
    (3, "<b>3</b>"),
    ("Sum <a & b>", "<b>Sum &lt;a &amp; b&gt;</b>"),
])
def test_the_default_description_is_the_name_in_bold(name, description):
    plugin = build(type("Named", (BareStep,), {"name": name}))
    assert plugin.get_description() == plugin.get_description("x", key=1) == description
    plugin.render()
    assert plugin.calls[0] == ("title", name)


def test_a_mixin_before_the_base_wins_and_methods_bind_like_python_ones():
    class Mixin(helper.Transformation):
        def render(self):
            self.set_title("from the mixin")

    class Mixed(Mixin, BareStep):
        pass

    plugin = build(Mixed)
    plugin.render()
    assert plugin.calls == [("title", "from the mixin")]
    assert TransformationPlugin.render.__get__(plugin)() is None and plugin.calls[-1] == ("content", ())
    assert TransformationPlugin.__name__ == "TransformationPlugin" and "documentation" in TransformationPlugin.__doc__


# ---------------------------------------------------------------- plugins as a user writes them


class DropFirstRow(TransformationPlugin):
    name = "Drop first row"
    description = "Removes the first row of the frame"

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.iloc[1:]"


class TinyLoader(LoaderPlugin):
    name = "Tiny frame"
    new_df_name_placeholder = "tiny"

    def get_code(self):
        return f"""
            {DF_NEW} = pd.DataFrame({{'n': [1, 2, 3]}})
        """


class RowCount(ViewPlugin):
    name = "Row count"
    description = "How many rows the frame has"

    def render(self):
        self.set_title(self.name)
        self.set_content(ipywidgets.HTML(f"{len(self.frame_history.get_current_df())} rows"))


class Tabs:
    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


def test_plugins_written_in_a_notebook_are_found_shown_and_run():
    assert {DropFirstRow, BareStep} <= set(plugin_classes(TransformationPlugin))
    assert TinyLoader in plugin_classes(LoaderPlugin) and RowCount in plugin_classes(ViewPlugin)
    assert frameloom.plugins.Text is Text and (frameloom.plugins.DF_OLD, DF_NEW) == (helper.DF_OLD, helper.DF_NEW)

    df = pd.DataFrame({"a": [1, 2, 3]})
    m = manager(df)
    m.register_wrangler(Shell())
    step = DropFirstRow(m)
    step.add_to(ipywidgets.VBox())
    assert "Drop first row" in step._panel.title.value and step._panel.content.children == ()
    step.execute_button.click()
    assert list(m.get_current_df()["a"]) == [2, 3] and m.transformations[-1].result["description"] == (
        "<b>Drop first row</b>")

    symbols, loaded = {}, []
    loader = TinyLoader(symbols=symbols, on_loaded=lambda **kw: loaded.append(kw))
    loader.add_to(ipywidgets.VBox())
    assert loader._panel.content.children == (loader.new_df_name_group, loader.spacer, loader.execute_button)
    loader.execute_button.click()
    assert list(symbols) == ["tiny"] and loaded[0]["code"] == "tiny = pd.DataFrame({'n': [1, 2, 3]})"

    tabs = Tabs()
    RowCount(frame_history=m, parent_tabs=tabs).render_in()
    (title, widget), = tabs.opened
    assert title == "Row count" and "2 rows" in widget.children[1].children[0].value


def test_a_plugin_without_code_fails_with_a_notice_and_changes_nothing():
    df = pd.DataFrame({"a": [1]})
    m = manager(df)
    m.register_wrangler(Shell())
    step = BareStep(m)
    step.execute()
    assert m.transformations == [] and "NotImplementedError" in shown_message(step)


class SquareRoots(TransformationPlugin):
    """Says in its outlet, and nowhere else, that a frame without numbers is no use to it."""

    name = "Square roots"

    def render(self):
        df = self.get_df()
        if df.select_dtypes("number").empty:
            self.outlet.set_content(helper.notification("This frame holds no numbers", type="error"))
            return
        self.set_title(self.name)
        self.set_content(ipywidgets.HTML("of every number"))

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.select_dtypes('number') ** 0.5"


def _plain_outlet():
    return ipywidgets.VBox([ipywidgets.HTML("shown before")])


def _shell_outlet():
    from frameloom.wrangler import Outlet

    outlet = Outlet("frameloom-side-window")
    outlet.show(ipywidgets.HTML("shown before"))
    return outlet


@pytest.mark.parametrize("make_outlet, shown", [
    pytest.param(_plain_outlet, lambda outlet: outlet.children, id="plain-box"),
    pytest.param(_shell_outlet, lambda outlet: outlet.content.children, id="shell-outlet"),
])
@pytest.mark.parametrize("values, usable", [([1.0, 4.0], True), (["a", "b"], False)])
def test_a_plugin_that_fills_its_outlet_in_render_shows_that_alone(make_outlet, shown, values, usable):
    m = manager(pd.DataFrame({"a": values}))
    m.register_wrangler(Shell())
    step = SquareRoots(m)
    outlet = make_outlet()
    step.add_to(outlet)
    (widget,) = shown(outlet)
    if usable:
        assert widget is step.widget and "of every number" in step._panel.content.children[0].value
    else:
        # The notice and nothing else: neither the step's window nor its run button.
        assert widget is not step.widget and widget.value == "This frame holds no numbers"
        assert "frameloom-notification-error" in widget._dom_classes
