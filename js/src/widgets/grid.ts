// grid.ts: FlmGridModel and FlmGridView (Python side: frameloom.widgets.grid.Grid, the
// interface shell's grid). A vertical box that receives the live code export and writes
// it into the notebook cell that shows the interface.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class FlmGridModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGridModel', 'FlmGridView'),
    };
  }
}

export class FlmGridView extends LiveCodeExportView(BoxView) {
  render(): void {
    super.render();
    this.el.classList.add('widget-vbox', 'frameloom-grid');
  }
}
