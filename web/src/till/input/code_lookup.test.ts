import { describe, expect, it } from 'vitest';
import { readSalesRules, rulesInForce } from '../pricing';
import { lookUpCodeInCore } from './code_lookup';

const inForce = rulesInForce(readSalesRules(null), new Date(2026, 11, 17, 12));
const water = {
  id: 'water',
  name: 'Eau',
  price: 50,
  barcodes: ['611', '612'],
  barcodeMetadata: [{ code: '612', kind: 'pack', unitsPerScan: 6, primary: false, labelPrint: false, valueKind: null }],
};

describe('a code looked up in the core while the catalogue loads', () => {
  it.each([
    ['a unit code', '611', { id: 'water', quantity: 1 }],
    ['a pack code adds its units', '612', { id: 'water', quantity: 6 }],
    ['blanks around the scan', ' 611 ', { id: 'water', quantity: 1 }],
  ])('%s', async (_, code, want) => {
    const asked: string[] = [];
    const hit = await lookUpCodeInCore(code, inForce, async (c) => (asked.push(c), water));
    expect(asked).toEqual([code.trim()]);
    expect(hit && { id: hit.product.id, quantity: hit.quantity }).toEqual(want);
    expect(hit?.product.price).toBe(50);
  });

  it.each([
    ['no product holds it', async () => null],
    ['the core fails', async () => Promise.reject(new Error('Failed to lock db'))],
    ['the answer is not a product', async () => 'x'],
  ])('nothing when %s', async (_, ask) => {
    expect(await lookUpCodeInCore('999', inForce, ask)).toBeNull();
  });

  it('asks nothing for a blank code', async () => {
    let asked = false;
    expect(await lookUpCodeInCore('  ', inForce, async () => ((asked = true), water))).toBeNull();
    expect(asked).toBe(false);
  });
});
