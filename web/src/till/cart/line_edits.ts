// The line edits a cashier types: a quantity, a discount (on the selected
// line or on the ticket, within each article's cap) and a free price.
import type { CartItem, DiscountType, TicketDiscount } from './cart_types';

export const MAX_QUANTITY = 999_999;
export const MAX_PRICE = 9_999_999;
const CAP_TOLERANCE = 0.0001;

function readNumber(text: string): number {
  const cleaned = text.replace(/\s+/g, '').replace(',', '.');
  return cleaned === '' || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(cleaned) ? NaN : Number(cleaned);
}

export type Checked<T> = { ok: true; value: T } | { ok: false; error: string; values?: Record<string, unknown> };

/** Above 0 and at most 999,999; a longer number is most likely a scan in the wrong field. */
export function checkQuantity(text: string): Checked<number> {
  const n = readNumber(text);
  if (!Number.isFinite(n) || n <= 0) return { ok: false, error: 'till.quantity.positive' };
  if (n > MAX_QUANTITY) return { ok: false, error: 'till.quantity.tooLarge' };
  return { ok: true, value: n };
}

export function checkFreePrice(text: string): Checked<number> {
  const n = readNumber(text);
  if (!Number.isFinite(n) || n <= 0) return { ok: false, error: 'till.freePrice.positive' };
  if (n > MAX_PRICE) return { ok: false, error: 'till.freePrice.tooLarge' };
  return { ok: true, value: n };
}

const capOf = (l: CartItem) => (typeof l.maxDiscountPercent === 'number' ? l.maxDiscountPercent : 100);
const fmtCap = (cap: number) => String(Math.round(cap * 100) / 100);

/** A discount on one line: the new price, within the line's cap. */
export function checkLineDiscount(text: string, type: DiscountType, line: CartItem): Checked<number> {
  const value = readNumber(text);
  if (!Number.isFinite(value) || value < 0) return { ok: false, error: 'till.discount.positive' };
  if (type === 'percent' && value > 100) return { ok: false, error: 'till.discount.over100' };
  const original = line.originalPrice ?? line.price;
  const percent = type === 'percent' ? value : original > 0 ? (value / original) * 100 : 0;
  const cap = capOf(line);
  if (percent > cap + CAP_TOLERANCE) {
    return cap <= 0
      ? { ok: false, error: 'till.discount.lineNone', values: { name: line.name } }
      : { ok: false, error: 'till.discount.lineCap', values: { name: line.name, cap: fmtCap(cap) } };
  }
  const price = type === 'percent' ? original * (1 - value / 100) : Math.max(0, original - value);
  return { ok: true, value: price };
}

/** The ticket discount, within the smallest cap of the cart's lines. */
export function checkTicketDiscount(text: string, type: DiscountType, lines: readonly CartItem[]): Checked<TicketDiscount> {
  const value = readNumber(text);
  if (!Number.isFinite(value) || value < 0) return { ok: false, error: 'till.discount.positive' };
  if (type === 'percent' && value > 100) return { ok: false, error: 'till.discount.over100' };
  const subtotal = lines.reduce((s, l) => s + l.quantity * l.price, 0);
  const percent = type === 'percent' ? value : subtotal > 0 ? (Math.min(value, subtotal) / subtotal) * 100 : 0;
  let tightest: CartItem | undefined;
  for (const l of lines) if (!tightest || capOf(l) < capOf(tightest)) tightest = l;
  if (tightest && percent > capOf(tightest) + CAP_TOLERANCE) {
    const cap = capOf(tightest);
    return cap <= 0
      ? { ok: false, error: 'till.discount.ticketNone', values: { name: tightest.name } }
      : { ok: false, error: 'till.discount.ticketCap', values: { name: tightest.name, cap: fmtCap(cap) } };
  }
  return { ok: true, value: { type, value } };
}
