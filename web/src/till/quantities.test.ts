import { describe, expect, it } from 'vitest';
import { footerQuantities, isWeighed, measuredText } from './quantities';

describe('till quantities', () => {
  it.each([
    [{ unit: 'kg' }, true],
    [{ unit: ' KG ' }, true],
    [{ unit: 'g' }, true],
    [{ unit: 'l' }, false],
    [{ unit: 'pcs' }, false],
    [{ unit: '' }, false],
    [{ unit: 'kg', productType: 'service' }, false],
  ])('%j is weighed: %s', (product, weighed) => {
    expect(isWeighed(product)).toBe(weighed);
  });

  it.each([
    [1.25, 'kg', 'fr', '1,250 kg'],
    [0.456, 'kg', 'en', '0.456 kg'],
    [1234.5, 'kg', 'fr', '1\u202f234,500 kg'],
    [2, 'l', 'ar', '2,000 ل'],
    [1.35, 'kg', 'ar', '1,350 كغ'],
  ] as const)('%s %s in %s reads %s', (q, unit, language, text) => {
    expect(measuredText(q, unit, language)).toBe(text);
  });

  it('counts pieces and each measured unit apart', () => {
    const units: Record<string, string> = { milk: 'pcs', apples: 'kg', pears: 'KG', oil: 'l' };
    const lines = [
      { id: 'milk', quantity: 2 },
      { id: 'apples', quantity: 1.25 },
      { id: 'misc-1', quantity: 1 },
      { id: 'pears', quantity: 0.1 },
      { id: 'oil', quantity: 2 },
    ];
    expect(footerQuantities(lines, (id) => units[id])).toEqual({
      pieces: 3,
      measured: [
        { unit: 'kg', quantity: 1.35 },
        { unit: 'l', quantity: 2 },
      ],
    });
    expect(footerQuantities([], () => null)).toEqual({ pieces: 0, measured: [] });
  });
});
