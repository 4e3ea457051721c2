// button.ts: ButtonModel and ButtonView of the module "frameloom" (Python side:
// frameloom.widgets.button). The library's button, under this module's name, so that the
// kernel's BaseButton reports clicks with the library's own click message; disabled while it
// reaches no kernel.
import {
  ButtonModel as LibraryButtonModel,
  ButtonView as LibraryButtonView,
} from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class ButtonModel extends LibraryButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('ButtonModel', 'ButtonView'),
    };
  }
}

export class ButtonView extends LiveCodeExportView(LibraryButtonView) {
  render(): void {
    super.render();
    // Our buttons grow with their label: the library's fixed width cuts longer labels.
    this.el.classList.add('frameloom-button');
    this.listenTo(this.model, 'comm_live_update', () => this.update());
  }

  update(): void {
    super.update();
    // A model without a live comm reaches no kernel, and a click would do nothing: the page
    // restored it from the notebook's saved widget state, or its kernel restarted.
    this.el.disabled = this.model.get('disabled') || !this.model.comm_live;
  }
}
