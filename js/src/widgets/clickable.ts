// clickable.ts: FlmClickableModel and FlmClickableView (Python side:
// frameloom.widgets.clickable). A box that reports every click anywhere inside it.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class FlmClickableModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmClickableModel', 'FlmClickableView'),
    };
  }
}

export class FlmClickableView extends LiveCodeExportView(BoxView) {
  events(): Record<string, string> {
    // Clicks on children bubble up to the box, so one listener sees them all.
    return { click: 'onClick' };
  }

  onClick(): void {
    this.send({ type: 'on_click' });
  }
}
