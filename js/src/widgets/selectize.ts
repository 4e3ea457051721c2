// selectize.ts: FlmSingleselectModel/View and FlmMultiselectModel/View (Python side:
// frameloom.widgets.selectize). A field that shows the chosen option, or the placeholder
// while nothing is chosen, over the list of options with their descriptions; typing filters
// the list by label and description. The multiple choice shows its chosen options as items
// that the user can remove.
import { DOMWidgetView, WidgetModel } from '@jupyter-widgets/base';
import { DropdownModel, SelectMultipleModel } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { afterPress, identity, stopTextKey, trackPresses } from './common';

const selectDefaults = {
  placeholder: '',
  _options_descriptions: [] as string[],
  focus_after_init: false,
};

export class FlmSingleselectModel extends DropdownModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmSingleselectModel', 'FlmSingleselectView'),
      ...selectDefaults,
    };
  }
}

export class FlmMultiselectModel extends SelectMultipleModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmMultiselectModel', 'FlmMultiselectView'),
      ...selectDefaults,
    };
  }
}

/** What a view that the kernel took off the page while the user worked in it leaves to the
 * next view of its model: whether its list was open, with what filter, and when. */
interface IHandOver {
  open: boolean;
  filter: string;
  at: number;
}

const handOvers = new WeakMap<WidgetModel, IHandOver>();
// The kernel redraws a box (the chart builder's blocks after each change) in one update: the
// old views leave and the new ones are shown within a moment. A view shown later is no
// stand-in, and must not take the focus.
const HAND_OVER_MS = 2000;

/** The view both selection inputs share; they differ in what choosing an option means. */
abstract class SelectizeView extends LiveCodeExportView(DOMWidgetView) {
  protected control!: HTMLDivElement;
  protected input!: HTMLInputElement;
  private list!: HTMLUListElement;
  // The option indices the list shows, in order, and the highlighted one among them.
  private shown: number[] = [];
  private active = -1;
  // What the user typed to narrow the list, in lower case.
  private filter = '';

  /** The indices of the chosen options. */
  protected abstract chosen(): number[];
  /** Chooses the option `index` as the user did. */
  protected abstract choose(index: number): void;
  /** The field's text while the list is closed. */
  protected abstract fieldText(): string;
  /** Draws the chosen options that the field shows besides its text. */
  protected abstract renderChosen(): void;

  render(): void {
    trackPresses();
    this.el.classList.add('jupyter-widgets', 'frameloom-select');
    this.control = document.createElement('div');
    this.control.className = 'frameloom-select-control';
    this.input = document.createElement('input');
    this.input.className = 'frameloom-select-input';
    this.input.type = 'text';
    this.input.spellcheck = false;
    this.input.setAttribute('autocomplete', 'off');
    this.input.setAttribute('role', 'combobox');
    this.input.setAttribute('aria-autocomplete', 'list');
    this.input.setAttribute('aria-expanded', 'false');
    this.control.append(this.input);
    this.list = document.createElement('ul');
    this.list.className = 'frameloom-select-list';
    this.list.setAttribute('role', 'listbox');
    this.list.hidden = true;
    this.el.append(this.control, this.list);
    this.listenTo(
      this.model,
      'change:_options_labels change:_options_descriptions change:index change:placeholder change:disabled',
      this.update
    );
    const layout: WidgetModel | null = this.model.get('layout');
    if (layout) {
      this.listenTo(layout, 'change:width', this.updateWidth);
      this.updateWidth(layout);
    }
    this.update();
    if (this.model.get('focus_after_init')) {
      // A focus asked for before any view existed would be lost: the view takes it when shown.
      void this.displayed.then(() => this.input.focus());
    }
    void this.displayed.then(() => this.takeOver());
  }

  /** Where this view stands in for one that the kernel took off the page under the user's
   * click or typing, it takes the focus and the open list over: the click is not lost. */
  private takeOver(): void {
    const handOver = handOvers.get(this.model);
    handOvers.delete(this.model);
    if (handOver === undefined || performance.now() - handOver.at > HAND_OVER_MS) {
      return;
    }
    // The focus went nowhere when the old view left; elsewhere, the user has moved on.
    const active = document.activeElement;
    if (active !== null && active !== document.body) {
      return;
    }
    this.input.focus();
    if (handOver.open) {
      this.openList(handOver.filter);
      this.input.value = handOver.filter;
    }
  }

  update(): void {
    this.renderChosen();
    if (this.list.hidden) {
      this.input.value = this.fieldText();
    } else {
      this.renderList();
    }
    this.updatePlaceholder();
    this.input.disabled = this.model.get('disabled');
  }

  /** The size word's width, the least the field takes where it is narrower than a short
   * column name with its remove button (the style's). */
  private updateWidth(layout: WidgetModel): void {
    const width: string | null = layout.get('width');
    if (width) {
      this.el.style.setProperty('--frameloom-select-width', width);
    } else {
      this.el.style.removeProperty('--frameloom-select-width');
    }
  }

  /** The placeholder while nothing is chosen; while the list is open and the field empty
   * for typing, the chosen option's label. */
  private updatePlaceholder(): void {
    const placeholder: string = this.chosen().length === 0 ? this.model.get('placeholder') : '';
    this.input.placeholder = this.list.hidden ? placeholder : this.fieldText() || placeholder;
  }

  events(): Record<string, string> {
    return {
      'mousedown .frameloom-select-control': 'onControlMousedown',
      'beforeinput input': 'onBeforeInput',
      'input input': 'onInput',
      'keydown input': 'onKeydown',
      // focusout bubbles to the view's delegated listener; blur would not.
      'focusout input': 'onFocusout',
      'mousedown li': 'onOptionMousedown',
    };
  }

  protected labels(): string[] {
    return this.model.get('_options_labels');
  }

  onControlMousedown(event: MouseEvent): void {
    if (this.model.get('disabled')) {
      return;
    }
    if (event.target !== this.input) {
      // The field as a whole is the target: the text input takes the focus.
      event.preventDefault();
      this.input.focus();
    }
    if (this.list.hidden) {
      this.openList('');
    }
  }

  /** Text typed while the list is closed (after Escape, or with the focus from Tab) searches
   * the list, as while it is open: it replaces the chosen option's label the field shows. */
  onBeforeInput(event: InputEvent): void {
    if (this.list.hidden && event.inputType.startsWith('insert') && event.inputType !== 'insertLineBreak') {
      this.openList('');
    }
  }

  onInput(): void {
    this.openList(this.input.value);
  }

  onKeydown(event: KeyboardEvent): void {
    // Typing here is the user's text, not the notebook's shortcuts.
    stopTextKey(event);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (this.list.hidden) {
        this.openList('');
      } else if (this.shown.length > 0) {
        const step = event.key === 'ArrowDown' ? 1 : -1;
        this.highlight((this.active + step + this.shown.length) % this.shown.length);
      }
    } else if (event.key === 'Enter') {
      if (!this.list.hidden && this.active >= 0) {
        event.preventDefault();
        this.pick(this.shown[this.active]);
      }
    } else if (event.key === 'Escape') {
      this.closeList();
    } else if (event.key === 'Tab') {
      this.closeList();
    }
  }

  onFocusout(): void {
    const open = !this.list.hidden;
    const filter = open ? this.input.value : '';
    // The browser reports the focus leaving an element that is being taken off the page before
    // the element leaves: look once the work at hand is done.
    queueMicrotask(() => {
      if (!this.input.isConnected) {
        // The kernel redrew the box that held this view while the user worked in it, say right
        // after a click that opened the list: the view that replaces it carries on.
        handOvers.set(this.model, { open, filter, at: performance.now() });
        return;
      }
      // The list lies in the page's flow: closed while the mouse is still down on, say, the
      // Execute button below it, it would pull the button from under the pointer and the click
      // would be lost. It closes once the press is over, unless the field has the focus again.
      afterPress(() => {
        if (document.activeElement !== this.input) {
          this.closeList();
        }
      });
    });
  }

  onOptionMousedown(event: MouseEvent): void {
    // The field keeps the focus: a blur would close the list before the pick.
    event.preventDefault();
    // Delegated: the listener sits on the view's element; the option is where the press began.
    const option = (event.target as Element).closest('li');
    if (option !== null && this.list.contains(option) && option.dataset.index !== undefined) {
      this.pick(Number(option.dataset.index));
    }
  }

  protected pick(index: number): void {
    this.choose(index);
    this.afterPick();
  }

  /** What the field does once an option is chosen: by default it closes the list. */
  protected afterPick(): void {
    this.closeList();
  }

  /** Shows the options that match `filter`; with no filter the field empties for typing. */
  protected openList(filter: string): void {
    this.filter = filter.toLowerCase();
    if (filter === '') {
      this.input.value = '';
    }
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.renderList();
    this.updatePlaceholder();
  }

  closeList(): void {
    this.list.hidden = true;
    this.input.setAttribute('aria-expanded', 'false');
    this.active = -1;
    this.filter = '';
    this.input.value = this.fieldText();
    this.updatePlaceholder();
  }

  /** The options that match the filter; the multiple choice leaves out the chosen ones. */
  protected listed(index: number): boolean {
    const description: string = this.model.get('_options_descriptions')[index] ?? '';
    const text = `${this.labels()[index]}\n${description}`.toLowerCase();
    return this.filter === '' || text.includes(this.filter);
  }

  private renderList(): void {
    const labels = this.labels();
    const descriptions: string[] = this.model.get('_options_descriptions');
    const chosen = this.chosen();
    this.shown = labels.map((_, index) => index).filter((index) => this.listed(index));
    const options = this.shown.map((index) => {
      const option = document.createElement('li');
      option.className = 'frameloom-select-option';
      option.setAttribute('role', 'option');
      option.setAttribute('aria-selected', String(chosen.includes(index)));
      option.dataset.index = String(index);
      const label = document.createElement('span');
      label.className = 'frameloom-select-label';
      label.textContent = labels[index];
      option.append(label);
      const description = descriptions[index] ?? '';
      if (description !== '') {
        const text = document.createElement('span');
        text.className = 'frameloom-select-description';
        text.textContent = description;
        option.append(text);
      }
      return option;
    });
    if (options.length === 0) {
      const empty = document.createElement('li');
      empty.className = 'frameloom-select-empty';
      empty.textContent = 'No matching option';
      options.push(empty);
    }
    this.list.replaceChildren(...options);
    // While typing, Enter takes the first match; otherwise the chosen option is highlighted.
    let position = -1;
    if (this.shown.length > 0) {
      position = this.filter !== '' ? 0 : this.shown.indexOf(chosen[0] ?? -1);
    }
    this.highlight(position);
  }

  private highlight(position: number): void {
    this.active = position;
    this.list.querySelectorAll('.frameloom-select-option').forEach((option, i) => {
      option.classList.toggle('frameloom-select-active', i === position);
    });
    this.list.querySelectorAll('.frameloom-select-active').forEach((option) => {
      option.scrollIntoView({ block: 'nearest' });
    });
  }

  onKernelMessage(content: unknown): void {
    const message = content as { do?: unknown };
    if (message?.do === 'focus') {
      this.input.focus();
    } else if (message?.do === 'blur') {
      this.input.blur();
    } else {
      super.onKernelMessage(content);
    }
  }
}

export class FlmSingleselectView extends SelectizeView {
  protected chosen(): number[] {
    const index: number | null = this.model.get('index');
    return index === null || index === undefined ? [] : [index];
  }

  protected choose(index: number): void {
    this.model.set('index', index, { updated_view: this });
    this.touch();
  }

  protected fieldText(): string {
    const index = this.chosen()[0];
    return index === undefined ? '' : this.labels()[index] ?? '';
  }

  protected renderChosen(): void {
    // The chosen option is the field's text.
  }
}

export class FlmMultiselectView extends SelectizeView {
  private chips!: HTMLSpanElement;

  render(): void {
    this.chips = document.createElement('span');
    this.chips.className = 'frameloom-select-chips';
    super.render();
    this.control.prepend(this.chips);
    this.el.classList.add('frameloom-multiselect');
  }

  events(): Record<string, string> {
    return {
      ...super.events(),
      'mousedown .frameloom-select-chip-remove': 'onRemoveMousedown',
    };
  }

  protected chosen(): number[] {
    return [...(this.model.get('index') ?? [])];
  }

  protected choose(index: number): void {
    this.setChosen([...this.chosen(), index]);
  }

  private setChosen(indices: number[]): void {
    this.model.set('index', indices, { updated_view: this });
    this.touch();
  }

  protected fieldText(): string {
    return '';
  }

  protected listed(index: number): boolean {
    return !this.chosen().includes(index) && super.listed(index);
  }

  /** The list stays open for the next choice, its filter cleared. */
  protected afterPick(): void {
    this.openList('');
  }

  protected renderChosen(): void {
    const labels = this.labels();
    this.chips.replaceChildren(
      ...this.chosen().map((index) => {
        const chip = document.createElement('span');
        chip.className = 'frameloom-select-chip';
        chip.textContent = labels[index] ?? '';
        const remove = document.createElement('button');
        remove.className = 'frameloom-select-chip-remove';
        remove.type = 'button';
        remove.tabIndex = -1;
        remove.dataset.index = String(index);
        remove.setAttribute('aria-label', `Remove ${labels[index] ?? ''}`);
        remove.textContent = '\u00d7';
        chip.append(remove);
        return chip;
      })
    );
  }

  onControlMousedown(event: MouseEvent): void {
    // A press on an item's remove button removes it and opens nothing.
    if ((event.target as Element).closest('.frameloom-select-chip-remove') === null) {
      super.onControlMousedown(event);
    }
  }

  onRemoveMousedown(event: MouseEvent): void {
    event.preventDefault();
    if (this.model.get('disabled')) {
      return;
    }
    const remove = (event.target as Element).closest('button') as HTMLButtonElement;
    const index = Number(remove.dataset.index);
    this.setChosen(this.chosen().filter((chosen) => chosen !== index));
  }

  onKeydown(event: KeyboardEvent): void {
    // Backspace in the empty field takes back the last choice.
    if (event.key === 'Backspace' && this.input.value === '' && this.chosen().length > 0) {
      event.stopPropagation();
      event.preventDefault();
      this.setChosen(this.chosen().slice(0, -1));
      return;
    }
    super.onKeydown(event);
  }
}
