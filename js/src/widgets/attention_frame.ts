// attention_frame.ts: FlmFocusBoxModel and FlmFocusBoxView (Python side:
// frameloom.widgets.attention_frame). A vertical box whose keyboard events never reach the
// notebook's shortcuts while the focus is inside it.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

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
    // JupyterLab matches shortcuts in a capturing listener on the document, before any
    // element could stop the event; this attribute makes it skip targets inside the box.
    this.el.setAttribute('data-lm-suppress-shortcuts', 'true');
  }

  events(): Record<string, string> {
    // The notebook's own key handlers listen while the event bubbles: stop it here.
    // Only propagation stops, so TAB still moves the focus out of the box.
    return { keydown: 'stopKey', keyup: 'stopKey', keypress: 'stopKey' };
  }

  stopKey(event: KeyboardEvent): void {
    event.stopPropagation();
  }
}
