// The offers tab's own rules: repeat window summaries and their stored form,
// the price tester's order of precedence, the dearer group warning, and the
// customer price lists' status, periods and bulk inclusion.
import type { Product } from '../data/catalog_types';
import { groupOf, priceListPrices, quantityOffersInForce, quantityOfferText, rulesInForce, winningPromotions } from '../till/pricing';
import type { PriceList, PriceListItem, QuantityOfferRule, RepeatWindow, SalesRules } from '../till/pricing';

/** Days in the order the editor shows them: Saturday first (0 = Sunday … 6 = Saturday). */
export const WEEK_ORDER = [6, 0, 1, 2, 3, 4, 5] as const;

function clock(text: string | null | undefined): string | null {
  const m = /^(\d{1,2}):(\d{2})$/.exec((text ?? '').trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h <= 23 && min <= 59 ? `${String(h).padStart(2, '0')}:${m[2]}` : null;
}

/** Exactly one of the two times filled: the editor cannot save. */
export function windowIncomplete(w: RepeatWindow): boolean {
  return (clock(w.timeFrom) === null) !== (clock(w.timeTo) === null) && ((w.timeFrom ?? '') !== '' || (w.timeTo ?? '') !== '');
}

/** The window as stored: days only when 1 to 6 differ, times only when both are valid and differ. */
export function normalizeWindow(w: RepeatWindow): RepeatWindow {
  const days = [...new Set((w.weekdays ?? []).filter((d) => Number.isInteger(d) && d >= 0 && d <= 6))].sort();
  const from = clock(w.timeFrom);
  const to = clock(w.timeTo);
  return {
    ...(days.length >= 1 && days.length <= 6 ? { weekdays: days } : {}),
    ...(from && to && from !== to ? { timeFrom: from, timeTo: to } : {}),
  };
}

/**
 * "Sam, Dim · 08:00–12:00", "Tous les jours · 22:00–06:00 (lendemain)", or
 * null for a rule that holds every day all day.
 */
export function windowSummary(w: RepeatWindow, shortDay: (d: number) => string, everyDay: string, nextDay: string): string | null {
  const n = normalizeWindow(w);
  const days = n.weekdays ? WEEK_ORDER.filter((d) => n.weekdays?.includes(d)).map(shortDay).join(', ') : null;
  const time = n.timeFrom && n.timeTo ? `${n.timeFrom}–${n.timeTo}${n.timeFrom > n.timeTo ? ` ${nextDay}` : ''}` : null;
  if (!days && !time) return null;
  return [days ?? everyDay, time].filter((x) => x !== null).join(' · ');
}

/** A group offer that costs more than its articles bought one by one: the till would never apply it. */
export function groupDearer(offer: QuantityOfferRule, unitPrice: number): boolean {
  const g = groupOf(offer, unitPrice);
  return g.price > g.size * unitPrice + 1e-9;
}

export type TesterResult =
  | { kind: 'priceList'; name: string; unit: number }
  | { kind: 'promotion'; name: string; campaign?: string; unit: number }
  | { kind: 'quantity'; name: string; offer: string; total: number }
  | { kind: 'wholesale'; threshold: number; unit: number }
  | { kind: 'public'; unit: number };

/**
 * What the till would charge: a customer price list, else a promotion in
 * force, else a quantity offer on full groups, else wholesale past its
 * threshold, else the public price.
 */
export function testPrice(
  product: Product,
  quantity: number,
  customerId: string | null,
  when: Date,
  rules: SalesRules,
  lists: readonly PriceList[],
  currency = 'DA',
): TesterResult & { total: number } {
  const q = Math.max(1, quantity);
  const day = `${when.getFullYear()}-${String(when.getMonth() + 1).padStart(2, '0')}-${String(when.getDate()).padStart(2, '0')}`;
  const listed = priceListPrices(lists, customerId, day).get(product.id);
  if (listed) return { kind: 'priceList', name: listed.priceListName, unit: listed.price, total: listed.price * q };
  const inForce = rulesInForce(rules, when);
  const promo = winningPromotions(inForce, (id) => (id === product.id ? product.price : undefined)).get(product.id);
  if (promo) {
    const campaign = promo.promotion.campaignId ? inForce.campaigns.get(promo.promotion.campaignId)?.name : undefined;
    return { kind: 'promotion', name: promo.promotion.name, ...(campaign ? { campaign } : {}), unit: promo.price, total: promo.price * q };
  }
  const offer = quantityOffersInForce(inForce).get(product.id);
  const g = offer ? groupOf(offer.offer, product.price) : null;
  // As the till: a group no cheaper than its articles sold one by one is
  // never made, and the line goes on to wholesale or the public price.
  if (offer && g && g.size > 1 && g.price < g.size * product.price - 0.005) {
    const groups = Math.floor(q / g.size);
    const total = groups * g.price + (q - groups * g.size) * product.price;
    return { kind: 'quantity', name: offer.promotion.name, offer: quantityOfferText(offer.offer, currency), total };
  }
  if (product.wholesaleEnabled && product.wholesaleMinQty > 0 && q >= product.wholesaleMinQty)
    return { kind: 'wholesale', threshold: product.wholesaleMinQty, unit: product.wholesalePrice, total: product.wholesalePrice * q };
  return { kind: 'public', unit: product.price, total: product.price * q };
}

// ---- Customer price lists -------------------------------------------------------------------

export type ListStatus = 'suspended' | 'upcoming' | 'expired' | 'active';

export function listStatus(l: Pick<PriceList, 'active' | 'effectiveFrom' | 'effectiveTo'>, today: string): ListStatus {
  if (!l.active) return 'suspended';
  if (l.effectiveFrom && l.effectiveFrom.slice(0, 10) > today) return 'upcoming';
  if (l.effectiveTo && l.effectiveTo.slice(0, 10) < today) return 'expired';
  return 'active';
}

/** A start after the end is refused before anything is sent. */
export const periodValid = (from: string | null, to: string | null) => !from || !to || from <= to;

/**
 * The list to save: what the person changed since the editor opened on
 * `opened`, laid over the list as `stored` now (another manager may have
 * added a customer or changed a price meanwhile). A field, an article's
 * price or a customer left as the editor opened is taken from the stored
 * list; an article or a customer the person added or removed is added or
 * removed. A list no longer stored (new, or gone) is saved as edited.
 */
export function mergePriceList(opened: PriceList, edited: PriceList, stored: PriceList | undefined): PriceList {
  if (!stored) return edited;
  const pick = <K extends 'name' | 'priority' | 'effectiveFrom' | 'effectiveTo' | 'active'>(k: K): PriceList[K] =>
    edited[k] !== opened[k] ? edited[k] : stored[k];
  const priceOf = (l: PriceList) => new Map(l.items.map((i) => [i.productId, i.price]));
  const [was, now, there] = [priceOf(opened), priceOf(edited), priceOf(stored)];
  const items: PriceListItem[] = [];
  for (const id of new Set([...there.keys(), ...now.keys()])) {
    const changed = was.get(id) !== now.get(id);
    const price = changed ? now.get(id) : there.get(id);
    if (price !== undefined) items.push({ productId: id, price });
  }
  const [wasIn, nowIn] = [new Set(opened.customerIds), new Set(edited.customerIds)];
  const customerIds = [...new Set([...stored.customerIds, ...edited.customerIds])].filter((id) =>
    wasIn.has(id) !== nowIn.has(id) ? nowIn.has(id) : stored.customerIds.includes(id),
  );
  return {
    ...stored,
    name: pick('name'),
    priority: pick('priority'),
    effectiveFrom: pick('effectiveFrom'),
    effectiveTo: pick('effectiveTo'),
    active: pick('active'),
    items,
    customerIds,
  };
}

/** Adds every shown article once: at its price in the list, else its public price. */
export function includeAll(items: readonly PriceListItem[], shown: readonly Product[]): PriceListItem[] {
  const have = new Set(items.map((i) => i.productId));
  return [...items, ...shown.filter((p) => !have.has(p.id)).map((p) => ({ productId: p.id, price: p.price }))];
}

/** Margin of a list price against cost, VAT taken off, one decimal; null without cost. */
export function listMargin(price: number, cost: number, vatRate: number): number | null {
  if (!(cost > 0)) return null;
  const net = price / (1 + (vatRate || 0) / 100);
  return Math.round(((net - cost) / cost) * 1000) / 10;
}
