import { describe, expect, it } from 'vitest';
import { amountReadable, belowThreshold, navColumns, purchaseSums, readAmount, refreshedBy, shortLines, todayFigures } from './mobile_rules';

describe('what a message of the PC refreshes', () => {
  it.each([
    [{ type: 'domain.changed', domain: 'sales' }, ['sales', 'cash', 'products']],
    [{ type: 'domain.changed', domain: 'stock' }, ['stock', 'products']],
    [{ type: 'domain.changed', domain: 'pricing' }, ['products']],
    [{ type: 'domain.changed', domain: 'closures' }, ['cash', 'closures']],
    [{ type: 'domain.changed', domain: 'drafts' }, ['purchase-drafts']],
    [{ type: 'domain.changed', domain: 'weather' }, []],
    [{ type: 'sale.created' }, ['sales', 'cash']],
    [{ type: 'product.deleted' }, ['products']],
    [{ type: 'store.updated' }, ['store']],
    // The PC's journal started again: everything the pages hold may be of before.
    [{ type: 'feed.restarted', cursor: 12 }, ['sales', 'cash', 'products', 'stock', 'contacts', 'purchases', 'purchase-drafts', 'closures', 'settings', 'store']],
    [{ type: 'hello' }, []],
    [{ domain: 'sales' }, []],
  ])('%j refreshes %j', (message, kinds) => {
    expect(refreshedBy(message)).toEqual(kinds);
  });
});

describe('the pages’ sums', () => {
  it('counts articles at or below a minimum that is set', () => {
    // A minimum of 0 is none: out of stock or not, such an article is not under it.
    expect(belowThreshold([{ minStock: 0, stock: 0 }, { minStock: null, stock: -3 }, { stock: -1 }, { minStock: 5, stock: 6 }, { minStock: 5, stock: 5 }])).toBe(1);
    // A service holds no stock: the repair or a top-up is never under a threshold.
    expect(belowThreshold([{ minStock: 0, stock: 0, productType: 'service' }, { minStock: 2, stock: 0, productType: 'stock' }])).toBe(1);
  });

  it('a line is short only past the stock', () => {
    const product = (stock: number, productType = 'stock') => ({ id: 'p', name: 'P', price: 1, stock, productType });
    expect(shortLines([{ product: product(2), qty: 2 }])).toHaveLength(0);
    expect(shortLines([{ product: product(2), qty: 3 }])).toHaveLength(1);
    expect(shortLines([{ product: product(0, 'service'), qty: 3 }])).toHaveLength(0);
  });

  it('a payment over the net leaves nothing due and says so', () => {
    const line = { productId: 'p', cases: 0, unitsPerCase: 1, looseUnits: 10, unitCost: 100 };
    expect(purchaseSums([line], 0, 1200)).toEqual({ lines: 1000, net: 1000, due: 0, overpaid: true });
    expect(purchaseSums([line], 1500, 0)).toEqual({ lines: 1000, net: 0, due: 0, overpaid: false });
    // Cases count their units (a case of 0 units counts as 1), then the loose ones.
    expect(purchaseSums([{ ...line, cases: 2, unitsPerCase: 0, looseUnits: 1 }], 0, 0).lines).toBe(300);
  });

  it('reads amounts typed with a comma, refusing what is no amount', () => {
    expect([readAmount('12,5'), readAmount(' 1 200.5 '), readAmount('-3'), readAmount('x')]).toEqual([12.5, 1200.5, 0, 0]);
    // What reads as 0 without being typed as 0 is refused before saving.
    expect(['', '12,5', ' 1 200.5 ', '7.', '1.250,50', '12,5,0', '-3', '١٢', 'x'].map(amountReadable)).toEqual([
      true, true, true, true, false, false, false, false, false,
    ]);
  });

  it('six navigation items still take five columns', () => {
    expect([navColumns(0), navColumns(3), navColumns(6)]).toEqual([1, 3, 5]);
  });

  it("today's figures start at local midnight", () => {
    const now = new Date(2025, 2, 7, 15, 0);
    const sales = [
      { id: 'a', timestamp: new Date(2025, 2, 7, 0, 0).toISOString(), total: 120 },
      { id: 'b', timestamp: new Date(2025, 2, 6, 23, 59).toISOString(), total: 50 },
      { id: 'c', timestamp: 'not a date', total: 5 },
    ];
    expect(todayFigures(sales, [{ minStock: 1, stock: 0 }], now)).toEqual({ revenue: 120, count: 1, lowStock: 1 });
  });
});
