// Product searches of the till. Every searchable text is folded (lower case,
// accents removed) once per change of the till's list, so a keystroke only
// folds its own text and walks plain strings, stopping as soon as the list
// view has its rows.
import { validPackVariants } from '../pricing/lines';
import type { TillProduct } from '../pricing/types';

const MARKS = /[\u0300-\u036f]/g;

/** Lower case without accents: "Crème Brûlée" → "creme brulee". */
export function foldText(text: string): string {
  const lower = text.toLowerCase();
  // Most names are plain ASCII: skip the decomposition for them.
  // eslint-disable-next-line no-control-regex
  return /^[\x00-\x7f]*$/.test(lower) ? lower : lower.normalize('NFD').replace(MARKS, '');
}

export type SearchMode = 'name' | 'code';

/**
 * The texts of every product laid end to end in one string, each product's
 * text starting at `starts[i]` and closed by a NUL: one native substring
 * search then walks the whole list, jumping to the next match.
 */
interface Haystack {
  text: string;
  starts: Int32Array;
}

export interface SearchIndex {
  products: readonly TillProduct[];
  /** Folded name, reference and short label of each product. */
  names: Haystack;
  /** The product's codes (its own and its pack variants'), "\n"-separated. */
  codes: Haystack;
}

const SEPARATOR = '\u0000';

function haystack(texts: readonly string[]): Haystack {
  const starts = new Int32Array(texts.length + 1);
  let at = 0;
  texts.forEach((t, i) => {
    starts[i] = at;
    at += t.length + 1;
  });
  starts[texts.length] = at;
  return { text: texts.join(SEPARATOR) + SEPARATOR, starts };
}

/** The product whose text holds position `pos` (the last start at or before it). */
function ownerOf(starts: Int32Array, pos: number, from: number): number {
  let lo = from;
  let hi = starts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * Calls `found` with the index of each product whose text holds `wanted`,
 * in list order, until it returns false.
 */
function eachMatch(hay: Haystack, wanted: string, found: (i: number) => boolean): void {
  if (wanted.includes(SEPARATOR)) return;
  let from = 0;
  let first = 0;
  for (;;) {
    const pos = hay.text.indexOf(wanted, from);
    if (pos < 0) return;
    const i = ownerOf(hay.starts, pos, first);
    if (!found(i)) return;
    first = i + 1;
    from = hay.starts[first];
  }
}

export function productCodes(p: TillProduct): string[] {
  const out: string[] = [];
  const add = (c: string | null | undefined) => {
    if (c && !out.includes(c)) out.push(c);
  };
  add(p.barcode);
  p.barcodes.forEach(add);
  p.packVariants?.forEach((v) => {
    add(v.barcode);
    v.barcodes?.forEach(add);
  });
  return out;
}

export function buildSearchIndex(products: readonly TillProduct[]): SearchIndex {
  const names = new Array<string>(products.length);
  const codes = new Array<string>(products.length);
  products.forEach((p, i) => {
    names[i] = foldText(`${p.name}\n${p.sku ?? ''}\n${p.shortLabel ?? ''}`).replaceAll(SEPARATOR, '');
    codes[i] = productCodes(p).join('\n').replaceAll(SEPARATOR, '');
  });
  return { products, names: haystack(names), codes: haystack(codes) };
}

/** A row of the search strip: a product, or one of its pack variants. */
export interface LookupRow {
  product: TillProduct;
  packVariantIndex: number | null;
  /** In code mode: the first of the product's codes that holds the text. */
  code?: string;
}

export const LIST_MATCHES = 8;
export const LIST_ROWS = 12;

function rowsOf(product: TillProduct, mode: SearchMode, text: string, rows: LookupRow[]): void {
  if (mode === 'code') {
    const code = productCodes(product).find((c) => c.includes(text));
    rows.push({ product, packVariantIndex: null, ...(code ? { code } : {}) });
    return;
  }
  rows.push({ product, packVariantIndex: null });
  for (const { index } of validPackVariants(product)) rows.push({ product, packVariantIndex: index });
}

/**
 * The list view: nothing for an empty text, else the first 8 matches (name
 * mode: each followed by its valid pack variants), at most 12 rows.
 */
export function searchList(index: SearchIndex, text: string, mode: SearchMode): LookupRow[] {
  const wanted = mode === 'name' ? foldText(text.trim()) : text.trim();
  if (wanted === '') return [];
  const rows: LookupRow[] = [];
  let found = 0;
  eachMatch(mode === 'name' ? index.names : index.codes, wanted, (i) => {
    rowsOf(index.products[i], mode, wanted, rows);
    found += 1;
    return found < LIST_MATCHES;
  });
  return rows.slice(0, LIST_ROWS);
}

/** The card view: every match (every product for an empty text). */
export function searchAll(index: SearchIndex, text: string, mode: SearchMode): LookupRow[] {
  const wanted = mode === 'name' ? foldText(text.trim()) : text.trim();
  const rows: LookupRow[] = [];
  if (wanted === '') {
    for (const p of index.products) rowsOf(p, mode, wanted, rows);
    return rows;
  }
  eachMatch(mode === 'name' ? index.names : index.codes, wanted, (i) => {
    rowsOf(index.products[i], mode, wanted, rows);
    return true;
  });
  return rows;
}

export const CARD = { width: 150, height: 84, gap: 6 } as const;

/** Cards per page for the space given: at least 2 columns, at most 6 rows. */
export function cardPage(width: number, height: number): { columns: number; rows: number; perPage: number } {
  const columns = Math.max(2, Math.floor((width + CARD.gap) / (CARD.width + CARD.gap)));
  const rows = Math.min(6, Math.max(1, Math.floor((height + CARD.gap) / (CARD.height + CARD.gap))));
  return { columns, rows, perPage: columns * rows };
}
