// Column layouts and sorting shared by the lists of the back office (the
// article list, contacts, purchases, returns, repairs). A list declares its
// columns; a stored layout only says order and visibility (and, for the
// article list, widths), so a column added by a later version still appears,
// at the place it is declared.
import type { SortValue } from './product_rules';

export interface DeclaredColumn {
  id: string;
  labelKey: string;
  visible: boolean;
  required?: boolean;
}

export interface LayoutEntry {
  id: string;
  visible: boolean;
  width?: number;
}

/**
 * Reads a stored layout: entries that are not objects, have no id or repeat
 * an id are dropped; a missing `visible` is true. An empty result is no layout.
 */
export function readStoredLayout(raw: unknown): LayoutEntry[] | null {
  if (!Array.isArray(raw)) return null;
  const seen = new Set<string>();
  const out: LayoutEntry[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const r = item as Record<string, unknown>;
    if (typeof r.id !== 'string' || r.id === '' || seen.has(r.id)) continue;
    seen.add(r.id);
    const entry: LayoutEntry = { id: r.id, visible: r.visible !== false };
    if (typeof r.width === 'number' && Number.isFinite(r.width)) entry.width = r.width;
    out.push(entry);
  }
  return out.length ? out : null;
}

/**
 * The layout in force: stored entries that are declared come first in stored
 * order (required columns always visible); each declared column missing from
 * it goes just after the nearest column declared before it that is already
 * placed, or first when there is none.
 */
export function mergeLayout(declared: readonly DeclaredColumn[], stored: readonly LayoutEntry[] | null): LayoutEntry[] {
  const byId = new Map(declared.map((c) => [c.id, c]));
  if (!stored) return declared.map((c) => ({ id: c.id, visible: c.visible || !!c.required }));
  const out: LayoutEntry[] = [];
  const placed = new Set<string>();
  for (const s of stored) {
    const d = byId.get(s.id);
    if (!d || placed.has(s.id)) continue;
    placed.add(s.id);
    out.push({ ...s, visible: s.visible || !!d.required });
  }
  declared.forEach((d, i) => {
    if (placed.has(d.id)) return;
    let at = 0;
    for (let j = i - 1; j >= 0; j -= 1) {
      const k = out.findIndex((e) => e.id === declared[j].id);
      if (k !== -1) {
        at = k + 1;
        break;
      }
    }
    out.splice(at, 0, { id: d.id, visible: d.visible || !!d.required });
    placed.add(d.id);
  });
  return out;
}

/** Moves one entry by `step`, clamped to the list's ends. */
export function moveColumn(layout: readonly LayoutEntry[], id: string, step: number): LayoutEntry[] {
  const from = layout.findIndex((e) => e.id === id);
  if (from === -1) return [...layout];
  const to = Math.max(0, Math.min(layout.length - 1, from + step));
  const out = [...layout];
  const [e] = out.splice(from, 1);
  out.splice(to, 0, e);
  return out;
}

// ---- Sorting ------------------------------------------------------------------

export type SortDir = 'asc' | 'desc';
export interface SortState {
  column: string;
  dir: SortDir;
}

const isEmpty = (v: SortValue) => v === null || v === '';

export function makeTextCompare(locale: string): (a: string, b: string) => number {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  return collator.compare;
}

/** Two non-empty values: numbers numerically, anything else as text. */
export function compareValues(a: SortValue, b: SortValue, text: (a: string, b: string) => number): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return text(String(a), String(b));
}

/**
 * The positions of `rows` in sorted order: empty values last in both
 * directions, keeping their order; ties keep the list's order.
 */
export function sortedOrder<T>(rows: readonly T[], value: (row: T) => SortValue, dir: SortDir, locale = 'fr'): number[] {
  const text = makeTextCompare(locale);
  const filled: { i: number; v: SortValue }[] = [];
  const empty: number[] = [];
  rows.forEach((row, i) => {
    const v = value(row);
    if (isEmpty(v)) empty.push(i);
    else filled.push({ i, v });
  });
  const sign = dir === 'asc' ? 1 : -1;
  filled.sort((x, y) => sign * compareValues(x.v, y.v, text) || x.i - y.i);
  return [...filled.map((f) => f.i), ...empty];
}

export function sortRows<T>(rows: readonly T[], value: (row: T) => SortValue, dir: SortDir, locale = 'fr'): T[] {
  return sortedOrder(rows, value, dir, locale).map((i) => rows[i]);
}

/**
 * A header click on the generic lists: another column sorts in its starting
 * direction; the sorted column in its starting direction reverses; a further
 * click removes the sort.
 */
export function nextGenericSort(current: SortState | null, column: string, start: SortDir = 'asc'): SortState | null {
  if (!current || current.column !== column) return { column, dir: start };
  if (current.dir === start) return { column, dir: start === 'asc' ? 'desc' : 'asc' };
  return null;
}

/** A header click on the article list: the sorted column flips, another sorts ascending. */
export function nextArticleSort(current: SortState, column: string): SortState {
  if (current.column === column) return { column, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { column, dir: 'asc' };
}
