// plotly_widget.ts: where this page serves plotly's widget code. A plotly FigureWidget sends
// that code (its anywidget `_esm`, about 5 MB) with its state, and the page compiles it anew
// for each figure, unless the kernel puts a few lines in its place that import the code from
// the address the page's configuration names: the page then imports it once and every figure
// uses it. frameloom's server extension serves the code of the plotly installed beside the
// server and names it, with its sha256, in the page's configuration; the kernel compares that
// with the code of its own plotly and sends those lines only where the two are the same
// (frameloom.helper's `_plotly_widget_loader`, which resolves the address as `findServedCode`
// does, so that both import one module).
import { DOMWidgetModel } from '@jupyter-widgets/base';
import { PageConfig } from '@jupyterlab/coreutils';

import { drawFiguresOnceShown, FIT, IPlotlyWidgetModule } from './figure_fit';

// The page configuration's options that frameloom's server extension sets.
const SHA256_OPTION = 'frameloomPlotlyWidgetSha256';
const URL_OPTION = 'frameloomPlotlyWidgetUrl';

/** The code's sha256, which the page tells the kernel, and the URL the page serves it at. */
export interface IServedPlotlyWidget {
  sha256: string;
  url: string;
}

let served: Promise<IServedPlotlyWidget | null> | null = null;

/** Runs `task` once the page has nothing else to do (soon after, where the browser cannot tell). */
function whenIdle(task: () => void): void {
  if ('requestIdleCallback' in window) {
    window.requestIdleCallback(task);
  } else {
    setTimeout(task, 0);
  }
}

async function findServedCode(): Promise<IServedPlotlyWidget | null> {
  // Unset where the server runs without the extension, or its plotly has no such code.
  const sha256 = PageConfig.getOption(SHA256_OPTION);
  const path = PageConfig.getOption(URL_OPTION);
  if (sha256 === '' || path === '') {
    return null;
  }
  // Absolute, as the figures' lines resolve it: the page's module map then holds one module.
  const url = new URL(path, document.baseURI).href;
  // Told to the kernel once the server answers for it, without its 5 MB: a page whose server
  // does not serve it (a proxy that blocks it, an installation without it) names nothing, and
  // its figures carry the code as before. The first figure may come before the code has
  // arrived: it then waits for the one download instead of carrying the code itself.
  let reachable = false;
  try {
    reachable = (await fetch(url, { method: 'HEAD', cache: 'no-cache' })).ok;
  } catch {
    reachable = false;
  }
  if (!reachable) {
    return null;
  }
  return { sha256, url };
}

/** Where this page serves plotly's widget code, once it was found reachable; null where it
 * does not serve it. Found once for the page. */
export function servedPlotlyWidget(): Promise<IServedPlotlyWidget | null> {
  served = served ?? findServedCode();
  return served;
}

let running = false;

/** Runs the served code in this page, once, when the page is next idle, before the user asks for
 * a figure: running it (plotly.js sets itself up) takes the page's main thread for up to a
 * second, which the first figure would wait for, and every kernel message behind it. The
 * figures' import then finds the module ready, or joins the import under way, and draws each
 * figure once it is in the page. A failed import is the figures' to report. */
export function runServedPlotlyWidget(): void {
  void servedPlotlyWidget().then((found) => {
    if (found !== null && !running) {
      running = true;
      whenIdle(
        () =>
          void import(/* webpackIgnore: true */ found.url)
            .then((module: IPlotlyWidgetModule) => drawFiguresOnceShown(module))
            .catch(() => undefined)
      );
    }
  });
}

// anywidget gives a widget's code this long from the making of its model to load and set itself
// up, and drops every later message to the model for good once it has passed: a figure whose
// code (plotly's 5 MB, carried or served) a slow page ran for longer kept its first drawing and
// never showed a change (a frequency picked, a bin count), or, with no message for it, left the
// limit's error uncaught in the page.
const ANYWIDGET_LIMIT_MS = 2000;
// What frameloom's figures are given instead: the page runs their code once, however slowly. Only
// code that never loads would hold the kernel's later messages that long, and none of frameloom's
// does (a served module that is missing draws a note).
const FIGURE_CODE_MS = 120000;
const abortAfter = AbortSignal.timeout.bind(AbortSignal);

/** The next limit that anywidget sets itself, the one of the model it is making, made
 * FIGURE_CODE_MS: it sets it as soon as the model's base has set it up, in the same turn. */
function lengthenTheNextLimit(): void {
  const restore = (): void => {
    AbortSignal.timeout = abortAfter;
  };
  AbortSignal.timeout = (ms: number): AbortSignal => {
    restore();
    return abortAfter(ms === ANYWIDGET_LIMIT_MS ? FIGURE_CODE_MS : ms);
  };
  queueMicrotask(restore);
}

let lengthened = false;

/** Gives each of frameloom's figures (their models are marked to fit their area) the time its
 * code takes to run on a slow page, in place of anywidget's 2 s. */
export function waitForFigureCode(): void {
  if (lengthened) {
    return;
  }
  lengthened = true;
  const prototype = DOMWidgetModel.prototype;
  const initialize = prototype.initialize;
  prototype.initialize = function (this: DOMWidgetModel, ...args: Parameters<typeof initialize>): void {
    initialize.apply(this, args);
    const classes: unknown = this.get('_dom_classes');
    if (this.get('_model_module') === 'anywidget' && Array.isArray(classes) && classes.includes(FIT)) {
      lengthenTheNextLimit();
    }
  };
}
