import { describe, expect, it } from 'vitest';
import {
  amountDue,
  changeOn,
  balanceNote,
  classifyReceived,
  creditLimitView,
  creditSplit,
  quickAmounts,
  readAmount,
  stampDuty,
} from './payment_math';
import { numberFormats } from '../../i18n/formats';
import { paymentPlan } from './payment_plan';

describe('stamp duty on cash', () => {
  it.each([
    [300, 0],
    [301, 5],
    [450, 5],
    [30_000, 300],
    [30_001, 451.5],
    [100_000, 1500],
    [100_001, 2002],
  ])('a cash total of %d carries %d', (total, stamp) => {
    expect(stampDuty(total)).toBe(stamp);
  });

  it('applies to cash only, and only when the shop levies it', () => {
    expect(amountDue(301, 'cash', true)).toEqual({ stamp: 5, due: 306 });
    expect(amountDue(301, 'card', true)).toEqual({ stamp: 0, due: 301 });
    expect(amountDue(301, 'credit', true)).toEqual({ stamp: 0, due: 301 });
    expect(amountDue(301, 'cash', false)).toEqual({ stamp: 0, due: 301 });
  });

  it('rounds a half cent as the core books it: 0.5 kg at 16,400.01 carries 83 and is due 8283.01', () => {
    const total = 0.5 * 16_400.01;
    expect(stampDuty(total)).toBe(83);
    expect(amountDue(total, 'cash', true)).toEqual({ stamp: 83, due: 8283.01 });
  });
});

describe('the amount received', () => {
  it('reads spaces and a decimal comma, and tells unreadable text apart from empty', () => {
    expect(readAmount(' 1 000,5 ')).toBe(1000.5);
    expect(readAmount('')).toBeUndefined();
    expect(readAmount('abc')).toBeNaN();
    expect(readAmount('1.2.3')).toBeNaN();
  });

  it.each([
    ['', 950, 950, { kind: 'exact', received: 950, change: 0 }],
    ['1000', 950, 950, { kind: 'change', received: 1000, change: 50 }],
    ['950.004', 950, 950, { kind: 'exact', received: 950.004, change: 0 }],
    ['900', 950, 950, { kind: 'part', received: 900, rest: 50 }],
    ['302', 301, 306, { kind: 'short-of-stamp', received: 302, missing: 4 }],
    ['abc', 950, 950, { kind: 'invalid' }],
    ['-5', 950, 950, { kind: 'invalid' }],
    ['10000000', 950, 950, { kind: 'invalid' }],
  ] as const)('"%s" for a total of %d (due %d)', (text, total, due, expected) => {
    expect(classifyReceived(text, total, due)).toEqual(expected);
  });

  // 0.75 kg at 150.50 is 112.875; the drawer books 112.88 and gives back 87.12 of 200.
  it.each([
    [200, 112.875, 87.12],
    [200, 101.025, 98.97],
    [1000, 950, 50],
  ])('%d given on a recorded %d gives back %d', (given, total, change) => {
    expect(changeOn(given, total)).toBe(change);
  });

  it('shows the change of 1,000 paid for 950 as 50.00', () => {
    const r = classifyReceived('1000', 950, 950);
    expect(r.kind === 'change' && numberFormats('en').amount(r.change)).toBe('50.00');
  });

  it('offers rounded amounts above the amount due, without repeats', () => {
    expect(quickAmounts(950)).toEqual([1000, 2000]);
    expect(quickAmounts(1000)).toEqual([1100, 1500, 2000]);
    expect(quickAmounts(123.45)).toEqual([200, 500, 1000]);
  });
});

describe('the customer account', () => {
  it('uses the credit first: credit 30 on a ticket of 100 leaves 70, and 100 paid gives deposit 70 and change 30', () => {
    expect(creditSplit(30, 100, 0).rest).toBe(70);
    expect(creditSplit(30, 100, 100)).toEqual({ creditUsed: 30, rest: 70, deposit: 70, change: 30, remainder: 0 });
  });

  it('leaves the remainder on the account when the cash falls short, and ignores a debt', () => {
    expect(creditSplit(0, 950, 900)).toEqual({ creditUsed: 0, rest: 950, deposit: 900, change: 0, remainder: 50 });
    expect(creditSplit(-200, 100, 0)).toEqual({ creditUsed: 0, rest: 100, deposit: 0, change: 0, remainder: 100 });
    expect(creditSplit(500, 100, 20)).toEqual({ creditUsed: 100, rest: 0, deposit: 0, change: 20, remainder: 0 });
  });

  it('judges the credit limit on what the ticket leaves owed', () => {
    expect(creditLimitView(-400, 0, 1000).applies).toBe(false);
    expect(creditLimitView(-400, 1000, 500)).toEqual({ applies: true, outstanding: 400, available: 600, exceeded: false });
    // max(0, total − balance) = 1,000.01 against a limit of 1,000
    expect(creditLimitView(0, 1000, 1000.01).exceeded).toBe(true);
    expect(creditLimitView(0, 1000, 1000.004).exceeded).toBe(false);
  });

  it('shows nothing for a balance within half a cent of zero', () => {
    expect(balanceNote(0.004)).toBeUndefined();
    expect(balanceNote(-12.5)).toEqual({ kind: 'owes', amount: 12.5 });
    expect(balanceNote(30)).toEqual({ kind: 'credit', amount: 30 });
  });
});


describe('the payment dialog buttons', () => {
  const base = { total: 950, text: '', stampEnabled: false, useCredit: false, canOverrideLimit: false };
  const amel = { id: 'c1', name: 'Amel', balance: 0, creditLimit: 0 };

  it('pays in cash with change, and by card only when the ticket is covered', () => {
    const plan = paymentPlan({ ...base, text: '1000' });
    expect(plan.green).toEqual({ kind: 'cash', received: 1000, change: 50 });
    expect(plan.cardEnabled).toBe(true);
  });

  it('asks for a customer before leaving a rest, and puts the rest on their account', () => {
    expect(paymentPlan({ ...base, text: '900' }).green).toEqual({ kind: 'choose-customer' });
    expect(paymentPlan({ ...base, text: '900' }).cardEnabled).toBe(false);
    const plan = paymentPlan({ ...base, text: '900', customer: amel });
    expect(plan.green).toMatchObject({ kind: 'deposit', deposit: 900, split: { remainder: 50 } });
  });

  it('uses the credit first when asked: field 70, typing 100 gives deposit 70 and change 30', () => {
    const withCredit = { ...base, total: 100, customer: { ...amel, balance: 30 }, useCredit: true };
    expect(paymentPlan(withCredit).placeholder).toBe(70);
    expect(paymentPlan({ ...withCredit, text: '100' }).green).toMatchObject({
      kind: 'deposit',
      deposit: 70,
      split: { creditUsed: 30, change: 30 },
    });
    expect(paymentPlan(withCredit).cardEnabled).toBe(false);
  });

  it('refuses with the credit in use what it refuses in cash: a code scanned into the field pays nothing', () => {
    const withCredit = { ...base, total: 1000, customer: { ...amel, balance: 100 }, useCredit: true };
    for (const text of ['3017620422003', '10000000', '-5', 'abc']) {
      expect(paymentPlan({ ...withCredit, text }).green).toEqual({ kind: 'blocked', reason: 'invalid' });
      expect(paymentPlan({ ...base, text }).green).toEqual({ kind: 'blocked', reason: 'invalid' });
    }
    expect(paymentPlan({ ...withCredit, text: '500' }).green).toMatchObject({ kind: 'deposit', deposit: 500, split: { remainder: 400 } });
  });

  it('blocks what would leave money owed beyond the limit unless it may be overridden', () => {
    const capped = { ...base, text: '100', customer: { ...amel, balance: -900, creditLimit: 1000 } };
    expect(paymentPlan(capped).green).toEqual({ kind: 'blocked', reason: 'limit' });
    expect(paymentPlan(capped).account).toMatchObject({ enabled: false });
    expect(paymentPlan({ ...capped, canOverrideLimit: true }).account).toMatchObject({ enabled: true, override: true });
  });

  it('tells a short payment of the stamp apart from an unreadable amount', () => {
    const stamped = { ...base, total: 301, stampEnabled: true };
    expect(paymentPlan(stamped).due).toBe(306);
    expect(paymentPlan({ ...stamped, text: '303' }).green).toEqual({ kind: 'blocked', reason: 'short-of-stamp' });
    expect(paymentPlan({ ...stamped, text: 'abc' }).green).toEqual({ kind: 'blocked', reason: 'invalid' });
  });
});
