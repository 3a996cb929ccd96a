import { describe, expect, it } from 'vitest';
import type { Sale } from '../../data/sales_types';
import {
  accountEffect,
  accountPlan,
  deliveredByLine,
  deliveryLines,
  filterSales,
  firstRange,
  leftOnSale,
  leftToDeliver,
  netAmount,
  rangeBefore,
  reasonValid,
  refundableShare,
  remainingItemIds,
} from './journal_rules';

function sale(over: Partial<Sale>): Sale {
  return {
    id: 'sale-1',
    timestamp: '2026-03-02T10:00:00.000Z',
    items: [],
    subtotal: 0,
    discount: 0,
    total: 0,
    paymentMethod: 'cash',
    clientNumber: 1,
    cashierName: 'Caissier',
    cashierId: 'u1',
    ...over,
  };
}
const item = (id: string, price: number, quantity = 1) => ({ id, name: id, price, quantity, cost: 0, vatRate: 0 });
/** The line as given back: one unit less. */
const neg = <T extends { quantity: number }>(i: T): T => ({ ...i, quantity: -1 });

describe('refundable share', () => {
  const s = sale({ total: 1000, stampDuty: 10, items: [item('a', 600), item('b', 400)] });
  it.each([
    ['the 400 line of 1,000 with stamp 10', ['b'], 396],
    ['every line', ['a', 'b'], 990],
    ['nothing', [], 0],
  ])('%s', (_, ids, want) => {
    expect(refundableShare(s, ids)).toBe(want);
  });
  it('lines taken back one by one give back the total, each in cents', () => {
    const tenEach = sale({ total: 29.99, items: [item('a', 10), item('b', 10), item('c', 10)] });
    const parts = ['a', 'b', 'c'].map((id) => refundableShare(tenEach, [id]));
    expect(parts).toEqual([10, 9.99, 10]);
    expect(refundableShare(tenEach, ['a', 'b', 'c'])).toBe(29.99);
    // Half a cent goes up, as the core rounds it: 1.005 is 1.01.
    const halves = sale({ total: 2.01, items: [item('a', 2.01), item('b', 2.01)] });
    expect(['a', 'b'].map((id) => refundableShare(halves, [id]))).toEqual([1.01, 1]);
  });
  it('is 0 when no line has a value', () => {
    expect(refundableShare(sale({ total: 0, items: [item('a', 0)] }), ['a'])).toBe(0);
  });
  // The core's own cases: the goods given back count against what was paid.
  it.each([
    ['the customer was paid the difference', -50, [item('a', 10), neg(item('b', 60))], ['a'], 10],
    ['the customer paid the difference', 40, [item('a', 100), neg(item('b', 60))], ['a'], 100],
    ['a tenth off the ticket', 36, [item('a', 100), neg(item('b', 60))], ['a'], 90],
    ['the line given back', 40, [item('a', 100), neg(item('b', 60))], ['b'], 0],
    ['the whole ticket', 40, [item('a', 100), neg(item('b', 60))], ['a', 'b'], 40],
    ['the whole ticket, the customer was paid', -50, [item('a', 10), neg(item('b', 60))], ['a', 'b'], 0],
    ['lines that cancel out', 0, [item('a', 60), neg(item('b', 60))], ['a'], 60],
    ['lines that cancel out, both taken back', 0, [item('a', 60), neg(item('b', 60))], ['a', 'b'], 0],
  ])('a ticket that also takes goods back: %s', (_, total, items, ids, want) => {
    expect(refundableShare(sale({ total, items }), ids)).toBe(want);
  });
  it('a full refund counts only the items not refunded yet', () => {
    expect(remainingItemIds({ ...s, refundedItems: ['a'] })).toEqual(['b']);
    expect(remainingItemIds({ ...s, fullyRefunded: true })).toEqual([]);
  });
});

describe('refund reason', () => {
  it.each([
    ['ab', false],
    ['  ab  ', false],
    ['abc', true],
    ['x'.repeat(500), true],
    ['x'.repeat(501), false],
  ])('%j → %s', (r, ok) => expect(reasonValid(r)).toBe(ok));
});

describe('putting a cash sale on account', () => {
  it.each([
    ['0 received of 1,010 with stamp 10', 1010, 10, 0, { kind: 'credit', onAccount: 1000, owed: 1000, drawerCorrection: -1010 }],
    ['1,005 received: the stamp hint', 1010, 10, 1005, { kind: 'refused', text: 'journal.account.stampHint' }],
    ['1,010 received: the name only', 1010, 10, 1010, { kind: 'nameOnly' }],
    ['above the total', 1010, 10, 1010.01, { kind: 'refused', text: 'journal.account.aboveTotal' }],
    ['negative', 1010, 10, -1, { kind: 'refused', text: 'journal.account.negative' }],
    ['400 received of 1,000 without stamp', 1000, 0, 400, { kind: 'credit', onAccount: 1000, owed: 600, drawerCorrection: -600 }],
    ['a weighed sale with a half cent, as the books round it', 112.875, 0, 0, { kind: 'credit', onAccount: 112.88, owed: 112.88, drawerCorrection: -112.88 }],
  ] as const)('%s', (_, total, stamp, received, want) => {
    expect(accountPlan(total, stamp, received)).toMatchObject(want);
  });
  it('a sale already in the customer’s name is refused', () => {
    expect(accountPlan(500, 0, 500, { sameCustomer: true, name: 'Amel' })).toMatchObject({ kind: 'refused', text: 'journal.account.alreadyTheirs' });
  });
});

describe('delivery notes', () => {
  const notes = [
    { status: 'issued', lines: [{ sourceLineNo: 1, quantity: 3 }] },
    { status: 'cancelled', lines: [{ sourceLineNo: 1, quantity: 2 }] },
  ];
  it('delivering 5 with 3 done leaves at most 2', () => {
    const left = leftToDeliver(5, deliveredByLine(notes).get(1) ?? 0);
    expect(left).toBe(2);
    expect(deliveryLines([2], [left])).toEqual([{ sourceLineNo: 1, quantity: 2 }]);
    expect(deliveryLines([3], [left])).toBeNull();
  });
  it.each([
    ['nothing positive', [0, 0]],
    ['a negative quantity', [-1, 1]],
  ])('%s is refused', (_, asked) => expect(deliveryLines(asked, [2, 2])).toBeNull());
  it('never leaves a negative rest', () => expect(leftToDeliver(1, 3)).toBe(0));
  it('leaves nothing to deliver of a refunded line, nor of a sale refunded whole', () => {
    const items = [item('Cahier', 100, 5), item('Stylo', 50)];
    expect(leftOnSale(sale({ items }), notes)).toEqual([2, 1]);
    expect(leftOnSale(sale({ items, refundedItems: ['Stylo'] }), notes)).toEqual([2, 0]);
    expect(leftOnSale(sale({ items, fullyRefunded: true }), [])).toEqual([0, 0]);
  });
});

describe('journal list', () => {
  const a = sale({ id: 'sale-a', timestamp: '2026-03-01T09:00:00', cashierName: 'Nadia', total: 100, items: [item('p', 100)] });
  const b = sale({ id: 'sale-b', timestamp: '2026-03-02T09:00:00', clientId: 'c1', total: 250, items: [item('Lait', 250)] });
  it.each([
    ['no filter, newest first', { from: '', to: '', search: '' }, ['sale-b', 'sale-a']],
    ['a day', { from: '2026-03-01', to: '2026-03-01', search: '' }, ['sale-a']],
    ['an item name', { from: '', to: '', search: 'lait' }, ['sale-b']],
    ['the cashier', { from: '', to: '', search: 'NADIA' }, ['sale-a']],
    ['the contact’s name', { from: '', to: '', search: 'amel' }, ['sale-b']],
  ])('%s', (_, f, ids) => {
    expect(filterSales([a, b], f, new Map([['c1', 'Amel']])).map((s) => s.id)).toEqual(ids);
  });
  it('nets the shown sales’ returns', () => {
    expect(netAmount([b], [{ sourceSaleId: 'sale-b', total: 100 }, { sourceSaleId: 'sale-a', total: 50 }])).toBe(150);
  });
  it('reads 30 days (and tomorrow), then the 30 before, as business dates', () => {
    const r = firstRange(new Date('2026-03-31T12:00:00'));
    expect(r).toEqual({ from: '2026-03-02', to: '2026-04-01' });
    expect(rangeBefore(r)).toEqual({ from: '2026-01-31', to: '2026-03-01' });
  });
});

describe('the customer account after a credit', () => {
  it.each([
    ['no balance, a limit of 5,000', { balance: 0, creditLimit: 5000 }, { newBalance: -1000, limit: 5000, available: 4000 }],
    ['in credit by 300: still 300 − 1,000', { balance: 300, creditLimit: 5000 }, { newBalance: -700, available: 4300 }],
    ['no limit: nothing available shown', { balance: -200 }, { newBalance: -1200, limit: null, available: null }],
  ])('%s', (_, customer, want) => {
    expect(accountEffect({ onAccount: 1000, received: 0 }, customer)).toMatchObject(want);
  });
});
