import { describe, expect, it } from 'vitest';
import { product } from '../pricing/test_fixtures';
import { buildCatalogueRows, catalogueSearch, readQuantityPrefix } from './catalogue_search';
import { buildCodeMap } from './code_map';
import { pickOfRow } from './lookup_pick';
import { buildSearchIndex, foldText, searchAll, searchList } from './search';

const many = Array.from({ length: 20 }, (_, i) =>
  product(`p${i}`, {
    name: `Crème n°${i}`,
    barcodes: [`61300${i}`],
    packVariants: i < 2 ? [{ name: 'Lot de 4', size: 4, price: 350 }, { name: 'Lot de 8', size: 8, price: 650 }] : [],
  }),
);
const index = buildSearchIndex([...many, product('x', { name: 'Pain', sku: 'BAG-01', shortLabel: 'Baguette' })]);

describe('the search strip', () => {
  it('ignores case and accents', () => {
    expect(foldText('Crème BRÛLÉE')).toBe('creme brulee');
    expect(searchList(index, 'CREME N°3', 'name').map((r) => r.product.id)).toEqual(['p3']);
    expect(searchList(index, 'baguette', 'name').map((r) => r.product.id)).toEqual(['x']);
    expect(searchList(index, 'bag-0', 'name').map((r) => r.product.id)).toEqual(['x']);
  });

  it('never matches across two products', () => {
    const two = buildSearchIndex([product('a', { name: 'Ab' }), product('b', { name: 'Cd' })]);
    expect(searchAll(two, 'bc', 'name')).toEqual([]);
    expect(searchAll(two, 'b', 'name').map((r) => r.product.id)).toEqual(['a']);
    expect(searchAll(two, 'article', 'name')).toEqual([]);
    expect(searchList(two, 'd', 'name').map((r) => r.product.id)).toEqual(['b']);
  });

  it('shows nothing for an empty text and stops at 8 matches, at most 12 rows with packs', () => {
    expect(searchList(index, '  ', 'name')).toEqual([]);
    const rows = searchList(index, 'creme', 'name');
    expect(rows).toHaveLength(12);
    expect(rows.slice(0, 3).map((r) => [r.product.id, r.packVariantIndex])).toEqual([['p0', null], ['p0', 0], ['p0', 1]]);
    expect(searchAll(index, '', 'name').length).toBe(25);
  });

  it('matches codes in code mode and picks a pack barcode as a scan would', () => {
    const rows = searchList(index, '613001', 'code');
    expect(rows.map((r) => [r.product.id, r.code])).toEqual([['p1', '613001'], ['p10', '6130010'], ['p11', '6130011'], ['p12', '6130012'], ['p13', '6130013'], ['p14', '6130014'], ['p15', '6130015'], ['p16', '6130016']]);
    const packed = product('w', {
      barcodes: ['1', '2'],
      barcodeMetadata: [{ code: '2', kind: 'pack', unitsPerScan: 6, primary: false, labelPrint: false, valueKind: null }],
    });
    const [row] = searchList(buildSearchIndex([packed]), '2', 'code');
    expect(pickOfRow(row, buildCodeMap([packed]))).toMatchObject({ quantity: 6, packVariantIndex: null, code: '2' });
  });
});

describe('the catalogue pane', () => {
  const rows = buildCatalogueRows([
    product('a', { name: 'Savon de Marseille', tags: ['bio'], stock: 0 }),
    product('b', { name: 'Marseille savon liquide', barcodes: ['3760'], stock: 4, minStock: 5 }),
    product('c', { name: 'Gel douche', sku: 'SAV-9', stock: 10 }),
    product('d', { name: 'Lessive', barcodes: ['376012'], productType: 'service', stock: 0 }),
  ]);
  const ids = (q: string, f = {}) => catalogueSearch(rows, q, f).rows.map((r) => r.product.id);

  it('ranks exact codes, then a leading first word, then a word start, then the rest', () => {
    expect(ids('3760')).toEqual(['b', 'd']);
    expect(ids('savon')).toEqual(['a', 'b']);
    expect(ids('marseille')).toEqual(['b', 'a']);
    expect(ids('sav')).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['3*savon', 3, 'savon'],
    ['1,5 * gel', 1.5, 'gel'],
    ['savon', null, 'savon'],
    ['0*savon', null, 'savon'],
  ])('reads "%s" as a quantity and a text', (q, quantity, text) => {
    expect(readQuantityPrefix(q)).toEqual({ quantity, text });
  });

  it('adds 3 of the first match for "3*" and a name', () => {
    const r = catalogueSearch(rows, '3*savon');
    expect([r.quantity, r.rows[0].product.id]).toEqual([3, 'a']);
  });

  it.each([
    ['in stock (services count)', { availability: 'in-stock' }, ['b', 'c', 'd']],
    ['low stock', { availability: 'low' }, ['b']],
    ['out of stock', { availability: 'out' }, ['a']],
    ['tagged bio', { tag: 'bio' }, ['a']],
    ['without a tag', { tag: null }, ['b', 'c', 'd']],
  ])('filters %s', (_, filters, expected) => {
    expect(ids('', filters)).toEqual(expected);
  });

  it('sorts by a column within the ranks', () => {
    expect(catalogueSearch(rows, '', {}, { key: 'stock', direction: 'desc' }).rows.map((r) => r.product.id)).toEqual(['c', 'b', 'a', 'd']);
  });
});
