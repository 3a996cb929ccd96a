import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { emptyProduct } from '../products/form/product_rules';
import { chipPasses, sheetMargin, sheetOf, sheetProduct, topCategoryChips } from './console_products';

const stored: Product = {
  ...emptyProduct(),
  id: 'p1',
  name: 'Lait',
  price: 250,
  cost: 150,
  stock: 10,
  plu: '42',
  image: 'lait.png',
  barcodes: ['111', '222'],
  barcodeMetadata: [
    { code: '111', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null },
    { code: '222', kind: 'unit', unitsPerScan: 1, primary: false, labelPrint: true, valueKind: null },
  ],
  barcode: '111',
};

describe('the product a sheet saves', () => {
  it('keeps the other codes and the fields it does not show; the stock moves as an adjustment', () => {
    const f = { ...sheetOf(stored), name: '  Lait  entier ', barcode: '333', price: '260,5', stock: '12' };
    const r = sheetProduct(stored, f, false);
    expect(r.kind).toBe('ok');
    if (r.kind !== 'ok') return;
    expect(r.product).toMatchObject({ name: 'Lait entier', price: 260.5, stock: 10, plu: '42', image: 'lait.png', barcode: '333' });
    expect(r.product.barcodes).toEqual(['333', '222']);
    expect(r.stockDelta).toBe(2);
  });

  it.each([
    ['no name', { name: ' ' }, 'cs.pr.required'],
    ['no price', { price: '' }, 'cs.pr.required'],
    ['a price of 0', { price: '0' }, 'cs.pr.required'],
    ['a cost that is no number', { cost: '12x' }, 'products.quick.notNumber'],
    ['a negative cost', { cost: '-1' }, 'products.quick.negativePrice'],
    ['an emptied stock', { stock: ' ' }, 'products.quick.notNumber'],
  ])('refuses %s', (_, patch, title) => {
    const r = sheetProduct(stored, { ...sheetOf(stored), ...patch }, false);
    expect(r).toMatchObject({ kind: 'refused', title });
  });

  it('keeps wholesale switched off when its price is left as stored', () => {
    const off = { ...stored, wholesaleEnabled: false, wholesalePrice: 80, wholesaleMinQty: 10 };
    const kept = sheetProduct(off, { ...sheetOf(off), brand: 'Autre' }, false);
    expect(kept).toMatchObject({ kind: 'ok', product: { wholesaleEnabled: false, wholesalePrice: 80 } });
    const typed = sheetProduct(off, { ...sheetOf(off), wholesalePrice: '75' }, false);
    expect(typed).toMatchObject({ kind: 'ok', product: { wholesaleEnabled: true, wholesalePrice: 75 } });
  });

  it('writes a new article with its stock', () => {
    const r = sheetProduct({ ...emptyProduct(), id: 'new' }, { ...sheetOf(emptyProduct()), name: 'Eau', price: '50', stock: '24' }, true);
    expect(r).toMatchObject({ kind: 'ok', stockDelta: 0, product: { name: 'Eau', price: 50, stock: 24 } });
  });

  it('computes the margin of the typed figures', () => {
    expect(sheetMargin('150', '250')).toEqual({ amount: 100, percent: 40 });
    expect(sheetMargin('150', '')).toBeNull();
  });
});

describe('the chips', () => {
  const list = [
    { ...stored, id: 'a', category: 'Crèmerie', stock: 0 },
    { ...stored, id: 'b', category: 'Crèmerie', stock: 2, minStock: 5 },
    { ...stored, id: 'c', category: 'Boissons' },
    { ...stored, id: 'd', category: 'Épicerie' },
    { ...stored, id: 'e', category: 'Fruits' },
    { ...stored, id: 'f', category: 'Hygiène' },
  ];
  it('filter low and out of stock, and offer the 4 fullest categories', () => {
    expect(list.filter(chipPasses({ kind: 'out' })).map((p) => p.id)).toEqual(['a']);
    expect(list.filter(chipPasses({ kind: 'low' })).map((p) => p.id)).toEqual(['b']);
    expect(topCategoryChips(list)).toEqual(['Crèmerie', 'Boissons', 'Épicerie', 'Fruits']);
  });
});
