// Laying out the scale's keypad: the key number of a scale article is its
// PLU, so every placement is a change of PLUs. These rules answer the
// articles whose key changes; the screen saves them.
import type { Product } from '../data/catalog_types';
import { isScaleArticle, scaleKey } from '../shell/scales/scale_file';
import { marginOf } from '../products/product_rules';

const keyed = (p: Product, key: number | undefined): Product => ({ ...p, plu: key === undefined ? '' : String(key) });

/** The keys held by scale articles other than those of `except`. */
function heldKeys(products: readonly Product[], except: ReadonlySet<string>): Set<number> {
  const held = new Set<number>();
  for (const p of products) {
    if (except.has(p.id) || !isScaleArticle(p)) continue;
    const k = scaleKey(p);
    if (k !== undefined) held.add(k);
  }
  return held;
}

/**
 * Places several articles from key `start`: consecutive numbers upwards,
 * skipping those held by other articles, stopping at the grid's last key.
 * Answers the changed articles and how many found no key.
 */
export function placeFrom(products: readonly Product[], ids: readonly string[], start: number, lastKey: number): { changed: Product[]; left: number } {
  const movers = ids.map((id) => products.find((p) => p.id === id)).filter((p): p is Product => !!p);
  if (!Number.isInteger(start) || start < 1) return { changed: [], left: movers.length };
  const held = heldKeys(products, new Set(movers.map((p) => p.id)));
  const changed: Product[] = [];
  let key = start;
  let placed = 0;
  for (const p of movers) {
    while (key <= lastKey && held.has(key)) key += 1;
    if (key > lastKey) break;
    if (scaleKey(p) !== key) changed.push(keyed(p, key));
    placed += 1;
    key += 1;
  }
  return { changed, left: movers.length - placed };
}

/**
 * "Tout placer": every listed article gets a free number counting up from 1
 * (articles that have a key keep it), in name order.
 */
export function placeAll(products: readonly Product[], listed: readonly Product[]): Product[] {
  const ids = new Set(listed.map((p) => p.id));
  const held = heldKeys(products, ids);
  const out: Product[] = [];
  let key = 1;
  for (const p of [...listed].sort((a, b) => a.name.localeCompare(b.name, 'fr', { sensitivity: 'base' }))) {
    while (held.has(key)) key += 1;
    out.push(keyed(p, key));
    key += 1;
  }
  return out;
}

/** The articles on the given keys, their keys cleared (they go back to the list). */
export function clearKeys(products: readonly Product[], keys: ReadonlySet<number>): Product[] {
  return products.filter((p) => isScaleArticle(p) && keys.has(scaleKey(p) ?? 0)).map((p) => keyed(p, undefined));
}

/** The articles on the given keys, taken off the scale (their key is kept for a later return). */
export function offTheScale(products: readonly Product[], keys: ReadonlySet<number>): Product[] {
  return products.filter((p) => isScaleArticle(p) && keys.has(scaleKey(p) ?? 0)).map((p) => ({ ...p, scaleEnabled: false }));
}

/**
 * What dropping or placing `moverId` on `key` does to the article there:
 * a swap when the mover comes from a key, a replacement (back to the list)
 * when it comes from the list; nothing when the key is free or its own.
 */
export function targetEffect(products: readonly Product[], moverId: string, key: number): { kind: 'swap' | 'replace'; name: string } | null {
  const mover = products.find((p) => p.id === moverId);
  if (!mover) return null;
  const holder = products.find((p) => p.id !== moverId && isScaleArticle(p) && scaleKey(p) === key);
  if (!holder || scaleKey(mover) === key) return null;
  return { kind: scaleKey(mover) === undefined ? 'replace' : 'swap', name: holder.name };
}

export const TO_PLACE_SORTS = ['name', 'cost', 'price', 'margin', 'stock'] as const;
export type ToPlaceSort = (typeof TO_PLACE_SORTS)[number];

/** The articles to place by name, or by cost, price, margin or stock, largest first (then by name). */
export function sortedToPlace(list: readonly Product[], by: ToPlaceSort): Product[] {
  const byName = (a: Product, b: Product) => a.name.localeCompare(b.name);
  if (by === 'name') return [...list].sort(byName);
  const value = (p: Product): number => {
    const v = by === 'margin' ? marginOf(p) : p[by];
    return typeof v === 'number' && Number.isFinite(v) ? v : -Infinity;
  };
  return [...list].sort((a, b) => value(b) - value(a) || byName(a, b));
}

/** A drag resting this long near an edge of the visible keys scrolls them. */
export const AUTO_SCROLL_DELAY_MS = 350;
/** How near an edge the pointer counts as resting on it. */
export const AUTO_SCROLL_EDGE_PX = 40;
/** Pixels scrolled a frame once the wait is over. */
export const AUTO_SCROLL_STEP_PX = 14;

/** Which edge of the visible band from `top` to `bottom` the pointer at `y` rests near: up (−1), down (1) or neither (0). */
export function edgeNear(y: number, top: number, bottom: number): -1 | 0 | 1 {
  if (y <= top + AUTO_SCROLL_EDGE_PX) return -1;
  if (y >= bottom - AUTO_SCROLL_EDGE_PX) return 1;
  return 0;
}

/** How far to scroll this frame: nothing until the pointer has rested near the edge for the delay. */
export function autoScrollStep(edge: -1 | 0 | 1, restingSince: number | null, now: number): number {
  if (edge === 0 || restingSince === null || now - restingSince < AUTO_SCROLL_DELAY_MS) return 0;
  return edge * AUTO_SCROLL_STEP_PX;
}
