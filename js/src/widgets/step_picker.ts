// step_picker.ts: FlmStepPickerModel and FlmStepPickerView (Python side:
// frameloom.widgets.step_picker.StepPicker). The search box of the step catalogue: a text
// input whose list of steps narrows as the user types; a click, or Enter on the highlighted
// step, tells the kernel which step was chosen.
import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { identity, stopTextKey } from './common';

interface IStep {
  label: string;
  description: string;
}

/** The positions of `steps` whose label or description holds every word of `query`. */
function matchingSteps(steps: IStep[], query: string): number[] {
  const words = query.toLowerCase().split(/\s+/).filter((word) => word !== '');
  const found: number[] = [];
  steps.forEach((step, position) => {
    const text = `${step.label} ${step.description}`.toLowerCase();
    if (words.every((word) => text.includes(word))) {
      found.push(position);
    }
  });
  // Steps whose name starts with the query come first: what the user is most likely typing.
  const start = query.trim().toLowerCase();
  const leading = found.filter((p) => start !== '' && steps[p].label.toLowerCase().startsWith(start));
  return [...leading, ...found.filter((p) => !leading.includes(p))];
}

export class FlmStepPickerModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmStepPickerModel', 'FlmStepPickerView'),
      steps: [],
      placeholder: 'Search steps',
    };
  }
}

export class FlmStepPickerView extends DOMWidgetView {
  private input!: HTMLInputElement;
  private list!: HTMLUListElement;
  private shown: number[] = [];
  private active = 0;

  render(): void {
    this.el.classList.add('jupyter-widgets', 'frameloom-step-picker');
    this.input = document.createElement('input');
    this.input.type = 'search';
    this.input.className = 'frameloom-step-picker-input';
    this.input.setAttribute('role', 'combobox');
    this.input.setAttribute('aria-expanded', 'false');
    this.list = document.createElement('ul');
    this.list.className = 'frameloom-step-picker-list';
    this.list.setAttribute('role', 'listbox');
    this.list.hidden = true;
    this.el.append(this.input, this.list);
    this.listenTo(this.model, 'change:steps change:placeholder', this.update);
    this.update();
  }

  update(): void {
    // The placeholder names the box for assistive technology too: the shell has two pickers.
    this.input.placeholder = this.model.get('placeholder');
    this.input.setAttribute('aria-label', this.model.get('placeholder'));
    if (!this.list.hidden) {
      this.fill();
    }
  }

  events(): Record<string, string> {
    return {
      'input .frameloom-step-picker-input': 'open',
      'focus .frameloom-step-picker-input': 'open',
      'click .frameloom-step-picker-input': 'open',
      'keydown .frameloom-step-picker-input': 'onKeyDown',
      'blur .frameloom-step-picker-input': 'close',
      // Chosen on mousedown: a click's blur would close the list before the click lands.
      'mousedown .frameloom-step-picker-item': 'onItemMouseDown',
      'mousemove .frameloom-step-picker-item': 'onItemHover',
    };
  }

  open(): void {
    this.active = 0;
    this.list.hidden = false;
    this.input.setAttribute('aria-expanded', 'true');
    this.fill();
  }

  close(): void {
    this.list.hidden = true;
    this.input.setAttribute('aria-expanded', 'false');
  }

  private fill(): void {
    const steps: IStep[] = this.model.get('steps');
    this.shown = matchingSteps(steps, this.input.value);
    this.active = clampIndex(this.active, this.shown.length);
    const items = this.shown.map((position, i) => {
      const item = document.createElement('li');
      item.className = 'frameloom-step-picker-item';
      item.setAttribute('role', 'option');
      item.dataset.position = String(position);
      item.classList.toggle('frameloom-step-picker-active', i === this.active);
      item.setAttribute('aria-selected', String(i === this.active));
      const label = document.createElement('span');
      label.className = 'frameloom-step-picker-label';
      label.textContent = steps[position].label;
      const description = document.createElement('span');
      description.className = 'frameloom-step-picker-description';
      description.textContent = steps[position].description;
      item.append(label, description);
      return item;
    });
    if (items.length === 0) {
      const none = document.createElement('li');
      none.className = 'frameloom-step-picker-none';
      none.textContent = steps.length === 0 ? 'No steps are available.' : 'No step matches your search.';
      items.push(none);
    }
    this.list.replaceChildren(...items);
  }

  onKeyDown(event: KeyboardEvent): void {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (this.list.hidden) {
        this.open();
        return;
      }
      this.highlight(clampIndex(this.active + (event.key === 'ArrowDown' ? 1 : -1), this.shown.length));
      this.list.querySelector('.frameloom-step-picker-active')?.scrollIntoView({ block: 'nearest' });
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (!this.list.hidden && this.shown.length > 0) {
        this.choose(this.shown[this.active]);
      }
    } else if (event.key === 'Escape') {
      this.close();
    }
    // The notebook must not take the keys typed here as its own shortcuts.
    stopTextKey(event);
  }

  onItemMouseDown(event: MouseEvent): void {
    const item = (event.target as HTMLElement).closest<HTMLElement>('.frameloom-step-picker-item');
    if (item && event.button === 0) {
      event.preventDefault();
      this.choose(Number(item.dataset.position));
    }
  }

  onItemHover(event: MouseEvent): void {
    const item = (event.target as HTMLElement).closest<HTMLElement>('.frameloom-step-picker-item');
    const index = item ? this.shown.indexOf(Number(item.dataset.position)) : -1;
    if (index >= 0 && index !== this.active) {
      this.highlight(index);
    }
  }

  private highlight(index: number): void {
    this.active = index;
    this.list.querySelectorAll('.frameloom-step-picker-item').forEach((item, i) => {
      item.classList.toggle('frameloom-step-picker-active', i === index);
      item.setAttribute('aria-selected', String(i === index));
    });
  }

  private choose(position: number): void {
    sideWindowGivesWay(this.el);
    this.send({ type: 'choose', position });
    this.input.value = '';
    this.close();
    this.input.blur();
  }
}

// What the side window shows while another step is on its way to it.
const GIVING_WAY = 'frameloom-giving-way';

/** The interface's side window, around `from`, puts what it shows out of sight and reach until
 * the kernel shows the step chosen there (or what it found in its place). A busy kernel shows it
 * only once it has handled what came before, and the page went on showing the window of the step
 * that had just run: what the user typed for the chosen step went into that window, whose step
 * then ran again in its own place, the step chosen never run. */
function sideWindowGivesWay(from: HTMLElement): void {
  const shell = from.closest('.frameloom-shell');
  const content = Array.from(shell?.querySelectorAll('.frameloom-side-window > .frameloom-outlet-content') ?? []).find(
    (element) => element.closest('.frameloom-shell') === shell
  );
  if (!content || content.childElementCount === 0) {
    return;
  }
  content.classList.add(GIVING_WAY);
  // The kernel shows a window in the side window by replacing what it holds.
  const shown = new MutationObserver(() => {
    shown.disconnect();
    content.classList.remove(GIVING_WAY);
  });
  shown.observe(content, { childList: true });
}

function clampIndex(index: number, length: number): number {
  return length === 0 ? 0 : Math.min(Math.max(index, 0), length - 1);
}
