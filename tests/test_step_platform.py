"""What the steps build on besides the step base: row groups, column and value inputs,
loaders, views and the small widgets of `helper`."""
import textwrap

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import frameloom as flm
from frameloom import helper
from frameloom.helper import DF_NEW, DF_OLD, FrameloomError, Loader, TabViewable, Viewable
from frameloom.transformations.field_chooser import ColumnsSelector
from frameloom.transformations.step_scaffolding import (SelectorGroupMixin, SelectorMixin, SingleColumnSelector,
                                                        ValueSelector)
from frame_history_support import Shell, manager, shown_message


@pytest.fixture
def df():
    return pd.DataFrame({"n": [1.5, 2.0], "i": [1, 2], "t": ["x", "y"], "b": [True, False],
                         "d": pd.to_datetime(["2024-01-01", "2024-02-01"]), "it's": [0, 0]})


class Row(SelectorMixin, widgets.HBox):
    def __init__(self, label, **kwargs):
        super().__init__(**kwargs)
        self.label = label
        self.children = [widgets.HTML(label), self.delete_selector_button]


class Group(SelectorGroupMixin, widgets.VBox):
    def __init__(self, first=True):
        super().__init__()
        self.made = 0
        if first:
            self.get_initial_selector = lambda: self.create_selector(show_delete_button=False, label="first")
        self.init_selector_group("add row")
        self.children = [self.selector_group, self.add_selector_button]

    def create_selector(self, show_delete_button=None, label=None, **kwargs):
        self.made += 1
        return Row(label or f"row {self.made}", selector_group=self, show_delete_button=show_delete_button)


def test_row_groups_add_and_delete_rows_as_the_buttons_do(recwarn):
    group = Group()
    assert [r.label for r in group.get_selectors()] == ["first"]
    group.add_selector_button.click()
    group.add_selector_button.click()
    rows = group.get_selectors()
    assert [r.label for r in rows] == ["first", "row 2", "row 3"]
    assert isinstance(rows[0].delete_selector_button, widgets.Box)  # the first row stays
    rows[1].delete_selector_button.click()
    assert [r.label for r in group.get_selectors()] == ["first", "row 3"]
    assert rows[2].selector_group is group
    assert Group(first=False).get_selectors()[0].label == "row 1"
    assert not [w for w in recwarn if "deprecated" in str(w.message)]  # keywords are consumed


def test_a_group_may_make_its_added_rows_itself():
    group = Group()
    group.get_new_selector = lambda: group.create_selector(show_delete_button=True, label="own")
    group.add_selector()
    assert group.get_selectors()[-1].label == "own"


def test_single_column_selector_keeps_non_text_labels():
    select = SingleColumnSelector(options=[0, "a", ("t", 1)], set_soft_value=True)
    assert select.value == 0
    select.value = ("t", 1)
    assert select.label == "('t', 1)"


@pytest.mark.parametrize(("column", "kind", "typed", "code"), [
    pytest.param("n", "value", "2.5", "2.5", id="float-column"),
    pytest.param("i", "value", "7", "7", id="int-column"),
    pytest.param("t", "value", "it's \\ \"odd\"\n", "'it\\'s \\\\ \"odd\"\\n'", id="text-with-quotes"),
    pytest.param("t", "value", "42", "'42'", id="digits-in-a-text-column-stay-text"),
    pytest.param("b", "value", "false", "False", id="bool"),
    pytest.param("d", "value", "2024-03-01", "pd.Timestamp('2024-03-01')", id="datetime"),
    pytest.param(None, "value", "3", "3", id="no-column-number"),
    pytest.param(None, "value", "x']; import os", "\"x']; import os\"", id="no-column-text"),
    pytest.param("n", "column", "it's", f"{DF_OLD}[\"it's\"]", id="column"),
    pytest.param("n", "missing", "", "np.nan", id="missing"),
    pytest.param("d", "missing", "", "pd.NaT", id="missing-datetime"),
])
def test_value_selector_writes_a_literal_of_the_columns_kind(df, column, kind, typed, code):
    selector = ValueSelector(None, series=None if column is None else df[column], columns=list(df.columns))
    selector.kind_dropdown.value = kind
    selector.value_input.value = typed
    selector.column_dropdown.value = "it's"
    assert selector.get_value_code() == code
    namespace = {"pd": pd, "np": np, DF_OLD: df}
    eval(selector.get_value_code(), namespace)  # noqa: S307 - the code runs


@pytest.mark.parametrize(("column", "typed", "message"), [
    ("n", "abc", "is not a number"), ("b", "maybe", "is not a boolean"), ("d", "someday", "is not a date"),
])
def test_value_selector_refuses_values_the_column_cannot_hold(df, column, typed, message):
    selector = ValueSelector(None, series=df[column])
    selector.value_input.value = typed
    with pytest.raises(FrameloomError, match=message):
        selector.get_value_code()


def test_value_selector_offers_only_what_it_is_asked_for(df):
    plain = ValueSelector(None, show_column=False, show_missing_value=False)
    assert plain.children == (plain.value_input,)
    selector = ValueSelector(None, series=df["t"], columns=["t"])
    assert [label for label, _ in selector.kind_dropdown.options] == ["Value", "Column", "Missing value"]
    selector.kind_dropdown.value = "column"
    assert selector.children[-1] is selector.column_dropdown
    selector.value_input.value = "<b>"
    selector.kind_dropdown.value = "value"
    assert selector.get_value_description() == "'&lt;b&gt;'"


class FrameStep(helper.Transformation):
    def get_code(self):
        return ""


def test_columns_selector_codes_are_a_frame_and_an_assignment_target(df):
    m = manager(df)
    selector = ColumnsSelector(transformation=FrameStep(m), set_all_columns_as_default=True, width=None)
    assert selector.value == list(df.columns)
    selector.value = ["it's", "n"]
    assert selector.get_columns_code() == "[\"it's\", 'n']" and selector.has_column_names()
    frame = df.copy()
    exec(f"{selector.get_df_code()} = {selector.get_df_code()}.fillna(0)", {DF_OLD: frame})  # noqa: S102
    selector.value = []
    assert selector.get_columns_code() == "[]"
    with pytest.raises(FrameloomError, match="No columns are selected"):
        selector.get_df_code()
    assert ColumnsSelector(FrameStep(m)).value == []


class SampleLoader(Loader):
    new_df_name_placeholder = "sample"

    def __init__(self, code, **kwargs):
        super().__init__(**kwargs)
        self.code = code

    def render(self):
        self.set_title("Sample")
        self.set_content(self.new_df_name_group, self.spacer, self.execute_button)

    def get_code(self):
        return self.code


def test_a_loader_dedents_runs_binds_and_hands_on_its_frame():
    symbols, loaded = {}, []
    code = f"""
                    import pandas as pd
                    {DF_NEW} = pd.read_csv(flm.sales_csv)
                """
    loader = SampleLoader(code, symbols=symbols, on_loaded=lambda **kw: loaded.append(kw))
    loader.add_to(widgets.VBox())
    loader.execute_button.click()
    assert list(symbols) == ["sample"] and loaded[0]["df"] is symbols["sample"]
    assert loaded[0]["code"] == "import pandas as pd\nsample = pd.read_csv(flm.sales_csv)"
    fresh = {"flm": flm}
    exec(loaded[0]["code"], fresh)  # noqa: S102 - the exported code runs in a fresh namespace
    pd.testing.assert_frame_equal(fresh["sample"], symbols["sample"])


@pytest.mark.parametrize(("code", "name", "shown"), [
    (f"{DF_NEW} = pd.read_csv('/no/such/file.csv')", "df", "FileNotFoundError"),
    (f"{DF_NEW} = 3", "df", "not a dataframe"),
    (f"{DF_NEW} = pd.DataFrame()", "pd", "is a name that the code frameloom writes uses"),
    (f"{DF_NEW} = pd.DataFrame()", "np", "is a name that the code frameloom writes uses"),
    (f"{DF_NEW} = pd.DataFrame()", "a b", "not a valid name"),
])
def test_a_failing_loader_binds_nothing_and_says_why(code, name, shown):
    symbols = {"pd": pd}
    loader = SampleLoader(code, symbols=symbols)
    loader.new_df_name_input.value = name
    loader.execute()
    assert symbols == {"pd": pd}
    assert shown in " ".join(w.value for w in loader._panel.messages.children)


class Tabs:
    def __init__(self):
        self.opened = []

    def open_tab(self, title, widget):
        self.opened.append((title, widget))


class Summary(TabViewable):
    def render(self):
        self.set_title("Summary <of> x")
        self.set_content(widgets.HTML("content"))


def test_views_render_into_outlets_and_tabs():
    outlet = widgets.VBox()
    view = Summary(frame_history=None)
    view.add_to(outlet)
    assert outlet.children == (view.widget,) and "Summary &lt;of&gt; x" in view._panel.title.value
    tabs = Tabs()
    Summary(parent_tabs=tabs).render_in()
    (title, widget), = tabs.opened
    assert title == "Summary <of> x" and widget.children[1].children[0].value == "content"
    plain = Viewable()
    plain.render_in(outlet)
    assert outlet.children == (plain.widget,)


@pytest.mark.parametrize("make", [
    pytest.param(lambda: helper.Transformation(), id="step"),
    pytest.param(lambda: SampleLoader("", symbols={}), id="loader"),
    pytest.param(lambda: Summary(), id="view"),
])
def test_steps_loaders_and_views_share_a_window_that_closes_with_what_they_hold(make):
    owner, outlet = make(), widgets.VBox()
    owner.add_to(outlet)
    owner.set_title("<b>x</b>")
    note = widgets.HTML("note")
    owner.show_message(note)
    assert owner._panel.title.value == "<h3>&lt;b&gt;x&lt;/b&gt;</h3>" and owner._panel.messages.children == (note,)
    owner.show_message(None)
    assert owner._panel.messages.children == ()
    owner.kept_aside = widgets.HTML("held out of the window")
    window = owner.widget
    owner.close()
    assert outlet.children == () and outlet.comm is not None
    assert window.comm is None and owner.kept_aside.comm is None


def test_small_widgets_and_exec_code():
    assert "frameloom-notification-warning" in helper.notification(message="m", type="warning")._dom_classes
    assert helper.notification(message="m").value == "m"
    with pytest.raises(ValueError):
        helper.notification("x", type="loud")
    assert "<summary>Title</summary>details" in helper.collapsible_notification("Title", "details").value
    assert helper.VSpace("xxxl").layout.height == "48px"
    symbols = {"a": 1}
    assert helper.exec_code(code="r = a + 1", symbols=symbols, result_name="r") == 2 and symbols == {"a": 1}
    helper.exec_code(code="r = a + 1", symbols=symbols, result_name="r", manipulate_symbols=True)
    assert symbols["r"] == 2


def test_sample_data_sets_ship_with_the_package():
    titanic, sales = pd.read_csv(flm.titanic_csv), pd.read_csv(flm.sales_csv)
    assert {"Survived", "Age", "Sex", "Pclass"} <= set(titanic.columns) and len(titanic) > 800
    assert titanic["Age"].dtype == float and titanic["Age"].isna().any()
    assert list(sales.columns) == ["Date", "Product", "Category", "Units", "Sales"]
    assert sales.groupby("Product").size().nunique() == 1  # one row per product and month
