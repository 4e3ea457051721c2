// grid.ts: FlmGridModel and FlmGridView (Python side: frameloom.widgets.grid.Grid). A
// read-only data grid that asks the kernel only for the blocks of rows and columns it is
// about to show, so any frame opens at once. The header and the index stay in place while
// the cells scroll. The interface shell's grid also records the source of the notebook cell
// showing it (the user's own code) and writes the live code export into that cell.
import { DOMWidgetModel, DOMWidgetView } from '@jupyter-widgets/base';

import { cellIdOf, codeCellSource, LiveCodeExportView, writeLiveCodeExport } from '../live_code_export';
import { identity } from './common';

// One request asks for one block. The kernel answers at most 500 rows x 100 columns per
// request (grid.py's WINDOW_ROWS_LIMIT and WINDOW_COLUMNS_LIMIT), so a block must stay
// within that, or its reply comes back short and the missing cells stay blank.
const BLOCK_ROWS = 100;
const BLOCK_COLUMNS = 20;
const ROW_HEIGHT = 24;
const HEADER_HEIGHT = 40;
// Browsers cap an element's height (about 33 million pixels in Chromium): beyond this the
// scroll position is scaled to the row position, so ten million rows still scroll to the end.
const MAX_SCROLL_HEIGHT = 4_000_000;
const MAX_BLOCKS_IN_FLIGHT = 4;
const MAX_CACHED_BLOCKS = 96;
const DEFAULT_VISIBLE_ROWS = 16;
const CHAR_WIDTH = 7.5;

interface IColumn {
  label: string;
  dtype: string;
  title?: string;
}

interface IBlock {
  index: string[][];
  cells: string[][];
  clipped: Set<number>;
}

interface IWindowReply {
  type: 'window';
  version: number;
  rows: [number, number];
  columns: [number, number];
  index: string[][];
  cells: string[][];
  clipped: [number, number][];
}

interface ICellReply {
  type: 'cell';
  version: number;
  row: number;
  column: number;
  text: string;
}

function isWindowReply(content: unknown): content is IWindowReply {
  return typeof content === 'object' && content !== null && (content as { type?: unknown }).type === 'window';
}

function isCellReply(content: unknown): content is ICellReply {
  return typeof content === 'object' && content !== null && (content as { type?: unknown }).type === 'cell';
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

function textWidth(characters: number, low: number, high: number): number {
  return clamp(Math.ceil(characters * CHAR_WIDTH) + 20, low, high);
}

let measureContext: CanvasRenderingContext2D | null = null;

/** The width of a column label as the header draws it, in the interface's bold proportional
 * font (wider per character than the cells' monospace, which `textWidth` counts in); 0
 * while the grid is not in the page, where it has no font to measure with. */
function labelWidth(label: string, grid: HTMLElement): number {
  if (!grid.isConnected) {
    return 0;
  }
  measureContext = measureContext ?? document.createElement('canvas').getContext('2d');
  if (measureContext === null) {
    return 0;
  }
  const style = getComputedStyle(grid);
  measureContext.font = `600 ${style.fontSize} ${style.fontFamily}`;
  return Math.ceil(measureContext.measureText(label).width);
}

function countText(rows: number, columns: number): string {
  const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;
  return `${plural(rows, 'row')} \u00d7 ${plural(columns, 'column')}`;
}

export class FlmGridModel extends DOMWidgetModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('FlmGridModel', 'FlmGridView'),
      row_count: 0,
      column_count: 0,
      columns: [],
      index_names: [],
      version: 0,
      selected_rows: [],
      min_visible_rows: null,
      max_visible_rows: null,
      record_cell_source: false,
      cell_source: '',
      cell_id: '',
      live_code_export: { code_export: '', initial_user_code: '', number: 0 },
    };
  }
}

export class FlmGridView extends LiveCodeExportView(DOMWidgetView) {
  private summary!: HTMLDivElement;
  private scroller!: HTMLDivElement;
  private inner!: HTMLDivElement;
  private layer!: HTMLDivElement;
  private resizeObserver!: ResizeObserver;
  private blocks = new Map<string, IBlock>();
  private inFlight = new Set<string>();
  private hoverTexts = new Map<string, string>();
  private columnLefts: number[] = [0];
  private indexWidths: number[] = [];
  private anchorRow = 0;

  render(): void {
    this.el.classList.add('jupyter-widgets', 'frameloom-grid');
    this.summary = document.createElement('div');
    this.summary.className = 'frameloom-grid-summary';
    this.scroller = document.createElement('div');
    this.scroller.className = 'frameloom-grid-scroll';
    this.scroller.tabIndex = 0;
    this.inner = document.createElement('div');
    this.inner.className = 'frameloom-grid-inner';
    this.layer = document.createElement('div');
    this.layer.className = 'frameloom-grid-layer';
    this.inner.append(this.layer);
    this.scroller.append(this.inner);
    this.el.append(this.summary, this.scroller);
    // Painted in the scroll event itself: it runs before the frame is drawn.
    this.scroller.addEventListener('scroll', () => this.paint(), { passive: true });
    this.resizeObserver = new ResizeObserver(() => this.layout());
    this.resizeObserver.observe(this.scroller);
    this.listenTo(this.model, 'change:version', this.update);
    this.listenTo(this.model, 'change:min_visible_rows change:max_visible_rows', this.layout);
    this.listenTo(this.model, 'change:selected_rows', this.paint);
    this.listenTo(this.model, 'change:live_code_export', this.writeCodeExport);
    this.update();
    // Only a displayed view stands inside its cell's DOM. A page that shows the grid again (a
    // reload, a reopened tab, another tab) brings the cell to the kernel's last export, which
    // it may have missed. One made before the kernel had the cell's source has not the user's
    // code: the kernel exports again once it has it.
    void this.displayed.then(() => {
      if (!this.recordCellSource()) {
        this.writeCodeExport();
      }
    });
  }

  remove(): this {
    this.resizeObserver.disconnect();
    return super.remove();
  }

  /** A new frame: forget every block of the old one and draw from the first row. */
  update(): void {
    this.blocks.clear();
    this.inFlight.clear();
    this.hoverTexts.clear();
    this.summary.textContent = countText(this.rowCount(), this.columns().length);
    const columns = this.columns();
    this.columnLefts = [0];
    for (const column of columns) {
      const width = textWidth(Math.max(column.label.length, column.dtype.length), 64, 280);
      this.columnLefts.push(this.columnLefts[this.columnLefts.length - 1] + width);
    }
    this.indexWidths = this.indexNames().map((name) => textWidth(name.length, 56, 240));
    this.scroller.scrollTop = 0;
    this.scroller.scrollLeft = 0;
    this.layout();
  }

  events(): Record<string, string> {
    return {
      'mousedown .frameloom-grid-row': 'onRowMouseDown',
      'mouseover .frameloom-grid-cell': 'onCellHover',
      'mouseover .frameloom-grid-corner': 'onCellHover',
    };
  }

  // ---------------------------------------------------------------- model reading

  private rowCount(): number {
    return this.model.get('row_count');
  }

  private columns(): IColumn[] {
    return this.model.get('columns');
  }

  private indexNames(): string[] {
    const names: string[] = this.model.get('index_names');
    return names.length > 0 ? names : [''];
  }

  private indexWidth(): number {
    return this.indexWidths.reduce((sum, width) => sum + width, 0);
  }

  // ---------------------------------------------------------------- geometry

  /** Height in rows, header included: fits a small frame, bounded by the model's limits. */
  private visibleRows(): number {
    const low: number | null = this.model.get('min_visible_rows');
    const high: number | null = this.model.get('max_visible_rows');
    return clamp(this.rowCount() + 1, low ?? 2, high ?? DEFAULT_VISIBLE_ROWS);
  }

  private contentHeight(): number {
    return HEADER_HEIGHT + Math.min(this.rowCount() * ROW_HEIGHT, MAX_SCROLL_HEIGHT);
  }

  layout(): void {
    const width = this.indexWidth() + this.columnLefts[this.columnLefts.length - 1];
    const height = this.contentHeight();
    this.inner.style.width = `${width}px`;
    this.inner.style.height = `${height}px`;
    // The rows asked for, plus room for a horizontal scrollbar if the frame is wide.
    const scrollbar = this.scroller.offsetHeight - this.scroller.clientHeight;
    const wanted = HEADER_HEIGHT + (this.visibleRows() - 1) * ROW_HEIGHT + Math.max(scrollbar, 0);
    this.scroller.style.height = `${wanted}px`;
    this.layer.style.width = `${Math.min(this.scroller.clientWidth, width)}px`;
    this.layer.style.height = `${Math.min(this.scroller.clientHeight, height)}px`;
    this.paint();
  }

  /** The true pixel offset of the first shown row, from the (possibly scaled) scroll position. */
  private bodyOffset(): number {
    const viewBody = this.scroller.clientHeight - HEADER_HEIGHT;
    const trueRange = this.rowCount() * ROW_HEIGHT - viewBody;
    const scrollRange = this.contentHeight() - this.scroller.clientHeight;
    if (trueRange <= 0 || scrollRange <= 0) {
      return 0;
    }
    return clamp((this.scroller.scrollTop / scrollRange) * trueRange, 0, trueRange);
  }

  private visibleColumns(): [number, number] {
    const left = this.scroller.scrollLeft;
    const right = left + this.scroller.clientWidth - this.indexWidth();
    const lefts = this.columnLefts;
    let first = 0;
    while (first < lefts.length - 2 && lefts[first + 1] <= left) {
      first++;
    }
    let last = first;
    while (last < lefts.length - 1 && lefts[last] < right) {
      last++;
    }
    return [first, last];
  }

  // ---------------------------------------------------------------- drawing

  paint(): void {
    const viewWidth = this.scroller.clientWidth;
    const viewHeight = this.scroller.clientHeight;
    if (viewWidth === 0 || viewHeight === 0) {
      return; // hidden (a tab not selected): drawn when shown
    }
    const offset = this.bodyOffset();
    const rowCount = this.rowCount();
    const firstRow = Math.floor(offset / ROW_HEIGHT);
    const lastRow = Math.min(rowCount, Math.ceil((offset + viewHeight - HEADER_HEIGHT) / ROW_HEIGHT));
    const [firstColumn, lastColumn] = this.visibleColumns();
    this.requestBlocks(firstRow, lastRow, firstColumn, lastColumn);

    const selected = new Set<number>(this.model.get('selected_rows'));
    const indexWidth = this.indexWidth();
    const scrollLeft = this.scroller.scrollLeft;
    const fragment = document.createDocumentFragment();
    fragment.append(this.headerRow(firstColumn, lastColumn, indexWidth, scrollLeft));
    for (let row = firstRow; row < lastRow; row++) {
      const top = HEADER_HEIGHT + row * ROW_HEIGHT - offset;
      fragment.append(this.dataRow(row, top, firstColumn, lastColumn, indexWidth, scrollLeft, selected.has(row)));
    }
    if (rowCount === 0) {
      const empty = document.createElement('div');
      empty.className = 'frameloom-grid-empty';
      empty.textContent = 'No rows';
      empty.style.top = `${HEADER_HEIGHT}px`;
      fragment.append(empty);
    }
    this.layer.replaceChildren(fragment);
  }

  private headerRow(first: number, last: number, indexWidth: number, scrollLeft: number): HTMLElement {
    const header = document.createElement('div');
    header.className = 'frameloom-grid-header';
    header.style.height = `${HEADER_HEIGHT}px`;
    const columns = this.columns();
    for (let c = first; c < last; c++) {
      const column = columns[c];
      const cell = this.cell('frameloom-grid-column', indexWidth + this.columnLefts[c] - scrollLeft, c);
      const label = document.createElement('span');
      label.className = 'frameloom-grid-label';
      label.textContent = column.label;
      const dtype = document.createElement('span');
      dtype.className = 'frameloom-grid-dtype';
      dtype.textContent = column.dtype;
      cell.append(label, dtype);
      cell.title = column.title ?? column.label;
      header.append(cell);
    }
    let left = 0;
    this.indexNames().forEach((name, level) => {
      const cell = this.sized('frameloom-grid-corner', left, this.indexWidths[level]);
      cell.textContent = name;
      header.append(cell);
      left += this.indexWidths[level];
    });
    return header;
  }

  private dataRow(
    row: number,
    top: number,
    first: number,
    last: number,
    indexWidth: number,
    scrollLeft: number,
    isSelected: boolean
  ): HTMLElement {
    const line = document.createElement('div');
    line.className = 'frameloom-grid-row';
    line.classList.toggle('frameloom-grid-selected', isSelected);
    line.classList.toggle('frameloom-grid-odd', row % 2 === 1);
    line.dataset.row = String(row);
    line.style.top = `${top}px`;
    for (let c = first; c < last; c++) {
      const cell = this.cell('frameloom-grid-cell', indexWidth + this.columnLefts[c] - scrollLeft, c);
      const block = this.blocks.get(this.blockKey(row, c));
      if (block === undefined) {
        cell.classList.add('frameloom-grid-pending');
      } else {
        const r = row % BLOCK_ROWS;
        const k = c % BLOCK_COLUMNS;
        cell.textContent = block.cells[r]?.[k] ?? '';
        if (block.clipped.has(r * BLOCK_COLUMNS + k)) {
          cell.classList.add('frameloom-grid-clipped');
          cell.dataset.column = String(c);
          const full = this.hoverTexts.get(`${row}:${c}`);
          if (full !== undefined) {
            cell.title = full;
          }
        }
      }
      line.append(cell);
    }
    const block = this.blocks.get(this.blockKey(row, Math.max(first, 0)));
    let left = 0;
    this.indexWidths.forEach((width, level) => {
      const cell = this.sized('frameloom-grid-index', left, width);
      const text = block?.index[row % BLOCK_ROWS]?.[level] ?? '';
      cell.textContent = text;
      cell.title = text;
      line.append(cell);
      left += width;
    });
    return line;
  }

  private cell(className: string, left: number, column: number): HTMLDivElement {
    return this.sized(className, left, this.columnLefts[column + 1] - this.columnLefts[column]);
  }

  private sized(className: string, left: number, width: number): HTMLDivElement {
    const cell = document.createElement('div');
    cell.className = className;
    cell.style.left = `${left}px`;
    cell.style.width = `${width}px`;
    return cell;
  }

  // ---------------------------------------------------------------- fetching

  private blockKey(row: number, column: number): string {
    return `${Math.floor(row / BLOCK_ROWS)}:${Math.floor(column / BLOCK_COLUMNS)}`;
  }

  private requestBlocks(firstRow: number, lastRow: number, firstColumn: number, lastColumn: number): void {
    if (lastRow <= firstRow) {
      // No rows to show: the index needs no block, but a frame without rows still paints.
      return;
    }
    const version: number = this.model.get('version');
    const columnCount = Math.max(this.columns().length, 1);
    for (let rb = Math.floor(firstRow / BLOCK_ROWS); rb <= Math.floor((lastRow - 1) / BLOCK_ROWS); rb++) {
      const lastBlockColumn = Math.max(lastColumn - 1, firstColumn);
      for (let cb = Math.floor(firstColumn / BLOCK_COLUMNS); cb <= Math.floor(lastBlockColumn / BLOCK_COLUMNS); cb++) {
        const key = `${rb}:${cb}`;
        if (this.blocks.has(key)) {
          // Most recently used last: the oldest blocks go first when the cache is full.
          const block = this.blocks.get(key) as IBlock;
          this.blocks.delete(key);
          this.blocks.set(key, block);
          continue;
        }
        if (this.inFlight.has(key) || this.inFlight.size >= MAX_BLOCKS_IN_FLIGHT) {
          continue;
        }
        this.inFlight.add(key);
        this.send({
          type: 'window',
          version,
          rows: [rb * BLOCK_ROWS, Math.min((rb + 1) * BLOCK_ROWS, this.rowCount())],
          columns: [cb * BLOCK_COLUMNS, Math.min((cb + 1) * BLOCK_COLUMNS, columnCount)],
        });
      }
    }
  }

  onKernelMessage(content: unknown): void {
    if (isWindowReply(content)) {
      this.receiveBlock(content);
    } else if (isCellReply(content)) {
      this.receiveCell(content);
    } else {
      super.onKernelMessage(content);
    }
  }

  private receiveBlock(reply: IWindowReply): void {
    const key = `${Math.floor(reply.rows[0] / BLOCK_ROWS)}:${Math.floor(reply.columns[0] / BLOCK_COLUMNS)}`;
    if (reply.version !== this.model.get('version')) {
      return; // rows of a frame no longer shown
    }
    this.inFlight.delete(key);
    this.blocks.set(key, {
      index: reply.index,
      cells: reply.cells,
      clipped: new Set(reply.clipped.map(([r, c]) => r * BLOCK_COLUMNS + c)),
    });
    while (this.blocks.size > MAX_CACHED_BLOCKS) {
      this.blocks.delete(this.blocks.keys().next().value as string);
    }
    this.fitWidths(reply);
    this.paint();
  }

  /** Widens the columns and the index to what a block holds; never narrows them, so the
   * columns do not jump back and forth while the user scrolls. */
  private fitWidths(reply: IWindowReply): void {
    let changed = false;
    const widths = this.columnLefts.slice(1).map((right, c) => right - this.columnLefts[c]);
    for (let k = 0; k < reply.columns[1] - reply.columns[0]; k++) {
      const longest = Math.max(0, ...reply.cells.map((row) => Math.min(row[k]?.length ?? 0, 40)));
      const c = reply.columns[0] + k;
      const label = clamp(labelWidth(this.columns()[c]?.label ?? '', this.el) + 14, 0, 280);
      const wanted = Math.max(textWidth(longest, 64, 320), label);
      if (wanted > widths[c]) {
        widths[c] = wanted;
        changed = true;
      }
    }
    this.indexWidths = this.indexWidths.map((width, level) => {
      const longest = Math.max(0, ...reply.index.map((row) => Math.min(row[level]?.length ?? 0, 30)));
      const wanted = textWidth(longest * 1.1, 40, 240); // the index is set in bold
      changed = changed || wanted > width;
      return Math.max(width, wanted);
    });
    if (changed) {
      this.columnLefts = [0];
      for (const width of widths) {
        this.columnLefts.push(this.columnLefts[this.columnLefts.length - 1] + width);
      }
      this.layout();
    }
  }

  private receiveCell(reply: ICellReply): void {
    if (reply.version !== this.model.get('version')) {
      return;
    }
    this.hoverTexts.set(`${reply.row}:${reply.column}`, reply.text);
    const cell = this.layer.querySelector<HTMLElement>(
      `.frameloom-grid-row[data-row="${reply.row}"] .frameloom-grid-clipped[data-column="${reply.column}"]`
    );
    if (cell !== null) {
      cell.title = reply.text;
    }
  }

  // ---------------------------------------------------------------- user actions

  /**
   * A cell shows its whole text on hover: a text the kernel clipped is fetched when first
   * hovered; a text that only the cell's width cuts is its own title.
   */
  onCellHover(event: MouseEvent): void {
    const cell = (event.target as HTMLElement).closest<HTMLElement>('.frameloom-grid-cell, .frameloom-grid-corner');
    if (cell === null || cell.title !== '') {
      return;
    }
    if (!cell.classList.contains('frameloom-grid-clipped')) {
      // Measured on hover only: measuring every painted cell would lay the page out each time.
      if (cell.scrollWidth > cell.clientWidth) {
        cell.title = cell.textContent ?? '';
      }
      return;
    }
    const line = cell.closest<HTMLElement>('.frameloom-grid-row');
    if (line === null) {
      return;
    }
    const row = Number(line.dataset.row);
    const column = Number(cell.dataset.column);
    if (!this.hoverTexts.has(`${row}:${column}`)) {
      this.send({ type: 'cell', version: this.model.get('version'), row, column });
    }
  }

  /** Click selects a row, Ctrl or Cmd adds or removes one, Shift selects a range. */
  onRowMouseDown(event: MouseEvent): void {
    const line = (event.target as HTMLElement).closest<HTMLElement>('.frameloom-grid-row');
    if (!line || event.button !== 0) {
      return;
    }
    const row = Number(line.dataset.row);
    let selected: number[] = [...this.model.get('selected_rows')];
    if (event.shiftKey) {
      const step = row >= this.anchorRow ? 1 : -1;
      selected = [];
      for (let r = this.anchorRow; r !== row + step; r += step) {
        selected.push(r);
      }
    } else if (event.ctrlKey || event.metaKey) {
      selected = selected.includes(row) ? selected.filter((r) => r !== row) : [...selected, row];
      this.anchorRow = row;
    } else {
      selected = [row];
      this.anchorRow = row;
    }
    this.model.set('selected_rows', selected, { updated_view: this });
    this.touch();
    this.paint();
  }

  /** Records the source of the cell that shows the grid, where none was; whether it did. */
  recordCellSource(): boolean {
    // A later view (after a page reload, or a second view) may find the cell already
    // rewritten by the live code export: the first record is the user's own code.
    if (!this.model.get('record_cell_source') || this.model.get('cell_source') !== '') {
      return false;
    }
    const source = codeCellSource(this.el);
    if (!source) {
      return false;
    }
    this.model.set('cell_source', source, { updated_view: this });
    this.model.set('cell_id', cellIdOf(this.el) ?? '', { updated_view: this });
    this.touch();
    return true;
  }

  /** Brings the cell that shows the grid to the kernel's last export. A model restored from
   * the notebook's saved widget state, without its kernel, holds an export the file's cell
   * took or left behind when it was saved: it writes nothing. */
  writeCodeExport(): void {
    if (this.model.comm_live) {
      writeLiveCodeExport(this.el, this.model.model_id, this.model.get('live_code_export'));
    }
  }
}
