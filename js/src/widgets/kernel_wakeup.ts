// kernel_wakeup.ts: FlmMainThreadTriggerModel and FlmMainThreadTriggerView (Python side:
// frameloom.widgets.kernel_wakeup). It answers when shown and for every kernel message
// with one message, so the kernel runs the trigger's callbacks on its main thread.
import { BoxModel, BoxView } from '@jupyter-widgets/controls';

import { applyLiveCodeExport } from '../live_code_export';
import { identity } from './common';

export class FlmMainThreadTriggerModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmMainThreadTriggerModel', 'FlmMainThreadTriggerView'),
    };
  }
}

export class FlmMainThreadTriggerView extends BoxView {
  render(): void {
    super.render();
    this.displayed.then(() => this.send({}));
  }

  handle_message(content: unknown): void {
    if (!applyLiveCodeExport(this.el, content)) {
      this.send({});
    }
  }
}
