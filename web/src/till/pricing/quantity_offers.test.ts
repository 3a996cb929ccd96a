import { describe, expect, it } from 'vitest';
import { quantityOffersInForce, regroupQuantityOffers } from './quantity_offers';
import { rulesInForce } from './rule_window';
import { plainLine } from './test_fixtures';
import type { CartLine, Promotion, SalesRules } from './types';

const NOW = new Date(2026, 11, 17, 12, 0);

function offers(...promotions: Partial<Promotion>[]) {
  const rules: SalesRules = {
    campaigns: [],
    promotions: promotions.map((p, i) => ({ id: `q${i}`, name: `Offre ${i}`, productId: 'p1', mode: 'quantity', value: 0, active: true, ...p })),
    bundles: [],
  };
  return quantityOffersInForce(rulesInForce(rules, NOW));
}

const twoPlusOne = offers({ quantityOffer: { kind: 'buy-get-free', buy: 2, free: 1 } });
const summary = (lines: readonly CartLine[]) => lines.map((l) => [l.id, l.quantity, l.price]);

describe('quantity offers', () => {
  it.each([
    [2, [['p1', 2, 100]]],
    [3, [['offer:p1', 1, 200]]],
    [4, [['offer:p1', 1, 200], ['p1', 1, 100]]],
    [7, [['offer:p1', 2, 200], ['p1', 1, 100]]],
  ])('2+1 at 100, %i units scanned', (units, expected) => {
    expect(summary(regroupQuantityOffers([plainLine('p1', units)], twoPlusOne))).toEqual(expected);
  });

  it('names the group line with the offer text and carries what the sale needs', () => {
    const [group] = regroupQuantityOffers([plainLine('p1', 3)], twoPlusOne);
    expect(group).toMatchObject({
      name: 'Article p1 (2+1 offert)',
      priceTier: 'promotion',
      promotionSavings: 100,
      promotionRuleId: 'q0',
      retailPrice: 200,
      stockAvailable: 16,
      bundleComponents: [{ productId: 'p1', quantity: 3, unitPrice: 100 }],
      quantityOffer: { productId: 'p1', groupSize: 3 },
    });
    expect(group.wholesalePrice).toBeUndefined();
  });

  it('adds a later scan to the groups and shrinks back when units leave', () => {
    const three = regroupQuantityOffers([plainLine('p1', 3)], twoPlusOne);
    const fourth = regroupQuantityOffers([...three, plainLine('p1', 1)], twoPlusOne);
    expect(summary(fourth)).toEqual([['offer:p1', 1, 200], ['p1', 1, 100]]);
    const seven = regroupQuantityOffers([fourth[0], plainLine('p1', 4)], twoPlusOne);
    expect(summary(seven)).toEqual([['offer:p1', 2, 200], ['p1', 1, 100]]);
    const groupOnly = regroupQuantityOffers([{ ...fourth[0], quantity: 0 }, plainLine('p1', 2)], twoPlusOne);
    expect(summary(groupOnly)).toEqual([['p1', 2, 100]]);
  });

  it('keeps the other lines where they were', () => {
    const cart = [plainLine('x', 1), plainLine('p1', 3), plainLine('y', 1)];
    expect(regroupQuantityOffers(cart, twoPlusOne).map((l) => l.id)).toEqual(['x', 'offer:p1', 'y']);
    const grouped = regroupQuantityOffers(cart, twoPlusOne);
    // One more unit makes no new group: the cart stays as the cashier built it.
    const more = [...grouped, plainLine('z', 1), plainLine('p1', 1)];
    expect(regroupQuantityOffers(more, twoPlusOne)).toBe(more);
    const twoMore = regroupQuantityOffers([...grouped, plainLine('z', 1), plainLine('p1', 3)], twoPlusOne);
    expect(twoMore.map((l) => [l.id, l.quantity])).toEqual([['x', 1], ['offer:p1', 2], ['y', 1], ['z', 1]]);
  });

  it('returns the same array when nothing moved', () => {
    const lines = regroupQuantityOffers([plainLine('p1', 4)], twoPlusOne);
    expect(regroupQuantityOffers(lines, twoPlusOne)).toBe(lines);
    const plain = [plainLine('p1', 2), plainLine('p2', 9)];
    expect(regroupQuantityOffers(plain, twoPlusOne)).toBe(plain);
  });

  it.each([
    ['a hand-set price', plainLine('p1', 3, 80, { retailPrice: 100 })],
    ['a wholesale line', plainLine('p1', 3, 100, { priceTier: 'wholesale' })],
    ['serials', plainLine('p1', 3, 100, { serials: ['A', 'B', 'C'] })],
    ['a weighed quantity', plainLine('p1', 3.5)],
  ])('leaves a line with %s alone', (_, line) => {
    const lines = [line];
    expect(regroupQuantityOffers(lines, twoPlusOne)).toBe(lines);
  });

  it('applies a group price only when it is below the units bought one by one', () => {
    const cheap = offers({ quantityOffer: { kind: 'group', size: 3, price: 250 } });
    const [group] = regroupQuantityOffers([plainLine('p1', 3)], cheap);
    expect(group).toMatchObject({ id: 'offer:p1', price: 250, name: 'Article p1 (3 pour 250 DA)' });
    const dear = offers({ quantityOffer: { kind: 'group', size: 3, price: 1000 } });
    expect(summary(regroupQuantityOffers([plainLine('p1', 3)], dear))).toEqual([['p1', 3, 100]]);
  });

  it('says "offerts" for more than one free unit', () => {
    const [group] = regroupQuantityOffers([plainLine('p1', 4)], offers({ quantityOffer: { kind: 'buy-get-free', buy: 2, free: 2 } }));
    expect(group.name).toBe('Article p1 (2+2 offerts)');
  });

  it('turns the groups back into plain units when the offer is no longer in force', () => {
    const grouped = regroupQuantityOffers([plainLine('p1', 4)], twoPlusOne);
    expect(summary(regroupQuantityOffers(grouped, new Map()))).toEqual([['p1', 4, 100]]);
  });

  it('picks the offer of the highest campaign priority, then the rule name', () => {
    const rules: SalesRules = {
      campaigns: [{ id: 'c1', name: 'Ramadan', priority: 5, active: true }],
      promotions: [
        { id: 'a', name: 'A', productId: 'p1', mode: 'quantity', value: 0, active: true, quantityOffer: { kind: 'group', size: 2, price: 150 } },
        { id: 'b', name: 'B', productId: 'p1', mode: 'quantity', value: 0, active: true, campaignId: 'c1', quantityOffer: { kind: 'group', size: 2, price: 180 } },
        { id: 'c', name: 'C', productId: 'p2', mode: 'quantity', value: 0, active: true, quantityOffer: { kind: 'group', size: 2, price: 150 } },
        { id: 'd', name: 'B', productId: 'p2', mode: 'quantity', value: 0, active: true, quantityOffer: { kind: 'group', size: 2, price: 170 } },
      ],
      bundles: [],
    };
    const won = quantityOffersInForce(rulesInForce(rules, NOW));
    expect(won.get('p1')?.promotion.id).toBe('b');
    expect(won.get('p1')?.campaignName).toBe('Ramadan');
    expect(won.get('p2')?.promotion.id).toBe('d');
  });

  it('holds a night offer across midnight, on the night of its weekday only', () => {
    const rules: SalesRules = {
      campaigns: [],
      promotions: [
        { id: 'n', name: 'Nuit', productId: 'p1', mode: 'quantity', value: 0, active: true, weekdays: [4], timeFrom: '22:00', timeTo: '2:00',
          quantityOffer: { kind: 'buy-get-free', buy: 2, free: 1 } },
      ],
      bundles: [],
    };
    const at = (day: number, h: number) => summary(regroupQuantityOffers([plainLine('p1', 3)], quantityOffersInForce(rulesInForce(rules, new Date(2026, 11, day, h)))));
    // 17 December 2026 is a Thursday.
    expect(at(17, 23)).toEqual([['offer:p1', 1, 200]]);
    expect(at(18, 1)).toEqual([['offer:p1', 1, 200]]);
    expect(at(18, 2)).toEqual([['p1', 3, 100]]);
    expect(at(17, 1)).toEqual([['p1', 3, 100]]);
    expect(at(18, 23)).toEqual([['p1', 3, 100]]);
  });
});
