import { beforeEach, expect, it } from 'vitest';
import { fakeCore, type SentCall } from '../test_support/fake_core';
import { attachToExpense } from './expense_data';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCore(() => {
    const next = answers.shift();
    return next ? next() : {};
  }));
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
