// A cashier with the cash-history and cash-in/out rights but not the day's
// treasury is refused the treasury, the closure and its draft by the core:
// the page must still load their own movements for them.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CashMovement } from '../../till/drawer/movements';
import { loadCashDay } from './cash_day';

const core = vi.hoisted(() => ({ wholeDay: false, asked: [] as string[] }));
const DAY = '2027-01-04';
const move = (id: string, businessDate: string, timestamp: string): CashMovement =>
  ({ id, type: 'add', amount: 20, timestamp, note: '', userId: 'u-1', userName: 'Lina', registerId: 'register-main', businessDate }) as CashMovement;

vi.mock('../../data/commands', () => {
  const refused: Record<string, string> = {
    treasury_summary_get: 'Cette session appartient à une autre caisse ou un autre utilisateur',
    closure_get: 'Accès à la clôture du jour refusé',
    closure_draft_get: 'Accès à la réconciliation du jour refusé',
    treasury_days_list: 'Accès à la trésorerie du jour refusé',
  };
  const callCore = async (name: string) => {
    core.asked.push(name);
    if (!core.wholeDay && refused[name]) throw new Error(refused[name]);
    if (name === 'cash_list')
      return [move('m1', DAY, '2027-01-04T08:00:00Z'), move('m2', '2027-01-03', '2027-01-03T09:00:00Z'), move('m3', DAY, '2027-01-04T10:00:00Z')];
    if (name === 'treasury_summary_get') return { openingFloat: 50, custodyExpected: 90 };
    if (name === 'closure_get') return null;
    if (name === 'closure_draft_get') return { registers: [], canFinalize: true };
    if (name === 'settings_get') return 'light';
    return null;
  };
  return { callCore, invokeAsSignedIn: callCore };
});

beforeEach(() => {
  core.asked = [];
});

describe("the « Caisse » page's day", () => {
  it("loads only a cashier's own movements of the day, newest first, asking nothing the core refuses them", async () => {
    core.wholeDay = false;
    const day = await loadCashDay(DAY, false);
    expect(day.movements.map((m) => m.id)).toEqual(['m3', 'm1']);
    expect(day.summary).toBeUndefined();
    expect(day.closure).toBeUndefined();
    expect(day.wholeDay).toBe(false);
    expect(day.mode).toBe('light');
    expect(core.asked.sort()).toEqual(['cash_list', 'settings_get']);
  });

  it("loads the day's treasury, closure and draft for one who may see them", async () => {
    core.wholeDay = true;
    const day = await loadCashDay(DAY, true);
    expect(day.summary?.custodyExpected).toBe(90);
    expect(day.closure).toBeNull();
    expect(day.draft?.canFinalize).toBe(true);
    expect(day.movements).toHaveLength(2);
  });
});
