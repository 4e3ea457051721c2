// tabs.ts: FlmTabModel and FlmTabView (Python side: frameloom.widgets.tabs). The header of
// one tab: its title and, while `closable`, a close button. It reports clicks on the tab
// and on the close button apart. A title too long for a tab is shortened in its middle, whole
// on hover: a column summary's tab of an 80-character name filled the strip, its close button
// and the other tabs out of sight.
import { DOMWidgetView } from '@jupyter-widgets/base';
import { BoxModel } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { boldFontOf, MOST_TAB_TITLE, shortened } from '../short_names';
import { identity } from './common';

export class FlmTabModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmTabModel', 'FlmTabView'),
      title: '',
      closable: true,
    };
  }
}

// A header only: the tab's page content is shown by whoever registers its callbacks, so
// the view draws no children.
export class FlmTabView extends LiveCodeExportView(DOMWidgetView) {
  private titleText!: HTMLSpanElement;
  private closeButton!: HTMLButtonElement;
  private resizes: ResizeObserver | null = null;
  // The strip the tab lies in, whose width is followed.
  private strip: Element | null = null;

  render(): void {
    this.el.classList.add('jupyter-widgets');
    this.el.setAttribute('role', 'tab');
    this.titleText = document.createElement('span');
    this.titleText.className = 'frameloom-tab-title';
    this.closeButton = document.createElement('button');
    this.closeButton.className = 'frameloom-tab-close';
    this.closeButton.setAttribute('aria-label', 'Close tab');
    this.closeButton.textContent = '\u00d7';
    this.el.append(this.titleText, this.closeButton);
    this.listenTo(this.model, 'change:title change:closable', this.update);
    // The title is measured once the tab is in the page, and again as the strip narrows.
    this.resizes = new ResizeObserver(() => this.fitTitle());
    this.resizes.observe(this.el);
    this.update();
  }

  remove(): this {
    this.resizes?.disconnect();
    return super.remove();
  }

  update(): void {
    this.el.title = this.model.get('title');
    this.closeButton.hidden = !this.model.get('closable');
    this.fitTitle();
  }

  /** Shows the title in at most MOST_TAB_TITLE pixels, and in no more than the strip leaves it
   * beside the tab's close button. */
  private fitTitle(): void {
    const whole: string = this.model.get('title');
    const strip = this.el.parentElement;
    if (strip === null || !this.el.isConnected) {
      this.titleText.textContent = whole;
      return;
    }
    if (strip !== this.strip) {
      if (this.strip !== null) {
        this.resizes?.unobserve(this.strip);
      }
      this.strip = strip;
      this.resizes?.observe(strip);
    }
    const beside = this.el.getBoundingClientRect().width - this.titleText.getBoundingClientRect().width;
    const room = strip.clientWidth > 0 ? strip.clientWidth - beside : Infinity;
    const text = shortened(whole, boldFontOf(this.titleText), Math.min(MOST_TAB_TITLE, room));
    if (this.titleText.textContent !== text) {
      this.titleText.textContent = text;
    }
  }

  events(): Record<string, string> {
    return { click: 'onClick' };
  }

  onClick(event: MouseEvent): void {
    // One listener decides: a click on the close button is a close and never also a click.
    const onClose = this.closeButton.contains(event.target as Node);
    this.send({ type: onClose ? 'on_close' : 'on_click' });
  }
}
