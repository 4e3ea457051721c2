"""A survey's long questions as column names (71 to 86 characters) and Likert answers as
categories, one right-to-left and one Chinese, in JupyterLab 4 and Notebook 7, as a new user
explores them beside JupyterLab's side bars and frameloom's side window. The chart builder's bars
and boxes coloured by an answer column, at 1000, 1280 and 1920 px: every legend entry reads as
its own and lies in sight, the legend's title giving way first and the legend going below the
plot rather than leaving it less than about half the figure's width. A pair's density, drawn
before the side window opens at 1000 px, is never narrower than it can be read, and the side
window gives way to the tabs; a column summary's tab shows the column's name shortened in its
middle, whole on hover, with its close button in the tab. At 1280 px with the file browser, the
property inspector and the side window open, the box plot, the stacked histogram and the stacked
bars of a pair read as well (the box of all answers named by the whole question, which stood
upright took more than the figure's height, and plotly stopped drawing), the pair's own tabs keep
their titles inside their row, and "Over time" names the answers' column and the date column it
counts by shortened in their middle, whole on hover."""
import contextlib

import pytest
from playwright.sync_api import expect

from tests.e2e.chart_support import add_property, choose, choose_x_and_y
from tests.e2e.test_browser_exploration_widths import (label_faults, open_column, open_pair, open_side_window,
                                                       outside_its_box, selected_tab_hidden, settled,
                                                       show_file_browser, show_interface, show_right_panel)

pytestmark = pytest.mark.e2e

DEPARTMENT = "Which department or business unit of the company do you currently work in today?"
HOURS = "Approximately how many hours per week do you spend in meetings with other teams?"
SATISFACTION = "How satisfied are you with the overall quality of the onboarding process?"
YEARS = "How many years have you worked at the company, including any earlier periods?"
SENT = "When did you send in your answers to this questionnaire, in your own local time?"
ANSWERS = ["Very satisfied", "Somewhat satisfied", "Neither satisfied nor dissatisfied", "Somewhat dissatisfied",
           "Very dissatisfied", "راضٍ إلى حد ما", "非常满意"]
SURVEY = ("import frameloom as flm\nimport numpy as np\nimport pandas as pd\nflm.enable()\n"
          "rng = np.random.default_rng(97)\n"
          "departments = ['Engineering', 'Customer Support', 'Finance and Accounting', 'Human Resources',\n"
          "               'Sales and Marketing']\n"
          f"survey = pd.DataFrame({{{DEPARTMENT!r}: rng.choice(departments, 400),\n"
          f"                        {HOURS!r}: rng.gamma(3, 3, 400).round(1),\n"
          f"                        {SATISFACTION!r}: rng.choice({ANSWERS!r}, 400),\n"
          f"                        {YEARS!r}: rng.integers(0, 30, 400),\n"
          f"                        {SENT!r}: pd.date_range('2024-01-01', periods=400, freq='19h')}})\n"
          "survey")

# Where the legend of `figure` cannot be read: two entries that read alike, an entry out of sight
# (beyond the figure's edge, or in the part of the legend plotly scrolls), the plot area narrower
# than 45 % of the figure beside its legend, or a shortened legend title without its whole name
# on hover; and where the figure is narrower than 300 px. The figure is scrolled into view first,
# as a person scrolls to it.
LEGEND_FAULTS = """(figure) => {
    figure.scrollIntoView({block: 'nearest', inline: 'nearest'});
    const edge = figure.getBoundingClientRect();
    const name = `figure of ${Math.round(edge.width)} px`;
    const faults = edge.width < 300 ? [`${name}: narrower than it can be read`] : [];
    const entries = [...figure.querySelectorAll('.legend .traces text.legendtext')];
    if (entries.length === 0) return faults;
    const shown = entries.map((entry) => entry.textContent);
    shown.forEach((text, i) => {
        if (text === '' || shown.indexOf(text) !== i) faults.push(`${name}: legend entry '${text}' reads as another`);
    });
    const legend = figure.querySelector('.legend .bg').getBoundingClientRect();
    for (const entry of entries) {
        const at = entry.getBoundingClientRect();
        const inside = (box) => at.left >= box.left - 1 && at.right <= box.right + 1 && at.top >= box.top - 1
                                && at.bottom <= box.bottom + 1;
        if (!inside(edge) || !inside(legend)) faults.push(`${name}: legend entry '${entry.textContent}' out of sight`);
    }
    const plot = figure._fullLayout._size.w;
    if (plot < 0.45 * edge.width) faults.push(`${name}: plot area ${Math.round(plot)} px wide beside its legend`);
    const title = figure.querySelector('.legend text.legendtitletext');
    if (title?.textContent.includes('\\u2026') && !title.parentNode.querySelector(':scope > title'))
        faults.push(`${name}: legend title '${title.textContent}' shortened without its whole name on hover`);
    return faults;
}"""

# Where a tab of the interface's strip `bar` holds its close button beyond its edge, is wider
# than the strip, or shows a shortened title whose whole name it does not show on hover; and
# where a tab of a view's own tab sets in `root` reaches beyond its row.
TAB_FAULTS = """([bar, root]) => {
    const faults = [];
    const strip = bar.getBoundingClientRect();
    for (const tab of bar.querySelectorAll('.frameloom-tab')) {
        const box = tab.getBoundingClientRect();
        const title = tab.querySelector('.frameloom-tab-title').textContent;
        const close = tab.querySelector('.frameloom-tab-close');
        if (box.width > bar.clientWidth + 0.5) faults.push(`tab '${title}' ${Math.round(box.width)} px in a strip of ${bar.clientWidth}`);
        if (close && !close.hidden) {
            const at = close.getBoundingClientRect();
            if (at.left < box.left - 0.5 || at.right > box.right + 0.5) faults.push(`tab '${title}': its close button outside it`);
        }
        const whole = tab.getAttribute('title');
        if (title !== whole) {
            const [start, end] = title.split('\\u2026');
            if (end === undefined || !whole.startsWith(start) || !whole.endsWith(end)) faults.push(`tab '${title}' is not '${whole}' shortened`);
        }
    }
    for (const set of root.querySelectorAll('.frameloom-tabs > .lm-TabBar')) {
        if (set.getClientRects().length === 0) continue;
        const row = set.getBoundingClientRect();
        for (const tab of set.querySelectorAll('.lm-TabBar-tab')) {
            const box = tab.getBoundingClientRect();
            if (box.right > row.right + 0.5) faults.push(`inner tab '${tab.textContent}' cut at its row's edge`);
            if (tab.textContent !== tab.title && !tab.textContent.includes('\\u2026')) faults.push(`inner tab '${tab.textContent}' not named whole on hover`);
        }
    }
    return faults;
}"""


# Where a name that a view shows beside its fields (the columns "Over time" aggregates and counts
# by) reaches beyond a box that cuts what it holds, or is shortened without its whole name on hover.
NAMES_CUT = """(root) => {
    const faults = [];
    const names = [...root.querySelectorAll('.frameloom-element-next-to-selectize b')];
    const labels = names.filter((name) => name.getClientRects().length > 0);
    for (const name of labels) {
        const at = name.getBoundingClientRect();
        for (let box = name.parentElement; box !== null && box !== document.body; box = box.parentElement) {
            if (getComputedStyle(box).overflowX === 'visible') continue;
            const edge = box.getBoundingClientRect();
            if (at.left < edge.left - 0.5 || at.right > edge.right + 0.5) {
                faults.push(`'${name.textContent}' at ${Math.round(at.left)}-${Math.round(at.right)} px, its box at `
                            + `${Math.round(edge.left)}-${Math.round(edge.right)} px`);
                break;
            }
        }
        const [text, whole] = [name.textContent, name.title];
        const [start, end] = text.split('\\u2026');
        if (end !== undefined && !(whole.startsWith(start) && whole.endsWith(end) && whole.length > text.length))
            faults.push(`'${name.textContent}' shortened without its whole name on hover`);
    }
    if (labels.length === 0) faults.push('no name is shown beside the fields');
    return faults;
}"""


def legend_faults(book, root):
    """What a person cannot read of the legends of the figures shown in `root`, once each reads
    (5 s at most: the page draws a figure anew as its legend gives way)."""
    figures = root.locator(".js-plotly-plot:visible").all()
    return [fault for figure in figures for fault in settled(book, LEGEND_FAULTS, figure)] or (
        [] if figures else ["no figure is shown"])


def tab_faults(page, shell):
    """Where a tab of the interface, or of its views' tab sets, cannot be read or closed."""
    return page.evaluate(TAB_FAULTS, [shell.locator(".frameloom-tab-bar").first.element_handle(),
                                      shell.element_handle()])


def figure_faults(book, root):
    """Every fault a person sees in the figures shown in `root`: their names, their legends, and
    their boxes."""
    return label_faults(book, root) + legend_faults(book, root) + outside_its_box(book, root)


def show_panels(page, ui, *, inspector=False):
    """JupyterLab's file browser (and its property inspector), or Notebook 7's left panel (and
    its right one), open."""
    if ui == "lab":
        show_file_browser(page, True)
        if inspector:
            page.evaluate("() => window.jupyterapp.shell.activateById('jp-property-inspector')")
            expect(page.locator("#jp-property-inspector")).to_be_visible()
    else:
        page.evaluate("() => window.jupyterapp.shell.expandLeft()")
        expect(page.locator("#jp-left-stack")).to_be_visible()
        if inspector:
            show_right_panel(page)


@contextlib.contextmanager
def survey_interface(notebook, ui, panels):
    """The survey's interface in `ui` at 1000 px, beside the side bars `show_panels` opens where
    `panels`: the notebook, its page and the interface. The page's size and JupyterLab's side
    bars are as they were after."""
    book = notebook([SURVEY], ui=ui)
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1000, "height": 1000})
    try:
        if panels:
            show_panels(page, ui)
        yield book, page, show_interface(book)
    finally:
        page.set_viewport_size(size)
        if ui == "lab":
            page.evaluate("() => window.jupyterapp.shell.collapseRight()")
            show_file_browser(page, True)


@pytest.mark.parametrize("ui", [pytest.param("lab", id="jupyterlab"), pytest.param("notebook", id="notebook-7")])
def test_the_chart_builders_bars_and_boxes_coloured_by_an_answer_read_at_every_width(notebook, screenshot, ui):
    faults = {}
    # Notebook 7's notebook is narrower than the page: its side bars stay closed.
    with survey_interface(notebook, ui, ui == "lab") as (book, page, shell):
        shell.get_by_role("button", name="Create chart").click()
        chart = shell.locator(".frameloom-chart-builder")
        figure_type = chart.locator(".frameloom-chart-figure-type").get_by_role("combobox")
        choose(figure_type, "bar")
        fields = choose_x_and_y(chart, DEPARTMENT, HOURS)
        add_property(chart, "Color")
        choose(fields.nth(4), SATISFACTION)
        for kind, traces, widths in [("bar", ".barlayer .trace", (1000, 1280, 1920)),
                                     ("box", ".boxlayer .trace", (1920, 1280, 1000))]:
            if kind == "box":
                choose(figure_type, "box")
            expect(chart.locator(f".js-plotly-plot {traces}")).to_have_count(len(ANSWERS), timeout=60_000)
            for width in widths:
                page.set_viewport_size({"width": width, "height": 1000})
                faults[f"{kind} at {width} px"] = figure_faults(book, chart)
                screenshot(chart, f"survey-names-chart-{kind}-{ui}-{width}")
    assert faults == {view: [] for view in faults}


@pytest.mark.parametrize("ui", [pytest.param("lab", id="jupyterlab"), pytest.param("notebook", id="notebook-7")])
def test_a_pair_a_column_and_its_pairs_read_beside_the_side_bars_and_the_side_window(notebook, screenshot, ui):
    faults = {}
    with survey_interface(notebook, ui, True) as (book, page, shell):
        shell.get_by_role("button", name="Explore").click()
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        heatmaps = shell.locator(".js-plotly-plot:visible .heatmaplayer image")
        expect(heatmaps).to_have_count(1, timeout=60_000)
        # Its names read, as a person waits for them, before a cell is clicked: a click given
        # while plotly draws the heatmap anew is lost.
        faults["correlation matrix at 1000 px"] = label_faults(book, shell)
        # The pair's density, drawn while the side window is closed: it keeps a width it is read
        # at once the side window opens.
        open_pair(page, shell, [HOURS, YEARS], HOURS, YEARS)
        expect(heatmaps).to_have_count(2)
        open_side_window(shell)
        faults["density at 1000 px"] = legend_faults(book, shell) + outside_its_box(book, shell)
        screenshot(page, f"survey-names-density-{ui}-1000")

        open_column(shell, page, SATISFACTION)
        faults["tabs at 1000 px"] = tab_faults(page, shell)
        faults["selected tab at 1000 px"] = selected_tab_hidden(book, shell.locator(".frameloom-tab-bar").first)
        screenshot(shell, f"survey-names-column-{ui}-1000")

        page.set_viewport_size({"width": 1280, "height": 1000})
        show_panels(page, ui, inspector=True)
        shell.get_by_role("tab", name="Bivariate plots", exact=True).click()
        summary = shell.locator(".frameloom-tab-holder").nth(3)  # Data, History, Exploration, the column
        # Each figure drawn whole: the box plot a box for each answer and one for all of them, named
        # by the whole question; the stacked figures a legend entry for each answer.
        for second, figures in [(HOURS, [("A predicts B", "box plot", ".boxlayer .trace", len(ANSWERS) + 1),
                                         ("B predicts A", "stacked histogram", ".legend .traces", len(ANSWERS))]),
                                (DEPARTMENT, [("B predicts A", "stacked bars", ".legend .traces", len(ANSWERS))])]:
            summary.get_by_role("combobox").and_(page.locator(":visible")).nth(1).click()
            shell.get_by_role("option", name=second, exact=True).click()
            # The pair's view, as a person waits for it: its direction tabs are the former pair's
            # until the kernel has built it, and the new pair's first direction is the one shown.
            expect(summary.get_by_text(f"predicts {second} with").first).to_be_visible(timeout=60_000)
            for direction, relation, parts, count in figures:
                shell.get_by_role("tab", name=direction, exact=True).click()
                figure = shell.locator(".js-plotly-plot:visible").first
                expect(figure.locator(parts)).to_have_count(count, timeout=60_000)
                faults[f"{relation} at 1280 px"] = figure_faults(book, figure.locator("xpath=.."))
                faults[f"{relation} at 1280 px: tabs"] = tab_faults(page, shell)
                screenshot(figure, f"survey-names-{relation.replace(' ', '-')}-{ui}-1280")
        faults["selected tab at 1280 px"] = selected_tab_hidden(book, shell.locator(".frameloom-tab-bar").first)

        # The answers over time: its fields name the column and the date column whole on hover.
        summary.get_by_role("tab", name="Over time", exact=True).click()
        over_time = summary.locator(".js-plotly-plot:visible")
        expect(over_time).to_have_count(1, timeout=60_000)
        faults["over time at 1280 px: names"] = settled(book, NAMES_CUT, summary)
        faults["over time at 1280 px"] = figure_faults(book, over_time.locator("xpath=.."))
        screenshot(summary, f"survey-names-over-time-{ui}-1280")
        screenshot(page, f"survey-names-layout-{ui}-1280")
    assert faults == {view: None if view.startswith("selected") else [] for view in faults}
