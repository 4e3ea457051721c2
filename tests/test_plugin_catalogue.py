"""Plugins in the interface: found without a catalogue line, the standard ones and those of a
notebook, offered among the steps or the loaders; a loaded frame becomes the interface's."""
import logging
import weakref

import numpy as np
import pandas as pd

import frameloom as flm
from frameloom import step_catalogue
from frameloom.loaders.sample_frame_loader import DummyData
from frameloom.plugins import DF_NEW, DF_OLD, LoaderPlugin, TransformationPlugin
from frameloom.step_catalogue import LOADER_DISCOVERERS, LOADERS, CatalogueItem, build_catalogue
from frameloom.transformation_plugins.running_calc_steps import CumulativeSum
from frameloom.wrangler import create_dataframe_ui
from tests.conftest import collect_garbage, from_browser
from tests.step_support import CopyColumn


class NotebookStep(TransformationPlugin):
    name = "Notebook step"
    description = "A plugin written in a notebook"

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.head(1)"


class PluginFamily(TransformationPlugin):
    """A base for plugins of its own: without a name it is not offered."""


class NotebookLoader(LoaderPlugin):
    name = "Notebook loader"

    def get_code(self):
        return f"{DF_NEW} = pd.DataFrame({{'n': [1]}})"


def labels(items):
    return [item.label for item in items]


def test_plugins_are_offered_without_a_line_of_their_own(caplog):
    steps = build_catalogue([], step_catalogue.STEP_DISCOVERERS)
    assert {"Cumulative sum", "Cumulative product", "Percentage change", "Drop columns with missing values",
            "Notebook step"} <= set(labels(steps))
    assert CatalogueItem("Cumulative sum", CumulativeSum.description, CumulativeSum) in steps
    assert PluginFamily not in [item.step_class for item in steps]
    # A plugin with a line of its own is offered once, under its line, and nothing is logged.
    line = step_catalogue.StepEntry("Running total", "Its own line", CumulativeSum.__module__, "CumulativeSum")
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        again = build_catalogue([line], step_catalogue.STEP_DISCOVERERS)
    assert [i.label for i in again if i.step_class is CumulativeSum] == ["Running total"] and not caplog.records
    loaders = build_catalogue(LOADERS, LOADER_DISCOVERERS)
    assert CatalogueItem("Load dummy data", "", DummyData) in loaders and "Notebook loader" in labels(loaders)
    assert not set(labels(loaders)) & set(labels(steps))


def test_a_plugin_module_that_fails_to_load_leaves_the_others_offered(tmp_path, monkeypatch, caplog):
    package = tmp_path / "more_plugins"
    package.mkdir()
    (package / "__init__.py").write_text("")
    (package / "broken.py").write_text("raise RuntimeError('bad plugin')\n")
    (package / "good.py").write_text(
        "from frameloom.plugins import TransformationPlugin\n"
        "class Good(TransformationPlugin):\n    name = 'Good plugin'\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    with caplog.at_level(logging.ERROR, logger="frameloom.disk_journal"):
        items = step_catalogue._plugins("more_plugins", "TransformationPlugin")
    assert "Good plugin" in labels(items)
    assert [r.exc_info[1].args for r in caplog.records] == [("bad plugin",)]


def test_a_chosen_plugin_runs_from_the_side_window():
    df = pd.DataFrame({"price": [1.0, 2.0, 3.0]})
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    from_browser(ui.step_picker, type="choose", position=labels(ui.catalogue).index("Cumulative sum"))
    step = ui.side_window_outlet.shown() and ui._chosen_step
    assert isinstance(step, CumulativeSum) and "Calculate cumulative sum" in step._panel.title.value
    step.value_column_input.value = "price"
    step.execute_button.click()
    assert list(ui.frame_history.get_current_df()["price_cumsum"]) == [1.0, 3.0, 6.0]


def test_a_loaded_frame_becomes_the_interfaces_frame_and_the_cell_keeps_all_code(sent):
    df = pd.DataFrame({"a": [1, 2]})
    symbols = {"df": df}
    ui = create_dataframe_ui(df, symbols=symbols, df_name="df")
    ui.frame_history.set_initial_user_code("df")
    before = CopyColumn(frame_history=ui.frame_history)
    before.new_name.value = "b"
    before.execute()

    from_browser(ui.loader_picker, type="choose", position=labels(ui.loaders).index("Load dummy data"))
    title, content, *_ = ui.side_window_outlet.shown().children
    intro, dataset, name_group, execute = content.children
    assert "Load dummy data" in title.value
    dataset.value = "pd.read_csv(flm.sales_csv)"
    name_group.children[1].value = "sales"
    execute.click()

    sales = pd.read_csv(flm.sales_csv)
    pd.testing.assert_frame_equal(symbols["sales"], sales)
    assert ui.frame_history.get_current_df() is symbols["sales"] and ui.grid.get_changed_df() is symbols["sales"]
    assert ui.frame_history.get_current_df_name() == "sales" and not ui.frame_history.undo_is_possible()
    assert ui.side_window_outlet.shown() is None
    export = sent[-1]
    assert export["initial_user_code"] == "df"
    assert export["code_export"].endswith("import pandas as pd\nimport frameloom as flm\n"
                                          "sales = pd.read_csv(flm.sales_csv)\nsales")
    # The cell as the interface leaves it makes both frames in a fresh kernel.
    fresh = {}
    exec("import pandas as pd\ndf = pd.DataFrame({'a': [1, 2]})\n" + export["code_export"], fresh)  # noqa: S102
    pd.testing.assert_frame_equal(fresh["sales"], sales)
    assert list(fresh["df"].columns) == ["a", "b"]

    step = CumulativeSum(frame_history=ui.frame_history)
    step.value_column_input.value = "Units"
    step.execute()
    assert "sales['Units_cumsum'] = sales['Units'].cumsum()" in sent[-1]["code_export"]
    assert np.array_equal(symbols["sales"]["Units_cumsum"], sales["Units"].cumsum())


def test_a_loader_is_closed_and_freed_once_its_window_leaves_the_side_window():
    df = pd.DataFrame({"a": [1, 2]})
    ui = create_dataframe_ui(df, symbols={"df": df}, df_name="df")
    position = labels(ui.loaders).index("Notebook loader")
    shell_widgets = [ui.side_window_outlet, ui.parent_tabs, ui.grid]

    def open_loader():
        from_browser(ui.loader_picker, type="choose", position=position)
        return ui._chosen_loader

    def closed(loader):
        return [w.comm is None for w in (loader.widget, loader.execute_button, loader.new_df_name_input)]

    replaced = open_loader()
    loaded = open_loader()  # another loader takes the side window
    assert closed(replaced) == [True, True, True]
    loaded.new_df_name_input.value = "loaded"
    loaded.execute_button.click()  # its frame is shown and its window gives way to the grid
    assert ui.frame_history.get_current_df_name() == "loaded" and ui.side_window_outlet.shown() is None
    assert closed(loaded) == [True, True, True]
    closed_by_hand = open_loader()
    ui.side_window_outlet.close_button.click()
    assert closed(closed_by_hand) == [True, True, True]
    # The shell's own widgets stay open for what comes next.
    assert [w.comm is not None for w in shell_widgets] == [True, True, True]
    freed = [weakref.ref(loader) for loader in (replaced, loaded, closed_by_hand)]
    del replaced, loaded, closed_by_hand
    collect_garbage()
    assert [ref() for ref in freed] == [None, None, None]
