import { describe, expect, it } from 'vitest';
import { activeCart, addLine, emptyTill, ensureAttemptId, setQuantity, type TillCarts } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { productLine, rulesInForce, tillProducts, type SalesRules, type TillProduct } from '../pricing';
import { product } from '../pricing/test_fixtures';
import { repricedByRules } from './rules_reprice';

// Milk at 20 % off and a breakfast bundle, both until 14:00.
const rules: SalesRules = {
  campaigns: [],
  promotions: [{ id: 'r1', name: 'Soldes', productId: 'p1', mode: 'percent', value: 20, active: true, timeFrom: '10:00', timeTo: '14:00' }],
  bundles: [{ id: 'b1', name: 'Duo', price: 130, components: [{ productId: 'p1', quantity: 1 }, { productId: 'p2', quantity: 1 }], active: true, timeFrom: '10:00', timeTo: '14:00' }],
};
const catalogue = [product('p1', { price: 100 }), product('p2', { price: 50 })];
const at = (hour: number) =>
  new Map(tillProducts(catalogue, rulesInForce(rules, new Date(2026, 11, 17, hour))).map((p) => [p.id, p] as const)) as ReadonlyMap<string, TillProduct>;
const noon = at(12);
const evening = at(15);
const none = new Map<string, never>();
const asIs = (lines: CartItem[]) => lines;
const prices = (till: TillCarts) => activeCart(till).lines.map((l) => [l.id, l.price]);

function noonCart(): TillCarts {
  return addLine(addLine(emptyTill(), productLine(noon.get('p1')!, 1)), productLine(noon.get('bundle:b1')!, 1));
}

describe('the till cart priced again by the rules in force', () => {
  it('takes the price now in force and drops a bundle no longer on offer, with the attempt id', () => {
    const till = noonCart();
    expect(prices(till)).toEqual([['p1', 80], ['bundle:b1', 130]]);
    expect(repricedByRules(till, noon, none, asIs)).toBe(till);
    const later = repricedByRules(till, evening, none, asIs);
    expect(prices(later)).toEqual([['p1', 100]]);
    expect(activeCart(later).attemptId).toBeNull();
  });

  it('leaves by itself a cart whose checkout went out under its id, so that a retry after a lost answer is the same sale', () => {
    const { till: sent, attemptId } = ensureAttemptId(noonCart(), () => 'sale-1');
    const held = repricedByRules(sent, evening, none, asIs);
    expect(held).toBe(sent);
    expect(activeCart(held).attemptId).toBe(attemptId);
    // Changed by the person, the cart has no attempt id and the pricing follows.
    const changed = setQuantity(sent, 'p1', 2);
    expect(activeCart(changed).attemptId).toBeNull();
    expect(prices(repricedByRules(changed, evening, none, asIs))).toEqual([['p1', 100]]);
  });
});
