// The totals of the active cart: subtotal, ticket discount, total, VAT
// (prices include it) and the amount shown as "REMISE".
import type { CartItem, TicketDiscount } from './cart_types';

export interface CartTotals {
  subtotal: number;
  discountAmount: number;
  discountPercent: number;
  total: number;
  vat: number;
  net: number;
  /** Ticket discount plus line discounts, for the "REMISE" tile. */
  shownDiscount: number;
  quantity: number;
}

export function cartTotals(lines: readonly CartItem[], discount: TicketDiscount, customerVatRate?: number): CartTotals {
  const subtotal = lines.reduce((s, l) => s + l.quantity * l.price, 0);
  let discountAmount: number;
  let discountPercent: number;
  if (discount.type === 'percent') {
    discountPercent = discount.value;
    discountAmount = (subtotal * discount.value) / 100;
  } else {
    discountAmount = Math.min(discount.value, subtotal);
    discountPercent = subtotal === 0 ? 0 : (discountAmount / subtotal) * 100;
  }
  const total = subtotal - discountAmount;
  const ratio = subtotal === 0 ? 0 : total / subtotal;
  let vat = 0;
  for (const l of lines) {
    const m = customerVatRate !== undefined && customerVatRate !== null ? customerVatRate : (l.vatRate ?? 0);
    if (m > 0) vat += (l.quantity * l.price * ratio * m) / (100 + m);
  }
  let lineDiscounts = 0;
  for (const l of lines) {
    const original = l.originalPrice ?? l.price;
    if (l.quantity > 0 && original > l.price) lineDiscounts += (original - l.price) * l.quantity;
  }
  const shown = discountAmount + lineDiscounts;
  return {
    subtotal,
    discountAmount,
    discountPercent,
    total,
    vat,
    net: total - vat,
    shownDiscount: shown <= 0.004 ? 0 : shown,
    quantity: lines.reduce((s, l) => s + l.quantity, 0),
  };
}
