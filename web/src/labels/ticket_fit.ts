// How a drawn price ticket fits its text and its paper: the name on one line
// or split over two, and the block moved or shrunk so that the rows a roll
// printer's cutter swallows stay blank.

/** Width of a text at a font size in dots, as the canvas measures it. */
export type Measure = (text: string, size: number) => number;

export type NameFit =
  | { lines: [string]; size: number }
  | { lines: [string, string]; size: number }
  | { lines: [string]; size: number; ellipsis: true };

/** The split into two lines that makes the longer one shortest; null for a single word. */
export function bestSplit(text: string, measure: (s: string) => number): [string, string] | null {
  const words = text.split(/\s+/).filter((w) => w !== '');
  if (words.length < 2) return null;
  let best: [string, string] | null = null;
  let bestWidth = Infinity;
  for (let i = 1; i < words.length; i++) {
    const pair: [string, string] = [words.slice(0, i).join(' '), words.slice(i).join(' ')];
    const w = Math.max(measure(pair[0]), measure(pair[1]));
    if (w < bestWidth) {
      bestWidth = w;
      best = pair;
    }
  }
  return best;
}

/**
 * One line when it fits at a size down to 72 % of the start, else the best
 * two-line split at the largest size that fits (not below 10), else one
 * line cut with an ellipsis at 10.
 */
export function fitName(text: string, maxWidth: number, start: number, measure: Measure): NameFit {
  const floor = Math.max(10, Math.floor(start * 0.72));
  for (let s = start; s >= floor; s--) if (measure(text, s) <= maxWidth) return { lines: [text], size: s };
  for (let s = start; s >= 10; s--) {
    const pair = bestSplit(text, (x) => measure(x, s));
    if (pair && Math.max(measure(pair[0], s), measure(pair[1], s)) <= maxWidth) return { lines: pair, size: s };
  }
  let cut = text;
  while (cut.length > 1 && measure(`${cut}…`, 10) > maxWidth) cut = cut.slice(0, -1);
  return { lines: [`${cut.trimEnd()}…`], size: 10, ellipsis: true };
}

export interface Placement {
  /** Factor applied to the whole block. */
  scale: number;
  /** Top row of the block. */
  top: number;
}

/**
 * Where a block of `blockHeight` rows goes on a ticket of `height` rows
 * whose first `blank` rows must stay empty: within 2 % of the height from
 * centre, shrunk by 4 % steps down to 60 % until it clears the band;
 * centred as it is when nothing holds.
 */
export function placeBlock(height: number, blockHeight: number, blank: number): Placement {
  const centred = { scale: 1, top: (height - blockHeight) / 2 };
  if (blank <= 0) return centred;
  const slack = height * 0.02;
  for (let step = 0; step <= 10; step++) {
    const scale = Math.round((1 - 0.04 * step) * 100) / 100;
    const h = blockHeight * scale;
    const centre = (height - h) / 2;
    const top = Math.max(centre - slack, blank);
    if (top <= centre + slack && top + h <= height) return { scale, top };
  }
  return centred;
}

/** The rows a cut or strip finish must leave blank at the top of a ticket: the cutter band and 5 rows more. */
export function cutterBand(finish: string, cutterMm: number, heightDots: number): number {
  if (finish !== 'cut' && finish !== 'strip') return 0;
  const rows = Math.round(cutterMm * 8);
  return rows > 0 && rows < heightDots ? rows + 5 : 0;
}
