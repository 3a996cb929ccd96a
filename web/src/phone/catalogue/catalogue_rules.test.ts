import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { emptyProduct } from '../../products/form/product_rules';
import type { Batch } from '../../stock/stock_rules';
import { fakeRasteriser } from '../../receipts/testing/fake_rasteriser';
import { LABEL_DEFAULTS } from '../kit/prefs';
import {
  adjustmentDelta,
  filterCounts,
  phoneAlerts,
  productForCode,
  productList,
  stockState,
  stockValueAtCost,
  type AdjustOp,
} from './catalogue_rules';
import { labelJobs, layoutLabel, nameLines, printLabels } from './shelf_label';

const product = (over: Partial<Product>): Product => ({ ...emptyProduct(), id: over.name ?? 'p', productType: 'stock', isActive: true, ...over });

const batch = (productId: string, expiryDate: string | null, remainingQuantity = 3): Batch => ({
  id: 1,
  productId,
  productName: productId,
  initialQuantity: 5,
  remainingQuantity,
  unitCost: 10,
  supplierName: null,
  expiryDate,
  purchaseId: null,
  createdAt: '2025-01-01',
});

describe('stock state', () => {
  it.each([
    ['a service is always fine', { productType: 'service', stock: -4, minStock: 3 }, 'ok'],
    ['at 0 it is out', { stock: 0, minStock: 0 }, 'out'],
    ['a negative stock is out', { stock: -1, minStock: 2 }, 'out'],
    ['at the minimum it is low', { stock: 2, minStock: 2 }, 'low'],
    ['without a minimum it is never low', { stock: 1, minStock: 0 }, 'ok'],
    ['above the minimum it is fine', { stock: 3, minStock: 2 }, 'ok'],
  ] as const)('%s', (_, over, state) => {
    expect(stockState(product(over))).toBe(state);
  });
});

describe('product list', () => {
  const list = [
    product({ name: 'Thé vert', stock: 0, barcodes: ['613000111'] }),
    product({ name: 'café', stock: 1, minStock: 5 }),
    product({ name: 'Beurre', stock: 9, isActive: false, cost: 100 }),
    product({ name: 'Recharge', productType: 'service' }),
    product({ name: 'Sucre', stock: 4, cost: 80.5, packVariants: [{ name: 'Carton', size: 12, price: 900, barcode: '6130002' }] }),
  ];
  it('counts the chips and sorts by name without case', () => {
    expect(filterCounts(list)).toEqual({ all: 5, low: 1, out: 1, services: 1, inactive: 1 });
    expect(productList(list, 'all', '').map((p) => p.name)).toEqual(['Beurre', 'café', 'Recharge', 'Sucre', 'Thé vert']);
  });
  it('searches names and codes, packs included', () => {
    expect(productList(list, 'all', '61300').map((p) => p.name)).toEqual(['Sucre', 'Thé vert']);
    expect(productForCode(list, '6130002')?.name).toBe('Sucre');
    expect(productForCode(list, '613000')).toBeUndefined();
    expect(filterCounts(list, 'thé')).toEqual({ all: 1, low: 0, out: 1, services: 0, inactive: 0 });
  });
  it('values active goods in stock at cost', () => {
    expect(stockValueAtCost(list)).toBe(322);
  });
  it('answers a catalogue replaced after a change afresh, and a list it gave cannot change the next', () => {
    const first = productList(list, 'all', '', 2);
    first.pop();
    expect(productList(list, 'all', '', 2).map((p) => p.name)).toEqual(['Beurre', 'café']);
    const changed = [...list.filter((p) => p.name !== 'Beurre'), product({ name: 'Ail', stock: 2, cost: 10 })];
    expect(productList(changed, 'all', '', 2).map((p) => p.name)).toEqual(['Ail', 'café']);
    expect(filterCounts(changed).inactive).toBe(0);
    expect(stockValueAtCost(changed)).toBe(342);
  });
});

describe('alerts of a day', () => {
  const products = [product({ name: 'Lait', stock: 5 }), product({ name: 'Yaourt', stock: 0 }), product({ name: 'Old', stock: 3, isActive: false })];
  it('lists batches expiring within 30 days, soonest first, of active articles with something left', () => {
    const a = phoneAlerts(
      products,
      [batch('Lait', '2025-04-01'), batch('Lait', '2025-04-02'), batch('Lait', '2025-03-01'), batch('Old', '2025-03-05'), batch('Lait', '2025-03-03', 0)],
      '2025-03-02',
    );
    expect(a.expiring.map((e) => [e.batch.expiryDate, e.daysLeft])).toEqual([
      ['2025-03-01', -1],
      ['2025-04-01', 30],
    ]);
    expect(a.out.map((p) => p.name)).toEqual(['Yaourt']);
    // A changed catalogue is a new list, and its alerts follow it.
    const sold = products.map((p) => (p.name === 'Lait' ? { ...p, stock: 0 } : p));
    expect(phoneAlerts(sold, [], '2025-03-02').out.map((p) => p.name)).toEqual(['Lait', 'Yaourt']);
    expect(phoneAlerts(products, [], '2025-03-02').out.map((p) => p.name)).toEqual(['Yaourt']);
  });
});

describe('stock adjustment', () => {
  it.each<[string, AdjustOp, string, number, string, number | undefined]>([
    ['removing 3 lost on a stock of 2', 'remove', '3', 2, 'loss', undefined],
    ['counting 5 on a stock of 5 changes nothing', 'count', '5', 5, 'count', undefined],
    ['counting 2.5 from 1', 'count', '2,5', 1, 'count', 1.5],
    ['adding a reception', 'add', '4', 1, 'reception', 4],
    ['removing a gift', 'remove', '1', 3, 'gift', -1],
    ['a loss that would raise the stock', 'remove', '-2', 3, 'loss', undefined],
    ['a reason the operation does not offer', 'add', '2', 3, 'loss', undefined],
    ['a quantity that is not a number', 'add', 'deux', 3, 'other', undefined],
    ['rounded to 3 decimals', 'add', '0.12345', 0, 'other', 0.123],
  ])('%s', (_, op, q, stock, reason, delta) => {
    expect(adjustmentDelta(op, q, stock, reason)).toBe(delta);
  });
});

describe('shelf labels', () => {
  const r = fakeRasteriser();
  const content = { shopName: 'Nour', name: 'Huile', code: '6130000000017', price: '250,00 DA' };
  it('draws a 13-digit code at the nominal module when it fits', () => {
    expect(layoutLabel(content, LABEL_DEFAULTS, 58, r).module).toBe(2);
  });
  it('narrows the bars down to 1 dot, then leaves them out', () => {
    expect(layoutLabel({ ...content, code: 'ABCDEFGHIJKLMNOPQRST' }, LABEL_DEFAULTS, 58, r).module).toBe(1);
    const none = layoutLabel({ ...content, code: 'X'.repeat(40) }, LABEL_DEFAULTS, 58, r);
    expect(none.module).toBeUndefined();
    expect(none.ops.some((o) => o.kind === 'rect')).toBe(false);
  });
  it('keeps the name on two lines, the second shortened', () => {
    const measure = (s: string) => s.length * 10;
    expect(nameLines('Huile de tournesol extra vierge bio', 120, measure)).toEqual(['Huile de', 'tournesol e…']);
  });
  it('prints each label as reset, centre, picture, three feeds and the cut, 99 at most, in jobs of 120,000 bytes at most', () => {
    const { jobs } = printLabels(content, LABEL_DEFAULTS, 58, 150, r);
    const all = jobs.flatMap((j) => Array.from(j));
    const one = Array.from(jobs[0]).slice(0, all.length / 99);
    expect(one.slice(0, 5)).toEqual([27, 64, 27, 97, 1]);
    expect(one.slice(-7)).toEqual([10, 10, 10, 29, 86, 66, 0]);
    for (const j of jobs) expect(j.length).toBeLessThanOrEqual(120_000);
    expect(jobs.length).toBeGreaterThan(1);
    expect(labelJobs(new Uint8Array(200_000), 3).length).toBe(3);
  });
});

describe('the first rows', () => {
  it('keeps the first ones by name as a whole sort would', () => {
    const many = Array.from({ length: 500 }, (_, i) => product({ id: `p${i}`, name: `Article ${(i * 7919) % 500}` }));
    const whole = productList(many, 'all', '').slice(0, 30).map((p) => p.id);
    expect(productList(many, 'all', '', 30).map((p) => p.id)).toEqual(whole);
  });
});
