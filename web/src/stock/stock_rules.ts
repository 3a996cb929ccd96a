// The pure rules of the stock tab: reasons, dates, alerts, losses of a month,
// serial numbers, stocktake approval and the adjustment check.
import type { Product } from '../data/catalog_types';

export interface Movement {
  id: string;
  created_at: string;
  product_id: string;
  product_name: string;
  delta: number;
  reason: string;
  note: string | null;
  user_name: string;
  source_type: string;
  cost_value?: number;
}

export interface Batch {
  id: number | null;
  productId: string;
  productName: string | null;
  initialQuantity: number;
  remainingQuantity: number;
  unitCost: number;
  supplierName: string | null;
  expiryDate: string | null;
  purchaseId: string | null;
  createdAt: string;
}

export interface StocktakeSession {
  id: string;
  name: string;
  status: 'counting' | 'review' | 'posted' | 'cancelled' | string;
  scopeKind: string;
  scopeName: string | null;
  blindCount: boolean;
  lineCount: number;
  countedCount: number;
  varianceCount: number;
  varianceValue: number | null;
}

export interface StocktakeLine {
  productId: string;
  productName: string;
  sku: string | null;
  expectedQuantity: number | null;
  countedQuantity: number | null;
  variance: number | null;
  varianceReason: string | null;
  countedByName: string | null;
}

export interface SerialUnit {
  productId: string;
  productName: string;
  serial: string;
  status: 'in_stock' | 'sold' | string;
  receivedAt: string;
  soldAt: string | null;
  saleId: string | null;
  customerName: string | null;
  warrantyUntil: string | null;
}

/** The reasons an adjustment may carry, in the order the dialogs offer them. */
export const ADJUST_REASONS = ['count', 'damage', 'expiry', 'theft', 'correction', 'other'] as const;
export const LOSS_REASONS = ['damage', 'expiry', 'theft', 'other'] as const;
/** Reasons of the journal that have a text; any other is shown as written. */
export const KNOWN_REASONS = new Set<string>([
  ...ADJUST_REASONS,
  'sale',
  'purchase',
  'reception',
  'customer_return',
  'supplier_return',
  'gift',
  'loss',
  'opening_balance',
  'import',
  'assembly_build',
  'assembly_build_component',
  'assembly_break',
  'assembly_break_component',
]);

/** A movement recorded before the journal existed carries this date. */
export const BEFORE_JOURNAL = '1970-01-01T00:00:00Z';
const EPS = 0.0001;

export const isService = (p: Product) => p.productType === 'service';

/** True for a real calendar date written YYYY-MM-DD. */
export function isCalendarDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

/** What an expiry field sends: null to clear, the date, or the refusal key. */
export function expiryInput(text: string): { ok: true; value: string | null } | { ok: false } {
  const v = text.trim();
  if (v === '') return { ok: true, value: null };
  return isCalendarDate(v) ? { ok: true, value: v } : { ok: false };
}

/** Only a batch with an id and something left can have its expiry corrected. */
export const expiryEditable = (b: Batch) => b.id !== null && b.remainingQuantity > EPS;

/** An adjustment goes out only with an article and a finite change of at least 0.0001. */
export function adjustable(productId: string, delta: number | undefined): boolean {
  return productId !== '' && delta !== undefined && Number.isFinite(delta) && Math.abs(delta) >= EPS;
}

/** Days until an expiry date, counted up: a batch expiring in 1 hour has 1 day left. */
export function daysUntil(expiry: string, now: Date): number {
  return Math.ceil((new Date(`${expiry}T00:00:00`).getTime() - now.getTime()) / 86_400_000);
}

export interface Alerts {
  out: Product[];
  low: Product[];
  expiring: Batch[];
  count: number;
}

/**
 * Out of stock is at or below 0 (a negative stock is out too), low is above 0
 * and at or below the minimum; batches with something left expiring within 30
 * days count as well.
 */
export function stockAlerts(products: readonly Product[], batches: readonly Batch[], now: Date): Alerts {
  const goods = products.filter((p) => !isService(p));
  const out = goods.filter((p) => p.stock <= 0);
  const low = goods.filter((p) => p.stock > 0 && p.stock <= p.minStock);
  const expiring = batches.filter((b) => b.remainingQuantity > 0 && b.expiryDate && daysUntil(b.expiryDate, now) <= 30);
  return { out, low, expiring, count: out.length + low.length + expiring.length };
}

export interface Summary {
  articles: number;
  low: number;
  value: number;
}

export function stockSummary(products: readonly Product[]): Summary {
  let low = 0;
  let value = 0;
  for (const p of products) {
    if (!isService(p) && p.stock <= p.minStock) low += 1;
    value += p.stock * p.cost;
  }
  return { articles: products.length, low, value };
}

// ---- Losses ---------------------------------------------------------------------------------

/** A month as "YYYY-MM". */
export type Month = string;

export function monthOf(d: Date): Month {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}

export function shiftMonth(m: Month, step: number): Month {
  const [y, mo] = m.split('-').map(Number);
  const d = new Date(y, mo - 1 + step, 1);
  return monthOf(d);
}

export interface Loss {
  id: string;
  date: string;
  productName: string;
  quantity: number;
  cost: number;
  reason: string;
  family: string;
  note: string | null;
  user: string;
}

const inInstants = (at: number, from: number, to: number): boolean => at >= from && at < to;

/** The stock that left without a sale in `month`: adjustments and stocktakes going down, newest first. */
export function monthLosses(movements: readonly Movement[], byId: ReadonlyMap<string, Product>, month: Month): Loss[] {
  const out: Loss[] = [];
  // The month's bounds on this PC's calendar, as instants: one number compare per line.
  const [y, mo] = month.split('-').map(Number);
  const from = new Date(y, mo - 1, 1);
  const to = new Date(y, mo, 1);
  const [fromMs, toMs, fromIso, toIso] = [from.getTime(), to.getTime(), from.toISOString(), to.toISOString()];
  for (let i = 0; i < movements.length; i += 1) {
    const m = movements[i];
    if (m.delta >= 0) continue;
    const s = m.created_at;
    // The core writes UTC stamps ("…Z"): those compare as text; any other form
    // is parsed. Both tests are plain values taken side by side, so the loop
    // stays one straight pass over the lines that went down.
    const inside = s >= fromIso && s < toIso;
    const utc = s.length >= 20 && s.charCodeAt(s.length - 1) === 90 && s.charCodeAt(10) === 84;
    if (utc ? !inside : !inInstants(Date.parse(s), fromMs, toMs)) continue;
    if (m.source_type !== 'adjustment' && m.source_type !== 'stocktake') continue;
    if (s === BEFORE_JOURNAL) continue;
    const p = byId.get(m.product_id);
    const quantity = Math.abs(m.delta);
    out.push({
      id: m.id,
      date: m.created_at,
      productName: m.product_name,
      quantity,
      cost: m.cost_value ?? quantity * (p?.cost ?? 0),
      reason: m.reason,
      family: p?.category ?? '',
      note: m.note,
      user: m.user_name,
    });
  }
  return out.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

export interface LossGroup {
  key: string;
  count: number;
  cost: number;
  share: number;
}

/** Losses grouped by `keyOf`, the dearest first, then by key; share in whole percent of the month. */
export function groupLosses(losses: readonly Loss[], keyOf: (l: Loss) => string): LossGroup[] {
  const total = losses.reduce((s, l) => s + l.cost, 0);
  const groups = new Map<string, LossGroup>();
  for (const l of losses) {
    const key = keyOf(l);
    const g = groups.get(key) ?? { key, count: 0, cost: 0, share: 0 };
    g.count += 1;
    g.cost += l.cost;
    groups.set(key, g);
  }
  return [...groups.values()]
    .map((g) => ({ ...g, share: total > 0 ? Math.round((g.cost / total) * 100) : 0 }))
    .sort((a, b) => b.cost - a.cost || a.key.localeCompare(b.key));
}

/** A typed quantity to take out: a comma reads as a point; the key of the refusal, if any. */
export function lossQuantity(typed: string, stock: number): { ok: true; value: number } | { ok: false; key: 'positive' | 'tooMuch' } {
  const n = Number(typed.trim().replace(',', '.'));
  if (typed.trim() === '' || !Number.isFinite(n) || n <= 0) return { ok: false, key: 'positive' };
  if (n > stock + 1e-9) return { ok: false, key: 'tooMuch' };
  return { ok: true, value: n };
}

// ---- Serial numbers -----------------------------------------------------------------------

export const normalizeSerial = (s: string) => s.replace(/\s+/g, '').toUpperCase();

/** Numbers typed one a line (or split by commas, semicolons), each normalised, empties dropped. */
export function splitSerials(text: string): string[] {
  return text
    .split(/[\r\n,;]+/)
    .map(normalizeSerial)
    .filter((s) => s !== '');
}

/** A warranty holds up to and including its end date. */
export function warrantyActive(until: string, today: string): boolean {
  return until.slice(0, 10) >= today;
}

export function localDay(d: Date): string {
  return `${monthOf(d)}-${String(d.getDate()).padStart(2, '0')}`;
}

// ---- Stocktakes ---------------------------------------------------------------------------

export const hasVariance = (l: StocktakeLine) => l.variance !== null && Math.abs(l.variance) >= EPS;

/** Every variance line must carry a reason before the stocktake can be approved. */
export function canApprove(session: StocktakeSession, lines: readonly StocktakeLine[]): boolean {
  const explained = lines.filter((l) => hasVariance(l) && (l.varianceReason ?? '').trim() !== '').length;
  return session.status === 'review' && session.varianceCount <= explained;
}

/** Lines matching a search over name, reference, id and the article's codes. */
export function searchLines(lines: readonly StocktakeLine[], query: string, byId: ReadonlyMap<string, Product>): StocktakeLine[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...lines];
  return lines.filter((l) => {
    const codes = byId.get(l.productId)?.barcodes ?? [];
    return [l.productName, l.sku ?? '', l.productId, ...codes].some((v) => v.toLowerCase().includes(q));
  });
}

// ---- Articles chosen for a stocktake ------------------------------------------------------

/** The articles a stocktake can count: active articles whose stock is kept. */
export const countable = (p: Product) => p.productType === 'stock' && p.isActive;

/**
 * The article a scanned or typed code names exactly (a barcode, the reference
 * or the id, case aside), else the only countable article the text finds.
 */
export function articleForCode(products: readonly Product[], typed: string): Product | undefined {
  const q = typed.trim().toLowerCase();
  if (q === '') return undefined;
  const pool = products.filter(countable);
  const exact = pool.find((p) => [...p.barcodes, p.sku ?? '', p.id].some((c) => c.toLowerCase() === q));
  if (exact) return exact;
  const found = findArticles(pool, q, 2);
  return found.length === 1 ? found[0] : undefined;
}

/** Countable articles whose name, reference, id or codes hold the text, at most `limit`. */
export function findArticles(products: readonly Product[], typed: string, limit = 8): Product[] {
  const q = typed.trim().toLowerCase();
  if (q === '') return [];
  const out: Product[] = [];
  for (const p of products) {
    if (!countable(p)) continue;
    if ([p.name, p.sku ?? '', p.id, ...p.barcodes].some((v) => v.toLowerCase().includes(q))) out.push(p);
    if (out.length >= limit) break;
  }
  return out;
}

/**
 * An article as the stock pickers list it: its name, its code when it has
 * one, and its stock, joined by " · " with no empty part between.
 */
export function stockOptionText(name: string, sku: string | null | undefined, stockText: string): string {
  return [name, (sku ?? '').trim(), stockText].filter((part) => part !== '').join(' · ');
}
