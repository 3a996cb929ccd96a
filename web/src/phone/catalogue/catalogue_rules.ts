// What the phone's catalogue and stock screens decide on their own: an
// article's stock state, the list's chips and search, the stock value at
// cost, the day's alerts, and the check of a stock adjustment.
import type { Product } from '../../data/catalog_types';
import { isService, type Batch } from '../../stock/stock_rules';
import { round } from '../../products/form/product_rules';
import { asDate } from '../kit/dates';

const EPS = 0.0001;

export type StockState = 'ok' | 'low' | 'out';

/** A service is always fine; otherwise at or below 0 is out, at or below a positive minimum is low. */
export function stockState(p: Pick<Product, 'productType' | 'stock' | 'minStock'>): StockState {
  if (p.productType === 'service') return 'ok';
  if (p.stock <= 0) return 'out';
  if (p.minStock > 0 && p.stock <= p.minStock) return 'low';
  return 'ok';
}

// ---- The list ----------------------------------------------------------------------

export const LIST_FILTERS = ['all', 'low', 'out', 'services', 'inactive'] as const;
export type ListFilter = (typeof LIST_FILTERS)[number];

/** Rows appear 30 at a time, 200 at most. */
export const PAGE_STEP = 30;
export const PAGE_MAX = 200;

export function passesFilter(p: Product, filter: ListFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'low':
      return p.isActive && stockState(p) === 'low';
    case 'out':
      return p.isActive && stockState(p) === 'out';
    case 'services':
      return isService(p);
    case 'inactive':
      return !p.isActive;
  }
}

/** Every code an article answers to: its barcodes, its main code and its packs' codes. */
export function codesOf(p: Product): string[] {
  const out = [...(p.barcodes ?? [])];
  if (p.barcode) out.push(p.barcode);
  for (const pack of p.packVariants ?? []) {
    if (pack.barcode) out.push(pack.barcode);
    out.push(...(pack.barcodes ?? []));
  }
  return out.map((c) => c.trim()).filter((c) => c !== '');
}

/** The search box: the name without case, or a code holding the text. */
export function matchesSearch(p: Product, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  return p.name.toLowerCase().includes(q) || codesOf(p).some((c) => c.toLowerCase().includes(q));
}

const collator = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });
const byName = (a: Product, b: Product) => collator.compare(a.name, b.name);

// A catalogue list is replaced, never changed in place, when an article
// changes: what is worked out over one is kept beside it, so the list opened
// again over an unchanged catalogue costs nothing however large it is.
const worked = new WeakMap<readonly Product[], Map<string, unknown>>();
const KEPT_PER_LIST = 24;

function keptFor<T>(products: readonly Product[], key: string, work: () => T): T {
  let kept = worked.get(products);
  if (!kept) {
    kept = new Map();
    worked.set(products, kept);
  }
  if (kept.has(key)) return kept.get(key) as T;
  if (kept.size >= KEPT_PER_LIST) kept.clear();
  const value = work();
  kept.set(key, value);
  return value;
}

/** The counts of the chips, over the articles the search keeps. */
export function filterCounts(products: readonly Product[], search = ''): Record<ListFilter, number> {
  return { ...keptFor(products, `counts:${search}`, () => countFilters(products, search)) };
}

function countFilters(products: readonly Product[], search: string): Record<ListFilter, number> {
  const counts = { all: 0, low: 0, out: 0, services: 0, inactive: 0 };
  for (const p of products) {
    if (!matchesSearch(p, search)) continue;
    for (const f of LIST_FILTERS) if (passesFilter(p, f)) counts[f] += 1;
  }
  return counts;
}

/**
 * The first `limit` articles by name that the chip and the search keep. Only
 * those are kept in order while the catalogue is walked once, so a catalogue
 * of 100,000 shows its first rows as soon as a small one does.
 */
export function productList(products: readonly Product[], filter: ListFilter, search: string, limit = Infinity): Product[] {
  return [...keptFor(products, `list:${filter}:${limit}:${search}`, () => firstByName(products, filter, search, limit))];
}

function firstByName(products: readonly Product[], filter: ListFilter, search: string, limit: number): Product[] {
  if (!Number.isFinite(limit)) return products.filter((p) => passesFilter(p, filter) && matchesSearch(p, search)).sort(byName);
  const out: Product[] = [];
  for (const p of products) {
    if (out.length === limit && byName(p, out[limit - 1]) >= 0) continue;
    if (!passesFilter(p, filter) || !matchesSearch(p, search)) continue;
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (byName(out[mid], p) <= 0) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, p);
    if (out.length > limit) out.pop();
  }
  return out;
}

/** Stock × cost over the active goods that have some. */
export function stockValueAtCost(products: readonly Product[]): number {
  return keptFor(products, 'value', () => valueAtCost(products));
}

function valueAtCost(products: readonly Product[]): number {
  let value = 0;
  for (const p of products) if (p.isActive && !isService(p) && p.stock > 0) value += p.stock * p.cost;
  return round(value, 2);
}

/** The article whose code is exactly the scanned or typed one (case aside). */
export function productForCode(products: readonly Product[], code: string): Product | undefined {
  const q = code.trim().toLowerCase();
  if (q === '') return undefined;
  return products.find((p) => codesOf(p).some((c) => c.toLowerCase() === q));
}

// ---- Alerts of a day ------------------------------------------------------------------

export interface ExpiringBatch {
  batch: Batch;
  /** The expiry day minus the day, in whole days (negative once past). */
  daysLeft: number;
}

export interface PhoneAlerts {
  out: Product[];
  low: Product[];
  expiring: ExpiringBatch[];
}

export const EXPIRY_DAYS = 30;

/** Whole days from `day` to `expiry`, both "YYYY-MM-DD". */
export function daysBetween(day: string, expiry: string): number {
  return Math.round((asDate(expiry.slice(0, 10)).getTime() - asDate(day).getTime()) / 86_400_000);
}

/**
 * Active articles out (by name), active articles low (by name), and batches
 * with something left of an active article expiring within 30 days of `today`,
 * soonest first.
 */
export function phoneAlerts(products: readonly Product[], batches: readonly Batch[], today: string): PhoneAlerts {
  // The articles' half is kept beside the catalogue: home works it out each
  // time it opens, and again when its batches arrive.
  const { out, low, activeIds } = keptFor(products, 'alerts', () => catalogueAlerts(products));
  const expiring = batches
    .filter((b) => b.expiryDate && b.remainingQuantity > 0 && activeIds.has(b.productId))
    .map((batch) => ({ batch, daysLeft: daysBetween(today, batch.expiryDate as string) }))
    .filter((e) => e.daysLeft <= EXPIRY_DAYS)
    .sort((a, b) => a.daysLeft - b.daysLeft);
  return { out: [...out], low: [...low], expiring };
}

function catalogueAlerts(products: readonly Product[]) {
  const out: Product[] = [];
  const low: Product[] = [];
  const activeIds = new Set<string>();
  for (const p of products) {
    if (!p.isActive) continue;
    activeIds.add(p.id);
    const state = stockState(p);
    if (state === 'out') out.push(p);
    else if (state === 'low') low.push(p);
  }
  return { out: out.sort(byName), low: low.sort(byName), activeIds };
}

// ---- Stock adjustment ---------------------------------------------------------------------

export type AdjustOp = 'add' | 'remove' | 'count';

export const OP_REASONS: Record<AdjustOp, readonly string[]> = {
  add: ['reception', 'count', 'other'],
  remove: ['loss', 'damage', 'expiry', 'gift', 'count', 'other'],
  count: ['count'],
};

/** Reasons that say something left the shelf: they never raise the stock. */
const LEAVING = new Set(['loss', 'damage', 'expiry', 'gift']);

/** A typed quantity: a decimal comma counts as a point, spaces are dropped. */
export function readQuantity(text: string): number | undefined {
  const t = text.replace(/\s/g, '').replace(',', '.');
  if (t === '' || !/^-?\d*\.?\d+$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/**
 * The change an adjustment records (rounded to 3 decimals), or undefined when
 * it is refused: no change, a reason not offered for the operation, a loss,
 * damage, expiry or gift that would raise the stock, or a stock left under 0.
 */
export function adjustmentDelta(op: AdjustOp, quantityText: string, current: number, reason: string): number | undefined {
  const q = readQuantity(quantityText);
  if (q === undefined || !OP_REASONS[op].includes(reason)) return undefined;
  const delta = op === 'add' ? q : op === 'remove' ? -q : q - current;
  if (Math.abs(delta) < EPS) return undefined;
  if (LEAVING.has(reason) && delta > 0) return undefined;
  if (current + delta < -EPS) return undefined;
  return round(delta, 3);
}

// ---- Variants ---------------------------------------------------------------------------

export interface VariantEntry {
  label: string;
  attributes: Record<string, string>;
  price: string;
  stock: string;
  code: string;
}

export type VariantProblem =
  | { kind: 'price'; name: string }
  | { kind: 'stock'; name: string }
  | { kind: 'taken'; code: string; name: string }
  | { kind: 'twice'; code: string };

/** The first problem of the variants to create: a price or stock that is no number, a code another article or variant holds. */
export function variantProblem(entries: readonly VariantEntry[], products: readonly Product[]): VariantProblem | undefined {
  const owners = new Map<string, string>();
  for (const p of products) for (const c of codesOf(p)) if (!owners.has(c)) owners.set(c, p.name);
  const typed = new Set<string>();
  for (const e of entries) {
    const price = readQuantity(e.price);
    if (price === undefined || price < 0) return { kind: 'price', name: e.label };
    const stock = e.stock.trim() === '' ? 0 : readQuantity(e.stock);
    if (stock === undefined) return { kind: 'stock', name: e.label };
    const code = e.code.trim();
    if (code === '') continue;
    if (owners.has(code)) return { kind: 'taken', code, name: owners.get(code) as string };
    if (typed.has(code)) return { kind: 'twice', code };
    typed.add(code);
  }
  return undefined;
}
