// tabs.ts: FlmTabModel and FlmTabView (Python side: frameloom.widgets.tabs). The header of
// one tab: its title and, while `closable`, a close button. It reports clicks on the tab
// and on the close button apart.
import { DOMWidgetView } from '@jupyter-widgets/base';
import { BoxModel } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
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
    this.update();
  }

  update(): void {
    this.titleText.textContent = this.model.get('title');
    this.el.title = this.model.get('title');
    this.closeButton.hidden = !this.model.get('closable');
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
