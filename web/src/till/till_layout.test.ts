import { describe, expect, it } from 'vitest';
import { deliveryNoteLines, nextLanguage, readTillLayout, stockAfterCart, tillAppearance } from './till_layout';

describe('till layout and navigation rules', () => {
  it.each([
    [undefined, []],
    [{}, []],
    [{ layout: { arrangement: [['brand', 'catalogue'], ['cart']] } }, ['brand', 'catalogue', 'cart']],
    [{ layout: { arrangement: ['catalogue', 'cart'] } }, ['catalogue', 'cart']],
    [{ layout: { arrangement: [{ pieces: ['catalogue'] }, { piece: 'cart' }] } }, ['catalogue', 'cart']],
    [{ layout: { arrangement: [[1, null, 'cart']] } }, ['cart']],
    // Pieces outside the layout's arrangement are not the till's pieces.
    [{ layout: ['catalogue'] }, []],
  ])('pieces of %j', (appearance, pieces) => {
    expect([...readTillLayout(appearance).pieces]).toEqual(pieces);
  });

  it('reads the layout values, with their defaults for what is missing or out of range', () => {
    expect(readTillLayout(undefined)).toMatchObject({
      searchResults: 'list',
      quickKeyColumns: undefined,
      quickKeyPictures: false,
      basketStock: true,
    });
    const l = readTillLayout({
      layout: { searchResults: 'cards', quickKeyColumns: 2, quickKeyPictures: true, hiddenSummaryTiles: ['vat', 3], basketStock: false },
    });
    expect(l).toMatchObject({ searchResults: 'cards', quickKeyColumns: 2, quickKeyPictures: true, basketStock: false });
    expect([...l.hiddenSummaryTiles]).toEqual(['vat']);
    expect(readTillLayout({ layout: { quickKeyColumns: 4 } }).quickKeyColumns).toBeUndefined();
  });

  it("takes the account's own appearance over the till's", () => {
    expect(tillAppearance({ a: 1 }, { b: 2 })).toEqual({ b: 2 });
    expect(tillAppearance({ a: 1 }, null)).toEqual({ a: 1 });
    expect(tillAppearance({ a: 1 }, ['x'])).toEqual({ a: 1 });
  });

  it('cycles French, Arabic, English', () => {
    expect([nextLanguage('fr'), nextLanguage('ar'), nextLanguage('en')]).toEqual(['ar', 'en', 'fr']);
  });

  it('delivers the items of positive quantity by their position from 1', () => {
    expect(deliveryNoteLines([{ quantity: 2 }, { quantity: -1 }, { quantity: 0 }, { quantity: 0.5 }])).toEqual([
      { sourceLineNo: 1, quantity: 2 },
      { sourceLineNo: 4, quantity: 0.5 },
    ]);
    expect(deliveryNoteLines([])).toEqual([]);
  });
});

describe('stock left after the cart', () => {
  const productOf = (id: string) => (id.startsWith('pack:') ? id.split(':')[1] : id);
  it.each([
    ['plain line', [{ id: 'p1', quantity: 2 }], 10, { left: 8, short: false }],
    ['pack and plain lines of one product', [{ id: 'p1', quantity: 1 }, { id: 'pack:p1:0', quantity: 2, packSize: 6 }], 10, { left: -3, short: true }],
    ['other products ignored', [{ id: 'p2', quantity: 5 }, { id: 'p1', quantity: 0.25 }], 1, { left: 0.75, short: false }],
    ['a return line gives stock back', [{ id: 'p1', quantity: -1 }], 0, { left: 1, short: false }],
  ])('%s', (_, lines, onHand, expected) => {
    expect(stockAfterCart(lines, 'p1', onHand, productOf)).toMatchObject({ ...expected, onHand });
  });
});
