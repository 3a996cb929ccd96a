import { describe, expect, it } from 'vitest';
import { checkCashAmount, custodyOf, movementView, sessionMovements, type CashMovement } from './movements';
import { isLockedCount, readCashControlMode, readRememberedFloat } from '../protocol/cash_control';
import { heldSummary } from '../cart/HeldSalesDialog';

describe('cash in and out', () => {
  it.each([
    ['1000', 'remove', 5250, { ok: true, amount: 1000 }],
    ['10000', 'remove', 5250, { ok: false, error: 'insufficient' }],
    ['10000', 'add', 5250, { ok: true, amount: 10000 }],
    // a withheld balance leaves the check to the core
    ['10000', 'remove', null, { ok: true, amount: 10000 }],
    ['0', 'add', 0, { ok: false, error: 'invalid' }],
    ['abc', 'add', 0, { ok: false, error: 'invalid' }],
    ['10000000', 'add', 0, { ok: false, error: 'too-large' }],
  ] as const)('%s %s with a balance of %s', (text, kind, balance, expected) => {
    expect(checkCashAmount(text, kind, balance)).toEqual(expected);
  });

  it('reads the drawer balance only when the core gives it', () => {
    expect(custodyOf({ custodyExpected: 4250 })).toBe(4250);
    expect(custodyOf({ custodyExpected: null })).toBeNull();
    expect(custodyOf(null)).toBeNull();
  });
});

describe('movements', () => {
  it('signs movements as the core writes their types, and shows unknown ones in capitals', () => {
    expect(movementView('opening_float')).toMatchObject({ sign: '+', codeKey: 'till.movement.code.opening_float' });
    expect(movementView('handover')).toMatchObject({ sign: '' });
    expect(movementView('remove').sign).toBe('−');
    expect(movementView('transfer_out')).toEqual({ code: 'TRANSFER_OUT', sign: '' });
  });

  it('lists the 8 latest movements of the session, newest first', () => {
    const m = (i: number, session = 's1'): CashMovement => ({
      id: `m${i}`,
      type: 'add',
      amount: i,
      timestamp: `2026-03-02T10:${String(i).padStart(2, '0')}:00Z`,
      note: null,
      userId: 'u',
      userName: 'U',
      registerId: 'r',
      businessDate: '2026-03-02',
      sessionId: session,
      shiftId: null,
    });
    const all = [...Array.from({ length: 10 }, (_, i) => m(i)), m(30, 's2')];
    expect(sessionMovements(all, 's1').map((x) => x.id)).toEqual(['m9', 'm8', 'm7', 'm6', 'm5', 'm4', 'm3', 'm2']);
  });
});

describe('cash-control settings', () => {
  it('reads anything but "off" and "light" as "full", plain or as JSON text', () => {
    expect(readCashControlMode('light')).toBe('light');
    expect(readCashControlMode('"off"')).toBe('off');
    expect(readCashControlMode('strict')).toBe('full');
    expect(readCashControlMode(null)).toBe('full');
  });

  it('remembers a float of 0 or more only', () => {
    expect(readRememberedFloat(5000)).toBe(5000);
    expect(readRememberedFloat('0')).toBe(0);
    expect(readRememberedFloat(-1)).toBeUndefined();
    expect(readRememberedFloat('abc')).toBeUndefined();
    expect(readRememberedFloat(null)).toBeUndefined();
  });

  it('sees a locked count in a session still active with its amount', () => {
    const s = { id: 's', userId: 'u', registerId: 'r', businessDate: 'd', status: 'active' };
    expect(isLockedCount({ ...s, actualCash: 200 })).toBe(true);
    expect(isLockedCount({ ...s, actualCash: null })).toBe(false);
    expect(isLockedCount({ ...s, status: 'completed', actualCash: 200 })).toBe(false);
  });
});

describe('held sales', () => {
  it('counts lines and total, and flags a state untouched for more than 24 hours', () => {
    const state = {
      registerId: 'r2',
      activeClient: 1,
      discount: 0,
      discountType: 'percent',
      clientCarts: { '1': [{ id: 'a', name: 'A', quantity: 3, price: 250 }], '2': [] },
      updatedAt: '2026-03-01T09:00:00Z',
    };
    expect(heldSummary(state, Date.parse('2026-03-02T08:59:00Z'))).toEqual({ lines: 1, total: 750, expired: false });
    expect(heldSummary(state, Date.parse('2026-03-02T09:01:00Z')).expired).toBe(true);
  });
});
