import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { Sale } from '../data/sales_types';
import { breakdownOf, changePercent, metricsOf, periodRange, previousRange, stockBlock, stockCover, variantRows } from './analysis_rules';

const now = new Date(2024, 4, 30, 15, 0);
const sale = (id: string, day: number, items: [string, number, number, number][], over: Partial<Sale> = {}): Sale =>
  ({
    id,
    timestamp: new Date(2024, 4, day, 12).toISOString(),
    items: items.map(([pid, quantity, price, cost]) => ({ id: pid, name: pid, quantity, price, cost, vatRate: 0 })),
    total: items.reduce((sum, [, quantity, price]) => sum + quantity * price, 0),
    ...over,
  }) as Sale;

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
  it("takes each line at its share of what the ticket took, its profit before VAT, as the reports do", () => {
    // 10 at 119 with VAT at 19 %, bought at 60, with 10 % off the ticket: 1 071 taken, 900 before VAT.
    const taxed = sale('s1', 3, [['a', 10, 119, 60]], { total: 1071 });
    taxed.items[0].vatRate = 19;
    const m = metricsOf([taxed], group, r);
    expect(m.revenue).toBeCloseTo(1071, 9);
    expect(m.grossProfit).toBeCloseTo(300, 9);
    expect(m.marginPercent).toBeCloseTo(100 / 3, 9);
    expect(breakdownOf([taxed], group, r).trend[0]).toMatchObject({ revenue: 1071 });
    expect(breakdownOf([taxed], group, r).trend[0].profit).toBeCloseTo(300, 9);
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

describe('trend, customers and variants', () => {
  const r = periodRange('30', now)!;
  const group = new Set(['a', 'a-red', 'a-blue']);
  const sales = [
    sale('s1', 3, [['a-red', 3, 100, 60], ['b', 5, 10, 5]], { clientId: 'c1', clientName: 'Ali' }),
    sale('s2', 3, [['a-blue', 1, 100, 60]], { clientId: 'c1', clientName: null }),
    sale('s3', 2, [['a-red', -1, 100, 60]], { clientId: null, clientName: 'Nadia' }),
    sale('s4', 4, [['a-blue', 2, 100, 60]], { clientId: 'c9' }),
    sale('s5', 5, [['b', 2, 10, 5]], { clientId: 'c7', clientName: 'Sans article' }),
    sale('s6', 6, [['a', 1, 50, 20]]),
  ];
  const b = breakdownOf(sales, group, r);

  it('revenue and profit per day, sorted by date', () => {
    expect(b.trend).toEqual([
      { date: '2024-05-02', revenue: -100, profit: -40 },
      { date: '2024-05-03', revenue: 400, profit: 160 },
      { date: '2024-05-04', revenue: 200, profit: 80 },
      { date: '2024-05-06', revenue: 50, profit: 30 },
    ]);
  });

  it('customers by id, else by name, with their group revenue and tickets; a sale without the article is no ticket', () => {
    expect(b.customers).toEqual([
      { key: 'id:c1', name: 'Ali', revenue: 400, tickets: 2 },
      { key: 'id:c9', name: null, revenue: 200, tickets: 1 },
      { key: 'name:nadia', name: 'Nadia', revenue: -100, tickets: 1 },
    ]);
    expect(breakdownOf(sales, group, r, 1).customers.map((c) => c.key)).toEqual(['id:c1']);
  });

  it('variant rows by revenue then label, with their own stock cover', () => {
    const p = (id: string, name: string, stock: number) => ({ id, name, stock }) as Product;
    const rows = variantRows(
      [p('a', 'Polo', 0), p('a-red', 'Polo rouge', 10), p('a-blue', 'Polo bleu', 6)],
      [{ productId: 'a-red', parentId: 'a', label: 'Rouge', attributes: { Couleur: 'Rouge' } }, { productId: 'a-blue', parentId: 'a', label: '', attributes: {} }],
      b.perArticle,
      30,
    );
    expect(rows).toEqual([
      { id: 'a-blue', label: 'Polo bleu', attributes: '', netUnits: 3, revenue: 300, stock: 6, cover: 60 },
      { id: 'a-red', label: 'Rouge', attributes: 'Couleur : Rouge', netUnits: 2, revenue: 200, stock: 10, cover: 100 },
    ]);
  });
});
