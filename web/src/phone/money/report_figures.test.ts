import { describe, expect, it } from 'vitest';
import type { Sale } from '../../data/sales_types';
import { countSales, countedReportFigures, reportFigures } from './money_rules';

const line = (id: string, name: string, quantity: number, price: number, cost = 0) => ({ id, name, quantity, price, cost, vatRate: 0 });
const sale = (id: string, timestamp: string, items: Sale['items'], over: Partial<Sale> = {}): Sale => ({
  id,
  timestamp,
  items,
  subtotal: items.reduce((s, i) => s + i.price * i.quantity, 0),
  discount: 0,
  total: items.reduce((s, i) => s + i.price * i.quantity, 0),
  paymentMethod: 'cash',
  clientNumber: 1,
  cashierName: 'A',
  cashierId: 'u',
  ...over,
});

describe('the reports over counted sales', () => {
  const sales = [
    sale('a', '2025-01-15T10:00:00', [line('tea', 'Thé', 2, 100, 60), line('oil', 'Huile', 1, 300, 200)], { refundedItems: ['oil'] }),
    sale('b', '2025-02-03T10:00:00', [line('oil', 'Huile', 2, 300, 200)], { paymentMethod: 'credit' }),
    sale('c', '2025-02-04T10:00:00', [line('rice', 'Riz', 2, 50, 30)], { fullyRefunded: true }),
    sale('d', '2024-11-20T10:00:00', [line('tea', 'Thé', 1, 100, 60)], { paymentMethod: 'card' }),
    sale('r', '2025-02-05T10:00:00', [line('tea', 'Thé', -1, 100, 60)], { total: -100, subtotal: -100 }),
  ];
  const families: Record<string, string> = { tea: 'Boissons', oil: 'Épicerie' };
  const f = reportFigures(sales, [], (id) => families[id], { from: '2024-12-01', to: '2025-02-28' }, true, '2025-02-20');

  it('sums what each sale still earns, refunds and returns taken off', () => {
    expect(f).toMatchObject({ revenue: 800, tickets: 3, collected: 200, onCredit: 600, refunded: 300 + 100 + 100, averageBasket: 266.67 });
  });

  it('leaves refunded lines out of the best sellers and categories, equals in the order they first sold', () => {
    expect(f.best).toEqual([
      { name: 'Thé', quantity: 2, revenue: 200 },
      { name: 'Huile', quantity: 2, revenue: 600 },
    ]);
    expect(f.categories).toEqual([
      { name: 'Épicerie', revenue: 600 },
      { name: 'Boissons', revenue: 200 },
    ]);
    expect(f.payments).toEqual([{ method: 'credit', revenue: 600 }, { method: 'cash', revenue: 100 }, { method: 'card', revenue: 100 }]);
  });

  it('puts each sale in the bar of its month and leaves a sale before the range out of the bars only', () => {
    expect(f.bars.map((b) => [b.key, b.revenue, b.current])).toEqual([
      ['2024-12', 0, false],
      ['2025-01', 200, false],
      ['2025-02', 500, true],
    ]);
  });

  it('gives the same figures counted once and summed again', () => {
    const counted = countSales(sales, (id) => families[id]);
    expect(countedReportFigures(counted, [], { from: '2025-02-01', to: '2025-02-07' }, false, '2025-02-05').bars.map((b) => b.revenue)).toEqual([0, 0, 600, 0, -100, 0, 0]);
  });
});
