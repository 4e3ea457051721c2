// kernel_wakeup.ts: FlmMainThreadTriggerModel and FlmMainThreadTriggerView (Python side:
// frameloom.widgets.kernel_wakeup). It answers when shown and for every kernel message
// with one message, so the kernel runs the trigger's callbacks on its main thread.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

export class FlmMainThreadTriggerModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmMainThreadTriggerModel', 'FlmMainThreadTriggerView'),
    };
  }
}

export class FlmMainThreadTriggerView extends LiveCodeExportView(BoxView) {
  render(): void {
    super.render();
    this.displayed.then(() => this.send({}));
  }

  onKernelMessage(): void {
    this.send({});
  }
}
