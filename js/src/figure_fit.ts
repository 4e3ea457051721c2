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
// A figure drawn before its area is in the page is drawn twice: at 700 px, then at the area's
// width. For a chart of many points each drawing holds the page for a few hundred ms, so where
// the page runs plotly's widget code itself, a figure is drawn once it is in the page.

const FIT = 'frameloom-figure-fit';
const ROWS = /^frameloom-figure-rows-(\d+)$/;
// One row keeps plotly widget's own height; each further row of facets adds this much.
const FIRST_ROW_HEIGHT = 360;
const ROW_HEIGHT = 240;

/** The parts of plotly's graph element that sizing reads (none in its typings here). */
interface IGraph extends HTMLElement {
  layout?: { width?: number; height?: number };
  // Plotly's resize to the element's size, present when the figure's config is responsive.
  _responsiveChartHandler?: () => void;
}

const widths = new WeakMap<IGraph, number>();
// The width and height each figure's layout sets: plotly's resize takes them out of the layout.
const ownSizes = new WeakMap<IGraph, { width?: number; height?: number }>();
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
