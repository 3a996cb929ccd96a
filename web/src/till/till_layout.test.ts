import { describe, expect, it } from 'vitest';
import { deliveryNoteLines, layoutPieces, nextLanguage, stockAfterCart } from './till_layout';

describe('till layout and navigation rules', () => {
  it.each([
    [undefined, []],
    [{}, []],
    [{ layout: [['brand', 'catalogue'], ['cart']] }, ['brand', 'catalogue', 'cart']],
    [{ layout: ['catalogue', 'cart'] }, ['catalogue', 'cart']],
    [{ layout: [{ pieces: ['catalogue'] }, { piece: 'cart' }] }, ['catalogue', 'cart']],
    [{ layout: [[1, null, 'cart']] }, ['cart']],
  ])('pieces of %j', (appearance, pieces) => {
    expect([...layoutPieces(appearance)]).toEqual(pieces);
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
