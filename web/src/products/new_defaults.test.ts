import { describe, expect, it } from 'vitest';
import { normalizeFamily } from './family_rules';
import { familyDefaults, newArticleStart, nextArticleStart, normalizeNewDefaults, suggestedSalePrice } from './new_defaults';
import type { Product } from '../data/catalog_types';

describe('new-article defaults', () => {
  it('drops what is out of range', () => {
    const d = normalizeNewDefaults({
      unit: '',
      vatRate: 120,
      targetMargin: 30,
      minStock: -1,
      supplier: 'x'.repeat(121),
      maxDiscountPercent: 20,
      allowPriceOverride: 'yes',
      family: '',
      suggestPrice: 0,
      rounding: 3,
      families: { f1: { vatRate: 9, unit: 'kg' }, f2: { vatRate: 500 }, '': { vatRate: 1 } },
    });
    expect(d).toEqual({ targetMargin: 30, maxDiscountPercent: 20, family: 'selected', suggestPrice: true, rounding: 0, families: { f1: { vatRate: 9, unit: 'kg' } } });
  });

  it("a family's defaults take its override first, then the shop's", () => {
    const d = normalizeNewDefaults({ vatRate: 19, minStock: 5, allowPriceOverride: true, families: { f1: { vatRate: 9 } } });
    expect(familyDefaults(d, 'f1')).toEqual({ vatRate: 9, minStock: 5, allowPriceOverride: true });
    expect(familyDefaults(d, 'other')).toEqual({ vatRate: 19, minStock: 5, allowPriceOverride: true });
  });

  const families = [normalizeFamily({ id: 'f1', name: 'Épicerie' }), normalizeFamily({ id: 'f2', name: 'Boucherie' })];
  const profile = { productUnit: 'pcs', firstCategory: 'Divers' };
  it.each<[Record<string, unknown>, string | null, unknown]>([
    [{}, null, { familyId: 'f1', category: 'Épicerie', unit: 'pcs', scaleEnabled: false }],
    [{}, 'f2', { familyId: 'f2', category: 'Boucherie' }],
    [{ family: 'f2' }, 'f1', { familyId: 'f2' }],
    [{ family: 'gone' }, null, { familyId: 'f1' }],
    [{ families: { f2: { unit: 'kg' } } }, 'f2', { unit: 'kg', scaleEnabled: false }],
  ])('defaults %j with %j selected start as %j', (raw, selected, expected) => {
    expect(newArticleStart(normalizeNewDefaults(raw), families, selected, profile)).toMatchObject(expected as object);
  });

  it('without families the store profile names the category; a service is never weighed', () => {
    expect(newArticleStart(normalizeNewDefaults({ unit: 'kg' }), [], null, profile, 'service')).toMatchObject({
      familyId: null,
      category: 'Divers',
      unit: 'kg',
      scaleEnabled: false,
      productType: 'service',
    });
  });

  it.each([
    [100, 30, 19, 0, 154.7],
    [100, 30, 19, 5, 155],
    [100, 30, 19, 10, 160],
    [100, 0, 0, 1, 100],
    [0, 30, 19, 0, null],
    [100, null, 19, 0, null],
  ])('cost %d, margin %j, VAT %d, rounding %d → %j', (cost, margin, vat, rounding, price) => {
    expect(suggestedSalePrice(cost, margin, vat, rounding)).toBe(price);
  });

  it('the next article after "Enregistrer et nouveau" takes the shop\'s unit and VAT, not the saved article\'s', () => {
    const saved = { id: 'p1', productType: 'stock', familyId: 'f2', category: 'Boucherie', supplier: 'Sarl Nour', unit: 'kg', vatRate: 9 } as Product;
    const d = normalizeNewDefaults({ vatRate: 19 });
    expect(nextArticleStart(saved, d, 'pcs')).toMatchObject({ familyId: 'f2', category: 'Boucherie', supplier: 'Sarl Nour', unit: 'pcs', vatRate: 19, scaleEnabled: false });
    // A family whose defaults sell by the kilo keeps that.
    expect(nextArticleStart(saved, normalizeNewDefaults({ families: { f2: { unit: 'kg' } } }), 'pcs').unit).toBe('kg');
  });
});
