// clipboard_control.ts: FlmCopyButtonModel and FlmCopyButtonView (Python side:
// frameloom.widgets.clipboard_control). A button that puts `copy_string` on the user's
// clipboard on each click, then reports the click like any frameloom button.
import { ButtonModel, ButtonView } from './button';
import { identity } from './common';

export class FlmCopyButtonModel extends ButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmCopyButtonModel', 'FlmCopyButtonView'),
      copy_string: '',
    };
  }
}

export class FlmCopyButtonView extends ButtonView {
  _handle_click(event: MouseEvent): void {
    // Copy inside the click itself: browsers allow clipboard writes only during a user gesture.
    copyToClipboard(this.model.get('copy_string'));
    super._handle_click(event);
  }
}

/** Writes `text` to the clipboard; outside secure contexts through a selected textarea. */
function copyToClipboard(text: string): void {
  if (window.isSecureContext && navigator.clipboard?.writeText) {
    navigator.clipboard.writeText(text).catch(() => copyWithSelection(text));
  } else {
    copyWithSelection(text);
  }
}

function copyWithSelection(text: string): void {
  const previousFocus = document.activeElement;
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  // Off screen, so the page neither scrolls nor flashes.
  area.style.position = 'fixed';
  area.style.top = '-1000px';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand('copy');
  } finally {
    area.remove();
    if (previousFocus instanceof HTMLElement) {
      previousFocus.focus();
    }
  }
}
