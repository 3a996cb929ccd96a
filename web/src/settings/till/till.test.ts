import { describe, expect, it, vi } from 'vitest';
import { readCashControlMode } from '../../till/protocol/cash_control';
import { canAddTill, canRemoveTill, canRename, readTills, savePosOption, tillState } from './till_rules';

describe('the till section', () => {
  it.each([
    ['Caisse 1', 'Caisse 1', false],
    ['Caisse 1', '  Caisse 1 ', false],
    ['Caisse 1', '   ', false],
    ['Caisse 1', 'Comptoir', true],
    [undefined, 'Comptoir', true],
  ])('renaming %s to %j possible: %s', (current, typed, ok) => {
    expect(canRename(current, typed)).toBe(ok);
  });

  it('with most 3 and three tills none can be added; the main till and this window cannot be removed', () => {
    const { tills, most } = readTills({
      most: 3,
      tills: [
        { number: 1, name: 'Principale', open: true, here: false },
        { number: 2, name: 'Comptoir', open: true, here: true },
        { number: 3, name: 'Terrasse', open: false, here: false },
      ],
    });
    expect(canAddTill(tills, most)).toBe(false);
    expect(canAddTill(tills.slice(0, 2), most)).toBe(true);
    expect(tills.map(canRemoveTill)).toEqual([false, false, true]);
    expect(tills.map(tillState)).toEqual(['main', 'here', 'closed']);
  });

  it.each([
    ['strict', 'full'],
    ['"light"', 'light'],
    ['off', 'off'],
    [null, 'full'],
  ])('a cash-control value %j shows as %s', (raw, mode) => {
    expect(readCashControlMode(raw)).toBe(mode);
  });

  it('a sale option is saved over the options read again, keeping another PC\'s change', async () => {
    const calls: [string, unknown][] = [];
    const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (name === 'pos_options_get') return { allowNegativeStock: false, enableStampDuty: true };
      return args?.options;
    }) as unknown as <T>(name: string, args?: Record<string, unknown>) => Promise<T>;
    const saved = await savePosOption(invoke, 'weightedAveragePricing', true);
    expect(calls.map((c) => c[0])).toEqual(['pos_options_get', 'pos_options_save']);
    expect(saved).toMatchObject({ allowNegativeStock: false, enableStampDuty: true, weightedAveragePricing: true });
  });
});
