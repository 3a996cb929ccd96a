import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { normalizeProduct } from './catalogue_cache';
import { sortRows } from './list_columns';
import {
  EMPTY_FILTERS,
  articleState,
  catalogueStats,
  compileFilters,
  fold,
  matchesSearch,
  sortValue,
  type Filters,
} from './product_rules';

const article = (over: Partial<Product>): Product => normalizeProduct({ id: 'p', name: 'Article', price: 100, stock: 5, ...over });

describe('search folding', () => {
  const cafe = article({
    name: 'Café Moulu Arôme',
    sku: 'REF-77',
    brand: 'Élite',
    category: 'Épicerie',
    barcodes: ['6130000123456'],
    plu: '42',
  });
  it.each([
    ['cafe', true],
    ['  CAFÉ  ', true],
    ['arome', true],
    ['ref-77', true],
    ['elite', true],
    ['epicerie', true],
    ['0001234', true], // digits of the code, absent from the name
    ['42', true], // the scale key
    ['', true],
    ['thé', false],
    ['6130000123457', false],
  ])('%j matches: %s', (query, expected) => {
    expect(matchesSearch(cafe, query)).toBe(expected);
  });

  it('finds a code kept only in the metadata', () => {
    const p = article({ barcodes: [], barcodeMetadata: [{ code: '999111', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null }] });
    expect(matchesSearch(p, '9111')).toBe(true);
  });

  it('folds decomposed and composed accents alike', () => {
    expect(fold('e\u0301te\u0301')).toBe(fold('été'));
    expect(fold('  ÇA  ')).toBe('ca');
  });
});

describe('article state', () => {
  it.each<[string, Partial<Product>, string]>([
    ['no price', { price: 0, stock: 10 }, 'incomplete'],
    ['stock at zero', { stock: 0 }, 'out'],
    ['negative stock', { stock: -2 }, 'out'],
    ['a service never runs out', { productType: 'service', stock: 0 }, 'ok'],
    ['at the threshold', { stock: 3, minStock: 3 }, 'low'],
    ['above the threshold', { stock: 4, minStock: 3 }, 'ok'],
    ['margin below the target', { price: 119, cost: 90, vatRate: 19, targetMargin: 20 }, 'belowTarget'],
    ['margin meets the target', { price: 119, cost: 80, vatRate: 19, targetMargin: 20 }, 'ok'],
    ['a target without a cost', { price: 119, cost: 0, targetMargin: 20 }, 'ok'],
  ])('%s', (_label, over, expected) => {
    expect(articleState(article(over))).toBe(expected);
  });
});

describe('sort values', () => {
  it.each<[string, Partial<Product>, unknown]>([
    ['cost', { cost: 0 }, null],
    ['stock', { productType: 'service', stock: 4 }, null],
    ['margin', { price: 0, cost: 10 }, null],
    ['plu', { plu: '0012' }, 12],
    ['plu', { plu: 'A12' }, 'A12'],
    ['buyValue', { stock: -3, cost: 10 }, 0],
    ['minStock', { minStock: 0 }, null],
    ['state', { price: 0 }, 0],
    ['brand', { brand: '  ' }, null],
  ])('%s of %j is %j', (column, over, expected) => {
    expect(sortValue(article(over), column)).toBe(expected);
  });

  const list = [
    article({ id: 'a', name: 'A', cost: 0 }),
    article({ id: 'b', name: 'B', cost: 30 }),
    article({ id: 'c', name: 'C', cost: 0 }),
    article({ id: 'd', name: 'D', cost: 10 }),
  ];
  it.each([
    ['asc', 'd b a c'],
    ['desc', 'b d a c'],
  ] as const)('cost %s puts cost 0 last in list order', (dir, expected) => {
    expect(sortRows(list, (p) => sortValue(p, 'cost'), dir).map((p) => p.id).join(' ')).toBe(expected);
  });

  it('names compare with numeric collation, without case or accents', () => {
    const names = ['article 10', 'Article 9', 'éclair', 'Eclair'].map((name, i) => article({ id: String(i), name }));
    expect(sortRows(names, (p) => sortValue(p, 'name'), 'asc').map((p) => p.name)).toEqual(['Article 9', 'article 10', 'éclair', 'Eclair']);
  });
});

describe('filters', () => {
  const list = [
    article({ id: 'svc', productType: 'service', stock: 0, familyId: 'f1', brand: ' Acme ' }),
    article({ id: 'low', stock: 2, minStock: 5, familyId: 'f2', cost: 10 }),
    article({ id: 'out', stock: 0, familyId: 'f1b', barcodes: ['1'] }),
    article({ id: 'kg', unit: 'KG', familyId: 'f9', price: 0 }),
  ];
  const branch = (id: string) => new Set(id === 'f1' ? ['f1', 'f1b'] : [id]);
  const run = (f: Partial<Filters>) => list.filter(compileFilters({ ...EMPTY_FILTERS, ...f }, branch)).map((p) => p.id).join(' ');
  it.each<[Partial<Filters>, string]>([
    [{}, 'svc low out kg'],
    [{ family: 'f1' }, 'svc out'],
    [{ brand: 'acme' }, 'svc'],
    [{ brand: '__none' }, 'low out kg'],
    [{ state: 'toOrder' }, 'low out'],
    [{ state: 'out' }, 'out'],
    [{ state: 'noPrice' }, 'kg'],
    [{ state: 'noCost' }, 'svc out kg'],
    [{ state: 'noBarcode' }, 'svc low kg'],
    [{ serviceOnly: true }, 'svc'],
    [{ weightOnly: true }, 'kg'],
  ])('%j', (f, expected) => {
    expect(run(f)).toBe(expected);
  });
});

describe('stats strip', () => {
  it('values the stock at cost and price, services and negative stock aside', () => {
    const s = catalogueStats([
      article({ stock: 10, cost: 50, price: 119, vatRate: 19, scaleEnabled: true }),
      article({ stock: -4, cost: 50, price: 100 }),
      article({ productType: 'service', stock: 9, cost: 10, price: 20 }),
    ]);
    expect(s).toMatchObject({ count: 3, weighed: 1, buyValue: 500, sellValue: 1190, buyRatio: 42, out: 1, withoutCode: 3 });
    expect(s.shelfMargin).toBeCloseTo(500);
    expect(s.shelfMarginPercent).toBeCloseTo(100);
  });
});
