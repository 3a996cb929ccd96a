// The weighed-article dialog's arithmetic: a weight or the price asked for,
// each filling the other.
import type { Checked } from '../pricing/types';

export type WeighedEntry = 'weight' | 'price';
export const WEIGHED_ENTRY_KEY = 'kr-register-weighed-entry';
export const MAX_WEIGHED_QUANTITY = 999_999;

const round = (n: number, digits: number) => Math.round(n * 10 ** digits) / 10 ** digits;

/** The price shown for a weight: weight × unit price, to the cent. */
export function priceForWeight(weight: number, unitPrice: number): number {
  return round(weight * unitPrice, 2);
}

/** The weight shown for a price: price / unit price, to the gram. */
export function weightForPrice(price: number, unitPrice: number): number {
  return unitPrice > 0 ? round(price / unitPrice, 3) : 0;
}

/**
 * The quantity added: the weight to 3 decimals, or price / unit price; above
 * 0 and at most 999,999. A product without a price can only be weighed.
 */
export function weighedQuantity(entry: WeighedEntry, value: number, unitPrice: number): Checked<number> {
  const bad = { ok: false as const, refusal: { title: 'tillInput.quantityInvalid', detail: 'tillInput.quantityAboveZero' } };
  if (!Number.isFinite(value) || value <= 0) return bad;
  if (entry === 'price' && !(unitPrice > 0)) return { ok: false, refusal: { title: 'tillInput.weighOnly' } };
  const q = entry === 'weight' ? round(value, 3) : value / unitPrice;
  if (!(q > 0)) return bad;
  if (q > MAX_WEIGHED_QUANTITY) return { ok: false, refusal: { title: 'tillInput.quantityInvalid', detail: 'tillInput.quantityTooLarge' } };
  return { ok: true, value: q };
}

export function readWeighedEntry(store: Pick<Storage, 'getItem'> = localStorage): WeighedEntry {
  return store.getItem(WEIGHED_ENTRY_KEY) === 'price' ? 'price' : 'weight';
}

export function saveWeighedEntry(entry: WeighedEntry, store: Pick<Storage, 'setItem'> = localStorage): void {
  store.setItem(WEIGHED_ENTRY_KEY, entry);
}
