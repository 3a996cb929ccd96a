// The amount of a free-price line: above 0 and at most 9,999,999 (a longer
// number is most likely a barcode scanned into the field).
import { readTypedNumber } from './pricing/discounts';
import type { Checked } from './pricing/types';

export const MAX_FREE_PRICE = 9_999_999;

export function checkFreePrice(text: string): Checked<number> {
  const n = readTypedNumber(text);
  if (!Number.isFinite(n) || n <= 0) return { ok: false, refusal: { title: 'till.freePrice.invalid', detail: 'till.freePrice.positive' } };
  if (n > MAX_FREE_PRICE) return { ok: false, refusal: { title: 'till.freePrice.invalid', detail: 'till.freePrice.tooLarge' } };
  return { ok: true, value: n };
}
