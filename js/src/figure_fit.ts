// figure_fit.ts: a figure takes the width of its area. Plotly's widget draws a figure before
// the page shows it, when its area has no width yet, and keeps plotly's default of 700 px; a
// figure whose layout sets its width keeps that width in any area, and stood under what
// stands beside it, or beyond the tab's edge, where the area was narrower (a side window or
// the file browser open). Plotly's widget also gives every figure without a height 360 px,
// too little for several rows of facets. The kernel marks the figures to fit
// ("frameloom-figure-fit", with "frameloom-figure-rows-N" when the figure sets no height);
// each is sized once drawn and again whenever its area's width changes: as wide as the area,
// and no wider than the width its layout sets. Only how the figure is shown changes: its
// layout in the kernel, and the code that draws it, stay as the user made them.
//
// A figure lies inside its area wherever its x axes' tick labels can be parted there: plotly
// thins a numeric axis to no fewer than four or five ticks, and draws every label an axis names,
// so a narrow area stacked them over each other (the count bars beside a pair's density grid,
// the columns of a heatmap of many columns). Plotly turns the labels of an axis that do not fit
// (0, 30, then 90 degrees), but its test lets turned labels touch (it takes them for slimmer
// than they are), and it parts only the labels of one axis: those of two axes in one row ran
// together (a box plot's "(total)" box on an axis beside its categories'). So what plotly drew is
// measured after each drawing: labels that touch are turned further, as plotly would turn them,
// and only labels that no turn parts widen the figure, its box scrolling sideways. All of this
// holds for one width of the area: at another width, wider or narrower, the figure is drawn
// as its layout has it and measured anew. A width taken at a wider area left the heatmap wider
// than a narrower area, its colour scale out of sight, where turned labels fitted. Labels that,
// turned further, would take more of the figure's height than they may are shortened first (in
// their middle, whole on hover): an 80-character name stood upright left the plot no height, and
// plotly gave up drawing the figure ("Something went wrong with axis scaling"). Where plotly
// gives up a drawing all the same, the figure is drawn as its layout has it, and the page changes
// it no further at that width.
//
// The names a figure draws are measured after each drawing too (figure_texts.ts): where plotly
// named only some categories of an x axis, it names each; a name too long for its place, turned
// as far as it turns, is shortened with an ellipsis (whole on hover) before the figure widens.
// Like turned labels, shortened names are given back at another width and measured anew. A
// figure also widens where its area is too narrow for its legend or colour scale beside the
// plot, which plotly then cut: wider than its box, the box scrolls it as one.
//
// A legend beside the plot gives way first, before any label is measured (figure_texts.ts): its
// title shortened, then what its entries share left out, then it goes below the plot, and the
// figure grows taller by its height, so that the plot keeps about half the figure's width and
// its height. And no figure is drawn narrower than it can be read (LEAST_WIDTH): in a narrower
// area, its box scrolls sideways.
//
// A figure drawn before its area is in the page is drawn twice: at 700 px, then at the area's
// width. For a chart of many points each drawing holds the page for a few hundred ms, so where
// the page runs plotly's widget code itself, a figure is drawn once it is in the page.

import {
  anglesLabelsFit,
  attribute,
  corners,
  IChanges,
  IFigureParts,
  IRedrawing,
  labelsAtCorners,
  labelsTooDeep,
  legendGivesWay,
  namesTooLong,
  setAttribute,
  showWholeNames,
  unnamedCategories,
  wholeWhileHovering
} from './figure_texts';

export const FIT = 'frameloom-figure-fit';
const ROWS = /^frameloom-figure-rows-(\d+)$/;
// One row keeps plotly widget's own height; each further row of facets adds this much.
const FIRST_ROW_HEIGHT = 360;
const ROW_HEIGHT = 240;
// The least width a figure is drawn at, unless its layout sets a narrower one: a plot area of
// about 160 px between plotly's margins. Drawn narrower, its plot was a sliver or nothing (a
// pair's density beside its bin slider, 0 px wide once the side window opened), and plotly
// placed its texts at "-Infinity". In a narrower area, its box scrolls sideways.
const LEAST_WIDTH = 320;
// The most a figure grows taller for a legend the page put below its plot: a legend of more
// entries scrolls within that height, as plotly scrolls it.
const MOST_LEGEND_HEIGHT = 480;
// The tick labels of an x axis: each axis draws its own in a group named after it ("xtick",
// "x3tick").
const X_TICK_GROUP = /^x\d*tick$/;
// Pixels between two labels of an axis, as plotly keeps them where it places labels itself.
const LABEL_GAP = 2;
// Pixels between labels of two axes: the "(total)" box's label a few pixels from the last
// category's read as one label with it ("female Fare (total)").
const AXES_GAP = 8;
// Labels whose anchors lie closer than this stand at one place: no width parts them.
const SAME_PLACE = 1;
// The most a figure widens for its labels: plotly may find more ticks at each width it is given,
// and a figure of thousands of labels is read by zooming, not across pages of scrolling.
const MOST_FOR_LABELS = 8000;
// Widenings in a row after which a figure whose labels still overlap stays as it is: one is the
// rule, a second where plotly placed its ticks anew; labels that no width parts would have the
// figure drawn again and again.
const MOST_WIDENINGS = 4;
// Drawings in a row at one width of the area in which names were shortened further: each pass
// shortens what the last drawing shows too long (labels, then the legend, then titles), and a
// name only ever gets shorter, down to a least width, so this is a bound, not a goal.
const MOST_SHORTENINGS = 6;
// A narrower area within this long after the figure widened, by no more than a scrollbar, is the
// figure's own doing: its box's sideways scrollbar made the notebook taller, which then shows a
// scrollbar of its own. Taken for a new width, the figure would be drawn at it, fit, lose its
// scrollbars, widen again, and so on for ever.
const OWN_SCROLLBAR_MS = 1000;
const SCROLLBAR = 24;
// How long after the page asked plotly for a drawing it looks whether plotly gave it up, where
// plotly told of no end: a drawing that leaves the plot no height fails inside plotly, whose
// resize then never tells of its end, and the figure stayed as plotly left it, half drawn. Plotly
// draws within a few hundred ms, its resize 100 ms after it is asked; only a drawing plotly gave
// up is acted on, so a slow page loses nothing by this.
const NOT_DRAWN_MS = 2000;

/** An x axis of a figure's layout as plotly completed it. */
interface IFullAxis {
  tickangle?: number | 'auto';
  autotickangles?: number[];
}

/** The parts of plotly's graph element that sizing reads (none in its typings here). */
interface IGraph extends IFigureParts {
  layout?: { width?: number; height?: number; [axis: string]: unknown };
  // The layout as plotly last drew it: the figure's width, the plot area's size inside its
  // margins, and each axis.
  _fullLayout?: { width?: number; _size?: { w?: number }; [axis: string]: unknown };
  // Plotly's resize to the element's size, present when the figure's config is responsive.
  _responsiveChartHandler?: () => void;
  // Plotly's events of the figure, present once it was drawn.
  on?: (event: string, handler: () => void) => void;
}

/** The part of plotly.js that turning labels needs; its bundle sets it on the page's window. */
interface IPlotly {
  relayout(graph: HTMLElement, changes: Record<string, unknown>): Promise<unknown>;
  update(
    graph: HTMLElement,
    traces: Record<string, unknown>,
    changes: Record<string, unknown>,
    indices: number[]
  ): Promise<unknown>;
}

/** Plotly.js's resize of a figure: drawn at its element's size once the page is still a moment. */
interface IPlots {
  resize(graph: HTMLElement): Promise<unknown>;
}

/** A copy of plotly.js as it sets itself on the page's window: the calls the page fits figures
 * with, and those that plotly widget's figure view draws a figure from scratch with. */
interface IPlotlyCopy extends Partial<IPlotly> {
  Plots?: Partial<IPlots>;
  newPlot?: (...args: unknown[]) => unknown;
  react?: (...args: unknown[]) => unknown;
}

// The width of each figure's area, as the figure was last fitted to it.
const areas = new WeakMap<IGraph, number>();
// The width of each figure's element as it was last fitted.
const widths = new WeakMap<IGraph, number>();
// The width and height each figure's layout sets: plotly's resize takes them out of the layout.
const ownSizes = new WeakMap<IGraph, { width?: number; height?: number }>();
// The width each figure's tick labels need at its area's present width, where no turn parted them.
const leastWidths = new WeakMap<IGraph, number>();
// How much taller each figure is drawn for the legend the page put below its plot: the plot
// keeps the height it had beside the legend.
const legendHeights = new WeakMap<IGraph, number>();
// What the page changed of each figure's layout and traces at its area's present width: the x
// axes whose labels it turned further than plotly turned them, each with the angles its layout
// gives plotly to choose from, and the names it gave every category or shortened.
const changed = new WeakMap<IGraph, IChanges>();
// How often names were shortened in a row at the area's present width.
const shortenings = new WeakMap<IGraph, number>();
// The figures whose drawings are measured: plotly tells of each drawing as often as it is asked.
const measured = new WeakSet<IGraph>();
// How often each figure widened in a row at its area's present width, and when it last did.
const widenings = new WeakMap<IGraph, number>();
const widened = new WeakMap<IGraph, number>();
// The relayout or resize of each figure whose drawing is not yet measured (see measureOnceDone).
const awaited = new WeakMap<IGraph, object>();
// The figures of which plotly gave up a drawing the page asked for at their area's present width.
const undrawable = new WeakSet<IGraph>();
// The figures whose size changes are followed, and the element each lies in, followed too.
const followed = new WeakSet<IGraph>();
const parents = new WeakMap<IGraph, Element>();
let observer: ResizeObserver | null = null;

function rowsOf(graph: IGraph): number | null {
  for (const name of Array.from(graph.classList)) {
    const match = ROWS.exec(name);
    if (match) {
      return Number(match[1]);
    }
  }
  return null;
}

function fit(graph: IGraph): void {
  const resize = graph._responsiveChartHandler;
  if (!graph.classList.contains(FIT) || !resize) {
    return;
  }
  // Plotly's resize takes the element's size: a width or height the figure sets is kept as
  // the element's own, the rest follows the area (width) or the rows (height). A width the
  // figure sets is the most it takes: in a narrower area it takes the area's width.
  const layout = graph.layout ?? {};
  const own = ownSizes.get(graph) ?? {};
  own.width = layout.width ?? own.width;
  own.height = layout.height ?? own.height;
  ownSizes.set(graph, own);
  const rows = rowsOf(graph);
  graph.style.width = own.width ? `${own.width}px` : '';
  graph.style.maxWidth = own.width ? '100%' : '';
  // The labels' width holds in a narrower area too, as does the least width a figure is read at,
  // but never beyond the width the figure sets.
  const least = Math.max(leastWidths.get(graph) ?? 0, LEAST_WIDTH);
  graph.style.minWidth = `${own.width ? Math.min(least, own.width) : least}px`;
  // As an item of a row (beside a slider) too: one with a width of its own starts from that
  // width, one without it from the style's.
  graph.style.flex = own.width ? '0 1 auto' : '';
  let height = rows !== null ? FIRST_ROW_HEIGHT + ROW_HEIGHT * (rows - 1) : own.height;
  const legend = legendHeights.get(graph);
  if (legend) {
    // Drawn at the element's height: plotly keeps a height its layout sets.
    height = (height ?? FIRST_ROW_HEIGHT) + legend;
    delete layout.height;
  }
  graph.style.height = height ? `${height}px` : '';
  widths.set(graph, graph.clientWidth);
  // Plotly's resize leaves a figure whose layout sets both its width and height as it was
  // drawn: without the width in its layout, it is drawn at the element's.
  delete layout.width;
  const plots = plotlyPlots(graph);
  if (plots !== null && getComputedStyle(graph).display !== 'none') {
    // As plotly's own resize does, with its end known: see measureOnceDone.
    measureOnceDone(graph, plots.resize(graph));
  } else {
    resize();
  }
}

/** How many times wider the plot area must be for label `b`, right of `a` among a figure's x
 * tick labels, to clear it: 1 where it does. A wider area moves the labels apart sideways only
 * (every x axis's domain is a share of the area's width); two outlines are apart where they are
 * apart along the direction of one of their edges. Labels of two axes may be turned unlike. */
function spreadNeeded(a: DOMPoint[], b: DOMPoint[], gap: number): number {
  // Opposite corners: half way between them is the label's centre.
  const dx = (b[0].x + b[2].x - a[0].x - a[2].x) / 2;
  const dy = (b[0].y + b[2].y - a[0].y - a[2].y) / 2;
  if (dx < SAME_PLACE) {
    return 1;
  }
  let needed = Infinity;
  for (const [start, end] of [
    [a[0], a[1]],
    [a[0], a[3]],
    [b[0], b[1]],
    [b[0], b[3]]
  ]) {
    const length = Math.hypot(end.x - start.x, end.y - start.y);
    if (length === 0) {
      continue;
    }
    // The direction, turned to point from `a` towards `b` as the area widens.
    let [nx, ny] = [(end.x - start.x) / length, (end.y - start.y) / length];
    if (nx < 0) {
      [nx, ny] = [-nx, -ny];
    }
    // Half of each label's extent along the direction, from its centre.
    const half = (points: DOMPoint[]): number => {
      const along = points.map((p) => p.x * nx + p.y * ny);
      return (Math.max(...along) - Math.min(...along)) / 2;
    };
    const clearance = half(a) + half(b) + gap;
    if (Math.abs(dx * nx + dy * ny) >= clearance) {
      return 1;
    }
    if (dx * nx > 0.01) {
      needed = Math.min(needed, (clearance - dy * ny) / (dx * nx));
    }
  }
  return Number.isFinite(needed) ? Math.max(needed, 1) : 1;
}

/** A tick label of an x axis as drawn: its outline, and its extent across the page. */
interface ILabel {
  axis: string;
  corners: DOMPoint[];
  left: number;
  right: number;
}

/** Where a figure's x tick labels touch: the width at which none would, as plotly drew them at
 * its present width, and the tick groups of the axes whose labels touch, each with the angle
 * its labels are turned by (0 to 90 degrees). */
interface ICrowding {
  width: number;
  axes: Map<string, number>;
}

/** The degrees by which a label is turned from the horizontal, either way. */
function angleOf(label: ILabel): number {
  const [start, end] = label.corners;
  const degrees = Math.abs((Math.atan2(end.y - start.y, end.x - start.x) * 180) / Math.PI);
  return Math.min(degrees, 180 - degrees);
}

/** Where no two tick labels of the figure's x axes overlap or touch, as plotly drew them at its
 * present width; null where all are apart. Labels of two axes count too: the axis of a box
 * plot's "(total)" box stands right of its categories' axis, in one row. */
function crowding(graph: IGraph): ICrowding | null {
  const axes = new Map<string, ILabel[]>();
  for (const label of Array.from(graph.querySelectorAll<SVGTextElement>("g[class$='tick'] > text"))) {
    const axis = label.parentElement?.getAttribute('class') ?? '';
    const drawn = X_TICK_GROUP.test(axis) && label.textContent !== '' ? corners(label) : null;
    if (drawn) {
      const xs = drawn.map((p) => p.x);
      const own = axes.get(axis) ?? [];
      own.push({ axis, corners: drawn, left: Math.min(...xs), right: Math.max(...xs) });
      axes.set(axis, own);
    }
  }
  let spread = 1;
  const touching = new Map<string, number>();
  const apart = (a: ILabel, b: ILabel, gap: number): void => {
    const needed = spreadNeeded(a.corners, b.corners, gap);
    if (needed > 1) {
      spread = Math.max(spread, needed);
      touching.set(a.axis, angleOf(a));
      touching.set(b.axis, angleOf(b));
    }
  };
  // Along one axis, each label beside the next: it clears those beyond first.
  const centre = (label: ILabel): number => (label.corners[0].x + label.corners[2].x) / 2;
  // The margins stay: only the plot area widens.
  const area = graph._fullLayout?._size?.w ?? graph.clientWidth;
  let missing = 0;
  for (const [group, own] of axes) {
    own.sort((a, b) => centre(a) - centre(b));
    for (let i = 1; i < own.length; i++) {
      apart(own[i - 1], own[i], LABEL_GAP);
    }
    // Labels and titles beside a plot in a very narrow area leave it next to no width, and the
    // labels of its axis stand at one place, which no share of that width parts: the plot area
    // takes the width at which the axis holds each label, its widest, side by side.
    if (own.some((label, i) => i > 0 && centre(label) - centre(own[i - 1]) < SAME_PLACE)) {
      const axis = graph._fullLayout?.[axisOf(group)] as { domain?: number[] } | undefined;
      const share = axis?.domain ? axis.domain[1] - axis.domain[0] : 1;
      const widest = Math.max(...own.map((label) => label.right - label.left));
      missing = Math.max(missing, (own.length * (widest + LABEL_GAP)) / Math.max(share, 0.05) - area);
      touching.set(group, angleOf(own[0]));
    }
  }
  // Between two axes, every pair whose extents across the page meet or come closer than the
  // gap: labels further apart only part further as the area widens.
  const all = Array.from(axes.values()).flat();
  all.sort((a, b) => a.left - b.left);
  for (let i = 0; i < all.length; i++) {
    for (let j = i + 1; j < all.length && all[j].left < all[i].right + AXES_GAP; j++) {
      if (all[j].axis !== all[i].axis) {
        apart(all[i], all[j], AXES_GAP);
        apart(all[j], all[i], AXES_GAP);
      }
    }
  }
  if (spread === 1 && missing <= 0) {
    return null;
  }
  return { width: Math.ceil(graph.clientWidth + Math.max(area * (spread - 1), missing)), axes: touching };
}

/** Plotly's resize of a figure to its element, which tells when it ends (the resize the
 * figure's config sets up does not); null where the figure's plotly has none. */
function plotlyPlots(graph: IGraph): IPlots | null {
  const plots = plotlyOf(graph)?.Plots;
  return isPlots(plots) ? plots : null;
}

function plotly(graph: IGraph): IPlotly | null {
  const copy = plotlyOf(graph);
  return isPlotly(copy) ? copy : null;
}

function isPlots(plots: Partial<IPlots> | undefined): plots is IPlots {
  return typeof plots?.resize === 'function';
}

function isPlotly(copy: IPlotlyCopy | undefined): copy is IPlotlyCopy & IPlotly {
  return typeof copy?.relayout === 'function' && typeof copy.update === 'function';
}

/** The plotly.js that drew `graph`, where the page saw it draw; else the page's last. */
function plotlyOf(graph: IGraph): IPlotlyCopy | undefined {
  return drawers.get(graph) ?? (window as Window & { Plotly?: IPlotlyCopy }).Plotly;
}

/** Follows every copy of plotly.js that the page runs. Each figure widget that carries plotly's
 * code (a figure of the user's own, one made before the kernel knew the page serves the code)
 * runs a copy of its own, which sets itself as the page's `Plotly` as it starts. A figure drawn
 * anew by another copy than the one that drew it loses its events (each copy takes only its own
 * kind of event emitter, and puts a new one in place of another's): the widget's handlers of
 * clicks were gone, and a click on a heatmap's cell opened nothing. So each copy's drawings are
 * noted, and the page fits each figure with the copy that drew it. */
function followPlotlyCopies(): void {
  const holder = window as Window & { Plotly?: IPlotlyCopy };
  let latest = holder.Plotly;
  noteDrawings(latest);
  const own = Object.getOwnPropertyDescriptor(window, 'Plotly');
  if (own !== undefined && !own.configurable) {
    return;
  }
  Object.defineProperty(window, 'Plotly', {
    configurable: true,
    enumerable: true,
    get: () => latest,
    set: (copy: IPlotlyCopy | undefined) => {
      latest = copy;
      noteDrawings(copy);
    }
  });
}

// The copies whose drawings are noted, and the copy that drew each figure.
const noted = new WeakSet<object>();
const drawers = new WeakMap<object, IPlotlyCopy>();

/** Notes the figures that `copy` draws from scratch: plotly widget's figure view calls these
 * through the copy's exports, which plotly's own calls within the copy do not go through. */
function noteDrawings(copy: IPlotlyCopy | undefined): void {
  if (typeof copy !== 'object' || copy === null || noted.has(copy)) {
    return;
  }
  noted.add(copy);
  for (const name of ['newPlot', 'react'] as const) {
    const draw = copy[name];
    if (typeof draw !== 'function') {
      continue;
    }
    copy[name] = function (this: unknown, graph: unknown, ...rest: unknown[]): unknown {
      const element = typeof graph === 'string' ? document.getElementById(graph) : graph;
      if (typeof element === 'object' && element !== null) {
        drawers.set(element, copy);
      }
      return draw.call(this, graph, ...rest);
    };
  }
}

/** Turns the labels of the touching axes further, to the angles after theirs among those the
 * axis gives plotly to choose from: plotly draws them anew, and they are measured again. Labels
 * that, turned so, would take more of the figure's height than they may are shortened first
 * (measured again before they turn), and those as short as they get turn only as far as they
 * fit. False where none can turn further: the axis sets its labels' angle, or they stand upright,
 * or would take too much of the figure's height turned further. */
function turnFurther(graph: IGraph, axes: Map<string, number>): boolean {
  if (plotly(graph) === null || !graph.layout) {
    return false;
  }
  const turns = new Map<string, number[]>();
  // The steepest angle of each axis's turn: plotly may choose it.
  const steepest = new Map<string, number>();
  const slope = (angle: number): number => Math.abs(Math.sin((angle * Math.PI) / 180));
  for (const [group, angle] of axes) {
    // "xtick" is the axis "xaxis"'s group, "x2tick" that of "xaxis2".
    const axis = graph._fullLayout?.[axisOf(group)] as IFullAxis | undefined;
    if (axis?.tickangle !== 'auto' || !Array.isArray(axis.autotickangles)) {
      continue;
    }
    const further = axis.autotickangles.filter((each) => slope(each) > slope(angle) + 0.01);
    if (further.length > 0) {
      turns.set(group, further);
      steepest.set(group, further.reduce((most, each) => (slope(each) > slope(most) ? each : most)));
    }
  }
  if (turns.size === 0) {
    return false;
  }
  const passes = shortenings.get(graph) ?? 0;
  const shorter = passes < MOST_SHORTENINGS ? labelsTooDeep(graph, changed.get(graph), steepest) : null;
  if (shorter !== null) {
    shortenings.set(graph, passes + 1);
    change(graph, shorter);
    return true;
  }
  const changes: Record<string, unknown> = {};
  for (const [group, further] of turns) {
    const fitting = anglesLabelsFit(graph, group, further);
    if (fitting.length > 0) {
      changes[`${axisOf(group)}.autotickangles`] = fitting;
    }
  }
  if (Object.keys(changes).length === 0) {
    return false;
  }
  change(graph, { layout: changes, names: new Map() });
  return true;
}

/** The x axis whose tick labels are the group `group` ("x2tick" those of "xaxis2"). */
function axisOf(group: string): string {
  return group.replace(/^x(\d*)tick$/, 'xaxis$1');
}

/** Plotly draws the figure anew with `redrawing`, and the page keeps what it changed, with the
 * figure's own values, to give them back at another width. */
function change(graph: IGraph, redrawing: IRedrawing): void {
  const relayout = plotly(graph);
  if (relayout === null) {
    return;
  }
  const changes = changed.get(graph) ?? { layout: new Map<string, unknown>(), names: new Map<number, unknown>() };
  for (const path of Object.keys(redrawing.layout)) {
    if (!changes.layout.has(path)) {
      changes.layout.set(path, attribute(graph.layout, path));
    }
  }
  for (const index of redrawing.names.keys()) {
    if (!changes.names.has(index)) {
      changes.names.set(index, graph.data?.[index]?.name);
    }
  }
  changed.set(graph, changes);
  redraw(relayout, graph, redrawing);
}

/** Plotly draws the figure anew with `redrawing`. Only the page's drawing changes: plotly's
 * widget reports no change marked so to the kernel. */
function redraw(relayout: IPlotly, graph: IGraph, redrawing: IRedrawing): void {
  const layout = { ...redrawing.layout, _doNotReportToPy: true };
  if (redrawing.names.size === 0) {
    measureOnceDone(graph, relayout.relayout(graph, layout));
    return;
  }
  const indices = Array.from(redrawing.names.keys());
  const names = indices.map((index) => redrawing.names.get(index));
  measureOnceDone(graph, relayout.update(graph, { name: names, _doNotReportToPy: true }, layout, indices));
}

/** Measures the figure once plotly's `drawing` of it ends, unless plotly told of a drawing
 * meanwhile: plotly leaves out the "afterplot" of a relayout now and then, and a figure whose
 * labels were turned, given back or widened was then never measured, its labels left as they
 * touched. A drawing that plotly gave up is not waited for (see NOT_DRAWN_MS). */
function measureOnceDone(graph: IGraph, drawing: Promise<unknown>): void {
  const mine = {};
  awaited.set(graph, mine);
  // Plotly refuses a drawing of a figure the page dropped or hid meanwhile too, which leaves
  // nothing to fit: only a drawing plotly gave up is acted on.
  drawing.then(
    () => {
      if (awaited.get(graph) === mine) {
        drawnAgain(graph);
      }
    },
    () => notDrawn(graph)
  );
  window.setTimeout(() => notDrawn(graph), NOT_DRAWN_MS);
}

/** Whether plotly gave up drawing the figure: its plot area has no height or width left, which
 * plotly stops drawing at. */
function givenUp(graph: IGraph): boolean {
  const plot = graph._fullLayout?._size as { w?: number; h?: number } | undefined;
  return plot !== undefined && ((plot.h ?? 0) < 0 || (plot.w ?? 0) < 0);
}

/** Where plotly gave up a drawing (one the page asked for, or a resize after it), the figure is
 * drawn as its layout has it, and the page changes it no further at its area's present width:
 * asked again, plotly gave up again. Plotly then stopped drawing the figure as it was, and, its
 * resize's promise never settled, no drawing of it was measured again. */
function notDrawn(graph: IGraph): void {
  if (!graph.classList.contains(FIT) || !graph.isConnected || !givenUp(graph) || undrawable.has(graph)) {
    return;
  }
  awaited.delete(graph);
  undrawable.add(graph);
  asItsLayoutHasIt(graph);
}

/** Gives the figure back what the page changed of it: its labels' angles as its layout gives
 * plotly to choose from, and its own names. Where the figure is drawn anew anyway (`redrawn`),
 * its layout and traces are changed for that drawing; otherwise plotly draws it anew now. */
function giveBack(graph: IGraph, redrawn: boolean): void {
  const changes = changed.get(graph);
  const layout = graph.layout;
  changed.delete(graph);
  shortenings.delete(graph);
  if (!changes || !layout) {
    return;
  }
  const back: IRedrawing = { layout: {}, names: new Map() };
  for (const [path, own] of changes.layout) {
    // Plotly takes null for an attribute to remove.
    back.layout[path] = own ?? null;
    if (redrawn) {
      setAttribute(layout, path, own);
    }
  }
  for (const [index, own] of changes.names) {
    back.names.set(index, typeof own === 'string' ? own : null);
    const trace = graph.data?.[index];
    if (redrawn && trace) {
      if (own === undefined) {
        delete trace.name;
      } else {
        trace.name = own;
      }
    }
  }
  const relayout = plotly(graph);
  if (!redrawn && relayout !== null) {
    redraw(relayout, graph, back);
  }
}

function drawnAgain(graph: IGraph): void {
  awaited.delete(graph);
  if (!graph.classList.contains(FIT) || !graph.isConnected || graph.clientWidth === 0) {
    return;
  }
  showWholeNames(graph, changed.get(graph));
  if (undrawable.has(graph)) {
    return;
  }
  const unnamed = unnamedCategories(graph);
  if (unnamed !== null) {
    change(graph, { layout: unnamed, names: new Map() });
    return;
  }
  // The legend gives way before the labels are measured: beside a plot it leaves too narrow,
  // they were turned upright and shortened for a plot of 64 px. Not while labels below a plot
  // take more than its height: they are shortened first, or the legend below took what height
  // was left, and plotly stopped drawing ("Something went wrong with axis scaling").
  const plot = graph._fullLayout?._size as { h?: number } | undefined;
  const legend = (plot?.h ?? 0) > 0 ? legendGivesWay(graph, changed.get(graph)) : null;
  if (legend !== null && 'legend.yref' in legend.layout && !legendHeights.has(graph)) {
    // Taller first, by the legend's height beside the plot (below, its entries side by side
    // take no more): drawn below in the figure's height alone, its margin left the plot a
    // height under nothing, and plotly stopped drawing ("Something went wrong with axis
    // scaling"). Its height below is measured once it is drawn there.
    legendHeights.set(graph, Math.min(legendHeight(graph), MOST_LEGEND_HEIGHT));
    fit(graph);
    return;
  }
  if (legend !== null) {
    change(graph, legend);
    return;
  }
  if (heightForLegend(graph)) {
    return;
  }
  const crowded = crowding(graph);
  if (crowded !== null && turnFurther(graph, crowded.axes)) {
    return;
  }
  // Names too long for any turn are shortened before the figure widens.
  const passes = shortenings.get(graph) ?? 0;
  if (passes < MOST_SHORTENINGS) {
    const shorter = namesTooLong(graph, changed.get(graph));
    const apart = shorter === null ? labelsAtCorners(graph) : null;
    if (shorter !== null || apart !== null) {
      shortenings.set(graph, passes + 1);
      change(graph, shorter ?? { layout: apart ?? {}, names: new Map() });
      return;
    }
  }
  const beyond = partsBeyond(graph);
  if (crowded === null && beyond === 0) {
    widenings.delete(graph);
    return;
  }
  const wanted = Math.max(crowded?.width ?? 0, graph.clientWidth + beyond);
  // Never past the width the figure's layout sets: there its labels stay as the figure has them.
  const most = Math.min(ownSizes.get(graph)?.width ?? MOST_FOR_LABELS, MOST_FOR_LABELS);
  const times = widenings.get(graph) ?? 0;
  if (wanted > graph.clientWidth && graph.clientWidth < most && times < MOST_WIDENINGS) {
    widenings.set(graph, times + 1);
    widened.set(graph, performance.now());
    leastWidths.set(graph, Math.min(wanted, most));
    fit(graph);
  }
}

/** Draws the figure taller by the height of the legend the page put below its plot (given back
 * once the legend is beside the plot again), which its plot had before; whether it does. */
function heightForLegend(graph: IGraph): boolean {
  const placed = (graph._fullLayout?.legend as { yref?: string } | undefined)?.yref;
  const below = changed.get(graph)?.layout.has('legend.yref') && placed === 'container';
  const needed = below ? Math.min(legendHeight(graph), MOST_LEGEND_HEIGHT) : 0;
  if (Math.abs(needed - (legendHeights.get(graph) ?? 0)) <= 1) {
    return false;
  }
  legendHeights.set(graph, needed);
  fit(graph);
  return true;
}

/** The height of the figure's legend, all of it, also where plotly shows only a part of it and
 * scrolls the rest; 0 where it has none. */
function legendHeight(graph: IGraph): number {
  const legend = graph.querySelector<SVGGElement>('.legend');
  return legend === null ? 0 : Math.ceil(legend.getBBox().height);
}

/** How many pixels the figure's legend or colour scale passes its edge: in an area too narrow
 * for them beside the plot (whose least width plotly keeps), plotly cut them. */
function partsBeyond(graph: IGraph): number {
  const edge = graph.getBoundingClientRect();
  let beyond = 0;
  for (const part of Array.from(graph.querySelectorAll('.legend, .colorbar'))) {
    const at = part.getBoundingClientRect();
    if (at.width > 0) {
      beyond = Math.max(beyond, at.right - edge.right, edge.left - at.left);
    }
  }
  return beyond > 1 ? Math.ceil(beyond) : 0;
}

/** The width the figure's area gives it: its own without the width its labels took. */
function areaWidth(graph: IGraph): number {
  const least = graph.style.minWidth;
  graph.style.minWidth = '';
  const width = graph.clientWidth;
  graph.style.minWidth = least;
  return width;
}

/** Draws the figure as its layout has it, at the area's width: the width and height the page
 * gave it, its labels' angles and its names as they were. */
function asItsLayoutHasIt(graph: IGraph): void {
  const width = graph.clientWidth;
  leastWidths.delete(graph);
  legendHeights.delete(graph);
  widenings.delete(graph);
  fit(graph);
  giveBack(graph, graph.clientWidth !== width);
}

/** Whether the area's new width is the figure's own doing (see OWN_SCROLLBAR_MS). */
function ownScrollbar(graph: IGraph, area: number, before: number): boolean {
  const since = performance.now() - (widened.get(graph) ?? -Infinity);
  return area < before && before - area <= SCROLLBAR && since < OWN_SCROLLBAR_MS;
}

function resized(graph: IGraph): void {
  if (graph.clientWidth === 0) {
    return;
  }
  const area = areaWidth(graph);
  const before = areas.get(graph);
  areas.set(graph, area);
  if (before !== undefined && area !== before && !ownScrollbar(graph, area, before)) {
    // Measured anew at this width.
    undrawable.delete(graph);
    asItsLayoutHasIt(graph);
  } else if (graph.clientWidth !== widths.get(graph) || drawnElsewhere(graph)) {
    fit(graph);
  }
}

/** Whether plotly drew the figure at another width than its element's: the element changed
 * since, or plotly did not draw it anew, as it does not while the figure is hidden (its tab
 * left within a moment of a resize, say); it stood at 700 px in its area of 1704 px. */
function drawnElsewhere(graph: IGraph): boolean {
  const drawn = graph._fullLayout?.width;
  return drawn === undefined || Math.abs(drawn - graph.clientWidth) > 1;
}

function areaResized(entries: ResizeObserverEntry[]): void {
  const graphs = new Set<IGraph>();
  for (const entry of entries) {
    // A figure, or the element it lies in: where a figure keeps the width its labels took,
    // only that element tells of a narrower area.
    for (const element of [entry.target, ...Array.from(entry.target.children)]) {
      if (followed.has(element as IGraph)) {
        graphs.add(element as IGraph);
      }
    }
  }
  for (const graph of graphs) {
    const parent = parents.get(graph);
    if (!graph.isConnected) {
      // A figure the page dropped: its area will not come back.
      observer?.unobserve(graph);
      widths.delete(graph);
      areas.delete(graph);
      if (parent && !Array.from(parent.children).some((child) => followed.has(child as IGraph) && child.isConnected)) {
        observer?.unobserve(parent);
      }
    } else {
      if (graph.parentElement && graph.parentElement !== parent) {
        observer?.observe(graph.parentElement);
        parents.set(graph, graph.parentElement);
      }
      resized(graph);
    }
  }
}

function drawn(event: Event): void {
  // Told before the page shows the figure, and before its classes are set: it is sized when
  // it first takes a width in the page.
  const graph = (event as CustomEvent<{ element?: IGraph }>).detail?.element;
  if (graph) {
    observer = observer ?? new ResizeObserver(areaResized);
    observer.observe(graph);
    followed.add(graph);
    if (!measured.has(graph)) {
      measured.add(graph);
      graph.on?.('plotly_afterplot', () => drawnAgain(graph));
      graph.on?.('plotly_beforehover', () => {
        wholeWhileHovering(graph, changed.get(graph));
      });
    }
  }
}

let following = false;

/** Sizes every marked figure that plotly's widget draws, once for the page. */
export function fitFiguresToTheirArea(): void {
  if (!following) {
    following = true;
    followPlotlyCopies();
    // Sent by plotly's widget on the document each time a view has drawn its figure.
    document.addEventListener('plotlywidget-after-render', drawn);
  }
}

/** The parts of plotly widget's figure view that drawing it once shown needs. */
interface IFigureView {
  el: HTMLElement;
  perform_render(): void;
  remove(): void;
}

/** Plotly's widget code, as the page imports it: its figure view's class, where it exports it. */
export interface IPlotlyWidgetModule {
  FigureView?: { prototype: Partial<IFigureView> };
}

const deferring = new WeakSet<object>();

/** Makes the figure views of plotly's widget code draw a figure that is not yet in the page at
 * the next frame, once its area has put it there (the page inserts a view once it is made). A
 * figure still out of the page then, or a widget code without that view, is drawn as before. */
export function drawFiguresOnceShown(module: IPlotlyWidgetModule): void {
  const view = module.FigureView?.prototype;
  if (!view || deferring.has(view)) {
    return;
  }
  const render = view.perform_render;
  const remove = view.remove;
  if (typeof render !== 'function' || typeof remove !== 'function') {
    return;
  }
  deferring.add(view);
  const removed = new WeakSet<IFigureView>();
  view.perform_render = function (this: IFigureView): void {
    if (this.el.isConnected) {
      render.call(this);
      return;
    }
    requestAnimationFrame(() => {
      // A view closed meanwhile is not drawn: it would hold a WebGL context nothing frees.
      if (!removed.has(this)) {
        render.call(this);
      }
    });
  };
  view.remove = function (this: IFigureView): void {
    removed.add(this);
    remove.call(this);
  };
}
