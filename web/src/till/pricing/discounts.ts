// Quantities and discounts typed at the till, checked against the limits and
// the articles' discount caps before anything changes.
import type { CartLine, Checked, TicketDiscount, TillRefusal } from './types';

const refuse = (title: string, detail?: string, values?: TillRefusal['values']): { ok: false; refusal: TillRefusal } => ({
  ok: false,
  refusal: { title, ...(detail ? { detail } : {}), ...(values ? { values } : {}) },
});

/** A number typed by a person: spaces removed, "," read as "."; NaN when unreadable. */
export function readTypedNumber(text: string | number): number {
  if (typeof text === 'number') return text;
  const t = text.replace(/\s+/g, '').replace(',', '.');
  if (t === '' || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return NaN;
  return Number(t);
}

export const MAX_QUANTITY = 999_999;

/** A line quantity: above 0 and at most 999,999. */
export function checkQuantity(text: string | number): Checked<number> {
  const q = readTypedNumber(text);
  if (!Number.isFinite(q) || q <= 0) return refuse('tillInput.quantityInvalid', 'tillInput.quantityAboveZero');
  if (q > MAX_QUANTITY) return refuse('tillInput.quantityInvalid', 'tillInput.quantityTooLarge');
  return { ok: true, value: q };
}

/** The discount's own shape: a number ≥ 0, and a percentage at most 100. */
export function checkDiscountValue(discount: { type: 'percent' | 'fixed'; value: string | number }): Checked<TicketDiscount> {
  const v = readTypedNumber(discount.value);
  if (!Number.isFinite(v) || v < 0) return refuse('tillInput.discountInvalid', 'tillInput.discountPositive');
  if (discount.type === 'percent' && v > 100) return refuse('tillInput.percentOver100');
  return { ok: true, value: { type: discount.type, value: v } };
}

const capOf = (line: CartLine) => (typeof line.maxDiscountPercent === 'number' && Number.isFinite(line.maxDiscountPercent) ? line.maxDiscountPercent : 100);
const EPS = 0.0001;

/** A discount on one line, within that line's cap; the line with its new price. */
export function applyLineDiscount(line: CartLine, discount: { type: 'percent' | 'fixed'; value: string | number }): Checked<CartLine> {
  const checked = checkDiscountValue(discount);
  if (!checked.ok) return checked;
  const { type, value } = checked.value;
  const original = line.originalPrice ?? line.price;
  const percent = type === 'percent' ? value : original > 0 ? (value / original) * 100 : value > 0 ? Infinity : 0;
  const cap = capOf(line);
  if (percent > cap + EPS) {
    return cap <= 0
      ? refuse('tillInput.discountCapped', 'tillInput.noDiscountOnLine', { name: line.name })
      : refuse('tillInput.discountCapped', 'tillInput.lineDiscountLimited', { name: line.name, cap });
  }
  const price = type === 'percent' ? original * (1 - value / 100) : Math.max(0, original - value);
  return { ok: true, value: { ...line, originalPrice: original, price } };
}

/** Σ quantity × price. */
export function cartSubtotal(lines: readonly CartLine[]): number {
  let s = 0;
  for (const l of lines) s += l.quantity * l.price;
  return s;
}

/**
 * A ticket discount: its percentage (a fixed amount as min(amount,
 * subtotal) / subtotal) may not exceed the smallest cap of the cart's lines;
 * the refusal names the line with that cap.
 */
export function checkTicketDiscount(lines: readonly CartLine[], discount: { type: 'percent' | 'fixed'; value: string | number }): Checked<TicketDiscount> {
  const checked = checkDiscountValue(discount);
  if (!checked.ok) return checked;
  const { type, value } = checked.value;
  const subtotal = cartSubtotal(lines);
  const percent = type === 'percent' ? value : subtotal > 0 ? (Math.min(value, subtotal) / subtotal) * 100 : 0;
  if (percent <= 0) return checked;
  let tightest: CartLine | undefined;
  for (const l of lines) if (!tightest || capOf(l) < capOf(tightest)) tightest = l;
  if (tightest && percent > capOf(tightest) + EPS) {
    const cap = capOf(tightest);
    return cap <= 0
      ? refuse('tillInput.ticketNoDiscount', undefined, { name: tightest.name })
      : refuse('tillInput.ticketDiscountLimited', undefined, { name: tightest.name, cap });
  }
  return checked;
}

/** "item-" lines at price 0 are codes nobody priced: the sale must not go through. */
export function isUnpricedLine(line: CartLine): boolean {
  return line.id.startsWith('item-') && Math.abs(line.price) < 0.005;
}

/** The first unpriced line refuses the checkout. */
export function checkAllPriced(lines: readonly CartLine[]): Checked<readonly CartLine[]> {
  const bad = lines.find(isUnpricedLine);
  return bad ? refuse('tillInput.unpricedLine', 'tillInput.unpricedLineDetail', { name: bad.name }) : { ok: true, value: lines };
}
