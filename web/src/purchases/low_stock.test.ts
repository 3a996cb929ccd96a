import { describe, expect, it } from 'vitest';
import { NO_SUPPLIER, lowStockForSupplier, lowStockList, lowStockView } from './low_stock';

const article = (name: string, stock: number, minStock: number, supplier = '', familyId: string | null = null, isActive = true) => ({
  id: name,
  name,
  stock,
  minStock,
  supplier,
  familyId,
  isActive,
});

const products = [
  article('Sucre', 2, 5, 'Sarl Atlas', 'f-dry'),
  article('Huile', 0, 2, ' sarl atlas ', 'f-dry'),
  article('Café', -1, 4, 'Eurl Badr', 'f-dry'),
  article('Lait', 10, 5, 'Sarl Atlas', 'f-fresh'),
  article('Beurre', 2, 2, '', 'f-fresh'),
  article('Thé', 0, 0, 'Sarl Atlas'),
  article('Miel', 0, 3, 'Sarl Atlas', null, false),
  article('Sel', 1, 3, '', 'f-dry'),
];

describe('low-stock lists', () => {
  it('out of stock first, then by stock − minimum, then by name; no minimum, enough stock or inactive left out', () => {
    expect(lowStockList(products).map((p) => p.name)).toEqual(['Café', 'Huile', 'Sucre', 'Sel', 'Beurre']);
  });

  it('for one usual supplier, named in any case and spacing, by stock − minimum alone', () => {
    expect(lowStockForSupplier(products, 'SARL ATLAS').map((p) => p.name)).toEqual(['Sucre', 'Huile']);
  });

  it.each([
    [{ familyArticles: null, supplier: '', outOnly: true }, ['Café', 'Huile']],
    [{ familyArticles: null, supplier: NO_SUPPLIER, outOnly: false }, ['Sel', 'Beurre']],
    [{ familyArticles: new Set(['Lait', 'Beurre']), supplier: '', outOnly: false }, ['Beurre']],
    [{ familyArticles: new Set(['Sucre', 'Huile', 'Café', 'Sel']), supplier: 'Eurl Badr', outOnly: true }, ['Café']],
  ])('filters %o', (filters, names) => {
    expect(lowStockView(products, filters).map((p) => p.name)).toEqual(names);
  });
});
