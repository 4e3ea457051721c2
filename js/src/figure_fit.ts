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
// A figure also keeps at least the width its x axes' tick labels need side by side: plotly thins
// a numeric axis to no fewer than four or five ticks, and draws every label an axis names, so a
// narrow area stacked them over each other (the count bars beside a pair's density grid, the
// columns of a heatmap of many columns). Plotly parts only the labels of one axis: those of two
// axes in one row ran together (a box plot's "(total)" box on an axis beside its categories').
// That width is measured on what plotly drew, after each drawing; in a narrower area the
// figure's box scrolls sideways.
//
// A figure drawn before its area is in the page is drawn twice: at 700 px, then at the area's
// width. For a chart of many points each drawing holds the page for a few hundred ms, so where
// the page runs plotly's widget code itself, a figure is drawn once it is in the page.

const FIT = 'frameloom-figure-fit';
const ROWS = /^frameloom-figure-rows-(\d+)$/;
// One row keeps plotly widget's own height; each further row of facets adds this much.
const FIRST_ROW_HEIGHT = 360;
const ROW_HEIGHT = 240;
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

/** The parts of plotly's graph element that sizing reads (none in its typings here). */
interface IGraph extends HTMLElement {
  layout?: { width?: number; height?: number };
  // The plot area's size as plotly last laid it out, inside the figure's margins.
  _fullLayout?: { _size?: { w?: number } };
  // Plotly's resize to the element's size, present when the figure's config is responsive.
  _responsiveChartHandler?: () => void;
  // Plotly's events of the figure, present once it was drawn.
  on?: (event: string, handler: () => void) => void;
}

const widths = new WeakMap<IGraph, number>();
// The width and height each figure's layout sets: plotly's resize takes them out of the layout.
const ownSizes = new WeakMap<IGraph, { width?: number; height?: number }>();
// The width each figure's tick labels need, where plotly once drew them over each other.
const leastWidths = new WeakMap<IGraph, number>();
// The figures whose drawings are measured: plotly tells of each drawing as often as it is asked.
const measured = new WeakSet<IGraph>();
const widenings = new WeakMap<IGraph, number>();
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
  // The labels' width holds in a narrower area too, but never beyond the width the figure sets.
  const least = leastWidths.get(graph);
  graph.style.minWidth = least ? `${own.width ? Math.min(least, own.width) : least}px` : '';
  // As an item of a row (beside a slider) too: one with a width of its own starts from that
  // width, one without it from the style's.
  graph.style.flex = own.width ? '0 1 auto' : '';
  const height = rows !== null ? FIRST_ROW_HEIGHT + ROW_HEIGHT * (rows - 1) : own.height;
  graph.style.height = height ? `${height}px` : '';
  widths.set(graph, graph.clientWidth);
  // Plotly's resize leaves a figure whose layout sets both its width and height as it was
  // drawn: without the width in its layout, it is drawn at the element's.
  delete layout.width;
  resize();
}

/** The corners of a tick label as the page shows it (plotly turns labels that do not fit). */
function corners(label: SVGGraphicsElement): DOMPoint[] | null {
  const matrix = label.getScreenCTM();
  const box = label.getBBox();
  if (!matrix || box.width === 0) {
    return null;
  }
  return [
    [box.x, box.y],
    [box.x + box.width, box.y],
    [box.x + box.width, box.y + box.height],
    [box.x, box.y + box.height]
  ].map(([x, y]) => new DOMPoint(x, y).matrixTransform(matrix));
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
  corners: DOMPoint[];
  left: number;
  right: number;
}

/** The width at which no two tick labels of the figure's x axes overlap or touch, as plotly
 * drew them at its present width; null where all are apart. Labels of two axes count too:
 * the axis of a box plot's "(total)" box stands right of its categories' axis, in one row. */
function widthLabelsNeed(graph: IGraph): number | null {
  const axes = new Map<string, ILabel[]>();
  for (const label of Array.from(graph.querySelectorAll<SVGTextElement>("g[class$='tick'] > text"))) {
    const axis = label.parentElement?.getAttribute('class') ?? '';
    const drawn = X_TICK_GROUP.test(axis) && label.textContent !== '' ? corners(label) : null;
    if (drawn) {
      const xs = drawn.map((p) => p.x);
      const own = axes.get(axis) ?? [];
      own.push({ corners: drawn, left: Math.min(...xs), right: Math.max(...xs) });
      axes.set(axis, own);
    }
  }
  let spread = 1;
  // Along one axis, each label beside the next: it clears those beyond first.
  const centre = (label: ILabel): number => label.corners[0].x + label.corners[2].x;
  for (const own of axes.values()) {
    own.sort((a, b) => centre(a) - centre(b));
    for (let i = 1; i < own.length; i++) {
      spread = Math.max(spread, spreadNeeded(own[i - 1].corners, own[i].corners, LABEL_GAP));
    }
  }
  // Between two axes, every pair whose extents across the page meet or come closer than the
  // gap: labels further apart only part further as the area widens.
  const all = Array.from(axes.entries()).flatMap(([axis, own]) => own.map((label) => ({ axis, ...label })));
  all.sort((a, b) => a.left - b.left);
  for (let i = 0; i < all.length; i++) {
    for (let j = i + 1; j < all.length && all[j].left < all[i].right + AXES_GAP; j++) {
      if (all[j].axis !== all[i].axis) {
        const [a, b] = [all[i].corners, all[j].corners];
        spread = Math.max(spread, spreadNeeded(a, b, AXES_GAP), spreadNeeded(b, a, AXES_GAP));
      }
    }
  }
  if (spread === 1) {
    return null;
  }
  // The margins stay: only the plot area widens.
  const area = graph._fullLayout?._size?.w ?? graph.clientWidth;
  return Math.ceil(graph.clientWidth + area * (spread - 1));
}

function drawnAgain(graph: IGraph): void {
  if (!graph.classList.contains(FIT) || !graph.isConnected || graph.clientWidth === 0) {
    return;
  }
  const need = widthLabelsNeed(graph);
  if (need === null) {
    widenings.delete(graph);
    return;
  }
  // Never past the width the figure's layout sets: there its labels stay as the figure has them.
  const most = Math.min(ownSizes.get(graph)?.width ?? MOST_FOR_LABELS, MOST_FOR_LABELS);
  const times = widenings.get(graph) ?? 0;
  if (need > graph.clientWidth && graph.clientWidth < most && times < MOST_WIDENINGS) {
    widenings.set(graph, times + 1);
    leastWidths.set(graph, Math.min(need, most));
    fit(graph);
  }
}

function areaResized(entries: ResizeObserverEntry[]): void {
  for (const entry of entries) {
    const graph = entry.target as IGraph;
    if (!graph.isConnected) {
      // A figure the page dropped: its area will not come back.
      observer?.unobserve(graph);
      widths.delete(graph);
    } else if (graph.clientWidth > 0 && graph.clientWidth !== widths.get(graph)) {
      fit(graph);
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
    if (!measured.has(graph)) {
      measured.add(graph);
      graph.on?.('plotly_afterplot', () => drawnAgain(graph));
    }
  }
}

let following = false;

/** Sizes every marked figure that plotly's widget draws, once for the page. */
export function fitFiguresToTheirArea(): void {
  if (!following) {
    following = true;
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
