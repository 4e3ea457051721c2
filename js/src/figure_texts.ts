// figure_texts.ts: the names a figure draws read whole, or shortened by the page with an ellipsis
// where they are too long for their place, the whole name shown on hover. Real names are long
// (regions, products, column titles of 40 characters, right-to-left text): upright below a box
// plot, such names took half its height, a long column title beside a heatmap was cut at the
// figure's left edge, a y title longer than its axis lay over the count strip's title above
// it, and a legend of long names took the width its plot needed. Plotly also names only some
// categories of an axis where it finds them too close, and a box without its name cannot be
// read. figure_fit.ts measures each drawing; here is what it reads and what it changes: every
// category of an x axis named, then category labels, legend entries and titles shortened
// (never the data, nor the order of its categories), each change only in the page's drawing,
// and given back at another width of the figure's area.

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

const ELLIPSIS = '\u2026';
// The share of a shortened name's characters kept from its end; those tried, in turn, where
// two names cut alike.
const TAIL = 0.4;
const TAILS = [0.6, 0.8, 1, 0.2, 0];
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
// The most a legend beside the plot takes of the figure's width, its symbols included.
const MOST_LEGEND_SHARE = 0.4;
// The least a name is shortened to, in pixels: about eight characters of plotly's 12 px font.
// Shorter, names read alike ("N…"); where even this does not fit, the figure widens instead.
const LEAST_NAME = 60;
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

let canvas: CanvasRenderingContext2D | null = null;

/** The width in pixels of `text` as shown in `font`. */
function widthOf(text: string, font: string): number {
  canvas = canvas ?? document.createElement('canvas').getContext('2d');
  if (canvas === null) {
    return 0;
  }
  canvas.font = font;
  return canvas.measureText(text).width;
}

/** The font an SVG text of the page is drawn in. */
function fontOf(element: Element): string {
  const style = getComputedStyle(element);
  return `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
}

/** `text` (a text of plotly's) cut to at most `most` pixels as shown in `font`, its middle left
 * out for an ellipsis: names that differ at their end ("... Coordination 007", "... 009") stay
 * apart. `tail` is the share of the characters kept that come from its end. `text` itself where
 * it fits; never cut to less than LEAST_NAME pixels. */
function shortened(text: string, font: string, most: number, tail = TAIL): string {
  const width = Math.max(most, LEAST_NAME);
  if (widthOf(shown(text), font) <= width) {
    return text;
  }
  const pieces = text.match(PIECES) ?? [];
  const characters = pieces.filter((piece) => piece[0] !== '<').length;
  const cut = (kept: number): string => {
    const last = Math.min(Math.round(kept * tail), kept - (tail < 1 ? 1 : 0));
    const start = part(pieces, 0, kept - last).replace(/(\s|&nbsp;)+$/i, '');
    const end = part(pieces, characters - last, characters).replace(/^(\s|&nbsp;)+/i, '');
    return `${start}${ELLIPSIS}${end}`;
  };
  // The most characters that fit with the ellipsis: found by halving, each a measurement.
  let fits = 1;
  let fitsNot = characters;
  while (fitsNot - fits > 1) {
    const middle = Math.floor((fits + fitsNot) / 2);
    if (widthOf(shown(cut(middle)), font) <= width) {
      fits = middle;
    } else {
      fitsNot = middle;
    }
  }
  return cut(fits);
}

/** The characters `from` to `to` of a text cut into `pieces`, with the tags among them: a tag
 * goes with the character after it. */
function part(pieces: string[], from: number, to: number): string {
  let text = '';
  let count = 0;
  for (const piece of pieces) {
    const tag = piece[0] === '<';
    if (count >= from && count < to) {
      text += piece;
    }
    if (!tag) {
      count += 1;
    }
  }
  return text;
}

/** Each of `texts` (texts of plotly's) cut to at most `widths[i]` pixels in `font`, as
 * `shortened` cuts them, and apart: names that differ only where the ellipsis stands are cut
 * with more of their end kept, or of their start, until each reads as its own. */
function shortenedApart(texts: string[], font: string, widths: number[]): string[] {
  const cut = texts.map((text, i) => shortened(text, font, widths[i]));
  for (const tail of TAILS) {
    const twins = cut.map((text, i) => cut.some((other, j) => other === text && texts[j] !== texts[i]));
    if (!twins.includes(true)) {
      break;
    }
    twins.forEach((twin, i) => {
      if (twin) {
        cut[i] = shortened(texts[i], font, widths[i], tail);
      }
    });
  }
  return cut;
}

/** Whether `text` shortens the name shown now as `now` (whole: `whole`) further: the page only
 * ever shortens a name at one width, so that its drawings come to an end. */
function shorter(text: string, now: string, whole: string): boolean {
  const length = (each: string): number => (each.match(PIECES) ?? []).filter((piece) => piece[0] !== '<').length;
  return text !== now && (now === whole || length(text) < length(now));
}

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

/** The category labels of each axis of the figure too long for their place, shortened: below the
 * plot (x), turned as far as they turn, they take at most MOST_LABEL_DEPTH pixels of its height;
 * beside it (y), a third of its width; and none passes the figure's edge. */
function labelsTooLong({ figure, changes, texts, edge }: IDrawing): Record<string, unknown> {
  const redrawn: Record<string, unknown> = {};
  const byGroup = new Map<string, IText[]>();
  for (const text of texts) {
    if (TICK_GROUP.test(text.group)) {
      byGroup.set(text.group, [...(byGroup.get(text.group) ?? []), text]);
    }
  }
  for (const [group, drawn] of byGroup) {
    const [, letter, number] = TICK_GROUP.exec(group) ?? [];
    const name = `${letter}axis${number}`;
    const labels = labelsOf(figure, changes, name);
    if (labels === null) {
      continue;
    }
    // How far the labels reach across their axis, and the most they may.
    const x = letter === 'x';
    const most = x
      ? Math.min(MOST_LABEL_DEPTH, edge.height * MOST_LABEL_DEPTH_SHARE)
      : edge.width * MOST_LABEL_WIDTH_SHARE;
    const radians = (angleOf(drawn[0]) * Math.PI) / 180;
    const [across, beside] = x ? [Math.sin(radians), Math.cos(radians)] : [Math.cos(radians), Math.sin(radians)];
    const room = across < 0.05 ? Infinity : (most - drawn[0].height * beside) / across;
    // A label that passes the figure's edge keeps as much as lies inside it.
    const inside = new Map<string, number>();
    for (const text of drawn) {
      const over = shorterBy(text, edge);
      if (over !== null && over > 0) {
        inside.set(text.element.textContent ?? '', text.length - over);
      }
    }
    const widths = labels.now.map((now) => Math.max(Math.min(room, inside.get(shown(now)) ?? Infinity), 0));
    const cut = shortenedApart(labels.whole, fontOf(drawn[0].element), widths);
    const next = labels.now.map((now, i) => (shorter(cut[i], now, labels.whole[i]) ? cut[i] : now));
    if (next.some((text, i) => text !== labels.now[i])) {
      redrawn[`${name}.tickmode`] = 'array';
      redrawn[`${name}.tickvals`] = labels.values.slice();
      redrawn[`${name}.ticktext`] = next;
    }
  }
  return redrawn;
}

/** The legend's entries too long for their place, shortened: a legend beside the plot takes at
 * most two fifths of the figure's width, and no entry passes the figure's edge. */
function legendTooLong({ figure, changes, texts, edge }: IDrawing): Map<number, string> {
  const renamed = new Map<number, string>();
  const entries = texts.filter((text) => text.group === 'legend');
  const legend = figure.querySelector('.legend');
  if (entries.length === 0 || legend === null) {
    return renamed;
  }
  const font = fontOf(entries[0].element);
  const longest = Math.max(...entries.map((entry) => entry.length));
  const orientation = (figure._fullLayout?.legend as { orientation?: string } | undefined)?.orientation;
  // Beside the plot, the legend's symbols and gaps take what its longest entry leaves of it.
  const room =
    orientation === 'h' ? Infinity : edge.width * MOST_LEGEND_SHARE - (legend.getBoundingClientRect().width - longest);
  const inside = new Map<string, number>();
  for (const entry of entries) {
    const over = shorterBy(entry, edge);
    if (over !== null && over > 0) {
      inside.set(entry.element.textContent ?? '', entry.length - over);
    }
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
  const widths = nows.map((now) => Math.max(Math.min(room, inside.get(shown(now)) ?? Infinity), 0));
  const cut = shortenedApart(wholes, font, widths);
  indices.forEach((index, i) => {
    if (shorter(cut[i], nows[i], wholes[i])) {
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
    const text = shortened(whole, fontOf(title.element), Math.max(width, 0));
    if (shorter(text, now, whole)) {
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

/** The y axes whose tick labels lie over an x axis's labels, where the axes meet, each with its
 * labels stood off further from its axis by as much as the two overlap (and a gap): the first
 * date below a count figure lay over its "0". Null where no two lie over each other. */
export function labelsAtCorners(figure: IFigureParts): Record<string, unknown> | null {
  const texts = drawnTexts(figure);
  const moved: Record<string, unknown> = {};
  for (const y of texts) {
    const match = TICK_GROUP.exec(y.group);
    if (match?.[1] !== 'y') {
      continue;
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

/** For each group of texts the page shortened (an axis's labels or title, the legend), the whole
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
    const title = /^(?:([xy])axis(\d*)\.)?title\.text$/.exec(path);
    if (tick) {
      const labels = labelsOf(figure, changes, `${tick[1]}axis${tick[2]}`);
      labels?.now.forEach((now, i) => add(`${tick[1]}${tick[2]}tick`, now, labels.whole[i]));
    } else if (title) {
      const whole = changes.layout.get(path);
      const now = attribute(figure.layout, path);
      if (typeof whole === 'string' && typeof now === 'string') {
        add(title[1] ? `g-${title[1]}${title[2]}title` : 'title', now, whole);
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
