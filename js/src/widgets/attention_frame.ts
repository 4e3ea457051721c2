// attention_frame.ts: FlmFocusBoxModel and FlmFocusBoxView (Python side:
// frameloom.widgets.attention_frame). A vertical box whose keyboard events never reach the
// notebook's shortcuts while the focus is inside it.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity, keepKeysFromNotebook } from './common';

export class FlmFocusBoxModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmFocusBoxModel', 'FlmFocusBoxView'),
    };
  }
}

export class FlmFocusBoxView extends LiveCodeExportView(BoxView) {
  render(): void {
    super.render();
    this.el.classList.add('widget-vbox');
    keepKeysFromNotebook(this.el);
  }
}
