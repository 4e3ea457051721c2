// tab_strip.ts: FlmTabBarView and FlmTabPagesView, views of ipywidgets' own HBox and VBox models
// (Python side: frameloom.tab_strip.TabStrip, its bar of tab headers and its pages). Either can
// show the view of a child the kernel has made but not yet added (`showEarly`): when the kernel
// adds it, that view is the one kept, so the page draws a tab the user asked for without
// waiting for the kernel, and draws it once. The bar scrolls sideways once its tabs no longer
// fit, and keeps the selected tab whole in its visible part.
import { DOMWidgetView, WidgetModel } from '@jupyter-widgets/base';
import { BoxView, HBoxView, VBoxView } from '@jupyter-widgets/controls';

type BoxViewClass = new (...args: any[]) => BoxView;

export interface IEarlyChildren {
  /** Shows a view of `model` as the last child now, before the kernel adds it. */
  showEarly(model: WidgetModel): Promise<DOMWidgetView>;
  /** Removes the views shown early that the kernel did not add; whether there were any. */
  dropEarly(): boolean;
  /** The views of the children the kernel added. */
  childViews(): Promise<DOMWidgetView[]>;
}

function EarlyChildren<T extends BoxViewClass>(Base: T): T & (new (...args: any[]) => IEarlyChildren) {
  return class extends Base implements IEarlyChildren {
    private early = new Map<WidgetModel, Promise<DOMWidgetView>>();

    showEarly(model: WidgetModel): Promise<DOMWidgetView> {
      let view = this.early.get(model);
      if (view === undefined) {
        view = super.add_child_model(model);
        this.early.set(model, view);
      }
      return view;
    }

    dropEarly(): boolean {
      const dropped = this.early.size > 0;
      for (const view of this.early.values()) {
        void view.then((shown) => shown?.remove());
      }
      this.early.clear();
      return dropped;
    }

    childViews(): Promise<DOMWidgetView[]> {
      return Promise.all(this.children_views?.views ?? []);
    }

    add_child_model(model: WidgetModel): Promise<DOMWidgetView> {
      const view = this.early.get(model);
      if (view !== undefined) {
        this.early.delete(model);
        return view;
      }
      return super.add_child_model(model);
    }
  };
}

// The class of the selected tab's header, set by the kernel or by a tab shown early.
const SELECTED = 'frameloom-tab-selected';

export class FlmTabBarView extends EarlyChildren(HBoxView) {
  private changes: MutationObserver | null = null;
  private resizes: ResizeObserver | null = null;

  render(): void {
    super.render();
    // Every way a tab comes to be selected ends in its header's class: the user's click, the
    // kernel opening a tab ("Create chart", a column's summary), a tab shown early. Scrolling
    // the bar changes no class and no size, so these never call each other again.
    this.changes = new MutationObserver(() => this.showSelected());
    this.changes.observe(this.el, { childList: true, subtree: true, attributeFilter: ['class'] });
    this.resizes = new ResizeObserver(() => this.showSelected());
    this.resizes.observe(this.el);
  }

  remove(): void {
    this.changes?.disconnect();
    this.resizes?.disconnect();
    super.remove();
  }

  /** Scrolls the bar, and only the bar (the notebook stays where the user has it), the least
   * that shows the selected tab whole; a tab wider than the bar shows its start. */
  private showSelected(): void {
    const selected = Array.from(this.el.children).find((child) => child.classList.contains(SELECTED));
    if (selected === undefined || this.el.clientWidth === 0) {
      return;
    }
    const bar = this.el.getBoundingClientRect();
    const tab = selected.getBoundingClientRect();
    const left = bar.left + this.el.clientLeft;
    const right = left + this.el.clientWidth;
    if (tab.left < left || tab.width > this.el.clientWidth) {
      // Whole pixels, rounded outwards: a scroll position rounded down leaves a sliver hidden.
      this.el.scrollLeft += Math.floor(tab.left - left);
    } else if (tab.right > right) {
      this.el.scrollLeft += Math.ceil(tab.right - right);
    }
  }
}

export class FlmTabPagesView extends EarlyChildren(VBoxView) {}
