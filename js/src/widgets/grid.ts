// grid.ts: FlmGridModel and FlmGridView (Python side: frameloom.widgets.grid.Grid, the
// interface shell's grid). A vertical box that records the source of the notebook cell
// showing it (the user's own code) and writes the live code export into that cell.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { codeCellSource, LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class FlmGridModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGridModel', 'FlmGridView'),
      cell_source: '',
    };
  }
}

export class FlmGridView extends LiveCodeExportView(BoxView) {
  render(): void {
    super.render();
    this.el.classList.add('widget-vbox', 'frameloom-grid');
    // Only a displayed view stands inside its cell's DOM.
    void this.displayed.then(() => this.recordCellSource());
  }

  /** Records the source of the cell that shows the grid, once for the model. */
  recordCellSource(): void {
    // A later view (after a page reload, or a second view) may find the cell already
    // rewritten by the live code export: the first record is the user's own code.
    if (this.model.get('cell_source') !== '') {
      return;
    }
    const source = codeCellSource(this.el);
    if (source) {
      this.model.set('cell_source', source, { updated_view: this });
      this.touch();
    }
  }
}
