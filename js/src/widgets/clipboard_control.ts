// clipboard_control.ts: FlmCopyButtonModel and FlmCopyButtonView (Python side:
// frameloom.widgets.clipboard_control). A button that puts the kernel's `copy_string` on the
// user's clipboard on each click, then reports the click like any frameloom button.
import { ButtonModel, ButtonView } from './button';
import { identity } from './common';

// How long a click waits for the kernel's text before it copies the page's: a kernel that lost
// its connection meanwhile never answers.
const ANSWER_MS = 10_000;

interface ICopyAnswer {
  type: 'copy';
  request: string;
  text: string;
}

function isCopyAnswer(content: unknown): content is ICopyAnswer {
  return (
    typeof content === 'object' &&
    content !== null &&
    (content as { type?: unknown }).type === 'copy' &&
    typeof (content as { request?: unknown }).request === 'string' &&
    typeof (content as { text?: unknown }).text === 'string'
  );
}

let requests = 0;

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
  private answers = new Map<string, (text: string) => void>();

  /** The click asks the kernel for the text: the page's `copy_string` may not show yet what
   * the kernel made of a choice sent just before (a chart's code after a new column). The
   * clipboard is written inside the click itself, as browsers allow it only during a user
   * gesture, with the text that the kernel's answer brings. */
  _handle_click(event: MouseEvent): void {
    event.preventDefault();
    const shown: string = this.model.get('copy_string');
    const request = `${Date.now()}-${(requests += 1)}`;
    const text = new Promise<string>((resolve) => {
      const answer = (copied: string) => {
        window.clearTimeout(late);
        this.answers.delete(request);
        resolve(copied);
      };
      const late = window.setTimeout(() => answer(this.model.get('copy_string')), ANSWER_MS);
      this.answers.set(request, answer);
    });
    copyToClipboard(shown, text);
    this.send({ event: 'click', request });
  }

  onKernelMessage(content: unknown): void {
    if (isCopyAnswer(content)) {
      // Every view of the button hears the answer; only the one that asked waits for it.
      this.answers.get(content.request)?.(content.text);
    } else {
      super.onKernelMessage(content);
    }
  }
}

/** Puts `text` on the clipboard once it is known, writing it within the user's gesture; where
 * the browser cannot wait for it (no ClipboardItem, outside secure contexts), `shown` is copied
 * at once and the known text again if it differs. */
function copyToClipboard(shown: string, text: Promise<string>): void {
  if (window.isSecureContext && navigator.clipboard?.write && typeof ClipboardItem !== 'undefined') {
    const item = new ClipboardItem({
      'text/plain': text.then((copied) => new Blob([copied], { type: 'text/plain' })),
    });
    navigator.clipboard.write([item]).catch(() => void text.then(copyWithSelection));
  } else {
    copyWithSelection(shown);
    void text.then((copied) => copied !== shown && copyWithSelection(copied));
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
