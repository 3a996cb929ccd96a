// The campaign, promotion and bundle editors' rules: what each refuses before
// anything is saved, the entry it stores (window normalised, empty dates
// left out), the one-entry change applied to the freshly read rule set, the
// bundle's cost and availability, the quantity offer's example, and the
// campaigns' results from the sales they priced.
import type { Product } from '../data/catalog_types';
import type { Sale } from '../data/sales_types';
import type { TextKey } from '../i18n/texts';
import { groupOf } from '../till/pricing';
import type { BundleRule, Campaign, Promotion, QuantityOfferRule, RepeatWindow } from '../till/pricing';
import { normalizeWindow, windowIncomplete } from './offer_rules';

export type RuleKind = 'campaigns' | 'promotions' | 'bundles';
export type Checked<T> = { ok: T } | { error: TextKey };

/** What the editors hold while typing: numbers as typed, dates as the inputs give them. */
interface Dates {
  startsAt: string;
  endsAt: string;
}
export interface CampaignDraft extends Dates, RepeatWindow {
  id: string;
  name: string;
  priority: string;
  active: boolean;
}
export interface PromotionDraft extends Dates, RepeatWindow {
  id: string;
  name: string;
  productId: string;
  mode: 'percent' | 'fixed' | 'quantity';
  value: string;
  offerKind: 'buy-get-free' | 'group';
  buy: string;
  free: string;
  size: string;
  groupPrice: string;
  campaignId: string;
  active: boolean;
}
export interface BundleDraft extends Dates, RepeatWindow {
  id: string;
  name: string;
  price: string;
  barcode: string;
  components: { productId: string; quantity: string }[];
  campaignId: string;
  active: boolean;
}

const typed = (s: string): number => (s.trim() === '' ? NaN : Number(s.trim().replace(',', '.')));
const whole = (n: number, min: number) => Number.isInteger(n) && n >= min;

function datesAndWindow(d: Dates & RepeatWindow): TextKey | null {
  if (d.startsAt && d.endsAt && d.startsAt > d.endsAt) return 'offers.edit.badDates';
  if (windowIncomplete(d)) return 'offers.window.incomplete';
  return null;
}

/** The stored form of the shared fields: dates only when set, the window normalised. */
function stored(d: Dates & RepeatWindow) {
  return { ...(d.startsAt ? { startsAt: d.startsAt } : {}), ...(d.endsAt ? { endsAt: d.endsAt } : {}), ...normalizeWindow(d) };
}

const windowOf = (r: RepeatWindow) => ({ weekdays: r.weekdays ?? [], timeFrom: r.timeFrom ?? '', timeTo: r.timeTo ?? '' });

export const newId = () => crypto.randomUUID();

export function campaignDraft(c?: Campaign): CampaignDraft {
  return { id: c?.id ?? '', name: c?.name ?? '', priority: String(c?.priority ?? 0), startsAt: c?.startsAt ?? '', endsAt: c?.endsAt ?? '', active: c?.active ?? true, ...windowOf(c ?? {}) };
}

export function checkCampaign(d: CampaignDraft, keep?: Campaign): Checked<Campaign> {
  const name = d.name.trim();
  if (name === '') return { error: 'offers.campaign.nameRequired' };
  const priority = typed(d.priority);
  if (!Number.isFinite(priority)) return { error: 'offers.campaign.badPriority' };
  const bad = datesAndWindow(d);
  if (bad) return { error: bad };
  return { ok: { id: d.id || newId(), name, priority, active: d.active, ...(keep?.archived ? { archived: true } : {}), ...stored(d) } };
}

export function promotionDraft(p?: Promotion): PromotionDraft {
  const offer = p?.quantityOffer;
  const bgf = offer && offer.kind === 'buy-get-free' && 'buy' in offer ? offer : null;
  const group = offer && !bgf ? (offer as { size: number; price: number }) : null;
  return {
    id: p?.id ?? '',
    name: p?.name ?? '',
    productId: p?.productId ?? '',
    mode: p?.mode === 'fixed' || p?.mode === 'quantity' ? p.mode : 'percent',
    value: String(p?.value ?? 0),
    offerKind: group ? 'group' : 'buy-get-free',
    buy: String(bgf?.buy ?? 2),
    free: String(bgf?.free ?? 1),
    size: String(group?.size ?? 3),
    groupPrice: String(group?.price ?? 0),
    campaignId: p?.campaignId ?? '',
    active: p?.active ?? true,
    startsAt: p?.startsAt ?? '',
    endsAt: p?.endsAt ?? '',
    ...windowOf(p ?? {}),
  };
}

/** The quantity offer as typed, or the refusal of its numbers. */
export function draftOffer(d: PromotionDraft): Checked<QuantityOfferRule> {
  if (d.offerKind === 'buy-get-free') {
    const buy = typed(d.buy);
    const free = typed(d.free);
    return whole(buy, 1) && whole(free, 1) ? { ok: { kind: 'buy-get-free', buy, free } } : { error: 'offers.promotion.badBuyFree' };
  }
  const size = typed(d.size);
  const price = typed(d.groupPrice);
  return whole(size, 2) && Number.isFinite(price) && price >= 0 ? { ok: { kind: 'group', size, price } } : { error: 'offers.promotion.badGroup' };
}

export function checkPromotion(d: PromotionDraft): Checked<Promotion> {
  const name = d.name.trim();
  if (name === '') return { error: 'offers.promotion.nameRequired' };
  if (d.productId === '') return { error: 'offers.promotion.productRequired' };
  let value = 0;
  let quantityOffer: QuantityOfferRule | null = null;
  if (d.mode === 'quantity') {
    const offer = draftOffer(d);
    if ('error' in offer) return offer;
    quantityOffer = offer.ok;
  } else {
    value = typed(d.value);
    if (d.mode === 'percent' && !(value >= 0 && value <= 100)) return { error: 'offers.promotion.badPercent' };
    if (d.mode === 'fixed' && !(Number.isFinite(value) && value >= 0)) return { error: 'offers.promotion.badPrice' };
  }
  const bad = datesAndWindow(d);
  if (bad) return { error: bad };
  return {
    ok: {
      id: d.id || newId(),
      name,
      productId: d.productId,
      mode: d.mode,
      value,
      ...(quantityOffer ? { quantityOffer } : {}),
      ...(d.campaignId ? { campaignId: d.campaignId } : {}),
      active: d.active,
      ...stored(d),
    },
  };
}

/**
 * "Exemple : 3 → 200 DA · 4 → 300 DA · 6 → 400 DA": one full group, one
 * more article at the public price, two groups.
 */
export function offerExample(offer: QuantityOfferRule, unitPrice: number): { one: number; oneTotal: number; next: number; nextTotal: number; two: number; twoTotal: number } {
  const g = groupOf(offer, unitPrice);
  return { one: g.size, oneTotal: g.price, next: g.size + 1, nextTotal: g.price + unitPrice, two: 2 * g.size, twoTotal: 2 * g.price };
}

export function bundleDraft(b?: BundleRule): BundleDraft {
  return {
    id: b?.id ?? '',
    name: b?.name ?? '',
    price: String(b?.price ?? 0),
    barcode: b?.barcode ?? '',
    components: (b?.components ?? []).map((c) => ({ productId: c.productId, quantity: String(c.quantity) })),
    campaignId: b?.campaignId ?? '',
    active: b?.active ?? true,
    startsAt: b?.startsAt ?? '',
    endsAt: b?.endsAt ?? '',
    ...windowOf(b ?? {}),
  };
}

export function checkBundle(d: BundleDraft): Checked<BundleRule> {
  const name = d.name.trim();
  if (name === '') return { error: 'offers.bundle.nameRequired' };
  const price = typed(d.price);
  if (!(Number.isFinite(price) && price >= 0)) return { error: 'offers.bundle.badPrice' };
  const components = d.components.map((c) => ({ productId: c.productId, quantity: typed(c.quantity) }));
  if (components.some((c) => c.productId === '' || !(c.quantity > 0) || !Number.isFinite(c.quantity))) return { error: 'offers.bundle.badComponent' };
  const ids = new Set(components.map((c) => c.productId));
  if (ids.size !== components.length) return { error: 'offers.bundle.twice' };
  if (ids.size < 2) return { error: 'offers.bundle.twoArticles' };
  const bad = datesAndWindow(d);
  if (bad) return { error: bad };
  const barcode = d.barcode.trim();
  return {
    ok: {
      id: d.id || newId(),
      name,
      price,
      ...(barcode ? { barcode } : {}),
      components,
      ...(d.campaignId ? { campaignId: d.campaignId } : {}),
      active: d.active,
      ...stored(d),
    },
  };
}

/** The components' cost and public value, and how many bundles their stock makes. */
export function bundleFigures(components: readonly { productId: string; quantity: number }[], byId: ReadonlyMap<string, Product>): { cost: number; value: number; available: number } {
  let cost = 0;
  let value = 0;
  let available = Number.POSITIVE_INFINITY;
  for (const c of components) {
    const p = byId.get(c.productId);
    if (!p || !(c.quantity > 0)) continue;
    cost += p.cost * c.quantity;
    value += p.price * c.quantity;
    // A stock a hair below a whole number still makes that number.
    available = Math.min(available, Math.floor(Math.max(0, p.stock) / c.quantity + 1e-9));
  }
  return { cost, value, available: Number.isFinite(available) ? available : 0 };
}

// ---- Saving one entry -------------------------------------------------------------------------

export type RuleChange =
  | { put: { id: string } & Record<string, unknown> }
  | { remove: string }
  | { patch: { id: string } & Record<string, unknown> };

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

/**
 * The stored rule set with one change: an entry replaced by id (a new one
 * put first), removed, or some of its fields changed. Every other entry is
 * kept as stored, so another till's edits made meanwhile survive.
 */
export function applyRuleChange(raw: unknown, kind: RuleKind, change: RuleChange): Record<string, unknown> {
  const doc = { ...obj(raw) };
  const entries = Array.isArray(doc[kind]) ? (doc[kind] as unknown[]) : [];
  const idOf = (e: unknown) => obj(e).id;
  if ('put' in change) {
    const at = entries.findIndex((e) => idOf(e) === change.put.id);
    doc[kind] = at < 0 ? [change.put, ...entries] : entries.map((e, i) => (i === at ? change.put : e));
  } else if ('remove' in change) {
    doc[kind] = entries.filter((e) => idOf(e) !== change.remove);
  } else {
    doc[kind] = entries.map((e) => (idOf(e) === change.patch.id ? { ...obj(e), ...change.patch } : e));
  }
  for (const k of ['campaigns', 'promotions', 'bundles'] as const) if (!Array.isArray(doc[k])) doc[k] = [];
  return doc;
}

// ---- Campaign results ---------------------------------------------------------------------------

export interface CampaignResult {
  tickets: number;
  units: number;
  revenue: number;
  discount: number;
}

/** The business dates to read: from the earliest campaign start (all history when one has none) to tomorrow. */
export function resultsRange(campaigns: readonly Campaign[], today: string, tomorrow: string): { from: string; to: string } {
  const starts = campaigns.map((c) => (c.startsAt ? c.startsAt.slice(0, 10) : ''));
  const from = starts.length === 0 || starts.includes('') ? '1970-01-01' : starts.reduce((a, b) => (a < b ? a : b));
  return { from: from > today ? today : from, to: tomorrow };
}

/** Per campaign: tickets, units, revenue and the discount given by the lines it priced; refunded lines left out. */
export function campaignResults(sales: readonly Sale[]): Map<string, CampaignResult> {
  const out = new Map<string, CampaignResult>();
  for (const s of sales) {
    if (s.fullyRefunded) continue;
    const refunded = new Set(s.refundedItems ?? []);
    const seen = new Set<string>();
    for (const l of s.items) {
      const id = l.promotionCampaignId;
      if (!id || refunded.has(l.id)) continue;
      const r = out.get(id) ?? { tickets: 0, units: 0, revenue: 0, discount: 0 };
      r.units += l.quantity;
      r.revenue += l.quantity * l.price;
      r.discount += l.quantity * (l.promotionSavings ?? 0);
      if (!seen.has(id)) {
        r.tickets += 1;
        seen.add(id);
      }
      out.set(id, r);
    }
  }
  return out;
}
