import { describe, expect, it } from 'vitest';
import type { Sale } from '../../data/sales_types';
import { product } from '../pricing/test_fixtures';
import type { ProductUnit } from '../services/serials';
import { buildCodeMap } from './code_map';
import { DEFAULT_SCALE_RULE } from './scale_label';
import { readScan, type ScanInputs } from './scan_rule';

// One shop's catalogue, one sale on record, three numbered phones.
const catalogue = [
  product('cheese', { plu: '00123', price: 1200, barcode: '2100000000001' }),
  product('water', { barcode: '611', packVariants: [{ name: 'Carton', size: 12, price: 400, barcode: '613' }] }),
  product('phone', { barcode: '900' }),
  // An article whose code looks like a receipt's.
  product('lookalike', { barcode: 'R0000000002' }),
];
const map = buildCodeMap(catalogue, new Set(['phone']));
const sale = { id: 'sale-1' } as unknown as Sale;
const unit = (serial: string, status: string, productId = 'phone'): ProductUnit => ({ productId, productName: 'Phone', serial, status });
const units = [unit('IMEI111', 'in_stock'), unit('IMEI222', 'sold'), unit('IMEI333', 'in_stock'), unit('IMEI444', 'in_stock', 'gone')];

const inputs = (over: Partial<ScanInputs> = {}): ScanInputs => ({
  codeMap: map,
  scaleRule: DEFAULT_SCALE_RULE,
  productsById: new Map(catalogue.map((p) => [p.id, p])),
  receipts: true,
  serialsOnSale: new Set(['IMEI333']),
  findSale: async (r) => (r === 'R0000000001' ? sale : null),
  findUnits: async (q) => units.filter((u) => u.serial === q.replace(/\s/g, '').toUpperCase()),
  ...over,
});

describe('what a scanned code means', () => {
  it.each([
    ['a receipt on record, any case', 'r0000000001', {}, { kind: 'receipt', code: 'R0000000001', sale }],
    ['a receipt code of no sale that is an article code', 'R0000000002', {}, { kind: 'product', product: { id: 'lookalike' } }],
    ['a receipt for a till that does not open sales', 'R0000000001', { receipts: false }, { kind: 'unknown', code: 'R0000000001' }],
    ['an article', '611', {}, { kind: 'product', product: { id: 'water' }, packVariantIndex: null, quantity: 1 }],
    ['a pack of an article', '613', {}, { kind: 'product', product: { id: 'water' }, packVariantIndex: 0 }],
    ['a scale label', '2000123004567', {}, { kind: 'scale', product: { id: 'cheese' }, quantity: 0.456 }],
    ['a scale label of no article', '2000999004567', {}, { kind: 'unknown-scale', plu: '999' }],
    ['a serial to sell, typed with spaces', 'imei 111', {}, { kind: 'serial', serial: 'IMEI111', product: { id: 'phone' } }],
    ['a serial already sold', 'IMEI222', {}, { kind: 'serial-sold', serial: 'IMEI222', unit: { status: 'sold' } }],
    ['a serial already on this sale', 'IMEI333', {}, { kind: 'serial-on-sale', serial: 'IMEI333' }],
    ['a serial of an article no longer sold', 'IMEI444', {}, { kind: 'unknown', code: 'IMEI444' }],
    ['nothing known', 'ZZ-404', {}, { kind: 'unknown', code: 'ZZ-404' }],
    ['a code the core finds while the catalogue is on its way', 'LATE-1', { lookupCode: async (c: string) => (c === 'LATE-1' ? { kind: 'product' as const, code: c, product: catalogue[2], packVariantIndex: null, quantity: 1 } : null) }, { kind: 'product', product: { id: 'phone' } }],
    // The till holds the cheese (PLU 123) but not yet the boxed article whose own code has a label's shape.
    ['an article\'s code of a label\'s shape the core finds while the catalogue is on its way', '2000123004567', { lookupCode: async (c: string) => (c === '2000123004567' ? { kind: 'product' as const, code: c, product: catalogue[2], packVariantIndex: null, quantity: 1 } : null) }, { kind: 'product', product: { id: 'phone' }, quantity: 1 }],
    ['an article\'s code of a label\'s shape with no PLU held yet', '2000999004567', { lookupCode: async (c: string) => (c === '2000999004567' ? { kind: 'product' as const, code: c, product: catalogue[2], packVariantIndex: null, quantity: 1 } : null) }, { kind: 'product', product: { id: 'phone' } }],
    ['a scale label the core holds as no code, while the catalogue is on its way', '2000123004567', { lookupCode: async () => null }, { kind: 'scale', product: { id: 'cheese' }, quantity: 0.456 }],
    ['lookups that fail count as finding nothing', 'R0000000001', { findSale: () => Promise.reject(new Error('down')), findUnits: () => Promise.reject(new Error('down')) }, { kind: 'unknown', code: 'R0000000001' }],
  ])('%s', async (_, code, over, expected) => {
    expect(await readScan(code, inputs(over as Partial<ScanInputs>))).toMatchObject(expected);
  });

  it('asks nothing of the core for a code the till holds', async () => {
    const asked: string[] = [];
    const spy = inputs({ findSale: async (r) => (asked.push(r), null), findUnits: async (q) => (asked.push(q), []) });
    await readScan('611', spy);
    await readScan('2000123004567', spy);
    expect(asked).toEqual([]);
  });
});
