"""Frame names that would shadow what the generated code uses (a builtin, a keyword, the
modules and names the step and chart code bind): refused wherever a frame is named, with a
message and no change; a user's own frame of such a name is shown under another name; and
names close to them work in the code of a step and of a chart."""
import ipywidgets
import pandas as pd
import plotly.graph_objects as go
import pytest

import frameloom.views.chart_builder_options as options
from frameloom import chart_builder as cb
from frameloom.helper import PLOTLY_LOCK, exec_code
from frameloom.loaders.sample_frame_loader import DummyData
from frameloom.transformations.frame_clone_step import CopyDataframe
from frameloom.transformations.tidy_headers_step import CleanColumnNames
from frameloom.views.variable_export_view import ExportToVariableView
from frameloom.wrangler import create_dataframe_ui
from chart_support import Builder, stderr, synchronous  # noqa: F401 - a fixture
from frame_history_support import shown_message
from tests.conftest import from_browser

# A builtin the step code calls, others it may, keywords, and the chart code's imports.
REFUSED = ["str", "len", "list", "int", "float", "range", "print", "lambda", "None", "px", "go", "pio"]


def click(button):
    button._handle_button_msg(None, {"event": "click"}, [])


def frame():
    return pd.DataFrame({"First Name": ["Ada", "Alan"], "Year": [1815, 1912]})


@pytest.fixture
def ui():
    df = frame()
    return create_dataframe_ui(df, symbols={"people": df, "rate": 0.5}, df_name="people")


# Each place where the user names a frame: it names one `name` and returns the message shown.


def step_result_name(ui, name, tmp_path):
    step = CleanColumnNames(frame_history=ui.frame_history)
    step.add_to(ipywidgets.VBox())
    step.new_df_name_input.value = name
    step.execute()
    return shown_message(step)


def copy_of_the_frame(ui, name, tmp_path):
    step = CopyDataframe(frame_history=ui.frame_history)
    step.add_to(ipywidgets.VBox())
    step.new_df_name_input.value = name
    step.execute()
    return shown_message(step)


def export_to_variable(ui, name, tmp_path):
    view = ExportToVariableView(frame_history=ui.frame_history)
    view.add_to(ipywidgets.VBox())
    view.variable_name_input.value = name
    click(view.execute_button)
    return shown_message(view)


def sample_loader(ui, name, tmp_path):
    loader = DummyData(frame_history=ui.frame_history, on_loaded=ui.show_loaded_frame)
    loader.add_to(ipywidgets.VBox())
    loader.new_df_name_input.value = name
    loader.execute_button.click()
    return shown_message(loader)


def csv_file(ui, name, tmp_path):
    path = tmp_path / "people.csv"
    path.write_text("a,b\n1,2\n")
    from_browser(ui.loader_picker, type="choose", position=[item.label for item in ui.loaders].index("Load CSV"))
    _, loader = ui.full_parent_modal_outlet.shown().children
    loader.options_section.path_changed(path=str(path))
    options_view = loader.options_section.children[0]
    options_view.df_name_input.value = name
    click(options_view.open_csv_button)
    return options_view.messages.children[0].value


PLACES = [step_result_name, copy_of_the_frame, export_to_variable, sample_loader, csv_file]


@pytest.mark.parametrize("name", REFUSED)
@pytest.mark.parametrize("place", [pytest.param(place, id=place.__name__) for place in PLACES])
def test_a_name_the_code_relies_on_is_refused_wherever_a_frame_is_named(ui, tmp_path, place, name):
    history = ui.frame_history
    symbols_before = dict(history.symbols)
    shown = place(ui, name, tmp_path)
    assert f"'{name}' is a name that the code frameloom writes uses" in shown
    assert ui.frame_history is history and history.transformations == []
    assert history.symbols == symbols_before and name not in history.symbols
    pd.testing.assert_frame_equal(history.get_current_df(), frame())


def scatter(history):
    """A scatter chart of the interface's frame, drawn as the result renderer draws it: in a
    copy of the notebook's variables with the current frame bound to its name, holding the
    lock of plotly's figures (the interface's warm-up builds its first figure meanwhile)."""
    chart = cb.ChartBuilder(history, figure_type="scatter")
    chart.request_figure_update = chart.force_figure_update = lambda: None
    for name, value in [("XAxis", history.get_current_df().columns[0])]:
        chart.config_got_selected(getattr(options, name))
        chart.configs[-1].singleselect.value = value
    chart.config_got_selected(options.YAxisWithMultipleColumns)
    chart.configs[-1].columns.value = [history.get_current_df().columns[1]]
    df_name = history.get_current_df_name()
    code = chart.get_code()
    symbols = {**history.symbols, df_name: history.get_current_df()}
    with PLOTLY_LOCK:
        return code, exec_code(code=code, symbols=symbols, result_name=cb.figure_variable(df_name))


OTHER_FRAME = pd.DataFrame({"other": [1]})


@pytest.mark.parametrize(("name", "others", "shown_as"), [
    pytest.param("px", lambda df: {}, "df", id="px"),
    pytest.param("go", lambda df: {}, "df", id="go"),
    pytest.param("print", lambda df: {"df": OTHER_FRAME}, "df_1", id="print-and-df-holds-another-frame"),
    # The code calls `str`: in the notebook, where `str` is the frame, only the interface runs it.
    pytest.param("str", lambda df: {}, "df", id="str"),
    pytest.param("len", lambda df: {"people": df}, "people", id="len-and-another-name-of-the-frame"),
])
def test_the_users_own_frame_of_such_a_name_is_shown_under_another_name(name, others, shown_as):
    df = frame()
    symbols = {name: df, **others(df)}
    before = dict(symbols)
    ui = create_dataframe_ui(df, symbols=symbols, df_name=name)  # as the notebook's display passes it
    history = ui.frame_history
    assert history.get_current_df_name() == shown_as
    step = CleanColumnNames(frame_history=history)
    step.add_to(ipywidgets.VBox())
    step.execute()
    assert shown_message(step) == "" and list(history.get_current_df().columns) == ["first_name", "year"]
    code, figure = scatter(history)
    assert code.splitlines()[-2] == f"fig = px.scatter({shown_as}, x='first_name', y='year')"
    assert (list(figure.data[0].x), list(figure.data[0].y)) == (["Ada", "Alan"], [1815, 1912])
    # The user's variables keep what they held; only the name shown gets the step's result.
    assert {key: value for key, value in symbols.items() if key != shown_as} == {
        key: value for key, value in before.items() if key != shown_as}
    pd.testing.assert_frame_equal(df, frame())
    export = history.get_transformations_code()
    if shown_as in before:
        namespace = {shown_as: frame()}
    else:
        assert export.startswith(f"{shown_as} = {name}\n")
        namespace = {name: frame()}
        if name == "str":
            namespace, export = {shown_as: frame()}, export.split("\n", 1)[1]
    exec(export, namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace[shown_as], history.get_current_df())


@pytest.mark.parametrize("name", ["str_", "px2", "go_", "len_of", "pio1", "fig", "figure", "people"])
def test_names_close_to_those_work_in_the_code_of_a_step_and_a_chart(ui, name):
    history = ui.frame_history
    copy = CopyDataframe(frame_history=history)
    copy.add_to(ipywidgets.VBox())
    copy.new_df_name_input.value = name
    copy.execute()
    clean = CleanColumnNames(frame_history=history)  # keeps the name
    clean.add_to(ipywidgets.VBox())
    clean.execute()
    assert (shown_message(copy), shown_message(clean), history.get_current_df_name()) == ("", "", name)
    namespace = {"people": frame()}
    exec(history.get_transformations_code(), namespace)  # noqa: S102 - the exported code, as the user runs it
    pd.testing.assert_frame_equal(namespace[name], history.get_current_df())
    code, figure = scatter(history)
    assert f"px.scatter({name}, x='first_name', y='year')" in code
    assert list(figure.data[0].y) == [1815, 1912]


@pytest.mark.parametrize("name", ["px", "go", "pio", "fig"])
def test_the_colour_map_variable_refuses_names_the_chart_code_binds(name):
    palette = {"Kitchen": "red"}
    builder = Builder(symbols={name: palette, "palette": palette})
    option = options.ColorStyleForDiscreteValue(chart_builder=builder)
    option.mode.value = options.COLOR_MAP_BY_VARIABLE
    option.variable.value = name
    assert not option.is_valid()
    assert option.variable_info.value == (
        f"The chart code binds the name <b>{name}</b> itself, so it cannot read your variable of that name.<br>"
        "Please store the dictionary in a variable of another name")
    assert builder.called("request_figure_update")
    option.variable.value = "palette"
    assert option.is_valid() and option.variable_info.value == "Choose a variable that contains a dictionary"
    assert option.get_code() == options.Code(kwargs="color_discrete_map=palette")


def test_frames_named_after_builtins_do_not_hide_them_from_the_chart_code(synchronous):
    from frameloom.views.chart_builder_options import ResultRenderer

    df = frame()
    builder = Builder(df=df, name="people", symbols={"people": df, "list": df, "dict": df})
    renderer = ResultRenderer(chart_builder=builder)
    renderer.render()
    selector = options.XAxisDefaultDateRangeSelectors(chart_builder=builder)
    code = cb.join_code(cb.FIGURE_TYPES["line"], [options.Code(kwargs=["x='Year'", "y='Year'"]), selector.get_code()],
                        "people", "fig")
    assert "list([" in code and "dict(label=" in code
    renderer.show_code_result(code, "fig")
    (figure,) = renderer.result_outlet.children
    assert isinstance(figure, go.FigureWidget), stderr(figure)
    assert [button.label for button in figure.layout.xaxis.rangeselector.buttons] == ["1m", "6m", "YTD", "1y", None]
    assert builder.frame_history.symbols["list"] is df
