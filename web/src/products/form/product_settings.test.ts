import { describe, expect, it } from 'vitest';
import { DEFAULT_BRACKETS, nextBracket, normalizeBrackets, normalizeTracking, withPlan, withTracking } from './product_settings';

describe('service plans', () => {
  it.each([
    [[{ from: 500, fee: 15 }, { from: 100, fee: 5 }, { from: 500, fee: 25 }], [{ from: 100, fee: 5 }, { from: 500, fee: 25 }]],
    [[{ from: 0, fee: 5 }, { from: -1, fee: 3 }, { from: 'x', fee: 1 }], DEFAULT_BRACKETS],
    [[{ from: 200, fee: -4 }, { from: 300, fee: Number.NaN }], [{ from: 200, fee: 0 }, { from: 300, fee: 0 }]],
    [null, DEFAULT_BRACKETS],
  ])('brackets %j → %j', (raw, expected) => {
    expect(normalizeBrackets(raw)).toEqual(expected);
  });

  it('adds a bracket ten times further at the same fee', () => {
    expect(nextBracket([{ from: 100, fee: 10 }, { from: 1000, fee: 20 }])).toEqual({ from: 10000, fee: 20 });
    expect(nextBracket([])).toEqual({ from: 100, fee: 10 });
  });

  it('keeps only non-fixed plans in the map', () => {
    const map = { other: { kind: 'repair' }, a: { kind: 'topup', brackets: [] } };
    expect(withPlan(map, 'a', { kind: 'fixed' })).toEqual({ other: { kind: 'repair' } });
    expect(withPlan(null, 'a', { kind: 'topup', brackets: [{ from: 50, fee: 5 }] })).toEqual({ a: { kind: 'topup', brackets: [{ from: 50, fee: 5 }] } });
  });
});

describe('serial tracking', () => {
  it.each([
    [{ tracked: 'yes', warrantyMonths: 12.4 }, { tracked: false, warrantyMonths: 12 }],
    [{ tracked: true, warrantyMonths: 500 }, { tracked: true, warrantyMonths: 120 }],
    [{ warrantyMonths: -3 }, { tracked: false, warrantyMonths: 0 }],
  ])('%j → %j', (raw, expected) => {
    expect(normalizeTracking(raw)).toEqual(expected);
  });

  it('removes an entry with neither flag nor warranty', () => {
    expect(withTracking({ a: { tracked: true, warrantyMonths: 0 } }, 'a', { tracked: false, warrantyMonths: 0 })).toEqual({});
    expect(withTracking({}, 'a', { tracked: false, warrantyMonths: 6 })).toEqual({ a: { warrantyMonths: 6 } });
  });
});
