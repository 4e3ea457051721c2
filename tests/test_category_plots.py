"""The figures of two category columns, checked by their trace values on a small frame whose
counts and shares are worked out by hand below."""
import ipywidgets as widgets
import pandas as pd
import plotly.graph_objs as go
import pytest

from frameloom.quorvis import plots
from frameloom.quorvis.constants import MARGINAL_DENSITY_COLOR

# Rows in which both columns have a value:
#   kind a: yes 3, no 1    kind b: yes 1, no 2    kind c: no 2
# so kind counts a 4, b 3, c 2 and answer counts no 5, yes 4. The rows come in an order in
# which the classes first occur differently from their counts (c before b before a), and the
# "no" rows alone list their kinds as c 2, b 2, a 1: a subset that has every class, in an
# order of its own. The last two rows miss a value and count nowhere.
FRAME = pd.DataFrame({
    "kind": ["c", "b", "a", "c", "b", "a", "b", "a", "a", "a", None],
    "answer": ["no", "no", "yes", "no", "yes", "yes", "no", "no", "yes", None, "yes"],
})


def traces(figure):
    """(type, name, x, y) of each trace, values as lists."""
    def values(v):
        return None if v is None else list(v)
    return [(t.type, t.name, values(t.x), values(t.y)) for t in figure.data]


def approx(rows):
    return [pytest.approx(row) for row in rows]


def test_cat10_to_cat2_stacks_each_kinds_answer_shares_to_100():
    figure = plots.cat10_to_cat2_ppplot(FRAME, "kind", "answer")
    assert isinstance(figure, go.FigureWidget)
    assert traces(figure) == [
        ("bar", "no", ["a", "b", "c"], approx([25.0, 200 / 3, 100.0])),
        ("bar", "yes", ["a", "b", "c"], approx([75.0, 100 / 3, 0.0])),
        ("bar", "kind", ["a", "b", "c"], [4, 3, 2]),
        ("bar", "answer", [5, 4], ["no", "yes"]),
    ]
    assert [t.showlegend for t in figure.data] == [None, None, False, False]
    assert figure.data[3].marker.color == MARGINAL_DENSITY_COLOR
    assert (figure.layout.barmode, figure.layout.yaxis.title.text, figure.layout.yaxis.ticksuffix) == (
        "stack", "answer (share in %)", "%")


def test_cat10_to_cat10_heatmap_columns_are_the_answer_shares_of_each_kind():
    figure = plots.cat10_to_cat10_ppplot(FRAME, "kind", "answer")
    heatmap = figure.data[0]
    assert (list(heatmap.x), list(heatmap.y)) == (["a", "b", "c"], ["no", "yes"])
    assert [list(row) for row in heatmap.z] == approx([[0.25, 2 / 3, 1.0], [0.75, 1 / 3, 0.0]])
    assert (heatmap.colorscale[0][1], heatmap.showscale, heatmap.hoverinfo) == ("rgb(255,245,240)", False, "z")
    assert traces(figure)[1:] == [("bar", "kind", ["a", "b", "c"], [4, 3, 2]),
                                  ("bar", "answer", [5, 4], ["no", "yes"])]
    assert [t.hoverinfo for t in figure.data[1:]] == ["none", "none"]


@pytest.mark.parametrize("cat2, cat10, panels, top", [
    pytest.param("answer", "kind", [("no", [1, 2, 2]), ("yes", [3, 1, 0])], (["no", "yes"], [5, 4]),
                 id="two classes, a kind absent from one panel has a bar of 0"),
    pytest.param("kind", "answer", [("a", [1, 3]), ("b", [2, 1])], (["a", "b", "c"], [4, 3, 2]),
                 id="a third class gets no panel but stays in the top margin"),
])
def test_cat2_to_cat10_draws_a_panel_for_each_of_the_first_two_classes(cat2, cat10, panels, top):
    figure = plots.cat2_to_cat10_ppplot(FRAME, cat2, cat10)
    other_classes = ["a", "b", "c"] if cat10 == "kind" else ["no", "yes"]
    assert traces(figure) == [("bar", name, counts, other_classes) for name, counts in panels] + [
        ("bar", "", *top)]
    assert [t.xaxis for t in figure.data] == ["x", "x2", "x3"]
    assert (figure.layout.xaxis.title.text, figure.layout.xaxis2.title.text) == tuple(n for n, _ in panels)
    assert figure.layout.xaxis.autorange is None
    mirrored = plots.cat2_to_cat10_ppplot(FRAME, cat2, cat10, True)
    assert mirrored.layout.xaxis.autorange == "reversed"


def test_stacked_bar_chart_stacks_each_kind_up_to_its_count():
    figure = plots.stacked_bar_chart_sorted_by_x(FRAME, "kind", "answer")
    assert traces(figure) == [("bar", "no", ["a", "b", "c"], [1, 2, 2]), ("bar", "yes", ["a", "b", "c"], [3, 1, 0])]
    assert (figure.layout.barmode, figure.layout.xaxis.type, figure.layout.hovermode) == ("stack", "category", "x")


def test_facet_bar_plot_lists_each_panels_own_classes():
    figure = plots.cat2_to_cat2_facet_bar_plot(FRAME, "answer", "kind")
    assert traces(figure) == [
        ("bar", "no", [2, 2, 1], ["c", "b", "a"]),
        ("bar", "yes", [3, 1], ["a", "b"]),
        ("bar", None, ["no", "yes"], [5, 4]),
        ("bar", None, [4, 3, 2], ["a", "b", "c"]),
    ]
    assert [t.xaxis for t in figure.data] == [None, "x2", "x3", "x4"]
    assert (figure.layout.xaxis.title.text, figure.layout.xaxis2.title.text, figure.layout.showlegend) == (
        "no", "yes", False)


def test_mosaic_columns_are_as_wide_as_the_answers_and_stack_the_kind_shares():
    figure = plots.mosaic_plot(FRAME, "answer", "kind")
    centres = [500 / 18, 100 - 400 / 18]  # answer shares 5/9 and 4/9 of 100, halved
    assert traces(figure) == [
        ("bar", "a", approx(centres), approx([20.0, 75.0])),
        ("bar", "b", approx(centres), approx([40.0, 25.0])),
        ("bar", "c", approx(centres), approx([40.0, 0.0])),
    ]
    assert all(list(t.width) == approx([500 / 9, 400 / 9]) for t in figure.data)
    layout = figure.layout
    assert (list(layout.xaxis.ticktext), list(layout.xaxis.tickvals)) == (["no", "yes"], approx(centres))
    assert (layout.width, layout.height, layout.yaxis.hoverformat) == (500, 300, ".1f")


@pytest.mark.parametrize("plot", [plots.mosaic_plot, plots.cat2_to_cat2_facet_bar_plot, plots.cat2_to_cat10_ppplot])
@pytest.mark.parametrize("rows, found", [
    pytest.param(FRAME[FRAME["answer"] == "no"], "only one", id="one class"),
    pytest.param(FRAME.iloc[9:], "none", id="no complete rows"),
])
def test_plots_of_the_first_two_classes_explain_when_there_are_fewer(plot, rows, found):
    shown = plot(rows, "answer", "kind")
    assert isinstance(shown, widgets.HTML) and "frameloom-notification-info" in shown._dom_classes
    assert "first two classes of <b>answer</b>" in shown.value and shown.value.endswith(f"it has {found}.")


def test_labels_and_classes_reach_plotly_and_notices_escaped():
    df = pd.DataFrame({"<b>kind</b>": ["<i>a</i>", 'say "hi"', "<i>a</i>"], "a&b": ["x", "x", "<br>"]})
    figure = plots.cat10_to_cat2_ppplot(df, "<b>kind</b>", "a&b")
    assert [t.name for t in figure.data] == ["x", "&lt;br&gt;", "&lt;b&gt;kind&lt;/b&gt;", "a&amp;b"]
    assert list(figure.data[0].x) == ["&lt;i&gt;a&lt;/i&gt;", 'say "hi"']
    assert figure.layout.xaxis.title.text == "&lt;b&gt;kind&lt;/b&gt;"
    assert figure.layout.yaxis.title.text == "a&amp;b (share in %)"
    notice = plots.mosaic_plot(df.iloc[:1], "a&b", "<b>kind</b>")
    assert "<b>a&amp;b</b> and <b>&lt;b&gt;kind&lt;/b&gt;</b>" in notice.value


def test_figures_are_built_holding_the_plotly_lock(monkeypatch):
    # Figures built on other threads meanwhile share plotly's templates with this one.
    from frameloom import helper

    held = []

    class RecordingGo:
        def __getattr__(self, name):
            made = getattr(go, name)
            if name == "layout":  # the module of Margin
                return made

            def make(*args, **kwargs):
                held.append((name, helper.PLOTLY_LOCK._is_owned()))
                return made(*args, **kwargs)
            return make

    def figure_widget(*args, **kwargs):
        held.append(("figure_widget", helper.PLOTLY_LOCK._is_owned()))
        return made_widget(*args, **kwargs)

    made_widget = helper.figure_widget
    monkeypatch.setattr(plots, "go", RecordingGo())
    monkeypatch.setattr(helper, "figure_widget", figure_widget)
    plots.cat10_to_cat10_ppplot(FRAME, "kind", "answer")
    assert [name for name, _ in held] == ["Heatmap", "Bar", "Bar", "Layout", "figure_widget"]
    assert all(owned for _, owned in held)


def test_maybe_expand_value_counts_lists_the_whole_columns_classes_in_its_order():
    total = pd.Series([4, 3, 2], index=["a", "b", "c"])
    same_classes_own_order = pd.Series([2, 2, 1], index=["c", "b", "a"])
    fewer_classes = pd.Series([3], index=["b"])
    assert plots.maybe_expand_value_counts(same_classes_own_order, total).to_dict() == {"a": 1, "b": 2, "c": 2}
    expanded = plots.maybe_expand_value_counts(fewer_classes, total_value_count=total)
    assert (list(expanded.index), list(expanded)) == (["a", "b", "c"], [0, 3, 0])


def test_plots_take_three_columns_and_ignore_further_keywords():
    figure = plots.stacked_bar_chart_sorted_by_x(FRAME, "kind", "answer", frame_history=None, border=True)
    assert isinstance(figure, go.FigureWidget)
    with pytest.raises(TypeError, match="takes 3 positional arguments but 4 were given"):
        plots.mosaic_plot(FRAME, "answer", "kind", "extra")
    with pytest.raises(KeyError):
        plots.cat10_to_cat10_ppplot(FRAME, "kind", "missing column")


@pytest.mark.parametrize("background, message", [
    pytest.param({"height": 100}, "Layout() got multiple values for keyword argument 'height'", id="repeated"),
    pytest.param(["plotly_white"], "Layout() argument after ** must be a mapping, not list", id="not a mapping"),
    pytest.param({1: "x"}, "keywords must be strings", id="not a text"),
])
def test_the_background_joins_the_layout_as_a_keyword_mapping_would(monkeypatch, background, message):
    monkeypatch.setattr(plots, "PLOTLY_BACKGROUND", background)
    df = pd.DataFrame({"x": list("abab"), "y": list("ccdd")})
    with pytest.raises(TypeError) as raised:
        plots.cat10_to_cat10_ppplot(df, "x", "y")
    assert str(raised.value) == message
