// What the till sends to record a sale or a direct return: the sale draft
// (its id is the checkout attempt id) and the till state to store with it.
import { cartsWithPaidEmpty, type TillCarts } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { toSavedState, type RegisterSessionState } from '../cart/saved_state';
import { cartTotals } from '../pricing/totals';
import type { PaymentMethod } from '../payment/payment_math';
import { saleItems, type SaleItem } from './sale_items';
import { randomUuid } from '../../data/new_id';

export interface TillContext {
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string | null;
  cashier: { id: string; name: string };
}

export interface SaleDraft {
  id: string;
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string | null;
  items: SaleItem[];
  subtotal: number;
  discount: number;
  discountType: string;
  total: number;
  paymentMethod: PaymentMethod;
  clientNumber: number;
  clientName: string | null;
  cashierName: string;
  cashierId: string;
  clientId: string | null;
}

export interface CheckoutPayload {
  sale: SaleDraft;
  session: RegisterSessionState;
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string | null;
  creditLimitOverride: boolean;
  confirmedNoStock: boolean;
  sourceDocumentId: string | null;
  deposit?: number;
  refundReason?: string;
}

export interface CheckoutChoice {
  method: PaymentMethod;
  creditLimitOverride?: boolean;
  confirmedNoStock?: boolean;
  /** Cash collected now on a credit sale; booked with the sale. */
  deposit?: number;
}

export const newAttemptId = (): string => `sale-${randomUuid()}`;

function context(ctx: TillContext) {
  return { registerId: ctx.registerId, businessDate: ctx.businessDate, sessionId: ctx.sessionId, shiftId: ctx.shiftId };
}

/** The sale of the active cart, and the till state with that cart emptied. */
export function checkoutPayload(
  till: TillCarts,
  attemptId: string,
  ctx: TillContext,
  choice: CheckoutChoice,
  now: Date,
  warrantyMonths?: (productId: string) => number,
): CheckoutPayload {
  const n = till.active;
  const cart = till.carts[n];
  const customer = till.assignedClients[n];
  const totals = cartTotals(cart.lines, till.discount, customer?.vatRate);
  const sale: SaleDraft = {
    id: attemptId,
    ...context(ctx),
    items: saleItems(cart.lines, ctx.businessDate, warrantyMonths),
    subtotal: totals.subtotal,
    // A fixed discount takes off at most the lines' sum, as the till's total
    // shows it; the core refuses one past that sum, which the cart reaches
    // when lines go after the discount was set.
    discount: till.discount.type === 'fixed' ? Math.min(till.discount.value, Math.abs(totals.subtotal)) : till.discount.value,
    discountType: till.discount.type,
    total: totals.total,
    paymentMethod: choice.method,
    clientNumber: n,
    clientName: customer?.name ?? null,
    cashierName: ctx.cashier.name,
    cashierId: ctx.cashier.id,
    clientId: customer?.id ?? null,
  };
  const session = toSavedState(
    { ...till, discount: { type: 'percent', value: 0 } },
    ctx.registerId,
    ctx.cashier,
    now,
    cartsWithPaidEmpty(till, n),
  );
  const payload: CheckoutPayload = {
    sale,
    session,
    ...context(ctx),
    creditLimitOverride: choice.method === 'credit' && !!choice.creditLimitOverride,
    confirmedNoStock: !!choice.confirmedNoStock,
    sourceDocumentId: cart.source?.id ?? null,
  };
  if (choice.deposit !== undefined && choice.deposit > 0) payload.deposit = choice.deposit;
  return payload;
}

/**
 * A direct return of `lines` (the selected line or the whole cart): negated
 * quantities, paid back in cash, with the reason the cashier gave. The till
 * state goes with it as it stands, the returned lines taken out.
 */
export function returnPayload(
  till: TillCarts,
  lines: readonly CartItem[],
  attemptId: string,
  ctx: TillContext,
  reason: string,
  now: Date,
): CheckoutPayload {
  const n = till.active;
  const customer = till.assignedClients[n];
  const amount = lines.reduce((s, l) => s + l.quantity * l.price, 0);
  const negated = lines.map((l) => ({ ...l, quantity: -l.quantity }));
  const returnedIds = new Set(lines.map((l) => l.id));
  const carts = Object.fromEntries(
    Object.entries(till.carts).map(([k, c]) => [k, Number(k) === n ? c.lines.filter((l) => !returnedIds.has(l.id)) : c.lines]),
  );
  const sale: SaleDraft = {
    id: attemptId,
    ...context(ctx),
    items: saleItems(negated, ctx.businessDate),
    subtotal: -amount,
    discount: 0,
    // No discount on money given back.
    discountType: 'percent',
    total: -amount,
    paymentMethod: 'cash',
    clientNumber: n,
    clientName: customer?.name ?? null,
    cashierName: ctx.cashier.name,
    cashierId: ctx.cashier.id,
    clientId: customer?.id ?? null,
  };
  const session = toSavedState(till, ctx.registerId, undefined, now, carts);
  delete session.ownerUserId;
  delete session.ownerUserName;
  return {
    sale,
    session,
    ...context(ctx),
    creditLimitOverride: false,
    confirmedNoStock: false,
    sourceDocumentId: null,
    refundReason: reason,
  };
}

/** A refund reason: 3 to 500 characters once trimmed. */
export function validRefundReason(text: string): boolean {
  const t = text.trim();
  return t.length >= 3 && t.length <= 500;
}

/**
 * Products whose stock the sale would overdraw: quantities above 0 of
 * articles that are not services, summed per product.
 */
export function shortProducts(
  items: readonly SaleItem[],
  stockOf: (productId: string) => { stock: number; service: boolean } | undefined,
): string[] {
  const wanted = new Map<string, number>();
  for (const item of items) {
    if (!(item.quantity > 0)) continue;
    const p = stockOf(item.id);
    if (!p || p.service) continue;
    wanted.set(item.id, (wanted.get(item.id) ?? 0) + item.quantity);
  }
  return [...wanted].filter(([id, q]) => q > (stockOf(id)?.stock ?? 0) + 0.0001).map(([id]) => id);
}
