import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import { AUTO_SCROLL_STEP_PX, autoScrollStep, clearKeys, edgeNear, offTheScale, placeAll, placeFrom, targetEffect } from './keypad_rules';

const art = (id: string, plu: string, over: Partial<Product> = {}) => ({ id, name: id, plu, scaleEnabled: true, isActive: true, ...over }) as Product;
const keys = (list: readonly Product[]) => Object.fromEntries(list.map((p) => [p.id, p.plu]));

describe('placing on the keypad', () => {
  const shop = [art('held3', '3'), art('held5', '5'), art('off4', '4', { scaleEnabled: false }), art('a', ''), art('b', ''), art('c', '9')];

  it.each([
    ['from key 2, skipping keys held by others (an article off the scale holds none)', ['a', 'b', 'c'], 2, 20, { a: '2', b: '4', c: '6' }, 0],
    ['up to the last key of the grid: what does not fit is counted', ['a', 'b', 'c'], 4, 6, { a: '4', b: '6' }, 1],
    ['an article already on the key it gets is left as it is', ['c', 'a'], 9, 20, { a: '10' }, 0],
    ['a start outside the grid places nothing', ['a'], 0, 20, {}, 1],
  ] as const)('%s', (_, ids, start, last, want, left) => {
    const out = placeFrom(shop, ids, start, last);
    expect([keys(out.changed), out.left]).toEqual([want, left]);
  });

  it('"Tout placer" gives the listed articles free numbers from 1 in name order, others keep theirs', () => {
    const list = [art('Olives', ''), art('Dattes', ''), art('Amandes', '')];
    expect(keys(placeAll([art('Fromage', '1'), art('Viande', '3'), ...list], list))).toEqual({ Amandes: '2', Dattes: '4', Olives: '5' });
  });

  it('clearing or taking off several keys touches only the articles on them', () => {
    const chosen = new Set([3, 9]);
    expect(keys(clearKeys(shop, chosen))).toEqual({ held3: '', c: '' });
    expect(offTheScale(shop, chosen).map((p) => [p.id, p.scaleEnabled, p.plu])).toEqual([['held3', false, '3'], ['c', false, '9']]);
  });

  it.each([
    ['from a key onto a held key: a swap', 'c', 3, { kind: 'swap', name: 'held3' }],
    ['from the list onto a held key: a replacement', 'a', 3, { kind: 'replace', name: 'held3' }],
    ['onto a free key', 'a', 7, null],
    ['onto its own key', 'c', 9, null],
  ] as const)('%s', (_, mover, key, want) => expect(targetEffect(shop, mover, key)).toEqual(want));
});

describe('scrolling the keys under a drag', () => {
  it.each([
    [105, -1],
    [300, 0],
    [565, 1],
    [700, 1],
  ] as const)('the pointer at y %i rests near edge %i of the keys seen from 100 to 600', (y, edge) => expect(edgeNear(y, 100, 600)).toBe(edge));
  it.each([
    [1, null, 1000, 0],
    [1, 900, 1000, 0],
    [1, 600, 1000, AUTO_SCROLL_STEP_PX],
    [-1, 600, 1000, -AUTO_SCROLL_STEP_PX],
    [0, 600, 1000, 0],
  ] as const)('edge %i resting since %s scrolls %i px at %i ms', (edge, since, now, step) => expect(autoScrollStep(edge, since, now)).toBe(step));
});
