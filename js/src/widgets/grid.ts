// grid.ts: FlmGridModel and FlmGridView (Python side: frameloom.widgets.grid.Grid, the
// interface shell's grid). A vertical box that receives the live code export and writes
// it into the notebook cell that shows the interface.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { applyLiveCodeExport } from '../live_code_export';
import { identity } from './common';

export class FlmGridModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGridModel', 'FlmGridView'),
    };
  }
}

export class FlmGridView extends BoxView {
  render(): void {
    super.render();
    this.el.classList.add('widget-vbox', 'frameloom-grid');
  }

  handle_message(content: unknown): void {
    if (!applyLiveCodeExport(this.el, content)) {
      super.handle_message(content);
    }
  }
}
