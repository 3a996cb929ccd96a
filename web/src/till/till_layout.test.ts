import { describe, expect, it } from 'vitest';
import { deliveryNoteLines, layoutPieces, nextLanguage } from './till_layout';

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
