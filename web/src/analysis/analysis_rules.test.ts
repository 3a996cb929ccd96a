import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { Sale } from '../data/sales_types';
import { changePercent, metricsOf, periodRange, previousRange, stockBlock, stockCover } from './analysis_rules';

const now = new Date(2024, 4, 30, 15, 0);
const sale = (id: string, day: number, items: [string, number, number, number][], over: Partial<Sale> = {}): Sale =>
  ({ id, timestamp: new Date(2024, 4, day, 12).toISOString(), items: items.map(([pid, quantity, price, cost]) => ({ id: pid, name: pid, quantity, price, cost, vatRate: 0 })), ...over }) as Sale;

describe('periods', () => {
  it('30 days run from the start of the day 29 days ago to the end of today; the previous ends a millisecond before', () => {
    const r = periodRange('30', now)!;
    expect(new Date(r.start)).toEqual(new Date(2024, 4, 1));
    expect(new Date(r.end)).toEqual(new Date(2024, 4, 31, 0, 0, 0, -1));
    expect(r.days).toBe(30);
    const p = previousRange(r);
    expect(p.end).toBe(r.start - 1);
    expect(new Date(p.start)).toEqual(new Date(2024, 3, 1));
  });
  it('a custom period ending before it starts is refused', () => {
    expect(periodRange('custom', now, { from: '2024-05-10', to: '2024-05-01' })).toBeNull();
    expect(periodRange('custom', now, { from: '2024-05-01', to: '2024-05-01' })?.days).toBe(1);
  });
});

describe('metrics', () => {
  const r = periodRange('30', now)!;
  const group = new Set(['a', 'a-red']);
  it('a refund lowers net units and revenue, not sold units; other articles and refunded lines are left out', () => {
    const m = metricsOf(
      [
        sale('s1', 3, [['a', 3, 100, 60], ['b', 5, 10, 5]]),
        sale('s2', 4, [['a-red', -1, 100, 60]]),
        sale('s3', 5, [['a', 2, 100, 60]], { refundedItems: ['a'] }),
        sale('s4', 6, [['a', 2, 100, 60]], { fullyRefunded: true }),
        sale('old', 1, [['a', 9, 100, 60]], { timestamp: new Date(2024, 3, 20).toISOString() }),
      ],
      group,
      r,
    );
    expect(m).toMatchObject({ soldUnits: 3, returnedUnits: 1, netUnits: 2, revenue: 200, cost: 120, grossProfit: 80, marginPercent: 40, invoiceCount: 2 });
    expect(m.averageDailyUnits).toBeCloseTo(0.1, 9);
  });
  it.each([
    [150, 100, 50],
    [50, -100, 150],
    [0, 0, 0],
    [120, 0, null],
  ])('change from %s against %s → %s', (cur, prev, want) => expect(changePercent(cur, prev)).toBe(want));
  it('stock cover needs sales', () => {
    expect(stockCover(30, 0)).toBeNull();
    expect(stockCover(-5, 1)).toBe(0);
    expect(stockCover(31, 2)).toBe(16);
  });
});

describe('stock block', () => {
  it('an article without batches: zero counters and no reception', () => {
    const b = stockBlock([{ id: 'a', stock: 4, cost: 10, price: 15 } as Product], [], now);
    expect(b).toEqual({ available: 4, costValue: 40, saleValue: 60, batchesInStock: 0, expiringSoon: 0, expired: 0, lastReception: null });
  });
  it('expiring within 30 days and already expired are told apart', () => {
    const batch = (id: number, remaining: number, expiry: string | null, createdAt: string) =>
      ({ id, productId: 'a', productName: 'a', initialQuantity: 10, remainingQuantity: remaining, unitCost: 1, supplierName: null, expiryDate: expiry, purchaseId: null, createdAt });
    const b = stockBlock([{ id: 'a', stock: 9, cost: 1, price: 2 } as Product], [batch(1, 2, '2024-05-29', '2024-01-01'), batch(2, 3, '2024-06-20', '2024-03-01'), batch(3, 4, '2024-08-01', '2024-02-01'), batch(4, 0, '2024-05-01', '2024-04-01')], now);
    expect(b).toMatchObject({ batchesInStock: 3, expired: 2, expiringSoon: 3, lastReception: '2024-04-01' });
  });
});
