import { describe, expect, it } from 'vitest';
import { saleRevenue } from './sale_revenue';
import { countSales } from '../reports/activity_rules';

const item = (id: string, price: number, quantity = 1, cost = 0) => ({ id, name: id, price, quantity, cost, vatRate: 0 });

describe('effective revenue of a sale', () => {
  const s = { total: 900, items: [item('a', 600, 1, 400), item('b', 400, 1, 100)] };
  it.each([
    ['nothing refunded: the discounted total, one ticket', {}, { revenue: 900, cost: 500, margin: 400, refunded: 0, tickets: 1 }],
    ['one item refunded: its share gone', { refundedItems: ['b'] }, { revenue: 540, cost: 400, margin: 140, refunded: 360, tickets: 1 }],
    ['fully refunded: nothing earned, no ticket', { fullyRefunded: true }, { revenue: 0, cost: 0, margin: 0, refunded: 900, tickets: 0 }],
  ])('%s', (_, over, want) => {
    expect(saleRevenue({ ...s, ...over })).toMatchObject(want);
  });
  it('a negative line earns no share of a sale', () => {
    const r = saleRevenue({ total: 500, items: [item('a', 500), item('b', -100)] });
    expect(r.items.map((i) => i.revenue)).toEqual([500, 0]);
  });
  it('a sale whose lines are all worth 0 earns nothing', () => {
    expect(saleRevenue({ total: 0, items: [item('a', 0)] })).toMatchObject({ revenue: 0, tickets: 0 });
  });
  it.each([
    ['shared by absolute values', [item('a', -300, 1, 100), item('b', -100, 1, 50)], [-300, -100]],
    ['by quantities when every value is 0', [item('a', 0, -3), item('b', 0, -1)], [-300, -100]],
  ])('a direct return: %s, no ticket, refund |T|', (_, items, shares) => {
    const r = saleRevenue({ total: -400, items });
    expect(r.items.map((i) => i.revenue)).toEqual(shares);
    expect(r).toMatchObject({ revenue: -400, refunded: 400, tickets: 0 });
  });
  // The margin is the books' one: the price before VAT and stamp duty, less the cost.
  it.each([
    ['two rates', { total: 159.5, items: [{ ...item('a', 119, 1, 40), vatRate: 19 }, { ...item('b', 13.5, 3, 4.1), vatRate: 9 }] }, 100 + 40.5 / 1.09 - 52.3],
    ['a stamp duty in the total', { total: 120.19, stampDuty: 1.19, items: [{ ...item('a', 119, 1, 40), vatRate: 19 }] }, 100 - 40],
    ['a refunded line earns no margin', { total: 159.5, refundedItems: ['b'], items: [{ ...item('a', 119, 1, 40), vatRate: 19 }, { ...item('b', 13.5, 3, 4.1), vatRate: 9 }] }, 100 - 40],
  ])('margin before tax: %s', (_, sale, margin) => {
    expect(saleRevenue(sale).margin).toBeCloseTo(margin, 9);
    const [counted] = countSales([{ ...sale, id: 's', timestamp: '2025-03-01T10:00:00Z', paymentMethod: 'card', cashierName: 'A' } as never]);
    expect(counted.margin).toBeCloseTo(margin, 9);
  });
});
