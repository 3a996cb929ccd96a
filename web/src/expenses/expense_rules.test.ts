import { describe, expect, it } from 'vitest';
import { cents, readAmount, shortReference } from '../books/amounts';
import {
  attachmentRefusal,
  expenseAmount,
  expensesBetween,
  expensesTotal,
  groupObligations,
  newRuleForm,
  paymentAmount,
  repetition,
  ruleDraft,
  statusKey,
  type Obligation,
} from './expense_rules';

describe('typed amounts', () => {
  it.each([
    ['1 250,5', 1250.5],
    ['1250.50', 1250.5],
    [',5', 0.5],
    ['-12,5', -12.5],
    ['12,5,0', undefined],
    ['douze', undefined],
    ['', undefined],
    ['12.5.0', undefined],
  ])('%s reads %s', (text, value) => {
    expect(readAmount(text)).toBe(value);
  });

  it('refuses an expense of nothing, letters or a second comma, and keeps the typed value', () => {
    expect(expenseAmount('1 250,5')).toBe(1250.5);
    for (const bad of ['0', '12,5,0', 'abc', '-3']) expect(expenseAmount(bad)).toEqual({ title: 'expense.invalidAmount', text: 'expense.invalidAmount.text' });
  });

  it('rounds halves of a cent away from zero', () => {
    expect(cents(1.005)).toBe(1.01);
    expect(cents(-1.005)).toBe(-1.01);
    expect(cents(0.004)).toBe(0);
  });
});

describe('short references', () => {
  it.each([
    ['', 'expense-1797662067285-110241513', '#241513'],
    ['expense-1797662067285-110241513', 'expense-1797662067285-110241513', '#241513'],
    ['110241513', 'expense-1797662067285-110241513', '#241513'],
    ['FAC-2026-12', 'purchase-1', 'FAC-2026-12'],
  ])('%s of %s is %s', (reference, id, shown) => expect(shortReference(reference, id)).toBe(shown));
});

describe('a period of expenses', () => {
  const e = (id: string, businessDate: string, amount: number, reversalOf: string | null = null) => ({ id, businessDate, amount, reversalOf });
  it('counts a reversal against the period, so that an expense and its reversal cancel out', () => {
    const list = [e('a', '2026-12-01', 300), e('b', '2026-12-10', 300, 'a'), e('c', '2026-12-31', 50), e('d', '2027-01-01', 999)];
    const shown = expensesBetween(list, '2026-12-01', '2026-12-31');
    expect(shown.map((x) => x.id)).toEqual(['a', 'b', 'c']);
    expect(expensesTotal(shown)).toBe(50);
  });
});

describe('attachments', () => {
  it.each([
    [0, 'Le justificatif est vide'],
    [1, undefined],
    [8 * 1024 * 1024, undefined],
    [8 * 1024 * 1024 + 1, 'Le justificatif dépasse 8 Mo'],
  ])('%s bytes', (size, refusal) => expect(attachmentRefusal(size)).toBe(refusal));
});

describe('recurring rules', () => {
  const form = { ...newRuleForm('2026-12-19'), label: ' Loyer du local ', category: 'Loyer', amount: '40 000' };

  it.each([
    ['monthly', 3, 'recurring.every.monthly.n', 3],
    ['monthly', 1, 'recurring.every.monthly', 1],
    ['weekly', 2, 'recurring.every.weekly.n', 2],
    ['yearly', 1, 'recurring.every.yearly', 1],
  ] as const)('%s every %s reads %s', (frequency, interval, key, count) => {
    expect(repetition(frequency, interval)).toEqual({ key, count });
  });

  it.each([
    ['no label', { label: '  ' }, 'recurring.missing'],
    ['no category', { category: '' }, 'recurring.missing'],
    ['no first due date', { startDate: '' }, 'recurring.missing'],
    ['no amount', { amount: '0' }, 'expense.invalidAmount'],
    ['interval 0', { interval: '0' }, 'recurring.badCalendar'],
    ['interval of letters', { interval: 'x2' }, 'recurring.badCalendar'],
    ['an end before the start', { endDate: '2026-12-18' }, 'recurring.badCalendar'],
  ])('refuses %s', (_, patch, title) => {
    expect(ruleDraft({ ...form, ...patch })).toMatchObject({ title });
  });

  it('sends the trimmed rule, its interval from its leading digits, and no end as null', () => {
    expect(ruleDraft({ ...form, interval: '3 mois', note: ' x ' })).toEqual({
      label: 'Loyer du local',
      category: 'Loyer',
      supplierId: null,
      supplierName: null,
      amount: 40000,
      paymentMethod: 'bank',
      frequency: 'monthly',
      intervalCount: 3,
      startDate: '2026-12-19',
      endDate: null,
      note: 'x',
      active: true,
    });
  });
});

describe('due dates', () => {
  const o = (id: string, dueDate: string, status: Obligation['status'], overdue = false): Pick<Obligation, 'status' | 'overdue' | 'dueDate'> & { id: string } => ({ id, dueDate, status, overdue });
  it('puts overdue first, then by date, and splits today from later', () => {
    const today = '2026-12-19';
    const groups = groupObligations(
      [o('later', '2027-01-05', 'pending'), o('today', '2026-12-19', 'partial'), o('late', '2026-12-05', 'pending', true), o('paid', '2026-11-05', 'paid'), o('off', '2026-12-01', 'cancelled')],
      today,
    );
    expect(groups.open.map((x) => x.id)).toEqual(['late', 'today', 'later']);
    expect(groups.overdue.map((x) => x.id)).toEqual(['late']);
    expect(groups.dueNow.map((x) => x.id)).toEqual(['today']);
    expect(groups.upcoming.map((x) => x.id)).toEqual(['later']);
    expect(groups.history.map((x) => x.id)).toEqual(['off', 'paid']);
    expect(statusKey({ status: 'partial', overdue: true })).toBe('recurring.status.overdue');
    expect(statusKey({ status: 'pending', overdue: false })).toBe('recurring.status.pending');
  });

  it.each([
    ['100.004', 100.004],
    ['100', 100],
    ['100.01', { title: 'expense.invalidAmount', text: 'recurring.overOutstanding' }],
    ['0', { title: 'expense.invalidAmount', text: 'expense.invalidAmount.text' }],
  ])('pays %s on 100 outstanding', (text, result) => expect(paymentAmount(text, 100)).toEqual(result));
});
