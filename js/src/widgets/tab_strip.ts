// tab_strip.ts: FlmTabBarView and FlmTabPagesView, views of ipywidgets' own HBox and VBox models
// (Python side: frameloom.tab_strip.TabStrip, its bar of tab headers and its pages). Either can
// show the view of a child the kernel has made but not yet added (`showEarly`): when the kernel
// adds it, that view is the one kept, so the page draws a tab the user asked for without
// waiting for the kernel, and draws it once.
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

export class FlmTabBarView extends EarlyChildren(HBoxView) {}

export class FlmTabPagesView extends EarlyChildren(VBoxView) {}
