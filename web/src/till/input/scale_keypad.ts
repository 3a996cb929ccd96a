// The scale keypad on the till: the weighed articles at their key numbers
// (the PLU), laid out like the scale's own keypad.
import type { TillProduct } from '../pricing/types';

export interface KeypadLayout {
  cols: number;
  rows: number;
}

export const DEFAULT_KEYPAD: KeypadLayout = { cols: 14, rows: 8 };

const within = (v: unknown, lo: number, hi: number, fallback: number) =>
  typeof v === 'number' && Number.isInteger(v) && v >= lo && v <= hi ? v : fallback;

/** The shop setting "scale.keypad"; columns 2–16, rows 2–12, else 14 × 8. */
export function readKeypadLayout(raw: unknown): KeypadLayout {
  const o = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
  return { cols: within(o.cols, 2, 16, DEFAULT_KEYPAD.cols), rows: within(o.rows, 2, 12, DEFAULT_KEYPAD.rows) };
}

/** The key number of a weighed article: its PLU when all digits and above 0. */
export function scaleKeyOf(p: TillProduct): number | null {
  if (!p.scaleEnabled || p.isActive === false) return null;
  const plu = (p.plu ?? '').trim();
  if (!/^\d+$/.test(plu)) return null;
  const n = Number(plu);
  return n > 0 ? n : null;
}

/** Cells in key order (key n at index n − 1), cut after the last used key. */
export function scaleKeypadCells(products: readonly TillProduct[], layout: KeypadLayout): (TillProduct | null)[] {
  const size = layout.cols * layout.rows;
  const cells: (TillProduct | null)[] = new Array(size).fill(null);
  let last = 0;
  for (const p of products) {
    const key = scaleKeyOf(p);
    if (key === null || key > size || cells[key - 1]) continue;
    cells[key - 1] = p;
    last = Math.max(last, key);
  }
  return cells.slice(0, last);
}
