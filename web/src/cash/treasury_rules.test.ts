import { describe, expect, it } from 'vitest';
import { keptAttempt } from '../till/checkout/attempt';
import { closureKey, closureRefusal, closureSteps, finalizeUnavailable, needsNote, registerCountState, toSafe, transferRefusal, type DraftRegisterState } from './treasury_rules';

describe('transfers', () => {
  it.each([
    ['safe to safe', 'safe', 'safe', 100, 'treasury.transfer.samePlace'],
    ['no place', '', 'bank', 100, 'treasury.transfer.samePlace'],
    ['no amount', 'safe', 'bank', 0, 'treasury.transfer.badAmount'],
    ['not a number', 'safe', 'bank', NaN, 'treasury.transfer.badAmount'],
    ['till to safe', 'register-main', 'safe', 100, null],
  ])('%s', (_, from, to, amount, want) => expect(transferRefusal(from, to, amount)).toBe(want));
});

describe('closure', () => {
  it.each([
    [0.009, false],
    [-0.009, false],
    [0.01, true],
    [-0.01, true],
    [null, false],
  ])('a variance of %s needs a note: %s', (v, want) => expect(needsNote(v)).toBe(want));
  it('carrying 3,000 of 12,500 moves 9,500 to the safe', () => expect(toSafe(12500, 3000)).toBe(9500));
  it('never moves a negative amount', () => expect(toSafe(100, 300)).toBe(0));
  it.each([
    ['not ready', false, 0, 100, '', 'treasury.closure.notReady'],
    ['a variance without note', true, 0.01, 100, '', 'treasury.closure.noteNeeded'],
    ['a variance with note', true, 0.01, 100, 'Pièce perdue', null],
    ['carried above counted', true, 0, 20000, '', 'treasury.closure.badCarried'],
    ['negative carried', true, 0, -1, '', 'treasury.closure.badCarried'],
  ])('%s', (_, canFinalize, variance, carried, note, want) => {
    expect(closureRefusal({ canFinalize, note, registers: [{ variance, counted: 12500, carried }] })).toBe(want);
  });
  it('keeps its id across retries, and makes a new one when a carried amount changes', () => {
    let n = 0;
    const make = () => `closure-${++n}`;
    const a = keptAttempt(null, closureKey('2026-03-02', [{ registerId: 'r', carried: 3000 }]), make);
    const b = keptAttempt(a, closureKey('2026-03-02', [{ registerId: 'r', carried: 3000 }]), make);
    const c = keptAttempt(b, closureKey('2026-03-02', [{ registerId: 'r', carried: 2000 }]), make);
    expect(b.id).toBe(a.id);
    expect(c.id).not.toBe(a.id);
  });
});

describe('the closure steps', () => {
  const reg = (over: Partial<DraftRegisterState>): DraftRegisterState => ({ registerId: 'r1', registerName: 'Caisse 1', counted: 5250, ...over });
  it.each([
    ['a pending handover opens on Résoudre', [reg({ unresolvedHandoverCount: 1 })], 'resolve', 1, 0],
    ['an open session opens on Résoudre, its count waits in Compter', [reg({ activeSessionCount: 1, uncountedSessionCount: 1 })], 'resolve', 1, 1],
    ['a drawer left to count opens on Compter', [reg({ uncountedSessionCount: 2 })], 'count', 0, 1],
    ['no count at all opens on Compter', [reg({ counted: null })], 'count', 0, 1],
    ['a day without tills is for Résoudre', [], 'resolve', 1, 0],
    ['everything counted opens on Vérifier', [reg({})], 'verify', 0, 0],
  ])('%s', (_, registers, first, resolve, count) => {
    const s = closureSteps({ registers });
    expect([s.first, s.resolve.length, s.count.length]).toEqual([first, resolve, count]);
  });
  it.each([
    [{ counted: 100 }, 'counted'],
    [{ counted: 100, uncountedSessionCount: 1 }, 'uncounted'],
    [{ counted: null }, 'uncounted'],
    [{ counted: 100, countedAssumed: true }, 'assumed'],
  ])('a register %o reads %s', (over, want) => expect(registerCountState(reg(over))).toBe(want));
  it.each([
    [{ canFinalize: true, reconciliationComplete: true }, null],
    [{ canFinalize: false, reconciliationComplete: true }, 'treasury.closure.sealingNeeded'],
    [{ canFinalize: false, reconciliationComplete: false }, 'treasury.closure.notReady'],
  ])('finalising %o: %s', (d, want) => expect(finalizeUnavailable({ ...d, registers: [] })).toBe(want));
});
