import { describe, expect, it } from 'vitest';
import { checkFreePrice } from './free_price';

describe('free price', () => {
  it.each([
    ['99,5', { ok: true, value: 99.5 }],
    ['0', { ok: false, refusal: { title: 'till.freePrice.invalid', detail: 'till.freePrice.positive' } }],
    ['abc', { ok: false, refusal: { title: 'till.freePrice.invalid', detail: 'till.freePrice.positive' } }],
    ['10000000', { ok: false, refusal: { title: 'till.freePrice.invalid', detail: 'till.freePrice.tooLarge' } }],
  ])('"%s"', (text, expected) => {
    expect(checkFreePrice(text)).toEqual(expected);
  });
});
