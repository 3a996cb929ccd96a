// The lines of a cart as the successive states of the cart share them. A
// scan adds its line at the end, or raises the quantity of the line it
// repeats, without copying the others: the newest state grows one store in
// place, and an older state (kept for undo) still reads its own lines, since
// it sees only the positions it had and the values they held then. Each
// state is read as an array of its own, made the first time it is asked for.
import type { CartItem } from './cart_types';

interface Replaced {
  /** The stamp of the change that replaced the value. */
  stamp: number;
  /** The value before that change. */
  line: CartItem;
}

/** Values replaced in a store before it is copied afresh: beyond this, reading old states would slow down. */
const MAX_REPLACED = 64;

export interface LineStore {
  /** The newest value at each position. */
  slots: CartItem[];
  /** The first position of each id (lines never move within a store). */
  firstAt: Map<string, number>;
  /** The earlier values of the positions changed in place, oldest first. */
  replaced: Map<number, Replaced[]>;
  replacedCount: number;
  /** The stamp of the newest state: only that state may change the store in place. */
  stamp: number;
}

/**
 * One state of the lines: the first `count` positions of `store` as they
 * were at `stamp`, or, without a store, the array `cached` as it is.
 */
export interface LineVersion {
  readonly store: LineStore | null;
  readonly count: number;
  readonly stamp: number;
  /** The lines as an array once made; never changed afterwards. */
  cached: CartItem[] | null;
}

/** A state of `lines` alone; the array is the caller's and must not be changed afterwards. */
export const plainLines = (lines: CartItem[]): LineVersion => ({ store: null, count: lines.length, stamp: 0, cached: lines });

function storeOf(lines: readonly CartItem[]): LineStore {
  const firstAt = new Map<string, number>();
  for (let i = 0; i < lines.length; i += 1) if (!firstAt.has(lines[i].id)) firstAt.set(lines[i].id, i);
  return { slots: lines.slice(), firstAt, replaced: new Map(), replacedCount: 0, stamp: 0 };
}

/** The lines of `v` as an array, made once per state. */
export function linesOf(v: LineVersion): CartItem[] {
  if (v.cached) return v.cached;
  const store = v.store!;
  const out = store.slots.slice(0, v.count);
  if (v.stamp !== store.stamp) for (const at of store.replaced.keys()) if (at < v.count) out[at] = valueAt(store, v, at);
  v.cached = out;
  return out;
}

function valueAt(store: LineStore, v: LineVersion, at: number): CartItem {
  if (v.stamp !== store.stamp) {
    const earlier = store.replaced.get(at);
    if (earlier) for (const r of earlier) if (r.stamp > v.stamp) return r.line;
  }
  return store.slots[at];
}

/** The line at `at` (0 ≤ at < count). */
export const lineAt = (v: LineVersion, at: number): CartItem => (v.cached ? v.cached[at] : valueAt(v.store!, v, at));

/** The position of the first line of `id` in `v`, or -1. */
export const positionOf = (v: LineVersion, id: string | null): number => findPosition(v.store, v.count, v.cached, id);

/** `positionOf` for a state given by its parts. */
export function findPosition(store: LineStore | null, count: number, cached: CartItem[] | null, id: string | null): number {
  if (id === null) return -1;
  if (!store) return cached!.findIndex((l) => l.id === id);
  const at = store.firstAt.get(id);
  return at !== undefined && at < count ? at : -1;
}

/** The store `v` may change in place: its own when `v` is its newest state, else a copy of its lines. */
function growable(v: LineVersion): LineStore {
  const store = v.store;
  if (store && store.stamp === v.stamp) return store;
  return storeOf(linesOf(v));
}

/**
 * Puts `line` after the lines of `v`; the new state is the first
 * `v.count + 1` positions of the returned store at its stamp. `newId`
 * says that `v` holds no line of that id (`positionOf` gave -1), which
 * spares a look-up.
 */
export function appendLine(v: LineVersion, line: CartItem, newId = false): LineStore {
  const store = growable(v);
  store.slots.push(line);
  if (newId || !store.firstAt.has(line.id)) store.firstAt.set(line.id, v.count);
  store.stamp += 1;
  return store;
}

/**
 * `appendLine` for a line whose id `v` does not hold yet, when `v` is the
 * newest state of its store: the one look-up of the id both checks and
 * places it. Null (and nothing changed) otherwise.
 */
export function appendNewLine(v: LineVersion, line: CartItem): LineStore | null {
  const store = v.store;
  if (!store || store.stamp !== v.stamp || store.firstAt.get(line.id) !== undefined) return null;
  store.slots.push(line);
  store.firstAt.set(line.id, v.count);
  store.stamp += 1;
  return store;
}

/**
 * Puts `line` in place of the one at `at`; the new state is the first
 * `v.count` positions of the returned store at its stamp.
 */
export function replaceLine(v: LineVersion, at: number, line: CartItem): LineStore {
  let store = growable(v);
  if (store.replacedCount >= MAX_REPLACED) store = storeOf(store.slots);
  const stamp = store.stamp + 1;
  const entry = { stamp, line: store.slots[at] };
  const earlier = store.replaced.get(at);
  if (earlier) earlier.push(entry);
  else store.replaced.set(at, [entry]);
  store.replacedCount += 1;
  store.slots[at] = line;
  store.stamp = stamp;
  return store;
}

/** The same lines, compared by reference first and by content where references differ. */
export function sameLines(a: LineVersion, b: LineVersion): boolean {
  if (a === b || (a.cached !== null && a.cached === b.cached)) return true;
  if (a.count !== b.count) return false;
  const store = a.store;
  if (store && store === b.store) {
    // Two states of one store differ only where a value was replaced.
    for (const at of store.replaced.keys()) if (at < a.count && !sameLine(lineAt(a, at), lineAt(b, at))) return false;
    return true;
  }
  for (let i = 0; i < a.count; i += 1) if (!sameLine(lineAt(a, i), lineAt(b, i))) return false;
  return true;
}

// Two finite numbers that differ make different texts: the quantity most
// often tells two lines apart without writing them out.
const differ = (x: unknown, y: unknown) => typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) && x !== y;
const sameLine = (a: CartItem, b: CartItem) => a === b || (!differ(a.quantity, b.quantity) && !differ(a.price, b.price) && JSON.stringify(a) === JSON.stringify(b));
