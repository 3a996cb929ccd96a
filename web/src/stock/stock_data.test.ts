import { beforeEach, expect, it } from 'vitest';
import { fakeCoreInTurn, type SentCall } from '../test_support/fake_core';
import { postAdjustment } from './stock_data';

let sent: SentCall[];
let answers: (() => unknown)[];

beforeEach(() => {
  answers = [];
  ({ sent } = fakeCoreInTurn(() => answers, null));
});

// A correction whose reply was lost, sent again from the same opening of
// the dialog with its note changed meanwhile, keeps its request id: the
// core answers the first or refuses the changed one, where a new id made it
// correct the stock twice. Another opening is another correction.
it('a correction sent again from one opening of its dialog keeps its request id, however edited', async () => {
  answers = [
    () => {
      throw new Error('connection reset');
    },
  ];
  await expect(postAdjustment('p1', 5, 'count', '', 'adjust-1')).rejects.toThrow('connection reset');
  await postAdjustment('p1', 5, 'count', 'compté deux fois', 'adjust-1');
  await postAdjustment('p1', 5, 'count', '', 'adjust-2');
  const [first, again, other] = sent.map((c) => c.args.requestId);
  expect(again).toBe(first);
  expect(other).not.toBe(first);
  expect(sent[1].args).toMatchObject({ productId: 'p1', delta: 5, note: 'compté deux fois' });
});
