"""The platform layer: helper services, settings, kernel symbols and the input widgets."""
import logging
import threading

import ipywidgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config, helper
from frameloom.setup.kernel_symbols import get_kernel_symbols
from frameloom.widgets import Multiselect, Singleselect, Text
from tests.conftest import from_browser


@pytest.mark.parametrize(("value", "code"), [
    pytest.param("a", "'a'", id="str"),
    pytest.param("x'] ; __import__('os').system('rm') ; ['", '"x\'] ; __import__(\'os\').system(\'rm\') ; [\'"', id="injection"),
    pytest.param("line\nbreak", "'line\\nbreak'", id="newline"),
    pytest.param(3, "3", id="int"),
    pytest.param(np.int64(3), "3", id="numpy-int"),
    pytest.param(np.float64(2.5), "2.5", id="numpy-float"),
    pytest.param(np.str_("a"), "'a'", id="numpy-str"),
    pytest.param(np.bool_(True), "True", id="numpy-bool"),
    pytest.param(float("nan"), "float('nan')", id="nan"),
    pytest.param(None, "None", id="none"),
    pytest.param(("a", np.int64(1)), "('a', 1)", id="tuple"),
    pytest.param(("a",), "('a',)", id="one-tuple"),
    pytest.param(pd.Timestamp("2024-01-02"), "pd.Timestamp('2024-01-02T00:00:00')", id="timestamp"),
    pytest.param(np.datetime64("2024-01-02T03:04:05.000000006"), "pd.Timestamp('2024-01-02T03:04:05.000000006')",
                 id="numpy-datetime-not-its-nanoseconds"),
    pytest.param(pd.Timedelta(hours=1, nanoseconds=1), "pd.Timedelta('0 days 01:00:00.000000001')", id="timedelta"),
    pytest.param(np.timedelta64(90, "m"), "pd.Timedelta('0 days 01:30:00')", id="numpy-timedelta"),
    pytest.param(pd.Period("2024-01-01/2024-01-07", freq="W-SUN"), "pd.Period('2024-01-01/2024-01-07', freq='W-SUN')",
                 id="period"),
    pytest.param(pd.Interval(np.float64(0.5), 2, closed="left"), "pd.Interval(0.5, 2, closed='left')", id="interval"),
])
def test_string_to_code_writes_a_literal_that_evaluates_back(value, code):
    assert helper.string_to_code(value) == code
    evaluated = eval(code, {"pd": pd})  # noqa: S307 - the point of the test
    if isinstance(value, float) and np.isnan(value):
        assert np.isnan(evaluated)
    else:
        assert evaluated == value


def test_placeholders_and_lists():
    code = f"{helper.DF_NEW} = {helper.DF_OLD}.copy()"
    assert helper.replace_code_placeholder(code, old_df_name="a", new_df_name="b") == "b = a.copy()"
    assert helper.replace_code_placeholder(code, old_df_name="a") == f"{helper.DF_NEW} = a.copy()"
    assert helper.list_to_string(["a", np.int64(2)]) == "'a', 2"
    assert helper.list_to_string(["a", np.int64(2)], quoted=False) == "a, 2"


def test_frame_names_never_clobber_an_unrelated_variable():
    df, other = pd.DataFrame(), pd.DataFrame()
    symbols = {"_": df, "_3": df, "Out": {1: df}, "df": other, "df_1": 5, "mine": df, "alias": df}
    assert helper.get_dataframe_variable_names(df, symbols) == ["mine", "alias"]
    assert helper.guess_dataframe_name(df, symbols) == "mine"
    assert helper.guess_dataframe_name(pd.DataFrame(), symbols) == "df_2"
    assert helper.guess_dataframe_name(other, {"df": other}) == "df"
    assert helper.guess_dataframe_name(pd.DataFrame(), {}) == "df"


def test_background_task_runs_once_and_its_error_is_logged(caplog):
    done = threading.Event()
    helper.execute_asynchronously(done.set).join(5)
    assert done.is_set()
    # The renderer hands over a method followed by its arguments.
    received = []
    helper.execute_asynchronously(lambda *args: received.append(args), 3, None).join(5)
    assert received == [(3, None)]

    def fail():
        raise ValueError("boom")

    with caplog.at_level(logging.ERROR, logger="frameloom"):
        helper.execute_asynchronously(fail).join(5)
    assert "boom" in caplog.text


def test_options():
    assert config.get_option("global.undo_levels") >= 0
    config.set_option("global.undo_levels", 1)
    assert config.get_option("global.undo_levels") == 1
    contact = "global.feature_request_email"
    for key, value, error in [("nope", 1, KeyError), ("global.undo_levels", "3", TypeError),
                              ("global.undo_levels", -1, ValueError), ("global.log_errors", 1, TypeError),
                              (contact, None, TypeError), (contact, "not an address", ValueError),
                              (contact, 'a@b.c"><script>', ValueError), (contact, "a@b.c?subject=x", ValueError)]:
        with pytest.raises(error):
            config.set_option(key, value)
    with pytest.raises(KeyError, match="Unknown frameloom option"):
        config.get_option("missing")
    config.set_option(contact, "data.team@example.co.uk")
    assert config.get_option(contact) == "data.team@example.co.uk"


def test_kernel_symbols_outside_ipython_is_an_empty_dict():
    assert get_kernel_symbols() == {}


class Opaque:
    """A value that is not a string and has no useful equality."""


def test_singleselect_options_values_and_change():
    opaque = Opaque()
    changes = []
    select = Singleselect(options=["a", ("Label B", opaque), {"label": "C", "value": 3, "description": "c"}],
                          on_change=changes.append, set_soft_value=True)
    assert select.value == "a"
    select.value = opaque
    assert (select.label, changes) == ("Label B", [select])
    # Descriptions travel to the view beside the labels, "" where an option has none.
    assert (select.placeholder, select._options_descriptions) == ("Choose", ("", "", "c"))
    select.options = [{"label": "X", "value": 9, "description": "nine"}, "y"]
    assert select.options == (("X", 9), ("y", "y")) and select._options_descriptions == ("nine", "")
    assert Singleselect(options=[1, 2]).value is None
    with pytest.raises(ValueError, match="width"):
        Singleselect(width="huge")


def test_multiselect_value_is_a_list_and_change_fires():
    changes = []
    select = Multiselect(options=[("A", 1), ("B", 2)], on_change=changes.append, css_classes=["x"])
    assert select.value == []
    select.value = [2, 1]
    assert select.value == [2, 1] and select.label == ["B", "A"] and changes == [select]
    assert "x" in select._dom_classes
    select.options = [{"label": "C", "value": 3, "description": "three"}]
    assert select._select._options_descriptions == ("three",)
    assert Multiselect(options=["p", "q"], set_soft_value=True).value == ["p"]


ABC = ["a", "b", "c"]


@pytest.mark.parametrize(("widget", "options", "chosen", "new_options", "kept", "label", "changes"), [
    pytest.param(Singleselect, ABC, "b", ["c", "b"], "b", "b", 0, id="single-still-offered-stays"),
    pytest.param(Singleselect, ABC, "b", [("B!", "b"), "c"], "b", "B!", 0, id="single-relabelled-keeps-value"),
    pytest.param(Singleselect, ABC, "b", ["q", "r"], None, None, 1, id="single-gone-leaves-nothing-chosen"),
    pytest.param(Singleselect, ABC, None, ["q", "r"], None, None, 0, id="single-none-chosen-stays-empty"),
    pytest.param(Singleselect, [1, 2], 2, [5, np.int64(2)], 2, "2", 0, id="single-numpy-column-label-stays"),
    pytest.param(Multiselect, ABC, ["c", "a"], ["a", "b", "c"], ["c", "a"], ["c", "a"], 0, id="multi-order-kept"),
    pytest.param(Multiselect, ABC, ["c", "a"], ["d", ("C", "c")], ["c"], ["C"], 1, id="multi-gone-dropped-relabelled"),
    pytest.param(Multiselect, ABC, ["c"], [], [], [], 1, id="multi-no-options-left"),
])
def test_new_options_keep_a_choice_that_is_still_offered(widget, options, chosen, new_options, kept, label, changes):
    seen = []
    select = widget(options=options, value=chosen, on_change=lambda w: seen.append(w.value))
    select.options = new_options
    assert (select.value, select.label, len(seen)) == (kept, label, changes)


def test_multiselect_choices_by_value_label_or_index_agree():
    from traitlets import TraitError

    from tests.conftest import state_from_browser

    labels = [f"c{i}" for i in range(3000)]
    select = Multiselect(options=labels, value=labels)  # all of a wide frame's columns
    assert select.value == labels and select._select.index == tuple(range(3000))
    state_from_browser(select._select, index=[2, 0])
    assert select.value == ["c2", "c0"] and select.label == ["c2", "c0"]
    select._select.label = ("c1",)
    assert select.value == ["c1"]
    with pytest.raises(TraitError):
        select.value = ["missing"]
    unhashable = Multiselect(options=[("a", [1]), ("b", [2])], value=[[2]])
    assert unhashable.value == [[2]] and unhashable.label == ["b"]


def test_text_runs_execute_and_submit_callbacks_on_enter():
    calls = []

    class Step:
        def execute(self):
            calls.append("execute")

    text = Text(value="v", execute=Step(), on_submit=lambda widget: calls.append(widget.value))
    from_browser(text, event="submit")
    assert calls == ["execute", "v"]


def test_a_closed_figure_widget_is_freed():
    import gc
    import weakref

    import plotly.graph_objs as go

    def shown_and_closed():
        figure = go.FigureWidget(go.Scatter(x=[1, 2], y=[3, 4]))
        helper.close_widget_tree(ipywidgets.VBox([figure]))
        return weakref.ref(figure)

    closed = shown_and_closed()
    gc.collect()
    assert closed() is None
