// The rules of the article list that do not depend on the page: folding for
// search, unit kind, state, margin, the search index, filters and the
// sort values. Pure functions, so that they can be tested by tables and
// measured on a large catalogue.
import type { Product } from '../data/catalog_types';

/** Unicode decomposition, combining marks removed, lower case, trimmed. */
export function fold(text: string | null | undefined): string {
  if (!text) return '';
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim();
}

export type UnitKind = 'piece' | 'weight' | 'volume';

export function unitKind(unit: string | null | undefined): UnitKind {
  const u = (unit ?? '').trim().toLowerCase();
  if (u === 'kg' || u === 'g') return 'weight';
  if (u === 'l' || u === 'ml') return 'volume';
  return 'piece';
}

export const isService = (p: Pick<Product, 'productType'>) => p.productType === 'service';

/** (net price − cost) / cost × 100, only when cost > 0. */
export function marginOf(p: Pick<Product, 'price' | 'cost' | 'vatRate'>): number | null {
  if (!(p.cost > 0)) return null;
  const net = p.price / (1 + (p.vatRate || 0) / 100);
  return ((net - p.cost) / p.cost) * 100;
}

export type ArticleState = 'incomplete' | 'out' | 'low' | 'belowTarget' | 'ok';

export const STATE_RANK: Record<ArticleState, number> = { incomplete: 0, out: 1, low: 2, belowTarget: 3, ok: 4 };

export function articleState(p: Product): ArticleState {
  if (!(p.price > 0)) return 'incomplete';
  const service = isService(p);
  if (!service && p.stock <= 0) return 'out';
  if (!service && p.minStock > 0 && p.stock <= p.minStock) return 'low';
  if (isBelowTarget(p)) return 'belowTarget';
  return 'ok';
}

function isBelowTarget(p: Product): boolean {
  if (p.targetMargin === null || p.targetMargin === undefined) return false;
  const m = marginOf(p);
  return m !== null && m < p.targetMargin;
}

/** Every code of the article: its list, the single code and the metadata codes, trimmed, each once. */
export function codesOf(p: Pick<Product, 'barcodes' | 'barcode' | 'barcodeMetadata'>): string[] {
  const out: string[] = [];
  const add = (c: unknown) => {
    if (typeof c !== 'string') return;
    const t = c.trim();
    if (t !== '' && !out.includes(t)) out.push(t);
  };
  for (const c of p.barcodes ?? []) add(c);
  add(p.barcode);
  for (const m of p.barcodeMetadata ?? []) add(m?.code);
  return out;
}

/** Whether the article carries any code (without building the list). */
export function hasAnyCode(p: Pick<Product, 'barcodes' | 'barcode' | 'barcodeMetadata'>): boolean {
  for (const c of p.barcodes ?? []) if (typeof c === 'string' && c.trim() !== '') return true;
  if (typeof p.barcode === 'string' && p.barcode.trim() !== '') return true;
  for (const m of p.barcodeMetadata ?? []) if (typeof m?.code === 'string' && m.code.trim() !== '') return true;
  return false;
}

/** The code shown in the list: the primary entry's, else the first code. */
export function primaryCode(p: Product): string {
  const meta = (p.barcodeMetadata ?? []).find((m) => m.primary && m.code.trim() !== '');
  return meta ? meta.code.trim() : (codesOf(p)[0] ?? '');
}

// ---- Search -------------------------------------------------------------------

/** What one article offers to the search box, computed once per record. */
export interface SearchEntry {
  /** Folded name, sku, short label, brand and family, separated by a character no query holds. */
  folded: string;
  /** Raw codes and the PLU. */
  raw: string;
}

const SEP = '\u0001';

/**
 * Keeps a value computed from a record on the record itself, hidden (not
 * enumerable, so neither copies nor JSON carry it). Records are replaced,
 * never changed in place, so the value stays true. A WeakMap would do the
 * same but costs several times more per lookup on a large catalogue.
 */
function remembered<T>(p: Product, slot: symbol, make: () => T): T {
  const held = (p as unknown as Record<symbol, T | undefined>)[slot];
  if (held !== undefined) return held;
  const value = make();
  try {
    Object.defineProperty(p, slot, { value, enumerable: false, writable: false, configurable: true });
  } catch {
    // a frozen record: computed again next time
  }
  return value;
}

const SEARCH_SLOT = Symbol('search');

export function searchEntry(p: Product): SearchEntry {
  return remembered(p, SEARCH_SLOT, () => ({
    folded: [fold(p.name), fold(p.sku), fold(p.shortLabel), fold(p.brand), fold(p.category)].join(SEP),
    raw: [...codesOf(p), p.plu ?? ''].join(SEP),
  }));
}

export interface Query {
  folded: string;
  raw: string;
}

export function makeQuery(text: string): Query {
  return { folded: fold(text), raw: text.trim() };
}

/** An empty query matches everything. */
export function matchesQuery(entry: SearchEntry, q: Query): boolean {
  if (q.raw === '') return true;
  return (q.folded !== '' && entry.folded.includes(q.folded)) || entry.raw.includes(q.raw);
}

export function matchesSearch(p: Product, text: string): boolean {
  return matchesQuery(searchEntry(p), makeQuery(text));
}

// ---- Filters --------------------------------------------------------------------

export type StateFilter = 'all' | 'toOrder' | 'out' | 'belowTarget' | 'noPrice' | 'noCost' | 'noBarcode';
export const STATE_FILTERS: readonly StateFilter[] = ['all', 'toOrder', 'out', 'belowTarget', 'noPrice', 'noCost', 'noBarcode'];

export interface Filters {
  family: string | null;
  brand: string;
  aisle: string;
  supplier: string;
  state: StateFilter;
  compositeOnly: boolean;
  serviceOnly: boolean;
  weightOnly: boolean;
}

export const EMPTY_FILTERS: Filters = {
  family: null,
  brand: 'all',
  aisle: 'all',
  supplier: 'all',
  state: 'all',
  compositeOnly: false,
  serviceOnly: false,
  weightOnly: false,
};

export const NONE_KEY = '__none';

/** The key of a brand, aisle or supplier value: trimmed and lower-cased; empty is "__none". */
export function refKey(value: string | null | undefined, locale = 'fr'): string {
  const t = (value ?? '').trim();
  return t === '' ? NONE_KEY : t.toLocaleLowerCase(locale);
}

interface FilterKeys {
  brand: string;
  aisle: string;
  supplier: string;
}
const KEYS_SLOT = Symbol('keys');

/** The brand, aisle and supplier keys of an article, computed once per record. */
export function keysOf(p: Product, locale = 'fr'): FilterKeys {
  return remembered(p, KEYS_SLOT, () => ({
    brand: refKey(p.brand, locale),
    aisle: refKey(p.shelf, locale),
    supplier: refKey(p.supplier, locale),
  }));
}

export function passesState(p: Product, state: StateFilter): boolean {
  switch (state) {
    case 'all':
      return true;
    case 'toOrder':
      return !isService(p) && (p.stock <= 0 || (p.minStock > 0 && p.stock <= p.minStock));
    case 'out':
      return !isService(p) && p.stock <= 0;
    case 'belowTarget':
      return p.price > 0 && isBelowTarget(p);
    case 'noPrice':
      return !(p.price > 0);
    case 'noCost':
      return !(p.cost > 0);
    case 'noBarcode':
      return !hasAnyCode(p);
  }
}

/** The compiled filter set: family descendants resolved once, then one test per article. */
export function compileFilters(
  f: Filters,
  familyBranch: (id: string) => ReadonlySet<string>,
  isComposite: (p: Product) => boolean = () => false,
  locale = 'fr',
): (p: Product) => boolean {
  const family = f.family === null ? null : familyBranch(f.family);
  const tests: ((p: Product) => boolean)[] = [];
  if (family) tests.push((p) => p.familyId !== null && family.has(p.familyId));
  if (f.brand !== 'all') tests.push((p) => keysOf(p, locale).brand === f.brand);
  if (f.aisle !== 'all') tests.push((p) => keysOf(p, locale).aisle === f.aisle);
  if (f.supplier !== 'all') tests.push((p) => keysOf(p, locale).supplier === f.supplier);
  if (f.state !== 'all') tests.push((p) => passesState(p, f.state));
  if (f.compositeOnly) tests.push(isComposite);
  if (f.serviceOnly) tests.push(isService);
  if (f.weightOnly) tests.push((p) => unitKind(p.unit) === 'weight');
  if (tests.length === 0) return () => true;
  return (p) => {
    for (const t of tests) if (!t(p)) return false;
    return true;
  };
}

export function filtersEqual(a: Filters, b: Filters): boolean {
  return (
    a.family === b.family &&
    a.brand === b.brand &&
    a.aisle === b.aisle &&
    a.supplier === b.supplier &&
    a.state === b.state &&
    a.compositeOnly === b.compositeOnly &&
    a.serviceOnly === b.serviceOnly &&
    a.weightOnly === b.weightOnly
  );
}

export function normalizeFilters(raw: unknown): Filters {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : 'all');
  return {
    family: typeof r.family === 'string' && r.family !== '' ? r.family : null,
    brand: text(r.brand),
    aisle: text(r.aisle),
    supplier: text(r.supplier),
    state: STATE_FILTERS.includes(r.state as StateFilter) ? (r.state as StateFilter) : 'all',
    compositeOnly: r.compositeOnly === true,
    serviceOnly: r.serviceOnly === true,
    weightOnly: r.weightOnly === true,
  };
}

// ---- Sort values ------------------------------------------------------------------

export type SortValue = number | string | null;

const trimmed = (v: string | null | undefined): SortValue => {
  const t = (v ?? '').trim();
  return t === '' ? null : t;
};

/** The value an article gives to a sort column; null is an empty value (always last). */
export function sortValue(p: Product, column: string): SortValue {
  const service = isService(p);
  switch (column) {
    case 'state':
      return STATE_RANK[articleState(p)];
    case 'barcode':
      return trimmed(primaryCode(p));
    case 'name':
      return trimmed(p.name);
    case 'category':
      return trimmed(p.category);
    case 'unit':
      return trimmed(p.unit);
    case 'stock':
      return service ? null : p.stock;
    case 'cost':
      return p.cost === 0 ? null : p.cost;
    case 'price':
      return p.price;
    case 'margin':
      return p.price <= 0 ? null : marginOf(p);
    case 'plu': {
      const t = (p.plu ?? '').trim();
      if (t === '') return null;
      return /^\d+$/.test(t) ? Number(t) : t;
    }
    case 'buyValue':
      return service ? 0 : Math.max(0, p.stock) * p.cost;
    case 'sellValue':
      return service ? 0 : Math.max(0, p.stock) * p.price;
    case 'brand':
      return trimmed(p.brand);
    case 'supplier':
      return trimmed(p.supplier);
    case 'sku':
      return trimmed(p.sku);
    case 'minStock':
      return service || !(p.minStock > 0) ? null : p.minStock;
    default:
      return null;
  }
}

// ---- Stats strip ------------------------------------------------------------------------

export interface CatalogueStats {
  count: number;
  weighed: number;
  buyValue: number;
  sellValue: number;
  /** round(buy / sell × 100), null without a sale value. */
  buyRatio: number | null;
  shelfMargin: number;
  /** Shelf margin over the buy value in percent, null without a buy value. */
  shelfMarginPercent: number | null;
  out: number;
  low: number;
  withoutCode: number;
}

export function catalogueStats(list: readonly Product[]): CatalogueStats {
  let weighed = 0;
  let buy = 0;
  let sell = 0;
  let net = 0;
  let out = 0;
  let low = 0;
  let withoutCode = 0;
  for (const p of list) {
    if (p.scaleEnabled) weighed += 1;
    const st = articleState(p);
    if (st === 'out') out += 1;
    else if (st === 'low') low += 1;
    if (!hasAnyCode(p)) withoutCode += 1;
    if (isService(p)) continue;
    const qty = Math.max(0, p.stock);
    buy += qty * p.cost;
    sell += qty * p.price;
    net += (qty * p.price) / (1 + (p.vatRate || 0) / 100);
  }
  const shelfMargin = net - buy;
  return {
    count: list.length,
    weighed,
    buyValue: buy,
    sellValue: sell,
    buyRatio: sell > 0 ? Math.round((buy / sell) * 100) : null,
    shelfMargin,
    shelfMarginPercent: buy > 0 ? (shelfMargin / buy) * 100 : null,
    out,
    low,
    withoutCode,
  };
}
