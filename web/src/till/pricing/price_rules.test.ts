import { describe, expect, it } from 'vitest';
import { applyLineDiscount, checkTicketDiscount } from './discounts';
import { productLine } from './lines';
import { priceListPrices } from './price_lists';
import { tillProducts } from './promotions';
import { readPriceLists, readSalesRules } from './read_rules';
import { repriceCart } from './reprice';
import { rulesInForce, windowAllows } from './rule_window';
import { applyPriceTier } from './tiers';
import { plainLine, product } from './test_fixtures';
import type { PriceList, SalesRules, TillProduct } from './types';

const list = (id: string, over: Partial<PriceList>): PriceList => ({
  id,
  name: id,
  priority: 0,
  effectiveFrom: null,
  effectiveTo: null,
  active: true,
  items: [{ productId: 'p1', price: 90 }],
  customerIds: ['c1'],
  ...over,
});

describe('price lists', () => {
  it.each([
    ['the higher priority wins', [list('a', { priority: 1, items: [{ productId: 'p1', price: 80 }] }), list('b', { priority: 2 })], 'b'],
    ['equal priorities: the name that sorts first', [list('x', { name: 'Zeta' }), list('y', { name: 'Alpha', items: [{ productId: 'p1', price: 70 }] })], 'y'],
    ['equal names: the id', [list('k2', { name: 'Same' }), list('k1', { name: 'Same' })], 'k1'],
    ['an inactive list is skipped', [list('a', { active: false, priority: 9 }), list('b', {})], 'b'],
    ['a list not naming the customer is skipped', [list('a', { customerIds: ['c2'], priority: 9 }), list('b', {})], 'b'],
    ['a list not yet started is skipped', [list('a', { effectiveFrom: '2026-12-18', priority: 9 }), list('b', {})], 'b'],
    ['a list already ended is skipped', [list('a', { effectiveTo: '2026-12-16', priority: 9 }), list('b', {})], 'b'],
    ['a list ending today still holds', [list('a', { effectiveTo: '2026-12-17', priority: 9 }), list('b', {})], 'a'],
    ['a list without the product is skipped', [list('a', { items: [{ productId: 'p9', price: 1 }], priority: 9 }), list('b', {})], 'b'],
  ])('%s', (_, lists, winner) => {
    expect(priceListPrices(lists, 'c1', '2026-12-17').get('p1')?.priceListId).toBe(winner);
  });

  it('gives nothing without a customer', () => {
    expect(priceListPrices([list('a', {})], null, '2026-12-17').size).toBe(0);
  });

  it('reads the core reply defensively', () => {
    const lists = readPriceLists([{ id: 'a', name: 'A', items: [{ productId: 'p1', price: -3 }, { productId: 'p2', price: 5 }] }, { name: 'no id' }]);
    expect(lists).toHaveLength(1);
    expect(lists[0]).toMatchObject({ active: true, priority: 0, items: [{ productId: 'p2', price: 5 }] });
  });
});

describe('price tiers', () => {
  const wholesale = { wholesalePrice: 80, wholesaleMinQty: 10 };
  it.each([
    ['below the minimum stays retail', plainLine('p1', 9, 100, wholesale), 100, 'retail'],
    ['at the minimum goes wholesale', plainLine('p1', 10, 100, wholesale), 80, 'wholesale'],
    ['back under the minimum returns to retail', plainLine('p1', 3, 80, { ...wholesale, priceTier: 'wholesale', originalPrice: 80, retailPrice: 100 }), 100, 'retail'],
    ['a hand-set price is kept at the minimum', plainLine('p1', 12, 95, { ...wholesale, originalPrice: 100, retailPrice: 100 }), 95, 'retail'],
    ['a price list beats wholesale', plainLine('p1', 12, 100, { ...wholesale, priceListPrice: 85, priceListId: 'l1' }), 85, 'price-list'],
    ['a promotion applies', plainLine('p1', 1, 100, { promotionPrice: 75, promotionRuleId: 'r' }), 75, 'promotion'],
    ['a price list beats a promotion', plainLine('p1', 1, 100, { promotionPrice: 75, promotionRuleId: 'r', priceListPrice: 90, priceListId: 'l' }), 90, 'price-list'],
    ['a discounted line keeps its price under a price list', plainLine('p1', 1, 70, { originalPrice: 100, retailPrice: 100, priceListPrice: 90, priceListId: 'l' }), 70, 'retail'],
  ])('%s', (_, line, price, tier) => {
    const out = applyPriceTier(line);
    expect([out.price, out.priceTier]).toEqual([price, tier]);
  });

  it('keeps the same object when nothing changes', () => {
    const line = plainLine('p1', 2);
    expect(applyPriceTier(line)).toBe(line);
  });
});

describe('repricing a cart', () => {
  const catalogue = [product('p1', { price: 100 }), product('p2', { price: 50 })];
  const noRules: SalesRules = { campaigns: [], promotions: [], bundles: [] };
  const byId = (ps: TillProduct[]) => new Map(ps.map((p) => [p.id, p] as const));
  const plain = byId(tillProducts(catalogue, rulesInForce(noRules, new Date(2026, 11, 17, 12))));

  it('gives a new customer their list price and keeps a hand-set price', () => {
    const typed = { ...productLine(catalogue[1], 1), price: 42 };
    const cart = [productLine(catalogue[0], 1), typed];
    const prices = priceListPrices([list('l', { items: [{ productId: 'p1', price: 90 }, { productId: 'p2', price: 45 }] })], 'c1', '2026-12-17');
    const out = repriceCart(cart, plain, prices);
    expect(out.map((l) => [l.price, l.priceTier])).toEqual([[90, 'price-list'], [42, 'retail']]);
    // The customer leaves: the list price goes back to retail.
    expect(repriceCart(out, plain, new Map()).map((l) => l.price)).toEqual([100, 42]);
  });

  it('follows the promotions in force and drops a bundle whose window ended', () => {
    const rules: SalesRules = {
      campaigns: [],
      promotions: [{ id: 'r1', name: 'Soldes', productId: 'p1', mode: 'percent', value: 20, active: true, timeFrom: '10:00', timeTo: '14:00' }],
      bundles: [{ id: 'b1', name: 'Duo', price: 130, components: [{ productId: 'p1', quantity: 1 }, { productId: 'p2', quantity: 1 }], active: true, timeFrom: '10:00', timeTo: '14:00' }],
    };
    const noon = byId(tillProducts(catalogue, rulesInForce(rules, new Date(2026, 11, 17, 12))));
    const evening = byId(tillProducts(catalogue, rulesInForce(rules, new Date(2026, 11, 17, 15))));
    const cart = [productLine(noon.get('p1')!, 1), productLine(noon.get('bundle:b1')!, 1)];
    expect(cart.map((l) => l.price)).toEqual([80, 130]);
    const later = repriceCart(cart, evening, new Map());
    expect(later.map((l) => [l.id, l.price])).toEqual([['p1', 100]]);
    expect(repriceCart(cart, noon, new Map())).toBe(cart);
  });
});

describe('promotions and bundles in the till list', () => {
  const catalogue = [product('p1', { price: 100, stock: 7 }), product('p2', { price: 50, stock: 3 }), product('s', { productType: 'service', price: 20, stock: 0 })];
  const at = new Date(2026, 11, 17, 12);

  it('chooses by campaign priority, then the lowest price, then the name', () => {
    const rules = readSalesRules({
      campaigns: [{ id: 'c', name: 'Fête', priority: 1, active: true }],
      promotions: [
        { id: 'x', name: 'X', productId: 'p1', mode: 'percent', value: 50, active: true },
        { id: 'y', name: 'Y', productId: 'p1', mode: 'fixed', value: 90, active: true, campaignId: 'c' },
        { id: 'm', name: 'M', productId: 'p2', mode: 'fixed', value: 40, active: true },
        { id: 'n', name: 'N', productId: 'p2', mode: 'percent', value: 30, active: true },
        { id: 'a', name: 'A', productId: 'p2', mode: 'fixed', value: 35, active: true },
      ],
    });
    const list = tillProducts(catalogue, rulesInForce(rules, at));
    expect(list[0]).toMatchObject({ promotionPrice: 90, promotionRuleId: 'y', promotionCampaignName: 'Fête', promotionSavings: 10 });
    expect(list[1]).toMatchObject({ promotionPrice: 35, promotionRuleId: 'a' });
    expect(list[2]).toBe(catalogue[2]);
  });

  it('shows a bundle as an article with its stock and savings', () => {
    const rules = readSalesRules({
      bundles: [{ id: 'b', name: 'Lot', price: 200, barcode: '999', components: [{ productId: 'p1', quantity: 2 }, { productId: 's', quantity: 1 }] }],
    });
    const bundle = tillProducts(catalogue, rulesInForce(rules, at)).find((p) => p.id === 'bundle:b');
    expect(bundle).toMatchObject({ name: 'Lot', price: 200, stock: 3, category: 'Offres', unit: 'bundle', vatRate: 0, promotionSavings: 20, barcode: '999' });
    expect(bundle?.bundleComponents?.map((c) => [c.productId, c.quantity, c.unitPrice])).toEqual([['p1', 2, 100], ['s', 1, 20]]);
  });

  it('caps the discount on a bundle as tightly as its components are capped', () => {
    // The core judges a bundle's line by its components' articles: a cashier
    // may not take off a menu what may not be taken off what it holds.
    const capped = [product('p1', { price: 100, maxDiscountPercent: 10 }), product('p2', { price: 50 })];
    const rules = readSalesRules({ bundles: [{ id: 'b', name: 'Lot', price: 130, components: [{ productId: 'p1', quantity: 1 }, { productId: 'p2', quantity: 1 }] }] });
    const bundle = tillProducts(capped, rulesInForce(rules, at)).find((p) => p.id === 'bundle:b')!;
    expect(bundle.maxDiscountPercent).toBe(10);
    const line = productLine(bundle, 1);
    expect(applyLineDiscount(line, { type: 'percent', value: 20 })).toMatchObject({ ok: false, refusal: { values: { cap: 10 } } });
    expect(checkTicketDiscount([line], { type: 'percent', value: 20 })).toMatchObject({ ok: false, refusal: { values: { cap: 10 } } });
    expect(checkTicketDiscount([line], { type: 'percent', value: 10 }).ok).toBe(true);
  });

  it('holds a rule of an archived campaign as not in force', () => {
    const rules = readSalesRules({
      campaigns: [{ id: 'c', name: 'Old', active: true, archived: true }],
      promotions: [{ id: 'x', name: 'X', productId: 'p1', mode: 'fixed', value: 1, active: true, campaignId: 'c' }],
    });
    expect(rulesInForce(rules, at).promotions).toHaveLength(0);
  });
});

describe('time windows', () => {
  // 2026-12-17 is a Thursday (4).
  const thu = (h: number, m = 0) => new Date(2026, 11, 17, h, m);
  const fri = (h: number, m = 0) => new Date(2026, 11, 18, h, m);
  it.each([
    ['all day without times', {}, thu(3), true],
    ['inside a day window', { timeFrom: '9:00', timeTo: '18:00' }, thu(9), true],
    ['at the end of a day window', { timeFrom: '9:00', timeTo: '18:00' }, thu(18), false],
    ['equal times mean all day', { timeFrom: '10:00', timeTo: '10:00' }, thu(3), true],
    ['unreadable times mean all day', { timeFrom: '25:00', timeTo: '10:00' }, thu(23), true],
    ['across midnight, before midnight', { timeFrom: '22:00', timeTo: '02:00' }, thu(23, 30), true],
    ['across midnight, after midnight', { timeFrom: '22:00', timeTo: '02:00' }, fri(1, 59), true],
    ['across midnight, after the end', { timeFrom: '22:00', timeTo: '02:00' }, fri(2, 0), false],
    ['across midnight, the afternoon', { timeFrom: '22:00', timeTo: '02:00' }, thu(15), false],
    ['Thursday nights only, Friday 01:00', { weekdays: [4], timeFrom: '22:00', timeTo: '02:00' }, fri(1), true],
    ['Thursday nights only, Friday 23:00', { weekdays: [4], timeFrom: '22:00', timeTo: '02:00' }, fri(23), false],
    ['Thursday nights only, Thursday 01:00', { weekdays: [4], timeFrom: '22:00', timeTo: '02:00' }, thu(1), false],
    ['a weekday outside the list', { weekdays: [0, 6] }, thu(12), false],
  ])('%s', (_, window, now, expected) => {
    expect(windowAllows(window, now)).toBe(expected);
  });

  it('bounds a rule by its start and end dates', () => {
    const rules = readSalesRules({
      promotions: [
        { id: 'a', name: 'A', productId: 'p', mode: 'fixed', value: 1, startsAt: '2026-12-17T13:00' },
        { id: 'b', name: 'B', productId: 'p', mode: 'fixed', value: 1, endsAt: '2026-12-17' },
        { id: 'c', name: 'C', productId: 'p', mode: 'fixed', value: 1, endsAt: '2026-12-16' },
      ],
    });
    expect(rulesInForce(rules, thu(12)).promotions.map((p) => p.id)).toEqual(['b']);
  });
});
