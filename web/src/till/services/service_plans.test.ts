import { describe, expect, it } from 'vitest';
import { cleanBrackets, describeBrackets, readServicePlans, topupFee, topupLine } from './service_plans';
import type { TillProduct } from '../pricing/types';

describe('top-up services', () => {
  it('cleans brackets: positive starts, first fee per start, ascending, default when empty', () => {
    expect(cleanBrackets([{ from: 1000, fee: 20 }, { from: 0, fee: 1 }, { from: 100, fee: 10 }, { from: 100, fee: 99 }])).toEqual([
      { from: 100, fee: 10 },
      { from: 1000, fee: 20 },
    ]);
    expect(cleanBrackets([])).toEqual([
      { from: 100, fee: 10 },
      { from: 1000, fee: 20 },
    ]);
  });

  it('takes the fee of the last bracket reached, none below the first', () => {
    const brackets = cleanBrackets(undefined);
    expect(topupFee(brackets, 99)).toBeUndefined();
    expect(topupFee(brackets, 100)).toBe(10);
    expect(topupFee(brackets, 999.99995)).toBe(20);
    expect(topupFee(brackets, 5000)).toBe(20);
    expect(describeBrackets(brackets)).toEqual([
      { from: 100, to: 999, fee: 10 },
      { from: 1000, fee: 20 },
    ]);
  });

  it('reads plans per product, leaving others fixed', () => {
    const plans = readServicePlans({ a: { kind: 'topup', brackets: [] }, b: { kind: 'repair' }, c: { kind: 'odd' } });
    expect(plans.get('a')).toMatchObject({ kind: 'topup' });
    expect(plans.get('b')).toEqual({ kind: 'repair' });
    expect(plans.has('c')).toBe(false);
  });

  it('sells the amount plus the fee, keeping the amount as the service cost', () => {
    const service = { id: 'flexy', name: 'Flexy', price: 0, vatRate: 0 } as TillProduct;
    expect(topupLine(service, 500, 10, 'u1')).toMatchObject({
      id: 'service:u1',
      name: 'Flexy 500',
      price: 510,
      quantity: 1,
      productType: 'service',
      bundleComponents: [{ productId: 'flexy', quantity: 1, unitPrice: 510, serviceCost: 500 }],
    });
  });
});
