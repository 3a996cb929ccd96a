import { describe, expect, it } from 'vitest';
import { activeCart, addLine, assignCustomer, clearPaidCart, emptyTill, ensureAttemptId, setCartSource, setDiscount, switchCart } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { checkoutPayload, returnPayload, shortProducts, validRefundReason, type TillContext } from './checkout_payload';

const ctx: TillContext = {
  registerId: 'register-main',
  businessDate: '2026-03-02',
  sessionId: 'sess-1',
  shiftId: 'shift-1',
  cashier: { id: 'u1', name: 'Sami' },
};
const now = new Date('2026-03-02T10:00:00Z');
const milk: CartItem = { id: 'p1', name: 'Lait', quantity: 2, price: 250, vatRate: 0 };
const bread: CartItem = { id: 'p2', name: 'Pain', quantity: 1, price: 20 };

function twoCarts() {
  let till = addLine(emptyTill(), bread);
  till = switchCart(till, 2);
  till = addLine(till, milk);
  till = assignCustomer(till, 2, { id: 'c1', name: 'Amel' });
  return setDiscount(till, { type: 'percent', value: 10 });
}

describe('the checkout payload', () => {
  it('sends the active cart under its attempt id and stores the till state with that cart emptied', () => {
    const { till, attemptId } = ensureAttemptId(twoCarts(), () => 'sale-x');
    const p = checkoutPayload(till, attemptId, ctx, { method: 'cash' }, now);
    expect(p.sale).toMatchObject({
      id: 'sale-x',
      subtotal: 500,
      total: 450,
      discount: 10,
      discountType: 'percent',
      paymentMethod: 'cash',
      clientNumber: 2,
      clientId: 'c1',
      clientName: 'Amel',
      cashierId: 'u1',
      sessionId: 'sess-1',
    });
    expect(p.sale.items).toEqual([expect.objectContaining({ id: 'p1', quantity: 2, price: 250, cost: 0 })]);
    expect(p.session).toMatchObject({ activeClient: 2, discount: 0, discountType: 'percent', ownerUserId: 'u1' });
    expect(p.session.clientCarts['2']).toEqual([]);
    expect(p.session.clientCarts['1']).toEqual([expect.objectContaining({ id: 'p2' })]);
    expect(p.session.assignedClients).toEqual({ '2': expect.objectContaining({ id: 'c1' }) });
    expect(p).not.toHaveProperty('deposit');
    expect(p.creditLimitOverride).toBe(false);
  });

  it('sends a fixed ticket discount larger than the cart as the amount it takes off', () => {
    // 30 off a cart that then lost lines down to 20: the till asks 0, and the
    // core takes no fixed discount past the sum of the lines.
    const till = setDiscount(addLine(emptyTill(), bread), { type: 'fixed', value: 30 });
    const p = checkoutPayload(till, 'a', ctx, { method: 'cash' }, now);
    expect(p.sale).toMatchObject({ subtotal: 20, discount: 20, discountType: 'fixed', total: 0 });
    const within = checkoutPayload(setDiscount(till, { type: 'fixed', value: 5 }), 'a', ctx, { method: 'cash' }, now);
    expect(within.sale).toMatchObject({ discount: 5, total: 15 });
  });

  it('names the repair ticket the cart came from, and the paid cart forgets it', () => {
    const till = setCartSource(twoCarts(), 2, { id: 'rep-7', kind: 'repair', label: 'R-0007' });
    expect(checkoutPayload(till, 'a', ctx, { method: 'cash' }, now).sourceDocumentId).toBe('rep-7');
    expect(checkoutPayload(switchCart(till, 1), 'a', ctx, { method: 'cash' }, now).sourceDocumentId).toBeNull();
    expect(activeCart(clearPaidCart(till, 2)).source).toBeNull();
  });

  it('carries a deposit only when cash is collected, and the override only on account', () => {
    const till = twoCarts();
    expect(checkoutPayload(till, 'a', ctx, { method: 'credit', deposit: 100, creditLimitOverride: true }, now)).toMatchObject({
      deposit: 100,
      creditLimitOverride: true,
    });
    expect(checkoutPayload(till, 'a', ctx, { method: 'credit', deposit: 0 }, now)).not.toHaveProperty('deposit');
    expect(checkoutPayload(till, 'a', ctx, { method: 'card', creditLimitOverride: true }, now).creditLimitOverride).toBe(false);
  });

  it('sends a direct return as negative quantities paid back in cash, with the reason', () => {
    const till = twoCarts();
    const p = returnPayload(till, [milk], 'sale-r', ctx, 'Produit abîmé', now);
    expect(p.sale).toMatchObject({ id: 'sale-r', subtotal: -500, total: -500, discount: 0, paymentMethod: 'cash', clientNumber: 2 });
    expect(p.sale.items[0]).toMatchObject({ id: 'p1', quantity: -2 });
    expect(p.refundReason).toBe('Produit abîmé');
    expect(p.session.clientCarts['2']).toEqual([]);
    expect(p.session).not.toHaveProperty('ownerUserId');
  });

  it('accepts refund reasons of 3 to 500 characters once trimmed', () => {
    expect(validRefundReason('  ab ')).toBe(false);
    expect(validRefundReason('abc')).toBe(true);
    expect(validRefundReason('x'.repeat(500))).toBe(true);
    expect(validRefundReason('x'.repeat(501))).toBe(false);
  });

  it('finds the products a sale would overdraw, leaving services and returns aside', () => {
    const stock = new Map([
      ['p1', { stock: 3, service: false }],
      ['s1', { stock: 0, service: true }],
    ]);
    const items = [
      { id: 'p1', name: 'a', quantity: 2, price: 1, cost: 0, barcode: null, vatRate: 0, priceListId: null, priceListName: null },
      { id: 'p1', name: 'b', quantity: 2, price: 1, cost: 0, barcode: null, vatRate: 0, priceListId: null, priceListName: null },
      { id: 's1', name: 'c', quantity: 5, price: 1, cost: 0, barcode: null, vatRate: 0, priceListId: null, priceListName: null },
    ];
    expect(shortProducts(items, (id) => stock.get(id))).toEqual(['p1']);
    expect(shortProducts(items.slice(0, 1), (id) => stock.get(id))).toEqual([]);
  });
});
