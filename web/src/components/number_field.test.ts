import { describe, expect, it } from 'vitest';
import { decimalSign } from '../i18n/formats';
import {
  adaptiveStep,
  differenceText,
  dragSteps,
  dragValue,
  readNumber,
  repeatDelay,
  shownText,
  stepValue,
  stepperWidth,
  typed,
} from './number_field';

describe('stepping', () => {
  it.each([
    [2.4, 1, { step: 1 }, 3],
    [2.4, -1, { step: 1 }, 2],
    [1.1, 1, { step: 0.25 }, 1.25],
    [95, 1, { step: adaptiveStep }, 100],
    [100, 1, { step: adaptiveStep }, 110],
    [100, -1, { step: adaptiveStep }, 95],
    [9999, 1, { step: adaptiveStep }, 10000],
    [10, 1, { step: 1, max: 10 }, 10],
    [0, -1, { step: 1, min: 0 }, 0],
    [3, 1, { step: 1, multiplier: 10 }, 10],
    [30, -1, { step: 1, multiplier: 10 }, 20],
    [0.1, 1, { step: 0.1 }, 0.2],
  ] as const)('from %s going %i with %j gives %s', (v, d, o, next) => {
    expect(stepValue(v, d, o)).toBe(next);
  });

  it('drags 11 steps for 60 px upward, back for 60 px downward, stopping at a limit', () => {
    expect(dragSteps(60)).toBe(11);
    expect(dragSteps(-60)).toBe(-11);
    expect(dragSteps(3)).toBe(0);
    expect(dragValue(5, 60, { step: 1 })).toBe(16);
    expect(dragValue(5, -60, { step: 1, min: 0 })).toBe(0);
  });

  it('repeats a held press after 400 ms, then faster down to 40 ms', () => {
    expect([0, 1, 2, 30].map(repeatDelay)).toEqual([400, 136, 116, 40]);
  });

  it.each([
    [undefined, 20],
    ['DA', 28],
    ['kg/m²', 42],
    ['very long unit', 64],
  ])('the stepper with unit %j is %i px wide', (unit, px) => {
    expect(stepperWidth(unit)).toBe(px);
  });
});

describe('showing a value in the language\'s number form', () => {
  it.each([
    ['fr', 1.25, '1,25', '+1,25'],
    ['ar', 1.25, '1,25', '+1,25'],
    ['en', 1.25, '1.25', '+1.25'],
    ['fr', 154.7, '154,7', '+154,7'],
    ['fr', 12, '12', '+12'],
  ] as const)('%s: %d reads %s', (lang, value, shown, step) => {
    expect(shownText(value, decimalSign(lang))).toBe(shown);
    expect(differenceText(value, decimalSign(lang))).toBe(step);
    // What is shown reads back as the same number.
    expect(readNumber(shown)).toBe(value);
  });
});

describe('typing', () => {
  it.each([
    ['1 250,5', undefined, { text: '1 250,5', value: 1250.5, empty: false }],
    ['-', undefined, { text: '-', empty: false }],
    ['.', undefined, { text: '.', empty: false }],
    ['', 0, { text: '', empty: true }],
    ['-3', -10, { text: '-3', value: -3, empty: false }],
    ['-', 0, undefined],
    ['12a', undefined, undefined],
    ['1,2,3', undefined, undefined],
  ] as const)('%j with min %s', (text, min, result) => {
    expect(typed(text, min)).toEqual(result);
  });

  it.each([
    ['2,5', 2.5],
    [' 3 ', 3],
    ['abc', undefined],
    ['', undefined],
  ])('reads %j as %s', (text, n) => {
    expect(readNumber(text)).toBe(n);
  });
});
