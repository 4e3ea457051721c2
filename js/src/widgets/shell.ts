// shell.ts: FlmShellModel and FlmShellView (Python side: frameloom.wrangler.Wrangler, the
// interface shell). A vertical box that shows "Working ..." while the kernel is busy with
// something the user started in the interface (a step running on a large frame, say), and
// whose keys never act on the notebook; one that lost its kernel, or was restored from the
// notebook's saved widget state without one, says so and takes no clicks. Its model tells the
// kernel that the page serves plotly's widget code. A click on "Create chart" shows the chart
// the kernel prepared at once, before the kernel has answered it.
import { DOMWidgetView, IBackboneModelOptions, unpack_models, WidgetModel } from '@jupyter-widgets/base';
import { VBoxModel, VBoxView } from '@jupyter-widgets/controls';

import { runServedPlotlyWidget, servedPlotlyWidget } from '../plotly_widget';
import { identity, keepKeysFromNotebook } from './common';
import { IEarlyChildren } from './tab_strip';

// Quick answers show nothing; the indicator appears once the kernel has worked this long.
const BUSY_DELAY_MS = 250;
// Busy this soon after an action in the interface counts as the interface's work.
const ACTION_WINDOW_MS = 1500;
// Kernel states after which this interface's widgets have no kernel side any more: a
// restarted kernel starts with none of them, so the interface only looks alive.
const LOST_KERNEL_STATES = new Set(['restarting', 'autorestarting', 'dead']);
// plotly's widget code runs in the page once the kernel has been idle this long with the
// interface shown: it takes the page's main thread for up to a second, which must come neither
// while the interface is still being built and drawn nor while a click of the user's is answered.
// The kernel is then told too (once after each of the user's actions): it prepares the next
// chart's widgets meanwhile.
const QUIET_BEFORE_PLOTLY_MS = 1000;
const DISCONNECTED_TEXT =
  'This interface lost its kernel (it was restarted or stopped), so its buttons do nothing. ' +
  'Run the cell again to bring the interface back: its code is still in the cell.';

// The classes of a tab's header while it is selected, and of a page while its tab is not.
const SELECTED = 'frameloom-tab-selected';
const HIDDEN = 'frameloom-hidden';

interface ISignal<T> {
  connect(slot: (sender: unknown, args: T) => void, thisArg?: unknown): boolean;
  disconnect(slot: (sender: unknown, args: T) => void, thisArg?: unknown): boolean;
}

interface IKernelStatus {
  status: string;
  statusChanged: ISignal<string>;
  iopubMessage?: ISignal<{ header: { msg_type: string } }>;
}

/** The kernel connection of a JupyterLab or Notebook 7 widget manager; null elsewhere. */
function kernelOf(manager: unknown): IKernelStatus | null {
  if (typeof manager !== 'object' || manager === null || !('kernel' in manager)) {
    return null;
  }
  const kernel = (manager as { kernel: unknown }).kernel;
  if (typeof kernel === 'object' && kernel !== null && 'statusChanged' in kernel && 'status' in kernel) {
    return kernel as IKernelStatus;
  }
  return null;
}

/** The view of `model` inside `root`, or null: the same interface may be shown more than once. */
async function viewWithin(model: WidgetModel, root: HTMLElement): Promise<DOMWidgetView | null> {
  const views = await Promise.all(Object.values(model.views ?? {}));
  return (views.find((view) => root.contains(view.el)) as DOMWidgetView | undefined) ?? null;
}

export class FlmShellModel extends VBoxModel {
  static serializers = { ...VBoxModel.serializers, _next_chart: { deserialize: unpack_models } };

  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmShellModel', 'FlmShellView'),
      // The prepared chart's tab: [the "Create chart" button, the tab bar, the tab pages, the
      // tab's header, its holder]; empty while the kernel has none prepared.
      _next_chart: [],
    };
  }

  initialize(attributes: Backbone.ObjectHash, options: IBackboneModelOptions): void {
    super.initialize(attributes, options);
    // Told by the model, in every page that holds the interface (also one drawing it anew
    // after a reload), before any figure of the interface is asked for: each new figure then
    // finds the code on the server of the page that draws it instead of carrying it.
    void servedPlotlyWidget().then((served) => {
      if (served !== null && this.comm_live) {
        this.send({ type: 'plotly_widget', sha256: served.sha256 });
      }
    });
  }
}

export class FlmShellView extends VBoxView {
  private busy!: HTMLDivElement;
  private kernel: IKernelStatus | null = null;
  private lastAction = -Infinity;
  // The user's action after which the kernel was last told that the page is quiet.
  private toldQuietAfter = NaN;
  private timer: number | null = null;
  private quiet: number | null = null;
  // Whether the kernel answered a shutdown (stopped, or restarted by the server): it is told
  // nothing more. A message that reaches it as it exits is left unhandled, and ipykernel
  // prints so to its stderr.
  private kernelLeaving = false;

  render(): void {
    super.render();
    this.el.classList.add('frameloom-shell');
    this.busy = document.createElement('div');
    this.busy.className = 'frameloom-shell-busy';
    this.busy.setAttribute('role', 'status');
    this.busy.textContent = 'Working\u2026';
    this.busy.hidden = true;
    this.el.prepend(this.busy);
    // Keys typed anywhere in the interface are the user's, never the notebook's commands.
    keepKeysFromNotebook(this.el);
    // Captured: the widgets inside may stop the events from bubbling.
    const mark = () => {
      this.lastAction = performance.now();
    };
    this.el.addEventListener('pointerdown', mark, true);
    this.el.addEventListener('keydown', (event) => event.key === 'Enter' && mark(), true);
    this.el.addEventListener('change', mark, true);
    this.el.addEventListener('click', (event) => void this.showNextChart(event), true);
    this.listenTo(this.model, 'change:_next_chart', this.dropUnclaimedChart);
    this.kernel = kernelOf(this.model.widget_manager);
    this.kernel?.statusChanged.connect(this.onKernelStatus, this);
    this.kernel?.iopubMessage?.connect(this.onKernelMessage, this);
    this.listenTo(this.model, 'comm_live_update', this.onCommLive);
    this.onCommLive();
    void this.displayed.then(() => this.waitForQuiet());
  }

  remove(): void {
    this.kernel?.statusChanged.disconnect(this.onKernelStatus, this);
    this.kernel?.iopubMessage?.disconnect(this.onKernelMessage, this);
    this.stopWaiting();
    this.stopWaitingForQuiet();
    super.remove();
  }

  /** A model without a live comm reaches no kernel: the page restored the interface from the
   * notebook's saved widget state (its kernel was stopped since, and the new one has no such
   * widget), or the widget manager let go of the comms as the kernel restarted. */
  private onCommLive(): void {
    if (!this.model.comm_live) {
      this.showDisconnected();
    }
  }

  private onKernelMessage(_sender: unknown, message: { header: { msg_type: string } }): void {
    if (message.header.msg_type === 'shutdown_reply') {
      this.kernelLeaving = true;
      this.stopWaitingForQuiet();
    }
  }

  private onKernelStatus(_sender: unknown, status: string): void {
    if (LOST_KERNEL_STATES.has(status)) {
      this.showDisconnected();
    }
    this.waitForQuiet();
    if (status === 'busy') {
      if (this.timer === null && performance.now() - this.lastAction < ACTION_WINDOW_MS) {
        this.timer = window.setTimeout(() => this.showBusy(), BUSY_DELAY_MS);
      }
    } else {
      this.stopWaiting();
      this.busy.hidden = true;
      this.el.removeAttribute('aria-busy');
    }
  }

  /** At a click on "Create chart" while the kernel is idle with a chart prepared: its tab is
   * shown and selected now, as the kernel shows it when the click reaches it. The kernel then
   * adds the same header and page, whose views are kept. */
  private async showNextChart(event: MouseEvent): Promise<void> {
    const next = this.model.get('_next_chart') as WidgetModel[];
    if (next.length !== 5 || this.kernel?.status !== 'idle') {
      return;
    }
    const [button, bar, pages, header, holder] = next;
    const [buttonView, barView, pagesView] = await Promise.all(
      [button, bar, pages].map((model) => viewWithin(model, this.el)),
    );
    if (
      button.get('disabled') ||
      !buttonView?.el.contains(event.target as Node) ||
      barView === null ||
      pagesView === null ||
      this.model.get('_next_chart') !== next
    ) {
      return;
    }
    const [headers, holders] = [barView, pagesView] as unknown as IEarlyChildren[];
    const [headerView, holderView] = await Promise.all([headers.showEarly(header), holders.showEarly(holder)]);
    if (this.model.get('_next_chart') !== next) {
      return; // dropped meanwhile, or added: the kernel's classes hold
    }
    // Only once the new page is built: the shown one gives way to it within one frame.
    for (const view of await headers.childViews()) {
      view.el.classList.toggle(SELECTED, view === headerView);
    }
    for (const view of await holders.childViews()) {
      view.el.classList.toggle(HIDDEN, view !== holderView);
    }
    headerView.el.classList.add(SELECTED);
    holderView.el.classList.remove(HIDDEN);
  }

  /** The kernel took back or added its prepared chart: a tab shown early that it did not add
   * goes, and the tabs look as the kernel has them. */
  private async dropUnclaimedChart(): Promise<void> {
    const previous = this.model.previous('_next_chart') as WidgetModel[] | undefined;
    if (previous?.length !== 5) {
      return;
    }
    const boxes = await Promise.all([previous[1], previous[2]].map((model) => viewWithin(model, this.el)));
    for (const box of boxes as unknown as (IEarlyChildren | null)[]) {
      if (box?.dropEarly()) {
        for (const view of await box.childViews()) {
          const classes = view.model.get('_dom_classes') as string[];
          view.el.classList.toggle(SELECTED, classes.includes(SELECTED));
          view.el.classList.toggle(HIDDEN, classes.includes(HIDDEN));
        }
      }
    }
  }

  private showDisconnected(): void {
    if (this.el.classList.contains('frameloom-disconnected')) {
      return;
    }
    const notice = document.createElement('div');
    notice.className = 'frameloom-disconnected-notice';
    notice.setAttribute('role', 'alert');
    notice.textContent = DISCONNECTED_TEXT;
    this.el.prepend(notice);
    this.el.classList.add('frameloom-disconnected');
  }

  private showBusy(): void {
    this.timer = null;
    if (this.kernel?.status === 'busy') {
      this.busy.hidden = false;
      this.el.setAttribute('aria-busy', 'true');
    }
  }

  /** (Re)starts the wait for a quiet kernel, after which plotly's widget code runs in the page. */
  private waitForQuiet(): void {
    this.stopWaitingForQuiet();
    if (this.kernel?.status !== 'busy' && !this.kernelLeaving) {
      this.quiet = window.setTimeout(() => {
        this.quiet = null;
        runServedPlotlyWidget();
        if (this.toldQuietAfter !== this.lastAction && this.model.comm_live) {
          this.toldQuietAfter = this.lastAction;
          this.send({ type: 'quiet' });
        }
      }, QUIET_BEFORE_PLOTLY_MS);
    }
  }

  private stopWaitingForQuiet(): void {
    if (this.quiet !== null) {
      window.clearTimeout(this.quiet);
      this.quiet = null;
    }
  }

  private stopWaiting(): void {
    if (this.timer !== null) {
      window.clearTimeout(this.timer);
      this.timer = null;
    }
  }
}
