// suggest_input.ts: FlmAutocompleteTextModel and FlmAutocompleteTextView (Python side:
// frameloom.widgets.suggest_input). A text area that asks the kernel for completions while
// the user types or moves the cursor, lists them, and reports Enter; Shift+Enter is a line break.
import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { LiveCodeExportView } from '../live_code_export';
import { afterPress, identity, keepKeysFromNotebook, trackPresses } from './common';

interface ICompletion {
  label: string;
  completion: string;
}

function isCompletion(item: unknown): item is ICompletion {
  const candidate = item as ICompletion;
  return (
    typeof item === 'object' &&
    item !== null &&
    typeof candidate.label === 'string' &&
    typeof candidate.completion === 'string'
  );
}

/** The kernel counts characters, JavaScript counts UTF-16 units: `text.length` in characters. */
function characterCount(text: string): number {
  return Array.from(text).length;
}

export class FlmAutocompleteTextModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmAutocompleteTextModel', 'FlmAutocompleteTextView'),
      value: '',
      placeholder: '',
      margin_top: 0,
      nrows: 2,
      focus_after_init: false,
    };
  }
}

export class FlmAutocompleteTextView extends LiveCodeExportView(DOMWidgetView) {
  private input!: HTMLTextAreaElement;
  private list!: HTMLUListElement;
  private items: ICompletion[] = [];
  private active = -1;
  // The text and cursor of the last request: an unchanged position asks nothing new.
  private lastRequest = '';
  // The user changed the text since it was last sent to the kernel directly.
  private edited = false;

  render(): void {
    trackPresses();
    this.el.classList.add('jupyter-widgets', 'frameloom-autocomplete');
    this.input = document.createElement('textarea');
    this.input.className = 'frameloom-autocomplete-input';
    this.input.spellcheck = false;
    this.input.setAttribute('autocomplete', 'off');
    this.list = document.createElement('ul');
    this.list.className = 'frameloom-autocomplete-list';
    this.list.setAttribute('role', 'listbox');
    this.list.hidden = true;
    this.el.append(this.input, this.list);
    // Shift+Enter here is a line break of the code, not the notebook's "run cell".
    keepKeysFromNotebook(this.el);
    this.listenTo(
      this.model,
      'change:value change:placeholder change:margin_top change:nrows',
      this.update
    );
    this.update();
    if (this.model.get('focus_after_init')) {
      this.displayed.then(() => this.input.focus());
    }
  }

  update(): void {
    const value: string = this.model.get('value');
    // Rewriting an equal text would move the user's cursor to the end.
    if (this.input.value !== value) {
      this.input.value = value;
    }
    this.input.placeholder = this.model.get('placeholder');
    this.input.rows = Math.max(1, this.model.get('nrows'));
    this.el.style.marginTop = `${this.model.get('margin_top')}px`;
  }

  events(): Record<string, string> {
    return {
      'input textarea': 'onInput',
      'keydown textarea': 'onKeydown',
      'keyup textarea': 'requestCompletions',
      'click textarea': 'requestCompletions',
      // blur does not bubble, so the view's delegated listener would never hear it.
      'focusout textarea': 'onFocusout',
      'mousedown li': 'onItemMousedown',
    };
  }

  onInput(): void {
    this.saveValue();
    this.requestCompletions();
  }

  onKeydown(event: KeyboardEvent): void {
    if (!this.list.hidden) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        this.highlight((this.active + step + this.items.length) % this.items.length);
        return;
      }
      if (event.key === 'Escape') {
        this.hideList();
        return;
      }
      // Shift+Enter keeps its line break even while a completion is highlighted.
      if (event.key === 'Tab' || (event.key === 'Enter' && !event.shiftKey && this.active >= 0)) {
        event.preventDefault();
        this.pick(Math.max(this.active, 0));
        return;
      }
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      this.submit();
    }
  }

  onItemMousedown(event: MouseEvent): void {
    // Keep the focus in the text area: a blur would close the list before the pick.
    event.preventDefault();
    // Delegated: the listener sits on the view's element, the item is where the press began.
    const item = (event.target as Element).closest('li');
    if (item !== null && this.list.contains(item)) {
      this.pick(Number(item.dataset.index));
    }
  }

  onFocusout(): void {
    // The browser reports the focus leaving an element that is being taken off the page before
    // the element leaves: look once the work at hand is done, still before any click.
    queueMicrotask(() => {
      if (!this.input.isConnected) {
        // The view left the page (the notebook closed, or the kernel redrew the step): no one
        // moves on to a button, and the text already went to the model.
        return;
      }
      // The person moves on, perhaps to the step's "Execute": the kernel must have the text
      // first, so it goes now, at the press, before the click.
      this.sendValueNow();
      // The list lies in the page's flow: closed while the mouse is still down on, say, the
      // Execute button below it, it would pull the button from under the pointer and the click
      // would be lost. It closes once the press is over, unless the field has the focus again.
      afterPress(() => {
        if (document.activeElement !== this.input) {
          this.hideList();
        }
      });
    });
  }

  saveValue(): void {
    this.model.set('value', this.input.value, { updated_view: this });
    this.touch();
    this.edited = true;
  }

  /**
   * Sends the text to the kernel at once. While the kernel has not answered an earlier update
   * (it is busy), the widget library holds the newest text back, but sends custom messages,
   * such as a button's click or Enter, at once: they would reach the kernel before the text.
   */
  sendValueNow(): void {
    if (!this.edited) {
      return;
    }
    this.edited = false;
    const id = this.model.send_sync_message({ value: this.input.value }, this.callbacks());
    // The kernel echoes each update: only the echo of this one may set the text again, not
    // the late echo of an older one.
    this.model.rememberLastUpdateFor(id);
  }

  submit(): void {
    this.hideList();
    this.saveValue();
    this.sendValueNow();
    this.send({ type: 'on_press_enter' });
  }

  /** The text and the cursor position: what a completion request asks about. */
  requestKey(): string {
    const text = this.input.value;
    return `${this.input.selectionStart ?? text.length}\u0000${text}`;
  }

  requestCompletions(): void {
    const text = this.input.value;
    const cursor = this.input.selectionStart ?? text.length;
    const request = this.requestKey();
    if (request === this.lastRequest) {
      return;
    }
    this.lastRequest = request;
    this.send({
      type: 'completion_request',
      input: text,
      cursor_position: characterCount(text.slice(0, cursor)),
    });
  }

  showList(items: ICompletion[]): void {
    // Answers to earlier keystrokes can arrive after the user started choosing: keep the
    // highlighted item where the new list still holds it.
    const chosen = this.items[this.active]?.label;
    this.items = items;
    this.active = -1;
    this.list.replaceChildren(
      ...items.map((item, index) => {
        const li = document.createElement('li');
        li.className = 'frameloom-autocomplete-item';
        li.setAttribute('role', 'option');
        li.dataset.index = String(index);
        li.textContent = item.label;
        return li;
      })
    );
    // An answer that arrives after the user left the field stays hidden.
    this.list.hidden = items.length === 0 || document.activeElement !== this.input;
    const index = items.findIndex((item) => item.label === chosen);
    if (index >= 0) {
      this.highlight(index);
    }
  }

  hideList(): void {
    this.list.hidden = true;
    this.active = -1;
  }

  highlight(index: number): void {
    this.active = index;
    this.list.querySelectorAll('li').forEach((li, i) => {
      li.classList.toggle('frameloom-autocomplete-active', i === index);
      li.setAttribute('aria-selected', String(i === index));
    });
  }

  pick(index: number): void {
    const item = this.items[index];
    if (item === undefined) {
      return;
    }
    const start = this.input.selectionStart ?? this.input.value.length;
    const end = this.input.selectionEnd ?? start;
    this.input.setRangeText(item.completion, start, end, 'end');
    this.hideList();
    this.saveValue();
    // The name is complete: asking again would only reopen the list on the picked name.
    this.lastRequest = this.requestKey();
  }

  /** The kernel's `focus()` reaches the text area, not the box around it. */
  handle_message(content: { do?: string }): void {
    if (content?.do === 'focus') {
      this.input.focus();
    } else {
      super.handle_message(content);
    }
  }

  onKernelMessage(content: unknown): void {
    const message = content as { type?: unknown; completions?: unknown };
    if (message?.type === 'completion' && Array.isArray(message.completions)) {
      const completions = message.completions.filter(isCompletion);
      // A busy kernel answers late, often while a press that left the field is still down, on
      // Execute below the list, say: redrawn then (closed, as the focus is gone), the list
      // would pull the button from under the pointer and the click would be lost.
      afterPress(() => this.showList(completions));
    } else {
      super.onKernelMessage(content);
    }
  }
}
