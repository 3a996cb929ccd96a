import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { PriceList, SalesRules } from '../till/pricing';
import { groupDearer, includeAll, listStatus, mergePriceList, normalizeWindow, periodValid, testPrice, windowIncomplete, windowSummary } from './offer_rules';

const SHORT = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];
const summary = (w: Parameters<typeof windowSummary>[0]) => windowSummary(w, (d) => SHORT[d], 'Tous les jours', '(lendemain)');

describe('repeat windows', () => {
  it.each([
    [{ timeFrom: '22:00', timeTo: '06:00' }, 'Tous les jours · 22:00–06:00 (lendemain)'],
    [{ weekdays: [0, 6], timeFrom: '8:00', timeTo: '12:30' }, 'sam., dim. · 08:00–12:30'],
    [{ weekdays: [0, 1, 2, 3, 4, 5, 6] }, null],
    [{ timeFrom: '10:00', timeTo: '10:00' }, null],
    [{ weekdays: [5], timeFrom: '24:00', timeTo: '10:00' }, 'ven.'],
    [{}, null],
  ])('%j → %s', (w, want) => expect(summary(w)).toBe(want));
  it('is stored normalised and refuses a single time', () => {
    expect(normalizeWindow({ weekdays: [1, 1, 2], timeFrom: '9:05', timeTo: '' })).toEqual({ weekdays: [1, 2] });
    expect(windowIncomplete({ timeFrom: '09:00', timeTo: '' })).toBe(true);
    expect(windowIncomplete({ timeFrom: '', timeTo: '' })).toBe(false);
    expect(windowIncomplete({ timeFrom: '09:00', timeTo: '10:00' })).toBe(false);
  });
});

describe('the price tester', () => {
  const milk = { id: 'm', name: 'Lait', price: 300, wholesaleEnabled: true, wholesaleMinQty: 10, wholesalePrice: 250 } as Product;
  const now = new Date(2024, 4, 10, 12, 0);
  const rules = (over: Partial<SalesRules> = {}): SalesRules => ({ campaigns: [], promotions: [], bundles: [], ...over });
  const promo = { id: 'pr', name: 'Printemps', productId: 'm', mode: 'percent', value: 10, active: true };
  const group = { id: 'q', name: 'Trois', productId: 'm', mode: 'quantity', value: 0, quantityOffer: { size: 3, price: 800 }, active: true };
  const list = { id: 'l', name: 'Revendeurs', priority: 0, effectiveFrom: null, effectiveTo: null, active: true, items: [{ productId: 'm', price: 200 }], customerIds: ['c1'] };

  it.each([
    ['a price list beats the promotion', 'c1', rules({ promotions: [promo] }), [list], 12, { kind: 'priceList', unit: 200, total: 2400 }],
    ['a promotion beats the quantity offer and wholesale', null, rules({ promotions: [promo, group] }), [list], 12, { kind: 'promotion', unit: 270 }],
    ['a quantity offer prices full groups, the rest at public', null, rules({ promotions: [group] }), [], 7, { kind: 'quantity', total: 1900 }],
    ['wholesale once its threshold is reached', null, rules(), [], 10, { kind: 'wholesale', unit: 250 }],
    ['else the public price', null, rules(), [], 9, { kind: 'public', unit: 300, total: 2700 }],
    // The till never sells a group dearer than its articles one by one.
    ['a group dearer than its articles: public price', null, rules({ promotions: [{ ...group, quantityOffer: { size: 3, price: 1000 } }] }), [], 3, { kind: 'public', total: 900 }],
    ['a group dearer than its articles: wholesale past its threshold', null, rules({ promotions: [{ ...group, quantityOffer: { size: 3, price: 1000 } }] }), [], 12, { kind: 'wholesale', total: 3000 }],
  ])('%s', (_, customer, r, lists, q, want) => {
    expect(testPrice(milk, q as number, customer as string | null, now, r as SalesRules, lists as never)).toMatchObject(want as object);
  });

  it('a campaign switched off suspends its offers without deleting them', () => {
    const campaign = { id: 'c', name: 'Ramadan', priority: 1, active: false };
    const r = rules({ campaigns: [campaign], promotions: [{ ...promo, campaignId: 'c' }] });
    expect(testPrice(milk, 1, null, now, r, []).kind).toBe('public');
    expect(r.promotions).toHaveLength(1);
    expect(testPrice(milk, 1, null, now, rules({ campaigns: [{ ...campaign, active: true }], promotions: [{ ...promo, campaignId: 'c' }] }), [])).toMatchObject({ kind: 'promotion', campaign: 'Ramadan' });
  });

  it('3 for 1000 on a 300 article is dearer; 3 for 800 is not', () => {
    expect(groupDearer({ size: 3, price: 1000 }, 300)).toBe(true);
    expect(groupDearer({ size: 3, price: 800 }, 300)).toBe(false);
    expect(groupDearer({ kind: 'buy-get-free', buy: 2, free: 1 }, 300)).toBe(false);
  });
});

describe('customer price lists', () => {
  it.each([
    [{ active: false, effectiveFrom: null, effectiveTo: null }, 'suspended'],
    [{ active: true, effectiveFrom: '2024-06-01', effectiveTo: null }, 'upcoming'],
    [{ active: true, effectiveFrom: null, effectiveTo: '2024-05-09' }, 'expired'],
    [{ active: true, effectiveFrom: '2024-05-10', effectiveTo: '2024-05-10' }, 'active'],
  ])('%j is %s on 2024-05-10', (l, s) => expect(listStatus(l, '2024-05-10')).toBe(s));
  it('a start after the end is invalid; including the results twice adds nothing more', () => {
    expect(periodValid('2024-06-02', '2024-06-01')).toBe(false);
    expect(periodValid('2024-06-01', null)).toBe(true);
    const shown = [{ id: 'a', price: 10 }, { id: 'b', price: 20 }] as Product[];
    const once = includeAll([{ productId: 'a', price: 8 }], shown);
    expect(once).toEqual([{ productId: 'a', price: 8 }, { productId: 'b', price: 20 }]);
    expect(includeAll(once, shown)).toEqual(once);
  });
  it("a save keeps what another manager changed meanwhile in what this one left alone", () => {
    const list = (over: Partial<PriceList>): PriceList => ({ id: 'pl', name: 'Revendeurs', priority: 1, effectiveFrom: null, effectiveTo: null, active: true, items: [], customerIds: [], ...over });
    const opened = list({ items: [{ productId: 'a', price: 8 }, { productId: 'b', price: 18 }], customerIds: ['c1'] });
    // Here: a's price lowered, b removed, c2 added.
    const edited = list({ items: [{ productId: 'a', price: 7 }], customerIds: ['c1', 'c2'] });
    // Meanwhile, elsewhere: renamed, c added at 30, b's price changed, c3 added, c1 removed.
    const stored = list({ name: 'Grossistes', items: [{ productId: 'a', price: 8 }, { productId: 'b', price: 17 }, { productId: 'c', price: 30 }], customerIds: ['c3'] });
    const merged = mergePriceList(opened, edited, stored);
    expect(merged.name).toBe('Grossistes');
    expect(merged.items).toEqual([{ productId: 'a', price: 7 }, { productId: 'c', price: 30 }]);
    expect([...merged.customerIds].sort()).toEqual(['c2', 'c3']);
    // A list no longer stored is saved as edited.
    expect(mergePriceList(opened, edited, undefined)).toBe(edited);
  });
});
