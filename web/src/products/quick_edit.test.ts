import { describe, expect, it } from 'vitest';
import { normalizeProduct } from './catalogue_cache';
import { quickEdit, readTypedNumber, type QuickField } from './quick_edit';

const base = normalizeProduct({ id: 'p', name: 'Lait', price: 100, cost: 80, stock: 10, barcodes: ['111', '222'] });
const families = [
  { id: 'f1', name: 'Crèmerie' },
  { id: 'f2', name: 'Ancienne', archivedAt: '2026-01-01' },
  { id: 'f3', name: 'Fusionnée', mergedIntoId: 'f1' },
];

describe('quick edit', () => {
  it.each<[QuickField, string, unknown]>([
    ['price', '12,50', { kind: 'patch', patch: { price: 12.5 } }],
    ['price', ' 1 200,456 ', { kind: 'patch', patch: { price: 1200.46 } }],
    ['cost', '-3', { kind: 'refused', key: 'products.quick.negativePrice' }],
    ['cost', '', { kind: 'patch', patch: { cost: 0 } }],
    ['price', '', { kind: 'refused', key: 'products.quick.notNumber' }],
    ['price', '12a', { kind: 'refused', key: 'products.quick.notNumber' }],
    ['price', '100', { kind: 'unchanged' }],
    ['stock', '7,5', { kind: 'stock', delta: -2.5 }],
    ['stock', '10.0004', { kind: 'unchanged' }],
    ['stock', '-1', { kind: 'stock', delta: -11 }],
    ['name', '  Lait   entier ', { kind: 'patch', patch: { name: 'Lait entier' } }],
    ['name', '   ', { kind: 'refused', key: 'products.quick.nameRequired' }],
    ['category', 'f1', { kind: 'patch', patch: { familyId: 'f1', category: 'Crèmerie' } }],
    ['category', 'f2', { kind: 'refused', key: 'products.quick.familyGone' }],
    ['category', 'f3', { kind: 'refused', key: 'products.quick.familyGone' }],
    ['category', 'nope', { kind: 'refused', key: 'products.quick.familyGone' }],
  ])('%s ← %j', (field, typed, expected) => {
    expect(quickEdit(base, field, typed, families)).toEqual(expected);
  });

  it.each([
    ['1,5', 1.5],
    ['1,5,0', null],
    ['1e3', null],
    ['.5', 0.5],
    ['-', null],
  ])('reads %j as %j', (text, n) => {
    expect(readTypedNumber(text)).toBe(n);
  });
});

describe('quick edit of the code', () => {
  const codes = (r: ReturnType<typeof quickEdit>) =>
    r.kind === 'patch' ? r.patch.barcodeMetadata!.map((m) => `${m.code}${m.primary ? '*' : ''}`).join(' ') : r.kind;

  it.each([
    ['999', '999* 222'],
    ['222', '222*'],
    ['', '222*'],
  ])('typing %j gives %s', (typed, expected) => {
    expect(codes(quickEdit(base, 'barcode', typed, []))).toBe(expected);
  });

  it('an empty code makes the first remaining non-pack code primary', () => {
    const p = normalizeProduct({
      id: 'p',
      barcodes: ['111', '222', '333'],
      barcodeMetadata: [{ code: '111', primary: true }, { code: '222', kind: 'pack', unitsPerScan: 6 }, { code: '333' }],
    });
    expect(codes(quickEdit(p, 'barcode', '', []))).toBe('222 333*');
  });

  it('a pack code is edited in the article sheet only', () => {
    const p = normalizeProduct({ id: 'p', barcodes: ['111'], barcodeMetadata: [{ code: '111', kind: 'pack', unitsPerScan: 6, primary: true }] });
    expect(quickEdit(p, 'barcode', '555', [])).toEqual({ kind: 'refused', key: 'products.quick.packCode' });
  });

  it('an article without a code gets a primary unit code', () => {
    const p = normalizeProduct({ id: 'p' });
    const r = quickEdit(p, 'barcode', '777', []);
    expect(r).toMatchObject({ kind: 'patch', patch: { barcodes: ['777'], barcode: '777' } });
  });
});
