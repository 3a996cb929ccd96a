import { describe, expect, it } from 'vitest';
import cases from './vat_included_cases.json';
import { vatIncluded } from './vat_included';

// The same table the core's test reads: the same bits for every case.
describe('vatIncluded', () => {
  it.each(cases)('$case', ({ amount, rate, vat }) => {
    expect(vatIncluded(amount, rate)).toBe(vat);
  });
});
