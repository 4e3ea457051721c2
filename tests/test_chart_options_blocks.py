"""The property search, the outdated-frame note, sampling of large frames and the figure
exports, as the chart builder uses them."""
import pathlib

import ipywidgets as widgets
import pandas as pd
import plotly.io as pio
import pytest

import frameloom
import frameloom.views.chart_builder_options as options
from frameloom import config
from frameloom.frame_history import DfManager
from frameloom.views.chart_builder_options import (ConfigurationSelector, DfOutdatedNote, FigureExportAsJSON,
                                                   FigureExportAsPlotlyFile, FigureExportAsStaticImage,
                                                   ResultRenderer, Sampling, Configuration)
from chart_support import Builder, FigureType, click, row, shown, stderr, synchronous, texts  # noqa: F401
from conftest import state_from_browser


class First(Configuration):
    name, description = "First", "the first"


class Second(Configuration):
    name = "Second"


class Hidden(Configuration):
    pass


# ---------------------------------------------------------------- property search


def test_the_search_offers_what_the_builder_lets_the_user_pick_in_order():
    builder = Builder(figure_type=FigureType(offered=[Second, Hidden, First]), selectable=lambda cls: cls is not Hidden)
    selector = ConfigurationSelector(chart_builder=builder)
    selector.render()
    assert builder.called("config_can_be_selected_by_user") == [(Second,), (Hidden,), (First,)]
    box = selector.config_type
    assert box.options == (("Second", Second), ("First", First))
    assert box._select._options_descriptions == ("", "the first")
    assert (box.placeholder, box._select.layout.width) == ("Search properties", "440px")
    assert row(selector) == [selector.name_label, row(selector)[1]] and shown(selector) == [box]
    assert selector.name_label.value == "Add property"


def test_a_pick_adds_the_first_chosen_class_and_empties_the_search():
    builder = Builder(figure_type=FigureType(offered=[First, Second]))
    selector = ConfigurationSelector(chart_builder=builder)
    selector.render()
    for index in ([1], [1], [0, 1]):
        state_from_browser(selector.config_type._select, index=index)
        assert selector.config_type.value == []
    assert builder.called("config_got_selected") == [(Second,), (Second,), (First,)]


# ---------------------------------------------------------------- outdated-frame note


def test_the_outdated_note_shows_only_while_the_frame_is_outdated():
    builder = Builder()
    note = DfOutdatedNote(chart_builder=builder)
    note.render()
    assert shown(note) == [] and len(row(note)) == 1
    builder.df_is_outdated = True
    note.render()
    warning, button = shown(note)
    assert texts(note) == ["The DataFrame did change which influences the figure and configurations. Therefore, "
                           "the user interface needs to be refreshed.", "Refresh UI"]
    assert "frameloom-notification-warning" in warning._dom_classes
    assert "frameloom-button-primary" in button._dom_classes
    click(button)
    click(button)
    assert builder.called("refresh_ui") == [(), ()]
    assert len(row(note)) == 1  # no name label, delete button or not-supported text
    note.render()  # the frame changed again: a click the page sent meanwhile still reaches the button
    assert shown(note) == [warning, button] and button.comm is not None
    builder.df_is_outdated = False
    note.render()
    assert shown(note) == [] and warning.comm is None and button.comm is None  # replaced, so closed


# ---------------------------------------------------------------- sampling


def frame(rows):
    return pd.DataFrame({"a": range(rows)}, index=range(rows, 0, -1))


@pytest.mark.parametrize(("rows", "active"), [
    pytest.param(5, False, id="as-many-rows-as-the-limit"),
    pytest.param(6, True, id="one-row-more"),
])
def test_sampling_of_a_frame_above_the_row_limit(rows, active):
    config.set_option("plotly.row_limit", 5)
    config.set_option("global.random_seed", 7)
    builder = Builder(df=frame(rows), figure_type=FigureType(supported=[Sampling]))
    sampling = Sampling(chart_builder=builder)
    sampling.render()
    code = sampling.get_code()
    assert sampling.is_valid() is True and (code.kwargs, code.figure_adjustments, code.imports) == ([], [], [])
    assert len(row(sampling)) == 1  # never its name, a delete button or the not-supported text
    if not active:
        assert code.df_adjustments == [] and shown(sampling)[0].children == ()
        return
    (adjustment,) = code.df_adjustments
    assert adjustment == ".sample(n=5, replace=False, random_state=7).sort_index()"
    sample = eval("df" + adjustment, {"df": builder.frame_history.df})  # noqa: S307 - the generated code
    assert len(sample) == 5 and sample.index.is_monotonic_increasing
    notice, button, spacer = shown(sampling)[0].children
    assert notice.value == ("Your dataframe has more than 5 rows which can lead to long loading times for the plots. "
                            "Therefore, we randomly sampled 5 rows. If you want you can remove the sampling. "
                            "Alternatively, you might want to filter or aggregate the data manually before "
                            "plotting it.")
    assert (button.description, spacer.value) == ("Remove sampling", "<br>")
    config.set_option("global.random_seed", 8)  # read afresh for the code
    assert sampling.get_code().df_adjustments[0].endswith("random_state=8).sort_index()")

    click(button)
    assert builder.called("force_figure_update") == [()] and shown(sampling)[0].children == ()
    assert notice.comm is None and button.comm is None  # replaced, so closed
    builder.frame_history.df = frame(50)
    sampling.render()
    assert sampling.get_code().df_adjustments == [] and shown(sampling)[0].children == ()


def test_the_recommendation_follows_the_frame_only_when_rendered():
    config.set_option("plotly.row_limit", 5)
    builder = Builder(df=frame(3))
    sampling = Sampling(chart_builder=builder)
    builder.frame_history.df = frame(9)
    assert sampling.get_code().df_adjustments == []
    sampling.df_did_change()  # not a frame-dependent configuration: nothing happens
    assert sampling.recommend_sampling is False and sampling.children == ()
    sampling.render()
    assert len(sampling.get_code().df_adjustments) == 1


# ---------------------------------------------------------------- figure exports


@pytest.mark.parametrize(("cls", "placeholder", "info"), [
    pytest.param(FigureExportAsStaticImage, "File name e.g. fig.png",
                 "Supported file types are png, jpeg, svg, pdf, webp, eps", id="static-image"),
    pytest.param(FigureExportAsJSON, "File name e.g. fig.json", "The file should end with .json", id="json"),
    pytest.param(FigureExportAsPlotlyFile, "File name e.g. fig.plotly", "The file should end with .plotly",
                 id="plotly-file"),
])
def test_export_inputs_and_enter(cls, placeholder, info):
    builder = Builder(figure_type=FigureType(supported=[cls]))
    option = cls(chart_builder=builder)
    option.render()
    file_name, enter, note = shown(option)
    assert (file_name, enter, note) == (option.file_name, option.info_enter, option.info)
    assert (file_name.placeholder, file_name.focus_after_init, file_name.layout.width) == (placeholder, True, "440px")
    assert (enter.value, note.value) == ("Press ENTER button to execute", info)
    file_name.submit()
    assert builder.called("request_figure_update") == [()] and option.is_valid() is False
    file_name.value = "   "
    assert option.is_valid() is True


@pytest.mark.parametrize(("cls", "name", "code"), [
    pytest.param(FigureExportAsStaticImage, "   ", "figure__frameloom_template_name.write_image('   ')",
                 id="image-spaces-kept"),
    pytest.param(FigureExportAsStaticImage, "", "figure__frameloom_template_name.write_image('')",
                 id="image-empty-name"),
    pytest.param(FigureExportAsJSON, "f.json",
                 "import plotly.io as pio\npio.write_json(figure__frameloom_template_name, 'f.json')", id="json"),
    pytest.param(FigureExportAsPlotlyFile, "it's.plotly",
                 "import plotly.io as pio\npio.write_json(figure__frameloom_template_name, \"it's.plotly\")",
                 id="plotly-file-quote"),
])
def test_export_code(cls, name, code):
    option = cls(chart_builder=Builder())
    option.file_name.value = name
    record = option.get_code()
    assert (record.figure_adjustments, record.kwargs, record.df_adjustments, record.imports) == ([code], [], [], [])


def run_chart(df, export_option):
    """The chart code a builder would join for a line chart with `export_option`, run by the
    result renderer against a frame history of `df` named "sales"."""
    figure_statement = export_option.get_code().figure_adjustments[0].replace(options.FIGURE, "fig")
    code = "import plotly.express as px\nfig = px.line(sales, x='Date', y='Sales', color='Product')\n"
    builder = Builder()
    builder.frame_history = DfManager(df, {"sales": df, "other": 1}, df_name="sales")
    renderer = ResultRenderer(chart_builder=builder)
    renderer.show_code_result(code + figure_statement, "fig")
    assert list(builder.frame_history.symbols) == ["sales", "other"]  # the run had a copy
    (shown_widget,) = renderer.result_outlet.children
    return shown_widget


@pytest.mark.parametrize("cls", [FigureExportAsJSON, FigureExportAsPlotlyFile], ids=["json", "plotly-file"])
def test_json_export_writes_a_file_that_reads_back_as_the_figure(synchronous, tmp_path, monkeypatch, cls):
    monkeypatch.chdir(tmp_path)
    sales = pd.read_csv(frameloom.sales_csv)
    option = cls(chart_builder=Builder(df=sales))
    # A typed name reaches the code only as a literal, whatever it holds.
    option.file_name.value = "x'); open('pwned', 'w'); ('" + cls._file_extension
    shown_widget = run_chart(sales, option)
    assert not isinstance(shown_widget, widgets.Output), stderr(shown_widget)
    assert sorted(p.name for p in tmp_path.iterdir()) == [option.file_name.value]
    read = pio.read_json(tmp_path / option.file_name.value)
    # Equal as plotly writes them: arrays come back as lists, so the objects differ in type.
    assert pio.to_json(read) == pio.to_json(shown_widget) and len(read.data) == sales["Product"].nunique()


# plotly's write_image hands its own default engine on to to_image, which then warns that
# passing an engine is deprecated.
@pytest.mark.filterwarnings("ignore:(?s).*Support for the 'engine' argument is deprecated:DeprecationWarning")
def test_static_image_export_writes_a_png_of_the_sales_chart(synchronous, tmp_path, monkeypatch):
    pytest.importorskip("kaleido")
    monkeypatch.chdir(tmp_path)
    sales = pd.read_csv(frameloom.sales_csv)
    option = FigureExportAsStaticImage(chart_builder=Builder(df=sales))
    option.file_name.value = "sales chart.png"
    shown_widget = run_chart(sales, option)
    assert not isinstance(shown_widget, widgets.Output), stderr(shown_widget)
    assert pathlib.Path(tmp_path / "sales chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_failing_export_shows_as_an_error_of_the_figure_code(synchronous, tmp_path):
    option = FigureExportAsJSON(chart_builder=Builder())
    option.file_name.value = str(tmp_path / "no such folder" / "fig.json")
    shown_widget = run_chart(pd.read_csv(frameloom.sales_csv), option)
    assert stderr(shown_widget).startswith("FileNotFoundError: ")
