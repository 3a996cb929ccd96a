import { describe, expect, it } from 'vitest';
import type { Sale } from '../../data/sales_types';
import type { Expense } from '../../expenses/expense_rules';
import { chipCounts, expenseTotals, groupSales, refundAmount, reportFigures, saleFigures, withdrawalFits, zakatOf } from './money_rules';

const sale = (over: Partial<Sale>): Sale => ({
  id: 'sale-000001',
  timestamp: '2025-03-10T10:00:00',
  items: [{ id: 'p1', name: 'Café', quantity: 1, price: 100, cost: 60, vatRate: 0 }],
  subtotal: 100,
  discount: 0,
  total: 100,
  paymentMethod: 'cash',
  clientNumber: 1,
  cashierName: 'A',
  cashierId: 'u',
  ...over,
});

const expense = (over: Partial<Expense>): Expense => ({
  id: 'e1', category: 'Loyer', amount: 100, paymentMethod: 'cash', note: '', supplierId: null, supplierName: null,
  businessDate: '2025-03-10', timestamp: '2025-03-10T09:00:00', reversalOf: null, reversedBy: null, reversalReason: null, ...over,
});

describe('sale figures', () => {
  it('takes refunds off and splits cash from credit', () => {
    const f = saleFigures([
      sale({ id: 'a' }),
      sale({ id: 'b', paymentMethod: 'credit', total: 200, subtotal: 200, items: [{ id: 'p1', name: 'x', quantity: 2, price: 100, cost: 50, vatRate: 0 }] }),
      sale({ id: 'c', fullyRefunded: true }),
    ]);
    expect(f).toMatchObject({ revenue: 300, tickets: 2, collected: 100, onCredit: 200, margin: 140 });
  });
  it('counts the chips', () => {
    expect(chipCounts([sale({}), sale({ paymentMethod: 'card', refundedItems: ['p1'] })])).toEqual({ all: 2, cash: 1, card: 1, credit: 0, refunded: 1 });
  });
  it('groups other days newest first and sorts by amount in one list', () => {
    const list = [sale({ id: 'x', timestamp: '2025-03-09T10:00:00' }), sale({ id: 'y', timestamp: '2025-03-10T08:00:00', total: 5 }), sale({ id: 'z', timestamp: '2025-03-10T09:00:00' })];
    expect(groupSales(list, 'recent', false).map((g) => [g.day, g.sales.map((s) => s.id)])).toEqual([
      ['2025-03-10', ['z', 'y']],
      ['2025-03-09', ['x']],
    ]);
    expect(groupSales(list, 'amount', false)[0].sales.map((s) => s.id)).toEqual(['x', 'z', 'y']);
  });
});

describe('refund amount', () => {
  const s = sale({
    subtotal: 1000,
    stampDuty: 10,
    total: 910,
    items: [
      { id: 'a', name: 'A', quantity: 1, price: 200, cost: 0, vatRate: 0 },
      { id: 'b', name: 'B', quantity: 2, price: 400, cost: 0, vatRate: 0 },
    ],
  });
  it.each([
    ['a line of 200 on a 10 % discounted sale with stamp duty', ['a'], 180],
    ['every line', ['a', 'b'], 900],
    ['nothing ticked', [], 0],
  ])('%s', (_, ids, amount) => {
    expect(refundAmount(s, ids)).toBe(amount);
  });
  it('is what the core pays: lines one by one give back the total, a sale paid nothing gives nothing', () => {
    const tenEach = sale({ subtotal: 30, total: 29.99, items: ['a', 'b', 'c'].map((id) => ({ id, name: id, quantity: 1, price: 10, cost: 0, vatRate: 0 })) });
    expect(['a', 'b', 'c'].map((id) => refundAmount(tenEach, [id]))).toEqual([10, 9.99, 10]);
    expect(refundAmount({ ...s, total: 0, stampDuty: 0 }, ['a'])).toBe(0);
  });
});

describe('cash and expenses', () => {
  it.each([
    [500.01, true],
    [500.02, false],
  ])('a withdrawal of %s with 500 expected fits: %s', (amount, fits) => {
    expect(withdrawalFits(amount, 500)).toBe(fits);
  });
  it('counts reversals against the period and drops empty categories', () => {
    const t = expenseTotals([
      expense({ id: 'a', amount: 300 }),
      expense({ id: 'b', category: 'Transport', amount: 50, reversedBy: 'c' }),
      expense({ id: 'c', category: 'Transport', amount: 50, reversalOf: 'b' }),
      expense({ id: 'd', category: 'Taxes', amount: 80 }),
    ]);
    expect(t).toEqual({ total: 380, byCategory: [{ category: 'Loyer', total: 300 }, { category: 'Taxes', total: 80 }] });
  });
});

describe('reports', () => {
  it('draws one bar a day with today highlighted and small bars at 4 % at least', () => {
    const r = reportFigures(
      [sale({ timestamp: '2025-03-08T10:00:00', total: 1, subtotal: 1, items: [{ id: 'p', name: 'P', quantity: 1, price: 1, cost: 0, vatRate: 0 }] }), sale({ timestamp: '2025-03-10T10:00:00', total: 1000, subtotal: 1000, items: [{ id: 'p', name: 'P', quantity: 1, price: 1000, cost: 400, vatRate: 0 }] })],
      [expense({ amount: 100 })],
      () => 'Épicerie',
      { from: '2025-03-04', to: '2025-03-10' },
      false,
      '2025-03-10',
    );
    expect(r.bars.map((b) => [b.key.slice(8), Math.round(b.height), b.current])).toEqual([
      ['04', 0, false], ['05', 0, false], ['06', 0, false], ['07', 0, false], ['08', 4, false], ['09', 0, false], ['10', 100, true],
    ]);
    expect(r).toMatchObject({ revenue: 1001, margin: 601, expenses: 100, result: 501, averageBasket: 500.5 });
    expect(r.categories).toEqual([{ name: 'Épicerie', revenue: 1001 }]);
  });
  it('draws months for twelve months', () => {
    const r = reportFigures([], [], () => undefined, { from: '2024-03-11', to: '2025-03-10' }, true, '2025-03-10');
    expect(r.bars.length).toBe(13);
    expect(r.bars.at(-1)).toMatchObject({ key: '2025-03', current: true });
  });
});

describe('zakat', () => {
  it.each([
    ['below the nisab', 600_000, { base: 570_000, belowNisab: true, due: 0 }],
    ['without a nisab', 0, { base: 570_000, belowNisab: false, due: 14_250 }],
  ])('%s', (_, nisab, z) => {
    expect(zakatOf(500_000, 100_000, 50_000, 80_000, nisab)).toEqual(z);
  });
});
