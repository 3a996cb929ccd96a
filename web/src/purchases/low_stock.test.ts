import { describe, expect, it } from 'vitest';
import { NO_SUPPLIER, lowStockForSupplier, lowStockList, lowStockView, searchArticles } from './low_stock';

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

describe('the editor article search', () => {
  const catalogue = [
    { ...article('Sucre blanc', 2, 5, 'Sarl Atlas', 'f-dry'), brand: 'Cevital', barcodes: ['6130001'] },
    { ...article('Sucre roux', 0, 0, '', null), brand: '', barcodes: [] },
    { ...article('Lait', 3, 0, 'Sarl Atlas', 'f-fresh'), brand: 'Cevital', barcodes: ['6130002'] },
  ];
  const familyName = (id: string | null | undefined) => (id === 'f-dry' ? 'Épicerie' : id === 'f-fresh' ? 'Frais' : null);
  const none = { familyArticles: null, supplier: '', outOnly: false };
  const names = (groups: ReturnType<typeof searchArticles>) => groups.map((g) => [g.family, g.articles.map((a) => a.name)]);

  it.each([
    ['s', none, []],
    ['sucre', none, [['Épicerie', ['Sucre blanc']], [null, ['Sucre roux']]]],
    ['cevital', none, [['Épicerie', ['Sucre blanc']], ['Frais', ['Lait']]]],
    ['61300', { ...none, outOnly: true }, []],
    ['sucre', { ...none, outOnly: true }, [[null, ['Sucre roux']]]],
    ['sucre', { ...none, supplier: NO_SUPPLIER }, [[null, ['Sucre roux']]]],
    ['cevital', { ...none, supplier: 'sarl atlas', familyArticles: new Set(['Lait']) }, [['Frais', ['Lait']]]],
  ] as const)('"%s" with %o', (typed, filters, groups) => {
    expect(names(searchArticles(catalogue, typed, filters, familyName))).toEqual(groups);
  });

  it('stops at the limit', () => {
    expect(searchArticles(catalogue, 'e', none, familyName, 2).flatMap((g) => g.articles)).toHaveLength(0);
    expect(searchArticles(catalogue, 'cr', none, familyName, 1).flatMap((g) => g.articles.map((a) => a.name))).toEqual(['Sucre blanc']);
  });
});
