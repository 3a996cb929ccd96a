import { describe, expect, it } from 'vitest';
import { confirmedQuantity, footerQuantities, isWeighed, measuredText, typedQuantity } from './quantities';
import { checkQuantity } from './pricing/discounts';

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
    [1.5, 'pcs', 'ar', '1,500 قطعة'],
    [1.5, 'pcs', 'fr', '1,500 pcs'],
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
  it.each([
    [0.75, 'fr', '0,75'],
    [0.75, 'ar', '0,75'],
    [0.75, 'en', '0.75'],
    [1234.5, 'fr', '1234,5'],
    [0.1 + 0.2, 'fr', '0,3'],
    [3, 'fr', '3'],
  ] as const)('%s in %s is typed back as %s, and reads back as the same quantity', (q, language, typed) => {
    expect(typedQuantity(q, language)).toBe(typed);
    expect(checkQuantity(typed)).toEqual({ ok: true, value: Math.round(q * 1000) / 1000 });
  });
  it('keeps a price label\'s quantity when the quantity dialog is confirmed as offered, and reads any other text', () => {
    // 250 DA at 333 DA/kg: offered as "0,751", worth 250.08 if it were taken back as typed.
    const fromLabel = 250 / 333;
    for (const language of ['fr', 'ar', 'en'] as const) {
      const offered = typedQuantity(fromLabel, language);
      expect(confirmedQuantity(offered, fromLabel, language)).toEqual({ ok: true, value: fromLabel });
      expect(confirmedQuantity(` ${offered} `, fromLabel, language)).toEqual({ ok: true, value: fromLabel });
    }
    // 0.7504 offered as "0,75": unchanged, it is no removal of 0.0004 kg.
    expect(confirmedQuantity('0,75', 0.7504, 'fr')).toEqual({ ok: true, value: 0.7504 });
    expect(confirmedQuantity('0,752', fromLabel, 'fr')).toEqual({ ok: true, value: 0.752 });
    expect(confirmedQuantity('2', fromLabel, 'fr')).toEqual({ ok: true, value: 2 });
    expect(confirmedQuantity('0', fromLabel, 'fr').ok).toBe(false);
    expect(confirmedQuantity('1.234,5', fromLabel, 'fr').ok).toBe(false);
  });
});
