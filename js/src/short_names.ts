// short_names.ts: a name too long for its place, shortened in the middle with an ellipsis, the
// page showing the whole name on hover. Real names are long (column titles of 80 characters,
// regions that differ only at their end, right-to-left text): cut at an edge, their end was lost,
// and two names that differ there read alike. The figures' names (figure_texts.ts) and the
// titles of tabs (widgets/tabs.ts, widgets/tab_set.ts) are shortened here, each measured in
// the font it is shown in.

export const ELLIPSIS = '\u2026';
// The share of a shortened name's characters kept from its end; those tried, in turn, where
// two names cut alike.
const TAIL = 0.4;
const TAILS = [0.6, 0.8, 1, 0.2, 0];
// The least a name is shortened to, in pixels: about eight characters of a 12 px font.
// Shorter, names read alike ("N…"); where even this does not fit, the place must widen instead.
export const LEAST_NAME = 60;
// The most a tab's title takes, in pixels: about 45 characters.
export const MOST_TAB_TITLE = 320;
// The fewest characters a shared start or end must have to be left out of names: a shorter one
// ("A ") leaves little room, and reads better than the ellipsis that stands for it.
const LEAST_SHARED = 4;
// Where a shared start may end, or a shared end begin: between words, so that what is left of
// each name starts and ends with a whole word.
const BETWEEN_WORDS = /[\s\p{P}]/u;

/** How the texts of a kind are read: cut into their characters (and tags, which take no
 * width), and shown as the page shows them. */
export interface ITextKind {
  pieces(text: string): string[];
  shown(text: string): string;
}

/** Text as the page shows it: each character with its combining marks, none of them a tag. */
export const PLAIN_TEXT: ITextKind = {
  pieces: (text) => text.match(/\P{M}\p{M}*/gu) ?? [],
  shown: (text) => text
};

/** Whether a piece of a text is a tag: it takes no place, and goes with the character after it. */
function isTag(piece: string): boolean {
  return piece.length > 1 && piece[0] === '<' && piece[piece.length - 1] === '>';
}

let canvas: CanvasRenderingContext2D | null = null;

/** The width in pixels of `text` as shown in `font`. */
export function widthOf(text: string, font: string): number {
  canvas = canvas ?? document.createElement('canvas').getContext('2d');
  if (canvas === null) {
    return 0;
  }
  canvas.font = font;
  return canvas.measureText(text).width;
}

/** The font an element of the page is drawn in. */
export function fontOf(element: Element): string {
  const style = getComputedStyle(element);
  return `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
}

/** The font of `element` as it is drawn bold: a tab's title, measured so, keeps its width when
 * the tab is selected (its title then bold), as the user clicks it. */
export function boldFontOf(element: Element): string {
  const style = getComputedStyle(element);
  return `${style.fontStyle} 600 ${style.fontSize} ${style.fontFamily}`;
}

/** The characters `from` to `to` of a text cut into `pieces`, with the tags among them: a tag
 * goes with the character after it. */
function part(pieces: string[], from: number, to: number): string {
  let text = '';
  let count = 0;
  for (const piece of pieces) {
    const tag = isTag(piece);
    if (count >= from && count < to) {
      text += piece;
    }
    if (!tag) {
      count += 1;
    }
  }
  return text;
}

/** How many characters `text` shows. */
function characters(text: string, kind: ITextKind): number {
  return kind.pieces(text).filter((piece) => !isTag(piece)).length;
}

/** `text` cut to at most `most` pixels as shown in `font`, its middle left out for an ellipsis:
 * names that differ at their end ("... Coordination 007", "... 009") stay apart. `tail` is the
 * share of the characters kept that come from its end. `text` itself where it fits; never cut
 * to less than LEAST_NAME pixels. */
export function shortened(text: string, font: string, most: number, kind: ITextKind = PLAIN_TEXT, tail = TAIL): string {
  const width = Math.max(most, LEAST_NAME);
  if (widthOf(kind.shown(text), font) <= width) {
    return text;
  }
  const pieces = kind.pieces(text);
  const count = characters(text, kind);
  const cut = (kept: number): string => {
    const last = Math.min(Math.round(kept * tail), kept - (tail < 1 ? 1 : 0));
    const start = part(pieces, 0, kept - last).replace(/(\s|&nbsp;)+$/i, '');
    const end = part(pieces, count - last, count).replace(/^(\s|&nbsp;)+/i, '');
    return `${start}${ELLIPSIS}${end}`;
  };
  // The most characters that fit with the ellipsis: found by halving, each a measurement.
  let fits = 1;
  let fitsNot = count;
  while (fitsNot - fits > 1) {
    const middle = Math.floor((fits + fitsNot) / 2);
    if (widthOf(kind.shown(cut(middle)), font) <= width) {
      fits = middle;
    } else {
      fitsNot = middle;
    }
  }
  return cut(fits);
}

/** Each of `texts` cut to at most `widths[i]` pixels in `font`, as `shortened` cuts them, and
 * apart: names that differ only where the ellipsis stands are cut with more of their end kept,
 * or of their start, until each reads as its own. */
export function shortenedApart(texts: string[], font: string, widths: number[], kind: ITextKind = PLAIN_TEXT): string[] {
  const cut = texts.map((text, i) => shortened(text, font, widths[i], kind));
  for (const tail of TAILS) {
    const twins = cut.map((text, i) => cut.some((other, j) => other === text && texts[j] !== texts[i]));
    if (!twins.includes(true)) {
      break;
    }
    twins.forEach((twin, i) => {
      if (twin) {
        cut[i] = shortened(texts[i], font, widths[i], kind, tail);
      }
    });
  }
  return cut;
}

/** `texts` without the start and the end that all of them share (a column's title before each
 * of its classes, "How satisfied are you ...? Very satisfied"), an ellipsis in their place: what
 * tells them apart is kept whole. A shared part ends between words, and each text keeps a
 * character of its own; `texts` as they are where they share nothing worth leaving out. */
export function withoutSharedParts(texts: string[], kind: ITextKind = PLAIN_TEXT): string[] {
  if (texts.length < 2) {
    return texts;
  }
  const split = texts.map((text) => kind.pieces(text));
  const shown = split.map((pieces) => pieces.filter((piece) => !isTag(piece)).map((piece) => kind.shown(piece)));
  const least = Math.min(...shown.map((each) => each.length));
  // The characters all share from the start (`end` false) or from the end, up to a place
  // between words, and no more than leaves each text a character of its own.
  const shared = (end: boolean, room: number): number => {
    const at = (each: string[], i: number): string => each[end ? each.length - 1 - i : i];
    let count = 0;
    while (count < room && shown.every((each) => at(each, count) === at(shown[0], count))) {
      count += 1;
    }
    // Back to the last place between words: the shared part ends with a space or a mark, or
    // what follows it in each text starts a word.
    while (count > 0 && !BETWEEN_WORDS.test(at(shown[0], count - 1)) && !shown.every((each) => BETWEEN_WORDS.test(at(each, count) ?? ' '))) {
      count -= 1;
    }
    return count >= LEAST_SHARED ? count : 0;
  };
  const start = shared(false, least - 1);
  const end = shared(true, least - 1 - start);
  if (start === 0 && end === 0) {
    return texts;
  }
  return texts.map((_, i) => {
    const count = shown[i].length;
    const kept = part(split[i], start, count - end).replace(/^(\s|&nbsp;)+|(\s|&nbsp;)+$/gi, '');
    return `${start > 0 ? ELLIPSIS : ''}${kept}${end > 0 ? ELLIPSIS : ''}`;
  });
}

/** Whether `text` shortens the name shown now as `now` (whole: `whole`) further: a name is only
 * ever shortened further at one width of its place, so that its drawings come to an end. */
export function shorter(text: string, now: string, whole: string, kind: ITextKind = PLAIN_TEXT): boolean {
  return text !== now && (now === whole || characters(text, kind) < characters(now, kind));
}
