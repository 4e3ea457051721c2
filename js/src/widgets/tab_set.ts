// tab_set.ts: FlmTabSetView, a view of ipywidgets' own Tab model (the tab sets of the exploration's
// views, kernel side frameloom.quorvis's lazy_tabs). A title too long for its tab (a column's
// name of 80 characters among a pair's tabs) is shortened in its middle, whole on hover, as the
// interface's own tabs are (tabs.ts): it was cut at the edge of its row.
import { DOMWidgetView } from '@jupyter-widgets/base';
import { TabView } from '@jupyter-widgets/controls';

import { boldFontOf, MOST_TAB_TITLE, shortened } from '../short_names';

// What a tab of the set takes beside its title: its padding and border.
const TAB_EDGES = 24;

export class FlmTabSetView extends TabView {
  private resizes: ResizeObserver | null = null;

  render(): void {
    super.render();
    this.listenTo(this.model, 'change:titles', this.fitTitles);
    const bar = this.luminoWidget.tabBar.node;
    this.resizes = new ResizeObserver(() => this.fitTitles());
    this.resizes.observe(bar);
  }

  addChildView(model: Parameters<TabView['addChildView']>[0], index: number): Promise<DOMWidgetView> {
    return super.addChildView(model, index).then((view) => {
      this.fitTitles();
      return view;
    });
  }

  remove(): void {
    this.resizes?.disconnect();
    super.remove();
  }

  /** Shows each title in at most MOST_TAB_TITLE pixels and in no more than the set's row, the whole
   * title on hover (Lumino shows a title's caption there). */
  private fitTitles(): void {
    const bar = this.luminoWidget.tabBar;
    const titles: string[] = this.model.get('titles') ?? [];
    const label = bar.contentNode.querySelector('.lm-TabBar-tabLabel') ?? bar.node;
    const room = bar.node.clientWidth > 0 ? bar.node.clientWidth - TAB_EDGES : Infinity;
    const font = boldFontOf(label);
    this.luminoWidget.widgets.forEach((widget, i) => {
      const whole = titles[i] ?? '';
      widget.title.caption = whole;
      widget.title.label = bar.node.isConnected ? shortened(whole, font, Math.min(MOST_TAB_TITLE, room)) : whole;
    });
  }
}
