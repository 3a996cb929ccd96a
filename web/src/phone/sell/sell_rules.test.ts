import { describe, expect, it } from 'vitest';
import type { CartLine } from '../../till/pricing/types';
import { productLine, readSalesRules, rulesInForce, tillProducts } from '../../till/pricing';
import { product } from '../../till/pricing/test_fixtures';
import { cartAfterSale, cashMissing, emptyCart, repricedByRules, repricedCart, withLine, type PhoneCart } from './sell_rules';

// The rule as a plain walk of the lines and a spread of the cart: the index
// and the written-out cart must give the same carts, key order included.
function reference(cart: PhoneCart, line: CartLine): PhoneCart {
  const at = cart.items.findIndex((l) => l.id === line.id);
  const items = at >= 0 ? cart.items.map((l, i) => (i === at ? { ...l, quantity: l.quantity + line.quantity } : l)) : [...cart.items, line];
  return { ...cart, items, attemptId: undefined };
}

const line = (id: string, quantity = 1): CartLine => ({ id, name: id, quantity, price: 10 });
/** A scan (of `quantity`, into the cart made `from` steps back, else the latest), or an edit by hand of the latest. */
type Step = { id: string; quantity?: number; from?: number } | { edit: (cart: PhoneCart) => PhoneCart };
const scans = (...ids: string[]): Step[] => ids.map((id) => ({ id }));

describe('a line added to the phone cart', () => {
  it.each<[string, PhoneCart, Step[]]>([
    ['new articles and repeats', emptyCart(), [...scans('a', 'b'), { id: 'a', quantity: 2 }, ...scans('c', 'b')]],
    // The index has gone on to a newer cart when an older one is scanned into.
    ['an earlier cart scanned again', emptyCart(), [...scans('a', 'b', 'c'), { id: 'b', quantity: 3, from: 2 }, ...scans('a', 'c')]],
    ['lines edited by hand in between', emptyCart(), [...scans('a', 'b'), { edit: (c) => ({ ...c, items: c.items.filter((l) => l.id !== 'a') }) }, ...scans('a', 'b')]],
    ['a cart with a customer and an attempt id', { ...emptyCart(), customer: { id: 'c1', name: 'Amel' }, attemptId: 'x' } as PhoneCart, scans('a', 'a')],
    ['a cart read back with other keys, in another order', { discount: { type: 'percent', value: 5 }, items: [line('z')], note: 'n', customer: null, sourceDocument: null } as unknown as PhoneCart, scans('z', 'y')],
  ])('%s', (_, start, steps) => {
    const carts = [start];
    const expected = [start];
    for (const step of steps) {
      if ('edit' in step) {
        carts.push(step.edit(carts[carts.length - 1]));
        expected.push(step.edit(expected[expected.length - 1]));
        continue;
      }
      const k = carts.length - 1 - (step.from ?? 0);
      const before = JSON.stringify(carts[k]);
      carts.push(withLine(carts[k], line(step.id, step.quantity)));
      expected.push(reference(expected[k], line(step.id, step.quantity)));
      expect(JSON.stringify(carts[carts.length - 1])).toBe(JSON.stringify(expected[expected.length - 1]));
      expect(Object.keys(carts[carts.length - 1])).toEqual(Object.keys(expected[expected.length - 1]));
      // The cart scanned into is left as it was.
      expect(JSON.stringify(carts[k])).toBe(before);
    }
  });
});

describe('the phone cart priced again when the rules in force change', () => {
  // A 10 % promotion on the milk and a bundle, both ending at noon.
  const rules = readSalesRules({
    campaigns: [],
    promotions: [{ id: 'pr-milk', name: 'Lait -10', productId: 'milk', mode: 'percent', value: 10, active: true, endsAt: '2026-03-02T12:00:00' }],
    bundles: [{ id: 'b-duo', name: 'Duo', price: 150, active: true, components: [{ productId: 'milk', quantity: 1 }, { productId: 'bread', quantity: 1 }], endsAt: '2026-03-02T12:00:00' }],
  });
  const catalogue = [product('milk', { name: 'Lait', price: 100 }), product('bread', { name: 'Pain', price: 80 })];
  const at = (time: string) => new Map(tillProducts(catalogue, rulesInForce(rules, new Date(`2026-03-02T${time}`))).map((p) => [p.id, p] as const));
  const morning = at('11:00:00');
  const afternoon = at('12:30:00');
  const none = new Map();
  // The tariffs naming no customer in force now: "Pro" prices the bread at
  // 60 and the milk at 75.
  const tariffs = new Map([['pl-pro', new Map([['bread', 60], ['milk', 75]])]]);
  const cartOf = (...items: CartLine[]): PhoneCart => ({ ...emptyCart(), items, attemptId: 'sale-1' });
  const milk = productLine(morning.get('milk')!, 2);
  const duo = productLine(morning.get('bundle:b-duo')!, 1);

  it('takes the rules of the morning on the morning lines as they are', () => {
    const cart = cartOf(milk, duo);
    expect(milk.price).toBe(90);
    expect(repricedCart(cart, morning, none, tariffs)).toBe(cart);
  });

  it.each<[string, CartLine[], (cart: PhoneCart) => void]>([
    ['an ended promotion: the catalogue price', [milk], (c) => expect(c.items.map((l) => [l.id, l.price, l.promotionRuleId])).toEqual([['milk', 100, undefined]])],
    ['an ended bundle leaves the cart', [milk, duo], (c) => expect(c.items.map((l) => l.id)).toEqual(['milk'])],
    ['a price set by hand stays', [{ ...milk, price: 70 }], (c) => expect(c.items[0].price).toBe(70)],
    [
      'a tariff chosen on the line stays',
      [productLine(afternoon.get('bread')!, 1, { priceList: { price: 60, priceListId: 'pl-pro', priceListName: 'Pro' } })],
      (c) => expect([c.items[0].price, c.items[0].priceListId]).toEqual([60, 'pl-pro']),
    ],
    [
      'a tariff chosen on the line takes its price now',
      [productLine(afternoon.get('milk')!, 1, { priceList: { price: 70, priceListId: 'pl-pro', priceListName: 'Pro' } })],
      (c) => expect([c.items[0].price, c.items[0].priceListId]).toEqual([75, 'pl-pro']),
    ],
    [
      // Archived, ended or no longer holding the article: the line is priced
      // as the rules in force price it, as a line of a customer's list is.
      'a tariff no longer in force gives the catalogue price',
      [productLine(afternoon.get('bread')!, 1, { priceList: { price: 60, priceListId: 'pl-salon', priceListName: 'Salon' } })],
      (c) => expect([c.items[0].price, c.items[0].priceListId, c.items[0].priceTier]).toEqual([80, undefined, 'retail']),
    ],
    [
      "a line of the customer's list that list no longer prices",
      [productLine(afternoon.get('bread')!, 1, { priceList: { price: 50, priceListId: 'pl-amel', priceListName: 'Amel' } })],
      (c) => expect([c.items[0].price, c.items[0].priceListId]).toEqual([80, undefined]),
    ],
  ])('%s', (_, items, check) => {
    const cart = cartOf(...items);
    const next = repricedCart(cart, afternoon, none, tariffs);
    check(next);
    // Only a change drops the attempt id.
    expect(next.attemptId).toBe(next === cart ? 'sale-1' : undefined);
  });

  it('leaves by itself a cart whose checkout went out under its id, so that a retry after a lost answer is the same sale', () => {
    const sent = cartOf(milk, duo);
    expect(repricedByRules(sent, afternoon, none, tariffs)).toBe(sent);
    // Settled or changed by the person, it is priced again.
    const next = repricedByRules({ ...sent, attemptId: undefined }, afternoon, none, tariffs);
    expect(next.items.map((l) => [l.id, l.price])).toEqual([['milk', 100]]);
  });
});

describe('the cart once its sale is recorded', () => {
  const line = (id: string, quantity: number, serials?: string[]) => ({ ...productLine(product(id), quantity), ...(serials ? { serials } : {}) }) as CartLine;
  const sold: PhoneCart = { ...emptyCart(), items: [line('a', 2), line('t', 1, ['S1'])] };
  it.each<[string, CartLine[], CartLine[]]>([
    ['the cart sold as it was', sold.items, []],
    ['an article read meanwhile', [...sold.items, line('b', 1)], [line('b', 1)]],
    ['a line that grew meanwhile', [line('a', 3), line('t', 1, ['S1'])], [line('a', 1)]],
    ['a unit read meanwhile', [line('a', 2), line('t', 2, ['S1', 'S2'])], [line('t', 1, ['S2'])]],
  ])('%s', (_, now, left) => {
    expect(cartAfterSale({ ...sold, items: now }, sold).items).toEqual(left);
  });
});

describe('cash a recorded sale asks beyond what was collected', () => {
  // The sheet asked for 1 000; the core stamped the sale at 1 010 (a duty switched on meanwhile), or not.
  it.each([
    ['', 1000, 1010, 10],
    ['1000', 1010, 1010, 10],
    ['1005', 1000, 1010, 5],
    ['1050', 1000, 1010, 0],
    ['', 1010, 1010, 0],
    ['', 1000, 1000, 0],
    ['abc', 1000, 1010, 10],
  ] as const)('typed %j, asked %d, recorded %d: %d missing', (typed, shown, recorded, missing) => {
    expect(cashMissing(typed, shown, recorded)).toBe(missing);
  });
});
