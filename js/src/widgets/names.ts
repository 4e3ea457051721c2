// names.ts: FlmNamesView, a view of ipywidgets' own HTML model for a text that names columns in
// bold beside a view's fields ("of <b>column</b>" in "Over time", kernel side
// frameloom.quorvis.time_trend_view). A name too long for its row is shortened in its middle,
// whole on hover, as tab titles are (tabs.ts): an 80-character question ran past the view's edge
// and was cut there.
import { HTMLView } from '@jupyter-widgets/controls';

import { fontOf, shortened } from '../short_names';

export class FlmNamesView extends HTMLView {
  private resizes: ResizeObserver | null = null;
  // The row the text lies in, whose width is followed.
  private row: Element | null = null;

  render(): void {
    super.render();
    // The names are measured once the text is in the page, and again as its row narrows.
    this.resizes = new ResizeObserver(() => this.fitNames());
    this.resizes.observe(this.el);
    this.fitNames();
  }

  remove(): void {
    this.resizes?.disconnect();
    super.remove();
  }

  update(): void {
    super.update();
    // The text is written anew: each name whole, named whole on hover.
    for (const name of this.names()) {
      name.title = name.textContent ?? '';
    }
    this.fitNames();
  }

  private names(): HTMLElement[] {
    return Array.from(this.el.querySelectorAll<HTMLElement>('.widget-html-content b'));
  }

  /** Shows the names in no more than the row leaves them beside the rest of the text, each an
   * equal share of it. */
  private fitNames(): void {
    const names = this.names();
    const row = this.el.parentElement;
    if (names.length === 0 || row === null || !this.el.isConnected || this.resizes === null) {
      return;
    }
    if (row !== this.row) {
      if (this.row !== null) {
        this.resizes.unobserve(this.row);
      }
      this.row = row;
      this.resizes.observe(row);
    }
    const style = getComputedStyle(this.el);
    const rowStyle = getComputedStyle(row);
    const shown = names.reduce((width, name) => width + name.getBoundingClientRect().width, 0);
    // As wide as its text, also where its row shrank it.
    const own = Math.max(this.el.getBoundingClientRect().width, this.el.scrollWidth);
    const beside = own - shown + parseFloat(style.marginLeft) + parseFloat(style.marginRight);
    const width = row.clientWidth - parseFloat(rowStyle.paddingLeft) - parseFloat(rowStyle.paddingRight);
    const room = width > 0 ? (width - beside) / names.length : Infinity;
    for (const name of names) {
      const text = shortened(name.title, fontOf(name), room);
      if (name.textContent !== text) {
        name.textContent = text;
      }
    }
  }
}
