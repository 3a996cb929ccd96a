import { describe, expect, it } from 'vitest';
import { mergeLayout, moveColumn, nextArticleSort, nextGenericSort, readStoredLayout, sortRows, type DeclaredColumn } from './list_columns';
import { PRODUCT_COLUMNS, readProductLayout, resizeColumn } from './product_columns';

const declared: DeclaredColumn[] = [
  { id: 'a', labelKey: 'a', visible: true, required: true },
  { id: 'b', labelKey: 'b', visible: true },
  { id: 'c', labelKey: 'c', visible: false },
  { id: 'd', labelKey: 'd', visible: true },
];
const ids = (l: { id: string; visible: boolean }[]) => l.map((e) => `${e.id}${e.visible ? '' : '-'}`).join(' ');

describe('column merge', () => {
  it.each<[string, unknown, string]>([
    ['no layout: declared order and visibility', undefined, 'a b c- d'],
    ['an empty list counts as no layout', [], 'a b c- d'],
    ['stored order wins, missing visible is true', [{ id: 'd' }, { id: 'c' }, { id: 'b', visible: false }, { id: 'a' }], 'd c b- a'],
    ['a required column is always visible', [{ id: 'a', visible: false }, { id: 'b' }, { id: 'c' }, { id: 'd' }], 'a b c d'],
    ['a missing column goes after its declared predecessor', [{ id: 'd' }, { id: 'a' }, { id: 'c' }], 'd a b c'],
    ['a missing first column goes first', [{ id: 'c' }, { id: 'b' }, { id: 'd' }], 'a c b d'],
    ['junk, unknown and repeated entries are dropped', [null, 7, { visible: true }, { id: 'zz' }, { id: 'b' }, { id: 'b', visible: false }], 'a b c- d'],
  ])('%s', (_label, stored, expected) => {
    expect(ids(mergeLayout(declared, readStoredLayout(stored)))).toBe(expected);
  });

  it('a stored article layout without margin shows it after price', () => {
    const stored = PRODUCT_COLUMNS.filter((c) => c.id !== 'margin').map((c) => ({ id: c.id, visible: c.visible, width: 90 }));
    const layout = readProductLayout(stored);
    const order = layout.map((e) => e.id);
    expect(order.indexOf('margin')).toBe(order.indexOf('price') + 1);
    expect(layout.find((e) => e.id === 'margin')).toMatchObject({ visible: true });
    expect(layout.find((e) => e.id === 'name')?.width).toBe(0);
  });

  it('moves clamp at the ends', () => {
    const l = mergeLayout(declared, null);
    expect(ids(moveColumn(l, 'a', -1))).toBe('a b c- d');
    expect(ids(moveColumn(l, 'b', 5))).toBe('a c- d b');
  });
});

describe('sorting', () => {
  it('empty values last both ways, ties in list order', () => {
    const rows = [
      { id: 1, v: null },
      { id: 2, v: 5 },
      { id: 3, v: '' },
      { id: 4, v: 5 },
      { id: 5, v: 1 },
    ];
    expect(sortRows(rows, (r) => r.v, 'asc').map((r) => r.id)).toEqual([5, 2, 4, 1, 3]);
    expect(sortRows(rows, (r) => r.v, 'desc').map((r) => r.id)).toEqual([2, 4, 5, 1, 3]);
  });

  it.each([
    [null, 'x', 'asc', { column: 'x', dir: 'asc' }],
    [{ column: 'x', dir: 'asc' }, 'x', 'asc', { column: 'x', dir: 'desc' }],
    [{ column: 'x', dir: 'desc' }, 'x', 'asc', null],
    [{ column: 'x', dir: 'desc' }, 'y', 'desc', { column: 'y', dir: 'desc' }],
  ] as const)('generic header click from %j on %s (start %s)', (from, column, start, expected) => {
    expect(nextGenericSort(from, column, start)).toEqual(expected);
  });

  it('article header click flips the sorted column and sorts another ascending', () => {
    expect(nextArticleSort({ column: 'name', dir: 'asc' }, 'name')).toEqual({ column: 'name', dir: 'desc' });
    expect(nextArticleSort({ column: 'name', dir: 'desc' }, 'cost')).toEqual({ column: 'cost', dir: 'asc' });
  });
});

describe('column widths', () => {
  it('the column and its right neighbour trade pixels, each above its minimum', () => {
    const layout = readProductLayout(null);
    const width = (l: typeof layout, id: string) => l.find((e) => e.id === id)!.width;
    const wider = resizeColumn(layout, 'stock', 10);
    expect([width(wider, 'stock'), width(wider, 'cost')]).toEqual([76, 74]);
    const squeezed = resizeColumn(layout, 'stock', 500);
    expect([width(squeezed, 'stock'), width(squeezed, 'cost')]).toEqual([66 + 20, 64]);
    const narrow = resizeColumn(layout, 'state', -50);
    expect(width(narrow, 'state')).toBe(36); // minimum 28, stored at least 36
    expect(width(resizeColumn(layout, 'category', 30), 'category')).toBe(112); // stock (66) gives only 2 px
  });
});
