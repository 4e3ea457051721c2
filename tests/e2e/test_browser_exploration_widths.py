"""The exploration's figures and the chart builder in notebooks of several widths: at 1280 px
with the side window and JupyterLab's file browser open, and at 1920 px with both closed. No figure
of the overview, of a column summary or of a pair of columns is covered by what stands beside
it, nor cut at the tab's edge: wherever a person points at a bar, a heatmap or a marker, the
figure is there. Each row and column of a heatmap shows its name, every category an axis draws
is named, and no name a figure draws (tick label, title, legend entry) lies over another text
nor near one of another x axis in its row, nor is cut at the figure's edge: a name too long for
its place is shortened with an ellipsis and whole on hover, also on a frame of long real-world
names. Every field and button of the chart builder lies inside it, at 1000 px with both panels
open too. Where turned labels fit, a figure lies inside its box with its legend and colour scale
whole, also after the page narrowed from 1440 px or went to 1920 px and back, and no figure is
drawn while the page is idle. The glimpse scrolls sideways as one table. At 1280 px, the
selected tab lies inside the tab strip's visible part however many tabs it holds; at 1280 and
1100 px a field is at least 150 px wide, each chosen name on one line, and what stands beside it
goes below it, inside its row."""
import ast
import itertools
import re

import pytest
from playwright.sync_api import TimeoutError as PlaywrightTimeoutError
from playwright.sync_api import expect

from tests.e2e.chart_support import add_property, choose_x_and_y

pytestmark = pytest.mark.e2e

TITANIC = "import frameloom as flm\nimport pandas as pd\nflm.enable()\ndf = pd.read_csv(flm.titanic_csv)\ndf"
SALES = ("import frameloom as flm\nimport pandas as pd\nflm.enable()\n"
         "df = pd.read_csv(flm.sales_csv, parse_dates=['Date'])\ndf")
TITANIC_COLUMNS = ["Pclass", "Survived", "Name", "Sex", "Age", "SibSp", "Parch", "Ticket", "Fare", "Cabin", "Embarked",
                   "Boat", "Body", "Home.Dest"]
SALES_COLUMNS = ["Date", "Product", "Category", "Units", "Sales"]
TITANIC_NUMBERS = ["Pclass", "Survived", "Age", "SibSp", "Parch", "Fare", "Body"]
# A frame of 24 numeric columns, names short and long: the long ones need their labels turned.
SENSORS = [f"{kind}_{number:02d}" for number, kind in zip(range(24), itertools.cycle(["load", "temperature_inlet",
                                                                                      "pressure"]))]
READINGS = ("import frameloom as flm\nimport numpy as np\nimport pandas as pd\nflm.enable()\n"
            f"readings = pd.DataFrame(np.random.default_rng(7).normal(size=(200, 24)), columns={SENSORS!r})\n"
            "readings")
# A frame of real-world shape, which Titanic does not have: 50 regions with names of about 40
# characters that differ at their end, a long numeric column title, right-to-left city names,
# 1,500 rows. Revenue and units sold depend on the region, so that its boxes differ.
REVENUE = "revenue_in_thousands_of_euros_per_quarter"
LONG_NAMES_COLUMNS = ["region_name", "city", REVENUE, "units_sold"]
CITIES = ["القاهرة", "الإسكندرية", "الدار البيضاء", "بيروت", "ירושלים", "תל אביב-יפו", "חיפה", "באר שבע"]
LONG_NAMES = ("import frameloom as flm\nimport numpy as np\nimport pandas as pd\nflm.enable()\n"
              "rng = np.random.default_rng(84)\n"
              "kinds = ['Northern Regional Logistics Coordination', 'Central Highlands Eastern Distribution',\n"
              "         'Southern Coastal Wholesale Partnerships', 'Western Mountain Retail Operations Group',\n"
              "         'Eastern Metropolitan Service Delivery Unit']\n"
              "regions = [f'{kind} {number:03d}' for number in range(1, 11) for kind in kinds]\n"
              "region = rng.integers(0, 50, 1500)\n"
              f"long_names = pd.DataFrame({{'region_name': np.array(regions)[region], 'city': rng.choice({CITIES!r}, 1500),\n"
              f"    {REVENUE!r}: (rng.gamma(2, 100, 1500) + 8 * region).round(1),\n"
              "    'units_sold': rng.integers(1, 500, 1500) + 5 * region})\n"
              "long_names")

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


# The names each figure shown in `root` draws (tick labels, axis and figure titles, legend
# entries) as the page shows them, turned where plotly turned them: each axis's names left to
# right, or top to bottom on a y axis, and the legend's, a shortened one by the whole name it
# shows on hover; and
# the faults a person would see: a name cut at the figure's edge or over another text, a tick
# label plotly hid, a category axis that names only some of its categories, or a name cut short
# without an ellipsis and its whole name on hover.
LABELS = """(root) => {
    const corners = (text) => {
        const box = text.getBBox();
        const matrix = text.getScreenCTM();
        return [[box.x, box.y], [box.x + box.width, box.y], [box.x + box.width, box.y + box.height],
                [box.x, box.y + box.height]].map(([x, y]) => new DOMPoint(x, y).matrixTransform(matrix));
    };
    // Two outlines overlap unless the normal of an edge of one of them separates them.
    const overlap = (a, b) => [a, b].every((outline) => outline.every((start, i) => {
        const end = outline[(i + 1) % 4];
        const [nx, ny] = [start.y - end.y, end.x - start.x];
        const along = (points) => points.map((p) => (p.x * nx + p.y * ny) / (Math.hypot(nx, ny) || 1));
        const [first, second] = [along(a), along(b)];
        return Math.min(Math.max(...first), Math.max(...second)) - Math.max(Math.min(...first), Math.min(...second)) > 0.5;
    }));
    // A name shortened by the figure: its start and end, around an ellipsis, are those of the
    // whole name its label shows on hover.
    const whole = (text, holder) => {
        if (!text.includes('\u2026')) return text;
        const title = holder?.querySelector(':scope > title')?.textContent;
        const [start, end] = text.split('\u2026');
        return title && title.length > text.length && title.startsWith(start) && title.endsWith(end) ? title : null;
    };
    const figures = [...root.querySelectorAll('.js-plotly-plot')].filter((f) => f.getClientRects().length > 0);
    return figures.map((figure) => {
        const edge = figure.getBoundingClientRect();
        const axes = {};
        const texts = [];
        const faults = [];
        const add = (group, text, holder) => {
            const outline = corners(text);
            if (outline.some((p) => p.x < edge.left - 1 || p.x > edge.right + 1 || p.y < edge.top - 1 || p.y > edge.bottom + 1))
                faults.push(`${group}: '${text.textContent}' cut at the figure's edge`);
            const name = whole(text.textContent, holder);
            if (name === null) faults.push(`${group}: '${text.textContent}' cut short without its whole name on hover`);
            texts.push({group, text: text.textContent, name, outline});
            return texts[texts.length - 1];
        };
        for (const text of figure.querySelectorAll("g[class$='tick'] > text")) {
            const axis = text.parentNode.getAttribute('class');
            if (text.getClientRects().length === 0) {
                faults.push(`${axis}: '${text.textContent}' hidden`);
                continue;
            }
            (axes[axis] = axes[axis] || []).push(add(axis, text, text.parentNode));
        }
        for (const text of figure.querySelectorAll("g[class^='g-'][class$='title'] > text, .gtitle"))
            if (text.getClientRects().length > 0 && text.textContent !== '')
                add(text.parentNode.getAttribute('class') ?? 'title', text, text.parentNode);
        for (const text of figure.querySelectorAll('.legend .traces text.legendtext'))
            add('legend', text, text.closest('.traces'));
        texts.forEach((label, i) => texts.slice(i + 1).forEach((other) => {
            if (overlap(label.outline, other.outline)) faults.push(`${label.group} '${label.text}' over ${other.group} '${other.text}'`);
        }));
        const names = {legend: texts.filter((text) => text.group === 'legend').map((text) => text.name)};
        for (const [axis, labels] of Object.entries(axes)) {
            const place = (label) => label.outline.reduce((sum, p) => sum + (axis.startsWith('y') ? p.y : p.x), 0);
            names[axis] = labels.sort((a, b) => place(a) - place(b)).map((label) => label.name);
        }
        for (const [key, axis] of Object.entries(figure._fullLayout ?? {})) {
            const group = key.replace(/^([xy])axis(\\d*)$/, '$1$2tick');
            if (group !== key && axis?.type === 'category' && (names[group] ?? []).length < (axis._categories ?? []).length)
                faults.push(`${key}: ${(names[group] ?? []).length} of its ${axis._categories.length} categories named`);
        }
        return {width: Math.round(edge.width), names, faults};
    });
}"""


def drawn_labels(book, root):
    """The names the figures shown in `root` draw (see LABELS), once each reads (5 s at most:
    plotly draws a figure anew as it turns, shortens or widens for its names)."""
    try:
        return book.page.wait_for_function(
            f"(root) => {{ const figures = ({LABELS})(root); return figures.every((figure) => figure.faults.length === 0) && figures; }}",
            arg=root.element_handle(), timeout=5000).json_value()
    except PlaywrightTimeoutError:
        return root.evaluate(LABELS)


def label_faults(book, root, heatmap_names=None):
    """What a person cannot read of the names the figures shown in `root` draw; with
    `heatmap_names`, also where the first figure's columns (left to right) and rows (top to
    bottom) are not named with exactly these names, read whole or on hover."""
    figures = drawn_labels(book, root)
    faults = [f"figure {number} ({figure['width']} px): {fault}" for number, figure in enumerate(figures)
              for fault in figure["faults"]]
    if heatmap_names is not None:
        names = figures[0]["names"] if figures else {}
        faults += [f"the heatmap's {axis} names {names.get(axis)}" for axis in ("xtick", "ytick")
                   if names.get(axis) != heatmap_names]
    return faults


# Where a field or button inside `root` (the chart builder, a picker) lies beyond the edge of
# `root`, or beyond the edge of a box between them that cuts or scrolls what it holds.
BEYOND_ITS_BOX = """(root) => {
    const faults = [];
    for (const control of root.querySelectorAll('input, button, textarea, select')) {
        const box = control.getBoundingClientRect();
        if (box.width === 0) continue;
        for (let holder = control.parentElement; holder !== null && holder !== document.body; holder = holder.parentElement) {
            if (holder !== root && getComputedStyle(holder).overflowX === 'visible') continue;
            const edge = holder.getBoundingClientRect();
            if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5) {
                const name = control.getAttribute('aria-label') || control.placeholder || control.textContent.trim()
                             || control.title || control.className;
                faults.push(`${control.tagName.toLowerCase()} '${name}' at ${Math.round(box.left)}-${Math.round(box.right)} px, `
                            + `its ${holder === root ? 'outer' : 'scrolling'} box at ${Math.round(edge.left)}-${Math.round(edge.right)} px`);
                break;
            }
        }
    }
    return faults;
}"""

# The pairs of tick labels of a figure's x axes, of one axis or two, that overlap or lie closer
# than 2 px, as the page shows them (turned where plotly turned them): labels that touch read
# as one ("femaleFare (total)"). Two outlines lie as far apart as the widest gap between them
# along the normal of an edge of either.
X_LABELS_TOUCHING = """(figure) => {
    const labels = [...figure.querySelectorAll("g[class$='tick'] > text")]
        .filter((text) => /^x\\d*tick$/.test(text.parentNode.getAttribute('class')) && text.getClientRects().length > 0)
        .map((text) => {
            const box = text.getBBox();
            const matrix = text.getScreenCTM();
            const outline = [[box.x, box.y], [box.x + box.width, box.y], [box.x + box.width, box.y + box.height],
                             [box.x, box.y + box.height]].map(([x, y]) => new DOMPoint(x, y).matrixTransform(matrix));
            return {name: `'${text.textContent}' (${text.parentNode.getAttribute('class')})`, outline};
        });
    const apart = (a, b) => Math.max(...[a, b].flatMap((outline) => outline.map((start, i) => {
        const end = outline[(i + 1) % 4];
        const [nx, ny] = [start.y - end.y, end.x - start.x];
        const along = (points) => points.map((p) => (p.x * nx + p.y * ny) / (Math.hypot(nx, ny) || 1));
        const [first, second] = [along(a), along(b)];
        return Math.max(Math.min(...second) - Math.max(...first), Math.min(...first) - Math.max(...second));
    })));
    const faults = [];
    if (labels.length < 2) faults.push(`${labels.length} x tick labels shown`);
    labels.forEach((label, i) => labels.slice(i + 1).forEach((other) => {
        const gap = apart(label.outline, other.outline);
        if (gap < 2) faults.push(`${label.name} and ${other.name} ${gap.toFixed(1)} px apart`);
    }));
    return faults;
}"""


def settled(book, check, element, ok="faults.length === 0"):
    """What `check` (a script of `element`) finds, once it finds nothing (`ok`), 5 s at most:
    plotly draws a resized figure anew a moment later, and again as it turns or widens for its
    labels. What it found then, not a look after it, which could fall between two of those
    drawings."""
    try:
        return book.page.wait_for_function(f"(element) => {{ const faults = ({check})(element); return ({ok}) && faults; }}",
                                           arg=element.element_handle(), timeout=5000).json_value()
    except PlaywrightTimeoutError:
        return element.evaluate(check)


def set_width(page, width, figure):
    """Gives the page `width` px, and returns once `figure` was drawn at another width: until
    then it shows its drawing at the former width, whose labels that width parted."""
    drawn = figure.evaluate("(figure) => figure._fullLayout.width")
    page.set_viewport_size({"width": width, "height": 1000})
    page.wait_for_function("([figure, drawn]) => figure._fullLayout.width !== drawn",
                           arg=[figure.element_handle(), drawn])


def x_labels_touching(book, figure):
    """The x tick labels of `figure` that touch (see X_LABELS_TOUCHING)."""
    return settled(book, X_LABELS_TOUCHING, figure)


def covered(book, root):
    """What covers the figures shown in `root`, once each is drawn at the width of its area."""
    return settled(book, COVERED, root)


# Where a figure shown in `root` (or `root` itself) is wider than the box it lies in (the
# nearest element around it that cuts or scrolls what it holds), or its legend or colour scale
# reaches beyond the figure, or plotly drew it at another width than the page gives it: a
# person would have to scroll to read it, or would not see it whole ("ma", "fer").
OUTSIDE_ITS_BOX = """(root) => {
    const faults = [];
    const figures = [root, ...root.querySelectorAll('.js-plotly-plot')]
        .filter((f) => f.matches('.js-plotly-plot') && f.getClientRects().length > 0);
    figures.forEach((figure, number) => {
        let box = figure.parentElement;
        while (box !== null && getComputedStyle(box).overflowX === 'visible') box = box.parentElement;
        const edge = figure.getBoundingClientRect();
        if (box !== null && edge.width > box.clientWidth + 0.5)
            faults.push(`figure ${number}: ${Math.round(edge.width)} px in a box of ${box.clientWidth} px`);
        const drawn = figure._fullLayout?.width;
        if (Math.abs(drawn - edge.width) > 1)
            faults.push(`figure ${number}: drawn ${Math.round(drawn)} px wide in ${Math.round(edge.width)} px`);
        for (const part of figure.querySelectorAll('.legend, .colorbar')) {
            const at = part.getBoundingClientRect();
            if (at.width > 0 && (at.left < edge.left - 0.5 || at.right > edge.right + 0.5))
                faults.push(`figure ${number}: its ${part.classList.contains('legend') ? 'legend' : 'colour scale'} at `
                            + `${Math.round(at.left - edge.left)} to ${Math.round(at.right - edge.left)} px `
                            + `of ${Math.round(edge.width)}`);
        }
    });
    if (figures.length === 0) faults.push('no figure is shown');
    return faults;
}"""


def outside_its_box(book, root):
    """Where the figures shown in `root` reach beyond their boxes (see OUTSIDE_ITS_BOX)."""
    return settled(book, OUTSIDE_ITS_BOX, root)


# How often the figures shown in `root` (or `root` itself) are drawn within two seconds.
DRAWINGS = """async (root) => {
    const figures = [root, ...root.querySelectorAll('.js-plotly-plot')]
        .filter((f) => f.matches('.js-plotly-plot') && f.getClientRects().length > 0);
    let drawings = 0;
    const count = () => { drawings += 1; };
    figures.forEach((figure) => figure.on('plotly_afterplot', count));
    await new Promise((resolve) => setTimeout(resolve, 2000));
    figures.forEach((figure) => figure.removeListener('plotly_afterplot', count));
    return drawings;
}"""


def drawings_while_idle(book, root):
    """How often the figures shown in `root` are drawn in two seconds of a quiet page, a second
    after the last change (plotly draws a resized figure a moment later)."""
    book.page.wait_for_timeout(1000)
    return root.evaluate(DRAWINGS)


# Where the glimpse `table` does not read as one table: a cell not under its column's title, or,
# with `end`, where the table was scrolled sideways to its end, a line's last cell out of sight.
# Its header and rows lay in boxes of their own, which scrolled apart: values left their names.
GLIMPSE_APART = """([table, end]) => {
    const inSight = (cell) => {
        const at = cell.getBoundingClientRect();
        for (let box = cell.parentElement; box !== null && box !== document.body; box = box.parentElement) {
            if (getComputedStyle(box).overflowX === 'visible') continue;
            const left = box.getBoundingClientRect().left + box.clientLeft;
            if (at.left < left - 0.5 || at.right > left + box.clientWidth + 0.5) return false;
        }
        return true;
    };
    const lines = [...table.querySelectorAll('.frameloom-glimpse-header, .frameloom-glimpse-row')];
    const titles = [...lines[0].querySelectorAll('.frameloom-glimpse-cell')].map((title) => title.getBoundingClientRect().left);
    const faults = [];
    lines.slice(1).forEach((line) => {
        const cells = [...line.querySelectorAll('.frameloom-glimpse-cell')];
        const name = cells[0].textContent;
        cells.forEach((cell, column) => {
            const off = cell.getBoundingClientRect().left - titles[column];
            if (Math.abs(off) > 0.5) faults.push(`${name}: '${cell.textContent}' ${Math.round(off)} px off its title`);
        });
        if (end && !inSight(cells[cells.length - 1])) faults.push(`${name}: '${cells[cells.length - 1].textContent}' out of sight`);
    });
    if (lines.length < 2) faults.push('no row is shown');
    return faults;
}"""


def glimpse_apart(page, table):
    """Where the glimpse `table` does not read as one table (see GLIMPSE_APART), as shown, and
    once a person scrolled it sideways with the mouse over a row."""
    handle = table.element_handle()
    faults = page.evaluate(GLIMPSE_APART, [handle, False])
    table.locator(".frameloom-glimpse-row").nth(2).hover()
    page.mouse.wheel(2000, 0)
    try:
        page.wait_for_function(f"(arg) => ({GLIMPSE_APART})(arg).length === 0", arg=[handle, True], timeout=2000)
    except PlaywrightTimeoutError:
        pass
    return faults + page.evaluate(GLIMPSE_APART, [handle, True])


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
    # Its tab names the column whole on hover, however short it shows it.
    expect(shell.locator(".frameloom-tab-selected")).to_have_attribute("title", column)


def show_interface(book):
    """Runs the notebook and shows the interface of its first cell's frame."""
    book.run_all()
    out = book.output(0).first
    out.get_by_role("button", name="Show frameloom UI").click()
    return out.locator(".frameloom-shell")


def open_pair(page, shell, columns, x, y):
    """The pair of the columns `x` and `y`, opened from its cell of the heatmap shown first, whose
    rows and columns are `columns`. As a person does, the pointer rests on the cell until plotly's
    label names the pair, then clicks: a heatmap still drawn anew at a new width moves under the
    pointer (its label read Survived), and a click given while plotly draws it anew is lost:
    nothing opening, a person clicks again."""
    figure = shell.locator(".js-plotly-plot:visible").first
    label = figure.locator(".hoverlayer .hovertext")
    pair = shell.get_by_text(f"{x} predicts {y}").first
    across, down = (columns.index(x) + 0.5) / len(columns), (columns.index(y) + 0.5) / len(columns)
    for attempt in range(3):
        figure.scroll_into_view_if_needed()
        box = figure.locator(".nsewdrag").first.bounding_box()
        left, top = box["x"] + box["width"] * across, box["y"] + box["height"] * down
        page.mouse.move(left - 1, top)
        page.mouse.move(left, top)
        try:
            expect(label.first).to_contain_text(re.compile(rf"x: {re.escape(x)}\s*y: {re.escape(y)}"), timeout=2000)
            page.mouse.click(left, top)
            expect(pair).to_be_visible(timeout=20_000)
            break
        except AssertionError:
            if attempt == 2:
                raise


def open_age_and_fare(page, shell, heatmaps):
    """The pair of Age (x) and Fare (y), opened from its cell of the titanic's correlation
    matrix (seven columns): its density grid is the second heatmap."""
    open_pair(page, shell, TITANIC_NUMBERS, "Age", "Fare")
    expect(heatmaps).to_have_count(2)


@pytest.mark.parametrize("first, width, narrowed", [
    pytest.param(1440, 1280, True, id="1440-then-1280px-side-window-and-file-browser-open"),
    pytest.param(1920, 1920, False, id="1920px-both-closed")])
def test_no_figure_of_the_exploration_is_covered_or_cut(notebook, screenshot, first, width, narrowed):
    book = notebook([TITANIC])
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": first, "height": 1000})
    faults = {}
    try:
        show_file_browser(page, narrowed)
        shell = show_interface(book)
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
        faults["correlation matrix: labels"] = label_faults(book, shell, TITANIC_NUMBERS)
        faults["correlation matrix: box"] = outside_its_box(book, shell)
        shell.get_by_role("tab", name="Predictor patterns", exact=True).click()
        faults["predictor patterns"] = covered(book, shell)
        faults["predictor patterns: labels"] = label_faults(book, shell, TITANIC_COLUMNS)
        # Its 14 names turned as far as plotly turns them, the heatmap fits its box with its
        # colour scale; at a narrower width too, where it is measured anew.
        faults["predictor patterns: box"] = outside_its_box(book, shell)
        if first != width:
            page.set_viewport_size({"width": width, "height": 1000})
            faults[f"predictor patterns at {width} px: box"] = outside_its_box(book, shell)
            faults[f"predictor patterns at {width} px: labels"] = label_faults(book, shell, TITANIC_COLUMNS)
            faults[f"predictor patterns at {width} px: drawings while idle"] = drawings_while_idle(book, shell)
        screenshot(shell.locator(".js-plotly-plot:visible"), f"exploration-widths-patterns-{first}-{width}")

        # The glimpse: one table, scrolled sideways as one where its columns do not fit.
        shell.get_by_role("tab", name="Glimpse", exact=True).click()
        faults["glimpse"] = glimpse_apart(page, shell.locator(".frameloom-glimpse-table:visible"))
        screenshot(page, f"exploration-widths-glimpse-{width}")

        # A numeric pair, opened from its cell of the correlation matrix (Age on x, Fare on y
        # among its seven columns), once the matrix is drawn anew at this width.
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        faults[f"correlation matrix at {width} px: box"] = outside_its_box(book, shell)
        open_age_and_fare(page, shell, heatmaps)
        faults["pair Age and Fare: density"] = covered(book, shell)
        faults["pair Age and Fare: density labels"] = label_faults(book, shell)
        # Its count bars' labels, upright, part only at a width wider than its box: widened, it
        # stays so while the page is idle.
        faults["pair Age and Fare: drawings while idle"] = drawings_while_idle(book, shell)
        shell.get_by_role("tab", name="Scatter", exact=True).click()
        expect(shell.locator(".js-plotly-plot:visible .scatterlayer .point").first).to_be_visible()
        faults["pair Age and Fare: scatter"] = covered(book, shell)
        screenshot(page, f"exploration-widths-pair-{width}")

        # A numeric column: its histogram beside its statistics.
        open_column(shell, page, "Fare")
        expect(shell.locator(".js-plotly-plot:visible .bars .point")).to_have_count(10)
        faults["summary of Fare"] = covered(book, shell)
        faults["summary of Fare: box"] = outside_its_box(book, shell)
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
        faults["summary of Embarked: beside Fare, x labels"] = x_labels_touching(
            book, shell.locator(".js-plotly-plot:visible").first)
        faults["summary of Embarked: beside Fare, box"] = outside_its_box(book, shell)
        screenshot(page, f"exploration-widths-embarked-{width}")
    finally:
        page.set_viewport_size(size)
        show_file_browser(page, True)
    assert faults == {view: 0 if view.endswith("while idle") else [] for view in faults}


@pytest.mark.parametrize("ui", [pytest.param("lab", id="jupyterlab"), pytest.param("notebook", id="notebook-7")])
def test_long_names_read_whole_or_shortened_by_the_figure_in_every_figure(notebook, screenshot, ui):
    """At 1280 px with frameloom's side window and JupyterLab's file browser (or Notebook 7's
    right panel) open, on a frame of long names: the heatmaps name each column, whole or
    shortened with an ellipsis and whole on hover, plotly's own label of a cell too; the box plot
    of the regions against the revenue names each of its ten boxes, and its legend each region,
    in plotly's label of a box whole too; that of the right-to-left cities names each city; no
    name is cut or lies over another. At 1000 px the revenue's histogram lies inside its box."""
    book = notebook([LONG_NAMES], ui=ui)
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1280, "height": 1000})
    faults, names = {}, {}
    try:
        shell = explore_beside_panels(book, ui)
        top = ast.literal_eval(book.kernel("print(list(long_names['region_name'].value_counts().index[:10]))"))
        heatmaps = shell.locator(".js-plotly-plot:visible .heatmaplayer image")
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        expect(heatmaps).to_have_count(1, timeout=60_000)
        faults["correlation matrix"] = label_faults(book, shell, [REVENUE, "units_sold"])
        shell.get_by_role("tab", name="Predictor patterns", exact=True).click()
        shell.get_by_role("button", name="Show", exact=True).click()
        expect(heatmaps).to_have_count(1, timeout=60_000)
        faults["predictor patterns"] = label_faults(book, shell, LONG_NAMES_COLUMNS)

        # The regions' box plot below it: its label over a box names the region whole.
        open_pair(page, shell, LONG_NAMES_COLUMNS, "region_name", REVENUE)
        box_plot = shell.locator(".js-plotly-plot:visible").nth(1)
        expect(box_plot.locator(".boxlayer path").first).to_be_visible()
        faults["regions' box plot"] = label_faults(book, shell)
        drawn = drawn_labels(book, shell)[1]["names"]
        # Regions of equal counts come in either order.
        names["regions' boxes"], names["regions' legend"] = sorted(drawn.get("xtick", [])), sorted(drawn["legend"])
        faults["regions' box plot: drawings while idle"] = drawings_while_idle(book, box_plot)
        box_plot.scroll_into_view_if_needed()
        box = box_plot.locator(".boxlayer .trace").first.bounding_box()
        page.mouse.move(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
        expect(box_plot.locator(".hoverlayer")).to_contain_text(top[0])
        screenshot(box_plot, f"exploration-widths-long-names-box-plot-{ui}")
        open_pair(page, shell, LONG_NAMES_COLUMNS, "city", REVENUE)
        expect(shell.locator(".js-plotly-plot:visible").nth(1).locator(".boxlayer path").first).to_be_visible()
        faults["cities' box plot"] = label_faults(book, shell)
        names["cities' boxes"] = sorted(drawn_labels(book, shell)[1]["names"].get("xtick", []))

        open_column(shell, page, REVENUE)
        expect(shell.locator(".js-plotly-plot:visible .bars .point")).to_have_count(10)
        # Narrower than the 240 px it kept, where its labels part there.
        page.set_viewport_size({"width": 1000, "height": 1000})
        faults["revenue's histogram: box"] = outside_its_box(book, shell)
        faults["revenue's histogram: names"] = label_faults(book, shell)
        screenshot(shell, f"exploration-widths-long-names-histogram-{ui}")
    finally:
        page.set_viewport_size(size)
        if ui == "lab":
            show_file_browser(page, True)
    assert (faults, names) == ({view: 0 if view.endswith("while idle") else [] for view in faults},
                               {"regions' boxes": sorted(top), "regions' legend": sorted(top),
                                "cities' boxes": sorted(CITIES)})


# Plotly now and then draws a relayout without telling of it ("plotly_afterplot" left out): in
# CI a pair's density figure whose labels were turned so kept them over each other at 276 px,
# also after the page went to 1920 px and back. From now on, every relayout and resize the page
# asks of plotly leaves that event out.
AFTERPLOT_LEFT_OUT = """() => {
    window.flmAfterplotsLeftOut = 0;
    const silence = (owner, name) => {
        const draw = owner[name];
        owner[name] = function (graph, ...rest) {
            const emit = graph.emit;
            graph.emit = function (event, ...data) {
                if (event === 'plotly_afterplot') {
                    window.flmAfterplotsLeftOut += 1;
                    return undefined;
                }
                return emit.call(this, event, ...data);
            };
            return draw.call(this, graph, ...rest).finally(() => { graph.emit = emit; });
        };
    };
    silence(window.Plotly, 'relayout');
    silence(window.Plotly.Plots, 'resize');
}"""


def test_labels_turned_by_a_drawing_plotly_does_not_tell_of_are_measured_still(notebook):
    book = notebook([TITANIC])
    # A page of its own, whose one plotly.js is the page's Plotly: the shared one may run copies
    # of earlier tests' figures, and each figure is drawn anew by the copy that drew it.
    book.reload()
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1280, "height": 1000})
    try:
        show_file_browser(page, True)
        shell = show_interface(book)
        open_side_window(shell)
        shell.get_by_role("button", name="Explore").click()
        heatmaps = shell.locator(".js-plotly-plot:visible .heatmaplayer image")
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        expect(heatmaps).to_have_count(1, timeout=60_000)
        outside_its_box(book, shell)
        page.evaluate(AFTERPLOT_LEFT_OUT)
        # Age on x, Fare on y: its count bars' labels are turned, then it widens for them.
        open_age_and_fare(page, shell, heatmaps)
        faults = {"density": label_faults(book, shell)}
        # Measured anew at each width: its labels given back, turned and widened again.
        page.set_viewport_size({"width": 1920, "height": 1000})
        faults["density at 1920 px"] = label_faults(book, shell)
        page.set_viewport_size({"width": 1280, "height": 1000})
        faults["density again at 1280 px"] = label_faults(book, shell)
        left_out = page.evaluate("window.flmAfterplotsLeftOut")
    finally:
        page.set_viewport_size(size)
    assert (faults, left_out > 0) == ({view: [] for view in faults}, True)


@pytest.mark.parametrize("width, narrowed", [pytest.param(1000, True, id="1000px-side-window-and-file-browser-open"),
                                             pytest.param(1280, True, id="1280px-side-window-and-file-browser-open"),
                                             pytest.param(1920, False, id="1920px-both-closed")])
def test_a_correlation_matrix_of_24_columns_and_the_chart_builder_read_whole(notebook, screenshot, width, narrowed):
    book = notebook([READINGS])
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": width, "height": 1000})
    faults = {}
    try:
        show_file_browser(page, narrowed)
        shell = show_interface(book)
        if narrowed:
            shell.get_by_role("button", name="Export").click()
            expect(shell.locator(".frameloom-side-window .frameloom-panel-title")).to_have_text("Export options")
        shell.get_by_role("button", name="Explore").click()
        shell.get_by_role("tab", name="Correlation Matrix", exact=True).click()
        expect(shell.locator(".js-plotly-plot:visible .heatmaplayer image")).to_have_count(1, timeout=60_000)
        faults["correlation matrix: labels"] = label_faults(book, shell, SENSORS)
        screenshot(shell.locator(".js-plotly-plot:visible"), f"exploration-widths-24-correlations-{width}")

        # The builder's fields: the property search, the axes' columns and a row of two inputs.
        shell.get_by_role("button", name="Create chart").click()
        chart = shell.locator(".frameloom-chart-builder")
        choose_x_and_y(chart, SENSORS[0], SENSORS[1])
        add_property(chart, "xAxis: min & max range")
        chart.get_by_text("Figure type").click()
        expect(chart.locator(".js-plotly-plot .scatterlayer .point").first).to_be_visible()
        try:
            page.wait_for_function(f"(builder) => ({BEYOND_ITS_BOX})(builder).length === 0",
                                   arg=chart.element_handle(), timeout=5000)
        except PlaywrightTimeoutError:
            pass
        faults["chart builder"] = chart.evaluate(BEYOND_ITS_BOX)
        screenshot(shell, f"exploration-widths-chart-builder-{width}")
    finally:
        page.set_viewport_size(size)
        show_file_browser(page, True)
    assert faults == {view: [] for view in faults}


# Where the selected tab of the tab strip `bar` lies beyond the part of the strip shown; null
# where it lies inside.
SELECTED_TAB_HIDDEN = """(bar) => {
    const tab = bar.querySelector(':scope > .frameloom-tab-selected');
    if (tab === null) return 'no tab is selected';
    const left = bar.getBoundingClientRect().left + bar.clientLeft;
    const box = tab.getBoundingClientRect();
    if (box.left >= left - 0.5 && box.right <= left + bar.clientWidth + 0.5) return null;
    return `'${tab.textContent}' at ${Math.round(box.left - left)} to ${Math.round(box.right - left)} px `
           + `of a strip that shows 0 to ${bar.clientWidth} px`;
}"""


def selected_tab_hidden(book, bar):
    """Where the selected tab of `bar` lies beyond the strip's visible part (see
    SELECTED_TAB_HIDDEN), once it lies inside (5 s at most), or None."""
    try:
        book.page.wait_for_function(f"(bar) => ({SELECTED_TAB_HIDDEN})(bar) === null", arg=bar.element_handle(),
                                    timeout=5000)
    except PlaywrightTimeoutError:
        pass
    return bar.evaluate(SELECTED_TAB_HIDDEN)


def open_side_window(shell):
    shell.get_by_role("button", name="Export").click()
    expect(shell.locator(".frameloom-side-window .frameloom-panel-title")).to_have_text("Export options")


def test_the_selected_tab_stays_in_sight_and_the_x_labels_of_a_box_plot_with_its_total_apart(notebook, screenshot):
    book = notebook([TITANIC])
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1280, "height": 1000})
    slow = page.context.new_cdp_session(page)
    faults = {}
    try:
        show_file_browser(page, True)
        shell = show_interface(book)
        bar = shell.locator(".frameloom-tab-bar").first
        open_side_window(shell)
        shell.get_by_role("button", name="Explore").click()

        # Sex beside Fare: the boxes of the two classes on one x axis, the "(total)" box on a
        # second beside it.
        open_column(shell, page, "Sex")
        shell.get_by_role("tab", name="Bivariate plots", exact=True).click()
        summary = shell.locator(".frameloom-tab-holder").nth(3)  # Data, History, Exploration, Sex
        second = summary.get_by_role("combobox").and_(page.locator(":visible")).nth(1)
        expect(second).to_have_value("Pclass")
        second.click()
        shell.get_by_role("option", name="Fare", exact=True).click()
        expect(shell.get_by_text("Sex predicts Fare").first).to_be_visible(timeout=60_000)
        box_plot = shell.locator(".js-plotly-plot:visible").first
        expect(box_plot.locator(".x2tick > text")).to_have_text("Fare (total)")
        box_plot.scroll_into_view_if_needed()
        faults["Sex predicts Fare: x labels"] = x_labels_touching(book, box_plot)
        # Its three labels turned, it fits its box with its legend whole, and after a wider page
        # and back it is measured anew.
        faults["Sex predicts Fare: box"] = outside_its_box(book, box_plot)
        screenshot(box_plot, "exploration-widths-sex-fare-1280")
        # On a slow page, where the figure is fitted to each width a second or more after it.
        slow.send("Emulation.setCPUThrottlingRate", {"rate": 4})
        set_width(page, 1920, box_plot)
        faults["Sex predicts Fare at 1920 px: x labels"] = x_labels_touching(book, box_plot)
        faults["Sex predicts Fare at 1920 px: box"] = outside_its_box(book, box_plot)
        set_width(page, 1280, box_plot)
        faults["Sex predicts Fare again at 1280 px: x labels"] = x_labels_touching(book, box_plot)
        faults["Sex predicts Fare again at 1280 px: box"] = outside_its_box(book, box_plot)
        slow.send("Emulation.setCPUThrottlingRate", {"rate": 1})
        faults["Sex predicts Fare: drawings while idle"] = drawings_while_idle(book, box_plot)

        # Six columns' tabs and a chart: the strip scrolls, also as the page narrows.
        faults["tab of Sex"] = selected_tab_hidden(book, bar)
        for column in ["Age", "Fare", "Embarked", "Boat", "Pclass"]:
            open_column(shell, page, column)
            faults[f"tab of {column}"] = selected_tab_hidden(book, bar)
        shell.get_by_role("button", name="Create chart").click()
        expect(shell.locator(".frameloom-tab-selected .frameloom-tab-title")).to_have_text("Chart")
        faults["tab of the chart"] = selected_tab_hidden(book, bar)
        assert bar.evaluate("(bar) => bar.scrollWidth > bar.clientWidth"), "the tabs fit the strip: nothing to scroll"
        screenshot(shell, "exploration-widths-tabs-1280")
        page.set_viewport_size({"width": 1100, "height": 1000})
        faults["tab of the chart at 1100 px"] = selected_tab_hidden(book, bar)
    finally:
        slow.send("Emulation.setCPUThrottlingRate", {"rate": 1})
        slow.detach()
        page.set_viewport_size(size)
    assert faults == {view: None if view.startswith("tab") else 0 if view.endswith("while idle") else []
                      for view in faults}


# The chosen items of the multiple choice `field` whose names break inside, over two lines or
# more ("Surv/ive/d"): the field was narrower than a short column name with its remove button.
ITEMS_BROKEN = """(field) => [...field.querySelectorAll('.frameloom-select-chip')].filter((chip) => {
    const name = document.createRange();
    name.selectNodeContents(chip.firstChild);
    return new Set([...name.getClientRects()].map((line) => Math.round(line.top))).size > 1;
}).map((chip) => chip.firstChild.textContent)"""


def show_right_panel(page):
    """Opens Notebook 7's right side panel (its first: the debugger), as View > Right Sidebar does."""
    page.evaluate("() => window.jupyterapp.shell.expandRight()")
    expect(page.locator("#jp-right-stack")).to_be_visible()


def explore_beside_panels(book, ui):
    """Shows the interface of the notebook's first cell, with frameloom's side window and
    JupyterLab's file browser (`ui` "lab") or Notebook 7's right panel open, and its exploration;
    the interface."""
    if ui == "lab":
        show_file_browser(book.page, True)
    else:
        show_right_panel(book.page)
    shell = show_interface(book)
    open_side_window(shell)
    shell.get_by_role("button", name="Explore").click()
    return shell


def show_view(shell, page, column, view):
    """The tab `view` of the summary of `column`, or of the exploration's overview (None)."""
    if column is None:
        shell.locator(".frameloom-tab", has_text="Exploration").click()
    else:
        open_column(shell, page, column)
    shell.get_by_role("tab", name=view, exact=True).click()


PICKER = ".frameloom-multiselect"
SINGLE = ".frameloom-select"


# Each session's fields, as (column, view, the field's class, the names chosen in it), and the
# views whose figures are checked.
@pytest.mark.parametrize("ui, frame, fields, figures", [
    pytest.param("lab", TITANIC, [(None, "Predictor patterns", PICKER, TITANIC_COLUMNS)], [],
                 id="jupyterlab-predictor-patterns"),
    pytest.param("lab", SALES, [("Units", "Over time", PICKER, ["Median"])],
                 [("Units", "Over time"), ("Date", "Bivariate plots"), (None, "Correlation Matrix")],
                 id="jupyterlab-aggregations-over-time-and-sales-figures"),
    pytest.param("notebook", SALES, [(None, "Predictor patterns", PICKER, SALES_COLUMNS),
                                     ("Date", "Overview", SINGLE, [])], [("Date", "Overview")],
                 id="notebook-7-predictor-patterns-and-count-per-month"),
])
def test_a_field_keeps_a_width_it_is_used_at_and_what_stands_beside_it_goes_below(
        notebook, screenshot, ui, frame, fields, figures):
    """At 1280 and 1100 px, with frameloom's side window and JupyterLab's file browser or
    Notebook 7's right panel open: a field (the Predictor patterns' picker, the aggregations
    over time, the frequency of 'Count per') is at least 150 px wide, each chosen name on one
    line, and every control of its row lies inside the row. At 1280 px the sales
    exploration's figures lie inside their boxes, their legends and colour scales whole."""
    book = notebook([frame], ui=ui)
    page = book.page
    size = page.viewport_size
    page.set_viewport_size({"width": 1280, "height": 1000})
    faults = {}
    try:
        shell = explore_beside_panels(book, ui)
        shown = None
        for column, view, field, chosen in fields:
            page.set_viewport_size({"width": 1280, "height": 1000})
            show_view(shell, page, column, view)
            shown = (column, view)
            expect(shell.locator(".frameloom-select-chip:visible")).to_have_text([f"{name}\u00d7" for name in chosen])
            box = shell.locator(f"{field}:visible").first
            # The field's row: what does not fit beside the field goes below it, inside the row.
            row = shell.locator(".widget-hbox:visible").filter(has=page.locator(f"{field}:visible")).last
            for width in (1280, 1100):
                page.set_viewport_size({"width": width, "height": 1000})
                faults[f"{view} at {width} px: beyond the row"] = settled(book, BEYOND_ITS_BOX, row)
                faults[f"{view} at {width} px: names broken"] = box.evaluate(ITEMS_BROKEN)
                faults[f"{view} at {width} px: field narrower than 150 px"] = box.evaluate(
                    "(field) => field.getBoundingClientRect().width < 150 ? [field.getBoundingClientRect().width] : []")
                screenshot(shell, f"exploration-widths-field-{view.lower().replace(' ', '-')}-{ui}-{width}")
        page.set_viewport_size({"width": 1280, "height": 1000})
        for column, view in figures:
            if (column, view) != shown:
                show_view(shell, page, column, view)
            expect(shell.locator(".js-plotly-plot:visible").first).to_be_visible(timeout=60_000)
            faults[f"{column} {view}: box"] = outside_its_box(book, shell)
            faults[f"{column} {view}: x labels"] = label_faults(book, shell)
            screenshot(shell, f"exploration-widths-{column}-{view.lower().replace(' ', '-')}-{ui}-1280")
    finally:
        page.set_viewport_size(size)
    assert faults == {check: [] for check in faults}
