// figure_texts.ts: the names a figure draws read whole, or shortened by the page with an ellipsis
// where they are too long for their place, the whole name shown on hover. Real names are long
// (regions, products, column titles of 40 characters, right-to-left text): upright below a box
// plot, such names took half its height, a long column title beside a heatmap was cut at the
// figure's left edge, a y title longer than its axis lay over the count strip's title above
// it, and a legend of long names took the width its plot needed. Plotly also names only some
// categories of an axis where it finds them too close, and a box without its name cannot be
// read. figure_fit.ts measures each drawing; here is what it reads and what it changes: every
// category of an x axis named, a legend that gives way to its plot (its title shortened, what
// its entries share left out, then below the plot: its entries are what tell the figure's
// colours apart, and cut to five letters beside a plot of 64 px two read alike), then category
// labels, legend entries and titles shortened (never the data, nor the order of its
// categories), each change only in the page's drawing, and given back at another width of the
// figure's area.

import {
  fontOf,
  ITextKind,
  shortened,
  shortenedApart,
  shorter,
  withoutSharedParts
} from './short_names';

/** The parts of plotly's graph element that its texts are read from (none in its typings here). */
export interface IFigureParts extends HTMLElement {
  layout?: { [attribute: string]: unknown };
  data?: Array<{ [attribute: string]: unknown }>;
  // The layout and traces as plotly last drew them.
  _fullLayout?: { width?: number; height?: number; [attribute: string]: unknown };
  _fullData?: Array<{ index?: number; name?: unknown; showlegend?: boolean }>;
}

/** What the page changed of a figure at its area's present width, each with the figure's own
 * value (undefined where the figure has none): layout attributes by their path ("xaxis.ticktext"),
 * and trace names by the trace's index. */
export interface IChanges {
  layout: Map<string, unknown>;
  names: Map<number, unknown>;
}

/** Changes of a figure's drawing: layout attributes by their path, trace names by index. */
export interface IRedrawing {
  layout: Record<string, unknown>;
  // A trace's name, or null for plotly's own ("trace 0").
  names: Map<number, string | null>;
}

/** A category axis of plotly's completed layout. */
interface ICategoryAxis {
  type?: string;
  tickmode?: string;
  dtick?: unknown;
  ticktext?: unknown;
  _categories?: unknown[];
  _length?: number;
}

// Where a name shortened by the page is shown whole: a tooltip its label's group holds.
const WHOLE = 'frameloom-whole-name';
const SVG = 'http://www.w3.org/2000/svg';
// The most that upright category labels below a figure take of its height, in pixels: plotly's
// 12 px font fits 24 characters. Longer names took the height of the boxes they named.
const MOST_LABEL_DEPTH = 150;
// ... and never more than this share of a short figure's height.
const MOST_LABEL_DEPTH_SHARE = 0.5;
// The most that labels beside a figure's y axis take of its width: a column title of 40
// characters left the cells of a heatmap in a narrow notebook a few pixels.
const MOST_LABEL_WIDTH_SHARE = 1 / 3;
// The most a legend beside the plot takes of the figure's width, its symbols included, where it
// cannot go below the plot.
const MOST_LEGEND_SHARE = 0.4;
// The least share of the figure's width that a legend beside the plot leaves the plot: with a
// narrower plot, the legend goes below it.
const LEAST_PLOT_SHARE = 0.5;
// A legend below the plot: at the figure's bottom edge, its entries side by side from the
// plot's left. Placed in the figure's frame (not the plot's), it pushes the plot up by its
// height, below the x axis's labels and title, where one placed by plotly lay over them.
const BELOW: Record<string, unknown> = {
  'legend.orientation': 'h',
  'legend.x': 0,
  'legend.xanchor': 'left',
  'legend.yref': 'container',
  'legend.y': 0,
  'legend.yanchor': 'bottom'
};
// What places a legend: a figure that sets any of them keeps its legend where it put it.
const PLACING = ['orientation', 'x', 'y', 'xanchor', 'yanchor', 'xref', 'yref'];
// Pixels a text may pass an edge by rounding.
const SLACK = 1;
// Pixels by which two texts lie over each other, as a person sees it.
const OVER = 0.5;
// Pixels between the labels of two axes where the axes meet, as plotly keeps them between a
// label and its axis.
const LABELS_GAP = 3;
// The most categories of an x axis named where plotly named fewer: upright, each needs about
// 16 px, and a figure widens for its labels to 8000 px at most (figure_fit.ts); a figure of more
// is read by zooming, as plotly names it.
const MOST_NAMED = 500;
// An x or y axis of plotly's layout, and the groups of its tick labels ("xtick", "y2tick") and of
// its title ("g-xtitle", "g-y2title").
const AXIS = /^([xy])axis(\d*)$/;
const TICK_GROUP = /^([xy])(\d*)tick$/;
const TITLE_GROUP = /^g-([xy])(\d*)title$/;

// ---------------------------------------------------------------- the texts of plotly's layout

/** The attribute `path` ("xaxis.title.text") of `layout`. */
export function attribute(layout: unknown, path: string): unknown {
  let value = layout;
  for (const key of path.split('.')) {
    if (typeof value !== 'object' || value === null) {
      return undefined;
    }
    value = (value as Record<string, unknown>)[key];
  }
  return value;
}

/** Sets the attribute `path` of `layout` to `value`, or removes it where `value` is undefined. */
export function setAttribute(layout: Record<string, unknown>, path: string, value: unknown): void {
  const keys = path.split('.');
  let owner = layout;
  for (const key of keys.slice(0, -1)) {
    const next = owner[key];
    if (typeof next !== 'object' || next === null) {
      if (value === undefined) {
        return;
      }
      owner[key] = {};
    }
    owner = owner[key] as Record<string, unknown>;
  }
  const last = keys[keys.length - 1];
  if (value === undefined) {
    delete owner[last];
  } else {
    owner[last] = value;
  }
}

/** The figure's own value of the layout attribute `path`: as its layout had it before the page
 * changed it. */
function own(figure: IFigureParts, changes: IChanges | undefined, path: string): unknown {
  return changes?.layout.has(path) ? changes.layout.get(path) : attribute(figure.layout, path);
}

/** The figure's own name of the trace `index`. */
function ownName(figure: IFigureParts, changes: IChanges | undefined, index: number): unknown {
  return changes?.names.has(index) ? changes.names.get(index) : figure.data?.[index]?.name;
}

// Plotly reads tags and entities in its texts (frameloom escapes "&", "<" and ">" in data), so
// a text is cut between characters as plotly shows them, never inside a tag or an entity.
const PIECES = /<[^>]*>|&(?:#\d+|#x[\da-f]+|[a-z]+);|\P{M}\p{M}*/giu;
const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

/** A text of plotly's as plotly shows it: without tags, its entities read. */
function shown(text: string): string {
  return text.replace(/<[^>]*>/g, '').replace(/&(#\d+|#x[\da-f]+|[a-z]+);/gi, (entity, name: string) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : entity;
    }
    return ENTITIES[name.toLowerCase()] ?? entity;
  });
}

/** Plotly's texts, cut between the characters plotly shows. */
const PLOTLY_TEXT: ITextKind = { pieces: (text) => text.match(PIECES) ?? [], shown };

// ---------------------------------------------------------------- the texts as drawn

/** The corners of an SVG text as the page shows it (turned where plotly turned it): its start
 * at the baseline's side first, then its end, clockwise in its own drawing. */
export function corners(text: SVGGraphicsElement): DOMPoint[] | null {
  const matrix = text.getScreenCTM();
  const box = text.getBBox();
  if (!matrix || box.width === 0) {
    return null;
  }
  return [
    [box.x, box.y],
    [box.x + box.width, box.y],
    [box.x + box.width, box.y + box.height],
    [box.x, box.y + box.height]
  ].map(([x, y]) => new DOMPoint(x, y).matrixTransform(matrix));
}

/** A text the figure draws: its element, the group it belongs to (an axis's labels or title,
 * the legend), its outline, and its length and height in its own drawing. */
interface IText {
  element: SVGTextElement;
  group: string;
  outline: DOMPoint[];
  length: number;
  height: number;
}

/** The texts a figure draws (tick labels, titles, legend entries, the colour scale's), as shown. */
function drawnTexts(figure: IFigureParts): IText[] {
  const texts: IText[] = [];
  const add = (element: SVGTextElement, group: string): void => {
    const outline = element.textContent !== '' && element.getClientRects().length > 0 ? corners(element) : null;
    if (outline) {
      const box = element.getBBox();
      texts.push({ element, group, outline, length: box.width, height: box.height });
    }
  };
  for (const text of Array.from(figure.querySelectorAll<SVGTextElement>("g[class$='tick'] > text"))) {
    add(text, text.parentElement?.getAttribute('class') ?? '');
  }
  // An axis's title; the figure's own is read below.
  for (const text of Array.from(
    figure.querySelectorAll<SVGTextElement>("g[class^='g-'][class$='title']:not(.g-gtitle) > text")
  )) {
    add(text, text.parentElement?.getAttribute('class') ?? '');
  }
  for (const text of Array.from(figure.querySelectorAll<SVGTextElement>('.gtitle, .cbtitle text'))) {
    add(text, text.classList.contains('gtitle') ? 'title' : 'colour scale');
  }
  for (const text of Array.from(figure.querySelectorAll<SVGTextElement>('.legend .traces text.legendtext'))) {
    add(text, 'legend');
  }
  for (const text of Array.from(figure.querySelectorAll<SVGTextElement>('.legend text.legendtitletext'))) {
    add(text, 'legend title');
  }
  return texts;
}

/** Whether two outlines lie closer than `gap` pixels: two outlines lie as far apart as the widest
 * gap between them along the normal of an edge of either. */
function touching(a: DOMPoint[], b: DOMPoint[], gap: number): boolean {
  return [a, b].every((outline) =>
    outline.every((start, i) => {
      const end = outline[(i + 1) % 4];
      const [nx, ny] = [start.y - end.y, end.x - start.x];
      const norm = Math.hypot(nx, ny) || 1;
      const along = (points: DOMPoint[]): number[] => points.map((p) => (p.x * nx + p.y * ny) / norm);
      const [first, second] = [along(a), along(b)];
      // How far the two overlap along the normal; negative, how far apart they lie.
      const common =
        Math.min(Math.max(...first), Math.max(...second)) - Math.max(Math.min(...first), Math.min(...second));
      return common > -gap;
    })
  );
}

/** How many pixels shorter `text` must be to lie inside `edge` (the figure's outline on the page):
 * 0 where it does; null where no shortening brings it inside. Plotly anchors a text at its start,
 * end or middle ("text-anchor"): the rest moves towards that anchor as the text shortens. */
function shorterBy(text: IText, edge: DOMRect): number | null {
  const [start, end] = text.outline;
  const length = Math.hypot(end.x - start.x, end.y - start.y) || 1;
  const along = { x: (end.x - start.x) / length, y: (end.y - start.y) / length };
  const anchor = text.element.getAttribute('text-anchor') ?? 'start';
  // Each corner with the share of the shortening by which it moves, and which way.
  const moving: Array<[DOMPoint, number, number]> = [];
  const [startSide, endSide] = [[text.outline[0], text.outline[3]], [text.outline[1], text.outline[2]]];
  const share = anchor === 'middle' ? 0.5 : 1;
  for (const point of startSide) {
    moving.push([point, anchor === 'start' ? 0 : share, 1]);
  }
  for (const point of endSide) {
    moving.push([point, anchor === 'end' ? 0 : share, -1]);
  }
  let needed = 0;
  for (const [point, part, sign] of moving) {
    const dx = along.x * part * sign;
    const dy = along.y * part * sign;
    for (const [over, towards] of [
      [edge.left - point.x, dx],
      [point.x - edge.right, -dx],
      [edge.top - point.y, dy],
      [point.y - edge.bottom, -dy]
    ]) {
      if (over <= SLACK) {
        continue;
      }
      if (towards < 0.01) {
        return null;
      }
      needed = Math.max(needed, over / towards);
    }
  }
  return needed;
}

/** The degrees by which a text is turned from the horizontal, either way. */
function angleOf(text: IText): number {
  const [start, end] = text.outline;
  const degrees = Math.abs((Math.atan2(end.y - start.y, end.x - start.x) * 180) / Math.PI);
  return Math.min(degrees, 180 - degrees);
}

// ---------------------------------------------------------------- every category named

/** The x axes of categories of which plotly named only some, each named by every category: the
 * changes of the layout, or null where every x axis names its categories. An axis whose layout
 * chooses its ticks (their mode, values, step or number) keeps them. Only x axes: the figure
 * widens for their labels, it does not grow taller for those of a y axis. */
export function unnamedCategories(figure: IFigureParts): Record<string, unknown> | null {
  const layout = figure._fullLayout ?? {};
  const named: Record<string, unknown> = {};
  for (const name of Object.keys(layout)) {
    const axis = layout[name] as ICategoryAxis | undefined;
    const categories = axis?._categories;
    if (AXIS.exec(name)?.[1] !== 'x' || axis?.type !== 'category' || !Array.isArray(categories)) {
      continue;
    }
    // Named already, by the figure's layout or by the page.
    const chosen = ['tickmode', 'tickvals', 'dtick', 'nticks'].some(
      (key) => attribute(figure.layout, `${name}.${key}`) !== undefined
    );
    if (!chosen && Number(axis.dtick) > 1 && categories.length <= MOST_NAMED) {
      named[`${name}.tickmode`] = 'array';
      named[`${name}.tickvals`] = categories.slice();
    }
  }
  return Object.keys(named).length > 0 ? named : null;
}

// ---------------------------------------------------------------- names too long for their place

/** The labels a category axis draws for its ticks, as the figure has them (`whole`), and as the
 * page shows them now: each tick's value, and the text of its label in either. */
interface ILabels {
  values: unknown[];
  whole: string[];
  now: string[];
}

function labelsOf(figure: IFigureParts, changes: IChanges | undefined, name: string): ILabels | null {
  const axis = figure._fullLayout?.[name] as ICategoryAxis | undefined;
  if (axis?.type !== 'category') {
    return null;
  }
  const ownValues = own(figure, changes, `${name}.tickvals`);
  const ownTexts = own(figure, changes, `${name}.ticktext`);
  const values = Array.isArray(ownValues) ? ownValues : axis._categories;
  if (!Array.isArray(values)) {
    return null;
  }
  const whole = values.map((value, i) => String(Array.isArray(ownTexts) && i < ownTexts.length ? ownTexts[i] : value));
  const texts = attribute(figure.layout, `${name}.ticktext`);
  const now = whole.map((text, i) => (Array.isArray(texts) && i < texts.length ? String(texts[i]) : text));
  return { values, whole, now };
}

/** A figure as drawn now: its element, what the page changed of it, its texts and its outline on
 * the page. */
interface IDrawing {
  figure: IFigureParts;
  changes: IChanges | undefined;
  texts: IText[];
  edge: DOMRect;
}

/** The most that tick labels below a figure's plot take of its height, in pixels. */
function mostLabelDepth(edge: DOMRect): number {
  return Math.min(MOST_LABEL_DEPTH, edge.height * MOST_LABEL_DEPTH_SHARE);
}

/** The tick labels of each axis, each with its group: the labels of an axis of the figure. */
function ticksByGroup(texts: IText[]): Map<string, IText[]> {
  const byGroup = new Map<string, IText[]>();
  for (const text of texts) {
    if (TICK_GROUP.test(text.group)) {
      byGroup.set(text.group, [...(byGroup.get(text.group) ?? []), text]);
    }
  }
  return byGroup;
}

/** The category labels of each axis of the figure too long for their place, shortened: below the
 * plot (x), turned as far as they turn, they take at most MOST_LABEL_DEPTH pixels of its height;
 * beside it (y), a third of its width; and none passes the figure's edge. With `turned`, only
 * the labels of the x axes it names, as they would be turned by the angle it gives each. */
function labelsTooLong(
  { figure, changes, texts, edge }: IDrawing,
  turned?: Map<string, number>
): Record<string, unknown> {
  const redrawn: Record<string, unknown> = {};
  for (const [group, drawn] of ticksByGroup(texts)) {
    const [, letter, number] = TICK_GROUP.exec(group) ?? [];
    const name = `${letter}axis${number}`;
    const labels = turned && !turned.has(group) ? null : labelsOf(figure, changes, name);
    if (labels === null) {
      continue;
    }
    // How far the labels reach across their axis, and the most they may.
    const x = letter === 'x';
    const most = x ? mostLabelDepth(edge) : edge.width * MOST_LABEL_WIDTH_SHARE;
    const radians = ((turned?.get(group) ?? angleOf(drawn[0])) * Math.PI) / 180;
    const [across, beside] = x ? [Math.sin(radians), Math.cos(radians)] : [Math.cos(radians), Math.sin(radians)];
    const room = across < 0.05 ? Infinity : (most - drawn[0].height * beside) / across;
    // A label that passes the figure's edge keeps as much as lies inside it (as drawn now).
    const inside = new Map<string, number>();
    for (const text of turned ? [] : drawn) {
      const over = shorterBy(text, edge);
      if (over !== null && over > 0) {
        inside.set(text.element.textContent ?? '', text.length - over);
      }
    }
    const widths = labels.now.map((now) => Math.max(Math.min(room, inside.get(shown(now)) ?? Infinity), 0));
    const cut = shortenedApart(labels.whole, fontOf(drawn[0].element), widths, PLOTLY_TEXT);
    const next = labels.now.map((now, i) => (shorter(cut[i], now, labels.whole[i], PLOTLY_TEXT) ? cut[i] : now));
    if (next.some((text, i) => text !== labels.now[i])) {
      redrawn[`${name}.tickmode`] = 'array';
      redrawn[`${name}.tickvals`] = labels.values.slice();
      redrawn[`${name}.ticktext`] = next;
    }
  }
  return redrawn;
}

/** A figure's legend as drawn: its element and outline, its entries with the traces they name
 * (each trace's own name, and its name as shown now), its title, and where it lies: beside the
 * plot, and leaving the plot less than its least share of the figure's width (`crowding`). */
interface ILegend {
  element: Element;
  box: DOMRect;
  entries: IText[];
  indices: number[];
  wholes: string[];
  nows: string[];
  title: IText | undefined;
  beside: boolean;
  crowding: boolean;
}

function legendOf({ figure, changes, texts, edge }: IDrawing): ILegend | null {
  const entries = texts.filter((text) => text.group === 'legend');
  const element = figure.querySelector('.legend');
  if (entries.length === 0 || element === null) {
    return null;
  }
  const indices: number[] = [];
  const wholes: string[] = [];
  const nows: string[] = [];
  for (const trace of figure._fullData ?? []) {
    const whole = trace.index === undefined ? undefined : ownName(figure, changes, trace.index);
    if (trace.index !== undefined && trace.showlegend !== false && typeof whole === 'string') {
      indices.push(trace.index);
      wholes.push(whole);
      nows.push(String(trace.name ?? ''));
    }
  }
  const box = element.getBoundingClientRect();
  const layout = figure._fullLayout as { legend?: { orientation?: string; x?: number; xref?: string }; _size?: { w: number } };
  const placed = layout?.legend;
  const plot = layout?._size;
  // Right of the plot area, where plotly puts a legend of its own accord.
  const beside = placed?.orientation === 'v' && placed.xref !== 'container' && (placed.x ?? 0) >= 1 && plot !== undefined;
  const crowding = beside && (plot.w < edge.width * LEAST_PLOT_SHARE || box.right > edge.right + SLACK);
  const title = texts.find((text) => text.group === 'legend title');
  return { element, box, entries, indices, wholes, nows, title, beside, crowding };
}

/** Where the legend gives way to the plot, or null where it leaves the plot its share of the
 * figure's width and lies inside the figure: its title is shortened first, to the width of its
 * entries beside the plot, or to the figure's where it passes its edge; then its entries leave
 * out what all of them share (a column's title before each class); then it goes below the plot,
 * where it lays its entries side by side, unless the figure places its legend itself. Each step
 * is measured in a drawing of its own: the plot is wider with a narrower legend. */
export function legendGivesWay(figure: IFigureParts, changes: IChanges | undefined): IRedrawing | null {
  const drawing = { figure, changes, texts: drawnTexts(figure), edge: figure.getBoundingClientRect() };
  const legend = legendOf(drawing);
  if (legend === null) {
    return null;
  }
  const { title, entries, crowding } = legend;
  const path = 'legend.title.text';
  const whole = own(figure, changes, path);
  const now = attribute(figure.layout, path);
  if (title !== undefined && typeof whole === 'string' && typeof now === 'string') {
    const start = Math.min(...title.outline.map((point) => point.x));
    const column = Math.max(...entries.flatMap((entry) => entry.outline.map((point) => point.x))) - start;
    const over = shorterBy(title, drawing.edge);
    let width = over !== null && over > 0 ? title.length - over : Infinity;
    if (crowding && title.length > column + SLACK) {
      width = Math.min(width, column);
    }
    const text = shortened(whole, fontOf(title.element), width, PLOTLY_TEXT);
    if (Number.isFinite(width) && shorter(text, now, whole, PLOTLY_TEXT)) {
      return { layout: { [path]: text }, names: new Map() };
    }
  }
  if (!crowding) {
    return null;
  }
  const apart = withoutSharedParts(legend.wholes, PLOTLY_TEXT);
  const renamed = new Map<number, string>();
  legend.indices.forEach((index, i) => {
    if (apart[i] !== legend.wholes[i] && shorter(apart[i], legend.nows[i], legend.wholes[i], PLOTLY_TEXT)) {
      renamed.set(index, apart[i]);
    }
  });
  if (renamed.size > 0) {
    return { layout: {}, names: renamed };
  }
  if (PLACING.some((key) => own(figure, changes, `legend.${key}`) !== undefined)) {
    return null;
  }
  const below: Record<string, unknown> = { ...BELOW };
  if (title !== undefined && typeof whole === 'string') {
    // Left of its entries, plotly's place for the title of a legend below the plot, it would
    // take the width of a long title from each row of entries. Above them, it has the width of
    // the figure: shortened to the entries' beside the plot, it is measured anew.
    below['legend.title.side'] = 'top';
    below[path] = whole;
  }
  return { layout: below, names: new Map() };
}

/** The legend's entries too long for their place, shortened: none passes the figure's edge,
 * and one beside the plot that cannot go below (the figure places it) takes at most two fifths
 * of the figure's width. What all entries share is left out first, then each is shortened in
 * its middle, apart from the others. */
function legendTooLong(drawing: IDrawing): Map<number, string> {
  const renamed = new Map<number, string>();
  const legend = legendOf(drawing);
  if (legend === null) {
    return renamed;
  }
  const { entries, wholes, nows } = legend;
  const longest = Math.max(...entries.map((entry) => entry.length));
  // Beside the plot, the legend's symbols and gaps take what its longest entry leaves of it.
  const room = legend.crowding ? drawing.edge.width * MOST_LEGEND_SHARE - (legend.box.width - longest) : Infinity;
  // An entry keeps the legend inside the figure: its box reaches past its entries by its own
  // padding, and passed the figure's edge by that where an entry just fitted (and the figure
  // widened for it).
  const ends = Math.max(...entries.flatMap((entry) => entry.outline.map((point) => point.x)));
  const padding = Math.max(legend.box.right - ends, 0);
  const { x, y, width, height } = drawing.edge;
  const edge = new DOMRect(x, y, width - padding, height);
  const inside = new Map<string, number>();
  for (const entry of entries) {
    const over = shorterBy(entry, edge);
    if (over !== null && over > 0) {
      inside.set(entry.element.textContent ?? '', entry.length - over);
    }
  }
  const widths = nows.map((now) => Math.max(Math.min(room, inside.get(shown(now)) ?? Infinity), 0));
  if (widths.every((width) => !Number.isFinite(width))) {
    return renamed;
  }
  const cut = shortenedApart(withoutSharedParts(wholes, PLOTLY_TEXT), fontOf(entries[0].element), widths, PLOTLY_TEXT);
  legend.indices.forEach((index, i) => {
    if (shorter(cut[i], nows[i], wholes[i], PLOTLY_TEXT)) {
      renamed.set(index, cut[i]);
    }
  });
  return renamed;
}

/** The titles too long for their place, shortened: a title that passes the figure's edge keeps
 * what lies inside it, and one that lies over another text keeps the length of its axis
 * (plotly centres it on the axis: a y title longer than the boxes' axis lay over the count
 * strip's title above it). */
function titlesTooLong({ figure, changes, texts, edge }: IDrawing): Record<string, unknown> {
  const redrawn: Record<string, unknown> = {};
  for (const title of texts) {
    const match = TITLE_GROUP.exec(title.group);
    const name = match ? `${match[1]}axis${match[2]}` : title.group === 'title' ? '' : null;
    if (name === null) {
      continue;
    }
    const path = name === '' ? 'title.text' : `${name}.title.text`;
    const whole = own(figure, changes, path);
    const now = attribute(figure.layout, path);
    if (typeof whole !== 'string' || typeof now !== 'string') {
      continue;
    }
    let width = Infinity;
    const over = shorterBy(title, edge);
    if (over !== null && over > 0) {
      width = title.length - over;
    }
    const axis = name === '' ? undefined : (figure._fullLayout?.[name] as ICategoryAxis | undefined);
    const near = texts.some((other) => other !== title && touching(title.outline, other.outline, LABELS_GAP));
    if (axis?._length && title.length > axis._length && near) {
      width = Math.min(width, axis._length);
    }
    const text = shortened(whole, fontOf(title.element), Math.max(width, 0), PLOTLY_TEXT);
    if (shorter(text, now, whole, PLOTLY_TEXT)) {
      redrawn[path] = text;
    }
  }
  return redrawn;
}

/** What the page shortens of the figure's names as drawn now, or null where each is read whole
 * or already as short as its place needs. Category labels first, then the legend's entries,
 * then titles, each drawing measured anew: a title's axis is longer once the labels below it
 * are shorter, and the plot wider with a narrower legend. A name is only ever shortened further
 * here: figure_fit.ts gives back the whole names at another width. */
export function namesTooLong(figure: IFigureParts, changes: IChanges | undefined): IRedrawing | null {
  const drawing = { figure, changes, texts: drawnTexts(figure), edge: figure.getBoundingClientRect() };
  const labels = labelsTooLong(drawing);
  if (Object.keys(labels).length > 0) {
    return { layout: labels, names: new Map() };
  }
  const legend = legendTooLong(drawing);
  if (legend.size > 0) {
    return { layout: {}, names: legend };
  }
  const titles = titlesTooLong(drawing);
  return Object.keys(titles).length > 0 ? { layout: titles, names: new Map() } : null;
}

/** The x tick labels that plotly is to turn further, each group with the steepest of the angles
 * it may turn them to, shortened where, turned so, they would take more of the figure's height
 * than MOST_LABEL_DEPTH: the changes of the layout, or null where each fits turned, or is as
 * short as it gets. Shortened first, as plotly cannot: an 80-character name stood upright took
 * more than the figure's height, the plot was left none, and plotly stopped drawing it
 * ("Something went wrong with axis scaling"). */
export function labelsTooDeep(
  figure: IFigureParts,
  changes: IChanges | undefined,
  turned: Map<string, number>
): IRedrawing | null {
  const drawing = { figure, changes, texts: drawnTexts(figure), edge: figure.getBoundingClientRect() };
  const labels = labelsTooLong(drawing, turned);
  return Object.keys(labels).length > 0 ? { layout: labels, names: new Map() } : null;
}

/** The angles among `angles` (degrees) by which the x tick labels of `group` fit below the plot
 * turned: its longest label, turned so, takes no more of the figure's height than
 * MOST_LABEL_DEPTH. */
export function anglesLabelsFit(figure: IFigureParts, group: string, angles: number[]): number[] {
  const edge = figure.getBoundingClientRect();
  const drawn = ticksByGroup(drawnTexts(figure)).get(group) ?? [];
  return angles.filter((angle) => {
    const radians = (angle * Math.PI) / 180;
    const depth = (text: IText): number =>
      text.length * Math.abs(Math.sin(radians)) + text.height * Math.abs(Math.cos(radians));
    return drawn.every((text) => depth(text) <= mostLabelDepth(edge) + SLACK);
  });
}

/** The y axes whose tick labels lie over an x axis's labels, where the axes meet, each with its
 * labels stood off further from its axis by as much as the two overlap (and a gap): the first
 * date below a count figure lay over its "0". And of two y axes one above the other whose labels
 * lie over each other where they meet, the upper one's labels placed above their ticks, then
 * the lower one's below theirs: in a box plot squeezed by its names below, the count strip's
 * "0" lay over the boxes' "40". Null where no two lie over each other. */
export function labelsAtCorners(figure: IFigureParts): Record<string, unknown> | null {
  const texts = drawnTexts(figure);
  const moved: Record<string, unknown> = {};
  const middle = (text: IText): number => (text.outline[0].y + text.outline[2].y) / 2;
  const placed = (axis: string): string =>
    String(attribute(figure._fullLayout, `yaxis${axis}.ticklabelposition`) ?? 'outside');
  const side = (now: string): string => (now.startsWith('inside') ? 'inside' : 'outside');
  for (const y of texts) {
    const match = TICK_GROUP.exec(y.group);
    if (match?.[1] !== 'y') {
      continue;
    }
    for (const below of texts) {
      const other = TICK_GROUP.exec(below.group);
      const apart = other?.[1] !== 'y' || other[2] === match[2] || middle(below) <= middle(y);
      if (apart || !touching(y.outline, below.outline, -OVER)) {
        continue;
      }
      const [upper, lower] = [placed(match[2]), placed(other[2])];
      if (!upper.endsWith('top')) {
        moved[`yaxis${match[2]}.ticklabelposition`] = `${side(upper)} top`;
      } else if (!lower.endsWith('bottom')) {
        moved[`yaxis${other[2]}.ticklabelposition`] = `${side(lower)} bottom`;
      }
    }
    const xs = y.outline.map((point) => point.x);
    for (const x of texts) {
      if (TICK_GROUP.exec(x.group)?.[1] !== 'x' || !touching(x.outline, y.outline, -OVER)) {
        continue;
      }
      const others = x.outline.map((point) => point.x);
      const by = Math.min(Math.max(...xs), Math.max(...others)) - Math.max(Math.min(...xs), Math.min(...others));
      const path = `yaxis${match[2]}.ticklabelstandoff`;
      const now = Number(moved[path] ?? attribute(figure._fullLayout, path) ?? 0);
      moved[path] = Math.max(now, Number(attribute(figure._fullLayout, path) ?? 0) + Math.ceil(by) + LABELS_GAP);
    }
  }
  return Object.keys(moved).length > 0 ? moved : null;
}

// ---------------------------------------------------------------- the whole names on hover

/** For each group of texts the page shortened (an axis's labels or title, the legend and its
 * title), the whole
 * name of each shortened text as shown. */
function wholeNames(figure: IFigureParts, changes: IChanges): Map<string, Map<string, string>> {
  const names = new Map<string, Map<string, string>>();
  const add = (group: string, now: string, whole: string): void => {
    if (now !== whole) {
      names.set(group, (names.get(group) ?? new Map<string, string>()).set(shown(now), shown(whole)));
    }
  };
  for (const path of changes.layout.keys()) {
    const tick = /^([xy])axis(\d*)\.ticktext$/.exec(path);
    const title = /^(?:([xy])axis(\d*)\.|(legend)\.)?title\.text$/.exec(path);
    if (tick) {
      const labels = labelsOf(figure, changes, `${tick[1]}axis${tick[2]}`);
      labels?.now.forEach((now, i) => add(`${tick[1]}${tick[2]}tick`, now, labels.whole[i]));
    } else if (title) {
      const whole = changes.layout.get(path);
      const now = attribute(figure.layout, path);
      if (typeof whole === 'string' && typeof now === 'string') {
        add(title[1] ? `g-${title[1]}${title[2]}title` : title[3] ? 'legend title' : 'title', now, whole);
      }
    }
  }
  for (const [index, whole] of changes.names) {
    const now = figure.data?.[index]?.name;
    if (typeof whole === 'string' && typeof now === 'string') {
      add('legend', now, whole);
    }
  }
  return names;
}

/** Gives each text the page shortened in the figure's drawing a tooltip with its whole name,
 * and takes it from any other: plotly draws a figure's texts anew at each drawing, and may
 * reuse a label's element for another label. */
export function showWholeNames(figure: IFigureParts, changes: IChanges | undefined): void {
  const names = changes ? wholeNames(figure, changes) : new Map<string, Map<string, string>>();
  for (const tooltip of Array.from(figure.querySelectorAll(`.${WHOLE}`))) {
    tooltip.parentElement?.style.removeProperty('pointer-events');
    tooltip.remove();
  }
  if (names.size === 0) {
    return;
  }
  for (const text of drawnTexts(figure)) {
    const whole = names.get(text.group)?.get(text.element.textContent ?? '');
    // A legend's entry is pointed at through its whole row, which plotly makes clickable.
    const holder = text.group === 'legend' ? text.element.closest('.traces') : text.element.parentElement;
    if (whole !== undefined && holder instanceof SVGElement) {
      const tooltip = document.createElementNS(SVG, 'title');
      tooltip.classList.add(WHOLE);
      tooltip.textContent = whole;
      holder.appendChild(tooltip);
      // Plotly's texts let the pointer through to the plot below them.
      holder.style.pointerEvents = 'all';
    }
  }
}

/** Has plotly's hover labels name categories and traces whole while it draws them: plotly
 * takes their texts from the tick labels and names the page shortened. Called as plotly starts
 * a hover; given back once its drawing, which plotly does at once, is done. */
export function wholeWhileHovering(figure: IFigureParts, changes: IChanges | undefined): void {
  if (!changes || !figure._fullLayout) {
    return;
  }
  const layout = figure._fullLayout;
  const backs: Array<() => void> = [];
  for (const [path, whole] of changes.layout) {
    const match = /^([xy]axis\d*)\.ticktext$/.exec(path);
    const axis = match ? (layout[match[1]] as ICategoryAxis | undefined) : undefined;
    if (axis) {
      const now = axis.ticktext;
      axis.ticktext = whole;
      backs.push(() => {
        axis.ticktext = now;
      });
    }
  }
  for (const [index, whole] of changes.names) {
    const trace = figure._fullData?.find((each) => each.index === index);
    if (trace) {
      const now = trace.name;
      trace.name = whole;
      backs.push(() => {
        trace.name = now;
      });
    }
  }
  if (backs.length > 0) {
    queueMicrotask(() => backs.forEach((back) => back()));
  }
}
