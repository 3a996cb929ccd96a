import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { emptyProduct } from '../products/form/product_rules';
import { NEW_FAMILY, blankSheet, sheetFamily, sheetLine, sheetNotices, sheetOf, sheetProblems, sheetProduct, similarArticles, type NewArticleSheet } from './new_article';

const TODAY = '2026-03-10';
const sheet = (over: Partial<NewArticleSheet> = {}): NewArticleSheet => ({ ...blankSheet('Jus Ifri 1 l'), cost: '80', ...over });

describe('the new-article sheet', () => {
  it.each<[string, Partial<NewArticleSheet>, Record<string, string>]>([
    ['a complete sheet', {}, {}],
    ['no name', { name: '  ' }, { name: 'nameRequired' }],
    ['one code typed twice', { barcode: '6130001', extraBarcodes: '6130002, 6130001' }, { barcode: 'barcodeTwice' }],
    ['a code of the catalogue', { barcode: '6130009' }, { barcode: 'barcodeTaken' }],
    ['no packing', { unitsPerCase: '0' }, { unitsPerCase: 'packing' }],
    ['a packing of 1.5', { unitsPerCase: '1,5' }, { unitsPerCase: 'wholeNumber' }],
    ['half a case', { cases: '0.5' }, { cases: 'wholeNumber' }],
    ['no cost, even 0 must be typed', { cost: '' }, { cost: 'costRequired' }],
    ['a cost of 0', { cost: '0' }, {}],
    ['a negative unit cost', { cost: '-1' }, { cost: 'costNegative' }],
    ['a negative case price', { cost: '-1', costMode: 'case' }, { cost: 'casePriceNegative' }],
    ['a negative sale price', { salePrice: '-5' }, { salePrice: 'saleNegative' }],
    ['VAT above 100', { vatRate: '101' }, { vatRate: 'vatRange' }],
    ['VAT of 100', { vatRate: '100' }, {}],
    ['a wholesale price without its threshold', { wholesalePrice: '90' }, { wholesale: 'wholesalePair' }],
    ['a wholesale threshold of 0', { wholesalePrice: '90', wholesaleMin: '0' }, { wholesale: 'wholesalePair' }],
    ['nothing received', { cases: '0', loose: '0' }, { quantity: 'quantity' }],
    ['a past expiry date', { expiryDate: '2026-03-09' }, { expiry: 'pastDate' }],
    ['a past expiry date confirmed', { expiryDate: '2026-03-09', pastConfirmed: true }, {}],
    ['an expiry date today', { expiryDate: TODAY }, {}],
  ])('%s', (_case, over, problems) => {
    expect(sheetProblems(sheet(over), new Set(['6130009']), TODAY)).toEqual(problems);
  });

  it.each<[Partial<NewArticleSheet>, string[]]>([
    [{ salePrice: '' }, ['noSalePrice']],
    [{ salePrice: '0' }, ['noSalePrice']],
    [{ salePrice: '79.99' }, ['saleBelowCost']],
    [{ salePrice: '80' }, []],
    // A case of 6 at 480 is 80 a unit: 79 sells below it.
    [{ salePrice: '79', cost: '480', costMode: 'case', unitsPerCase: '6' }, ['saleBelowCost']],
  ])('notices of %o', (over, notices) => expect(sheetNotices(sheet(over))).toEqual(notices));

  it('the article takes the family defaults, then the sheet; stock 0; inactive without a sale price', () => {
    const s = sheet({ barcode: '6130001', extraBarcodes: '6130002', cost: '480', costMode: 'case', unitsPerCase: '6', salePrice: '' });
    const p = sheetProduct(s, 'prod-1', { vatRate: 19, minStock: 4, targetMargin: 20 }, { id: 'fam-1', name: 'Boissons' }, 'Sarl Atlas');
    expect(p).toMatchObject({
      id: 'prod-1',
      name: 'Jus Ifri 1 l',
      barcodes: ['6130001', '6130002'],
      familyId: 'fam-1',
      category: 'Boissons',
      cost: 80,
      packSize: 6,
      price: 0,
      vatRate: 19,
      minStock: 4,
      stock: 0,
      supplier: 'Sarl Atlas',
      isActive: false,
      wholesaleEnabled: false,
    });
    expect(sheetProduct({ ...s, salePrice: '120', vatRate: '9' }, 'prod-1', { vatRate: 19 }, null, null)).toMatchObject({ isActive: true, vatRate: 9, familyId: null });
  });

  it('the line receives cases and loose units at the unit cost, with the sale and wholesale prices', () => {
    const s = sheet({ cost: '480', costMode: 'case', unitsPerCase: '6', cases: '2', loose: '3', expiryDate: '2026-09-01' });
    const line = sheetLine(s, { id: 'prod-1', name: 'Jus Ifri 1 l', price: 120, wholesaleEnabled: true, wholesalePrice: 100 });
    expect(line).toEqual({
      productId: 'prod-1',
      name: 'Jus Ifri 1 l',
      quantity: 15,
      unitCost: 80,
      cases: 2,
      unitsPerCase: 6,
      looseUnits: 3,
      expiryDate: '2026-09-01',
      salePrice: 120,
      wholesalePrice: 100,
    });
  });

  it('a stored sheet reads back, wrong fields set to their blank value; anything else is no sheet', () => {
    expect(sheetOf({ name: 'Jus', cost: 12, costMode: 'pack', parked: true })).toMatchObject({ name: 'Jus', cost: '', costMode: 'unit', parked: true });
    expect(sheetOf(null)).toBeNull();
    expect(sheetOf([1])).toBeNull();
  });

  it('similar articles share a word of 3 letters or more, at most 5', () => {
    const products = ['Jus Rouiba 1 l', 'Eau Ifri 1.5 l', 'Lait', ...Array.from({ length: 6 }, (_, i) => `Ifri ${i}`)].map(
      (name, i) => ({ ...emptyProduct(), id: `p-${i}`, name }) as Product,
    );
    expect(similarArticles('Jus Ifri', products).map((p) => p.name)).toEqual(['Jus Rouiba 1 l', 'Eau Ifri 1.5 l', 'Ifri 0', 'Ifri 1', 'Ifri 2']);
    expect(similarArticles('a b', products)).toEqual([]);
  });
});

describe('the family of a new article', () => {
  const families = [
    { id: 'f-1', name: 'Boissons' },
    { id: 'f-2', name: 'Épicerie' },
  ];
  it.each<[Pick<NewArticleSheet, 'familyId' | 'newFamily'>, unknown]>([
    [{ familyId: 'f-1', newFamily: '' }, { family: { id: 'f-1', name: 'Boissons' } }],
    [{ familyId: '', newFamily: 'ignored' }, { family: null }],
    [{ familyId: NEW_FAMILY, newFamily: '  epicerie ' }, { family: { id: 'f-2', name: 'Épicerie' } }],
    [{ familyId: NEW_FAMILY, newFamily: ' Produits   frais ' }, { create: 'Produits frais' }],
    [{ familyId: NEW_FAMILY, newFamily: '   ' }, { family: null }],
  ])('%o', (s, outcome) => expect(sheetFamily(s, families)).toEqual(outcome));
});
