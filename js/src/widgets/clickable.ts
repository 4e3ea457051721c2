// clickable.ts: FlmClickableModel and FlmClickableView (Python side:
// frameloom.widgets.clickable). A box that reports every click anywhere inside it.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { applyLiveCodeExport } from '../live_code_export';
import { identity } from './common';

export class FlmClickableModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmClickableModel', 'FlmClickableView'),
    };
  }
}

export class FlmClickableView extends BoxView {
  events(): Record<string, string> {
    // Clicks on children bubble up to the box, so one listener sees them all.
    return { click: 'onClick' };
  }

  onClick(): void {
    this.send({ type: 'on_click' });
  }

  handle_message(content: unknown): void {
    if (!applyLiveCodeExport(this.el, content)) {
      super.handle_message(content);
    }
  }
}
