// live_code_export.ts: writes the code that the interface exports live into the notebook
// cell whose output shows the interface (kernel side: the frame history's live code export,
// kept as the state of the shell's grid widget, whose view calls `writeLiveCodeExport`).
import type { Cell } from '@jupyterlab/cells';
import type { INotebookTracker } from '@jupyterlab/notebook';
import type { DOMWidgetView } from '@jupyter-widgets/base';

import { sendHeldBackInput } from './widgets/held_input';

/** The grid's `live_code_export`: the code the kernel exported last, and its number. */
export interface ILiveCodeExport {
  code_export: string;
  initial_user_code: string;
  number: number;
}

// The cell's metadata that names the export it took last, by its grid's model id and number.
// Kept in the notebook's file: a page that opens it again (a reload, another tab) leaves a cell
// that took an export as it is, with the changes its user made since.
const CELL_MARK = 'frameloom';

interface ICellMark {
  grid: string;
  export: number;
}

// Set once by the plugin; null where the front end has no notebooks (a plain widget page).
let notebooks: INotebookTracker | null = null;

export function setNotebookTracker(tracker: INotebookTracker | null): void {
  notebooks = tracker;
}

export function isLiveCodeExport(content: unknown): content is ILiveCodeExport {
  return (
    typeof content === 'object' &&
    content !== null &&
    typeof (content as { number?: unknown }).number === 'number'
  );
}

function asText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// The exported code's first line where it binds a name: `name = ...`.
const BINDING = /^[A-Za-z_][A-Za-z0-9_]* = /;
// The white space after the cell's last statement: ASCII only, as the kernel strips it when it
// finds that statement (frame_history.cpp). `trimEnd` strips more (U+FEFF, U+00A0...): where the
// two disagree the statement is not found, and the cell would run it twice.
const TRAILING_SPACE = /[ \t\n\r\f\v]+$/;

/** Whether `text` has a statement start at `at`: its start, a line's, or after a `;`. */
function startsStatement(text: string, at: number): boolean {
  let before = at;
  while (before > 0 && (text[before - 1] === ' ' || text[before - 1] === '\t')) {
    before -= 1;
  }
  return before === 0 || '\n\r;'.includes(text[before - 1]);
}

/**
 * The user's code up to the statement it ends with, where the exported code begins by binding
 * that very statement (to the end of the cell) to a name; null otherwise. The kernel exports
 * such a binding for a frame that no variable held, made by the cell's last expression: the
 * cell then runs that expression once, bound to the name that the steps read.
 */
function codeBeforeBoundStatement(initial: string, code: string): string | null {
  const binding = BINDING.exec(code);
  if (binding === null) {
    return null;
  }
  const user = initial.replace(TRAILING_SPACE, '');
  const bound = code.slice(binding[0].length);
  // The statement ends where a line of the exported code ends: the longest that fits.
  for (let end = bound.lastIndexOf('\n', user.length); end > 0; end = bound.lastIndexOf('\n', end - 1)) {
    const statement = bound.slice(0, end);
    const start = user.length - statement.length;
    if (user.endsWith(statement) && startsStatement(user, start)) {
      return user.slice(0, start);
    }
  }
  return null;
}

/**
 * The text the cell should hold: the user's initial code followed by the exported code, so
 * that running the cell again gives the same frame; the initial code alone when nothing is
 * exported (every step undone). Where the exported code begins by binding the statement that
 * the user's code ends with, that statement gives way to the binding. Null when both are
 * empty: the cell is never emptied.
 */
export function cellText(message: Omit<ILiveCodeExport, 'number'>): string | null {
  const code = asText(message.code_export);
  const initial = asText(message.initial_user_code);
  if (code === '') {
    return initial === '' ? null : initial;
  }
  if (initial === '') {
    return code;
  }
  const before = codeBeforeBoundStatement(initial, code);
  if (before !== null) {
    return before + code;
  }
  // The exported code starts on a line of its own.
  return initial.endsWith('\n') ? initial + code : `${initial}\n${code}`;
}

/** The notebook cell whose DOM holds `node`, if any open notebook has one. */
function cellContaining(node: HTMLElement): Cell | null {
  let found: Cell | null = null;
  notebooks?.forEach((panel) => {
    if (found === null) {
      found = panel.content.widgets.find((cell) => cell.node.contains(node)) ?? null;
    }
  });
  return found;
}

/** The id of the notebook cell whose DOM holds `node`; null outside a notebook cell. */
export function cellIdOf(node: HTMLElement): string | null {
  return cellContaining(node)?.model.id ?? null;
}

export const CELL_POSITION = 'flm_cell_position';

export interface ICellPositionQuestion {
  type: typeof CELL_POSITION;
  request: number;
  cell_id: string;
}

export type CellPosition = 'above' | 'below' | 'same' | 'unknown';

export function isCellPositionQuestion(content: unknown): content is ICellPositionQuestion {
  return (
    typeof content === 'object' &&
    content !== null &&
    (content as { type?: unknown }).type === CELL_POSITION &&
    typeof (content as { cell_id?: unknown }).cell_id === 'string'
  );
}

/**
 * Where the cell `cellId` stands in the notebook of the cell whose DOM holds `node`: the
 * kernel runs a notebook from the top in this order, so a name bound in a cell above is bound
 * before the interface's cell runs, one bound below after it.
 */
export function cellPosition(node: HTMLElement, cellId: string): CellPosition {
  let position: CellPosition = 'unknown';
  notebooks?.forEach((panel) => {
    const cells = panel.content.widgets;
    const shown = cells.findIndex((cell) => cell.node.contains(node));
    if (position !== 'unknown' || shown < 0) {
      return;
    }
    const ran = cells.findIndex((cell) => cell.model.id === cellId);
    if (ran >= 0) {
      position = ran < shown ? 'above' : ran > shown ? 'below' : 'same';
    }
  });
  return position;
}

/** The source of the code cell whose DOM holds `node`; null outside a code cell. */
export function codeCellSource(node: HTMLElement): string | null {
  const cell = cellContaining(node);
  return cell !== null && cell.model.type === 'code' ? cell.model.sharedModel.getSource() : null;
}

function isCellMark(value: unknown): value is ICellMark {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { grid?: unknown }).grid === 'string' &&
    typeof (value as { export?: unknown }).export === 'number'
  );
}

/**
 * Brings the notebook cell whose DOM holds `node` to the export `exported` of the grid whose
 * model id is `grid`, as the kernel asks at each step and as a page that shows the grid again
 * finds it: the cell's source is replaced (never run) and the cell is marked with the export's
 * number. A cell marked with that export, or a later one, is left as it is: it took the export
 * already, and what its user changed since stays. Outside a notebook code cell nothing happens.
 */
export function writeLiveCodeExport(node: HTMLElement, grid: string, exported: unknown): void {
  if (!isLiveCodeExport(exported) || exported.number < 1) {
    return;
  }
  const cell = cellContaining(node);
  if (cell === null || cell.model.type !== 'code') {
    return;
  }
  const source = cell.model.sharedModel;
  const mark = source.getMetadata(CELL_MARK);
  if (isCellMark(mark) && mark.grid === grid && mark.export >= exported.number) {
    return;
  }
  const text = cellText(exported);
  source.transact(() => {
    // An unchanged text would still add an undo step to the cell's editor.
    if (text !== null && source.getSource() !== text) {
      source.setSource(text);
    }
    source.setMetadata(CELL_MARK, { grid, export: exported.number });
  });
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type ViewClass = new (...args: any[]) => DOMWidgetView;

/**
 * A view class whose views tell the kernel where a cell stands beside theirs; every other
 * kernel message goes to `onKernelMessage`.
 * A view that was removed from the page (taken out of its box, its output cleared) answers
 * no kernel message any more. Its own messages (clicks, Enter, choices) follow the input that
 * the library still holds back, so the kernel acts on exactly what the inputs show.
 */
export function LiveCodeExportView<TBase extends ViewClass>(Base: TBase) {
  return class extends Base {
    // The widget library subscribes every view to its model's messages for the model's
    // whole life, removed views included.
    private removedFromPage = false;

    remove(): this {
      this.removedFromPage = true;
      return super.remove();
    }

    send(content: {}, buffers?: ArrayBuffer[] | ArrayBufferView[]): void {
      sendHeldBackInput();
      super.send(content, buffers);
    }

    handle_message(content: unknown): void {
      if (this.removedFromPage) {
        return;
      }
      if (isCellPositionQuestion(content)) {
        this.send({ type: CELL_POSITION, request: content.request, position: cellPosition(this.el, content.cell_id) });
      } else {
        this.onKernelMessage(content);
      }
    }

    /** A kernel message other than the live code export; by default the library's handling. */
    onKernelMessage(content: unknown): void {
      super.handle_message(content);
    }
  };
}
