import { describe, expect, it } from 'vitest';
import { checkFreePrice, checkLineDiscount, checkQuantity, checkTicketDiscount } from './line_edits';
import type { CartItem } from './cart_types';

describe('typed quantities and prices', () => {
  it.each([
    ['2,5', { ok: true, value: 2.5 }],
    [' 3 ', { ok: true, value: 3 }],
    ['0', { ok: false, error: 'till.quantity.positive' }],
    ['abc', { ok: false, error: 'till.quantity.positive' }],
    ['1000000', { ok: false, error: 'till.quantity.tooLarge' }],
  ])('quantity "%s"', (text, expected) => {
    expect(checkQuantity(text)).toEqual(expected);
  });

  it('refuses a free price of 0 or above 9,999,999', () => {
    expect(checkFreePrice('0').ok).toBe(false);
    expect(checkFreePrice('10000000')).toEqual({ ok: false, error: 'till.freePrice.tooLarge' });
    expect(checkFreePrice('99,5')).toEqual({ ok: true, value: 99.5 });
  });
});

describe('discounts within caps', () => {
  const soap: CartItem = { id: 's', name: 'Savon', quantity: 2, price: 100, originalPrice: 100, maxDiscountPercent: 10 };
  const rice: CartItem = { id: 'r', name: 'Riz', quantity: 1, price: 300, originalPrice: 300 };

  it.each([
    ['-5', 'percent', 'till.discount.positive'],
    ['120', 'percent', 'till.discount.over100'],
  ] as const)('refuses %s %s', (text, type, error) => {
    expect(checkTicketDiscount(text, type, [rice])).toMatchObject({ ok: false, error });
    expect(checkLineDiscount(text, type, rice)).toMatchObject({ ok: false, error });
  });

  it('refuses a 15 % ticket discount when a line is capped at 10 %, naming it', () => {
    expect(checkTicketDiscount('15', 'percent', [rice, soap])).toEqual({
      ok: false,
      error: 'till.discount.ticketCap',
      values: { name: 'Savon', cap: '10' },
    });
    expect(checkTicketDiscount('10', 'percent', [rice, soap]).ok).toBe(true);
  });

  it('reads a fixed ticket discount as its share of the subtotal, at most all of it', () => {
    // 50 of 500 is 10 %: within the cap; 1,000 counts as 100 %
    expect(checkTicketDiscount('50', 'fixed', [rice, soap]).ok).toBe(true);
    expect(checkTicketDiscount('1000', 'fixed', [rice])).toEqual({ ok: true, value: { type: 'fixed', value: 1000 } });
  });

  it('prices a line discount from the original price', () => {
    expect(checkLineDiscount('10', 'percent', soap)).toEqual({ ok: true, value: 90 });
    expect(checkLineDiscount('11', 'fixed', soap)).toMatchObject({ ok: false, error: 'till.discount.lineCap' });
    expect(checkLineDiscount('1', 'percent', { ...soap, maxDiscountPercent: 0 })).toMatchObject({ error: 'till.discount.lineNone' });
    expect(checkLineDiscount('300', 'fixed', rice)).toEqual({ ok: true, value: 0 });
  });
});
