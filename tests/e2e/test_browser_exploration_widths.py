"""The exploration's figures in notebooks of two widths: at 1280 px with the side window and
JupyterLab's file browser open, and at 1920 px with both closed. No figure of the overview, of
a column summary or of a pair of columns is covered by what stands beside it, nor cut at the
tab's edge: wherever a person points at a bar, a heatmap or a marker, the figure is there."""
import pytest
from playwright.sync_api import TimeoutError as PlaywrightTimeoutError
from playwright.sync_api import expect

pytestmark = pytest.mark.e2e

TITANIC = "import frameloom as flm\nimport pandas as pd\nflm.enable()\ndf = pd.read_csv(flm.titanic_csv)\ndf"

# What the page shows in place of each shown figure at points over its bars, heatmap cells,
# boxes and markers: another element (a table beside it), or nothing (beyond the page's edge).
# Each figure is first scrolled into view, as a person would scroll to it; a figure without
# any such mark is a fault too, so that the check cannot pass on an empty figure.
COVERED = """(root) => {
    const faults = [];
    const figures = [...root.querySelectorAll('.js-plotly-plot')].filter((f) => f.getClientRects().length > 0);
    figures.forEach((figure, number) => {
        figure.scrollIntoView({block: 'nearest', inline: 'nearest'});
        const marks = figure.querySelectorAll('.bars .point path, .heatmaplayer image, .boxlayer path, .scatterlayer .point');
        let points = 0;
        const covering = new Map();
        for (const mark of marks) {
            const box = mark.getBoundingClientRect();
            if (box.width < 2 || box.height < 2) continue;
            for (const x of [0.1, 0.5, 0.9]) {
                for (const y of [0.1, 0.5, 0.9]) {
                    points += 1;
                    const top = document.elementFromPoint(box.left + box.width * x, box.top + box.height * y);
                    if (top !== null && figure.contains(top)) continue;
                    const name = top === null ? 'nothing' : `${top.tagName.toLowerCase()}.${[...top.classList].join('.')}`;
                    covering.set(name, (covering.get(name) ?? 0) + 1);
                }
            }
        }
        if (points === 0) faults.push(`figure ${number} shows no bars, cells, boxes or markers`);
        for (const [name, count] of covering)
            faults.push(`figure ${number} (${Math.round(figure.getBoundingClientRect().width)} px): ${count} of ${points} points under ${name}`);
    });
    if (figures.length === 0) faults.push('no figure is shown');
    return faults;
}"""


def covered(book, root):
    """What covers the figures shown in `root`, once each is drawn at the width of its area
    (5 s at most: plotly draws a resized figure anew a moment later)."""
    try:
        book.page.wait_for_function(f"(root) => ({COVERED})(root).length === 0", arg=root.element_handle(),
                                    timeout=5000)
    except PlaywrightTimeoutError:
        pass
    return root.evaluate(COVERED)


def show_file_browser(page, shown):
    """Opens or closes JupyterLab's file browser with its tab in the left side bar."""
    browser = page.locator("#filebrowser")
    if browser.is_visible() != shown:
        page.locator(".jp-SideBar.jp-mod-left .lm-TabBar-tab[data-id='filebrowser']").click()
    (expect(browser).to_be_visible if shown else expect(browser).to_be_hidden)()


def open_column(shell, page, column):
    """The summary of `column`, opened from the overview's glimpse."""
    shell.locator(".frameloom-tab", has_text="Exploration").click()
    shell.get_by_role("tab", name="Glimpse", exact=True).click()
    shell.locator(".frameloom-glimpse-row").filter(
        has=page.locator(".frameloom-glimpse-name").get_by_text(column, exact=True)).click()
    expect(shell.locator(".frameloom-tab-selected .frameloom-tab-title")).to_have_text(column)


@pytest.mark.parametrize("width, narrowed", [pytest.param(1280, True, id="1280px-side-window-and-file-browser-open"),
                                             pytest.param(1920, False, id="1920px-both-closed")])
def test_no_figure_of_the_exploration_is_covered_or_cut(notebook, screenshot, width, narrowed):
    book = notebook([TITANIC])
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": width, "height": 1000})
    faults = {}
    try:
        show_file_browser(page, narrowed)
        book.run_all()
        out = book.output(0).first
        out.get_by_role("button", name="Show frameloom UI").click()
        shell = out.locator(".frameloom-shell")
        shell.get_by_role("button", name="Explore").click()
        heatmaps = shell.locator(".js-plotly-plot:visible .heatmaplayer image")

        # The overview's heatmaps, drawn while the side window is closed: they follow when it opens.
        shell.get_by_role("tab", name="Predictor patterns", exact=True).click()
        shell.get_by_role("button", name="Show", exact=True).click()
        expect(heatmaps).to_have_count(1, timeout=60_000)
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        expect(heatmaps).to_have_count(1)
        if narrowed:
            shell.get_by_role("button", name="Export").click()
            expect(shell.locator(".frameloom-side-window .frameloom-panel-title")).to_have_text("Export options")
        faults["correlation matrix"] = covered(book, shell)
        shell.get_by_role("tab", name="Predictor patterns", exact=True).click()
        faults["predictor patterns"] = covered(book, shell)

        # A numeric pair, opened from its cell of the correlation matrix (Age on x, Fare on y
        # among its seven columns).
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        box = shell.locator(".js-plotly-plot:visible .nsewdrag").first.bounding_box()
        page.mouse.click(box["x"] + box["width"] * 2.5 / 7, box["y"] + box["height"] * 5.5 / 7)
        expect(shell.get_by_text("Age predicts Fare").first).to_be_visible(timeout=60_000)
        expect(heatmaps).to_have_count(2)
        faults["pair Age and Fare: density"] = covered(book, shell)
        shell.get_by_role("tab", name="Scatter", exact=True).click()
        expect(shell.locator(".js-plotly-plot:visible .scatterlayer .point").first).to_be_visible()
        faults["pair Age and Fare: scatter"] = covered(book, shell)
        screenshot(page, f"exploration-widths-pair-{width}")

        # A numeric column: its histogram beside its statistics.
        open_column(shell, page, "Fare")
        expect(shell.locator(".js-plotly-plot:visible .bars .point")).to_have_count(10)
        faults["summary of Fare"] = covered(book, shell)
        screenshot(page, f"exploration-widths-fare-{width}")

        # A text column: its figures are those of its pairs, beside a second column chosen.
        open_column(shell, page, "Embarked")
        shell.get_by_role("tab", name="Bivariate plots", exact=True).click()
        summary = shell.locator(".frameloom-tab-holder").nth(4)  # Data, History, Exploration, Fare, Embarked
        second = summary.get_by_role("combobox").and_(page.locator(":visible")).nth(1)
        expect(second).to_have_value("Pclass")
        second.click()
        shell.get_by_role("option", name="Fare", exact=True).click()
        expect(shell.get_by_text("Embarked predicts Fare").first).to_be_visible(timeout=60_000)
        expect(shell.locator(".js-plotly-plot:visible .boxlayer path").first).to_be_visible()
        faults["summary of Embarked: beside Fare"] = covered(book, shell)
        screenshot(page, f"exploration-widths-embarked-{width}")
    finally:
        page.set_viewport_size(size)
        show_file_browser(page, True)
    assert faults == {view: [] for view in faults}
