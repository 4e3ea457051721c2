// text.ts: FlmTextModel and FlmTextView (Python side: frameloom.widgets.text). The library's
// text input, which reports Enter and lets the notebook's shortcuts that edit no text (Ctrl+S)
// through; built with `focus_after_init` it takes the keyboard focus when it is shown.
import { TextModel, TextView } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity, isNotebookShortcut } from './common';

export class FlmTextModel extends TextModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmTextModel', 'FlmTextView'),
      focus_after_init: false,
    };
  }
}

export class FlmTextView extends LiveCodeExportView(TextView) {
  render(): void {
    super.render();
    if (this.model.get('focus_after_init')) {
      // A focus asked for before any view existed would be lost: the view takes it when shown.
      void this.displayed.then(() => this.textbox.focus());
    }
  }

  /** The library's field keeps every key from the notebook; a shortcut that edits no text,
   * such as Ctrl+S, reaches it as from the notebook's own text fields. */
  handleKeyDown(e: KeyboardEvent): void {
    if (!isNotebookShortcut(e)) {
      super.handleKeyDown(e);
    }
  }

  /**
   * Enter reaches the kernel after the text as typed. While the kernel has not answered an
   * earlier update (it is busy), the widget library holds the newest text back but sends the
   * submit at once: the kernel would act on the text without its last keystrokes.
   */
  handleKeypress(e: KeyboardEvent): void {
    if (e.key === 'Enter') {
      this.model.set('value', this.textbox.value, { updated_view: this });
      this.touch();
      const id = this.model.send_sync_message({ value: this.textbox.value }, this.callbacks());
      // The kernel echoes each update: only the echo of this one may set the text again.
      this.model.rememberLastUpdateFor(id);
    }
    super.handleKeypress(e);
  }
}
