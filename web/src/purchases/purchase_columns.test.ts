import { describe, expect, it } from 'vitest';
import { sortRows } from '../products/list_columns';
import { familyArticleIds, passesFilters, purchaseSortValue } from './purchase_columns';
import type { Purchase } from './purchase_rules';

const purchase = (id: string, over: Partial<Purchase> = {}): Purchase => ({
  id,
  supplier_id: 'ct-a',
  supplier_name: 'Atlas',
  document_date: '2026-03-01',
  created_at: '2026-03-01T10:00:00Z',
  total: 100,
  discount: 0,
  amount_paid: 0,
  allocated_paid: 0,
  allocated_credit: 0,
  returned_total: 0,
  refunded_total: 0,
  status: 'received',
  user_name: 'Gérant',
  items: [{ product_id: 'p-milk', name: 'Lait', quantity: 1, unit_cost: 100, total: 100, cases: 0, units_per_case: 1, loose_units: 1 }],
  terms: {},
  ...over,
});

describe('the purchases list columns and filters', () => {
  it('a family holds the articles of the families under it, whatever their order', () => {
    const families = [
      { id: 'f-yoghurt', parentId: 'f-dairy' },
      { id: 'f-fresh', parentId: null },
      { id: 'f-dairy', parentId: 'f-fresh' },
      { id: 'f-drinks', parentId: null },
    ];
    const products = [
      { id: 'p-milk', familyId: 'f-dairy' },
      { id: 'p-yog', familyId: 'f-yoghurt' },
      { id: 'p-juice', familyId: 'f-drinks' },
      { id: 'p-none', familyId: null },
    ];
    expect([...familyArticleIds('f-fresh', families, products)].sort()).toEqual(['p-milk', 'p-yog']);
    expect([...familyArticleIds('f-yoghurt', families, products)]).toEqual(['p-yog']);
  });

  it.each([
    [{ supplierId: '', familyArticles: null }, true],
    [{ supplierId: 'ct-a', familyArticles: null }, true],
    [{ supplierId: 'ct-b', familyArticles: null }, false],
    [{ supplierId: '', familyArticles: new Set(['p-milk']) }, true],
    [{ supplierId: '', familyArticles: new Set(['p-juice']) }, false],
    [{ supplierId: 'ct-a', familyArticles: new Set<string>() }, false],
  ])('filters %o keep a purchase of Atlas holding milk: %s', (filters, kept) => {
    expect(passesFilters(purchase('pu-1'), filters)).toBe(kept);
  });

  it('sorts by what is still owed and by due date, empty due dates last in both directions', () => {
    const rows = [
      purchase('a', { total: 100, amount_paid: 100 }),
      purchase('b', { total: 300, terms: { due_date: '2026-04-01' } }),
      purchase('c', { total: 200, allocated_paid: 50, terms: { due_date: '2026-03-15' } }),
    ];
    expect(sortRows(rows, (p) => purchaseSortValue(p, 'rest'), 'desc').map((p) => p.id)).toEqual(['b', 'c', 'a']);
    expect(sortRows(rows, (p) => purchaseSortValue(p, 'due'), 'asc').map((p) => p.id)).toEqual(['c', 'b', 'a']);
    expect(sortRows(rows, (p) => purchaseSortValue(p, 'due'), 'desc').map((p) => p.id)).toEqual(['b', 'c', 'a']);
    expect(purchaseSortValue(rows[2], 'paid')).toBe(50);
  });
});
