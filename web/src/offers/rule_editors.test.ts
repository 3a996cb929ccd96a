import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { Sale } from '../data/sales_types';
import {
  applyRuleChange,
  bundleDraft,
  bundleFigures,
  campaignDraft,
  campaignResults,
  checkBundle,
  checkCampaign,
  checkPromotion,
  offerExample,
  promotionDraft,
  resultsRange,
  type PromotionDraft,
} from './rule_editors';

describe('campaign editor', () => {
  it.each([
    [{ name: '  ' }, 'offers.campaign.nameRequired'],
    [{ priority: 'deux' }, 'offers.campaign.badPriority'],
    [{ priority: '' }, 'offers.campaign.badPriority'],
    [{ startsAt: '2030-03-02T00:00', endsAt: '2030-03-01T00:00' }, 'offers.edit.badDates'],
    [{ timeFrom: '22:00', timeTo: '' }, 'offers.window.incomplete'],
  ])('%o is refused with %s', (patch, error) => {
    expect(checkCampaign({ ...campaignDraft(), name: 'Ramadan', ...patch })).toEqual({ error });
  });

  it('stores the window normalised and leaves empty dates out; an edit keeps id and archive', () => {
    const r = checkCampaign({ ...campaignDraft(), id: 'c1', name: ' Ramadan ', priority: '2,5', weekdays: [5, 5, 6], timeFrom: '22:00', timeTo: '06:00' }, { id: 'c1', name: 'x', priority: 0, active: true, archived: true });
    expect(r).toEqual({ ok: { id: 'c1', name: 'Ramadan', priority: 2.5, active: true, archived: true, weekdays: [5, 6], timeFrom: '22:00', timeTo: '06:00' } });
    // All seven days and equal times are no restriction at all.
    const all = checkCampaign({ ...campaignDraft(), name: 'Tout', weekdays: [0, 1, 2, 3, 4, 5, 6], timeFrom: '08:00', timeTo: '08:00' });
    expect('ok' in all && all.ok).toMatchObject({ name: 'Tout' });
    expect('ok' in all && Object.keys(all.ok).sort()).toEqual(['active', 'id', 'name', 'priority']);
  });
});

describe('promotion editor', () => {
  const base: PromotionDraft = { ...promotionDraft(), name: 'Lait -10', productId: 'p-lait', value: '10' };
  it.each([
    [{ name: '' }, 'offers.promotion.nameRequired'],
    [{ productId: '' }, 'offers.promotion.productRequired'],
    [{ value: '101' }, 'offers.promotion.badPercent'],
    [{ value: '' }, 'offers.promotion.badPercent'],
    [{ mode: 'fixed', value: '-1' }, 'offers.promotion.badPrice'],
    [{ mode: 'quantity', offerKind: 'buy-get-free', buy: '0', free: '1' }, 'offers.promotion.badBuyFree'],
    [{ mode: 'quantity', offerKind: 'buy-get-free', buy: '2', free: '1.5' }, 'offers.promotion.badBuyFree'],
    [{ mode: 'quantity', offerKind: 'group', size: '1', groupPrice: '100' }, 'offers.promotion.badGroup'],
    [{ mode: 'quantity', offerKind: 'group', size: '3', groupPrice: '-5' }, 'offers.promotion.badGroup'],
    [{ endsAt: '2030-01-01T00:00', startsAt: '2030-02-01T00:00' }, 'offers.edit.badDates'],
    [{ timeTo: '06:00' }, 'offers.window.incomplete'],
  ] as [Partial<PromotionDraft>, string][])('%o is refused with %s', (patch, error) => {
    expect(checkPromotion({ ...base, ...patch })).toEqual({ error });
  });

  it.each([
    [{}, { mode: 'percent', value: 10 }],
    [{ mode: 'fixed', value: '250' }, { mode: 'fixed', value: 250 }],
    [{ mode: 'quantity', offerKind: 'group', size: '3', groupPrice: '800', campaignId: 'c1' }, { mode: 'quantity', value: 0, quantityOffer: { kind: 'group', size: 3, price: 800 }, campaignId: 'c1' }],
    [{ mode: 'quantity', offerKind: 'buy-get-free', buy: '2', free: '1' }, { quantityOffer: { kind: 'buy-get-free', buy: 2, free: 1 } }],
  ] as [Partial<PromotionDraft>, object][])('%o saves as %o', (patch, saved) => {
    const r = checkPromotion({ ...base, ...patch });
    expect('ok' in r && r.ok).toMatchObject(saved);
  });

  it('an independent promotion has no campaignId; an edited one keeps its id and active flag', () => {
    const edited = promotionDraft({ id: 'pr-1', name: 'Lait', productId: 'p', mode: 'percent', value: 5, active: false });
    const r = checkPromotion(edited);
    expect('ok' in r && r.ok).toMatchObject({ id: 'pr-1', active: false });
    expect('ok' in r && 'campaignId' in r.ok).toBe(false);
  });

  it.each([
    [{ kind: 'group', size: 3, price: 800 }, 300, { one: 3, oneTotal: 800, next: 4, nextTotal: 1100, two: 6, twoTotal: 1600 }],
    [{ kind: 'buy-get-free', buy: 2, free: 1 }, 100, { one: 3, oneTotal: 200, next: 4, nextTotal: 300, two: 6, twoTotal: 400 }],
  ] as const)('the example of %o at %s', (offer, price, example) => {
    expect(offerExample(offer, price)).toEqual(example);
  });
});

describe('bundle editor', () => {
  const two = [{ productId: 'a', quantity: '1' }, { productId: 'b', quantity: '2' }];
  it.each([
    [{ name: '' }, 'offers.bundle.nameRequired'],
    [{ price: 'x' }, 'offers.bundle.badPrice'],
    [{ price: '-1' }, 'offers.bundle.badPrice'],
    [{ components: [{ productId: 'a', quantity: '1' }] }, 'offers.bundle.twoArticles'],
    [{ components: [] }, 'offers.bundle.twoArticles'],
    [{ components: [...two, { productId: 'a', quantity: '1' }] }, 'offers.bundle.twice'],
    [{ components: [...two, { productId: '', quantity: '1' }] }, 'offers.bundle.badComponent'],
    [{ components: [{ productId: 'a', quantity: '0' }, two[1]] }, 'offers.bundle.badComponent'],
    [{ timeFrom: '10:00' }, 'offers.window.incomplete'],
  ])('%o is refused with %s', (patch, error) => {
    expect(checkBundle({ ...bundleDraft(), name: 'Petit-déj', price: '450', components: two, ...patch })).toEqual({ error });
  });

  it('saves numbers, leaves an empty barcode out', () => {
    const r = checkBundle({ ...bundleDraft(), name: 'Petit-déj', price: '450', barcode: ' ', components: two });
    expect('ok' in r && r.ok).toMatchObject({ name: 'Petit-déj', price: 450, components: [{ productId: 'a', quantity: 1 }, { productId: 'b', quantity: 2 }], active: true });
    expect('ok' in r && 'barcode' in r.ok).toBe(false);
  });

  it('cost, public value and how many the stock makes', () => {
    const p = (id: string, price: number, cost: number, stock: number) => [id, { id, price, cost, stock } as Product] as const;
    const byId = new Map([p('a', 100, 60, 9), p('b', 50, 20, 2.9999999999), p('c', 10, 5, -3)]);
    expect(bundleFigures([{ productId: 'a', quantity: 2 }, { productId: 'b', quantity: 1 }], byId)).toEqual({ cost: 140, value: 250, available: 3 });
    expect(bundleFigures([{ productId: 'a', quantity: 1 }, { productId: 'c', quantity: 1 }], byId).available).toBe(0);
    expect(bundleFigures([], byId).available).toBe(0);
  });
});

describe('one change to the stored rule set', () => {
  const stored = {
    campaigns: [{ id: 'c1', name: 'Été', active: true, note: 'kept as stored' }],
    promotions: [{ id: 'p1', name: 'A' }, { id: 'p2', name: 'B' }],
    other: 1,
  };
  it.each([
    ['a new campaign goes first', 'campaigns', { put: { id: 'c2', name: 'Ramadan' } }, (d: Record<string, unknown[]>) => expect(d.campaigns.map((c) => (c as { id: string }).id)).toEqual(['c2', 'c1'])],
    ['an edit replaces in place', 'promotions', { put: { id: 'p2', name: 'B2' } }, (d: Record<string, unknown[]>) => expect(d.promotions).toEqual([{ id: 'p1', name: 'A' }, { id: 'p2', name: 'B2' }])],
    ['a removal takes only its entry', 'promotions', { remove: 'p1' }, (d: Record<string, unknown[]>) => expect(d.promotions).toEqual([{ id: 'p2', name: 'B' }])],
    ['archiving patches and keeps unknown fields', 'campaigns', { patch: { id: 'c1', active: false, archived: true } }, (d: Record<string, unknown[]>) => expect(d.campaigns).toEqual([{ id: 'c1', name: 'Été', active: false, archived: true, note: 'kept as stored' }])],
  ] as const)('%s', (_, kind, change, check) => {
    const doc = applyRuleChange(stored, kind, change) as Record<string, unknown[]>;
    check(doc);
    expect(doc.other).toBe(1);
    expect(doc.bundles).toEqual([]);
    expect(stored.promotions).toHaveLength(2);
  });
  it('an absent rule set becomes one with the change', () => {
    expect(applyRuleChange(null, 'bundles', { put: { id: 'b1' } })).toEqual({ campaigns: [], promotions: [], bundles: [{ id: 'b1' }] });
  });
});

describe('campaign results', () => {
  const sale = (id: string, items: Partial<Sale['items'][number]>[], over: Partial<Sale> = {}) =>
    ({ id, timestamp: '2030-01-01T10:00:00Z', items: items.map((i) => ({ id: 'p', name: 'p', quantity: 1, price: 100, cost: 0, vatRate: 0, ...i })), ...over }) as Sale;
  it('tickets once per sale, units, revenue and discount; refunded lines and sales left out', () => {
    const r = campaignResults([
      sale('s1', [{ id: 'a', quantity: 2, price: 90, promotionCampaignId: 'c1', promotionSavings: 10 }, { id: 'b', quantity: 1, price: 45, promotionCampaignId: 'c1', promotionSavings: 5 }, { id: 'c', quantity: 1 }]),
      sale('s2', [{ id: 'a', quantity: 1, price: 90, promotionCampaignId: 'c1', promotionSavings: 10 }], { refundedItems: ['a'] }),
      sale('s3', [{ id: 'a', quantity: 1, price: 90, promotionCampaignId: 'c1', promotionSavings: 10 }], { fullyRefunded: true }),
      sale('s4', [{ id: 'a', quantity: 1, price: 80, promotionCampaignId: 'c2', promotionSavings: 20 }]),
    ]);
    expect(r.get('c1')).toEqual({ tickets: 1, units: 3, revenue: 225, discount: 25 });
    expect(r.get('c2')).toEqual({ tickets: 1, units: 1, revenue: 80, discount: 20 });
  });
  it.each([
    [[{ startsAt: '2030-01-05T00:00' }, { startsAt: '2029-12-01T08:00' }], '2029-12-01'],
    [[{ startsAt: '2030-01-05T00:00' }, {}], '1970-01-01'],
    [[{ startsAt: '2031-01-01T00:00' }], '2030-06-01'],
  ])('campaigns %o are read from %s', (cs, from) => {
    const campaigns = cs.map((c, i) => ({ id: `c${i}`, name: '', priority: 0, active: true, ...c }));
    expect(resultsRange(campaigns, '2030-06-01', '2030-06-02')).toEqual({ from, to: '2030-06-02' });
  });
});
