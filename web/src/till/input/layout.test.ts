import { describe, expect, it } from 'vitest';
import { actionButtonScale, actionColumns, clampPaneWidth, fitCartColumns, readPaneWidth } from './layout';
import { translate } from '../../i18n/translate';
import { addQuickKeyPage, assignQuickKey, deleteQuickKeyPage, quickPageName, readQuickKeyPages, readQuickKeys, swapQuickKeys } from './quick_keys';
import { priceForWeight, weighedQuantity, weightForPrice } from './weighed';

describe('layout sizes', () => {
  it.each([
    [200, 1],
    [250, 2],
    [540, 3],
    [650, 4],
    [880, 5],
    [1000, 8],
    [2000, 12],
  ])('an action panel %i px wide has %i columns', (width, columns) => {
    expect(actionColumns(width)).toBe(columns);
  });

  it('bounds the button scale and the pane widths', () => {
    expect([actionButtonScale(40), actionButtonScale(87), actionButtonScale(300)]).toEqual([0.75, 1, 1.45]);
    expect([clampPaneWidth('catalogue', 100), clampPaneWidth('basket', 5000), clampPaneWidth('brand', 1000)]).toEqual([300, 900, 480]);
  });

  it('reads the account width first, then the shared one', () => {
    const store = new Map([['register_pane_width_total', '400'], ['register_pane_width_total:u1', '9999']]);
    const s = { getItem: (k: string) => store.get(k) ?? null, setItem: () => {} };
    expect([readPaneWidth('total', 'u1', s), readPaneWidth('total', 'u2', s), readPaneWidth('tiles', 'u1', s)]).toEqual([640, 400, 280]);
  });

  it.each([
    [900, ['product', 'code', 'quantity', 'stock', 'cost', 'unitPrice', 'total']],
    [600, ['product', 'code', 'quantity', 'stock', 'unitPrice', 'total']],
    [500, ['product', 'quantity', 'stock', 'unitPrice', 'total']],
    [300, ['product', 'quantity', 'total']],
  ])('a cart %i px wide drops cost, code, stock and unit price in that order', (width, columns) => {
    expect(fitCartColumns(null, null, width).map((c) => c.column)).toEqual(columns);
  });

  it('follows the user order and never hides the product', () => {
    const cols = fitCartColumns(['total', 'product', 'bogus'], ['product', 'code', 'cost'], 2000);
    expect(cols.map((c) => c.column)).toEqual(['total', 'product', 'quantity', 'stock', 'unitPrice']);
    expect(cols.reduce((s, c) => s + c.percent, 0)).toBeCloseTo(100);
  });
});

describe('quick keys', () => {
  it('keeps one key per slot, sorted by page then slot', () => {
    const keys = readQuickKeys([
      { pageId: 'main', slot: 3, productId: 'b', quantity: 2 },
      { pageId: 'main', slot: 1, productId: 'a' },
      { pageId: 'main', slot: 1, productId: 'dup' },
      { pageId: 'main', slot: 25, productId: 'x' },
    ]);
    expect(keys.map((k) => [k.slot, k.productId, k.quantity])).toEqual([[1, 'a', 1], [3, 'b', 2]]);
    expect(swapQuickKeys(keys, 'main', 1, 3).map((k) => [k.slot, k.productId])).toEqual([[1, 'b'], [3, 'a']]);
    expect(assignQuickKey(keys, 'main', 0, 'z', 3)[0]).toMatchObject({ slot: 0, productId: 'z', quantity: 3 });
  });

  it('never deletes the last page', () => {
    const one = [{ id: 'main', name: 'Principal' }];
    expect(deleteQuickKeyPage(one, [], 'main').pages).toEqual(one);
    const two = [...one, { id: 'quick-1', name: 'Page 2' }];
    const keys = readQuickKeys([{ pageId: 'quick-1', slot: 0, productId: 'a' }]);
    expect(deleteQuickKeyPage(two, keys, 'quick-1')).toEqual({ pages: one, keys: [] });
  });
});

describe('quick key page names', () => {
  it('shows the names the till gave its pages in the window’s language, and the shop’s own as typed', () => {
    const pages = [...addQuickKeyPage(readQuickKeyPages(undefined), () => '1'), { id: 'quick-2', name: 'Boissons' }, { id: 'quick-3', name: 'Page 9' }];
    const names = (language: 'fr' | 'ar') => pages.map((p) => quickPageName(p, (key, values) => translate(key, values, language)));
    expect(names('fr')).toEqual(['Principal', 'Page 2', 'Boissons', 'Page 9']);
    expect(names('ar')).toEqual(['الرئيسية', 'صفحة 2', 'Boissons', 'صفحة 9']);
    // A first page the shop renamed keeps its name.
    expect(quickPageName({ id: 'main', name: 'Épicerie' }, (key) => key)).toBe('Épicerie');
  });
});

describe('weighed articles', () => {
  it('fills the weight from the price and back', () => {
    expect([priceForWeight(0.333, 1200), weightForPrice(500, 1200)]).toEqual([399.6, 0.417]);
    expect(weighedQuantity('weight', 0.4567, 1200)).toEqual({ ok: true, value: 0.457 });
    expect(weighedQuantity('price', 600, 1200)).toEqual({ ok: true, value: 0.5 });
    expect(weighedQuantity('price', 600, 0).ok).toBe(false);
    expect(weighedQuantity('weight', 0, 1200).ok).toBe(false);
    expect(weighedQuantity('weight', 1_000_000, 1200).ok).toBe(false);
  });
});
