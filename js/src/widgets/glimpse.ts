// glimpse.ts: FlmGlimpseHeaderModel/View and FlmGlimpseRowModel/View (Python side:
// frameloom.widgets.glimpse). One line of column statistics per row, under a header with
// the titles; the kernel formats every number, the views only show the texts.
import { DOMWidgetView } from '@jupyter-widgets/base';
import { BoxModel } from '@jupyter-widgets/controls';

import { LiveCodeExportView } from '../live_code_export';
import { identity } from './common';

const TITLES = ['Column', 'Data type', 'Unique values', 'Missing values'];

function cell(className: string): HTMLDivElement {
  const div = document.createElement('div');
  div.className = className;
  return div;
}

export class FlmGlimpseHeaderModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGlimpseHeaderModel', 'FlmGlimpseHeaderView'),
    };
  }
}

export class FlmGlimpseHeaderView extends LiveCodeExportView(DOMWidgetView) {
  render(): void {
    this.el.classList.add('jupyter-widgets');
    for (const title of TITLES) {
      const div = cell('frameloom-glimpse-cell');
      div.textContent = title;
      this.el.append(div);
    }
  }
}

export class FlmGlimpseRowModel extends BoxModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGlimpseRowModel', 'FlmGlimpseRowView'),
      name: '',
      dtype: '',
      unique_count: '',
      unique_percent: '',
      missings_count: '',
      missings_percent: '',
      loading: false,
      sample_size: '',
    };
  }
}

export class FlmGlimpseRowView extends LiveCodeExportView(DOMWidgetView) {
  private name!: HTMLDivElement;
  private dtype!: HTMLDivElement;
  private unique!: HTMLDivElement;
  private missings!: HTMLDivElement;
  private loader!: HTMLDivElement;

  render(): void {
    this.el.classList.add('jupyter-widgets');
    this.name = cell('frameloom-glimpse-cell frameloom-glimpse-name');
    this.dtype = cell('frameloom-glimpse-cell frameloom-glimpse-dtype');
    this.unique = cell('frameloom-glimpse-cell');
    this.missings = cell('frameloom-glimpse-cell');
    this.loader = cell('frameloom-glimpse-loader');
    this.el.append(this.name, this.dtype, this.unique, this.missings, this.loader);
    this.listenTo(
      this.model,
      'change:name change:dtype change:unique_count change:unique_percent ' +
        'change:missings_count change:missings_percent change:loading change:sample_size',
      this.update
    );
    this.update();
  }

  update(): void {
    const get = (key: string): string => this.model.get(key);
    this.name.textContent = get('name');
    this.name.title = get('name');
    this.dtype.textContent = get('dtype');
    this.unique.textContent = `${get('unique_count')} (${get('unique_percent')})`;
    this.missings.textContent = `${get('missings_count')} (${get('missings_percent')})`;
    const loading: boolean = this.model.get('loading');
    this.loader.hidden = !loading;
    this.el.classList.toggle('frameloom-glimpse-loading', loading);
    this.el.title = loading
      ? `Preliminary statistics from a sample of ${get('sample_size')} rows`
      : '';
  }

  events(): Record<string, string> {
    return { click: 'onClick' };
  }

  onClick(): void {
    this.send({ type: 'on_click' });
  }
}
