// The totals of a cart under its ticket discount. Prices include VAT.
import { cartSubtotal } from './discounts';
import type { CartLine, TicketDiscount } from './types';
import { vatIncluded } from './vat_included';

export interface PricedCart {
  lines: readonly CartLine[];
  subtotal: number;
  /** The ticket discount as an amount. */
  discountAmount: number;
  /** The ticket discount as a percentage of the subtotal. */
  discountPercent: number;
  total: number;
  vat: number;
  net: number;
  /** Ticket discount plus what line discounts and rules took off (the "REMISE" tile). */
  savings: number;
}

/**
 * `customerVatRate`, when the customer has one, replaces every line's rate.
 */
export function cartTotals(lines: readonly CartLine[], discount: TicketDiscount, customerVatRate?: number | null): PricedCart {
  const subtotal = cartSubtotal(lines);
  let discountAmount: number;
  let discountPercent: number;
  if (discount.type === 'percent') {
    discountPercent = discount.value;
    // Divided first, as the core computes it: the other order lands a half
    // cent on the other side (21.15 at 10 % is 19.035 there, 19.034999… here),
    // and the till would ask a cent the drawer does not book.
    discountAmount = subtotal * (discount.value / 100);
  } else {
    discountAmount = Math.min(discount.value, subtotal);
    discountPercent = subtotal !== 0 ? (discountAmount / subtotal) * 100 : 0;
  }
  const total = subtotal - discountAmount;
  const ratio = subtotal !== 0 ? total / subtotal : 0;
  let vat = 0;
  for (const l of lines) {
    const rate = typeof customerVatRate === 'number' ? customerVatRate : (l.vatRate ?? 0);
    vat += vatIncluded(l.quantity * l.price * ratio, rate);
  }
  let savings = discountAmount;
  for (const l of lines) {
    const original = l.originalPrice ?? l.price;
    if (l.quantity > 0 && original > l.price) savings += (original - l.price) * l.quantity;
  }
  return { lines, subtotal, discountAmount, discountPercent, total, vat, net: total - vat, savings: savings <= 0.004 ? 0 : savings };
}
