import { beforeEach, expect, it } from 'vitest';
import { fakeCore, fakeCoreInTurn, type SentCall } from '../test_support/fake_core';
import { attachToExpense, expenseOfOpening } from './expense_data';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCoreInTurn(() => answers, {}));
});

// A receipt sent again after a lost reply keeps its request id; another
// file of the same name and size is another receipt, with an id of its own
// (under the same one the core refused it as a reused request).
it('a receipt keeps its request id while sent again, and another file of the same name and size gets its own', async () => {
  answers = [
    () => {
      throw new Error('connection reset');
    },
  ];
  const scan = (fill: number) => ({ name: 'scan.pdf', type: 'application/pdf', bytes: new Uint8Array(16).fill(fill) });
  await expect(attachToExpense('e1', scan(1))).rejects.toThrow('connection reset');
  await attachToExpense('e1', scan(1));
  answers = [
    () => {
      throw new Error('connection reset');
    },
  ];
  await expect(attachToExpense('e1', scan(1))).rejects.toThrow('connection reset');
  await attachToExpense('e1', scan(2));
  const [first, again, third, other] = sent.map((c) => c.args.requestId);
  expect(again).toBe(first);
  expect(third).not.toBe(first);
  expect(other).not.toBe(third);
});

// The core stores an expense under its request id and answers the same
// content again with it; other content under that id it refuses in its
// own words. A try edited after a lost reply is answered with the first.
it('an expense edited after a lost reply is stored once and answered with the stored one', async () => {
  const stored = new Map<unknown, { content: string; expense: unknown }>();
  ({ sent } = fakeCore((_name, { requestId, authToken: _t, ...content }) => {
    const text = JSON.stringify(content);
    const earlier = stored.get(requestId);
    if (earlier) {
      if (earlier.content !== text) throw new Error('Cet identifiant de dépense est déjà utilisé');
      return earlier.expense;
    }
    const expense = { id: `expense-${stored.size + 1}`, ...(content.draft as object) };
    stored.set(requestId, { content: text, expense });
    if (stored.size === 1) throw new Error('connection reset');
    return expense;
  }));
  const write = expenseOfOpening();
  const draft = { category: 'Électricité', amount: 50, paymentMethod: 'cash' as const, note: 'Facture EDF', businessDate: '2027-01-03' };
  await expect(write(draft)).rejects.toThrow('connection reset');
  await expect(write({ ...draft, note: 'Facture EDF mars' })).resolves.toMatchObject({ id: 'expense-1', note: 'Facture EDF' });
  expect(stored.size).toBe(1);
  expect(new Set(sent.map((c) => c.args.requestId)).size).toBe(1);
});
