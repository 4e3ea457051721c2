"""The exploration's lazy tab sets and toggles, the glimpse, the overview, the columns list,
values over time and the missing-values and grid views (`frameloom.quorvis.__modules__`)."""
import weakref

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from frameloom import config, viz
from frameloom.helper import close_widget_tree
from frameloom.widgets import GlimpseRow
from frameloom.widgets.grid import Grid
from conftest import PANDAS3, collect_garbage, from_browser
from exploration_support import loading_shown, runner, texts  # noqa: F401 - runner is a fixture
from frame_history_support import manager
from summaries_support import Tabs, find, q, select  # noqa: F401 - q is a fixture


def counting_items(titles, fail_first=()):
    """Content items whose loaders count their calls; those in `fail_first` raise once."""
    calls = {title: 0 for title in titles}

    def loader_of(title):
        def load():
            calls[title] += 1
            if title in fail_first and calls[title] == 1:
                raise RuntimeError("first load fails")

        return load

    return [{"title": t, "content": (widgets.HTML(t), loader_of(t))} for t in titles], calls


@pytest.mark.parametrize("name, args, guarded", [
    pytest.param("glimpse", (), True, id="glimpse"),
    pytest.param("columns", (), True, id="columns"),
    pytest.param("over_time", ("a",), False, id="over_time"),
])
def test_user_entry_points_answer_a_frame_without_rows_with_a_notice(q, runner, name, args, guarded):
    view = getattr(q, name)(pd.DataFrame({"a": pd.Series([], dtype=float)}), *args)
    runner.run()
    assert any("The dataframe is empty" in text for text in texts(view)) == guarded
    if guarded:
        with pytest.raises(TypeError, match="takes a pandas DataFrame"):
            getattr(q, name)([1, 2], *args)


# ---------------------------------------------------------------- lazy tab sets and toggles


@pytest.mark.parametrize("render_first, after_build", [
    pytest.param(True, {"a": 1, "b": 0, "c": 0}, id="first tab loaded"),
    pytest.param(False, {"a": 0, "b": 0, "c": 0}, id="nothing loaded"),
])
def test_lazy_tabs_load_each_tab_once_when_first_selected(q, render_first, after_build):
    items, calls = counting_items(["a", "b", "c"])
    tabs = q.lazy_tabs(items, render_first_content=render_first, unused="ignored")
    assert isinstance(tabs, widgets.Tab) and tabs.titles == ("a", "b", "c")
    assert calls == after_build
    assert tabs.selected_index == (0 if render_first else None)
    for index in (1, 0, 1, 0, 2):
        select(tabs, index)
    assert calls == {"a": 1, "b": 1, "c": 1}


def test_a_lazy_tab_whose_loader_fails_loads_again_on_its_next_selection(q):
    items, calls = counting_items(["a", "b"], fail_first=("b",))
    tabs = q.lazy_tabs(items)
    with pytest.raises(RuntimeError, match="first load fails"):
        select(tabs, 1)
    select(tabs, 0)
    select(tabs, 1)
    select(tabs, 0)
    select(tabs, 1)
    assert calls == {"a": 1, "b": 2}


def test_lazy_tabs_of_no_contents_and_an_accordion_that_closes(q):
    assert q.lazy_tabs([]).children == ()
    items, calls = counting_items(["a", "b"])
    accordion = q.lazy_accordion(items)
    assert isinstance(accordion, widgets.Accordion) and calls == {"a": 0, "b": 0}
    for index in (1, None, 1, 0):
        accordion.selected_index = index
    assert calls == {"a": 1, "b": 1}


@pytest.mark.parametrize("name, label", [pytest.param("Age", "Age", id="text"), pytest.param(3, "3", id="number")])
def test_toggle_output_shows_and_hides_and_loads_once(q, name, label):
    shown = widgets.HTML("details")
    loads = []
    button, outlet = q.create_toggle_output(name, (shown, lambda: loads.append(1)), style="primary", extra=1)
    assert (button.description, button.icon, button.layout.width) == (f"show {label}", "search", "200px")
    # The details stay in the outlet, hidden while closed: they close with the page that holds them.
    assert outlet.children == (shown,)
    assert "frameloom-hidden" in outlet._dom_classes and loads == []
    for description, hidden in [(f"hide {label}", False), (f"show {label}", True), (f"hide {label}", False)]:
        button.click()
        assert (button.description, "frameloom-hidden" in outlet._dom_classes, outlet.children) == (
            description, hidden, (shown,))
    assert loads == [1]


def test_a_toggle_whose_loader_fails_opens_and_loads_again_on_the_next_click(q):
    attempts = []

    def load():
        attempts.append(1)
        if len(attempts) == 1:
            raise RuntimeError("no")

    button, outlet = q.create_toggle_output("x", (widgets.HTML(), load))
    button.click()  # the widget library logs the failure
    assert button.description == "show x" and "frameloom-hidden" not in outlet._dom_classes and len(attempts) == 1
    button.click()
    assert button.description == "hide x" and len(attempts) == 2


# ---------------------------------------------------------------- glimpse


@pytest.fixture
def rows_built(q, monkeypatch):
    """The keywords of every glimpse row when it was built."""
    built = []

    class RecordingRow(GlimpseRow):
        def __init__(self, **kwargs):
            built.append(kwargs)
            super().__init__(**kwargs)

    monkeypatch.setattr(q, "GlimpseRow", RecordingRow)
    return built


def glimpse_rows(view):
    return find(view, GlimpseRow)


def shown(row):
    return (row.name, row.dtype, row.unique_count, row.unique_percent, row.missings_count, row.missings_percent,
            row.loading)


def test_glimpse_shows_per_column_its_type_distinct_and_missing_values(q, runner):
    df = pd.DataFrame({"text": ["a", "a", None, np.nan], "number": [1.0, 1.0, np.nan, 2.0],
                       7: pd.to_datetime(["2024-01-01"] * 4)})
    view = q.glimpse(df)
    runner.run()
    assert texts(view)[:2] == ["<code>flm.glimpse(df)</code>", "<h4>4 rows and 3 columns</h4>"]
    assert "Click on a row for column details." in texts(view)
    assert [shown(row) for row in glimpse_rows(view)] == [
        # An object column's missing entries count as the texts they turn into: "None", "nan";
        # pandas 3 reads the texts as a column of its `str` dtype, whose missing values stay missing.
        ("text", "str", "1", "25.0%", "2", "50.0%", False) if PANDAS3 else
        ("text", "object", "3", "75.0%", "2", "50.0%", False),
        ("number", "float64", "2", "50.0%", "1", "25.0%", False),
        ("7", "datetime64[us]" if PANDAS3 else "datetime64[ns]", "1", "25.0%", "0", "0.0%", False),
    ]
    assert not loading_shown(view)


@pytest.mark.parametrize("cells", [
    pytest.param([1, "1", 1.0, True], id="numbers among texts"),
    pytest.param(["nan", np.nan, None, "None"], id="missing and their texts"),
    pytest.param([[1], [1], [2], None], id="lists"),
    pytest.param([pd.NA, pd.NaT, "NaT", "<NA>"], id="pandas missing values"),
    pytest.param(["a", "b", "a", "é"], id="texts"),
])
def test_glimpse_counts_the_distinct_texts_of_object_columns(q, cells):
    df = pd.DataFrame({"o": pd.Series(cells, dtype=object)})
    assert q.GlimpseTable.uniques(None, df, "o")[0] == df["o"].astype(str).nunique()


def test_a_long_frame_shows_sample_figures_first_then_the_whole_frames(q, runner, rows_built):
    n = 10_001
    df = pd.DataFrame({"id": np.arange(n), "half": np.where(np.arange(n) % 2, np.nan, 1.0)})
    config.set_option("global.random_seed", 7)
    view = q.GlimpseTable(df, df_column_indices=["id", "half"])
    runner.run()
    sample = df.take(np.random.RandomState(7).choice(n, size=10_000))
    first = [(kw["unique_count"], kw["unique_percent"], kw["missings_count"], kw["loading"], kw["sample_size"])
             for kw in rows_built]
    assert first == [
        (sample["id"].nunique(), sample["id"].nunique() / 10_000 * 100, 0, True, 10_000),
        (1, 1 / 10_000 * 100, sample["half"].isna().sum(), True, 10_000),
    ]
    assert first[0][0] < 10_000  # drawn with replacement
    assert [shown(row) for row in glimpse_rows(view)] == [
        ("id", "int64", "10,001", "100.0%", "0", "0.0%", False),
        ("half", "float64", "1", "0.0%", "5,000", "50.0%", False),
    ]


def test_a_frame_of_at_most_10000_rows_is_never_sampled(q, runner, rows_built):
    df = pd.DataFrame({"id": np.arange(10_000)})
    q.GlimpseTable(df, df_column_indices=["id"])
    runner.run()
    assert [(kw["unique_count"], kw["loading"]) for kw in rows_built] == [(10_000, False)]


def test_glimpse_heading_groups_thousands(q, runner):
    df = pd.DataFrame(np.zeros((1_234_567, 12), dtype="int8"))
    view = q.glimpse(df)
    runner.pop(0)()  # the glimpse itself; its table is another task
    assert "<h4>1,234,567 rows and 12 columns</h4>" in texts(view)


def test_each_glimpse_row_is_added_with_one_small_update(q, runner, monkeypatch):
    df = pd.DataFrame({f"c{i}": [i] for i in range(25)})
    updates = []

    def count_children(change):
        updates.append(len(change["new"]))

    view = q.GlimpseTable(df, df_column_indices=list(df.columns))
    view.observe(count_children, names="children")
    monkeypatch.setattr(widgets.VBox, "__init__", _observing_init(widgets.VBox.__init__, count_children))
    runner.run()
    assert [row.name for row in glimpse_rows(view)] == list(df.columns)
    # One update per row, none re-sending the rows before it.
    assert len(updates) == 25 and max(updates) <= 10


def _observing_init(init, handler):
    def observed(self, *args, **kwargs):
        init(self, *args, **kwargs)
        self.observe(handler, names="children")

    return observed


def test_a_row_click_opens_the_summary_of_that_very_column(q, runner, monkeypatch):
    opened = []

    class Summary:
        def __init__(self, **kwargs):
            self.kwargs = kwargs

        def render_in(self, tabs):
            opened.append((self.kwargs, tabs))

    monkeypatch.setattr(viz, "ColumnSummary", Summary)
    df = pd.DataFrame({1: [1, 2], "1": ["a", "b"]})
    history, tabs = manager(df), Tabs()
    view = q.glimpse(df, frame_history=history, parent_tabs=tabs)
    runner.run()
    assert texts(view)[0] == f"<code>flm.glimpse({history.get_current_df_name()})</code>"
    number_row, text_row = glimpse_rows(view)
    for row in (number_row, number_row, text_row):
        from_browser(row, type="on_click")
    assert [(kwargs["column"], type(kwargs["column"])) for kwargs, _ in opened] == [(1, int), (1, int), ("1", str)]
    assert all(kw == {"column": kw["column"], "frame_history": history, "parent_tabs": tabs} and to is tabs
               for kw, to in opened)


def test_glimpse_called_in_a_notebook_opens_summaries_in_tabs_of_its_own(q, runner):
    df = pd.DataFrame({"city": ["Oslo", "Lima", "Oslo"], "sales": [1.5, 2.0, 3.25]})
    view = q.glimpse(df)
    runner.run()
    (tabs,) = view.children
    assert isinstance(tabs, viz.NotebookTabs) and tabs.titles() == ["Glimpse"]
    from_browser(glimpse_rows(view)[0], type="on_click")
    runner.run()
    assert tabs.titles() == ["Glimpse", "city"] and tabs.selected() is tabs.pages.children[1].children[0]
    assert '<h4>"city"</h4>' in texts(tabs.selected())


def test_glimpse_of_duplicate_labels_shows_each_column_as_it_is(q, runner):
    df = pd.DataFrame([[1, 1, 5], [1, 2, 5]], columns=["a", "a", "b"])
    view = q.glimpse(df, parent_tabs=Tabs())
    runner.run()
    assert [(row.name, row.unique_count) for row in glimpse_rows(view)] == [("a", "1"), ("a", "2"), ("b", "1")]


@pytest.mark.parametrize("values, maximum, expected", [
    pytest.param([1, 2, 3], 4, 75, id="largest of several"),
    pytest.param([2], 3, 66, id="truncated"),
    pytest.param([1], 3, 33, id="a third"),
    pytest.param([0], 0, 0, id="of nothing"),
])
def test_percent_of_max(q, values, maximum, expected):
    assert q.percent_of_max(values, maximum, extra=1) == expected


def test_missing_values_count_and_the_errors_of_small_figures(q):
    assert q.missing_values_count(pd.DataFrame({"x": [1, None, 3, None, 5]}), "x") == 2
    with pytest.raises(ValueError):
        q.percent_of_max([], 3)
    with pytest.raises(KeyError):
        q.missing_values_count(pd.DataFrame({"x": [1]}), "nope")


# ---------------------------------------------------------------- overview


def test_overview_loads_the_glimpse_and_each_other_tab_once_when_selected(q, runner, monkeypatch):
    glimpses = []
    monkeypatch.setattr(q, "glimpse", lambda *a, **kw: glimpses.append((a, kw)) or widgets.HTML("glimpse"))
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    history, tabs = manager(df), Tabs()
    view = q.overview(df, target="a", frame_history=history, parent_tabs=tabs)
    hint, section = view.children
    assert texts(hint) == [f"<code>flm.plot({history.get_current_df_name()})</code>"]
    assert section.titles == ("Glimpse", "Predictor patterns", "Correlation Matrix")
    keywords = {"frame_history": history, "parent_tabs": tabs}
    assert glimpses == [((df,), keywords)] and q.calls == []
    for index in (1, 2, 1, 0, 2):
        select(section, index)
    assert len(glimpses) == 1
    assert q.calls == [("patterns", (df,), keywords), ("correlations", (df, "a"), keywords)]


def test_overview_called_in_a_notebook_is_the_first_of_its_own_tabs(q, runner):
    df = pd.DataFrame({"a": [1, 2]})
    tabs = q.overview(df)
    assert isinstance(tabs, viz.NotebookTabs) and tabs.titles() == ["Overview"]
    runner.run()
    # The glimpse inside opens its summaries in these tabs too: it brings no tabs of its own.
    assert glimpse_rows(tabs)[0].name == "a" and not find(tabs.selected(), viz.NotebookTabs)


# ---------------------------------------------------------------- columns list and values over time


@pytest.mark.parametrize("count, partial", [
    pytest.param(25, [(9 / 25, 10), (19 / 25, 20)], id="25 columns"),
    pytest.param(10, [(0.9, 10)], id="10 columns"),
    pytest.param(9, [], id="9 columns"),
    pytest.param(0, [], id="no columns"),
])
def test_columns_list_shows_the_buttons_every_ten_while_it_is_built(q, runner, count, partial):
    df = pd.DataFrame({f"c{i}": [i] for i in range(count)})
    view = q.ColumnsList(df, df_column_indices=list(df.columns))
    states = []

    def record(change):
        # Read when shown: the bar moves on afterwards.
        states.append([child.value if isinstance(child, widgets.FloatProgress) else
                       len(child.children) if isinstance(child, widgets.VBox) else "loading" for child in change["new"]])

    view.observe(record, names="children")
    runner.run()
    assert states == [[0.0, "loading"], *[list(state) for state in partial], [count]]
    (box,) = view.children
    assert [button.description for button in box.children] == [f"show 'c{i}'" for i in range(count)]


def test_a_column_button_opens_the_summary_of_its_column(q, runner, monkeypatch):
    opened = []
    monkeypatch.setattr(viz, "ColumnSummary", lambda **kw: type("S", (), {
        "render_in": lambda self, tabs: opened.append((kw["column"], tabs))})())
    df = pd.DataFrame({3: [1], "price": [2]})
    tabs = Tabs()
    view = q.columns(df, frame_history=manager(df), parent_tabs=tabs)
    runner.run()
    buttons = column_buttons(view)
    assert [(b.description, b.icon, b.layout.width) for b in buttons] == [
        ("show '3'", "external-link", "200px"), ("show 'price'", "external-link", "200px")]
    buttons[0].click()
    assert opened == [(3, tabs)]


def column_buttons(view):
    return [button for button in find(view, q_button()) if button.description.startswith("show '")]


def q_button():
    from frameloom.widgets import Button

    return Button


@pytest.mark.parametrize("target, hint", [
    pytest.param("b", "<code>flm.columns(df, target=&#x27;b&#x27;)</code>", id="target"),
    pytest.param(None, "<code>flm.columns(df)</code>", id="no target"),
    pytest.param(0, "<code>flm.columns(df)</code>", id="false target"),
])
def test_columns_hint_names_a_target(q, runner, target, hint):
    df = pd.DataFrame({0: [1], "b": [2]})
    view = q.columns(df, target=target, parent_tabs=Tabs())
    runner.run()
    assert texts(view)[0] == hint and len(column_buttons(view)) == 2


def test_columns_with_a_target_that_is_no_column_fails_saying_so(q, runner):
    view = q.columns(pd.DataFrame({"a": [1]}), target="nope", parent_tabs=Tabs())
    runner.run()
    assert "Target column nope is not included in the dataframe columns Index([&#x27;a&#x27;]" in texts(view)[0]


def test_over_time_shows_a_column_against_each_datetime_column(q, runner):
    df = pd.DataFrame({"created": pd.to_datetime(["2024-01-01"]), "sales": [1], "shipped": pd.to_datetime(["2024-02-01"])})
    view = q.over_time(df, "sales", parent_tabs="tabs")
    runner.run()
    hint, box = view.children
    assert texts(hint) == ["<code>flm.over_time(df, &#x27;sales&#x27;)</code>"]
    toggles = [toggle.children[0] for toggle in box.children]
    assert [toggle.description for toggle in toggles] == ["show created", "show shipped"] and q.calls == []
    toggles[0].click()
    assert q.calls == [("plot", (df, "created", "sales"), {"border": False, "parent_tabs": "tabs"})]


@pytest.mark.parametrize("columns, x, pair", [
    pytest.param({"created": ["2024-01-01"], "sales": [1]}, "sales", ("created", "sales"), id="one datetime column"),
    pytest.param({"created": ["2024-01-01"], "sales": [1]}, "created", ("created", "created"), id="x is it"),
    pytest.param({"sales": [1]}, "sales", None, id="none"),
])
def test_over_time_with_one_or_no_datetime_column(q, runner, columns, x, pair):
    df = pd.DataFrame({k: pd.to_datetime(v) if k == "created" else v for k, v in columns.items()})
    view = q.over_time(df, x)
    runner.run()
    if pair is None:
        hint, box = view.children
        assert texts(hint) == [f"<code>flm.over_time(df, &#x27;{x}&#x27;)</code>"] and box.children == ()
        assert q.calls == []
    else:
        assert texts(view) == ["plot view"] and q.calls == [("plot", (df, *pair), {"border": False})]


def test_over_time_within_a_pair_view_that_gave_border_already(q, runner):
    df = pd.DataFrame({"created": pd.to_datetime(["2024-01-01"]), "sales": [1]})
    view = q.over_time(df, "sales", border=False, parent_tabs="tabs")
    runner.run()
    assert texts(view) == ["plot view"]
    assert q.calls == [("plot", (df, "created", "sales"), {"border": False, "parent_tabs": "tabs"})]


def test_over_time_of_a_column_that_is_no_column_fails_saying_so(q, runner):
    view = q.over_time(pd.DataFrame({"a": [1]}), "nope")
    runner.run()
    assert "Column nope is not included in the dataframe columns" in texts(view)[0] and q.calls == []


# ---------------------------------------------------------------- missing values and the grid


@pytest.mark.parametrize("values, label, line, grid_rows", [
    pytest.param([1.0] * 9 + [np.nan] * 3, "x", "<b>3</b> missing values - 25.00% of all rows are missing",
                 5, id="3 of 12"),
    pytest.param([np.nan, 1.0, 2.0], "x", "<b>1</b> missing values - 33.33% of all rows are missing", 3, id="1 of 3"),
    pytest.param([np.nan] + [1.0] * 999, "x", "<b>1</b> missing values - 0.10% of all rows are missing", 3, id="1 of 1000"),
    pytest.param([np.nan] + [1.0] * 99_999, "x", "<b>1</b> missing values - 0.00% of all rows are missing", 3,
                 id="1 of 100000"),
    pytest.param([np.nan] * 25, "x", "<b>25</b> missing values - 100.00% of all rows are missing", 12, id="all 25"),
    pytest.param([1.0, 2.0], 0, "0 has no missing values!", None, id="none, label 0"),
    pytest.param([1.0], "<b>x</b>", "&lt;b&gt;x&lt;/b&gt; has no missing values!", None, id="label escaped"),
    pytest.param([], "x", "x has no missing values!", None, id="no rows"),
])
def test_missing_values_rows_count_and_show_the_rows(q, runner, values, label, line, grid_rows):
    df = pd.DataFrame({"other": range(len(values)), label: values}, index=[f"r{i}" for i in range(len(values))])
    view = q.missing_values_rows(df, label)
    runner.run()
    (detail,) = view.children
    assert texts(view)[0] == line
    if grid_rows is None:
        assert isinstance(detail, widgets.HTML)
        return
    (grid,) = find(detail, Grid)
    shown_df = grid.get_changed_df()
    expected = df[df[label].isna()]
    assert list(shown_df.columns) == [label, "other"] and list(shown_df.index) == list(expected.index)
    assert (grid.min_visible_rows, grid.max_visible_rows) == (grid_rows, grid_rows)


def test_missing_values_shows_progress_then_the_rows(q, runner):
    df = pd.DataFrame({"x": [1.0, np.nan]})
    view = q.missing_values(df, "x", frame_history="history")
    states = []
    view.observe(lambda change: states.append(change["new"]), names="children")
    runner.run()
    progress, loading = states[0]
    assert isinstance(progress, widgets.FloatProgress) and progress.value == 0.0 and loading_shown(loading)
    assert texts(view)[0].startswith("<b>1</b> missing values")


@pytest.mark.parametrize("rows, show_rows, visible", [
    pytest.param(0, None, 2, id="empty"), pytest.param(4, None, 6, id="4 rows"), pytest.param(500, None, 12, id="500 rows"),
    pytest.param(4, 30, 32, id="30 asked"), pytest.param(500, 0, 2, id="0 asked"),
])
def test_grid_shows_at_most_ten_rows_at_once_and_never_edits_the_frame(q, rows, show_rows, visible):
    df = pd.DataFrame({"a": range(rows)})
    before = df.copy()
    grid = q.qgrid_widget(df, show_rows, frame_history="ignored")
    assert (grid.min_visible_rows, grid.max_visible_rows) == (visible, visible)
    assert grid.get_changed_df() is df
    pd.testing.assert_frame_equal(df, before)


def test_closed_views_free_their_frame(q, runner):
    # Click handlers and lazy tabs hold the frame: the collector must see them.
    df = pd.DataFrame({"x": [1.0, None, 3.0], "c": ["a", "b", "c"]})
    frame = weakref.ref(df)
    view = q.glimpse(df)
    runner.run()
    from_browser(glimpse_rows(view)[0], type="on_click")
    runner.run()
    assert len(view.children[0].titles()) == 2
    close_widget_tree(view)
    del view, df
    collect_garbage()
    assert frame() is None
