// attention_marker.ts: FlmFocusPointModel and FlmFocusPointView (Python side:
// frameloom.widgets.attention_marker). An element that takes the keyboard focus when it is
// first shown and on every message from the kernel.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class FlmFocusPointModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmFocusPointModel', 'FlmFocusPointView'),
    };
  }
}

export class FlmFocusPointView extends LiveCodeExportView(BoxView) {
  render(): void {
    super.render();
    // Focusable and in the tab order: the user goes on from here with TAB.
    this.el.tabIndex = 0;
    this.displayed.then(() => this.takeFocus());
  }

  takeFocus(): void {
    this.el.focus();
  }

  onKernelMessage(): void {
    this.takeFocus();
  }
}
