// Reading the rule set "sales-rules-v1" and the price lists as they arrive:
// whatever is malformed is dropped rather than trusted, so one bad entry
// cannot price a cart wrongly or break the till.
import type { BundleRule, Campaign, PriceList, Promotion, QuantityOfferRule, SalesRules } from './types';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const optText = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);
const num = (v: unknown, fallback = 0): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function window(o: Obj) {
  const days = list(o.weekdays).filter((d): d is number => Number.isInteger(d) && (d as number) >= 0 && (d as number) <= 6);
  return {
    weekdays: days.length > 0 ? days : null,
    timeFrom: optText(o.timeFrom),
    timeTo: optText(o.timeTo),
    startsAt: optText(o.startsAt),
    endsAt: optText(o.endsAt),
  };
}

const isWhole = (n: number) => Number.isInteger(n) && n > 0;

function readQuantityOffer(v: unknown): QuantityOfferRule | null {
  if (!isObj(v)) return null;
  if (v.kind === 'buy-get-free') {
    const buy = num(v.buy, NaN);
    const free = num(v.free, NaN);
    return isWhole(buy) && isWhole(free) ? { kind: 'buy-get-free', buy, free } : null;
  }
  const size = num(v.size, NaN);
  const price = num(v.price, NaN);
  return isWhole(size) && size > 1 && price >= 0 ? { kind: 'group', size, price } : null;
}

function readCampaign(v: unknown): Campaign | null {
  if (!isObj(v) || text(v.id) === '') return null;
  return { id: text(v.id), name: text(v.name), priority: num(v.priority), active: v.active !== false, archived: v.archived === true, ...window(v) };
}

function readPromotion(v: unknown): Promotion | null {
  if (!isObj(v) || text(v.id) === '' || text(v.productId) === '') return null;
  const mode = text(v.mode) || 'percent';
  return {
    id: text(v.id),
    name: text(v.name),
    productId: text(v.productId),
    mode,
    value: num(v.value),
    quantityOffer: mode === 'quantity' ? readQuantityOffer(v.quantityOffer) : null,
    campaignId: optText(v.campaignId),
    active: v.active !== false,
    ...window(v),
  };
}

function readBundle(v: unknown): BundleRule | null {
  if (!isObj(v) || text(v.id) === '') return null;
  const components = list(v.components)
    .filter(isObj)
    .map((c) => ({ productId: text(c.productId), quantity: num(c.quantity) }))
    .filter((c) => c.productId !== '' && c.quantity > 0);
  if (components.length === 0) return null;
  return {
    id: text(v.id),
    name: text(v.name),
    price: Math.max(0, num(v.price)),
    barcode: optText(v.barcode),
    components,
    campaignId: optText(v.campaignId),
    active: v.active !== false,
    ...window(v),
  };
}

const keep = <T>(xs: unknown[], read: (v: unknown) => T | null): T[] =>
  xs.map(read).filter((x): x is T => x !== null);

/** The rule set from its settings value (any shape); an empty set when absent. */
export function readSalesRules(raw: unknown): SalesRules {
  const o = isObj(raw) ? raw : {};
  return {
    campaigns: keep(list(o.campaigns), readCampaign),
    promotions: keep(list(o.promotions), readPromotion),
    bundles: keep(list(o.bundles), readBundle),
  };
}

/** The price lists of `get_price_lists`, each item with a finite price ≥ 0. */
export function readPriceLists(raw: unknown): PriceList[] {
  return list(raw)
    .filter(isObj)
    .filter((l) => text(l.id) !== '')
    .map((l) => ({
      id: text(l.id),
      name: text(l.name),
      priority: num(l.priority),
      effectiveFrom: optText(l.effectiveFrom),
      effectiveTo: optText(l.effectiveTo),
      active: l.active !== false,
      items: list(l.items)
        .filter(isObj)
        .map((i) => ({ productId: text(i.productId), price: num(i.price, NaN) }))
        .filter((i) => i.productId !== '' && Number.isFinite(i.price) && i.price >= 0),
      customerIds: list(l.customerIds).filter((c): c is string => typeof c === 'string'),
    }));
}

/** "loose-sale-values-v1": product id → value of one unit sold loose (above 0). */
export function readLooseValues(raw: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isObj(raw)) return out;
  for (const [id, v] of Object.entries(raw)) {
    const n = num(v, NaN);
    if (n > 0) out[id] = n;
  }
  return out;
}
