import { beforeEach, expect, it } from 'vitest';
import { fakeCore, fakeCoreInTurn, type SentCall } from '../test_support/fake_core';
import { attachToExpense, expenseOfOpening, obligationPaymentOfOpening } from './expense_data';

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

// The core stores a write under its request id and answers the same content
// again with it; other content under that id it refuses in its own words. A
// try edited after a lost reply is answered with the first: an expense, and
// a standing charge's payment, whose cash left the drawer once.
const draft = { category: 'Électricité', amount: 50, paymentMethod: 'cash' as const, note: 'Facture EDF', businessDate: '2027-01-03' };
it.each([
  {
    what: 'an expense',
    refusal: 'Cet identifiant de dépense est déjà utilisé',
    send: () => {
      const write = expenseOfOpening();
      return [() => write(draft), () => write({ ...draft, note: 'Facture EDF mars' })];
    },
    first: { note: 'Facture EDF' },
  },
  {
    what: "a standing charge's payment",
    refusal: 'Cet identifiant de règlement est déjà utilisé',
    send: () => {
      const pay = obligationPaymentOfOpening();
      return [() => pay('obl-1', 400), () => pay('obl-1', 500)];
    },
    first: { occurrenceId: 'obl-1', amount: 400 },
  },
])('$what edited after a lost reply is stored once and answered with the stored one', async ({ refusal, send, first }) => {
  const stored = new Map<unknown, { content: string; written: unknown }>();
  ({ sent } = fakeCore((_name, { requestId, authToken: _t, ...content }) => {
    const text = JSON.stringify(content);
    const earlier = stored.get(requestId);
    if (earlier) {
      if (earlier.content !== text) throw new Error(refusal);
      return earlier.written;
    }
    const written = { id: `w-${stored.size + 1}`, ...((content.draft as object) ?? content) };
    stored.set(requestId, { content: text, written });
    if (stored.size === 1) throw new Error('connection reset');
    return written;
  }));
  const [once, edited] = send();
  await expect(once()).rejects.toThrow('connection reset');
  await expect(edited()).resolves.toMatchObject({ id: 'w-1', ...first });
  expect(stored.size).toBe(1);
  expect(new Set(sent.map((c) => c.args.requestId)).size).toBe(1);
});
